// Memory hooks of the table database.
#include "VDbExt.h"

#include <cstring>

#include "Mem.h"

// Passes the table database's memory requests on to the heap module. VDbExtInit copies a heap
// definition, whose id VDbExtMemInit then hands out, so the init must come first. Allocations go
// to the override heap when one is set, else to the id the caller passes, and a null result
// becomes VDB_ERROR_NOMEM.
static MemHeapDef_t _dbExtHeapDef;
static u8 _dbExtInit;
static u32 _dbExtOverrideHeapId;
u32 _VDbExt_uMemFlags;

void VDbExtInit(const MemHeapDef_t* pHeapDef) {
    memcpy(&_dbExtHeapDef, pHeapDef, sizeof(_dbExtHeapDef));
    _dbExtInit = 1;
}

void VDbExtShutdown(void) {
    _dbExtInit = 0;
}

VDbErrorE VDbExtMemInit(u32 /*dbRef*/, u32 /*maxMem*/, u32* pMemId) {
    *pMemId = _dbExtHeapDef.HeapID;
    return VDB_ERROR_NONE;
}

VDbErrorE VDbExtMemShutdown(u32 /*memId*/) {
    return VDB_ERROR_NONE;
}

// Returns the previous id so that a caller can put it back; 0 turns the override off.
u32 VDbExtMemSetOverrideHeapID(u32 newId) {
    u32 old = _dbExtOverrideHeapId;
    _dbExtOverrideHeapId = newId;
    return old;
}

static VDbErrorE _VDbExtAlloc(u32 memId, u32 size, u32 flags, void** ppMem) {
    *ppMem = MemHAllocMem(_dbExtOverrideHeapId ? _dbExtOverrideHeapId : memId, size, flags, 0);
    return *ppMem ? VDB_ERROR_NONE : VDB_ERROR_NOMEM;
}

VDbErrorE VDbExtMemAlloc(u32 memId, u32 size, void** ppMem) {
    return _VDbExtAlloc(memId, size, _VDbExt_uMemFlags, ppMem);
}

VDbErrorE VDbExtMemAllocTemp(u32 memId, u32 size, void** ppMem) {
    u32 flags = _VDbExt_uMemFlags;
    // Leaves exactly one of bits 0x02 and 0x04 set, the opposite of an ordinary allocation's: 0x04
    // becomes 0x02, while 0x02 or neither becomes 0x04. Other flags pass through.
    flags = (flags & 0x04) ? ((flags & ~0x04u) | 0x02) : ((flags & ~0x02u) | 0x04);
    return _VDbExtAlloc(memId, size, flags, ppMem);
}

VDbErrorE VDbExtMemRealloc(u32 /*memId*/, void* pOld, u32 /*oldSize*/, u32 newSize, void** ppNew) {
    *ppNew = MemReallocMem(pOld, newSize, _VDbExt_uMemFlags, 0);
    return *ppNew ? VDB_ERROR_NONE : VDB_ERROR_NOMEM;
}

void VDbExtMemFree(u32 /*memId*/, void* pMem, u32 /*size*/) {
    MemFree(pMem);
}
