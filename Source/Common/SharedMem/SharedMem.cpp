// Shared memory regions. Region 0 is the only one; a failed allocation
// leaves a null buffer.
#include "SharedMem.h"

#include <cstring>

#include "Mem.h"

// Keeps one heap buffer per region, reserved by SharedMemInitMem and released by either shutdown
// call. SharedMemInit clears the table without freeing, so it belongs before any reservation.
SharedMemBufferT _SharedMem_Buffers[SHAREDMEM_COUNT];

void SharedMemInit(void) {
    std::memset(_SharedMem_Buffers, 0, sizeof(_SharedMem_Buffers));
}

void SharedMemShutdown(void) {
    if (_SharedMem_Buffers[0].pBuffer) {
        MemFree(_SharedMem_Buffers[0].pBuffer);
        std::memset(&_SharedMem_Buffers[0], 0, sizeof(_SharedMem_Buffers[0]));
    }
}

void SharedMemInitMem(SharedMemE region, u32 size) {
    if (region >= SHAREDMEM_COUNT) return;
    SharedMemBufferT& b = _SharedMem_Buffers[region];
    // The previous pointer is overwritten, so a region in use must be shut down first.
    b.pBuffer = MemHAllocMem(1, size, 0, 0);
    // Recorded even when the allocation fails; test the pointer, not the size.
    b.uBufSize = size;
    b.uLock = 0;
    b.eLockingSystem = SHAREDMEM_SYSTEM_INVALID;
    b.bLocked = 0;
}

void SharedMemShutdownMem(SharedMemE region) {
    if (region >= SHAREDMEM_COUNT) return;
    if (_SharedMem_Buffers[region].pBuffer) {
        MemFree(_SharedMem_Buffers[region].pBuffer);
    }
    std::memset(&_SharedMem_Buffers[region], 0, sizeof(_SharedMem_Buffers[region]));
}
