// Container module: list types, lists over them, and node pools.
#include "dsprivate.h"

#include "Mem.h"
#include "System.h"

#include <cstring>

// Keeps a table of list types and sends each list call through the entry for the list's type,
// while the nodes come from fixed-size pools. A type has to be registered, as DSInit does for the
// built-in ones, before DSNewList can use it. A list's header, its pool and all its nodes share
// one block, and callers hold pointers to the element data behind each node header. An element
// goes from the pool into the list and back, with DS_NODE_INLIST telling whether it is linked.
DSListInterface_t DSList_Interface[DS_LIST_NUMTYPES];

namespace {

bool _DS_ModuleActive = false;
u32 _DS_Alignment = 4;

// A block the module allocates itself keeps a heap id other than 0, even when
// the caller asked for heap 0 (which picks the same heap), so it is freed.
u32 _DSOwnedHeapID(u32 HeapID) {
    return HeapID == 0 ? MEM_HEAP_HI : HeapID;
}

// Width in bytes of one entry in a pool's free stack: 255 nodes use one byte each, 256 nodes
// already take two. Sizing, filling, taking and returning must agree on it, so each derives it
// from NumNodes.
u32 _DSIndexSize(u32 NumNodes) {
    return NumNodes < 256 ? 1 : 2;
}

// Values up to DS_NODE_ROOT are taken as selectors, anything higher as the address of an element.
// A selector on an empty list gives null.
DSGenericNode_t* _DSResolveStart(DSListHdr_t* pList, uptr Start) {
    if (Start <= DS_NODE_ROOT) return _DSIface(pList).FuncBloc.GetNode(pList, nullptr, u32(Start));
    return _DSNodeFromData(pList, reinterpret_cast<void*>(Start));
}

} // namespace

void _DSInitNodeHeader(DSListHdr_t* pList, DSGenericNode_t* pNode) {
    std::memset(pNode, 0, _DSIface(pList).NodeSize);
}

// The default of 4 gives 8 where pointers are 8 bytes. A setting of 0 is lifted too, so
// DSAlignSize does not divide by zero.
u32 _DSAlignment(void) {
    return _DS_Alignment < sizeof(void*) ? u32(sizeof(void*)) : _DS_Alignment;
}

// ---------------------------------------------------------------- module
u32 DSInit(void) {
    if (_DS_ModuleActive) return SysSetLastErrorFunc(DS_ERR_ALREADYACTIVE);
    // Has to precede the registrations, which round their sizes with it. A DSSetAlignment made
    // before DSInit is lost here.
    _DS_Alignment = 4;
    DSAddListType(DS_LIST_LINKEDLIST, &_DSLinkedListFuncs, sizeof(DSLinkedList_t), sizeof(DSLinkedNode_t));
    DSAddListType(DS_LIST_BINARYTREE, &_DSBinaryTreeFuncs, sizeof(DSBinaryTree_t), sizeof(DSBinaryNode_t));
    DSAddListType(DS_LIST_SPLAYTREE, &_DSSplayTreeFuncs, sizeof(DSSplayTree_t), sizeof(DSSplayNode_t));
    _DS_ModuleActive = true;
    return SysSetLastErrorFunc(0);
}

u32 DSShutdown(void) {
    if (!_DS_ModuleActive) return SysSetLastErrorFunc(DS_ERR_NOTACTIVE);
    _DS_ModuleActive = false;
    return SysSetLastErrorFunc(0);
}

// Sizes already stored in the type table or a pool do not change. Keep the setting the same
// between DSGetNodeHandlerMemSize and the call that uses the memory, or the block is measured and
// laid out differently.
u32 DSSetAlignment(u32 Alignment) {
    u32 previous = _DS_Alignment;
    _DS_Alignment = Alignment;
    return previous;
}

// Rounds up by division, so the alignment need not be a power of two: with 8, a size of 13 gives
// 20 / 8 * 8 = 16, and 16 stays 16.
u32 DSAlignSize(u32 size) {
    u32 a = _DSAlignment();
    return (size + a - 1) / a * a;
}

