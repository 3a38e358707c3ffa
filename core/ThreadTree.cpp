#include "core/ThreadTree.h"

namespace pw {

void TThreadTree::Clear() {
    top_.clear();
    order_.clear();
    nodes_.clear();
    dirty_ = false;
    siblingsDirty_ = false;
    FirstExpanded = false;
}

TThreadNode* TThreadTree::Add(TThreadNode* parent, TForumItem* item) {
    TThreadNode& node = nodes_.emplace_back();
    node.Item = item;
    node.Parent = parent;
    node.Level = parent ? parent->Level + 1 : 0;
    auto& siblings = parent ? parent->Children : top_;
    node.Sibling = siblings.size();
    siblings.push_back(&node);
    if (!parent) {
        node.Jump = &node;
    } else {
        const TThreadNode* j = parent->Jump;
        const bool even = parent->Level - j->Level == j->Level - j->Jump->Level;
        node.Jump = even ? j->Jump : parent;
    }
    dirty_ = true;
    return &node;
}

TThreadNode* TThreadTree::Node(int index) const {
    const auto& nodes = Nodes();
    if (index < 0 || static_cast<std::size_t>(index) >= nodes.size()) return nullptr;
    return nodes[static_cast<std::size_t>(index)];
}

const std::vector<TThreadNode*>& TThreadTree::Nodes() const {
    if (!dirty_) return order_;
    order_.clear();
    // Iterative, so a deep chain of replies cannot exhaust the stack.
    std::vector<TThreadNode*> stack;
    for (auto it = top_.rbegin(); it != top_.rend(); ++it)
        stack.push_back(*it);
    while (!stack.empty()) {
        TThreadNode* n = stack.back();
        stack.pop_back();
        order_.push_back(n);
        for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it)
            stack.push_back(*it);
    }
    dirty_ = false;
    return order_;
}

void TThreadTree::NumberSiblings() const {
    if (!siblingsDirty_) return;
    for (std::size_t i = 0; i < top_.size(); ++i)
        top_[i]->Sibling = i;
    for (const TThreadNode& n : nodes_)
        for (std::size_t i = 0; i < n.Children.size(); ++i)
            n.Children[i]->Sibling = i;
    siblingsDirty_ = false;
}

namespace {
// The ancestor of `n` at `level` (n itself at its own level).
const TThreadNode* AncestorAt(const TThreadNode* n, int level) {
    while (n->Level > level)
        n = n->Jump->Level >= level ? n->Jump : n->Parent;
    return n;
}
} // namespace

bool TThreadTree::Precedes(const TThreadNode* a, const TThreadNode* b) const {
    if (a == b) return false;
    NumberSiblings();
    if (a->Level > b->Level) {
        a = AncestorAt(a, b->Level);
        if (a == b) return false; // b is an ancestor of a
    } else if (b->Level > a->Level) {
        b = AncestorAt(b, a->Level);
        if (a == b) return true; // a is an ancestor of b
    }
    // Up to the children of the nearest common ancestor (or two top nodes). Jump pointers of
    // nodes at one level lead to one level, so both climb alike.
    while (a->Parent != b->Parent) {
        if (a->Jump != b->Jump) {
            a = a->Jump;
            b = b->Jump;
        } else {
            a = a->Parent;
            b = b->Parent;
        }
    }
    return a->Sibling < b->Sibling;
}

} // namespace pw
