// Block pools and the memory hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VDbExt.h"
#include "vdb_fixture.h"

namespace vdbtest {
namespace {

// Tests a block pool's hand-out, reuse, growth and reset, and how the memory hooks choose a heap
// and report failure. g_mem shows the live heap blocks and the last request, and its failAfter
// makes requests fail on demand. The pool tests share one pool member: a test initializes it, and
// TearDown releases it before the base fixture goes. The hook tests start the hooks in SetUp and
// clear the override heap before shutting them down, so no override reaches the next test.
class PoolTest : public VDbTest {
  protected:
    VDbMemPool_t pool{};
    void TearDown() override {
        _VDbMemPoolDeinit(&pool);
        VDbTest::TearDown();
    }
    // Blocks handed out before the pool answers VDB_ERROR_NOMEM.
    u32 Drain(std::vector<void*>* taken = nullptr) {
        // Ends only when the pool is refused more memory, so callers use pools without growth; a
        // growing one would run until the heap gives out.
        u32 n = 0;
        void* p = nullptr;
        while (__VDbMemPoolAlloc(&pool, &p) == VDB_ERROR_NONE) {
            if (taken) taken->push_back(p);
            ++n;
        }
        EXPECT_EQ(p, nullptr);
        return n;
    }
};

TEST_F(PoolTest, FirstChunkCountWithoutGrowth) {
    struct Case {
        u16 asked;
        u32 handedOut;
    } cases[] = {{0, 10}, {4, 10}, {5, 5}, {37, 37}};
    for (const Case& c : cases) {
        ASSERT_EQ(_VDbMemPoolInit(&pool, kDbHeap, 12, c.asked, 0), VDB_ERROR_NONE);
        EXPECT_EQ(Drain(), c.handedOut) << "asked " << c.asked;
        _VDbMemPoolDeinit(&pool);
    }
}

TEST_F(PoolTest, GivenBackBlocksAreReusedLastFirst) {
    ASSERT_EQ(_VDbMemPoolInit(&pool, kDbHeap, 20, 5, 0), VDB_ERROR_NONE);
    std::vector<void*> taken;
    ASSERT_EQ(Drain(&taken), 5u);
    // Freed in the order 1, 3 and handed out as 3, 1; the third request fails, so neither block is
    // given twice.
    __VDbMemPoolFree(&pool, taken[1]);
    __VDbMemPoolFree(&pool, taken[3]);
    void* p = nullptr;
    ASSERT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NONE);
    EXPECT_EQ(p, taken[3]);
    ASSERT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NONE);
    EXPECT_EQ(p, taken[1]);
    EXPECT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NOMEM);
}

TEST_F(PoolTest, GrowsByChunksAndBlocksDoNotOverlap) {
    const u32 size = 13; // rounded up so a free block can hold its link
    ASSERT_EQ(_VDbMemPoolInit(&pool, kDbHeap, size, 5, 3), VDB_ERROR_NONE);
    EXPECT_EQ(pool.chunkSize % sizeof(void*), 0u);
    std::vector<u8*> blocks;
    // 5 blocks from the first chunk and 3 from each grown one make exactly 11, so two growths are
    // needed.
    for (u32 i = 0; i < 11; ++i) {
        void* p = nullptr;
        ASSERT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NONE);
        // Fills the whole asked size with the block's number; a neighbour or a pool link reaching
        // into it would show when all are read back.
        memset(p, int(i), size);
        blocks.push_back(static_cast<u8*>(p));
    }
    EXPECT_EQ(g_mem.live, 4 + 1 + 2) << "engine pools, the first chunk and two grown ones";
    for (u32 i = 0; i < blocks.size(); ++i)
        for (u32 b = 0; b < size; ++b)
            ASSERT_EQ(blocks[i][b], i);
}

TEST_F(PoolTest, HeapFailureWhileGrowingLeavesThePoolUsable) {
    ASSERT_EQ(_VDbMemPoolInit(&pool, kDbHeap, 8, 5, 5), VDB_ERROR_NONE);
    void* p = nullptr;
    for (u32 i = 0; i < 5; ++i)
        ASSERT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NONE);
    // The first chunk is used up, so the next request has to go to the heap and meets the failure.
    g_mem.failAfter = 0;
    EXPECT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NOMEM);
    EXPECT_EQ(p, nullptr);
    g_mem.failAfter = -1;
    EXPECT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NONE);
    EXPECT_NE(p, nullptr);
}

