// General heap allocator: boundary-tagged chunks over one or more core blocks,
// fast bins, exact small bins and large bins (each holding the chunks above
// the fence toward its front, those below toward its back, a chunk far from
// the top at either end), and a top chunk whose two ends serve long-lived
// (high) and short-lived (low) allocations.
#pragma once

#include <atomic>
#include <cstddef>

#include "KWMalloc/ZoOnlyThread.h"
#include "os.h"
#include "types.h"

namespace Zo {
namespace Allocator {

class GeneralAllocator {
  public:
    // Chunk header. The user pointer is the address of mpPrevChunk; a chunk in
    // use also owns the mnPriorSize word of the chunk above it.
    struct Chunk {
        u32 mnPriorSize;
        u32 mnSize;
        Chunk* mpPrevChunk;
        Chunk* mpNextChunk;
    };

    typedef u32 (*CoreFreeFunction)(GeneralAllocator* pAllocator, void* pCore, u32 nSize, void* pContext);
    typedef bool (*MallocFailureFunction)(GeneralAllocator* pAllocator, u32 nMallocRequestedSize,
                                          u32 nAllocatorRequestedSize, void* pContext);
    typedef void (*AssertionFailureFunction)(const char* pExpression, void* pContext);
    typedef void (*TraceFunction)(const char* pTraceText, void* pContext);
    typedef void (*InitCallback)(GeneralAllocator* pAllocator, bool bInit, void* pContext);

    struct CoreBlock {
        char* mpCore;
        u32 mnSize;
        u32 mnReservedSize;
        bool mbMMappedMemory;
        bool mbShouldFree;
        bool mbShouldFreeOnShutdown;
        bool mbShouldTrim;
        CoreFreeFunction mpCoreFreeFunction;
        void* mpCoreFreeFunctionContext;
        CoreBlock* mpPrevCoreBlock;
        CoreBlock* mpNextCoreBlock;
    };

    // Layout of the host build. Links are pointer-sized, so chunks are
    // 16-byte granular and user pointers 16-byte aligned.
    static constexpr u32 kChunkAlignment = 16;
    static constexpr u32 kChunkHeaderSize = offsetof(Chunk, mpPrevChunk);
    static constexpr u32 kChunkOverhead = sizeof(u32); // the size word
    static constexpr u32 kMinChunkSize = (sizeof(Chunk) + kChunkAlignment - 1) & ~(kChunkAlignment - 1);
    static constexpr u32 kMinLargeChunkSize = 64 * kChunkAlignment;       // below: one exact size per bin
    static constexpr u32 kFenceSize = kChunkAlignment + kChunkHeaderSize; // two fence headers
    static constexpr u32 kMaxChunkSize = 0x7FFFFFF0;
    static constexpr u32 kSizeMask = kMaxChunkSize;

    // Flag bits of mnSize.
    static constexpr u32 kChunkFlagPrevInUse = 0x1;
    static constexpr u32 kChunkFlagMMapped = 0x2;
    static constexpr u32 kChunkFlagInternal = 0x4;
    static constexpr u32 kChunkFlagFastBin = 0x80000000;
    // Host addition, in the bit the host's 16-byte sizes leave spare: set on
    // a free chunk's own header (binned or the top), as the chunk above
    // records it. A free reads its upper neighbour's state from that
    // neighbour alone, not from the header past it.
    static constexpr u32 kChunkFlagFree = 0x8;

    enum AllocationFlags : u32 {
        kAllocationFlagNone = 0,
        kAllocationFlagHigh = 0x1,
        kAllocationFlagEndFit = 0x2,
        kAllocationFlagBestFit = 0x4,
        kAllocationFlagUseLowest = 0x100,
        kAllocationFlagTopFirst = 0x200,
        kAllocationFlagAlwaysAlign = 0x400,
        kAllocationFlagRetry = 0x40000000,
    };

    enum Option {
        kOptionEnableThreadSafety = 1,
        kOptionEnableSystemAlloc = 3,
        kOptionNewCoreSize = 4,
        kOptionCoreIncrementSize = 5,
        kOptionMaxFastBinRequestSize = 6,
        kOptionTrimThreshold = 7,
        kOptionTopPad = 8,
        kOptionMMapThreshold = 9,
        kOptionMMapMaxAllowed = 10,
        kOptionMMapTopDown = 11,
        kOptionTraceInternalMemory = 12,
        kOptionMaxMallocFailureCount = 13,
    };

