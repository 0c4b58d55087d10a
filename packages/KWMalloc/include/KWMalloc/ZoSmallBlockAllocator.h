// Small-block allocator: one pool per chunk size, pages carved into equal
// chunks, pages taken from a page pool whose memory comes from a general
// allocator through two callbacks. Blocks carry no header.
#pragma once

#include "KWMalloc/ZoOnlyThread.h"
#include "LLAssert.h"

#include <atomic>

#include "os.h"
#include "types.h"

namespace Zo {
namespace Allocator {

struct AllocInfo {
    const char* mName;
    u32 mLineNum;
    const char* mFileName;

    static const AllocInfo NULLREF;
};

class SmallBlockAllocator {
  public:
    struct Parameters {
        Parameters(u16 nCoreBlockSize = 1024, u16 nInitCoreBlockCount = 0, u16 nGrowCoreBlockCount = 1,
                   u16 nMinAlignment = 8, u16 nMaxAlignment = 64)
            : mnCoreBlockSize(nCoreBlockSize), mnInitCoreBlockCount(nInitCoreBlockCount),
              mnGrowCoreBlockCount(nGrowCoreBlockCount), mnMinAlignment(nMinAlignment),
              mnCustomPoolSize(nullptr), mnMaxAlignment(nMaxAlignment), mnMaxAllocSize(0) {}

        u16 mnCoreBlockSize;
        u16 mnInitCoreBlockCount;
        u16 mnGrowCoreBlockCount;
        u16 mnMinAlignment;
        const u16* mnCustomPoolSize; // ascending, 0-terminated, or null
        u16 mnMaxAlignment;
        u16 mnMaxAllocSize;
    };

    typedef void* (*CoreAllocationFunction)(SmallBlockAllocator* pAllocator, u32 nSize, u32 nAlignment,
                                            u32 nAlignmentOffset, void* pContext);
    typedef void (*CoreFreeFunction)(SmallBlockAllocator* pAllocator, void* pCore, void* pContext);
    typedef void (*TraceFunction)(const char* pTraceText, void* pContext);
    typedef void (*AssertionFailureFunction)(const char* pExpression, void* pContext);
    typedef void (*HookFunction)(void* pInfo, void* pContext);

    enum Option { kOptionMaxWastePerChunk = 3 };

    struct Pool;

    struct Chunk {
        Chunk* mpNextFreeChunk;
    };

    // Header of every page and every page-pool block.
    struct CoreBlock {
        CoreBlock* mpNext;
        CoreBlock* mpPrevious;
        Pool* mpOwner;
        Chunk* mpFreeChunks;
        void* mpDebugData;
        u32 mnSize;
        u16 mnNumChunks;
        u16 mnNumFreeChunks;
        // ceil(2^32 / chunk size), where that gives every offset in the
        // block exactly; else 0. Frees find their chunk by it, not by a
        // division.
        u32 mnReciprocal;
    };
    // Exact while size * chunkSize < 2^32: the rounding error stays below 1/chunkSize.
    static u32 BlockReciprocal(u32 size, u32 chunkSize) {
        return chunkSize >= 2 && u64(size) * chunkSize < (u64(1) << 32)
                   ? u32(((u64(1) << 32) + chunkSize - 1) / chunkSize)
                   : 0;
    }
    // v % d, v at most the block's size and d its chunk size.
    static u32 BlockRemainder(const CoreBlock* b, u32 v, u32 d) {
        const u32 r = b->mnReciprocal;
        return r ? v - u32((u64(v) * r) >> 32) * d : v % d;
    }

    struct Callbacks {
        SmallBlockAllocator* mpSmallBlockAllocator;
        struct {
            TraceFunction mpFunction;
            void* mpContext;
        } mTrace;
        CoreAllocationFunction mpAlloc;
        CoreFreeFunction mpFree;
        void* mpAllocationContext;
        void* mpAllocationDebugContext;
        AssertionFailureFunction mpAssertionFailure;
        void* mpAssertionFailureContext;
        HookFunction mpHookFunction;
        void* mpHookFunctionContext;
    };

