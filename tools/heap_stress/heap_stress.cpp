// Heap traces and the shadow-model checker.
#include "heap_stress.h"

#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "os.h"
#include "oshostmem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>

namespace HeapStress {

using Zo::Allocator::GeneralAllocator;
using Zo::Allocator::SmallBlockAllocator;
using Zo::KQ::GenSOAAlloc;

// Builds a trace of exactly n operations that depends only on the arguments: the generator's
// sequence is fixed by the C++ standard, and the ranges are taken by plain remainder, not by a
// library distribution. Adding, dropping or reordering a draw changes every later operation for
// the same seed. Blocks may still be live when the trace ends.
std::vector<Op> MakeTrace(u32 seed, u64 n, u32 maxLive) {
    std::mt19937 rng(seed);
    auto below = [&](u32 k) { return u32(rng() % k); };
    std::vector<Op> trace;
    trace.reserve(n);
    std::vector<u32> live, freeSlots;
    u32 nextSlot = 0;
    for (u64 i = 0; i < n; ++i) {
        Op op = {};
        const u32 roll = below(100);
        // With nothing live the step has to allocate, whatever the roll; at maxLive it has to
        // free. In between, 45 rolls of 100 free.
        if (!live.empty() && (live.size() >= maxLive || roll < 45)) {
            const u32 k = below(u32(live.size()));
            op.mKind = kOpFree;
            op.mSlot = live[k];
            // The last entry fills the gap, which avoids shifting the list; its order is of no
            // importance because frees pick at random.
            live[k] = live.back();
            live.pop_back();
            freeSlots.push_back(op.mSlot);
            trace.push_back(op);
            continue;
        }
        const u32 s = below(100);
        // Of 100 draws, 60 give 1 to 256 bytes, 30 give 257 to 4096, 9 give 4096 to 65535 and one
        // gives 65536 to 1048575.
        if (s < 60)
            op.mSize = 1 + below(256);
        else if (s < 90)
            op.mSize = 257 + below(3840);
        else if (s < 99)
            op.mSize = 4096 + below(61440);
        else
            op.mSize = 65536 + below(983040);
        // One request in 50 asks for no bytes at all; Run counts such a block as one byte long
        // when it looks for overlaps.
        if (below(50) == 0) op.mSize = 0;
        op.mHeap = u8(below(2));
        const u32 kind = below(100);
        if (kind < 15) {
            op.mKind = kOpAllocAligned;
            // Alignments run from 16 to 256. The remainder keeps the offset below the alignment,
            // so at 16 it is always 0 and at 32 it is 0 or 16.
            op.mAlign = 16u << below(5);
            static const u32 kOffsets[] = {0, 0, 16, 32};
            op.mOffset = kOffsets[below(4)] % op.mAlign;
        } else if (kind < 30) {
            // Run sends this kind straight to mem1, past the heap front end, so the heap is fixed
            // at 0 and no flags are drawn.
            op.mKind = kOpNew;
            op.mHeap = 0;
        } else
            op.mKind = kOpAlloc;
        if (op.mKind != kOpNew && below(10) == 0)
            op.mFlags = Zo::Allocator::ICoreAllocator::kFlagNoSmallBlock;
        // Freed slots are used again before new numbers are handed out, so slot numbers stay below
        // the highest count of live blocks and Run's table stays small.
        if (freeSlots.empty())
            op.mSlot = nextSlot++;
        else {
            op.mSlot = freeSlots.back();
            freeSlots.pop_back();
        }
        live.push_back(op.mSlot);
        trace.push_back(op);
    }
    return trace;
}

namespace {

void* AllocFunction(SmallBlockAllocator*, u32 size, u32 align, u32 offset, void* ctx) {
    return static_cast<GeneralAllocator*>(ctx)->MallocAligned(size, align, offset, 1);
}
void FreeFunction(SmallBlockAllocator*, void* p, void* ctx) {
    static_cast<GeneralAllocator*>(ctx)->Free(p);
}

} // namespace

// Index 1 is a fixed block of memory that may not grow, index 0 takes its core from the system. In
// each heap the general allocator is attached first, because the small block allocator's own
// object is allocated from that heap, and the small block allocator is attached last.
GameHeaps::GameHeaps() {
    mem2Core = std::aligned_alloc(32, kMem2Size);
    OSHostPreferLargePages(mem2Core, kMem2Size); // as the start-up's arena
    mem2.SetName("MEM2 Allocator");
    mem2.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
    mem2.Init(mem2Core, kMem2Size, false, false);
    heap[1].SetGeneralAllocator(&mem2);
    mem1.SetName("MEM1 Allocator");
    mem1.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 1);
    mem1.SetOption(GeneralAllocator::kOptionTrimThreshold, 0x7FFFFFFF);
    heap[0].SetGeneralAllocator(&mem1);
    const u16 pageSize = u16(SmallBlockAllocator::CoreBlockOverhead() + 1024);
    static const u16 kHiSizes[] = {8, 16, 32, 48, 64, 136, 160, 256, 0};
    static const u16 kLoSizes[] = {8, 16, 32, 64, 128, 256, 0};
    for (int h = 1; h >= 0; --h) {
        SmallBlockAllocator::Parameters params(pageSize, h ? 500 : 50, 6, 8, 64);
        params.mnCustomPoolSize = h ? kHiSizes : kLoSizes;
        GeneralAllocator* ga = h ? &mem2 : &mem1;
        void* mem = heap[h].Alloc(sizeof(SmallBlockAllocator), "SmallBlockAllocator", 1);
        sba[h] = new (mem) SmallBlockAllocator(params, AllocFunction, FreeFunction, ga, ga);
        sba[h]->SetOption(SmallBlockAllocator::kOptionMaxWastePerChunk, 16);
        heap[h].SetSmallBlockAllocator(sba[h]);
    }
}