    enum AddressType { kAddressTypeOwned = -1, kAddressTypeAllocated = 0, kAddressTypeSpecific = 1 };

    enum HeapValidationLevel {
        kHeapValidationLevelNone = 0,
        kHeapValidationLevelBasic = 1,
        kHeapValidationLevelDetail = 2,
        kHeapValidationLevelFull = 3,
    };

    static constexpr u32 kTypeId = 0x34AB224B;
    static constexpr u32 kFastBinCount = 10;
    static constexpr u32 kBinCount = 128;
    static constexpr u32 kDefaultMaxFastBinRequest = 64;
    static constexpr u32 kMaxFastBinRequest = 80;
    static constexpr u32 kDefaultPageSize = 4096;
    static constexpr u32 kDefaultNewCoreSize = 0x1100000;
    static constexpr u32 kDefaultCoreIncrementSize = 0x440000;
    static constexpr u32 kDefaultTrimThreshold = 0x40000;
    static constexpr u32 kDefaultTopPad = 0x10000;
    static constexpr u32 kDefaultMaxMallocFailureCount = 256;

    GeneralAllocator(void* pInitialCore = nullptr, u32 nInitialCoreSize = 0,
                     bool bShouldFreeInitialCore = true, bool bShouldTrimInitialCore = false,
                     CoreFreeFunction pCoreFreeFunction = nullptr, void* pCoreFreeFunctionContext = nullptr);
    virtual ~GeneralAllocator();
    GeneralAllocator(const GeneralAllocator&) = delete;
    GeneralAllocator& operator=(const GeneralAllocator&) = delete;

    bool Init(void* pInitialCore = nullptr, u32 nInitialCoreSize = 0, bool bShouldFreeInitialCore = true,
              bool bShouldTrimInitialCore = false, CoreFreeFunction pCoreFreeFunction = nullptr,
              void* pCoreFreeFunctionContext = nullptr);
    bool Shutdown();

    bool AddCore(void* pCore, u32 nCoreSize, bool bShouldFreeCore = false, bool bShouldTrimCore = false,
                 CoreFreeFunction pCoreFreeFunction = nullptr, void* pCoreFreeFunctionContext = nullptr);

    // Not virtual: the plain operator new calls them, possibly before static
    // construction reaches this object (its zero state initialises itself).
    void* Malloc(u32 nSize, u32 nAllocationFlags = 0);
    void* MallocAligned(u32 nSize, u32 nAlignment, u32 nAlignmentOffset = 0, u32 nAllocationFlags = 0);
    void Free(void* pData);

    // Frees pData when it lies in one of this allocator's cores, all under
    // one lock; answers whether it did (ValidateAddress type -1, then Free).
    bool FreeIfOwned(void* pData) {
        // Memory outside every core ever added is answered without the lock.
        if (reinterpret_cast<uptr>(pData) < mCoreRangeLow.load(std::memory_order_relaxed) ||
            reinterpret_cast<uptr>(pData) >= mCoreRangeHigh.load(std::memory_order_relaxed))
            return false;
        return FreeIfInCore(pData);
    }

    void SetOption(s32 option, s32 nValue);
    const void* ValidateAddress(const void* pAddress, s32 addressType) const;
    u32 GetUsableSize(const void* pData) const;
    virtual void* AsInterface(u32 id);
    u32 TrimCore(u32 nPadding);

    void SetName(const char* pName) { mpName = pName; }
    const char* GetName() const { return mpName; }

    void SetMallocFailureFunction(MallocFailureFunction pFunction, void* pContext);
    void SetAssertionFailureFunction(AssertionFailureFunction pFunction, void* pContext);
    void SetTraceFunction(TraceFunction pFunction, void* pContext);

    // Writes a one-line description of the chunk holding pData.
    size_t DescribeChunk(const Chunk* pChunk, char* pBuffer, size_t nBufferLength, bool bAppendLineEnd) const;

    // Heap walk, for tests and tools: calls f for every chunk of every core
    // block, newest block first, in address order. Runs under the lock.
    struct ChunkInfo {
        const void* mpChunk;
        const void* mpData;
        u32 mnSize;
        bool mbInUse;   // as the chunk above records it
        bool mbFastBin; // held in a fast bin (counted as in use above)
        bool mbTop;
    };
    typedef bool (*ChunkWalkFunction)(const ChunkInfo& info, void* pContext);
    void WalkChunks(ChunkWalkFunction f, void* pContext) const;