    enum CoreBlockType : u8 { kCoreTypeNone = 0, kCoreTypeCallbacks = 1, kCoreTypePool = 2 };

    struct Pool {
        Callbacks* mCallbacks;
        CoreBlock* mCoreBlockList; // first page; pages link through mpNext/mpPrevious
        CoreBlock* mpAllocCoreBlock;
        void* mpDebugData;
        union {
            struct {
                u16 mnCoreBlocksPerGrow;
                u16 mnAlignment;
            } mHeapParams;
            Pool* mpCoreBlockPool;
        };
        u16 mnChunkSize;
        s8 mAutoShrink;
        u8 mInitialized : 1;
        u8 mCoreBlockType : 2;

        void* Alloc();
        void Free(CoreBlock* pPage, void* p);
        bool Grow();
        void ReleaseCoreBlock(CoreBlock* pBlock);
        void Unlink(CoreBlock* pBlock);
        // Whether c is one of page b's chunks.
        bool InPage(const CoreBlock* b, const Chunk* c) const {
            const char* first = reinterpret_cast<const char*>(b) + kCoreBlockOverhead;
            const char* p = reinterpret_cast<const char*>(c);
            return p >= first && p + mnChunkSize <= reinterpret_cast<const char*>(b) + b->mnSize;
        }
        void InsertBefore(CoreBlock* pBlock, CoreBlock* pBefore);
        void ReleaseFreeFrontPages();
        void ReleaseAllPages();
    };

    // Page header of the host build, rounded so the chunks behind it keep
    // the largest alignment served.
    static constexpr u32 kCoreBlockOverhead = (sizeof(CoreBlock) + 31) & ~31u;
    // Pool chunks above this size are kept multiples of it, so every block
    // that could hold such an object is aligned as operator new's are.
    static constexpr u32 kMinChunkAlignment = 16;

    SmallBlockAllocator();
    SmallBlockAllocator(const Parameters& parameters, CoreAllocationFunction pAlloc, CoreFreeFunction pFree,
                        void* pAllocationContext = nullptr, void* pAllocationDebugContext = nullptr);
    virtual ~SmallBlockAllocator();
    virtual void Shutdown();
    SmallBlockAllocator(const SmallBlockAllocator&) = delete;
    SmallBlockAllocator& operator=(const SmallBlockAllocator&) = delete;

    bool Init(const Parameters& parameters, CoreAllocationFunction pAlloc, CoreFreeFunction pFree,
              void* pAllocationContext = nullptr, void* pAllocationDebugContext = nullptr);

    // Requests no pool can serve (too large, or too wasteful for the pool
    // that would take them) are refused inline: the heap in front asks the
    // pools first for every request.
    void* Malloc(u32 nSize, const AllocInfo& = AllocInfo::NULLREF) {
        const PoolChoice c = SelectPool(nSize, 0);
        return c.mIndex < 0 ? nullptr : MallocFromPool(u32(c.mIndex), nSize, 0, false);
    }
    void* Malloc(u32 nSize, u32 nAlignment, u32 nAlignmentOffset, const AllocInfo& = AllocInfo::NULLREF) {
        if (nAlignmentOffset) return nullptr;
        const PoolChoice c = SelectPool(nSize, nAlignment);
        return c.mIndex < 0 ? nullptr : MallocFromPool(u32(c.mIndex), nSize, nAlignment, c.mbRoundUp);
    }
    bool FreeSafe(void* p, u32 /*nSize*/ = 0) {
        if (!p) return true;
        // Memory outside every page-pool block ever made is answered without
        // the lock. One comparison: whether a block is a pool's follows no
        // pattern, and two branches would each miss. Before any block (low
        // above high) only the last address passes, and no block holds it.
        const uptr low = mRangeLow.load(std::memory_order_relaxed);
        if (uptr(p) - low >= mRangeHigh.load(std::memory_order_relaxed) - low) return false;
        return FreeInRange(p);
    }

