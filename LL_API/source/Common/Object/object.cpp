// Object module: typed object pools and priority-ordered object lists.
#include "Object.h"
#include "Mem.h"
#include "System.h"

#include <cstring>

// Keeps a table of object types, each with its own node pool, and lists whose nodes hold pointers
// to objects. ObjInit must come first, then ObjNewType_ fills a slot, ObjNew draws objects from
// its pool and ObjAddToList links them. NumLists in the object header counts the lists holding it,
// and ObjClearList releases an object when that count reaches zero.
u8 _Obj_ModuleActive = 0;
ObjTypeDef_t* _Obj_pTypeList = nullptr;
u32 _Obj_NumTypes = 0;

namespace {

inline ObjHdr_t* _ObjFromNode(void* pNode) {
    return *static_cast<ObjHdr_t**>(pNode);
}

// Returns the object to its type's pool after its delete function.
void _ObjRelease(ObjHdr_t* pObj) {
    ObjTypeDef_t& def = _Obj_pTypeList[pObj->Type];
    if (def.pDelFunc) def.pDelFunc(pObj);
    DSDelNode(def.pNodeHandler, pObj);
}

} // namespace

// The sign tells how the existing node compares with the new one: priorities 5 and 2 give 1, 2 and
// 5 give -1, and equal ones give 0.
s32 _ObjDefaultInsertFunc(void* pExisting, void* pNew) {
    u16 existing = _ObjFromNode(pExisting)->SortPriority;
    u16 added = _ObjFromNode(pNew)->SortPriority;
    if (existing == added) return 0;
    return existing > added ? 1 : -1;
}

u32 ObjInit(u32 NumObjTypes) {
    if (_Obj_ModuleActive) return OBJ_ERR_ALREADYACTIVE;
    auto* types =
        static_cast<ObjTypeDef_t*>(MemHAllocMem(MEM_HEAP_LO, NumObjTypes * sizeof(ObjTypeDef_t), 0, 0));
    if (!types) return SysSetLastErrorFunc(OBJ_ERR_NOMEMORY);
    // A zero ObjSize marks a free slot; ObjShutdown and ParticleLibInit rely on it.
    std::memset(types, 0, NumObjTypes * sizeof(ObjTypeDef_t));
    _Obj_pTypeList = types;
    _Obj_NumTypes = NumObjTypes;
    _Obj_ModuleActive = 1;
    return 0;
}

u32 ObjShutdown(void) {
    if (!_Obj_ModuleActive) return SysSetLastErrorFunc(OBJ_ERR_NOTACTIVE);
    for (u32 i = 0; i < _Obj_NumTypes; ++i)
        if (_Obj_pTypeList[i].ObjSize) ObjDelType(i);
    MemFree(_Obj_pTypeList);
    _Obj_pTypeList = nullptr;
    _Obj_NumTypes = 0;
    _Obj_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}

u32 ObjNewType_(u32 ObjType, u32 SizeNodes, u32 NumObjs, ObjNewFunc_t pNewFunc, ObjDelFunc_t pDelFunc) {
    // ObjType is used as an index without a check, so callers keep it below _Obj_NumTypes.
    ObjTypeDef_t& def = _Obj_pTypeList[ObjType];
    def.ObjSize = SizeNodes;
    def.NumObjs = NumObjs;
    def.pNewFunc = pNewFunc;
    def.pDelFunc = pDelFunc;
    def.pNodeHandler = DSNewNodeHandler(MEM_HEAP_LO, NumObjs, SizeNodes, nullptr);
    if (!def.pNodeHandler) {
        // Leave the slot free rather than half registered.
        def = ObjTypeDef_t{};
        return SysSetLastErrorFunc(OBJ_ERR_NOMEMORY);
    }
    return 0;
}

void ObjDelType(u32 ObjType) {
    ObjTypeDef_t& def = _Obj_pTypeList[ObjType];
    if (def.pNodeHandler) DSDelNodeHandler(def.pNodeHandler);
    def = ObjTypeDef_t{};
}