// Copies the function table, so pFuncs need not outlive the call. Lists look up their entry on
// each call and use NodeSize to step between header and element, so it must not change while lists
// of the type exist.
void DSAddListType(DSListType_t type, const DSFuncBloc_t* pFuncs, u32 ListSize, u32 NodeSize) {
    if (u32(type) >= DS_LIST_NUMTYPES) return;
    DSListInterface_t& iface = DSList_Interface[type];
    iface.FuncBloc = *pFuncs;
    iface.ListSize = DSAlignSize(ListSize);
    iface.NodeSize = DSAlignSize(NodeSize);
    iface.Active = true;
}

// ---------------------------------------------------------------- node pools
u32 DSGetNodeHandlerMemSize(u32 NumNodes, u32 SizeNodes) {
    // Header and index stack are rounded up together so that the first node is aligned. At
    // alignment 8, ten nodes of 20 bytes add 10 * 24 = 240 bytes to that.
    return DSAlignSize(NumNodes * _DSIndexSize(NumNodes) + u32(sizeof(DSNodeHPriv_t))) +
           NumNodes * DSAlignSize(SizeNodes);
}

DSNodeHPriv_t* DSNewNodeHandler(u32 HeapNum, u32 NumNodes, u32 SizeNodes, void* pMem) {
    if (NumNodes > 0x10000) return nullptr; // indexes are 16-bit
    u8* pBlock = static_cast<u8*>(pMem);
    if (!pBlock)
        pBlock = static_cast<u8*>(MemHAllocMem(HeapNum, DSGetNodeHandlerMemSize(NumNodes, SizeNodes), 0, 0));
    if (!pBlock) return nullptr;

    DSNodeHPriv_t* pHandler = reinterpret_cast<DSNodeHPriv_t*>(pBlock);
    pHandler->NumNodes = NumNodes;
    pHandler->NodeSize = DSAlignSize(SizeNodes);
    // All nodes start free. CurPos counts the free entries and is also where the next returned
    // index goes, so a pool of 4 hands out index 3 first, then 2.
    pHandler->CurPos = NumNodes;
    pHandler->HeapID = pMem ? 0 : _DSOwnedHeapID(HeapNum);
    pHandler->NodeStack = pBlock + sizeof(DSNodeHPriv_t);
    pHandler->pNodeMem = pBlock + DSAlignSize(NumNodes * _DSIndexSize(NumNodes) + u32(sizeof(DSNodeHPriv_t)));
    for (u32 i = 0; i < NumNodes; i++) {
        if (_DSIndexSize(NumNodes) == 1)
            static_cast<u8*>(pHandler->NodeStack)[i] = u8(i);
        else
            static_cast<u16*>(pHandler->NodeStack)[i] = u16(i);
    }
    SysSetLastErrorFunc(0);
    return pHandler;
}

void DSDelNodeHandler(DSNodeHPriv_t* pHandler) {
    if (pHandler && pHandler->HeapID != 0) MemFree(pHandler);
}

void* DSNewNode(DSNodeHPriv_t* pHandler) {
    if (pHandler->CurPos == 0) {
        SysSetLastErrorFunc(DS_ERR_NONODES);
        return nullptr;
    }
    pHandler->CurPos--;
    u32 index = _DSIndexSize(pHandler->NumNodes) == 1
                    ? static_cast<u8*>(pHandler->NodeStack)[pHandler->CurPos]
                    : static_cast<u16*>(pHandler->NodeStack)[pHandler->CurPos];
    LL_ASSERT(pHandler->CurPos < pHandler->NumNodes && index < pHandler->NumNodes);
    SysSetLastErrorFunc(0);
    return pHandler->pNodeMem + index * pHandler->NodeSize;
}

