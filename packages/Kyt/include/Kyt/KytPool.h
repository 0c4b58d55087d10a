// The runtime's memory: size-class pool managers over large pools taken from
// the host, and the walk of the collected pool's live values.
#pragma once

#include <cstddef>

#include "types.h"

class KytValue;

struct _VORTA_MemPool {
    _VORTA_MemPool* mpNextPool;
    u32 mnPoolSize; // usable bytes
    u32 mnPoolFree; // bytes not yet carved
    u8* mPoolStart; // the first block
};

class VORTA_PoolManager {
  public:
    // Blocks come in classes of this many bytes, so every block keeps the
    // alignment the host's allocations promise.
    static constexpr u32 kGranule = 16;
    // Header of a block taken from the host for a request above the limit:
    // next and previous links.
    static constexpr u32 kOutsideHeaderSize = 16;

    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    VORTA_PoolManager(u32 nMainPoolSize, u32 nOverflowPoolSize, u32 nMinAllocation, u32 nMaxAllocation,
                      u32 nOffsetToStoreNext, bool bStoreFreeBlockSize, u32 nOffsetToStoreSize,
                      bool bDoublyLinkFreeList, u32 nOffsetToStorePrev, bool bTrackOutsideAllocations);
    ~VORTA_PoolManager();
    VORTA_PoolManager(const VORTA_PoolManager&) = delete;
    VORTA_PoolManager& operator=(const VORTA_PoolManager&) = delete;

    // Callers free with the size they allocated with. Null when the host has
    // no memory left.
    void* Allocate(u32 nSize);
    // True when the block went back to a free list, false when it was an
    // outside allocation given back to the host.
    bool Deallocate(void* p, u32 nSize);

    void* GetFirstOutsideAllocation() const;
    void* GetNextOutsideAllocation(void* p) const;

    // The size class a request falls in.
    u32 BlockSize(u32 nSize) const;
    u32 GetItemsAllocated() const { return mnItemsAllocated; }
    u32 GetItemsFreed() const { return mnItemsFreed; }
    u32 GetMaxSizeAllocation() const { return mnMaxSizeAllocation; }
    const _VORTA_MemPool* GetFirstPool() const { return mpFirstPool; }

  protected:
    _VORTA_MemPool* NewPool(u32 nBytes);
    const _VORTA_MemPool* FindPool(const void* p) const;
    static u8* UsedEnd(const _VORTA_MemPool* pPool) {
        return pPool->mPoolStart + (pPool->mnPoolSize - pPool->mnPoolFree);
    }

    void** mpaFirstFreeBySize;
    _VORTA_MemPool* mpFirstPool;
    u32 mnOverflowPoolSize;
    u32 mnMaxSizeAllocation;
    u32 mnOffsetToStoreNext;
    u32 mnOffsetToStoreSize;
    u32 mnOffsetToStorePrev;
    u32 mnMinimumAllocationSize;
    bool mbStoreFreeBlockSize;
    bool mbDoublyLinkFreeList;
    bool mbTrackOutsideAllocations;
    u8* mpFirstOutSideAllocation;
    u32 mnItemsAllocated;
    u32 mnItemsFreed;
};

// The collected pool: every block is either a live value, whose header word
// has mbIsAllocated set, or a free block holding its size in that word.
class KytValueGC_PoolManager : public VORTA_PoolManager {
  public:
    using VORTA_PoolManager::VORTA_PoolManager;

    static void StaticInitialize();

    void* AllocateKytValueGC(u32 nSize);
    void DeallocateKytValueGC(void* p, u32 nSize);
    // Live values in pool order and address order, then the outside blocks.
    // GetNextKytValue may be handed a value freed since it was returned.
    KytValue* GetFirstKytValue() const;
    KytValue* GetNextKytValue(const KytValue* pPrevious) const;
    bool IsOutsideAllocation(const void* p) const { return FindPool(p) == nullptr; }

    static u32 snOffsetToStoreNext;
    static u32 snOffsetToStoreSize;
    static u32 snOffsetToStorePrev;
    static u32 snMaxAllocation;
    static u32 snMinAllocation;

  private:
    KytValue* ScanFrom(const _VORTA_MemPool* pPool, u8* p) const;
};

extern VORTA_PoolManager* gpNonGCPoolManager;
extern KytValueGC_PoolManager* gpGCPoolManager;