// Undoes the constructor in reverse: the small block allocator is detached before it is destroyed
// and its memory freed, so that the free no longer goes through it. The general allocators must
// outlive it, as its core goes back to them through FreeFunction, and mem2's memory is released
// last.
GameHeaps::~GameHeaps() {
    for (int h = 0; h < 2; ++h) {
        heap[h].SetSmallBlockAllocator(nullptr);
        sba[h]->~SmallBlockAllocator();
        heap[h].Free(sba[h]);
    }
    mem1.Shutdown();
    mem2.Shutdown();
    std::free(mem2Core);
}

namespace {

struct Live {
    uptr mAddr;
    u32 mSize;
    u32 mSlot;
};

u8 PatternByte(u32 slot, u32 i) {
    // The shifted slot separates slots 256 apart, whose products end in the same byte: at index 0,
    // slot 1 gives 131 and slot 257 gives 130.
    return u8((slot * 131u + i * 7u) ^ (slot >> 8));
}

// Only the ends of a block are patterned, which catches overlaps without
// writing every byte of the large ones.
constexpr u32 kPatternEnd = 64;

void Fill(const Live& b) {
    u8* p = reinterpret_cast<u8*>(b.mAddr);
    for (u32 i = 0; i < b.mSize; ++i) {
        // Jumps over the middle once. A block of 1000 bytes gets bytes 0 to 63 and 936 to 999; one
        // of up to 128 bytes is filled completely.
        if (i == kPatternEnd && b.mSize > 2 * kPatternEnd) i = b.mSize - kPatternEnd;
        p[i] = PatternByte(b.mSlot, i);
    }
}

bool Intact(const Live& b) {
    const u8* p = reinterpret_cast<const u8*>(b.mAddr);
    for (u32 i = 0; i < b.mSize; ++i) {
        // Has to skip exactly what Fill skips, or it would compare bytes that were never written.
        if (i == kPatternEnd && b.mSize > 2 * kPatternEnd) i = b.mSize - kPatternEnd;
        if (p[i] != PatternByte(b.mSlot, i)) return false;
    }
    return true;
}

// The shadow model: live blocks as Run believes them to be, held against what the allocators
// report as free. The list must stay sorted and free of overlaps, since the searches depend on
// both. A fault may point into text, so it is valid only as long as the checker.
struct Checker {
    std::vector<Live> live; // sorted by address
    const char* fault = nullptr;
    char text[160];

    // True when [a, a + n) overlaps a live block.
    bool Overlaps(uptr a, uptr n) const {
        // Finds the first block that starts above a. As live blocks never overlap, only this one
        // and the one before it can touch the range.
        auto it =
            std::upper_bound(live.begin(), live.end(), a, [](uptr v, const Live& b) { return v < b.mAddr; });
        if (it != live.end() && it->mAddr < a + n) return true;
        if (it != live.begin()) {
            --it;
            // With a block of 32 bytes at 0x100, a range from 0x110 overlaps because the block
            // ends at 0x120. An empty block still occupies one byte.
            if (it->mAddr + std::max<u32>(it->mSize, 1) > a) return true;
        }
        return false;
    }

