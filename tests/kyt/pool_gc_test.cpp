// Pool managers and the collector.
#include <vector>

#include "support.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytExtObject.h"
#include "Kyt/KytGC.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytPool.h"

using namespace kyttest;

namespace {

constexpr u32 kGranule = VORTA_PoolManager::kGranule;

// The parameter picks singly or doubly linked free lists, so each test body runs once for either
// kind and must hold for both.
class PoolManagerTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { InstallHost(); }
    void TearDown() override {
        // The pool goes first, because the host's count can reach 0 only after the manager has
        // returned its blocks. Tests may therefore leave allocations behind.
        delete mpPool;
        EXPECT_EQ(gHost.nLiveBlocks, 0);
    }
    // Call it once per test: mpPool holds a single manager, and a second call would lose the first
    // without deleting it.
    VORTA_PoolManager* Make(u32 nMain, u32 nOverflow) {
        bool bDoubly = GetParam();
        // 256 is the largest request served from the pools; the test below uses 257 as the first
        // size that goes to the host.
        mpPool = new VORTA_PoolManager(nMain, nOverflow, 4, 256, 0, false, 0, bDoubly, 8, true);
        return mpPool;
    }
    VORTA_PoolManager* mpPool = nullptr;
};

TEST_P(PoolManagerTest, FreedBlockServesTheNextRequestOfItsClass) {
    VORTA_PoolManager* m = Make(4096, 1024);
    EXPECT_EQ(m->BlockSize(10), kGranule);
    // A request for zero bytes still occupies a full granule.
    EXPECT_EQ(m->BlockSize(0), kGranule);
    void* p = m->Allocate(10);
    void* other = m->Allocate(12);
    EXPECT_TRUE(m->Deallocate(other, 12));
    // Free order matters: p is released last, so it sits at the front of the free list with other
    // behind it.
    EXPECT_TRUE(m->Deallocate(p, 10));
    // These sizes all round up to one granule, so each gets p. Returning it inside the loop puts p
    // back in front for the next round.
    for (u32 n = kGranule / 2 + 1; n <= kGranule; ++n) {
        EXPECT_EQ(m->Allocate(n), p) << n;
        m->Deallocate(p, n);
    }
    // One byte more belongs to the next size class, which must not take p. The two requests after
    // it then empty the list, p first and other second.
    EXPECT_NE(m->Allocate(kGranule + 1), p);
    EXPECT_EQ(m->Allocate(1), p);
    EXPECT_EQ(m->Allocate(1), other);
    EXPECT_EQ(m->GetItemsFreed(), 0u);
}

TEST_P(PoolManagerTest, RequestsAboveTheLimitGoToTheHost) {
    VORTA_PoolManager* m = Make(4096, 1024);
    void* p = m->Allocate(257);
    EXPECT_EQ(gHost.allocSizes.back(), 257 + VORTA_PoolManager::kOutsideHeaderSize);
    void* q = m->Allocate(300);
    // Host blocks are linked newest first, so q precedes p. Freeing p removes the tail, and
    // freeing q later removes the head.
    EXPECT_EQ(m->GetFirstOutsideAllocation(), q);
    EXPECT_EQ(m->GetNextOutsideAllocation(q), p);
    // False means the block went back to the host and not to a free list. The size passed must
    // match the allocation, since the header is added to it again for the host's free.
    EXPECT_FALSE(m->Deallocate(p, 257));
    EXPECT_EQ(gHost.freeSizes.back(), 257 + VORTA_PoolManager::kOutsideHeaderSize);
    EXPECT_EQ(m->GetFirstOutsideAllocation(), q);
    EXPECT_EQ(m->GetNextOutsideAllocation(q), nullptr);
    EXPECT_FALSE(m->Deallocate(q, 300));
    EXPECT_EQ(m->GetFirstOutsideAllocation(), nullptr);
}

TEST_P(PoolManagerTest, OverflowPoolsGoInFrontAndOlderRemaindersStillServe) {
    VORTA_PoolManager* m = Make(96, 96);
    const _VORTA_MemPool* pMain = m->GetFirstPool();
    ASSERT_NE(pMain, nullptr);
    u32 nRoom = pMain->mnPoolFree;
    // Keeps the unsigned subtraction below from wrapping and leaves at least one granule for the
    // first request.
    ASSERT_GE(nRoom, 2 * kGranule);
    // Takes all but one granule of the main pool. The next request needs two, does not fit, and
    // forces an overflow pool.
    u8* a = static_cast<u8*>(m->Allocate(nRoom - kGranule));
    u8* b = static_cast<u8*>(m->Allocate(2 * kGranule));
    const _VORTA_MemPool* pOverflow = m->GetFirstPool();
    ASSERT_NE(pOverflow, pMain);
    EXPECT_EQ(pOverflow->mpNextPool, pMain);
    EXPECT_EQ(b, pOverflow->mPoolStart);
    // Uses up the overflow pool, so that the next request has to fall back to the granule left in
    // the main pool, at offset nRoom - kGranule from a.
    while (pOverflow->mnPoolFree >= kGranule)
        m->Allocate(kGranule);
    EXPECT_EQ(m->Allocate(kGranule), a + nRoom - kGranule);
}

