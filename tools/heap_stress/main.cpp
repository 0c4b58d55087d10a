// heap_stress --seed S --ops N [--live L] [--check-every K] [--dump FILE] [--seeds M]
// Replays a seeded trace over both heaps, walks them after every step and
// prints the peak use and the fragmentation. --dump writes where every block
// went (core and offset), for comparing two builds of the heaps. --seeds M
// also replays seeds S..S+M-1, each from several start layouts, and prints
// the mean and spread of the fragmentation: one run's figure moves a few
// hundredths with any change of layout, so compare these instead.
#include "heap_stress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseU64(const char* s, unsigned long long* out) {
    char* end = nullptr;
    *out = std::strtoull(s, &end, 0);
    return s && *s && end && *end == 0;
}

constexpr unsigned long long kMaxOps = 50000000;

int Usage() {
    std::fprintf(stderr, "usage: heap_stress --seed S --ops N [--live L] [--check-every K] [--dump FILE] "
                         "[--seeds M]\n");
    return 1;
}

// The same trace after a block of pad bytes is taken from each heap and
// kept: everything after it starts from a shifted layout.
std::vector<HeapStress::Op> WithStartPad(const std::vector<HeapStress::Op>& trace, u32 pad) {
    u32 slots = 0;
    for (const HeapStress::Op& op : trace)
        slots = op.mSlot + 1 > slots ? op.mSlot + 1 : slots;
    std::vector<HeapStress::Op> out;
    out.reserve(trace.size() + 2);
    HeapStress::Op op = {};
    op.mKind = HeapStress::kOpNew;
    op.mSlot = slots;
    op.mSize = pad;
    out.push_back(op);
    op.mKind = HeapStress::kOpAlloc;
    op.mHeap = 1;
    op.mSlot = slots + 1;
    op.mFlags = Zo::Allocator::ICoreAllocator::kFlagNoSmallBlock;
    out.push_back(op);
    out.insert(out.end(), trace.begin(), trace.end());
    return out;
}

// Fragmentation over seeds x start layouts: mean, standard deviation, range.
int Steady(u32 firstSeed, u32 seeds, u64 ops, u32 live) {
    static const u32 kPads[] = {0, 16, 48, 112};
    std::vector<f64> frag[2];
    for (u32 k = 0; k < seeds; ++k) {
        const std::vector<HeapStress::Op> trace = HeapStress::MakeTrace(firstSeed + k, ops, live);
        for (u32 pad : kPads) {
            const HeapStress::Result r = HeapStress::Run(pad ? WithStartPad(trace, pad) : trace, 0);
            if (!r.mOk) {
                std::printf("FAILED: seed %u, start pad %u: %s\n", firstSeed + k, pad, r.mError.c_str());
                return 1;
            }
            for (int h = 0; h < 2; ++h)
                frag[h].push_back(r.mHeap[h].Fragmentation());
        }
    }
    for (int h = 0; h < 2; ++h) {
        f64 sum = 0, lo = 1, hi = 0;
        for (f64 f : frag[h]) {
            sum += f;
            lo = f < lo ? f : lo;
            hi = f > hi ? f : hi;
        }
        const f64 mean = sum / f64(frag[h].size());
        f64 var = 0;
        for (f64 f : frag[h])
            var += (f - mean) * (f - mean);
        const f64 sd = frag[h].size() > 1 ? std::sqrt(var / f64(frag[h].size() - 1)) : 0;
        std::printf(
            "MEM%d over %u seeds x %u start layouts: fragmentation mean %.4f, sd %.4f, range %.4f..%.4f\n",
            h + 1, seeds, u32(sizeof kPads / sizeof kPads[0]), mean, sd, lo, hi);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 1, ops = 1000000, live = 512, every = 1, seeds = 0;
    const char* dumpPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        unsigned long long* target = nullptr;
        if (!std::strcmp(argv[i], "--dump")) {
            if (++i >= argc) return Usage();
            dumpPath = argv[i];
            continue;
        }
        if (!std::strcmp(argv[i], "--seed"))
            target = &seed;
        else if (!std::strcmp(argv[i], "--ops"))
            target = &ops;
        else if (!std::strcmp(argv[i], "--live"))
            target = &live;
        else if (!std::strcmp(argv[i], "--check-every"))
            target = &every;
        else if (!std::strcmp(argv[i], "--seeds"))
            target = &seeds;
        else
            return Usage();
        if (++i >= argc || !ParseU64(argv[i], target)) return Usage();
    }
    if (live == 0 || live > 1000000 || seed > 0xFFFFFFFFull || seeds > 1000 || seed + seeds > 0x100000000ull)
        return Usage();
    // The whole trace is held in memory before it runs.
    if (ops > kMaxOps) {
        std::fprintf(stderr, "heap_stress: --ops %llu: at most %llu steps, the trace is held in memory\n",
                     ops, kMaxOps);
        return 1;
    }

    const std::vector<HeapStress::Op> trace = HeapStress::MakeTrace(u32(seed), ops, u32(live));
    std::FILE* dump = nullptr;
    if (dumpPath && !(dump = std::fopen(dumpPath, "w"))) {
        std::fprintf(stderr, "heap_stress: cannot write %s\n", dumpPath);
        return 1;
    }
    const HeapStress::Result r = HeapStress::Run(trace, u32(every), dump);
    if (dump && std::fclose(dump) != 0) {
        std::fprintf(stderr, "heap_stress: cannot write %s\n", dumpPath);
        return 1;
    }
    std::printf("seed %llu, %llu of %llu steps, checked every %llu\n", seed, (unsigned long long)r.mStepsDone,
                ops, every);
    std::printf("peak use: %llu bytes in %u live blocks; failed allocations: %llu\n",
                (unsigned long long)r.mPeakLiveBytes, r.mPeakLiveBlocks, (unsigned long long)r.mFailedAllocs);
    static const char* const kNames[2] = {"MEM1", "MEM2"};
    for (int h = 0; h < 2; ++h) {
        const HeapStress::HeapStats& s = r.mHeap[h];
        std::printf("%s: core %llu, used %llu, free %llu, largest free %llu, fragmentation %.4f\n", kNames[h],
                    (unsigned long long)s.mCoreBytes, (unsigned long long)s.mUsedBytes,
                    (unsigned long long)s.mFreeBytes, (unsigned long long)s.mLargestFree, s.Fragmentation());
    }
    if (!r.mOk) {
        std::printf("FAILED: %s\n", r.mError.c_str());
        return 1;
    }
    if (seeds && Steady(u32(seed), u32(seeds), ops, u32(live))) return 1;
    std::printf("OK\n");
    return 0;
}