    static bool OnChunk(const GeneralAllocator::ChunkInfo& info, void* ctx) {
        Checker* c = static_cast<Checker*>(ctx);
        // A chunk in a fast bin is free although it may be marked in use, so it is checked as
        // well. The chunk size includes the header, which is taken off to get the length of the
        // data.
        if ((!info.mbInUse || info.mbFastBin) &&
            c->Overlaps(uptr(info.mpData), info.mnSize - GeneralAllocator::kChunkHeaderSize)) {
            std::snprintf(c->text, sizeof c->text, "free chunk at %p (%u bytes) overlaps a live block",
                          info.mpData, info.mnSize);
            c->fault = c->text;
            return false;
        }
        return true;
    }

    static void OnFreeSmall(const void* p, u32 size, void* ctx) {
        Checker* c = static_cast<Checker*>(ctx);
        // This callback has no result with which to stop the walk, so later chunks are ignored and
        // the first fault is kept.
        if (!c->fault && c->Overlaps(uptr(p), size)) {
            std::snprintf(c->text, sizeof c->text, "free small chunk at %p (%u bytes) overlaps a live block",
                          p, size);
            c->fault = c->text;
        }
    }

    // Checks each heap's own structure before walking its chunks, since a walk over broken links
    // could not be relied on. Returns null when nothing is wrong; once set, a fault stays and ends
    // further checking.
    const char* CheckHeaps(GameHeaps& h) {
        for (int i = 0; i < 2 && !fault; ++i) {
            GeneralAllocator& ga = i ? h.mem2 : h.mem1;
            if ((fault = ga.CheckHeap())) break;
            if ((fault = h.sba[i]->CheckPools())) break;
            ga.WalkChunks(OnChunk, this);
            if (!fault) h.sba[i]->WalkFree(OnFreeSmall, this);
        }
        return fault;
    }
};

struct StatsWalk {
    HeapStats* s;
    static bool OnChunk(const GeneralAllocator::ChunkInfo& info, void* ctx) {
        HeapStats* s = static_cast<StatsWalk*>(ctx)->s;
        // Sizes include the chunk headers, and used plus free bytes add up to the core bytes. Fast
        // bin chunks count as free.
        s->mCoreBytes += info.mnSize;
        if (info.mbInUse && !info.mbFastBin)
            s->mUsedBytes += info.mnSize;
        else {
            s->mFreeBytes += info.mnSize;
            s->mLargestFree = std::max<u64>(s->mLargestFree, info.mnSize);
        }
        return true;
    }
};

// Names blocks by core and offset, so dumps of runs whose system cores land
// at different addresses compare equal.
struct Dumper {
    std::FILE* out;
    std::vector<const void*> cores[2];

    void Write(GameHeaps& h, u64 step, const void* p) {
        if (!out) return;
        if (!p) {
            std::fprintf(out, "%llu null\n", (unsigned long long)step);
            return;
        }
        for (int i = 0; i < 2; ++i) {
            const void* base = (i ? h.mem2 : h.mem1).GetCoreBlockBase(p);
            if (!base) continue;
            auto it = std::find(cores[i].begin(), cores[i].end(), base);
            // A core is numbered by when it first appears in the dump, not by its address. A block
            // 0x40 into the second core seen in MEM1 at step 12 is written as "12 MEM1 1 40".
            if (it == cores[i].end()) it = cores[i].insert(it, base);
            std::fprintf(out, "%llu MEM%d %u %llx\n", (unsigned long long)step, i + 1,
                         unsigned(it - cores[i].begin()), (unsigned long long)(uptr(p) - uptr(base)));
            return;
        }
        std::fprintf(out, "%llu foreign\n", (unsigned long long)step);
    }
};

} // namespace

