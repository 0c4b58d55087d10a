// Seeded traces over both heaps, each heap walked and compared with the
// shadow model after every step. tools/heap_stress runs the same check for a
// million steps; CTest keeps the count small enough for sanitizer builds.
#include "heap_stress.h"

#include <gtest/gtest.h>

TEST(HeapStress, SeededTracesKeepBothHeapsSound) {
    struct Case {
        u32 seed;
        u64 ops;
        u32 maxLive;
    } cases[] = {
        {1, 20000, 512},
        {2, 20000, 64},   // few live blocks: pages empty and refill, cores trim
        {3, 10000, 3000}, // many live blocks: the low heap grows new cores
    };
    for (const Case& c : cases) {
        const HeapStress::Result r = HeapStress::Run(HeapStress::MakeTrace(c.seed, c.ops, c.maxLive), 1);
        EXPECT_TRUE(r.mOk) << "seed " << c.seed << ": " << r.mError;
        EXPECT_EQ(r.mStepsDone, c.ops);
        EXPECT_EQ(r.mFailedAllocs, 0u) << "seed " << c.seed;
    }
}
