// Shared by the container module's files.
#pragma once

#include "DS.h"
#include "LLAssert.h"

extern DSListInterface_t DSList_Interface[DS_LIST_NUMTYPES];

// Host alignment: never below the pointer size, since node headers hold
// pointers.
u32 _DSAlignment(void);

inline const DSListInterface_t& _DSIface(const DSListHdr_t* pList) {
    return DSList_Interface[pList->Type];
}

inline DSGenericNode_t* _DSNodeFromData(const DSListHdr_t* pList, void* pData) {
    return reinterpret_cast<DSGenericNode_t*>(static_cast<u8*>(pData) - _DSIface(pList).NodeSize);
}

inline void* _DSDataFromNode(const DSListHdr_t* pList, DSGenericNode_t* pNode) {
    return pNode ? reinterpret_cast<u8*>(pNode) + _DSIface(pList).NodeSize : nullptr;
}

// InitNode of every type: a cleared header, not in the list.
void _DSInitNodeHeader(DSListHdr_t* pList, DSGenericNode_t* pNode);

extern const DSFuncBloc_t _DSLinkedListFuncs;
extern const DSFuncBloc_t _DSBinaryTreeFuncs;
extern const DSFuncBloc_t _DSSplayTreeFuncs;
