// Threaded binary search tree: a link with no child holds the in-order
// neighbour instead, so walks need neither a stack nor parent pointers. The
// first node's left thread and the last node's right thread point to the root.
// New nodes go after equal keys. The tree can rebuild itself balanced.
#include "dsprivate.h"

#include "Mem.h"

#include <cmath>

namespace {

// Implements a generic list's operations as a search tree and exports them through
// _DSBinaryTreeFuncs. Flags on each node tell whether a link is a child or a thread, which side of
// its parent the node hangs from, and whether it is first or last; links and flags must change
// together, because the walks and _Parent rely on both. Adding and removing also keep depth
// totals, which _BTOptimize reads to decide whether _BTRebalance should insert every node afresh.
// Nodes belong to the caller, and only the scratch array is allocated or freed here.
typedef DSBinaryNode_t Node;

DSBinaryTree_t* _BT(DSListHdr_t* pList) {
    return reinterpret_cast<DSBinaryTree_t*>(pList);
}
Node* _BN(DSGenericNode_t* pNode) {
    return reinterpret_cast<Node*>(pNode);
}
DSGenericNode_t* _GN(Node* pNode) {
    return reinterpret_cast<DSGenericNode_t*>(pNode);
}

// The flag decides, not the pointer, since a thread is also a non-null link.
bool _HasLeft(const Node* n) {
    return !(n->Node.Flags & DS_BT_LTHREAD);
}
bool _HasRight(const Node* n) {
    return !(n->Node.Flags & DS_BT_RTHREAD);
}

void _SetFlag(Node* n, u32 flag, bool on) {
    if (on)
        n->Node.Flags |= flag;
    else
        n->Node.Flags &= ~flag;
}

Node* _Leftmost(Node* n) {
    while (_HasLeft(n))
        n = n->pLeft;
    return n;
}

Node* _Rightmost(Node* n) {
    while (_HasRight(n))
        n = n->pRight;
    return n;
}

Node* _Successor(Node* n) {
    if (_HasRight(n)) return _Leftmost(n->pRight);
    // The last node's thread leads to the root, so without this flag test a walk would start over
    // instead of ending.
    return (n->Node.Flags & DS_BT_LAST) ? nullptr : n->pRight;
}

Node* _Predecessor(Node* n) {
    if (_HasLeft(n)) return _Rightmost(n->pLeft);
    return (n->Node.Flags & DS_BT_FIRST) ? nullptr : n->pLeft;
}

// The parent, found through the node's own subtree; null for the root.
// The side flags and the threads must agree with the parent's child link.
Node* _Parent(Node* n) {
    if (n->Node.Flags & DS_BT_ISLEFT) {
        // A left child's subtree lies directly before its parent in order, so the subtree's
        // rightmost node threads to that parent. If 10 has left child 5 and 5 has right child 7,
        // the thread of 7 leads to 10. A right child uses the mirror image.
        Node* p = _Rightmost(n)->pRight;
        LL_ASSERT(_HasLeft(p) && p->pLeft == n);
        return p;
    }
    if (n->Node.Flags & DS_BT_ISRIGHT) {
        Node* p = _Leftmost(n)->pLeft;
        LL_ASSERT(_HasRight(p) && p->pRight == n);
        return p;
    }
    return nullptr;
}

void _FixEndThreads(DSBinaryTree_t* pTree) {
    if (!pTree->pRoot) return;
    _Leftmost(pTree->pRoot)->pLeft = pTree->pRoot;
    _Rightmost(pTree->pRoot)->pRight = pTree->pRoot;
}

void _BTInitList(DSListHdr_t* pList) {
    DSBinaryTree_t* pTree = _BT(pList);
    pTree->MaxDepth = pTree->SumDepth = 0;
    // No automatic rebuild happens until _BTOptimize is called with a nonzero SelfOptimize.
    pTree->SelfOptimize = 0;
    pTree->AvgTol = pTree->MaxTol = 0.0f;
    pTree->pOptBuf = nullptr;
    pTree->pRoot = nullptr;
}

void _BTDelList(DSListHdr_t* pList) {
    DSBinaryTree_t* pTree = _BT(pList);
    // Only the scratch array is released; nodes still linked are not touched.
    if (pTree->pOptBuf) MemFree(pTree->pOptBuf);
    pTree->pOptBuf = nullptr;
}

s32 _BTOptimize(DSListHdr_t* pList, f32 AvgTol, f32 MaxTol, u8 Force, u8 SelfOptimize);

DSGenericNode_t* _BTAddNode(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 FilterDups) {
    DSBinaryTree_t* pTree = _BT(pList);
    Node* pNew = _BN(pNode);
    // DS_NODE_INLIST is the one flag carried over; all tree flags are set anew.
    u32 inList = pNew->Node.Flags & DS_NODE_INLIST;
    if (!pTree->pRoot) {
        pNew->Node.Flags = inList | DS_BT_LTHREAD | DS_BT_RTHREAD | DS_BT_FIRST | DS_BT_LAST;
        // A lone node is first, last and root at once, so both of its end threads point to itself.
        pNew->pLeft = pNew->pRight = pNew;
        pNew->Depth = 1;
        pTree->pRoot = pNew;
        pTree->MaxDepth = 1;
        pTree->SumDepth += 1;
        pList->NumElements++;
        return pNode;
    }

    void* pNewData = _DSDataFromNode(pList, pNode);
    Node* at = pTree->pRoot;
    u32 depth = 1;
    s32 r;
    for (;;) {
        // Without an insert function every key counts as equal: nodes go last.
        r = pList->pInsertFunc ? -pList->pInsertFunc(_DSDataFromNode(pList, _GN(at)), pNewData) : 0;
        if (r < 0 ? !_HasLeft(at) : !_HasRight(at)) break;
        at = r < 0 ? at->pLeft : at->pRight;
        depth++;
    }
    if (FilterDups && r == 0) return _GN(at);

    pNew->Node.Flags = inList | DS_BT_LTHREAD | DS_BT_RTHREAD;
    if (r < 0) {
        // The new node takes over the thread to the old predecessor and threads forward to its
        // parent, so it must read the parent's link before that is overwritten. Putting 7 left of
        // 10, whose thread led to 5, gives 7 the threads 5 and 10. If the parent was first, that
        // flag and the thread to the root move along.
        pNew->pLeft = at->pLeft;
        pNew->pRight = at;
        pNew->Node.Flags |= DS_BT_ISLEFT | (at->Node.Flags & DS_BT_FIRST);
        at->Node.Flags &= ~(DS_BT_LTHREAD | DS_BT_FIRST);
        at->pLeft = pNew;
    } else {
        pNew->pRight = at->pRight;
        pNew->pLeft = at;
        pNew->Node.Flags |= DS_BT_ISRIGHT | (at->Node.Flags & DS_BT_LAST);
        at->Node.Flags &= ~(DS_BT_RTHREAD | DS_BT_LAST);
        at->pRight = pNew;
    }
    // The stored depth is a byte and stops at 255, while the tree's totals use the full number.
    pNew->Depth = u8(depth + 1 > 255 ? 255 : depth + 1);
    if (depth + 1 > pTree->MaxDepth) pTree->MaxDepth = depth + 1;
    pTree->SumDepth += depth + 1;
    pList->NumElements++;
    // Runs once the node is fully linked, because a rebuild walks the whole tree.
    if (pTree->SelfOptimize) _BTOptimize(pList, pTree->AvgTol, pTree->MaxTol, 0, pTree->SelfOptimize);
    return pNode;
}

DSGenericNode_t* _BTGetNode(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 which) {
    Node* root = _BT(pList)->pRoot;
    switch (which) {
    case DS_NODE_ROOT:
        return _GN(root);
    case DS_NODE_FIRST:
        return root ? _GN(_Leftmost(root)) : nullptr;
    case DS_NODE_LAST:
        return root ? _GN(_Rightmost(root)) : nullptr;
    case DS_NODE_NEXT:
        // The next and previous requests dereference pNode, so it must be a linked node; the other
        // requests ignore it.
        return _GN(_Successor(_BN(pNode)));
    case DS_NODE_PREV:
        return _GN(_Predecessor(_BN(pNode)));
    default:
        return nullptr;
    }
}

// Unlinks y, the in-order predecessor of x taken from x's left subtree (or,
// mirrored, its successor from the right subtree), so it can take x's place.
void _DetachReplacement(Node* x, Node* y, bool fromLeft) {
    if (fromLeft) {
        // As x's direct child, y already has the correct left side.
        if (y == x->pLeft) return; // it keeps its own left side
        // The parent has to be found before links change, since _Parent follows the threads.
        Node* q = _Parent(y);      // y is q's right child
        if (_HasLeft(y)) {
            // Being rightmost, y has no right child, so its left subtree can move up into q's
            // right link. That child changes sides, and its flags must follow. The subtree's
            // rightmost node already threads to y, which remains its successor.
            q->pRight = y->pLeft;
            _SetFlag(y->pLeft, DS_BT_ISLEFT, false);
            _SetFlag(y->pLeft, DS_BT_ISRIGHT, true);
        } else {
            q->pRight = y; // q's successor: y, once it stands in x's place
            q->Node.Flags |= DS_BT_RTHREAD;
        }
        y->pLeft = x->pLeft;
        // In this branch x's left link is a real child, so y's own must no longer be marked as a
        // thread.
        y->Node.Flags &= ~DS_BT_LTHREAD;
    } else {
        if (y == x->pRight) return;
        Node* q = _Parent(y); // y is q's left child
        if (_HasRight(y)) {
            q->pLeft = y->pRight;
            _SetFlag(y->pRight, DS_BT_ISRIGHT, false);
            _SetFlag(y->pRight, DS_BT_ISLEFT, true);
        } else {
            q->pLeft = y;
            q->Node.Flags |= DS_BT_LTHREAD;
        }
        y->pRight = x->pRight;
        y->Node.Flags &= ~DS_BT_RTHREAD;
    }
}

void _BTRemoveNode(DSListHdr_t* pList, DSGenericNode_t* pNode) {
    DSBinaryTree_t* pTree = _BT(pList);
    Node* x = _BN(pNode);
    const u32 kSide = DS_BT_ISLEFT | DS_BT_ISRIGHT;
    LL_ASSERT(pList->NumElements > 0);
    LL_ASSERT((x->Node.Flags & kSide) ? x != pTree->pRoot
                                      : x == pTree->pRoot); // only the root hangs from nothing

    if (!_HasLeft(x) && !_HasRight(x)) {
        Node* parent = _Parent(x);
        if (!parent) {
            pTree->pRoot = nullptr;
        } else if (x->Node.Flags & DS_BT_ISLEFT) {
            // The leaf's outward thread already names the neighbour the parent now needs. Removing
            // 7 from the left of 10, with 5 before it, leaves 10 threaded to 5.
            parent->pLeft = x->pLeft;
            parent->Node.Flags |= DS_BT_LTHREAD | (x->Node.Flags & DS_BT_FIRST);
        } else {
            parent->pRight = x->pRight;
            parent->Node.Flags |= DS_BT_RTHREAD | (x->Node.Flags & DS_BT_LAST);
        }
        pTree->SumDepth -= pTree->SumDepth ? 1 : 0;
    } else {
        bool fromLeft = _HasLeft(x);
        // The replacement is x's in-order neighbour inside its own subtree, so moving it into x's
        // place keeps the order. The left side is preferred.
        Node* y = fromLeft ? _Rightmost(x->pLeft) : _Leftmost(x->pRight);
        // Must precede _DetachReplacement, which alters threads this lookup may follow.
        Node* parent = _Parent(x);
        _DetachReplacement(x, y, fromLeft);
        if (fromLeft) {
            // y takes x's right side and its last-in-order flag.
            y->pRight = x->pRight;
            _SetFlag(y, DS_BT_RTHREAD, !_HasRight(x));
            _SetFlag(y, DS_BT_LAST, x->Node.Flags & DS_BT_LAST);
            // The first node of x's right subtree threaded back to x and has to lead to y instead.
            if (_HasRight(x)) _Leftmost(x->pRight)->pLeft = y;
        } else {
            // This case arises only when x has no left child, so there is just a thread to
            // inherit.
            y->pLeft = x->pLeft;
            _SetFlag(y, DS_BT_LTHREAD, true);
            _SetFlag(y, DS_BT_FIRST, x->Node.Flags & DS_BT_FIRST);
        }
        // Taking x's side flags leaves y with none when x was the root, as _Parent and the
        // assertion above expect.
        y->Node.Flags = (y->Node.Flags & ~kSide) | (x->Node.Flags & kSide);
        if (!parent)
            pTree->pRoot = y;
        else if (x->Node.Flags & DS_BT_ISLEFT)
            parent->pLeft = y;
        else
            parent->pRight = y;
        // The position that disappears is y's old one; y now stands at x's depth.
        pTree->SumDepth -= y->Depth;
        y->Depth = x->Depth;
    }
    x->Node.Flags &= DS_NODE_INLIST;
    x->pLeft = x->pRight = nullptr;
    pList->NumElements--;
    // Removal may have changed the root or either end node, and both end threads must point to the
    // current root.
    _FixEndThreads(pTree);
    if (pTree->SelfOptimize) _BTOptimize(pList, pTree->AvgTol, pTree->MaxTol, 0, pTree->SelfOptimize);
}

s32 _BTTraverse(DSListHdr_t* pList, DSGenericNode_t* pStart, void* pData, void* pResult,
                DSTraverseFunc_t pFunc, s32 Direction) {
    // The neighbour is looked up after the callback returns, so the callback must not remove the
    // node it is given: removal clears the links needed to go on. A null start ends at once.
    for (Node* n = _BN(pStart); n; n = Direction >= 0 ? _Successor(n) : _Predecessor(n))
        if (!pFunc(_DSDataFromNode(pList, _GN(n)), pData, pResult)) return DS_WALK_STOPPED;
    return DS_WALK_END;
}

s32 _BTSearch(DSListHdr_t* pList, DSGenericNode_t*, void* pData, void* pResult, DSSearchFunc_t pFunc) {
    Node* n = _BT(pList)->pRoot;
    if (!n) return DS_WALK_NOTHING;
    for (;;) {
        // Negated as in _BTAddNode, so pFunc must order data the same way as the insert function.
        // The first match on the way down wins, which among equal keys need not be the first in
        // order.
        s32 r = -pFunc(_DSDataFromNode(pList, _GN(n)), pData, pResult);
        if (r == 0) return DS_WALK_FOUND;
        if (r < 0 ? !_HasLeft(n) : !_HasRight(n)) return DS_WALK_NOTFOUND;
        n = r < 0 ? n->pLeft : n->pRight;
    }
}

// Inserts the middle of each index range first, so the rebuilt tree is
// balanced.
void _BTInsertRange(DSListHdr_t* pList, Node** ppNodes, s32 lo, s32 hi) {
    // Ranges of one or two end the recursion. Longer ones always leave at least one index on each
    // side of the middle, so no empty range is passed down. Seven nodes go in as 3, 1, 0, 2, 5, 4,
    // 6 and give a depth of 3.
    if (hi - lo < 2) {
        _BTAddNode(pList, _GN(ppNodes[lo]), 0);
        if (hi != lo) _BTAddNode(pList, _GN(ppNodes[hi]), 0);
        return;
    }
    s32 mid = lo + (hi - lo) / 2;
    _BTAddNode(pList, _GN(ppNodes[mid]), 0);
    _BTInsertRange(pList, ppNodes, lo, mid - 1);
    _BTInsertRange(pList, ppNodes, mid + 1, hi);
}

bool _BTRebalance(DSListHdr_t* pList) {
    DSBinaryTree_t* pTree = _BT(pList);
    u32 count = pList->NumElements;
    Node** ppNodes = pTree->pOptBuf;
    if (!ppNodes)
        ppNodes = static_cast<Node**>(MemHAllocMem(MEM_HEAP_LO, (count + 1) * u32(sizeof(Node*)), 0, 0));
    // The tree has not been changed yet, so a failed allocation leaves it usable as it was.
    if (!ppNodes) return false;

    u32 i = 0;
    // The nodes must be gathered before the root and flags are reset, because the walk depends on
    // them.
    for (Node* n = _Leftmost(pTree->pRoot); n; n = _Successor(n))
        ppNodes[i++] = n;
    u8 selfOptimize = pTree->SelfOptimize;
    // Switched off during the rebuild, as each _BTAddNode could otherwise start another
    // optimization on the half-built tree.
    pTree->SelfOptimize = 0;
    pTree->pRoot = nullptr;
    pList->NumElements = 0;
    pTree->MaxDepth = pTree->SumDepth = 0;
    for (i = 0; i < count; i++) {
        ppNodes[i]->Node.Flags &= DS_NODE_INLIST;
        ppNodes[i]->Depth = 0;
    }
    _BTInsertRange(pList, ppNodes, 0, s32(count) - 1);
    pTree->SelfOptimize = selfOptimize;
    if (ppNodes != pTree->pOptBuf) MemFree(ppNodes);
    return true;
}

s32 _BTOptimize(DSListHdr_t* pList, f32 AvgTol, f32 MaxTol, u8 Force, u8 SelfOptimize) {
    DSBinaryTree_t* pTree = _BT(pList);
    // The settings are stored even when the call then does nothing, so later additions and
    // removals use them.
    pTree->SelfOptimize = SelfOptimize;
    pTree->AvgTol = AvgTol;
    pTree->MaxTol = MaxTol;
    u32 count = pList->NumElements;
    if (count == 0) return DS_WALK_NOTHING;
    if (count <= 3) return DS_WALK_NOTDONE;
    // The least depth that can hold this many nodes: 7 need 3 levels, 8 need 4.
    f32 ideal = std::floor(std::log2(f32(count))) + 1.0f;
    // Seven nodes added in sorted order have depths summing to 28, so the average test gives 1 + 4
    // - 3 = 2 and the depth test 7 - 3 = 4. Balanced, the sum is 17 and the results are about 0.43
    // and 0. Since the recorded depth is never below the ideal, a MaxTol of zero rebuilds on every
    // call with more than three nodes.
    bool rebalance = Force || 1.0f + f32(pTree->SumDepth) / f32(count) - ideal >= AvgTol ||
                     f32(pTree->MaxDepth) - ideal >= MaxTol;
    if (!rebalance) return DS_WALK_NOTDONE;
    return _BTRebalance(pList) ? DS_WALK_END : DS_WALK_NOTDONE;
}

} // namespace

// The entries are matched by position, so their order must follow the members of DSFuncBloc_t.
const DSFuncBloc_t _DSBinaryTreeFuncs = {_BTInitList, _BTDelList, _DSInitNodeHeader,
                                         _BTAddNode,  _BTGetNode, _BTRemoveNode,
                                         _BTTraverse, _BTSearch,  _BTOptimize};