    // The two halves of Malloc (requests with an alignment offset aside), for
    // a heap in front that keeps its own way to the general allocator short.
    // SelectPool: the pool for a request, index kPoolRefused when refused;
    // mbRoundUp: the chunk address must be rounded up to the alignment. Reads
    // only what Init fixes (the pools' sizes and the table), so callers run it
    // without the lock. Returned by value so it stays in registers.
    struct PoolChoice {
        s32 mIndex;
        bool mbRoundUp;
    };
    static constexpr s32 kPoolRefused = -1;
    // SelectPoolQuick's answer when the alignment does not divide the chunk
    // size of the pool for the size: SelectPool searches on, out of line.
    static constexpr s32 kPoolSearch = -2;
    // bAllowed false refuses the request whatever its size (the caller's own
    // reasons, folded in here). Which reason refuses a request follows no
    // pattern a branch could learn, so they are combined without branches
    // and the caller makes one: a size past the pools reads the table's last
    // entry, and the answer refuses it.
    PoolChoice SelectPoolQuick(u32 nSize, u32 nAlignment, bool bAllowed = true) const {
        if (!mnPoolCount) return {kPoolRefused, false};
        const u32 last = mnMaxChunkSize - 1u;
        u32 s = nSize - u32(nSize != 0);
        s = s < last ? s : last;
        const u32 step = mnPoolIncrementSize;
        const u32 index = mPoolRemap[step & (step - 1) ? s / step : s >> __builtin_ctz(step)];
        const u32 chunkSize = mPools[index].mnChunkSize;
        const u32 misaligned = u32(nAlignment != 0) & u32(Remainder(chunkSize, nAlignment) != 0);
        const u32 take = u32(bAllowed) & u32(nSize <= mnMaxChunkSize) & u32(nAlignment <= mnMaxAlignment) &
                         (misaligned | u32(chunkSize - nSize <= mnMaxWastePerChunk));
        // take ? (misaligned ? kPoolSearch : index) : kPoolRefused, by masks.
        const s32 chosen = misaligned ? kPoolSearch : s32(index);
        return {s32((u32(chosen) & (0u - take)) | (u32(kPoolRefused) & (take - 1u))), false};
    }
    // The pool of the smallest chunks that hold nSize (nSize within the pools).
    u32 SmallestPoolFor(u32 nSize) const {
        if (!nSize) return 0;
        const u32 step = mnPoolIncrementSize;
        return mPoolRemap[step & (step - 1) ? (nSize - 1) / step : (nSize - 1) >> __builtin_ctz(step)];
    }
    // v % d, by a mask where d is a power of two, as alignments are: a
    // division costs more than the rest of a pool request.
    static u32 Remainder(u32 v, u32 d) { return d & (d - 1) ? v % d : v & (d - 1); }
    PoolChoice SelectPool(u32 nSize, u32 nAlignment) const {
        const PoolChoice c = SelectPoolQuick(nSize, nAlignment);
        return c.mIndex == kPoolSearch ? SelectAlignedPool(nSize, nAlignment) : c;
    }
    // A chunk of the pool SelectPool chose. Takes and releases the lock
    // itself, only around the pool's work.
    void* MallocFromPool(u32 nPool, u32 nSize, u32 nAlignment, bool bRoundUp);

    void SetOption(s32 option, s32 nValue);
    static u32 CoreBlockOverhead() { return kCoreBlockOverhead; }

