// Object module: engine objects of registered types, each type with its own
// fixed pool, kept in object lists ordered by the priority in their header.
// An object may be in several lists; it is released when it leaves the last.
#pragma once

#include "types.h"
#include "DS.h"
#include "Vector.h"

enum : u32 {
    OBJ_ERR_ALREADYACTIVE = 0x90001,
    OBJ_ERR_NOTACTIVE = 0x90002,
    OBJ_ERR_NOMEMORY = 0x90003, // an allocation failed and the heap left no status
};

// First member of every object.
struct ObjHdr_t {
    u8 Type;
    u8 SubType;
    u8 NumLists; // object lists holding the object
    u8 Flags;    // the owner's
    Vec3_t Pos;
    u16 SortPriority; // order key in object lists; 2 on creation
    u16 Pad;
};

typedef void (*ObjNewFunc_t)(void* pObj, void* pParms);
typedef void (*ObjDelFunc_t)(void* pObj);
typedef s32 (*ObjProcFunc_t)(void* pObj, s32 Param);

struct ObjTypeDef_t {
    u32 ObjSize; // 0: the slot is free
    u32 NumObjs; // pool size
    ObjNewFunc_t pNewFunc;
    ObjDelFunc_t pDelFunc;
    DSNodeHPriv_t* pNodeHandler;
};

enum ObjProcMode_t : u32 {
    OBJ_PROCMODE_OBJSFIRST = 0,
    OBJ_PROCMODE_FUNCSFIRST = 1,
    OBJ_PROCMODE_SINGLEFUNC = 2,
    OBJ_PROCMODE_NONE = 3,
    OBJ_PROCMODE_NUMMODES = 4,
};

// An object list. Its elements are object pointers; the processing settings
// are kept for the list's owner.
struct ObjListHdr_t {
    void* pList;
    DSListType_t ListType;
    DSInsertFunc_t pInsertFunc;
    DSSearchFunc_t pSearchFunc;
    ObjProcMode_t ProcMode;
    u32 NumProcFuncs;
    u32 HeapID;
    s32 ProcRate;
    u32 LastTicks;
    ObjProcFunc_t* ProcFuncList; // _Obj_NumTypes x NumProcFuncs, after the header
};

u32 ObjInit(u32 NumObjTypes);
u32 ObjShutdown(void);
u32 ObjNewType_(u32 ObjType, u32 SizeNodes, u32 NumObjs, ObjNewFunc_t pNewFunc, ObjDelFunc_t pDelFunc);
void ObjDelType(u32 ObjType);
ObjListHdr_t* ObjNewList(u32 HeapID, u32 NumNodes, DSListType_t ListType, DSInsertFunc_t pInsertFunc,
                         DSSearchFunc_t pSearchFunc, u32 NumProcFuncs, ObjProcMode_t ProcMode, s32 ProcRate);
void ObjSetListObjFunc(ObjListHdr_t* pList, u32 ObjType, u32 FuncIndex, ObjProcFunc_t pFunc);
void ObjDelList(ObjListHdr_t* pList);
void* ObjNew(u32 ObjType, u32 ObjSubType, void* pParms);
u32 ObjAddToList(ObjListHdr_t* pList, void* pObj);
void ObjDel(void* pObj);
void ObjClearList(ObjListHdr_t* pList);

// The default order: ascending SortPriority, a new object before equal ones.
s32 _ObjDefaultInsertFunc(void* pExisting, void* pNew);

extern ObjTypeDef_t* _Obj_pTypeList;
extern u32 _Obj_NumTypes;