TEST_F(PoolTest, ResetReleasesEveryChunkAndStartsAgain) {
    ASSERT_EQ(_VDbMemPoolInit(&pool, kDbHeap, 8, 5, 2), VDB_ERROR_NONE);
    void* p = nullptr;
    // 5 + 2 + 2 blocks, which is three chunks.
    for (u32 i = 0; i < 9; ++i)
        ASSERT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NONE);
    const s32 before = g_mem.live;
    ASSERT_EQ(_VDbMemPoolReset(&pool), VDB_ERROR_NONE);
    EXPECT_EQ(g_mem.live, before - 2) << "three chunks released, one made";
    // Turns growth off so that Drain stops after the new first chunk.
    pool.chunkCount = 0;
    EXPECT_EQ(Drain(), 5u);
}

TEST_F(PoolTest, FirstChunkFailureIsReported) {
    g_mem.failAfter = 0;
    EXPECT_EQ(_VDbMemPoolInit(&pool, kDbHeap, 8, 5, 0), VDB_ERROR_NOMEM);
    // A non-null start shows that the failing call itself clears p.
    void* p = &p;
    EXPECT_EQ(__VDbMemPoolAlloc(&pool, &p), VDB_ERROR_NOMEM);
    EXPECT_EQ(p, nullptr);
}

class HookTest : public VDbTest {
  protected:
    void SetUp() override {
        VDbTest::SetUp();
        const MemHeapDef_t def = {"DB", kDbHeap, 0x0111F000, 0xE1000, 8, 10};
        VDbExtInit(&def);
    }
    void TearDown() override {
        VDbExtMemSetOverrideHeapID(0);
        VDbExtShutdown();
        VDbTest::TearDown();
    }
};

TEST_F(HookTest, EveryDatabaseGetsTheHeapDefinitionsId) {
    for (u32 ref : {0xFFFFFFFFu, FourCC('b', 'd', 'm', 'g'), 1u}) {
        u32 id = 0;
        EXPECT_EQ(VDbExtMemInit(ref, 921600, &id), VDB_ERROR_NONE);
        EXPECT_EQ(id, kDbHeap);
    }
}

TEST_F(HookTest, OverrideHeapTakesEveryAllocationUntilCleared) {
    void* p = nullptr;
    // The setter returns the ID it replaces: 0 at first, then 1 when the override is cleared
    // below.
    EXPECT_EQ(VDbExtMemSetOverrideHeapID(1), 0u);
    for (u32 id : {kDbHeap, 0u, 0x40000000u}) {
        ASSERT_EQ(VDbExtMemAlloc(id, 32, &p), VDB_ERROR_NONE);
        EXPECT_EQ(g_mem.lastHeap, 1u);
        VDbExtMemFree(id, p, 32);
        ASSERT_EQ(VDbExtMemAllocTemp(id, 32, &p), VDB_ERROR_NONE);
        EXPECT_EQ(g_mem.lastHeap, 1u);
        VDbExtMemFree(id, p, 32);
    }
    EXPECT_EQ(VDbExtMemSetOverrideHeapID(0), 1u);
    ASSERT_EQ(VDbExtMemAlloc(0x40000000, 32, &p), VDB_ERROR_NONE);
    EXPECT_EQ(g_mem.lastHeap, 0x40000000u);
    VDbExtMemFree(0, p, 32);
}

TEST_F(HookTest, AllocationFlagsAndFailures) {
    void* p = nullptr;
    ASSERT_EQ(VDbExtMemAlloc(kDbHeap, 8, &p), VDB_ERROR_NONE);
    EXPECT_EQ(g_mem.lastFlags, 0u);
    VDbExtMemFree(kDbHeap, p, 8);
    ASSERT_EQ(VDbExtMemAllocTemp(kDbHeap, 8, &p), VDB_ERROR_NONE);
    EXPECT_EQ(g_mem.lastFlags, 0x04u);
    VDbExtMemFree(kDbHeap, p, 8);

    g_mem.failAfter = 0;
    p = &p;
    EXPECT_EQ(VDbExtMemAlloc(kDbHeap, 8, &p), VDB_ERROR_NOMEM);
    EXPECT_EQ(p, nullptr);
}

TEST_F(HookTest, ReallocFailsAndKeepsTheOldBlock) {
    void* p = nullptr;
    ASSERT_EQ(VDbExtMemAlloc(kDbHeap, 16, &p), VDB_ERROR_NONE);
    memcpy(p, "fifteen chars..", 16);
    void* q = &q;
    // This test makes no heap request fail, so the refusal comes from the hook itself; p keeps its
    // contents and is still the caller's to free with the old size.
    EXPECT_EQ(VDbExtMemRealloc(kDbHeap, p, 16, 64, &q), VDB_ERROR_NOMEM);
    EXPECT_EQ(q, nullptr);
    EXPECT_STREQ(static_cast<char*>(p), "fifteen chars..");
    VDbExtMemFree(kDbHeap, p, 16);
}

} // namespace
} // namespace vdbtest