    // For tests and tools.
    u32 GetPoolCount() const { return mnPoolCount; }
    u32 GetPoolChunkSize(u32 i) const { return mPools[i].mnChunkSize; }
    // Pool index serving nSize (no alignment, waste limit applied), or -1.
    s32 GetPoolIndex(u32 nSize) const;
    u32 GetPageCount(s32 pool) const; // pool -1: the page pool's free pages
    u32 GetPageSize() const { return mPagePool ? mPagePool->mnChunkSize : 0; }
    u32 GetPagePoolBlockCount() const;
    // Calls f for every page-pool block (start, size).
    void WalkBlocks(void (*f)(const void* pBlock, u32 nSize, void* pContext), void* pContext) const;
    // Checks every page's free list and counts; null when sound, else a
    // static text naming the first fault.
    const char* CheckPools() const;
    // Calls f for every free chunk of the chunk pools and every free page of
    // the page pool (address, size). With bIdlePagesWhole a chunk pool's page
    // with every chunk free counts as one free page: the pool keeps it until
    // the page pool must grow, and then gives it back, so such a page is free
    // memory whichever pool holds it.
    void WalkFree(void (*f)(const void* p, u32 nSize, void* pContext), void* pContext,
                  bool bIdlePagesWhole = false) const;

  protected:
    friend struct Pool;
    // SelectPool's search past a pool whose chunks the alignment does not
    // divide; out of line, so the common choice stays short.
    PoolChoice SelectAlignedPool(u32 nSize, u32 nAlignment) const;
    CoreBlock* FindBlock(const void* p) const;
    bool FreeInRange(void* p);
    void NoteBlock(const void* pBlock, u32 nSize);
    Pool* NewPool();
    void Lock() const;
    void Unlock() const;
    void UnlockHeld() const;
    // The pool request and free paths run no code but the allocator's own
    // unless a pool grows or gives a page back. While the process runs one
    // thread they take an elided hold (LockEntry answers true): the depth
    // counts it while the user count stays 0, so the lock word is left alone.
    // Lock, and the core callbacks, first turn elided holds into a real one
    // (MakeHoldsReal), so a thread started from other code still waits for
    // the outermost release.
    bool LockEntry() const;
    void UnlockEntry(bool bElided) const;
    bool HoldsElided() const {
        return ZO_ONLY_THREAD() && mnLockDepth && mnLockUsers.load(std::memory_order_relaxed) == 0;
    }
    void MakeHoldsReal() const;

    Callbacks mCallbacks;
    Pool* mPagePool;
    Pool* mPools;
    u32 mnPoolCount;
    u32 mnCoreBlockAlignmentMask;
    u16 mnMaxChunkSize;
    u16 mnMaxAlignment;
    u16 mnMaxWastePerChunk;
    u16 mnPoolIncrementSize;
    u16* mPoolRemap;
    // Host addition: callers hand these allocators to other threads. A
    // recursive lock: a semaphore the waiting threads sleep on, the owning
    // thread's number, a count of threads holding or wanting it and the
    // owner's depth, so an uncontended take and release cost one atomic add
    // each (plain stores while the process runs one thread). Packed into the
    // room a host mutex took, so the object keeps its size (the heaps it lives
    // in keep their layout).
    mutable OSSemaphore mLockWait;
    mutable std::atomic<u32> mLockOwner;
    mutable std::atomic<u16> mnLockUsers;
    mutable u8 mnLockDepth;
    bool mbMutexInitialized;
    // Bounds of every page-pool block ever made, read without the lock.
    std::atomic<uptr> mRangeLow;
    std::atomic<uptr> mRangeHigh;
};

// Inline: every pool request and every new page takes its chunk here.
inline void* SmallBlockAllocator::Pool::Alloc() {
    if (!mpAllocCoreBlock && !Grow()) return nullptr;
    CoreBlock* b = mpAllocCoreBlock;
    if (!b) return nullptr;
    Chunk* c = b->mpFreeChunks;
    // The page is this pool's, its count agrees with its list, and the chunk
    // taken and the one after it lie inside it: a free-list link written
    // over after a free stops here.
    LL_ASSERT(b->mpOwner == this && b->mnNumFreeChunks > 0 && c);
    LL_ASSERT(InPage(b, c) && (!c->mpNextFreeChunk || InPage(b, c->mpNextFreeChunk)));
    b->mpFreeChunks = c->mpNextFreeChunk;
    --b->mnNumFreeChunks;
    while (b && !b->mpFreeChunks)
        b = b->mpPrevious;
    mpAllocCoreBlock = b;
    return c;
}

} // namespace Allocator
} // namespace Zo
