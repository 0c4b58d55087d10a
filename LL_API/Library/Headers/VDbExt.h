// Memory hooks of the table database: every allocation of the engine goes
// through these, so the whole engine can be pointed at one heap.
#pragma once

#include "types.h"
#include "V3Db.h"
#include "Mem.h"

void VDbExtInit(const MemHeapDef_t* pHeapDef);
void VDbExtShutdown(void);

// Every database gets the definition's HeapID; no heap is made per database.
VDbErrorE VDbExtMemInit(u32 dbRef, u32 maxMem, u32* pMemId);
VDbErrorE VDbExtMemShutdown(u32 memId);

// While the override is not 0 every allocation uses it; answers the old one.
u32 VDbExtMemSetOverrideHeapID(u32 newId);

VDbErrorE VDbExtMemAlloc(u32 memId, u32 size, void** ppMem);
// For scratch buffers of the loader and the I/O back ends.
VDbErrorE VDbExtMemAllocTemp(u32 memId, u32 size, void** ppMem);
// The heap manager never reallocates: stores null, answers VDB_ERROR_NOMEM
// and leaves the old block in place.
VDbErrorE VDbExtMemRealloc(u32 memId, void* pOld, u32 oldSize, u32 newSize, void** ppNew);
void VDbExtMemFree(u32 memId, void* pMem, u32 size);
