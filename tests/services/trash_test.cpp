// Deferred frees: rings of heap blocks and container nodes flushed per frame.
#include "AllocManager/AllocManager.h"
#include "DS.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "Mem.h"
#include "Trash.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One small heap serves both heap slots, so MemFree finds every block.
class TrashTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite. The storage and both allocators are static because the
    // AllocManagerC instance keeps using them through every test, after this function has
    // returned.
    static void SetUpTestSuite() {
        static std::vector<u8> core(1 << 20);
        static Zo::Allocator::GeneralAllocator general;
        static Zo::KQ::GenSOAAlloc heap;
        general.Init(core.data(), u32(core.size()), false, false, nullptr);
        heap.SetGeneralAllocator(&general);
        s_General = &general;
        Zo::KQ::AllocManagerC::GetInstance()->Init(&heap, Zo::KQ::AllocManagerC::kGenSOAAlloc, &heap,
                                                   Zo::KQ::AllocManagerC::kGenSOAAlloc);
    }

    void SetUp() override {
        DSInit();
        pool = DSNewNodeHandler(MEM_HEAP_LO, 8, 16, nullptr);
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        // Order matters: shutting the trash down releases queued nodes into the pool, so the pool
        // must still exist, and the pool has to go before the container system that made it.
        TrashShutdown();
        DSDelNodeHandler(pool);
        DSShutdown();
    }

    static bool IsAllocated(const void* p) {
        return s_General->ValidateAddress(p, Zo::Allocator::GeneralAllocator::kAddressTypeAllocated) !=
               nullptr;
    }
    // The tests read this statistic as the number of nodes in use: it is 1 after a single
    // DSNewNode.
    u32 PoolUsed() { return DSGetNodeHandlerStat(pool, 1); }

    static Zo::Allocator::GeneralAllocator* s_General;
    DSNodeHPriv_t* pool = nullptr;
};

Zo::Allocator::GeneralAllocator* TrashTest::s_General = nullptr;

TEST_F(TrashTest, RefusesWorkWhileInactiveAndRingSizesThatAreNotPowersOfTwo) {
    void* block = MemAllocMem(32, 0, 0);
    EXPECT_FALSE(TrashAddMem(MEM_HEAP_HI, block));
    // A refused node is not taken over, so it stays in use and still counts as 1 after the flush
    // below.
    EXPECT_FALSE(TrashAddDSNode(pool, DSNewNode(pool)));
    TrashFlushFrame();
    EXPECT_TRUE(IsAllocated(block));
    EXPECT_EQ(PoolUsed(), 1u);

    // Zero is refused as well as 6 and 12, and one bad size is enough to fail the call even when
    // the other is valid.
    for (auto [ds, mem] : {std::pair<u32, u32>{0, 4}, {4, 0}, {6, 4}, {4, 12}}) {
        EXPECT_FALSE(TrashInit(ds, mem)) << ds << ", " << mem;
    }
    ASSERT_TRUE(TrashInit(4, 4));
    EXPECT_FALSE(TrashInit(4, 4)) << "already initialised";
    MemFree(block);
}

// Rings of 4 hold 3 entries; three rounds make both indexes wrap.
TEST_F(TrashTest, FlushReleasesEverythingQueuedAcrossTheWrap) {
    ASSERT_TRUE(TrashInit(4, 4));
    // Each round queues three entries in a ring of four slots, so if round 0 uses slots 0 to 2,
    // round 1 runs over the end with 3, 0 and 1.
    for (int round = 0; round < 3; round++) {
        std::vector<void*> blocks;
        for (int i = 0; i < 3; i++) {
            blocks.push_back(MemAllocMem(48, 0, 0));
            ASSERT_TRUE(TrashAddMem(MEM_HEAP_HI, blocks.back())) << round << " " << i;
            ASSERT_TRUE(TrashAddDSNode(pool, DSNewNode(pool))) << round << " " << i;
        }
        // Refused entries stay with the caller, so this pair survives the flush and is freed by
        // hand at the end of the round.
        void* extraBlock = MemAllocMem(48, 0, 0);
        void* extraNode = DSNewNode(pool);
        EXPECT_FALSE(TrashAddMem(MEM_HEAP_HI, extraBlock)) << "ring full";
        EXPECT_FALSE(TrashAddDSNode(pool, extraNode)) << "ring full";
        for (void* b : blocks) {
            EXPECT_TRUE(IsAllocated(b)) << "nothing released before the flush";
        }
        // Three queued nodes and the refused one are in use; after the flush only the refused one
        // is left.
        EXPECT_EQ(PoolUsed(), 4u);

        TrashFlushFrame();
        // This has to run before anything new is allocated, since a reused address would look
        // allocated again.
        for (void* b : blocks) {
            EXPECT_FALSE(IsAllocated(b)) << round;
        }
        EXPECT_EQ(PoolUsed(), 1u) << round;
        MemFree(extraBlock);
        DSDelNode(pool, extraNode);
    }
}

TEST_F(TrashTest, LatencyDelaysTheFlushByThatManyFrames) {
    ASSERT_TRUE(TrashInit(4, 4));
    void* block = MemAllocMem(64, 0, 0);
    ASSERT_TRUE(TrashAddMem(MEM_HEAP_HI, block));
    // With a latency of 2 the first two flushes leave the block alone and the third one frees it.
    _Trash.nLatency = 2;
    TrashFlushFrame();
    TrashFlushFrame();
    EXPECT_TRUE(IsAllocated(block));
    TrashFlushFrame();
    EXPECT_FALSE(IsAllocated(block));
}

TEST_F(TrashTest, ShutdownReleasesWhatIsStillQueued) {
    ASSERT_TRUE(TrashInit(4, 4));
    void* block = MemAllocMem(64, 0, 0);
    ASSERT_TRUE(TrashAddMem(MEM_HEAP_HI, block));
    ASSERT_TRUE(TrashAddDSNode(pool, DSNewNode(pool)));
    // The latency is set high to show that shutdown does not wait for it: block and node are
    // released at once, without a single flush.
    _Trash.nLatency = 5;
    TrashShutdown();
    EXPECT_FALSE(IsAllocated(block));
    EXPECT_EQ(PoolUsed(), 0u);
    EXPECT_FALSE(TrashAddMem(MEM_HEAP_HI, nullptr)) << "inactive again";
    EXPECT_TRUE(TrashInit(8, 8)) << "can start again";
}

} // namespace
