// Randomized heap traces over the game's two heaps, and a checker that
// compares the heaps with a shadow model after every step.
#pragma once

#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "types.h"

#include <cstdio>
#include <string>
#include <vector>

namespace HeapStress {

enum OpKind : u8 {
    kOpAlloc,        // GenSOAAlloc::Alloc (small-block pools first)
    kOpAllocAligned, // GenSOAAlloc::Alloc with alignment and offset
    kOpNew,          // the plain operator new: the MEM1 general allocator, low end
    kOpFree,         // freed by address, as MemFree does
};

struct Op {
    OpKind mKind;
    u8 mHeap; // 0 low (MEM1), 1 high (MEM2)
    u32 mSlot;
    u32 mSize;
    u32 mAlign;
    u32 mOffset;
    u32 mFlags;
};

// The two heaps as the start-up builds them: a fixed 52 MiB high heap that
// never grows, a low heap that takes cores from the system, each behind a
// small-block allocator.
struct GameHeaps {
    static constexpr u32 kMem2Size = 0x3400000;
    GameHeaps();
    ~GameHeaps();
    GameHeaps(const GameHeaps&) = delete;
    GameHeaps& operator=(const GameHeaps&) = delete;

    // Freed by address alone, as the memory front end frees. The high heap
    // owns exactly its one fixed core, so one range check picks the heap.
    bool FreeByAddress(void* p) {
        const uptr a = reinterpret_cast<uptr>(p), base = reinterpret_cast<uptr>(mem2Core);
        // The heap by index, not by branch: frees come from both in no pattern.
        return heap[a - base < kMem2Size].FreeSafe(p, 0);
    }

    void* mem2Core;
    Zo::Allocator::GeneralAllocator mem2;
    Zo::Allocator::GeneralAllocator mem1;
    Zo::KQ::GenSOAAlloc heap[2]; // 0 low, 1 high
    Zo::Allocator::SmallBlockAllocator* sba[2];
};

// A seeded trace of n operations; slots name live blocks, at most maxLive at once.
std::vector<Op> MakeTrace(u32 seed, u64 n, u32 maxLive);

struct HeapStats {
    u64 mCoreBytes;
    u64 mUsedBytes;
    u64 mFreeBytes;
    u64 mLargestFree;
    f64 Fragmentation() const { return mFreeBytes ? 1.0 - f64(mLargestFree) / f64(mFreeBytes) : 0.0; }
};

struct Result {
    bool mOk;
    std::string mError; // first fault found, with the step
    u64 mStepsDone;
    u64 mPeakLiveBytes;
    u32 mPeakLiveBlocks;
    u64 mFailedAllocs;
    HeapStats mHeap[2]; // at the end
};

// Replays the trace over freshly built heaps (as the start-up builds them),
// checking every heap after each step when checkEvery is 1. With a dump
// file, writes one line per allocation: the step, then the general
// allocator holding the block (MEM1 or MEM2), the index of its core block
// in order of first use and the block's offset from that core's start, or
// "null". The same trace over the same heap code writes the same lines.
Result Run(const std::vector<Op>& trace, u32 checkEvery = 1, std::FILE* dump = nullptr);

} // namespace HeapStress