// Replays the trace on new heaps and stops at the first fault. Each block is checked for alignment
// and overlap when it arrives and for its pattern when it leaves, while the complete heap check
// runs at the chosen interval.
Result Run(const std::vector<Op>& trace, u32 checkEvery, std::FILE* dump) {
    Result r = {};
    r.mOk = true;
    std::unique_ptr<GameHeaps> heaps(new GameHeaps());
    GameHeaps& h = *heaps;
    Checker check;
    Dumper dumper = {dump, {}};
    // Address by slot; 0 means nothing is held there, either because the slot is free or because
    // its allocation failed.
    std::vector<uptr> slotAddr;
    u64 liveBytes = 0;
    auto fail = [&](u64 step, const char* what) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "step %llu: %s", (unsigned long long)step, what);
        r.mOk = false;
        r.mError = buf;
    };
    if (const char* f = check.CheckHeaps(h)) fail(0, f);
    for (u64 step = 0; step < trace.size() && r.mOk; ++step) {
        const Op& op = trace[step];
        if (op.mSlot >= slotAddr.size()) slotAddr.resize(op.mSlot + 1, 0);
        if (op.mKind == kOpFree) {
            const uptr a = slotAddr[op.mSlot];
            slotAddr[op.mSlot] = 0;
            // The trace cannot know which allocations failed, so freeing one of those is simply
            // passed over.
            if (a) {
                auto it = std::lower_bound(check.live.begin(), check.live.end(), a,
                                           [](const Live& b, uptr v) { return b.mAddr < v; });
                if (it == check.live.end() || it->mAddr != a) {
                    fail(step, "shadow model lost a block");
                    break;
                }
                // Must come before the free, after which the allocator may use the block's bytes
                // for itself.
                if (!Intact(*it)) {
                    fail(step, "live block's contents changed");
                    break;
                }
                liveBytes -= it->mSize;
                check.live.erase(it);
                // Freed by address alone, as the memory front end does.
                void* p = reinterpret_cast<void*>(a);
                if (!h.FreeByAddress(p)) {
                    fail(step, "no heap owns a live block");
                    break;
                }
            }
        } else {
            void* p;
            if (op.mKind == kOpNew)
                p = h.mem1.Malloc(op.mSize, 0);
            else if (op.mKind == kOpAllocAligned)
                p = h.heap[op.mHeap].Alloc(op.mSize, "", op.mFlags, op.mAlign, op.mOffset);
            else
                p = h.heap[op.mHeap].Alloc(op.mSize, "", op.mFlags);
            // Written before the checks, so that a null or faulty block also appears in the dump.
            dumper.Write(h, step, p);
            if (!p)
                ++r.mFailedAllocs;
            else {
                const uptr a = uptr(p);
                // Without a requested alignment, blocks of more than 8 bytes must lie on 16 and
                // smaller ones on 8.
                const u32 want = op.mKind == kOpAllocAligned ? op.mAlign : (op.mSize > 8 ? 16 : 8);
                // The address plus the offset is what must be aligned: for 64 with offset 16, the
                // block itself lies 48 past a multiple of 64.
                if ((a + op.mOffset) % want) {
                    fail(step, "block misaligned");
                    break;
                }
                // Tested before the insertion, which keeps the model free of overlaps.
                if (check.Overlaps(a, std::max<u32>(op.mSize, 1))) {
                    fail(step, "new block overlaps a live block");
                    break;
                }
                Live b = {a, op.mSize, op.mSlot};
                check.live.insert(std::upper_bound(check.live.begin(), check.live.end(), a,
                                                   [](uptr v, const Live& x) { return v < x.mAddr; }),
                                  b);
                Fill(b);
                slotAddr[op.mSlot] = a;
                liveBytes += op.mSize;
                r.mPeakLiveBytes = std::max(r.mPeakLiveBytes, liveBytes);
                r.mPeakLiveBlocks = std::max(r.mPeakLiveBlocks, u32(check.live.size()));
            }
        }
        r.mStepsDone = step + 1;
        // An interval of 0 turns these checks off; 1000 runs them after steps 999, 1999 and so on.
        if (checkEvery && (step + 1) % checkEvery == 0)
            if (const char* f = check.CheckHeaps(h)) fail(step, f);
    }
    // Blocks the trace never freed have not had their pattern checked yet.
    if (r.mOk)
        for (const Live& b : check.live)
            if (!Intact(b)) {
                fail(r.mStepsDone, "live block's contents changed");
                break;
            }
    // Taken before the remaining blocks are freed, so the figures show the heaps as the trace left
    // them, also after a fault.
    for (int i = 0; i < 2; ++i) {
        StatsWalk w = {&r.mHeap[i]};
        (i ? h.mem2 : h.mem1).WalkChunks(StatsWalk::OnChunk, &w);
    }
    // Give everything back so the heaps shut down empty.
    for (const Live& b : check.live)
        h.FreeByAddress(reinterpret_cast<void*>(b.mAddr));
    return r;
}

} // namespace HeapStress
