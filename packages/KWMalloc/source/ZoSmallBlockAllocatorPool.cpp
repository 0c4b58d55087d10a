// Pools of the small-block allocator: pages of equal chunks.
#include "KWMalloc/ZoPoison.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "LLAssert.h"

namespace Zo {
namespace Allocator {

namespace {

// Keeps each pool as a doubly linked list of blocks cut into equal chunks, with free chunks
// chained inside their block. Grow adds a block at the front, taken from the page pool or from the
// client's callback, and Free puts a chunk back and moves its block forward as it empties. That
// order lets ReleaseFreeFrontPages collect idle pages from the front without a full search. The
// code takes no lock itself and relies on the allocator's hold.
typedef SmallBlockAllocator SBA;

inline char* EndOf(const SBA::CoreBlock* b) {
    return (char*)b + b->mnSize;
}

// Fills in a new block's header and chains its chunks, laid out from the end
// backwards; the free list runs in ascending address order.
void FormatBlock(SBA::CoreBlock* b, SBA::Pool* owner, u32 size, u32 chunkSize) {
    // Bytes that do not fill a chunk end up between header and first chunk. With size 4096, chunks
    // of 48 and an overhead of 32, 84 chunks fit and the first starts at offset 64.
    const u32 count = (size - SBA::kCoreBlockOverhead) / chunkSize;
    b->mpNext = b->mpPrevious = nullptr;
    b->mpOwner = owner;
    b->mpDebugData = nullptr;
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
    // A caller that puts the block straight back must save the current block first, as Free does.
    if (mpAllocCoreBlock == b) mpAllocCoreBlock = nullptr;
    b->mpNext = b->mpPrevious = nullptr;
}

// Links b in front of pBefore (at the list's end when pBefore is null).
void SBA::Pool::InsertBefore(CoreBlock* b, CoreBlock* pBefore) {
    // This also covers the empty list, where b becomes the head.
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
    // A chunk pool's page is itself a chunk of the page pool, so it is freed there, and FindBlock
    // supplies the block it was cut from.
    if (mCoreBlockType == kCoreTypePool) {
        SBA* sba = mCallbacks->mpSmallBlockAllocator;
        if (CoreBlock* block = sba->FindBlock(b)) mpCoreBlockPool->Free(block, b);
    } else if (mCallbacks->mpFree) {
        // An elided hold shows no owner or user count, which would not do if the callback took the
        // lock or started a thread.
        if (mCallbacks->mpSmallBlockAllocator->HoldsElided()) // other code runs
            mCallbacks->mpSmallBlockAllocator->MakeHoldsReal();
        mCallbacks->mpFree(mCallbacks->mpSmallBlockAllocator, b, mCallbacks->mpAllocationContext);
    }
}

void SBA::Pool::Free(CoreBlock* page, void* p) {
    char* const end = EndOf(page);
    // Stepping one byte in lets an address at a chunk's start or anywhere inside lead to that
    // chunk. With chunks of 48 and an address 10 bytes in, the remainder is 37 and c = p + 1 + 37
    // - 48 = p - 10.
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
    CoreBlock* r = page;
    // Among blocks of equal chunk count, those with more free chunks stand nearer the front. If
    // free counts run 5, 3, 3 and the last rises to 4, it moves to just behind the 5.
    for (CoreBlock* pred; (pred = r->mpPrevious) != nullptr;) {
        const bool sameSizeMoreFree =
            r->mnNumChunks == pred->mnNumChunks && r->mnNumFreeChunks >= pred->mnNumFreeChunks;
        if (!(sameSizeMoreFree || pred->mnNumFreeChunks == 0 || r->mnNumChunks < pred->mnNumChunks)) break;
        r = pred;
    }
    if (r != page) {
        // Unlink clears the current block if it is this page, but the page stays in the pool, so
        // the pointer is put back.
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

// Gives the entirely free pages at the front of this pool back to the page pool.
void SBA::Pool::ReleaseFreeFrontPages() {
    // The walk may stop at the first page in use because Free moves emptier pages forward.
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
}

void SBA::Pool::ReleaseAllPages() {
    while (CoreBlock* b = mCoreBlockList) {
        Unlink(b);
        ReleaseCoreBlock(b);
    }
    mpAllocCoreBlock = nullptr;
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
        // Pages handed back by the loop above may have given this pool a current block through
        // Free, and then no new memory is needed.
        if (mpAllocCoreBlock) return true;
        if (mHeapParams.mnCoreBlocksPerGrow == 0 || !mCallbacks->mpAlloc) return false;
        // The block's own header is added on top, so whole pages fit exactly. The offset passed
        // below puts the alignment on the first page, not on the header.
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
    // A new block is entirely free, so the front is its place in the order Free keeps.
    InsertBefore(b, mCoreBlockList);
    mpAllocCoreBlock = b;
    return true;
}

} // namespace Allocator
} // namespace Zo
