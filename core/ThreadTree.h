#pragma once
// The forum's thread tree: ordered nodes, each showing one forum message. A node's index is
// its position in depth-first (pre-order) order; top nodes have level 0.

#include <cstddef>
#include <deque>
#include <vector>

namespace pw {

struct TForumItem;

struct TThreadNode {
    TForumItem* Item = nullptr;
    TThreadNode* Parent = nullptr;
    int Level = 0;
    // Owned by the tree, not by the node: freeing a chain of any length needs no recursion.
    std::vector<TThreadNode*> Children;
    // Its place among its siblings, and a node further up (skew-binary jump pointers: any
    // ancestor is reached in a number of steps that grows with the logarithm of the depth).
    std::size_t Sibling = 0;
    TThreadNode* Jump = nullptr;
};

class TThreadTree {
  public:
    void Clear();
    // Appends `item` as the last child of `parent`, or as the last top node when it is none.
    TThreadNode* Add(TThreadNode* parent, TForumItem* item);

    int Count() const { return static_cast<int>(Nodes().size()); }
    // The node at a depth-first index; none outside 0..Count-1.
    TThreadNode* Node(int index) const;
    // All nodes in depth-first order.
    const std::vector<TThreadNode*>& Nodes() const;
    std::vector<TThreadNode*>& TopNodes() { return top_; }
    // Children were reordered from outside: the depth-first order is built anew.
    void Reordered() {
        dirty_ = true;
        siblingsDirty_ = true;
    }

    // Whether the first node shows its children (the thread list expands it after a fill).
    bool FirstExpanded = false;

    // True when `a` comes before `b` in depth-first order; costs the logarithm of their depth.
    bool Precedes(const TThreadNode* a, const TThreadNode* b) const;

  private:
    void NumberSiblings() const;

    std::deque<TThreadNode> nodes_;
    std::vector<TThreadNode*> top_;
    mutable std::vector<TThreadNode*> order_;
    mutable bool dirty_ = false;
    mutable bool siblingsDirty_ = false;
};

} // namespace pw