ObjListHdr_t* ObjNewList(u32 HeapID, u32 NumNodes, DSListType_t ListType, DSInsertFunc_t pInsertFunc,
                         DSSearchFunc_t pSearchFunc, u32 NumProcFuncs, ObjProcMode_t ProcMode, s32 ProcRate) {
    // Header and function table share one block, with the table right behind the header. Its size
    // is taken from _Obj_NumTypes, so lists are made after ObjInit; 10 types with 2 functions need
    // 20 entries.
    u32 numFuncs = _Obj_NumTypes * NumProcFuncs;
    u32 size = sizeof(ObjListHdr_t) + numFuncs * sizeof(ObjProcFunc_t);
    auto* list = static_cast<ObjListHdr_t*>(MemHAllocMem(HeapID, size, 0, 0));
    if (!list) return nullptr;
    list->ListType = ListType;
    list->pInsertFunc = pInsertFunc ? pInsertFunc : _ObjDefaultInsertFunc;
    list->pSearchFunc = pSearchFunc;
    list->ProcMode = ProcMode;
    list->NumProcFuncs = NumProcFuncs;
    list->HeapID = HeapID;
    list->ProcRate = ProcRate;
    list->LastTicks = 0;
    list->ProcFuncList = reinterpret_cast<ObjProcFunc_t*>(list + 1);
    for (u32 i = 0; i < numFuncs; ++i)
        list->ProcFuncList[i] = nullptr;
    list->pList = DSNewList(HeapID, ListType, NumNodes, sizeof(ObjHdr_t*), list->pInsertFunc, nullptr);
    if (!list->pList) {
        // A header without its list would be unusable: give it back.
        MemFree(list);
        return nullptr;
    }
    return list;
}

void ObjSetListObjFunc(ObjListHdr_t* pList, u32 ObjType, u32 FuncIndex, ObjProcFunc_t pFunc) {
    // The table is grouped by type: with 2 functions per type, type 3 and index 1 land in entry 7.
    pList->ProcFuncList[ObjType * pList->NumProcFuncs + FuncIndex] = pFunc;
}

void ObjDelList(ObjListHdr_t* pList) {
    ObjClearList(pList);
    DSDelList(pList->pList);
    MemFree(pList);
}

void* ObjNew(u32 ObjType, u32 ObjSubType, void* pParms) {
    ObjTypeDef_t& def = _Obj_pTypeList[ObjType];
    auto* obj = static_cast<ObjHdr_t*>(DSNewNode(def.pNodeHandler));
    if (!obj) return nullptr;
    std::memset(obj, 0, def.ObjSize);
    obj->Type = u8(ObjType);
    obj->SubType = u8(ObjSubType);
    obj->SortPriority = 2;
    // The new function returns nothing, so a failed set-up must be read from the object itself, as
    // ParticlePoolCreate does.
    if (def.pNewFunc) def.pNewFunc(obj, pParms);
    return obj;
}

u32 ObjAddToList(ObjListHdr_t* pList, void* pObj) {
    void* node = DSNewListNode(pList->pList);
    // On failure the count is unchanged and the object still belongs to the caller.
    if (!node) return SysGetLastError();
    *static_cast<void**>(node) = pObj;
    DSAddListNode(pList->pList, node, 0);
    static_cast<ObjHdr_t*>(pObj)->NumLists++;
    return 0;
}

// NumLists is not looked at here: take the object out of its lists first, or their nodes keep
// pointing at it.
void ObjDel(void* pObj) {
    _ObjRelease(static_cast<ObjHdr_t*>(pObj));
}

void ObjClearList(ObjListHdr_t* pList) {
    while (void* node = DSGetListNode(pList->pList, DS_NODE_FIRST)) {
        ObjHdr_t* obj = _ObjFromNode(node);
        // An object that is also in another list survives with a lower count. The object pointer
        // was read before its node is deleted.
        if (--obj->NumLists == 0) _ObjRelease(obj);
        DSDelListNode(pList->pList, node);
    }
}
