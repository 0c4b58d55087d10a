// One seeded allocation trace (the stress tool's) replayed single-threaded
// through the game's two heaps and through glibc malloc/free. Prints
// operations per second for each and their ratio.
#include "../benchtable.h"
#include "heap_stress.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr u64 kTraceOps = 1000000;

const std::vector<HeapStress::Op>& Trace(u32 maxLive) {
    static std::map<u32, std::vector<HeapStress::Op>> traces;
    auto it = traces.find(maxLive);
    if (it == traces.end())
        it = traces.emplace(maxLive, HeapStress::MakeTrace(20240601u, kTraceOps, maxLive)).first;
    return it->second;
}

u32 SlotCount(const std::vector<HeapStress::Op>& trace) {
    u32 n = 0;
    for (const auto& op : trace)
        n = op.mSlot + 1 > n ? op.mSlot + 1 : n;
    return n;
}

bool gRefused = false; // a run of the game heaps refused a request: exit 1

// With kCount, answers how many requests came back null (untimed runs only).
template <bool kCount = false>
u64 ReplayGameHeaps(HeapStress::GameHeaps& heaps, const std::vector<HeapStress::Op>& trace,
                    std::vector<void*>& slots) {
    u64 refused = 0;
    for (const HeapStress::Op& op : trace) {
        void*& slot = slots[op.mSlot];
        switch (op.mKind) {
        case HeapStress::kOpFree:
            if (slot) heaps.FreeByAddress(slot);
            slot = nullptr;
            break;
        case HeapStress::kOpNew:
            slot = heaps.mem1.Malloc(op.mSize, 0);
            break;
        case HeapStress::kOpAllocAligned:
            slot = heaps.heap[op.mHeap].Alloc(op.mSize, "", op.mFlags, op.mAlign, op.mOffset);
            break;
        case HeapStress::kOpAlloc:
            slot = heaps.heap[op.mHeap].Alloc(op.mSize, "", op.mFlags);
            break;
        }
        if (slot && op.mKind != HeapStress::kOpFree && op.mSize) *static_cast<char*>(slot) = 0;
        if (kCount) refused += !slot && op.mKind != HeapStress::kOpFree;
    }
    for (void*& slot : slots)
        if (slot) {
            heaps.FreeByAddress(slot);
            slot = nullptr;
        }
    return refused;
}

// The C library has no alignment offset: the same request is an aligned block
// with room in front, the caller's block starting where its offset lands on
// the alignment. Slots hold the blocks as allocated, for free.
inline u32 OffsetPad(const HeapStress::Op& op) {
    return op.mOffset ? op.mAlign - op.mOffset : 0;
}

void ReplayGlibc(const std::vector<HeapStress::Op>& trace, std::vector<void*>& slots) {
    for (const HeapStress::Op& op : trace) {
        void*& slot = slots[op.mSlot];
        char* block;
        switch (op.mKind) {
        case HeapStress::kOpFree:
            std::free(slot);
            slot = nullptr;
            continue;
        case HeapStress::kOpAllocAligned:
            slot = memalign(op.mAlign, op.mSize + OffsetPad(op));
            block = static_cast<char*>(slot) + OffsetPad(op);
            break;
        default:
            slot = std::malloc(op.mSize);
            block = static_cast<char*>(slot);
            break;
        }
        if (slot && op.mSize) *block = 0;
    }
    for (void*& slot : slots) {
        std::free(slot);
        slot = nullptr;
    }
}