// A node of another pool, or a pool that is already full, is not taken back:
// the free stack never grows past its block.
void DSDelNode(DSNodeHPriv_t* pHandler, void* pNode) {
    uptr offset = uptr(pNode) - uptr(pHandler->pNodeMem);
    // Comes before the division: a pool without nodes has a range of 0 bytes and returns here.
    // With 24-byte nodes, an offset of 48 passes and gives index 2.
    if (uptr(pNode) < uptr(pHandler->pNodeMem) || offset >= uptr(pHandler->NumNodes) * pHandler->NodeSize)
        return;
    if (pHandler->CurPos >= pHandler->NumNodes) return;
    u32 index = u32(offset / pHandler->NodeSize);
    LL_ASSERT(offset % pHandler->NodeSize == 0); // the start of a node, not a pointer into one
    if (_DSIndexSize(pHandler->NumNodes) == 1)
        static_cast<u8*>(pHandler->NodeStack)[pHandler->CurPos] = u8(index);
    else
        static_cast<u16*>(pHandler->NodeStack)[pHandler->CurPos] = u16(index);
    pHandler->CurPos++;
}

u32 DSGetNodeHandlerStat(DSNodeHPriv_t* pHandler, u32 stat) {
    switch (stat) {
    case DS_STAT_FREE:
        return pHandler->CurPos;
    case DS_STAT_USED:
        return pHandler->NumNodes - pHandler->CurPos;
    case DS_STAT_TOTAL:
        return pHandler->NumNodes;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- lists
void* DSNewList(u32 HeapID, DSListType_t Type, u32 NumElements, u32 SizeElements, DSInsertFunc_t pInsertFunc,
                void* pListMem) {
    if (u32(Type) >= DS_LIST_NUMTYPES || !DSList_Interface[Type].Active) return nullptr;
    const DSListInterface_t& iface = DSList_Interface[Type];
    u32 sizeElements = DSAlignSize(SizeElements);
    u32 nodeSize = iface.NodeSize + sizeElements;
    u8* pBlock = static_cast<u8*>(pListMem);
    if (!pBlock)
        pBlock = static_cast<u8*>(
            MemHAllocMem(HeapID, iface.ListSize + DSGetNodeHandlerMemSize(NumElements, nodeSize), 0, 0));
    if (!pBlock) return nullptr;

    DSListHdr_t* pList = reinterpret_cast<DSListHdr_t*>(pBlock);
    std::memset(pBlock, 0, iface.ListSize);
    pList->Type = Type;
    pList->NumElements = 0;
    pList->SizeElements = sizeElements;
    pList->HeapID = pListMem ? 0 : _DSOwnedHeapID(HeapID);
    pList->pInsertFunc = pInsertFunc;
    // The pool is given its memory, so it gets heap id 0 and is freed with the list's block. It
    // fails for more than 0x10000 elements.
    pList->pNodeHandler = DSNewNodeHandler(0, NumElements, nodeSize, pBlock + iface.ListSize);
    if (!pList->pNodeHandler) {
        if (!pListMem) MemFree(pBlock);
        return nullptr;
    }
    iface.FuncBloc.InitList(pList);
    SysSetLastErrorFunc(0);
    return pList;
}

void DSDelList(void* pList) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    if (!pHdr) return;
    // Has to run before the free, since it works on the header.
    _DSIface(pHdr).FuncBloc.DelList(pHdr);
    if (pHdr->HeapID != 0) MemFree(pHdr);
}

void* DSNewListNode(void* pList) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    DSGenericNode_t* pNode = static_cast<DSGenericNode_t*>(DSNewNode(pHdr->pNodeHandler));
    if (!pNode) return nullptr;
    // Clears the node header only; the element keeps whatever bytes its slot held. The node counts
    // as used in the pool but is not linked yet.
    _DSIface(pHdr).FuncBloc.InitNode(pHdr, pNode);
    return _DSDataFromNode(pHdr, pNode);
}

