// Splay tree: every add, and every removal, splays the tree top-down around
// the element, so recently used keys sit near the root. New nodes go after
// equal keys.
#include "dsprivate.h"

namespace {

// Keeps the elements in a binary search tree whose root moves. _Splay reshapes the tree around a
// key, with the dummy node in the tree header as scratch space, and adding and removing then work
// on the result. No parent links are followed, so removal looks for the pointer that leads to its
// node and puts the joined subtrees there. After each such change both ends are found afresh, so
// the first and last node can be fetched without a walk. Searching leaves the shape alone.
typedef DSSplayNode_t Node;

DSSplayTree_t* _ST(DSListHdr_t* pList) {
    return reinterpret_cast<DSSplayTree_t*>(pList);
}
Node* _SN(DSGenericNode_t* pNode) {
    return reinterpret_cast<Node*>(pNode);
}
DSGenericNode_t* _GN(Node* pNode) {
    return reinterpret_cast<DSGenericNode_t*>(pNode);
}

// Positive when the element is greater than the node's. Without an insert
// function every key counts as equal.
s32 _Compare(DSListHdr_t* pList, void* pElement, Node* n) {
    // The insert function gets the stored element first, so its sign is turned round: stored 20
    // against element 15 gives 5 from a subtracting function and -5 here, which means go left.
    return pList->pInsertFunc ? -pList->pInsertFunc(_DSDataFromNode(pList, _GN(n)), pElement) : 0;
}

Node* _Leftmost(Node* n) {
    while (n && n->pLeft)
        n = n->pLeft;
    return n;
}

Node* _Rightmost(Node* n) {
    while (n && n->pRight)
        n = n->pRight;
    return n;
}

void _UpdateEnds(DSSplayTree_t* pTree) {
    pTree->pStartNode = _Leftmost(pTree->pRoot);
    pTree->pEndNode = _Rightmost(pTree->pRoot);
}

// Top-down splay; the last node compared ends at the root.
void _Splay(DSListHdr_t* pList, void* pElement) {
    DSSplayTree_t* pTree = _ST(pList);
    Node* t = pTree->pRoot;
    if (!t) return;
    // Stands in for the roots of two side trees, so the first link needs no special case. Smaller
    // nodes hang from its pRight and greater ones from its pLeft, while l and r mark where the
    // next node is attached.
    Node* header = &pTree->_DummyNode;
    header->pLeft = header->pRight = nullptr;
    Node* l = header;
    Node* r = header;
    for (;;) {
        s32 c = _Compare(pList, pElement, t);
        if (c < 0) {
            if (!t->pLeft) break;
            // Two steps the same way rotate first, which shortens long chains. Looking for 5 in
            // the left chain 30, 20, 10 lifts 20 above 30, moves 20 to the greater side and ends
            // with 10 at the root and 20, then 30, to its right.
            if (_Compare(pList, pElement, t->pLeft) < 0) {
                Node* y = t->pLeft;
                t->pLeft = y->pRight;
                y->pRight = t;
                t = y;
                if (!t->pLeft) break;
            }
            r->pLeft = t;
            r = t;
            t = t->pLeft;
        } else if (c > 0) {
            if (!t->pRight) break;
            if (_Compare(pList, pElement, t->pRight) > 0) {
                Node* y = t->pRight;
                t->pRight = y->pLeft;
                y->pLeft = t;
                t = y;
                if (!t->pRight) break;
            }
            l->pRight = t;
            l = t;
            t = t->pRight;
        } else {
            break;
        }
    }
    // The root's old subtrees go to the side trees before its links are overwritten. If a side
    // tree is empty, the write lands in the dummy node and is read straight back below, so the
    // subtree stays in place.
    l->pRight = t->pLeft;
    r->pLeft = t->pRight;
    t->pLeft = header->pRight;
    t->pRight = header->pLeft;
    pTree->pRoot = t;
}

void _STInitList(DSListHdr_t* pList) {
    DSSplayTree_t* pTree = _ST(pList);
    pTree->_DummyNode.pLeft = pTree->_DummyNode.pRight = nullptr;
    pTree->pStartNode = pTree->pEndNode = pTree->pRoot = nullptr;
}

void _STDelList(DSListHdr_t*) {}

DSGenericNode_t* _STAddNode(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 FilterDups) {
    DSSplayTree_t* pTree = _ST(pList);
    Node* pNew = _SN(pNode);
    void* pNewData = _DSDataFromNode(pList, pNode);
    pNew->pLeft = pNew->pRight = nullptr;
    if (pTree->pRoot) {
        _Splay(pList, pNewData);
        Node* root = pTree->pRoot;
        s32 c = _Compare(pList, pNewData, root);
        // The tree has been reshaped but its order is the same, so the ends and the count still
        // hold. Without an insert function this turns away every node after the first.
        if (FilterDups && c == 0) return _GN(root);
        // The splay leaves a neighbouring key at the root, so one comparison splits the tree.
        // Adding 25 to 10, 20, 30 with 20 at the root brings up 30; 25 then takes 20 and its
        // subtree on the left and 30 on the right.
        if (c < 0) {
            pNew->pLeft = root->pLeft;
            pNew->pRight = root;
            root->pLeft = nullptr;
        } else {
            pNew->pRight = root->pRight;
            pNew->pLeft = root;
            root->pRight = nullptr;
        }
    }
    pTree->pRoot = pNew;
    _UpdateEnds(pTree);
    pList->NumElements++;
    LL_ASSERT(pTree->pStartNode && pTree->pEndNode);
    return pNode;
}

DSGenericNode_t* _STGetNode(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 which) {
    DSSplayTree_t* pTree = _ST(pList);
    switch (which) {
    case DS_NODE_FIRST:
        return _GN(pTree->pStartNode);
    case DS_NODE_LAST:
        return _GN(pTree->pEndNode);
    case DS_NODE_ROOT:
        return _GN(pTree->pRoot);
    case DS_NODE_NEXT:
        return _GN(_Leftmost(_SN(pNode)->pRight));
    case DS_NODE_PREV:
        return _GN(_Rightmost(_SN(pNode)->pLeft));
    default:
        return nullptr;
    }
}

// The link that holds `target`: found by key, trying both sides among equal
// keys, so the right one of several equal nodes goes.
Node** _FindLink(DSListHdr_t* pList, Node** link, Node* target, void* pData) {
    while (*link) {
        if (*link == target) return link;
        s32 c = _Compare(pList, pData, *link);
        if (c == 0) {
            // Equal nodes can be told apart only by address, and either subtree may hold the
            // target. Recursion is used for equal keys alone; other keys are followed in the loop.
            if (Node** found = _FindLink(pList, &(*link)->pLeft, target, pData)) return found;
            return _FindLink(pList, &(*link)->pRight, target, pData);
        }
        link = c < 0 ? &(*link)->pLeft : &(*link)->pRight;
    }
    return nullptr;
}

// The largest node of the left subtree goes on top, with the right subtree as
// its right side.
Node* _Join(Node* left, Node* right) {
    if (!left) return right;
    Node* parent = nullptr;
    Node* top = left;
    while (top->pRight) {
        parent = top;
        top = top->pRight;
    }
    // Without a parent, top is left itself and keeps its own left subtree; setting its pLeft to
    // left would link it to itself.
    if (parent) {
        parent->pRight = top->pLeft;
        top->pLeft = left;
    }
    top->pRight = right;
    return top;
}

void _STRemoveNode(DSListHdr_t* pList, DSGenericNode_t* pNode) {
    DSSplayTree_t* pTree = _ST(pList);
    Node* x = _SN(pNode);
    void* pData = _DSDataFromNode(pList, pNode);
    // Splay and lookup both go by key, so the key must not have changed while the element was
    // linked. Among equal keys the new root may be another node than x, hence the lookup that
    // follows.
    _Splay(pList, pData);
    Node** link = _FindLink(pList, &pTree->pRoot, x, pData);
    LL_ASSERT(link && pList->NumElements > 0); // a node marked in the list is in the tree
    if (!link) return;
    *link = _Join(x->pLeft, x->pRight);
    // Has to wait until the join has read both links.
    x->pLeft = x->pRight = nullptr;
    _UpdateEnds(pTree);
    pList->NumElements--;
}

s32 _STTraverse(DSListHdr_t* pList, DSGenericNode_t* pStart, void* pData, void* pResult,
                DSTraverseFunc_t pFunc, s32 Direction) {
    for (Node* n = _SN(pStart); n; n = Direction >= 0 ? _Leftmost(n->pRight) : _Rightmost(n->pLeft))
        if (!pFunc(_DSDataFromNode(pList, _GN(n)), pData, pResult)) return DS_WALK_STOPPED;
    return DS_WALK_END;
}

// Goes down from the root whatever start node was given. pFunc uses the sign of the insert
// function, so a positive result goes left.
s32 _STSearch(DSListHdr_t* pList, DSGenericNode_t*, void* pData, void* pResult, DSSearchFunc_t pFunc) {
    Node* n = _ST(pList)->pRoot;
    while (n) {
        s32 r = -pFunc(_DSDataFromNode(pList, _GN(n)), pData, pResult);
        if (r == 0) return DS_WALK_FOUND;
        n = r < 0 ? n->pLeft : n->pRight;
    }
    return DS_WALK_NOTFOUND;
}

s32 _STOptimize(DSListHdr_t*, f32, f32, u8, u8) {
    return DS_WALK_END;
}

} // namespace

const DSFuncBloc_t _DSSplayTreeFuncs = {_STInitList,   _STDelList,  _DSInitNodeHeader, _STAddNode, _STGetNode,
                                        _STRemoveNode, _STTraverse, _STSearch,         _STOptimize};