// Before any timing: every request of the trace served on both sides, every
// block where its alignment (and offset) puts it, and the game heaps' blocks
// checked against a shadow model (no overlap, contents kept) with full heap
// walks along the way. Prints what failed and answers false.
bool CheckTrace(const std::vector<HeapStress::Op>& trace, u32 maxLive) {
    const HeapStress::Result r = HeapStress::Run(trace, 50000);
    if (!r.mOk || r.mFailedAllocs) {
        std::fprintf(stderr, "trace %u: the game heaps %s (%llu requests refused)\n", maxLive,
                     r.mOk ? "refused requests" : r.mError.c_str(), (unsigned long long)r.mFailedAllocs);
        return false;
    }
    std::vector<void*> slots(SlotCount(trace), nullptr);
    u64 refused = 0, misplaced = 0;
    for (const HeapStress::Op& op : trace) {
        void*& slot = slots[op.mSlot];
        if (op.mKind == HeapStress::kOpFree) {
            std::free(slot);
            slot = nullptr;
            continue;
        }
        const bool aligned = op.mKind == HeapStress::kOpAllocAligned;
        slot = aligned ? memalign(op.mAlign, op.mSize + OffsetPad(op)) : std::malloc(op.mSize);
        const uptr block = uptr(slot) + (aligned ? OffsetPad(op) : 0);
        const u32 want = aligned ? op.mAlign : (op.mSize > 8 ? 16 : 8);
        refused += !slot;
        misplaced += slot && (block + op.mOffset) % want;
    }
    for (void*& slot : slots) {
        std::free(slot);
        slot = nullptr;
    }
    if (refused || misplaced) {
        std::fprintf(stderr, "trace %u: glibc refused %llu requests and misplaced %llu blocks\n", maxLive,
                     (unsigned long long)refused, (unsigned long long)misplaced);
        return false;
    }
    return true;
}

// Each side replays the trace once untimed first, so neither pays for
// touching fresh memory inside the measurement.
void BM_GameHeaps(benchmark::State& state) {
    const auto& trace = Trace(u32(state.range(0)));
    HeapStress::GameHeaps heaps;
    std::vector<void*> slots(SlotCount(trace), nullptr);
    // The heaps as used are checked too: a refused request would be work not done.
    if (ReplayGameHeaps<true>(heaps, trace, slots)) {
        gRefused = true;
        state.SkipWithError("the game heaps refused a request");
    }
    for (auto _ : state)
        ReplayGameHeaps(heaps, trace, slots);
    state.SetItemsProcessed(s64(state.iterations()) * s64(trace.size()));
    if (ReplayGameHeaps<true>(heaps, trace, slots)) {
        gRefused = true;
        state.SkipWithError("the game heaps refused a request");
    }
}

void BM_Glibc(benchmark::State& state) {
    const auto& trace = Trace(u32(state.range(0)));
    std::vector<void*> slots(SlotCount(trace), nullptr);
    ReplayGlibc(trace, slots);
    for (auto _ : state)
        ReplayGlibc(trace, slots);
    state.SetItemsProcessed(s64(state.iterations()) * s64(trace.size()));
}

BENCHMARK(BM_GameHeaps)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glibc)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Nine repetitions of each side, run in a random interleaving, unless the
    // command line says otherwise: the medians then see the same machine
    // load on both sides.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!chosen) {
        args.insert(args.begin() + 1, repetitions);
        args.insert(args.begin() + 2, interleave);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    // Building and freeing the game heaps' cores once moves glibc's mapping
    // threshold up; done first, every glibc repetition runs in that state,
    // whatever the interleaving.
    { HeapStress::GameHeaps warm; }
    for (u32 maxLive : {512u, 4096u})
        if (!CheckTrace(Trace(maxLive), maxLive)) return 1;
    std::printf("both traces checked: every request served on both sides, blocks aligned, the game heaps' "
                "blocks apart and intact\n");
    BenchTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    for (const char* arg : {"512", "4096"}) {
        // Medians of the repetitions.
        const double ours = table.Counter("BM_GameHeaps/" + std::string(arg), "items_per_second");
        const double glibc = table.Counter("BM_Glibc/" + std::string(arg), "items_per_second");
        if (ours > 0 && glibc > 0)
            std::printf(
                "trace with at most %s live blocks: game heaps %.3g ops/s, glibc %.3g ops/s, ratio %.2f\n",
                arg, ours, glibc, ours / glibc);
    }
    benchmark::Shutdown();
    return gRefused ? 1 : 0;
}
