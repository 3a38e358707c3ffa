#include "core/ThreadTree.h"

#include <algorithm>

namespace pw {

void TThreadTree::Clear() {
    top_.clear();
    order_.clear();
    dirty_ = false;
    FirstExpanded = false;
}

TThreadNode* TThreadTree::Add(TThreadNode* parent, TForumItem* item) {
    auto node = std::make_unique<TThreadNode>();
    node->Item = item;
    node->Parent = parent;
    node->Level = parent ? parent->Level + 1 : 0;
    TThreadNode* raw = node.get();
    (parent ? parent->Children : top_).push_back(std::move(node));
    dirty_ = true;
    return raw;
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
        stack.push_back(it->get());
    while (!stack.empty()) {
        TThreadNode* n = stack.back();
        stack.pop_back();
        order_.push_back(n);
        for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it)
            stack.push_back(it->get());
    }
    dirty_ = false;
    return order_;
}

namespace {
std::vector<const TThreadNode*> PathFromTop(const TThreadNode* n) {
    std::vector<const TThreadNode*> path;
    for (; n; n = n->Parent)
        path.push_back(n);
    std::reverse(path.begin(), path.end());
    return path;
}

std::size_t SiblingIndex(const std::vector<std::unique_ptr<TThreadNode>>& siblings, const TThreadNode* n) {
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == n) return i;
    return siblings.size();
}
} // namespace

bool TThreadTree::Precedes(const TThreadNode* a, const TThreadNode* b) const {
    if (a == b) return false;
    const auto pa = PathFromTop(a);
    const auto pb = PathFromTop(b);
    std::size_t i = 0;
    while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) ++i;
    if (i == pa.size()) return true;  // a is an ancestor of b
    if (i == pb.size()) return false; // b is an ancestor of a
    // Different siblings under the same parent (or both top nodes, parent none).
    const auto& siblings = i > 0 ? pa[i - 1]->Children : top_;
    return SiblingIndex(siblings, pa[i]) < SiblingIndex(siblings, pb[i]);
}

} // namespace pw
