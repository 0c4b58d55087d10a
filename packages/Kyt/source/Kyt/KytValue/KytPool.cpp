// Size-class pool managers: free lists per size class, pools carved front to
// back, overflow pools on demand and large requests straight from the host.
#include "Kyt/KytPool.h"

#include <algorithm>
#include <cstring>

#include "Kyt/Kyt.h"
#include "Kyt/KytValue.h"
#include "LLAssert.h"

// Hands out blocks rounded up to a granule: first from the free list of that size, then from a
// pool with room, then from a new overflow pool. Requests above the largest pooled size get a host
// block whose header links it into a list. Deallocate picks its path from the size alone, so it
// needs the size given to Allocate. The collected manager also keeps a word at
// KytValue::kHeaderOffset, with the top bit set for a live value and the plain size for a free
// block, and its walk over the pools steps by that word.
VORTA_PoolManager* gpNonGCPoolManager = nullptr;
KytValueGC_PoolManager* gpGCPoolManager = nullptr;

u32 KytValueGC_PoolManager::snOffsetToStoreNext = 0;
u32 KytValueGC_PoolManager::snOffsetToStoreSize = 0;
u32 KytValueGC_PoolManager::snOffsetToStorePrev = 0;
u32 KytValueGC_PoolManager::snMaxAllocation = 0;
u32 KytValueGC_PoolManager::snMinAllocation = 0;