    // Full consistency check: chunks tile each core block, neighbours agree,
    // no two free chunks touch, every bin and fast bin holds exactly the free
    // chunks, the bitmap covers every non-empty bin. Returns null when sound,
    // else a static text naming the first fault.
    const char* CheckHeap() const;

    // Host-layout helpers.
    static constexpr u32 RequestToChunkSize(u32 nSize) {
        const u32 n = (nSize + kChunkOverhead + kChunkAlignment - 1) & ~(kChunkAlignment - 1);
        return n < kMinChunkSize ? kMinChunkSize : n;
    }
    static constexpr u32 BinIndex(u32 s) {
        if (s < kMinLargeChunkSize) return s / kChunkAlignment;
        // The game's large-bin ranges, scaled to the host's chunk granularity.
        const u32 u = u32(u64(s) * 8 / kChunkAlignment);
        if ((u >> 6) <= 32) return 56 + (u >> 6);
        if ((u >> 9) <= 20) return 91 + (u >> 9);
        if ((u >> 12) <= 10) return 110 + (u >> 12);
        if ((u >> 15) <= 4) return 119 + (u >> 15);
        if ((u >> 18) <= 2) return 124 + (u >> 18);
        return 126;
    }
    static Chunk* DataToChunk(const void* p) {
        return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(p)) - kChunkHeaderSize);
    }
    static void* ChunkToData(const Chunk* p) {
        return const_cast<char*>(reinterpret_cast<const char*>(p)) + kChunkHeaderSize;
    }
    u32 GetCoreBlockCount() const;
    // Start of the core block holding p, or null.
    const void* GetCoreBlockBase(const void* p) const;
    const Chunk* GetTopChunk() const { return mpTopChunk; }
    const void* GetHighFence() const { return mpHighFence; }
    u32 GetMaxFastBinChunkSize() const { return mnMaxFastBinChunkSize & ~1u; }

  protected:
    struct ScopedLock {
        explicit ScopedLock(const GeneralAllocator* a) : mpA(a), mpM(a->Lock()) {}
        ~ScopedLock() { mpA->Unlock(mpM); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        const GeneralAllocator* mpA;
        OSMutex* mpM;
    };

