// Block pools: fixed-size records taken from chunks that are never given
// back to the heap one block at a time.
#include "LLAssert.h"
#include "V3DbInt.h"
#include "VDbExt.h"

// Blocks hold a pointer while they are free.
static u32 _VDbMemBlockSize(u32 size) {
    const u32 align = sizeof(void*);
    if (size < align) size = align;
    // Rounds up to a multiple of the pointer size, so the link in a free block is aligned: with
    // 8-byte pointers 10 becomes 16, and 16 stays 16.
    return (size + align - 1) & ~(align - 1);
}

// Links the new chunk in front of the older ones through its first word and makes it the source of
// fresh blocks. newMem is overwritten, so a call belongs where no fresh blocks remain; on failure
// the pool is unchanged.
static VDbErrorE _VDbMemPoolAddChunk(VDbMemPool_t* pMemPool, u32 count) {
    void* pChunk = nullptr;
    // Worked out in 64 bits, since a 32-bit product could wrap and pass the size test.
    u64 bytes = u64(VDB_MEM_CHUNK_HEADER) + u64(count) * pMemPool->chunkSize;
    if (bytes > 0xFFFFFFFFull) return VDB_ERROR_NOMEM;
    VDbErrorE err = VDbExtMemAlloc(pMemPool->dbMemID, u32(bytes), &pChunk);
    if (err != VDB_ERROR_NONE) return err;
    *static_cast<void**>(pChunk) = pMemPool->allocList;
    pMemPool->allocList = pChunk;
    pMemPool->newMem = static_cast<u8*>(pChunk) + VDB_MEM_CHUNK_HEADER;
    pMemPool->newMemCount = u16(count);
    return VDB_ERROR_NONE;
}

// Overwrites the chunk list without freeing it, so a pool in use must go through _VDbMemPoolDeinit
// first. An initCount below 5 becomes 10, and an expandCount of 0 makes a pool that cannot grow.
VDbErrorE _VDbMemPoolInit(VDbMemPool_t* pMemPool, u32 iHeapID, u32 size, u16 initCount, u16 expandCount) {
    pMemPool->freeList = nullptr;
    pMemPool->allocList = nullptr;
    pMemPool->newMem = nullptr;
    pMemPool->newMemCount = 0;
    pMemPool->dbMemID = iHeapID;
    pMemPool->chunkSize = _VDbMemBlockSize(size);
    pMemPool->initialCount = initCount < 5 ? 10 : initCount;
    pMemPool->chunkCount = expandCount;
    return _VDbMemPoolAddChunk(pMemPool, pMemPool->initialCount);
}

VDbErrorE _VDbMemPoolDeinit(VDbMemPool_t* pMemPool) {
    pMemPool->freeList = nullptr;
    pMemPool->newMem = nullptr;
    pMemPool->newMemCount = 0;
    void* pChunk = pMemPool->allocList;
    while (pChunk) {
        // The link lies in the chunk itself, so it is read before the chunk goes.
        void* pPrev = *static_cast<void**>(pChunk);
        VDbExtMemFree(pMemPool->dbMemID, pChunk, 0);
        pChunk = pPrev;
    }
    pMemPool->allocList = nullptr;
    return VDB_ERROR_NONE;
}

// Deinit leaves the block size and counts in place for Init to reuse. Blocks handed out earlier
// become invalid.
VDbErrorE _VDbMemPoolReset(VDbMemPool_t* pMemPool) {
    _VDbMemPoolDeinit(pMemPool);
    return _VDbMemPoolInit(pMemPool, pMemPool->dbMemID, pMemPool->chunkSize, pMemPool->initialCount,
                           pMemPool->chunkCount);
}

// Takes the block freed last, then fresh ones. Contents are not cleared.
VDbErrorE __VDbMemPoolAlloc(VDbMemPool_t* pMemPool, void** ppBlock) {
    if (pMemPool->freeList) {
        void* pBlock = pMemPool->freeList;
        LL_ASSERT(uptr(pBlock) % sizeof(void*) == 0); // a free link written over lands off the grid
        pMemPool->freeList = *static_cast<void**>(pBlock);
        *ppBlock = pBlock;
        return VDB_ERROR_NONE;
    }
    if (pMemPool->newMemCount == 0) {
        if (pMemPool->chunkCount == 0) {
            *ppBlock = nullptr;
            return VDB_ERROR_NOMEM;
        }
        VDbErrorE err = _VDbMemPoolAddChunk(pMemPool, pMemPool->chunkCount);
        if (err != VDB_ERROR_NONE) {
            *ppBlock = nullptr;
            return err;
        }
    }
    *ppBlock = pMemPool->newMem;
    pMemPool->newMem += pMemPool->chunkSize;
    pMemPool->newMemCount--;
    return VDB_ERROR_NONE;
}

void __VDbMemPoolFree(VDbMemPool_t* pMemPool, void* pBlock) {
    LL_ASSERT(pBlock && pBlock != pMemPool->freeList); // given back twice in a row
    *static_cast<void**>(pBlock) = pMemPool->freeList;
    pMemPool->freeList = pBlock;
}