namespace {

// g must be a power of two: 20 rounded to 16 gives 35 with the low four bits cleared, 32.
constexpr u32 RoundUp(u32 n, u32 g) {
    return (n + g - 1) & ~(g - 1);
}

constexpr u32 kPoolHeaderSize = RoundUp(u32(sizeof(_VORTA_MemPool)), VORTA_PoolManager::kGranule);
constexpr u32 kLiveBit = 0x80000000u;

// Both links point at headers, not at the addresses callers hold, which lie kOutsideHeaderSize
// bytes further on.
struct OutsideHeader {
    u8* pNext;
    u8* pPrev;
};
static_assert(sizeof(OutsideHeader) <= VORTA_PoolManager::kOutsideHeaderSize);

void* HostAlloc(u32 n) {
    return gKytFuncs.pfnMemAlloc ? gKytFuncs.pfnMemAlloc(n) : nullptr;
}

void HostFreeSize(void* p, u32 n) {
    if (gKytFuncs.pfnMemFreeSize)
        gKytFuncs.pfnMemFreeSize(p, n);
    else
        gKytFuncs.pfnMemFree(p);
}

template <class T> T Load(const u8* p) {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

template <class T> void Store(u8* p, T v) {
    memcpy(p, &v, sizeof(T));
}

OutsideHeader* HeaderOf(const void* p) {
    return reinterpret_cast<OutsideHeader*>(static_cast<u8*>(const_cast<void*>(p)) -
                                            VORTA_PoolManager::kOutsideHeaderSize);
}

u8* CallerAddress(u8* pHeader) {
    return pHeader ? pHeader + VORTA_PoolManager::kOutsideHeaderSize : nullptr;
}

} // namespace

void* VORTA_PoolManager::operator new(std::size_t nSize) noexcept {
    return HostAlloc(u32(nSize));
}

void VORTA_PoolManager::operator delete(void* p, std::size_t nSize) {
    if (p) HostFreeSize(p, u32(nSize));
}

VORTA_PoolManager::VORTA_PoolManager(u32 nMainPoolSize, u32 nOverflowPoolSize, u32 nMinAllocation,
                                     u32 nMaxAllocation, u32 nOffsetToStoreNext, bool bStoreFreeBlockSize,
                                     u32 nOffsetToStoreSize, bool bDoublyLinkFreeList, u32 nOffsetToStorePrev,
                                     bool bTrackOutsideAllocations)
    : mpaFirstFreeBySize(nullptr), mpFirstPool(nullptr), mnOverflowPoolSize(nOverflowPoolSize),
      mnMaxSizeAllocation(nMaxAllocation), mnOffsetToStoreNext(nOffsetToStoreNext),
      mnOffsetToStoreSize(nOffsetToStoreSize), mnOffsetToStorePrev(nOffsetToStorePrev),
      mnMinimumAllocationSize(nMinAllocation), mbStoreFreeBlockSize(bStoreFreeBlockSize),
      mbDoublyLinkFreeList(bDoublyLinkFreeList), mbTrackOutsideAllocations(bTrackOutsideAllocations),
      mpFirstOutSideAllocation(nullptr), mnItemsAllocated(0), mnItemsFreed(0) {
    // The index is size divided by granule, so the largest size needs one more entry: with a
    // granule of 16 and a maximum of 64, there are 5 lists and 64 uses the last.
    u32 nLists = mnMaxSizeAllocation / kGranule + 1;
    mpaFirstFreeBySize = static_cast<void**>(HostAlloc(nLists * u32(sizeof(void*))));
    if (!mpaFirstFreeBySize) {
        // Without free lists nothing is pooled: every request goes to the host.
        mnMaxSizeAllocation = 0;
        return;
    }
    memset(mpaFirstFreeBySize, 0, nLists * sizeof(void*));
    mpFirstPool = NewPool(nMainPoolSize);
}

VORTA_PoolManager::~VORTA_PoolManager() {
    if (mpaFirstFreeBySize)
        HostFreeSize(mpaFirstFreeBySize, (mnMaxSizeAllocation / kGranule + 1) * u32(sizeof(void*)));
    while (_VORTA_MemPool* p = mpFirstPool) {
        mpFirstPool = p->mpNextPool;
        gKytFuncs.pfnMemFree(p);
    }
    while (u8* p = mpFirstOutSideAllocation) {
        mpFirstOutSideAllocation = reinterpret_cast<OutsideHeader*>(p)->pNext;
        gKytFuncs.pfnMemFree(p);
    }
}

_VORTA_MemPool* VORTA_PoolManager::NewPool(u32 nBytes) {
    if (nBytes < kPoolHeaderSize + kGranule) return nullptr;
    u8* pBlock = static_cast<u8*>(HostAlloc(nBytes));
    if (!pBlock) return nullptr;
    auto* pPool = reinterpret_cast<_VORTA_MemPool*>(pBlock);
    // Blocks start on a class boundary whatever alignment the host gives.
    uptr first =
        (reinterpret_cast<uptr>(pBlock) + sizeof(_VORTA_MemPool) + kGranule - 1) & ~uptr(kGranule - 1);
    // For host memory at 0x1008 with a 32-byte pool struct and a granule of 16, the first block
    // starts at 0x1030, so the header takes 40 bytes and a request of 1000 leaves 960.
    u32 nHeader = u32(first - reinterpret_cast<uptr>(pBlock));
    pPool->mPoolStart = pBlock + nHeader;
    pPool->mnPoolSize = (nBytes - nHeader) & ~(kGranule - 1);
    pPool->mnPoolFree = pPool->mnPoolSize;
    pPool->mpNextPool = nullptr;
    return pPool;
}

u32 VORTA_PoolManager::BlockSize(u32 nSize) const {
    // A request for 0 bytes still gets one granule, so with a maximum of 0 every request counts as
    // too large to pool.
    return std::max(RoundUp(std::max(nSize, mnMinimumAllocationSize), kGranule), kGranule);
}

void* VORTA_PoolManager::Allocate(u32 nSize) {
    u32 s = BlockSize(nSize);
    if (s > mnMaxSizeAllocation) {
        // The rounded size decides the path, but the host is asked for the unrounded size plus the
        // header; Deallocate repeats both steps.
        u8* pHeader = static_cast<u8*>(HostAlloc(nSize + kOutsideHeaderSize));
        if (!pHeader) return nullptr;
        auto* h = reinterpret_cast<OutsideHeader*>(pHeader);
        h->pNext = mpFirstOutSideAllocation;
        h->pPrev = nullptr;
        if (mpFirstOutSideAllocation)
            reinterpret_cast<OutsideHeader*>(mpFirstOutSideAllocation)->pPrev = pHeader;
        mpFirstOutSideAllocation = pHeader;
        ++mnItemsAllocated;
        return CallerAddress(pHeader);
    }
    void*& head = mpaFirstFreeBySize[s / kGranule];
    if (u8* p = static_cast<u8*>(head)) {
        LL_ASSERT(FindPool(p) != nullptr);
        u8* pNext = Load<u8*>(p + mnOffsetToStoreNext);
        head = pNext;
        if (mbDoublyLinkFreeList && pNext) Store<u8*>(pNext + mnOffsetToStorePrev, nullptr);
        --mnItemsFreed;
        ++mnItemsAllocated;
        return p;
    }
    _VORTA_MemPool* pPool = mpFirstPool;
    while (pPool && pPool->mnPoolFree < s)
        pPool = pPool->mpNextPool;
    // The two spare granules make up for what aligning the start and rounding the length down can
    // cost, each less than one granule.
    if (!pPool) {
        // An overflow pool always has room for the request that made it.
        pPool = NewPool(std::max(mnOverflowPoolSize, kPoolHeaderSize + 2 * kGranule + s));
        if (!pPool) return nullptr;
        pPool->mpNextPool = mpFirstPool;
        mpFirstPool = pPool;
    }
    // The block begins where the used part ends, so its address is taken before mnPoolFree goes
    // down.
    u8* p = UsedEnd(pPool);
    pPool->mnPoolFree -= s;
    ++mnItemsAllocated;
    return p;
}

// Answers true when the block stays in a pool, where its memory can still be written, and false
// when it went back to the host.
bool VORTA_PoolManager::Deallocate(void* pBlock, u32 nSize) {
    u32 s = BlockSize(nSize);
    --mnItemsAllocated;
    if (s > mnMaxSizeAllocation) {
        OutsideHeader* h = HeaderOf(pBlock);
        if (h->pPrev)
            reinterpret_cast<OutsideHeader*>(h->pPrev)->pNext = h->pNext;
        else
            mpFirstOutSideAllocation = h->pNext;
        if (h->pNext) reinterpret_cast<OutsideHeader*>(h->pNext)->pPrev = h->pPrev;
        HostFreeSize(h, nSize + kOutsideHeaderSize);
        return false;
    }
    u8* p = static_cast<u8*>(pBlock);
    void*& head = mpaFirstFreeBySize[s / kGranule];
    u8* pOld = static_cast<u8*>(head);
    // A pooled block goes back to the pool it came from, and not twice in a row.
    LL_ASSERT(FindPool(p) != nullptr && p != pOld);
    // The free list lives inside the freed blocks themselves, so their old contents are partly
    // overwritten from here on.
    Store<u8*>(p + mnOffsetToStoreNext, pOld);
    if (mbStoreFreeBlockSize) Store<u32>(p + mnOffsetToStoreSize, s);
    if (mbDoublyLinkFreeList) {
        if (pOld) Store<u8*>(pOld + mnOffsetToStorePrev, p);
        Store<u8*>(p + mnOffsetToStorePrev, nullptr);
    }
    head = p;
    ++mnItemsFreed;
    return true;
}

void* VORTA_PoolManager::GetFirstOutsideAllocation() const {
    return CallerAddress(mpFirstOutSideAllocation);
}

void* VORTA_PoolManager::GetNextOutsideAllocation(void* p) const {
    return CallerAddress(HeaderOf(p)->pNext);
}

// Only the used part of a pool counts, and a block from the host gives null, which is how
// GetNextKytValue tells the two apart.
const _VORTA_MemPool* VORTA_PoolManager::FindPool(const void* p) const {
    const u8* q = static_cast<const u8*>(p);
    for (const _VORTA_MemPool* pPool = mpFirstPool; pPool; pPool = pPool->mpNextPool)
        if (q >= pPool->mPoolStart && q < UsedEnd(pPool)) return pPool;
    return nullptr;
}

// Puts the next link at offset 0, the size on the value's header word and the previous link one
// pointer size after that. Types of size 0 are skipped: sizes 24, 0 and 40 give a smallest of 24
// and a largest of 40, before the smallest is raised to fit these fields.
void KytValueGC_PoolManager::StaticInitialize() {
    snOffsetToStoreNext = 0;
    snOffsetToStoreSize = KytValue::kHeaderOffset;
    snOffsetToStorePrev = KytValue::kHeaderOffset + u32(sizeof(void*));
    snMaxAllocation = 0;
    snMinAllocation = 0;
    for (int t = 1; t < KytVFT_NumVFTs; ++t) {
        u32 n = KytValueSizesByVType[t];
        if (n == 0) continue;
        snMaxAllocation = std::max(snMaxAllocation, n);
        snMinAllocation = snMinAllocation ? std::min(snMinAllocation, n) : n;
    }
    // A free block holds its next link, its size and a previous link.
    snMinAllocation = std::max(snMinAllocation, snOffsetToStorePrev + u32(sizeof(void*)));
}

void* KytValueGC_PoolManager::AllocateKytValueGC(u32 nSize) {
    u8* p = static_cast<u8*>(Allocate(nSize));
    // The walk finds live values by this bit, so code that writes the header word must keep it set
    // while the value lives.
    if (p) Store<u32>(p + KytValue::kHeaderOffset, Load<u32>(p + KytValue::kHeaderOffset) | kLiveBit);
    return p;
}

void KytValueGC_PoolManager::DeallocateKytValueGC(void* p, u32 nSize) {
    // A free block's word is its size: a value is freed once.
    LL_ASSERT(Load<u32>(static_cast<u8*>(p) + KytValue::kHeaderOffset) & kLiveBit);
    // A host block is already gone, so only a pooled one gets its size written over the live word,
    // ready for ScanFrom to step across it.
    if (Deallocate(p, nSize)) Store<u32>(static_cast<u8*>(p) + KytValue::kHeaderOffset, BlockSize(nSize));
}

// p must be the start of a block. When the pools run out, the walk goes on with the blocks from
// the host.
KytValue* KytValueGC_PoolManager::ScanFrom(const _VORTA_MemPool* pPool, u8* p) const {
    for (; pPool; pPool = pPool->mpNextPool, p = pPool ? pPool->mPoolStart : nullptr) {
        u8* pEnd = UsedEnd(pPool);
        while (p < pEnd) {
            u32 word = Load<u32>(p + KytValue::kHeaderOffset);
            if (word & kLiveBit) return reinterpret_cast<KytValue*>(p);
            // A free block's word is its size; a size below one class means
            // the pool is damaged and the rest of it is skipped.
            LL_ASSERT(word >= kGranule && word % kGranule == 0);
            if (word < kGranule) break;
            p += word;
        }
    }
    return static_cast<KytValue*>(GetFirstOutsideAllocation());
}

KytValue* KytValueGC_PoolManager::GetFirstKytValue() const {
    return ScanFrom(mpFirstPool, mpFirstPool ? mpFirstPool->mPoolStart : nullptr);
}

KytValue* KytValueGC_PoolManager::GetNextKytValue(const KytValue* pPrevious) const {
    const _VORTA_MemPool* pPool = FindPool(pPrevious);
    // The header of a host block is read here, so the value must not have been freed yet.
    if (!pPool) return static_cast<KytValue*>(GetNextOutsideAllocation(const_cast<KytValue*>(pPrevious)));
    u8* p = reinterpret_cast<u8*>(const_cast<KytValue*>(pPrevious));
    u32 word = Load<u32>(p + KytValue::kHeaderOffset);
    // A live value is stepped over by its rounded size, 40 bytes as 48 with a granule of 16; one
    // just freed in a pool still works, as its word now holds that size.
    u32 nStep = (word & kLiveBit) ? BlockSize(KytGetSizeOfKytValue(pPrevious)) : std::max(word, kGranule);
    p += nStep;
    if (p >= UsedEnd(pPool)) {
        pPool = pPool->mpNextPool;
        p = pPool ? pPool->mPoolStart : nullptr;
    }
    return ScanFrom(pPool, p);
}