// With FilterDups the result can be the element already in the list. pData is then not linked and
// stays taken from the pool until DSDelListNode.
void* DSAddListNode(void* pList, void* pData, u32 FilterDups) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    DSGenericNode_t* pNode = _DSIface(pHdr).FuncBloc.AddNode(pHdr, _DSNodeFromData(pHdr, pData), FilterDups);
    if (!pNode) return nullptr;
    pNode->Flags |= DS_NODE_INLIST;
    return _DSDataFromNode(pHdr, pNode);
}

void* DSGetListNode(void* pList, u32 which) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    return _DSDataFromNode(pHdr, _DSIface(pHdr).FuncBloc.GetNode(pHdr, nullptr, which));
}

// The element stays taken from the pool, so its key can be changed and it can be added again.
void DSRemoveListNode(void* pList, void* pData) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    DSGenericNode_t* pNode = _DSNodeFromData(pHdr, pData);
    if (!(pNode->Flags & DS_NODE_INLIST)) return; // unlinking it again would corrupt the list
    _DSIface(pHdr).FuncBloc.RemoveNode(pHdr, pNode);
    pNode->Flags &= ~DS_NODE_INLIST;
}

void DSDelListNode(void* pList, void* pData) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    // Does nothing for an element that was never added, so such an element can be handed back as
    // well.
    DSRemoveListNode(pList, pData);
    DSDelNode(pHdr->pNodeHandler, _DSNodeFromData(pHdr, pData));
}

DSListWalk::DSListWalk(void* pList)
    : list(pList), nodeSize(_DSIface(static_cast<DSListHdr_t*>(pList)).NodeSize),
      linked(_DSIface(static_cast<DSListHdr_t*>(pList)).FuncBloc.GetNode == _DSLinkedListFuncs.GetNode) {}

void* DSNextListNode(void* pList, void* pData) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    const DSListInterface_t& iface = _DSIface(pHdr);
    // Whole lists are walked this way every frame: a linked list's next node
    // is read in place rather than through its type's table.
    if (iface.FuncBloc.GetNode == _DSLinkedListFuncs.GetNode) return DSLinkedListNext(pData, iface.NodeSize);
    DSGenericNode_t* pNode = _DSNodeFromData(pHdr, pData);
    if (!(pNode->Flags & DS_NODE_INLIST)) return nullptr;
    return _DSDataFromNode(pHdr, iface.FuncBloc.GetNode(pHdr, pNode, DS_NODE_NEXT));
}

s32 DSTraverseList(void* pList, uptr Start, void* pData, void* pResult, DSTraverseFunc_t pTraverseFunc,
                   s32 Direction) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    DSGenericNode_t* pStart = _DSResolveStart(pHdr, Start);
    if (!pStart) return DS_WALK_NOTHING;
    return _DSIface(pHdr).FuncBloc.Traverse(pHdr, pStart, pData, pResult, pTraverseFunc, Direction);
}

s32 DSSearchList(void* pList, uptr Start, void* pData, void* pResult, DSSearchFunc_t pSearchFunc) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    DSGenericNode_t* pStart = _DSResolveStart(pHdr, Start);
    if (!pStart) return DS_WALK_NOTHING;
    return _DSIface(pHdr).FuncBloc.Search(pHdr, pStart, pData, pResult, pSearchFunc);
}

s32 DSOptimizeList(void* pList, f32 AvgTol, f32 MaxTol, u8 Force, u8 SelfOptimize) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    return _DSIface(pHdr).FuncBloc.Optimize(pHdr, AvgTol, MaxTol, Force, SelfOptimize);
}

u32 DSGetListStat(void* pList, u32 stat) {
    DSListHdr_t* pHdr = static_cast<DSListHdr_t*>(pList);
    // DS_STAT_USED can be higher than this, as it also counts elements taken from the pool but not
    // linked.
    if (stat == DS_STAT_INLIST) return pHdr->NumElements;
    return DSGetNodeHandlerStat(pHdr->pNodeHandler, stat);
}
