// heap_stress --seed S --ops N [--live L] [--check-every K] [--dump FILE]
// Replays a seeded trace over both heaps, walks them after every step and
// prints the peak use and the fragmentation. --dump writes where every block
// went (core and offset), for comparing two builds of the heaps.
#include "heap_stress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseU64(const char* s, unsigned long long* out) {
    char* end = nullptr;
    *out = std::strtoull(s, &end, 0);
    return s && *s && end && *end == 0;
}

int Usage() {
    std::fprintf(stderr, "usage: heap_stress --seed S --ops N [--live L] [--check-every K] [--dump FILE]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 1, ops = 1000000, live = 512, every = 1;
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
        else
            return Usage();
        if (++i >= argc || !ParseU64(argv[i], target)) return Usage();
    }
    if (live == 0 || live > 1000000 || seed > 0xFFFFFFFFull) return Usage();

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
    std::printf("OK\n");
    return 0;
}