#ifdef TORVIK_ASSERTIONS
// A block freed twice, or into a pool it did not come from, stops the
// program where it happens.
TEST_P(PoolManagerTest, ABlockFreedTwiceOrFromElsewhereStopsTheProgram) {
    VORTA_PoolManager* m = Make(4096, 1024);
    void* p = m->Allocate(32);
    m->Allocate(32);
    EXPECT_TRUE(m->Deallocate(p, 32));
    // The death check runs its statement in a child process, so this process keeps its pool intact
    // for the next check and for TearDown.
    EXPECT_DEATH(m->Deallocate(p, 32), "assertion failed");
    alignas(16) static u8 aElsewhere[64];
    EXPECT_DEATH(m->Deallocate(aElsewhere, 32), "assertion failed");
}
#endif

INSTANTIATE_TEST_SUITE_P(FreeLists, PoolManagerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Doubly" : "Singly";
                         });

// Takes no reference: callers store the object somewhere or call AddRef if it has to outlast a
// drain.
KytObject* NewObject() {
    return new KytObject(KytVFT_Object, 8);
}

TEST_F(RuntimeTest, ACycleIsFreedByACollectionAndWhatGlobalHoldsSurvives) {
    KytObject* a = NewObject();
    KytObject* b = NewObject();
    KytObject* kept = NewObject();
    KytObject* keptChild = NewObject();
    Put(a, "other", b);
    Put(b, "other", a);
    Put(kept, "child", keptChild);
    Put(gpGlobalGlobalObject, "kept", kept);
    // Reference counting cannot free a and b, since each still holds the other. They must survive
    // the drain for the collection to prove anything.
    Drain();
    EXPECT_TRUE(IsLive(a));
    EXPECT_TRUE(IsLive(b));
    KytGC::CleanUnreachable();
    EXPECT_FALSE(IsLive(a));
    EXPECT_FALSE(IsLive(b));
    EXPECT_TRUE(IsLive(kept));
    EXPECT_TRUE(IsLive(keptChild));
    // A mark left on a survivor would make a later collection take it for reachable.
    for (KytValue* p : LiveValues())
        EXPECT_FALSE(p->getGCMark());
}

// An extension too large for the pool's classes lives in a host block.
class BigExtension : public KytExtObject {
  public:
    BigExtension() : KytExtObject(4) {}
    const char* GetName() override { return "big"; }
    void Initialize() override {}
    char mPayload[4096];
};

TEST_F(RuntimeTest, UnreachableValuesInHostBlocksAreCollected) {
    KytObject* a = NewObject();
    auto* big1 = new BigExtension();
    auto* big2 = new BigExtension();
    EXPECT_TRUE(gpGCPoolManager->IsOutsideAllocation(big1));
    EXPECT_EQ(big1->mnObjectSize, sizeof(BigExtension));
    Put(big1, "peer", big2);
    Put(big2, "peer", big1);
    // Ties the plain object into the loop, so the collector has to follow links from a host block
    // to a and back again.
    Put(big1, "obj", a);
    Put(a, "big", big1);
    // Values that counting alone can free go before nBefore is taken, so the drop of 3 is exactly
    // a, big1 and big2.
    Drain();
    size_t nBefore = LiveValues().size();
    KytGC::CleanUnreachable();
    EXPECT_EQ(LiveValues().size(), nBefore - 3);
    EXPECT_FALSE(IsLive(big1));
    EXPECT_FALSE(IsLive(big2));
}

class CollectorTest : public PoolTest {};

TEST_F(CollectorTest, ARootSurvivesPartialCollectionsButNotCleanAll) {
    KytObject* root = NewObject();
    KytObject* held = NewObject();
    KytObject* counted = NewObject();
    root->AddRef();
    // The root mark, not the reference taken above, is what protects root, and held survives
    // because root refers to it.
    root->setGCRoot(1);
    Put(root, "held", held);
    // A counted reference alone does not save a value from the collector.
    counted->AddRef();
    gpValuesToRelease->ReleaseValues();
    KytGC::CleanUnreachable();
    // A second run shows that the root mark is not used up by the first.
    KytGC::CleanUnreachable();
    EXPECT_TRUE(IsLive(root));
    EXPECT_TRUE(IsLive(held));
    EXPECT_FALSE(IsLive(counted));
    // Unlike the partial collections, this one disregards the root mark, so root and held go too.
    KytGC::CleanAll();
    EXPECT_TRUE(LiveValues().empty());
}

} // namespace
