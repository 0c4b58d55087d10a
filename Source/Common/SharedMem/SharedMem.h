// Shared memory regions: buffers one system reserves and another may lock.
#pragma once

#include "types.h"

// Describes each region's buffer, size and lock state, and declares the calls that reserve and
// release it. A zeroed record means no buffer, no lock and no locking system.
enum SharedMemSystemE : u32 {
    SHAREDMEM_SYSTEM_INVALID = 0,
    SHAREDMEM_SYSTEM_SOUND = 1,
    SHAREDMEM_SYSTEM_ANIM = 2,
};

enum SharedMemE : u32 {
    SHAREDMEM_REGION_0 = 0,
    // Sizes the table and bounds the region checks.
    SHAREDMEM_COUNT = 1,
};

struct SharedMemBufferT {
    void* pBuffer;
    u32 uBufSize;
    u32 uLock;
    SharedMemSystemE eLockingSystem;
    u8 bLocked;
};

extern SharedMemBufferT _SharedMem_Buffers[SHAREDMEM_COUNT];

void SharedMemInit(void);
void SharedMemShutdown(void);
void SharedMemInitMem(SharedMemE region, u32 size);
void SharedMemShutdownMem(SharedMemE region);
