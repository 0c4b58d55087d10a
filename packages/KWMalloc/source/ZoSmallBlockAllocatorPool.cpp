// Pools of the small-block allocator: pages of equal chunks.
#include "KWMalloc/ZoPoison.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "LLAssert.h"

namespace Zo {
namespace Allocator {

namespace {

typedef SmallBlockAllocator SBA;

inline char* EndOf(const SBA::CoreBlock* b) {
    return (char*)b + b->mnSize;
}

// Fills in a new block's header and chains its chunks, laid out from the end
// backwards; the free list runs in ascending address order.
void FormatBlock(SBA::CoreBlock* b, SBA::Pool* owner, u32 size, u32 chunkSize) {
    const u32 count = (size - SBA::kCoreBlockOverhead) / chunkSize;
    b->mpNext = b->mpPrevious = nullptr;
    b->mpOwner = owner;
    b->mpRun = nullptr;
    b->mnRunLength = 0;
    b->mpRunFirst = nullptr;
    b->mnSize = size;
    b->mnNumChunks = u16(count);
    b->mnNumFreeChunks = u16(count);
    b->mnReciprocal = SBA::BlockReciprocal(size, chunkSize);
    char* first = EndOf(b) - count * chunkSize;
    b->mpFreeChunks = count ? reinterpret_cast<SBA::Chunk*>(first) : nullptr;
    for (u32 i = 0; i < count; ++i) {
        SBA::Chunk* c = reinterpret_cast<SBA::Chunk*>(first + i * chunkSize);
        c->mpNextFreeChunk =
            i + 1 < count ? reinterpret_cast<SBA::Chunk*>(first + (i + 1) * chunkSize) : nullptr;
    }
}

} // namespace

void SBA::Pool::Unlink(CoreBlock* b) {
    LL_ASSERT(b->mpPrevious ? b->mpPrevious->mpNext == b : mCoreBlockList == b);
    LL_ASSERT(!b->mpNext || b->mpNext->mpPrevious == b);
    if (b->mpPrevious)
        b->mpPrevious->mpNext = b->mpNext;
    else
        mCoreBlockList = b->mpNext;
    if (b->mpNext) b->mpNext->mpPrevious = b->mpPrevious;
    if (mpAllocCoreBlock == b) mpAllocCoreBlock = nullptr;
    b->mpNext = b->mpPrevious = nullptr;
}

// Links b in front of pBefore (at the list's end when pBefore is null).
void SBA::Pool::InsertBefore(CoreBlock* b, CoreBlock* pBefore) {
    if (!pBefore) {
        CoreBlock* last = mCoreBlockList;
        while (last && last->mpNext)
            last = last->mpNext;
        b->mpPrevious = last;
        b->mpNext = nullptr;
        if (last)
            last->mpNext = b;
        else
            mCoreBlockList = b;
        return;
    }
    b->mpNext = pBefore;
    b->mpPrevious = pBefore->mpPrevious;
    if (pBefore->mpPrevious)
        pBefore->mpPrevious->mpNext = b;
    else
        mCoreBlockList = b;
    pBefore->mpPrevious = b;
}

void SBA::Pool::ReleaseCoreBlock(CoreBlock* b) {
    if (mCoreBlockType == kCoreTypePool) {
        SBA* sba = mCallbacks->mpSmallBlockAllocator;
        if (CoreBlock* block = sba->FindBlock(b)) mpCoreBlockPool->Free(block, b);
    } else if (mCallbacks->mpFree) {
        if (mCallbacks->mpSmallBlockAllocator->HoldsElided()) // other code runs
            mCallbacks->mpSmallBlockAllocator->MakeHoldsReal();
        mCallbacks->mpFree(mCallbacks->mpSmallBlockAllocator, b, mCallbacks->mpAllocationContext);
    }
}

void SBA::Pool::Free(CoreBlock* page, void* p) {
    char* const end = EndOf(page);
    char* const q = static_cast<char*>(p) + 1;
    Chunk* c = reinterpret_cast<Chunk*>(q + BlockRemainder(page, u32(end - q), mnChunkSize) - mnChunkSize);
    // A page with every chunk free, or whose list starts at this one, is
    // being given a chunk twice.
    LL_ASSERT(page->mpOwner == this && InPage(page, c));
    LL_ASSERT(page->mnNumFreeChunks < page->mnNumChunks && page->mpFreeChunks != c);
    ZO_POISON(c, mnChunkSize);
    c->mpNextFreeChunk = page->mpFreeChunks;
    page->mpFreeChunks = c;
    ++page->mnNumFreeChunks;

    if (mAutoShrink && page->mnNumFreeChunks == page->mnNumChunks && page != mpAllocCoreBlock) {
        Unlink(page);
        ReleaseCoreBlock(page);
        return;
    }
    if (page->mpRun) {
        RaiseInOrder(page);
        return;
    }
    // The page pool's blocks differ in size: their order is kept by a walk.
    CoreBlock* r = page;
    for (CoreBlock* pred; (pred = r->mpPrevious) != nullptr;) {
        const bool sameSizeMoreFree =
            r->mnNumChunks == pred->mnNumChunks && r->mnNumFreeChunks >= pred->mnNumFreeChunks;
        if (!(sameSizeMoreFree || pred->mnNumFreeChunks == 0 || r->mnNumChunks < pred->mnNumChunks)) break;
        r = pred;
    }
    if (r != page) {
        CoreBlock* const current = mpAllocCoreBlock;
        Unlink(page);
        mpAllocCoreBlock = current;
        InsertBefore(page, r);
    }
    if (!mpAllocCoreBlock)
        mpAllocCoreBlock = page;
    else
        while (mpAllocCoreBlock->mpNext && mpAllocCoreBlock->mpNext->mpFreeChunks)
            mpAllocCoreBlock = mpAllocCoreBlock->mpNext;
}

// A chunk pool's page with one more free chunk moves where a walk over its
// predecessors would put it, passing those with at most as many free
// chunks as the page behind them: in front of its run (its old count's),
// or, where it headed that run, in front of the run ahead with its new
// count; where neither, it stays. The runs' records find either at once.
void SBA::Pool::RaiseInOrder(CoreBlock* page) {
    const u16 n = page->mnNumFreeChunks;
    CoreBlock* const prev = page->mpPrevious;
    CoreBlock* const current = mpAllocCoreBlock;
    if (page == current) {
        // It ended the run ahead of it or the one ahead of that: to the
        // run's front, the page before it now the last with a free chunk.
        if (!prev || prev->mnNumFreeChunks > n) return;
        CoreBlock* const run = prev->mpRun;
        MoveBefore(page, run->mpRunFirst);
        if (prev->mnNumFreeChunks == n) {
            run->mpRunFirst = page;
            page->mpRun = run;
        } else {
            LeaveRunAtEnd(prev);
            JoinRuns(page);
        }
        prev->mpRun = prev;
        mpAllocCoreBlock = prev;
        return;
    }
    CoreBlock* const run = page->mpRun;
    CoreBlock* const first = run->mpRunFirst;
    LL_ASSERT(run->mnRunLength > 0 && (first == page || first->mnNumFreeChunks == n - 1));
    if (run->mnRunLength == 1)
        DropRun(run);
    else {
        --run->mnRunLength;
        if (first == page) run->mpRunFirst = page->mpNext;
    }
    // Heading its run behind pages with its new count: in front of theirs,
    // the current page among them counted.
    CoreBlock* joined = nullptr;
    CoreBlock* before = first != page ? first : nullptr;
    bool ahead = false;
    if (first == page && prev && prev->mnNumFreeChunks == n) {
        ahead = true;
        CoreBlock* const q = prev == current ? prev->mpPrevious : prev;
        joined = q && q->mnNumFreeChunks == n ? q->mpRun : nullptr;
        before = joined ? joined->mpRunFirst : current;
    }
    if (before) MoveBefore(page, before);
    if (!current || (n == 1 && !ahead)) {
        // It was full: now the last page with a free chunk.
        page->mpRun = page;
        if (current) JoinRuns(current);
        mpAllocCoreBlock = page;
    } else if (joined) {
        joined->mpRunFirst = page;
        ++joined->mnRunLength;
        page->mpRun = joined;
    } else
        JoinRuns(page);
}

// Links page in front of before, both of this pool and page not first.
void SBA::Pool::MoveBefore(CoreBlock* page, CoreBlock* before) {
    CoreBlock* const prev = page->mpPrevious;
    CoreBlock* const next = page->mpNext;
    prev->mpNext = next;
    if (next) next->mpPrevious = prev;
    InsertBefore(page, before);
}

// The page joins the run of the page before it where that has its count
// (and is not the current page), else starts its own.
void SBA::Pool::JoinRuns(CoreBlock* page) {
    CoreBlock* const q = page->mpPrevious;
    if (q && q != mpAllocCoreBlock && q->mnNumFreeChunks == page->mnNumFreeChunks) {
        ++q->mpRun->mnRunLength;
        page->mpRun = q->mpRun;
    } else
        NewRun(page);
}

// The page leaves the run it ends.
void SBA::Pool::LeaveRunAtEnd(CoreBlock* page) {
    CoreBlock* const run = page->mpRun;
    if (run->mnRunLength == 1)
        DropRun(run);
    else
        --run->mnRunLength;
}

// The current page b, just given its last chunk, heads the full pages' run;
// the page before it becomes current, leaving the run it ended.
void SBA::Pool::EndCurrent(CoreBlock* b) {
    if (CoreBlock* const next = b->mpNext) {
        CoreBlock* const full = next->mpRun;
        full->mpRunFirst = b;
        ++full->mnRunLength;
        b->mpRun = full;
    } else
        NewRun(b);
    CoreBlock* const prev = b->mpPrevious;
    mpAllocCoreBlock = prev;
    if (prev) {
        LeaveRunAtEnd(prev);
        prev->mpRun = prev;
    }
}

// A run of its own for the page, in a spare record: a pool has a record
// for each of its pages and never more runs than pages.
void SBA::Pool::NewRun(CoreBlock* page) {
    CoreBlock* const r = mpSpareRuns;
    LL_ASSERT(r && r->mnRunLength == 0);
    mpSpareRuns = r->mpRunFirst;
    r->mpRunFirst = page;
    r->mnRunLength = 1;
    page->mpRun = r;
}

void SBA::Pool::DropRun(CoreBlock* r) {
    r->mnRunLength = 0;
    r->mpRunFirst = mpSpareRuns;
    mpSpareRuns = r;
}

// The run records anew from the page list, after pages came or went.
void SBA::Pool::RebuildRuns() {
    mpSpareRuns = nullptr;
    for (CoreBlock* b = mCoreBlockList; b; b = b->mpNext)
        DropRun(b);
    for (CoreBlock* b = mCoreBlockList; b; b = b->mpNext)
        if (b == mpAllocCoreBlock)
            b->mpRun = b;
        else
            JoinRuns(b);
}

// Gives the entirely free pages at the front of this pool back to the page pool.
void SBA::Pool::ReleaseFreeFrontPages() {
    while (CoreBlock* b = mCoreBlockList) {
        if (b->mnNumFreeChunks != b->mnNumChunks) break;
        Unlink(b);
        ReleaseCoreBlock(b);
    }
    if (!mpAllocCoreBlock)
        for (CoreBlock* b = mCoreBlockList; b; b = b->mpNext)
            if (b->mpFreeChunks) {
                mpAllocCoreBlock = b;
                break;
            }
    RebuildRuns();
}

void SBA::Pool::ReleaseAllPages() {
    while (CoreBlock* b = mCoreBlockList) {
        Unlink(b);
        ReleaseCoreBlock(b);
    }
    mpAllocCoreBlock = nullptr;
    mpSpareRuns = nullptr;
}

bool SBA::Pool::Grow() {
    SBA* sba = mCallbacks->mpSmallBlockAllocator;
    CoreBlock* b;
    u32 size;
    if (mCoreBlockType == kCoreTypePool) {
        b = static_cast<CoreBlock*>(mpCoreBlockPool->Alloc());
        if (!b) return false;
        size = mpCoreBlockPool->mnChunkSize;
    } else {
        // Collect the chunk pools' idle pages before asking for new memory.
        for (u32 i = 0; i < sba->mnPoolCount; ++i)
            sba->mPools[i].ReleaseFreeFrontPages();
        if (mpAllocCoreBlock) return true;
        if (mHeapParams.mnCoreBlocksPerGrow == 0 || !mCallbacks->mpAlloc) return false;
        size = u32(mHeapParams.mnCoreBlocksPerGrow) * mnChunkSize + kCoreBlockOverhead;
        if (sba->HoldsElided()) sba->MakeHoldsReal(); // other code runs
        b = static_cast<CoreBlock*>(mCallbacks->mpAlloc(sba, size, mHeapParams.mnAlignment,
                                                        mHeapParams.mnAlignment ? kCoreBlockOverhead : 0,
                                                        mCallbacks->mpAllocationContext));
        if (!b) return false;
        sba->NoteBlock(b, size);
        // Pages and chunks are handed out one by one.
        ZO_POISON(b, size);
    }
    FormatBlock(b, this, size, mnChunkSize);
    InsertBefore(b, mCoreBlockList);
    mpAllocCoreBlock = b;
    if (mCoreBlockType == kCoreTypePool) RebuildRuns();
    return true;
}

} // namespace Allocator
} // namespace Zo