    // Lock returns the mutex it took (null when locking is off); Unlock
    // releases that one, so switching locking on meanwhile stays balanced.
    // Recursive: the owner only counts depth. Others join the user count;
    // the ones that find it taken sleep until the releasing owner signals
    // one. Inline, as every call takes it: uncontended, one atomic add each
    // (plain stores while the process runs one thread).
    OSMutex* Lock() const {
        OSMutex* m = mpMutex;
        if (m) {
            if (HoldsElided()) MakeHoldsReal();
            const uptr self = reinterpret_cast<uptr>(&tlLockTag);
            if (mLockOwner.load(std::memory_order_relaxed) != self) {
                if (ZO_ONLY_THREAD())
                    mnLockUsers.store(mnLockUsers.load(std::memory_order_relaxed) + 1,
                                      std::memory_order_relaxed);
                else if (mnLockUsers.fetch_add(1, std::memory_order_acquire) > 0)
                    LockWait();
                mLockOwner.store(self, std::memory_order_relaxed);
            }
            ++mnLockDepth;
        }
        return m;
    }
    void Unlock(OSMutex* m) const {
        if (m) UnlockHeld();
    }
    void UnlockHeld() const {
        if (--mnLockDepth > 0) return;
        mLockOwner.store(0, std::memory_order_relaxed);
        if (ZO_ONLY_THREAD())
            mnLockUsers.store(mnLockUsers.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        else if (mnLockUsers.fetch_sub(1, std::memory_order_release) > 1)
            LockWake();
    }

    // The malloc and free entry points run no code but the allocator's own
    // on their common paths. While the process runs one thread they take an
    // elided hold: the depth counts it while the user count stays 0, so the
    // lock word is left alone. Every way out to other code (a core callback,
    // the failure hook, a walk) takes Lock first, which turns elided holds
    // into a real one, so a thread started there still waits for the
    // outermost release.
    static OSMutex* ElidedHold() { return reinterpret_cast<OSMutex*>(uptr(1)); } // no mutex lies there
    OSMutex* LockEntry() const {
        OSMutex* m = mpMutex;
        if (m && ZO_ONLY_THREAD() && mnLockUsers.load(std::memory_order_relaxed) == 0) {
            ++mnLockDepth;
            return ElidedHold();
        }
        return Lock();
    }
    void UnlockEntry(OSMutex* m) const {
        if (m != ElidedHold())
            Unlock(m);
        else if (mnLockUsers.load(std::memory_order_relaxed) == 0)
            --mnLockDepth;
        else
            UnlockHeld(); // made real meanwhile
    }
    // Elided holds exist only while one thread runs, so only then is the
    // depth read by a thread that may not hold the lock.
    bool HoldsElided() const {
        return ZO_ONLY_THREAD() && mnLockDepth && mnLockUsers.load(std::memory_order_relaxed) == 0;
    }
    // Runs alone: the real hold takes over the elided holds' depth.
    void MakeHoldsReal() const {
        mnLockUsers.store(1, std::memory_order_relaxed);
        mLockOwner.store(reinterpret_cast<uptr>(&tlLockTag), std::memory_order_relaxed);
    }
    struct ScopedEntryLock {
        explicit ScopedEntryLock(const GeneralAllocator* a) : mpA(a), mpM(a->LockEntry()) {}
        ~ScopedEntryLock() { mpA->UnlockEntry(mpM); }
        ScopedEntryLock(const ScopedEntryLock&) = delete;
        ScopedEntryLock& operator=(const ScopedEntryLock&) = delete;
        const GeneralAllocator* mpA;
        OSMutex* mpM;
    };
    void LockWait() const; // the contended halves
    void LockWake() const;
    // A word whose address names the calling thread.
    static inline thread_local char tlLockTag;
    void ResetBins();

    void* MallocInternal(u32 nSize, u32 nAllocationFlags);
    void* MallocInline(u32 nSize, u32 nAllocationFlags, Chunk** ppRest = nullptr);
    void* MallocRetry(u32 nSize, u32 nb, u32 nAllocationFlags);
    void* MallocAlignedInternal(u32 nSize, u32 nAlignment, u32 nAlignmentOffset, u32 nAllocationFlags);
    void FreeInternal(void* pData);
    void FreeChunkOf(void* pData);
    bool FreeIfInCore(void* pData);
    void* ReallocInternal(void* pData, u32 nNewSize, u32 nAllocationFlags);
    void* CallocInternal(u32 nElementCount, u32 nElementSize, u32 nAllocationFlags);

    Chunk* MallocChunk(u32 nb, u32 nAllocationFlags, Chunk** ppRest = nullptr);
    template <bool bHigh> Chunk* MallocChunkSide(u32 nb, u32 nAllocationFlags, Chunk** ppRest = nullptr);
    Chunk* MallocChunkOutOfLine(u32 nb, u32 nAllocationFlags);
    Chunk* AddCoreInternal(u32 nMinSize);
    Chunk* ExtendCoreInternal(u32 nb);
    Chunk* LinkCore(void* pCore, u32 nSize, bool bShouldFree, bool bShouldFreeOnShutdown, bool bShouldTrim,
                    CoreFreeFunction pFreeFunction, void* pFreeContext);
    void SetNewTopChunk(Chunk* pChunk);
    void FindAndSetNewTopChunk();
    void ClearFastBins();
    void FileChunk(Chunk* pChunk, u32 nSize);
    void FileFreeChunk(Chunk* pChunk);
    void UnlinkBinned(Chunk* pChunk);
    Chunk* SplitChunk(Chunk* pChunk, u32 nChunkSize, u32 nb, bool bHigh, Chunk** ppRest = nullptr);
    Chunk* MergeAndPlace(Chunk* pChunk, u32 nSize);
    Chunk* MergeAndPlaceInline(Chunk* pChunk, u32 nSize);
    void FreeTail(Chunk* pChunk, u32 nSize, u32 nb);
    Chunk* TakeFromTop(u32 nb, bool bHigh);
    bool PassesFence(const Chunk* pChunk, u32 nSize, bool bHigh) const;
    void ResetSideBitmaps();
    void RegroupBins();
    Chunk* CarveAligned(Chunk* pChunk, u32 nSize, u32 nb, u32 nAlignment, u32 nOffset, bool bHigh,
                        bool bIsTop);
    Chunk* PlacementSearch(u32 nb, u32 nAlignment, u32 nOffset, u32 nAllocationFlags);
    u32 TrimCoreInternal();
    const CoreBlock* FindCoreBlock(const void* p) const;
    void ReleaseCore(CoreBlock* pCoreBlock);
    void UnlinkCore(CoreBlock* pCoreBlock);
    void AssertionFailure(const char* pExpression) const;

    Chunk* BinHead(u32 i) {
        return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(&mpBinArray[i * 2]) -
                                        offsetof(Chunk, mpPrevChunk));
    }
    const Chunk* BinHead(u32 i) const { return const_cast<GeneralAllocator*>(this)->BinHead(i); }

