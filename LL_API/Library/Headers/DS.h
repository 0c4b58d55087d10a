// Containers: node pools, lists (linked list, threaded binary tree, splay
// tree) over one interface, and stacks and ring queues. All memory of a list
// is taken when it is created; adding and removing nodes never allocates.
#pragma once

#include "types.h"

enum : u32 {
    DS_ERR_ALREADYACTIVE = 0x30001,
    DS_ERR_NOTACTIVE = 0x30002,
    DS_ERR_NONODES = 0x30003, // a node pool has no free node
};

// Results of walks, searches and rebalancing.
enum : s32 {
    DS_WALK_END = 0,      // the walk reached its end (or a rebalance was done)
    DS_WALK_NOTHING = 1,  // nothing to walk: no start node, or an empty tree
    DS_WALK_FOUND = 2,    // found
    DS_WALK_NOTFOUND = 3, // not found
    DS_WALK_STOPPED = 4,  // the caller's function stopped the walk
    DS_WALK_NOTDONE = 5,  // nothing done (rebalancing not needed or not possible)
};

enum DSListType_t {
    DS_LIST_LINKEDLIST = 0,
    DS_LIST_BINARYTREE = 1,
    DS_LIST_SPLAYTREE = 2,
    DS_LIST_SYSTEM1 = 3,
    DS_LIST_SYSTEM2 = 4,
    DS_LIST_USER0 = 5,
    DS_LIST_FIRSTUSERTYPE = DS_LIST_USER0,
    DS_LIST_USER1 = 6,
    DS_LIST_USER2 = 7,
    DS_LIST_USER3 = 8,
    DS_LIST_NUMTYPES = 9,
};

// Positions for DSGetListNode and the start of walks. Walks also accept the
// data pointer of the node to start from, cast to uptr.
enum : u32 {
    DS_NODE_FIRST = 0,
    DS_NODE_LAST = 1,
    DS_NODE_ROOT = 2,
    DS_NODE_PREV = 3, // list types' GetNode only
    DS_NODE_NEXT = 4,
};

// Statistics.
enum : u32 { DS_STAT_FREE = 0, DS_STAT_USED = 1, DS_STAT_TOTAL = 2, DS_STAT_INLIST = 3 };

// Insert order: >= 0 puts the new element before the existing one.
typedef s32 (*DSInsertFunc_t)(void* pExisting, void* pNew);
// Walks go on while the function returns true.
typedef bool (*DSTraverseFunc_t)(void* pElement, void* pData, void* pResult);
// Linked list: < 0 go on, 0 found, > 0 stop. Trees: the sign picks the side.
typedef s32 (*DSSearchFunc_t)(void* pElement, void* pData, void* pResult);

enum : u32 { DS_NODE_INLIST = 0x80000000 };

struct DSGenericNode_t {
    u32 Flags;
    u32 Pad;
};

struct DSNodeHPriv_t {
    u32 NumNodes;
    u32 NodeSize;
    u32 CurPos;      // free nodes: the top of the free-index stack
    u32 HeapID;      // 0: memory of the caller's, never freed here
    void* NodeStack; // u8 indexes below 256 nodes, else u16
    u8* pNodeMem;
};

struct DSListHdr_t {
    DSListType_t Type;
    u32 NumElements;
    u32 SizeElements;
    u32 HeapID; // 0: memory of the caller's, never freed here
    DSInsertFunc_t pInsertFunc;
    DSNodeHPriv_t* pNodeHandler;
};

struct DSLinkedNode_t {
    DSGenericNode_t Node;
    DSLinkedNode_t* pPrev;
    DSLinkedNode_t* pNext;
};

struct DSLinkedList_t {
    DSListHdr_t Hdr;
    DSLinkedNode_t* pHead;
    DSLinkedNode_t* pTail;
};

// Threaded binary tree node flags.
enum : u32 {
    DS_BT_LTHREAD = 0x1, // pLeft is the in-order predecessor, not a child
    DS_BT_RTHREAD = 0x2, // pRight is the in-order successor, not a child
    DS_BT_FIRST = 0x4,
    DS_BT_LAST = 0x8,
    DS_BT_ISLEFT = 0x10,  // the node is its parent's left child
    DS_BT_ISRIGHT = 0x20, // the node is its parent's right child
};

struct DSBinaryNode_t {
    DSGenericNode_t Node;
    u8 Depth;
    DSBinaryNode_t* pLeft;
    DSBinaryNode_t* pRight;
};

struct DSBinaryTree_t {
    DSListHdr_t Hdr;
    u32 MaxDepth;
    u32 SumDepth;
    u8 SelfOptimize;
    f32 AvgTol;
    f32 MaxTol;
    DSBinaryNode_t** pOptBuf;
    DSBinaryNode_t* pRoot;
};

struct DSSplayNode_t {
    DSGenericNode_t Node;
    DSSplayNode_t* pLeft;
    DSSplayNode_t* pRight;
};

struct DSSplayTree_t {
    DSListHdr_t Hdr;
    DSSplayNode_t _DummyNode; // work header of the top-down splay
    DSSplayNode_t* pStartNode;
    DSSplayNode_t* pEndNode;
    DSSplayNode_t* pRoot;
};

