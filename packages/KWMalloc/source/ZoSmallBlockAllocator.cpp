// Small-block allocator.
#include "KWMalloc/ZoPoison.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "KWMalloc/ZoOnlyThread.h"

#include <cstdio>
#include <new>

namespace Zo {
namespace Allocator {

// Serves small requests from pools of equal-sized chunks and takes the chunks back by address.
// Init turns the size parameters into three linked structures: a page pool that gets blocks from
// the client's callbacks, chunk pools that cut those pages up, and a remap table from request size
// to pool. MallocFromPool takes a chunk from a chosen pool, and FreeInRange works from address to
// block, page and owning pool. One recursive lock guards the lists; while a single thread runs,
// these two calls may hold it as a bare depth count. Shutdown returns pool pages first, then
// blocks.
const AllocInfo AllocInfo::NULLREF = {"", 0, ""};

namespace {

typedef SmallBlockAllocator SBA;

void TraceDefault(const char* pText, void*) {
    if (pText) std::printf("%s\n", pText);
}

void AssertionFailureDefault(const char* pExpression, void*) {
    std::fprintf(stderr, "SmallBlockAllocator assertion failure: %s\n", pExpression ? pExpression : "");
    OSFatal("SmallBlockAllocator: pools corrupted");
}

// Chunk size a pool really uses on the host: room for the free link, and
// blocks big enough for any object aligned as operator new aligns them.
u32 HostChunkSize(u32 size) {
    if (size <= sizeof(SBA::Chunk)) return sizeof(SBA::Chunk);
    // Adding the alignment less one and masking rounds up, which needs a power of two. If the
    // alignment were 16, a size of 40 would give 55 & ~15 = 48.
    return (size + SBA::kMinChunkAlignment - 1) & ~(SBA::kMinChunkAlignment - 1);
}

} // namespace

namespace {
// Threads are numbered from 1 on their first lock.
std::atomic<u32> sNextThreadNumber{1};
// Zero means not numbered yet, which leaves 0 free to mean "no owner" in mLockOwner.
thread_local u32 tlThreadNumber;

inline u32 ThreadNumber() {
    u32 n = tlThreadNumber;
    if (!n) n = tlThreadNumber = sNextThreadNumber.fetch_add(1, std::memory_order_relaxed);
    return n;
}
} // namespace

// Inline: only this file takes the lock, on every pool request and free.
[[gnu::always_inline]] inline void SBA::Lock() const {
    // Until Init has set up the semaphore there is nothing to wait on, so locking does nothing.
    if (!mbMutexInitialized) return;
    // An elided hold records no owner, so without this step the owner test below would take a
    // nested call for a first entry.
    if (HoldsElided()) MakeHoldsReal();
    const u32 self = ThreadNumber();
    // A relaxed read is enough: no other thread stores this thread's number, so a match means the
    // lock is already held here and just the depth must grow.
    if (mLockOwner.load(std::memory_order_relaxed) != self) {
        // mnLockUsers counts the holder plus the waiters. With one thread a plain load and store
        // will do; otherwise an earlier count above 0 means another thread holds the lock, and
        // this one sleeps until UnlockHeld signals.
        if (ZO_ONLY_THREAD())
            mnLockUsers.store(u16(mnLockUsers.load(std::memory_order_relaxed) + 1),
                              std::memory_order_relaxed);
        else if (mnLockUsers.fetch_add(1, std::memory_order_acquire) > 0)
            OSWaitSemaphore(&mLockWait);
        mLockOwner.store(self, std::memory_order_relaxed);
    }
    ++mnLockDepth;
}

[[gnu::always_inline]] inline void SBA::Unlock() const {
    if (mbMutexInitialized) UnlockHeld();
}

[[gnu::always_inline]] inline void SBA::UnlockHeld() const {
    if (--mnLockDepth > 0) return;
    // The owner is cleared while the lock is still held. Done after the count drops, it could wipe
    // out the number of the next holder.
    mLockOwner.store(0, std::memory_order_relaxed);
    // An earlier count above 1 means someone is waiting. With one holder and two waiters the count
    // goes from 3 to 2 and one signal wakes one waiter.
    if (ZO_ONLY_THREAD())
        mnLockUsers.store(u16(mnLockUsers.load(std::memory_order_relaxed) - 1), std::memory_order_relaxed);
    else if (mnLockUsers.fetch_sub(1, std::memory_order_release) > 1)
        OSSignalSemaphore(&mLockWait);
}

// Takes the cheap path when one thread runs and no real hold exists: the depth alone marks the
// hold, with no owner and no user count. The result must be passed to the matching UnlockEntry,
// which undoes the same kind of hold.
[[gnu::always_inline]] inline bool SBA::LockEntry() const {
    if (mbMutexInitialized && ZO_ONLY_THREAD() && mnLockUsers.load(std::memory_order_relaxed) == 0) {
        ++mnLockDepth;
        return true;
    }
    Lock();
    return false;
}

// An elided hold can turn real between entry and exit, so the user count is looked at again: 0
// means it is still a bare depth, anything else means owner and count must be released too.
[[gnu::always_inline]] inline void SBA::UnlockEntry(bool bElided) const {
    if (!bElided)
        Unlock();
    else if (mnLockUsers.load(std::memory_order_relaxed) == 0)
        --mnLockDepth;
    else
        UnlockHeld(); // made real meanwhile
}

// Runs alone (elided holds exist only while one thread runs): the real hold
// takes over their depth.
void SBA::MakeHoldsReal() const {
    // The depth is left as it is, so the unlocks still to come balance the entries already made.
    mnLockUsers.store(1, std::memory_order_relaxed);
    mLockOwner.store(ThreadNumber(), std::memory_order_relaxed);
}

// The address range starts out empty, with its low end above its high end, so the first NoteBlock
// call sets both.
SBA::SmallBlockAllocator()
    : mCallbacks(), mPagePool(nullptr), mPools(nullptr), mnPoolCount(0), mnCoreBlockAlignmentMask(0),
      mnMaxChunkSize(0), mnMaxAlignment(64), mnMaxWastePerChunk(256), mnPoolIncrementSize(8),
      mPoolRemap(nullptr), mLockWait(), mLockOwner(0), mnLockUsers(0), mnLockDepth(0),
      mbMutexInitialized(false), mRangeLow(~uptr(0)), mRangeHigh(0) {
    mCallbacks.mpSmallBlockAllocator = this;
    mCallbacks.mTrace.mpFunction = TraceDefault;
    mCallbacks.mpAssertionFailure = AssertionFailureDefault;
}

SBA::SmallBlockAllocator(const Parameters& parameters, CoreAllocationFunction pAlloc, CoreFreeFunction pFree,
                         void* pAllocationContext, void* pAllocationDebugContext)
    : SmallBlockAllocator() {
    // The result of Init is dropped here; after a failure the pool count is still 0.
    Init(parameters, pAlloc, pFree, pAllocationContext, pAllocationDebugContext);
}

SBA::~SmallBlockAllocator() {
    Shutdown();
    // Shutdown takes the lock itself, so the semaphore has to outlive it.
    if (mbMutexInitialized) {
        mbMutexInitialized = false;
        OSDestroySemaphore(&mLockWait);
    }
}

SBA::Pool* SBA::NewPool() {
    void* p = mCallbacks.mpAlloc(this, sizeof(Pool), 0, 0, mCallbacks.mpAllocationContext);
    return p ? new (p) Pool() : nullptr;
}

// Refuses to run while pools exist; after Shutdown it may be called again. Sizes are worked out
// before the chunk pools and their tables are allocated, and mnPoolCount is set last, so it is
// still 0 after a failure.
bool SBA::Init(const Parameters& params, CoreAllocationFunction pAlloc, CoreFreeFunction pFree,
               void* pAllocationContext, void* pAllocationDebugContext) {
    if (mnPoolCount || !pAlloc || !pFree) return false;
    // Shutdown leaves the semaphore in place, so a repeated Init must not set it up a second time.
    if (!mbMutexInitialized) {
        OSInitSemaphore(&mLockWait, 0);
        mbMutexInitialized = true;
    }
    Lock();
    struct Unlocker {
        SBA* a;
        ~Unlocker() { a->Unlock(); }
    } unlocker{this};

    mCallbacks.mpAlloc = pAlloc;
    mCallbacks.mpFree = pFree;
    mCallbacks.mpAllocationContext = pAllocationContext;
    mCallbacks.mpAllocationDebugContext = pAllocationDebugContext;

    const u32 pageSize = params.mnCoreBlockSize;
    const u32 step = params.mnMinAlignment;
    // Parameters that could not form a page or a table are refused: the
    // allocator stays empty and every request falls through to its caller.
    if (step == 0 || pageSize < kCoreBlockOverhead + sizeof(Chunk)) return false;
    const u32 usable = pageSize - kCoreBlockOverhead;

    u32 maxAlign = params.mnMaxAlignment;
    // An unusable alignment is replaced by the largest power of two, from 8 up, that divides the
    // page size. 12288 gives 4096, since 8192 does not divide it; 4100 gives 0, and then no
    // alignment is asked for.
    if (maxAlign == 0 || pageSize % maxAlign) {
        maxAlign = 0;
        for (u32 a = 8; a <= pageSize && pageSize % a == 0; a *= 2)
            maxAlign = a;
    }
    mnMaxAlignment = u16(maxAlign);
    mnPoolIncrementSize = u16(step);
    // Masking an address finds its page just when pages start on multiples of their own size, so
    // the mask stays 0 otherwise. A page size and alignment of 4096 give -4096, which clears the
    // low 12 bits.
    mnCoreBlockAlignmentMask = ((pageSize & (pageSize - 1)) == 0 && maxAlign == pageSize) ? -pageSize : 0;

    // Pool sizes: the custom list, or every step size grouped by how many
    // chunks of it fit a page.
    u32 sizes[512];
    u32 count = 0;
    u32 maxChunk;
    if (params.mnCustomPoolSize) {
        maxChunk = 0;
        for (const u16* s = params.mnCustomPoolSize; *s && count < 512; ++s) {
            const u32 cs = HostChunkSize(*s);
            if (cs > usable || *s <= maxChunk) break; // sizes must ascend and fit a page
            // Listed sizes that round to the same chunk size share one pool, but maxChunk still
            // moves on to the larger listed size.
            if (!count || cs > sizes[count - 1]) sizes[count++] = cs;
            maxChunk = *s;
        }
        if (!count) return false;
    } else {
        maxChunk = params.mnMaxAllocSize ? params.mnMaxAllocSize : usable / 2;
        if (maxChunk > usable) maxChunk = usable;
        u32 lastFit = 0;
        for (u32 s = step; s <= maxChunk; s += step) {
            const u32 cs = HostChunkSize(s);
            if (cs > usable) {
                maxChunk = s - step;
                break;
            }
            // Sizes with the same number of chunks per page share the largest of them, as smaller
            // chunks would gain nothing. With 4000 usable bytes, 1008 and 1328 both fit 3 times,
            // so the pool gets 1328; 1344 fits twice and starts a new pool.
            const u32 fit = usable / cs;
            if (count && fit == lastFit)
                sizes[count - 1] = cs;
            else if (count < 512)
                sizes[count++] = cs;
            else {
                // With the table full, the largest served size is cut back to the last step that
                // has a pool.
                maxChunk = s - step;
                break;
            }
            lastFit = fit;
        }
        if (!count) return false;
    }
    mnMaxChunkSize = u16(maxChunk);

    // Page pool with its first block.
    mPagePool = NewPool();
    if (!mPagePool) return false;
    Pool& pp = *mPagePool;
    pp.mCallbacks = &mCallbacks;
    pp.mnChunkSize = u16(pageSize);
    // A block of pages goes back to the client once its pages are all free, unless it is the
    // current one. Chunk pools have this off and keep idle pages until the page pool needs to
    // grow.
    pp.mAutoShrink = 1;
    pp.mCoreBlockType = kCoreTypeCallbacks;
    // The first block can have a different page count from later ones, so the field is changed
    // again after Grow. A failed Grow is not checked, and Init goes on without a block.
    pp.mHeapParams.mnCoreBlocksPerGrow = params.mnInitCoreBlockCount;
    pp.mHeapParams.mnAlignment = u16(maxAlign);
    if (params.mnInitCoreBlockCount) pp.Grow();
    pp.mHeapParams.mnCoreBlocksPerGrow = params.mnGrowCoreBlockCount;
    pp.mInitialized = 1;

    // Chunk pools and the size-to-pool table.
    const u32 entries = (maxChunk + step - 1) / step;
    mPoolRemap = static_cast<u16*>(mCallbacks.mpAlloc(this, (entries ? entries : 1) * sizeof(u16), 0, 0,
                                                      mCallbacks.mpAllocationContext));
    mPools = static_cast<Pool*>(
        mCallbacks.mpAlloc(this, count * sizeof(Pool), 0, 0, mCallbacks.mpAllocationContext));
    if (!mPoolRemap || !mPools) {
        if (mPoolRemap) mCallbacks.mpFree(this, mPoolRemap, mCallbacks.mpAllocationContext);
        if (mPools) mCallbacks.mpFree(this, mPools, mCallbacks.mpAllocationContext);
        mPoolRemap = nullptr;
        mPools = nullptr;
        // The blocks must go back before the pool object that lists them.
        mPagePool->ReleaseAllPages();
        mCallbacks.mpFree(this, mPagePool, mCallbacks.mpAllocationContext);
        mPagePool = nullptr;
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        Pool* p = new (&mPools[i]) Pool();
        p->mCallbacks = &mCallbacks;
        p->mnChunkSize = u16(sizes[i]);
        p->mAutoShrink = 0;
        p->mCoreBlockType = kCoreTypePool;
        p->mpCoreBlockPool = mPagePool;
        p->mInitialized = 1;
    }
    for (u32 k = 0, pool = 0; k < entries; ++k) {
        // Entry k stands for sizes up to (k + 1) * step and names the first pool whose chunks hold
        // that many bytes. With step 8 and chunks of 16, 32 and 48, entry 2 has upper 24 and gets
        // pool 1.
        const u32 upper = (k + 1) * step;
        while (pool + 1 < count && sizes[pool] < upper)
            ++pool;
        mPoolRemap[k] = u16(pool);
    }
    mnPoolCount = count;
    return true;
}

// The chunk pools' pages are chunks of the page pool, so they are released while the page pool and
// its blocks still exist. Outstanding chunks are not waited for; their memory goes too.
void SBA::Shutdown() {
    Lock();
    if (mnPoolCount) {
        const u32 count = mnPoolCount;
        mnPoolCount = 0;
        for (u32 i = 0; i < count; ++i)
            mPools[i].ReleaseAllPages();
        mCallbacks.mpFree(this, mPools, mCallbacks.mpAllocationContext);
        mPools = nullptr;
        // Auto-shrink passes over the current block, so one can be left even after the chunk pools
        // have returned their pages.
        while (CoreBlock* b = mPagePool->mCoreBlockList) {
            mPagePool->Unlink(b);
            mCallbacks.mpFree(this, b, mCallbacks.mpAllocationContext);
        }
        mCallbacks.mpFree(this, mPagePool, mCallbacks.mpAllocationContext);
        mPagePool = nullptr;
        mCallbacks.mpFree(this, mPoolRemap, mCallbacks.mpAllocationContext);
        mPoolRemap = nullptr;
    }
    Unlock();
}

void SBA::SetOption(s32 option, s32 nValue) {
    if (option == kOptionMaxWastePerChunk) mnMaxWastePerChunk = u16(nValue);
}

void* SBA::MallocFromPool(u32 nPool, u32 nSize, u32 nAlignment, bool bRoundUp) {
    const bool elided = LockEntry();
    // Shut down meanwhile: nothing to take from.
    char* p = nPool < mnPoolCount ? static_cast<char*>(mPools[nPool].Alloc()) : nullptr;
    UnlockEntry(elided);
    // The chunk must have room for this shift, which SelectAlignedPool makes sure of when it asks
    // for rounding. With alignment 64, 0x1008 becomes 0x1040.
    if (p && bRoundUp) p = reinterpret_cast<char*>((uptr(p) + nAlignment - 1) & ~uptr(nAlignment - 1));
    if (p) ZO_UNPOISON(p, nSize);
    return p;
}

SBA::PoolChoice SBA::SelectAlignedPool(u32 nSize, u32 nAlignment) const {
    bool roundUp = false;
    u32 i = SmallestPoolFor(nSize) + 1;
    for (; i < mnPoolCount; ++i) {
        const u32 cs = mPools[i].mnChunkSize;
        // A chunk size divisible by the alignment keeps the whole grid aligned, because chunks are
        // laid out back from the page end. For size 40 and alignment 32, a 48-byte chunk fails
        // both tests, 64 passes this one, and 80 passes the next (80 >= 72) with rounding.
        if (!Remainder(cs, nAlignment)) break;
        if (cs >= nSize + nAlignment) {
            roundUp = true;
            break;
        }
    }
    // A pool that fits but would leave more than mnMaxWastePerChunk bytes over is refused as well.
    if (i == mnPoolCount || mPools[i].mnChunkSize - nSize > mnMaxWastePerChunk) return {kPoolRefused, false};
    return {s32(i), roundUp};
}

// The range just widens and is not narrowed when a block is released, so an address inside it may
// still belong to no block. FindBlock gives the exact answer.
void SBA::NoteBlock(const void* pBlock, u32 nSize) {
    const uptr lo = uptr(pBlock), hi = lo + nSize;
    if (lo < mRangeLow.load(std::memory_order_relaxed)) mRangeLow.store(lo, std::memory_order_relaxed);
    if (hi > mRangeHigh.load(std::memory_order_relaxed)) mRangeHigh.store(hi, std::memory_order_relaxed);
}

SBA::CoreBlock* SBA::FindBlock(const void* p) const {
    if (!mPagePool) return nullptr;
    for (CoreBlock* b = mPagePool->mCoreBlockList; b; b = b->mpNext)
        if (p >= static_cast<const void*>(b) && static_cast<const char*>(p) < (const char*)b + b->mnSize)
            return b;
    return nullptr;
}

// The result tells whether the address lies in a page-pool block, even if it names no chunk and
// nothing was freed.
bool SBA::FreeInRange(void* p) {
    const bool elided = LockEntry();
    CoreBlock* block = FindBlock(p);
    if (block) {
        const char* end = (const char*)block + block->mnSize;
        const u32 ps = mPagePool->mnChunkSize;
        const char* firstPage = end - u32(block->mnNumChunks) * ps;
        // Pages are counted back from the block's end. With 4096-byte pages and an address 5000
        // bytes before the end, the remainder is 904, so the page starts 3192 bytes below the
        // address.
        const u32 tail = BlockRemainder(block, u32(end - static_cast<char*>(p)), ps);
        CoreBlock* page = reinterpret_cast<CoreBlock*>(static_cast<char*>(p) - (ps - tail));
        // Only addresses inside a page's chunks name a chunk; the headers
        // and the slack before the first chunk belong to nobody.
        if (static_cast<char*>(p) >= firstPage && page->mpOwner >= mPools &&
            page->mpOwner < mPools + mnPoolCount &&
            static_cast<char*>(p) >= (char*)page + ps - u32(page->mnNumChunks) * page->mpOwner->mnChunkSize)
            page->mpOwner->Free(page, p);
    }
    UnlockEntry(elided);
    return block != nullptr;
}

// ---------------------------------------------------------------- inspection
s32 SBA::GetPoolIndex(u32 nSize) const {
    Lock();
    const s32 r = SelectPool(nSize, 0).mIndex;
    Unlock();
    return r;
}

// A negative index asks for the free pages in the page pool; an index past the last pool gives 0.
u32 SBA::GetPageCount(s32 pool) const {
    Lock();
    u32 n = 0;
    if (pool < 0) {
        if (mPagePool)
            for (const CoreBlock* b = mPagePool->mCoreBlockList; b; b = b->mpNext)
                n += b->mnNumFreeChunks;
    } else if (u32(pool) < mnPoolCount)
        for (const CoreBlock* b = mPools[pool].mCoreBlockList; b; b = b->mpNext)
            ++n;
    Unlock();
    return n;
}

u32 SBA::GetPagePoolBlockCount() const {
    Lock();
    u32 n = 0;
    if (mPagePool)
        for (const CoreBlock* b = mPagePool->mCoreBlockList; b; b = b->mpNext)
            ++n;
    Unlock();
    return n;
}

// The callback runs with the lock held, and the next link is read after it returns, so it must not
// cause the block to be released.
void SBA::WalkBlocks(void (*f)(const void* pBlock, u32 nSize, void* pContext), void* pContext) const {
    Lock();
    if (mPagePool)
        for (const CoreBlock* b = mPagePool->mCoreBlockList; b; b = b->mpNext)
            f(b, b->mnSize, pContext);
    Unlock();
}

void SBA::WalkFree(void (*f)(const void* p, u32 nSize, void* pContext), void* pContext,
                   bool bIdlePagesWhole) const {
    Lock();
    const Pool* pools[1] = {mPagePool};
    for (u32 i = 0; i < mnPoolCount + 1; ++i) {
        const Pool* pool = i == 0 ? pools[0] : &mPools[i - 1];
        if (!pool) continue;
        for (const CoreBlock* b = pool->mCoreBlockList; b; b = b->mpNext) {
            // An idle page is reported once at its full size instead of chunk by chunk. The page
            // pool, at index 0, is exempt: its free chunks are whole pages already.
            if (bIdlePagesWhole && i > 0 && b->mnNumChunks && b->mnNumFreeChunks == b->mnNumChunks) {
                f(b, b->mnSize, pContext);
                continue;
            }
            for (const Chunk* c = b->mpFreeChunks; c; c = c->mpNextFreeChunk)
                f(c, pool->mnChunkSize, pContext);
        }
    }
    Unlock();
}

// Returns null when the lists agree or no pools exist, otherwise the text for the first mismatch
// found.
const char* SBA::CheckPools() const {
    Lock();
    struct Unlocker {
        const SBA* a;
        ~Unlocker() { a->Unlock(); }
    } unlocker{this};
    if (!mnPoolCount) return nullptr;
    u32 pagesInUse = 0, pagesHeld = 0;
    for (u32 i = 0; i <= mnPoolCount; ++i) {
        const Pool* pool = i == mnPoolCount ? mPagePool : &mPools[i];
        bool currentFound = pool->mpAllocCoreBlock == nullptr;
        const CoreBlock* prev = nullptr;
        for (const CoreBlock* b = pool->mCoreBlockList; b; prev = b, b = b->mpNext) {
            if (b->mpPrevious != prev) return "page links disagree";
            if (b->mpOwner != pool) return "page owned by another pool";
            if (b->mnNumFreeChunks > b->mnNumChunks) return "more free chunks than chunks";
            if (b == pool->mpAllocCoreBlock) currentFound = true;
            const char* end = (const char*)b + b->mnSize;
            const char* first = end - u32(b->mnNumChunks) * pool->mnChunkSize;
            if (first < (const char*)b + kCoreBlockOverhead) return "chunks overlap the page header";
            u32 n = 0;
            for (const Chunk* c = b->mpFreeChunks; c; c = c->mpNextFreeChunk) {
                const char* cp = reinterpret_cast<const char*>(c);
                // The address is tested before its link is followed, so a stray pointer ends the
                // walk here. The count below stops a list that loops.
                if (cp < first || cp >= end || (cp - first) % pool->mnChunkSize)
                    return "free chunk off the grid";
                if (++n > b->mnNumChunks) return "free list longer than the page";
            }
            if (n != b->mnNumFreeChunks) return "free count disagrees with the free list";
            if (pool == mPagePool)
                pagesInUse += b->mnNumChunks - b->mnNumFreeChunks;
            else {
                if (!FindBlock(b)) return "page outside every page-pool block";
                ++pagesHeld;
            }
        }
        if (!currentFound) return "current page not in its pool";
    }
    // Each page in a chunk pool must be one taken chunk of the page pool, so the two totals have
    // to match.
    if (pagesInUse != pagesHeld) return "page pool count disagrees with the pools' pages";
    return nullptr;
}

} // namespace Allocator
} // namespace Zo
