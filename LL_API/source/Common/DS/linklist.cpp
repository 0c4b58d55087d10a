// Doubly linked list. With an insert function a new node goes before the
// first node the function accepts (so before equal keys); without one it goes
// in front of the head.
#include "dsprivate.h"

namespace {

// Chains nodes through pPrev and pNext, with pHead and pTail in the list header, both null when
// the list is empty. Adding a node ends in _LLInsertBefore unless it is turned away as a
// duplicate, and removal joins its neighbours again; both keep NumElements in step. Traversal and
// search follow the links from a start node the caller has already resolved.
DSLinkedList_t* _LL(DSListHdr_t* pList) {
    return reinterpret_cast<DSLinkedList_t*>(pList);
}
DSLinkedNode_t* _LN(DSGenericNode_t* pNode) {
    return reinterpret_cast<DSLinkedNode_t*>(pNode);
}
DSGenericNode_t* _GN(DSLinkedNode_t* pNode) {
    return reinterpret_cast<DSGenericNode_t*>(pNode);
}

void _LLInitList(DSListHdr_t* pList) {
    _LL(pList)->pHead = _LL(pList)->pTail = nullptr;
}
void _LLDelList(DSListHdr_t*) {}

// A null pAt appends after the tail. The new node's links are set first, because pAt->pPrev is
// overwritten below. In an empty list both ends become the new node.
void _LLInsertBefore(DSLinkedList_t* pList, DSLinkedNode_t* pAt, DSLinkedNode_t* pNew) {
    pNew->pNext = pAt;
    pNew->pPrev = pAt ? pAt->pPrev : pList->pTail;
    if (pNew->pPrev)
        pNew->pPrev->pNext = pNew;
    else
        pList->pHead = pNew;
    if (pAt)
        pAt->pPrev = pNew;
    else
        pList->pTail = pNew;
    pList->Hdr.NumElements++;
}

DSGenericNode_t* _LLAddNode(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 FilterDups) {
    DSLinkedList_t* pLL = _LL(pList);
    DSLinkedNode_t* pNew = _LN(pNode);
    if (!pList->pInsertFunc) {
        _LLInsertBefore(pLL, pLL->pHead, pNew);
        return pNode;
    }
    void* pNewData = _DSDataFromNode(pList, pNode);
    for (DSLinkedNode_t* pAt = pLL->pHead; pAt; pAt = pAt->pNext) {
        s32 r = pList->pInsertFunc(_DSDataFromNode(pList, _GN(pAt)), pNewData);
        // Negative means the node at pAt stays ahead of the new one. Adding 20 to 10, 20 with a
        // function that subtracts new from existing gives -10, then 0, so the new node goes
        // between them or, with FilterDups, stays unlinked.
        if (r < 0) continue;
        if (FilterDups && r == 0) return _GN(pAt);
        _LLInsertBefore(pLL, pAt, pNew);
        return pNode;
    }
    _LLInsertBefore(pLL, nullptr, pNew);
    return pNode;
}

DSGenericNode_t* _LLGetNode(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 which) {
    switch (which) {
    case DS_NODE_FIRST:
    case DS_NODE_ROOT:
        return _GN(_LL(pList)->pHead);
    case DS_NODE_LAST:
        return _GN(_LL(pList)->pTail);
    case DS_NODE_PREV:
        return _GN(_LN(pNode)->pPrev);
    case DS_NODE_NEXT:
        return _GN(_LN(pNode)->pNext);
    default:
        return nullptr;
    }
}

void _LLRemoveNode(DSListHdr_t* pList, DSGenericNode_t* pNode) {
    DSLinkedList_t* pLL = _LL(pList);
    DSLinkedNode_t* p = _LN(pNode);
    LL_ASSERT(pList->NumElements > 0);
    LL_ASSERT(p->pPrev ? p->pPrev->pNext == p : pLL->pHead == p);
    LL_ASSERT(p->pNext ? p->pNext->pPrev == p : pLL->pTail == p);
    if (p->pPrev)
        p->pPrev->pNext = p->pNext;
    else
        pLL->pHead = p->pNext;
    if (p->pNext)
        p->pNext->pPrev = p->pPrev;
    else
        pLL->pTail = p->pPrev;
    // A walk standing on the removed node now ends instead of leading back into the list.
    p->pPrev = p->pNext = nullptr;
    pList->NumElements--;
}

s32 _LLTraverse(DSListHdr_t* pList, DSGenericNode_t* pStart, void* pData, void* pResult,
                DSTraverseFunc_t pFunc, s32 Direction) {
    // The link is read after the callback, so a callback that removes its own node ends the walk
    // with DS_WALK_END.
    for (DSLinkedNode_t* p = _LN(pStart); p; p = Direction >= 0 ? p->pNext : p->pPrev)
        if (!pFunc(_DSDataFromNode(pList, _GN(p)), pData, pResult)) return DS_WALK_STOPPED;
    return DS_WALK_END;
}

s32 _LLSearch(DSListHdr_t* pList, DSGenericNode_t* pStart, void* pData, void* pResult, DSSearchFunc_t pFunc) {
    for (DSLinkedNode_t* p = _LN(pStart); p; p = p->pNext) {
        s32 r = pFunc(_DSDataFromNode(pList, _GN(p)), pData, pResult);
        if (r == 0) return DS_WALK_FOUND;
        // Relies on sorted order: looking for 15 in 10, 20, 30 stops at 20.
        if (r > 0) return DS_WALK_NOTFOUND;
    }
    return DS_WALK_NOTFOUND;
}

s32 _LLOptimize(DSListHdr_t*, f32, f32, u8, u8) {
    return DS_WALK_NOTDONE;
}

} // namespace

const DSFuncBloc_t _DSLinkedListFuncs = {_LLInitList, _LLDelList, _DSInitNodeHeader,
                                         _LLAddNode,  _LLGetNode, _LLRemoveNode,
                                         _LLTraverse, _LLSearch,  _LLOptimize};