    bool mbInitialized;
    u32 mnMaxFastBinChunkSize;
    Chunk* mpFastBinArray[kFastBinCount];
    Chunk* mpBinArray[kBinCount * 2];
    u32 mBinBitmap[kBinCount / 32];
    // Per fence side (0 low, 1 high): a clear bit means no chunk in that bin
    // passes the side's fence test, so searches skip the bin unread.
    u32 mSideBitmap[2][kBinCount / 32];
    Chunk* mpTopChunk;
    CoreBlock mHeadCoreBlock;
    char* mpHighFence;
    bool mbHighFenceInternallyDisabled;
    bool mbSystemAllocEnabled;
    s32 mnCheckChunkReentrancyCount;
    char mcTraceFieldDelimiter;
    char mcTraceRecordDelimiter;
    HeapValidationLevel mAutoHeapValidationLevel;
    u32 mnAutoHeapValidationFrequency;
    u32 mnAutoHeapValidationEventCount;
    bool mbHeapValidationActive;
    u32 mnMMapCount;
    u32 mnMMapMallocTotal;
    u32 mnMMapMaxAllowed;
    u32 mnMMapThreshold;
    bool mbMMapTopDown;
    Chunk mHeadMMapChunk;
    MallocFailureFunction mpMallocFailureFunction;
    void* mpMallocFailureFunctionContext;
    u32 mnMaxMallocFailureCount;
    AssertionFailureFunction mpAssertionFailureFunction;
    void* mpAssertionFailureFunctionContext;
    TraceFunction mpTraceFunction;
    void* mpTraceFunctionContext;
    u32 mnTrimThreshold;
    u32 mnTopPad;
    Chunk* mpInitialTopChunk;
    u32 mnPageSize;
    u32 mnNewCoreSize;
    u32 mnCoreIncrementSize;
    bool mbTraceInternalMemory;
    OSMutex* mpMutex;
    OSMutex mpMutexData;
    bool mbMutexCreated;
    mutable s32 mnLockDepth; // for the failure hook, which runs with the mutex released
    // The lock itself: the owning thread, a count of threads holding or
    // wanting it, and a semaphore the others sleep on. Uncontended, taking and
    // releasing it is one atomic add each (plain stores while the process runs
    // one thread); mpMutex only says locking is on.
    mutable std::atomic<uptr> mLockOwner;
    mutable std::atomic<s32> mnLockUsers;
    mutable OSSemaphore mLockWait;
    // Bounds of every core ever added, read without the lock so that
    // ownership questions about foreign memory cost no locking.
    std::atomic<uptr> mCoreRangeLow;
    std::atomic<uptr> mCoreRangeHigh;
    Chunk mDummyTopChunk; // size 0: the top before any core exists
    u8 mnFillFree;
    u8 mnFillDelayedFree;
    u8 mnFillNew;
    u8 mnFillGuard;
    u8 mnFillUnusedCore;
    const char* mpName;
    s8 mNotifyInitState;
};

// The static MEM1 allocator: plain operator new allocates from it.
extern GeneralAllocator* gpZoGeneralAllocator;

// Shared diagnostic helpers of the allocator package.
int KWM_Snprintf(char* pBuffer, size_t nBufferSize, const char* pFormat, ...)
    __attribute__((format(printf, 3, 4)));
size_t GetDataPreview(const void* pDataVoid, size_t nSize, char* pBuffer, wchar_t* pBufferW,
                      size_t nBufferLength);
void TraceFunctionDefault(const char* pTraceText, void* pContext);
bool MemoryFillCheck(const void* p, size_t nSize, u8 nValue);

} // namespace Allocator
} // namespace Zo