// The operations of one list type.
struct DSFuncBloc_t {
    void (*InitList)(DSListHdr_t* pList);
    void (*DelList)(DSListHdr_t* pList);
    void (*InitNode)(DSListHdr_t* pList, DSGenericNode_t* pNode);
    DSGenericNode_t* (*AddNode)(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 FilterDups);
    DSGenericNode_t* (*GetNode)(DSListHdr_t* pList, DSGenericNode_t* pNode, u32 which);
    void (*RemoveNode)(DSListHdr_t* pList, DSGenericNode_t* pNode);
    s32 (*Traverse)(DSListHdr_t* pList, DSGenericNode_t* pStart, void* pData, void* pResult,
                    DSTraverseFunc_t pFunc, s32 Direction);
    s32 (*Search)(DSListHdr_t* pList, DSGenericNode_t* pStart, void* pData, void* pResult,
                  DSSearchFunc_t pFunc);
    s32 (*Optimize)(DSListHdr_t* pList, f32 AvgTol, f32 MaxTol, u8 Force, u8 SelfOptimize);
};

struct DSListInterface_t {
    DSFuncBloc_t FuncBloc;
    u32 ListSize;
    u32 NodeSize;
    bool Active;
};

enum DSStackType_t { DS_STACK = 0, DS_QUEUE = 1 };

// Filled in by the owner, who also provides the slots.
struct DSStackHdr_t {
    DSStackType_t Type;
    u32 SizeElements;
    s32 SizeStack;
    s32 NumElements;
    s32 Head;
    s32 Tail;
    u32 HeapID;
    void* pMem;
};

// Module
u32 DSInit(void);
u32 DSShutdown(void);
u32 DSSetAlignment(u32 Alignment);
u32 DSAlignSize(u32 size);
void DSAddListType(DSListType_t type, const DSFuncBloc_t* pFuncs, u32 ListSize, u32 NodeSize);

// Lists
void* DSNewList(u32 HeapID, DSListType_t Type, u32 NumElements, u32 SizeElements, DSInsertFunc_t pInsertFunc,
                void* pListMem);
void DSDelList(void* pList);
void* DSNewListNode(void* pList);
void* DSAddListNode(void* pList, void* pData, u32 FilterDups);
void* DSGetListNode(void* pList, u32 which);
void DSRemoveListNode(void* pList, void* pData);
void DSDelListNode(void* pList, void* pData);
void* DSNextListNode(void* pList, void* pData);
// A linked list's element after pData, read in place (nodeSize: the size of
// its type's node header), as DSNextListNode answers for such a list.
inline void* DSLinkedListNext(void* pData, u32 nodeSize) {
    const DSLinkedNode_t* pNode = reinterpret_cast<const DSLinkedNode_t*>(static_cast<u8*>(pData) - nodeSize);
    if (!(pNode->Node.Flags & DS_NODE_INLIST)) return nullptr;
    return pNode->pNext ? reinterpret_cast<u8*>(pNode->pNext) + nodeSize : nullptr;
}
// The elements of a list in order, as DSGetListNode(DS_NODE_FIRST) and then
// DSNextListNode give them, for lists walked whole every frame: the list's
// type is looked up once.
struct DSListWalk {
    explicit DSListWalk(void* pList);
    void* First() const { return DSGetListNode(list, DS_NODE_FIRST); }
    void* Next(void* pData) const {
        return linked ? DSLinkedListNext(pData, nodeSize) : DSNextListNode(list, pData);
    }

    void* list;
    u32 nodeSize;
    bool linked;
};
s32 DSTraverseList(void* pList, uptr Start, void* pData, void* pResult, DSTraverseFunc_t pTraverseFunc,
                   s32 Direction);
s32 DSSearchList(void* pList, uptr Start, void* pData, void* pResult, DSSearchFunc_t pSearchFunc);
s32 DSOptimizeList(void* pList, f32 AvgTol, f32 MaxTol, u8 Force, u8 SelfOptimize);
u32 DSGetListStat(void* pList, u32 stat);

// Node pools
u32 DSGetNodeHandlerMemSize(u32 NumNodes, u32 SizeNodes);
DSNodeHPriv_t* DSNewNodeHandler(u32 HeapNum, u32 NumNodes, u32 SizeNodes, void* pMem);
void DSDelNodeHandler(DSNodeHPriv_t* pHandler);
void* DSNewNode(DSNodeHPriv_t* pHandler);
void DSDelNode(DSNodeHPriv_t* pHandler, void* pNode);
u32 DSGetNodeHandlerStat(DSNodeHPriv_t* pHandler, u32 stat);

// Stacks and ring queues: no checks against a full or empty stack.
s32 DSGetStackStat(DSStackHdr_t* pStack, u32 stat);
void DSPushStack(DSStackHdr_t* pStack, const void* pData);
void DSPopStack(DSStackHdr_t* pStack, void* pData);
void DSPeekStack(DSStackHdr_t* pStack, void* pData);
s32 DSFindInStack(DSStackHdr_t* pStack, const void* pData);
s32 DSRemoveFromStack(DSStackHdr_t* pStack, const void* pData); // 0, or -1 when not found
