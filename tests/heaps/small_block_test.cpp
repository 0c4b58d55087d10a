// The small-block allocator and the heap allocator in front of it, built as
// the start-up builds the high heap.
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

using Zo::Allocator::GeneralAllocator;
using Zo::Allocator::SmallBlockAllocator;
using Zo::KQ::GenSOAAlloc;
typedef SmallBlockAllocator SBA;

namespace {

void* AllocFunction(SBA*, u32 size, u32 align, u32 offset, void* ctx) {
    return static_cast<GeneralAllocator*>(ctx)->MallocAligned(size, align, offset, 1);
}
void FreeFunction(SBA*, void* p, void* ctx) {
    static_cast<GeneralAllocator*>(ctx)->Free(p);
}

const u16 kHighSizes[] = {8, 16, 32, 48, 64, 136, 160, 256, 0};
const u16 kPageSize = u16(SBA::CoreBlockOverhead() + 1024);

class SmallBlockTest : public ::testing::Test {
  protected:
    static constexpr u32 kCoreSize = 4 << 20;

    void Build(u16 initPages, u16 growPages) {
        m_Core = std::aligned_alloc(4096, kCoreSize);
        m_GA.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
        ASSERT_TRUE(m_GA.AddCore(m_Core, kCoreSize, false));
        m_Heap.SetGeneralAllocator(&m_GA);
        SBA::Parameters params(kPageSize, initPages, growPages, 8, 64);
        params.mnCustomPoolSize = kHighSizes;
        void* mem = m_Heap.Alloc(sizeof(SBA), "SmallBlockAllocator", 1);
        m_SBA = new (mem) SBA(params, AllocFunction, FreeFunction, &m_GA, &m_GA);
        m_SBA->SetOption(SBA::kOptionMaxWastePerChunk, 16);
        m_Heap.SetSmallBlockAllocator(m_SBA);
    }
    void SetUp() override { Build(500, 6); }
    void TearDown() override {
        EXPECT_EQ(m_SBA->CheckPools(), nullptr);
        EXPECT_EQ(m_GA.CheckHeap(), nullptr);
        m_Heap.SetSmallBlockAllocator(nullptr);
        m_SBA->~SBA();
        m_Heap.Free(m_SBA);
        m_GA.Shutdown();
        std::free(m_Core);
    }

    // The pool chunk size serving p, or 0 when p is not a small block.
    u32 PoolChunkOf(u32 size) const {
        const s32 i = m_SBA->GetPoolIndex(size);
        return i < 0 ? 0 : m_SBA->GetPoolChunkSize(u32(i));
    }
    bool InPages(const void* p) const {
        struct Ctx {
            const void* p;
            bool in;
        } ctx = {p, false};
        m_SBA->WalkBlocks(
            [](const void* b, u32 n, void* c) {
                Ctx* x = static_cast<Ctx*>(c);
                if (x->p >= b && x->p < static_cast<const char*>(b) + n) x->in = true;
            },
            &ctx);
        return ctx.in;
    }

    void* m_Core = nullptr;
    GeneralAllocator m_GA;
    GenSOAAlloc m_Heap;
    SBA* m_SBA = nullptr;
};

TEST_F(SmallBlockTest, SizesMapToPoolsOrTheGeneralAllocator) {
    // Pool sizes above 8 are kept multiples of 16 on the host: 136 serves as 144.
    struct Case {
        u32 size;
        u32 chunk; // 0: the general allocator
    } cases[] = {
        {0, 8},     {1, 8},   {8, 8},     {9, 16},    {20, 32},   {33, 48},   {48, 48},
        {49, 64},   {64, 64}, {72, 0},    {121, 0},   {130, 144}, {136, 144}, {150, 160},
        {160, 160}, {161, 0}, {240, 256}, {256, 256}, {257, 0},   {4000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PoolChunkOf(c.size), c.chunk) << c.size;
        void* p = m_Heap.Alloc(c.size, "", 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(InPages(p), c.chunk != 0) << c.size;
        EXPECT_EQ(uptr(p) % (c.chunk == 8 ? 8 : 16), 0u) << c.size;
        EXPECT_TRUE(m_Heap.FreeSafe(p, 0));
    }
}

TEST_F(SmallBlockTest, AlignedRequests) {
    struct Case {
        u32 size, align, offset;
        bool small;
    } cases[] = {
        {40, 16, 0, true},                        // the 48 pool is a multiple of 16
        {8, 16, 0, true},                         // the 8 pool is not: the 16 pool is next
        {40, 64, 0, false},                       // 64 is the next multiple of 64, but wastes too much
        {60, 64, 0, true},   {40, 16, 16, false}, // any offset goes to the general allocator
        {16, 128, 0, false},                      // beyond the largest alignment served
    };
    for (const Case& c : cases) {
        void* p = m_Heap.Alloc(c.size, "", 0, c.align, c.offset);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(InPages(p), c.small) << c.size << "/" << c.align;
        EXPECT_EQ((uptr(p) + c.offset) % c.align, 0u) << c.size << "/" << c.align;
        m_Heap.Free(p);
    }
}

TEST_F(SmallBlockTest, InteriorPointerFreesItsChunk) {
    char* p = static_cast<char*>(m_Heap.Alloc(30, "", 0));
    ASSERT_TRUE(InPages(p));
    EXPECT_TRUE(m_Heap.FreeSafe(p + 4, 0));
    EXPECT_EQ(m_Heap.Alloc(30, "", 0), p);
}

TEST_F(SmallBlockTest, FlagKeepsRequestsOutOfThePools) {
    void* p = m_Heap.Alloc(16, "", Zo::Allocator::ICoreAllocator::kFlagNoSmallBlock);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(InPages(p));
    EXPECT_EQ(m_GA.ValidateAddress(p, GeneralAllocator::kAddressTypeSpecific), p);
    m_Heap.Free(p);
}

TEST_F(SmallBlockTest, GeneralRequestsComeFromTheHighEnd) {
    void* p = m_Heap.Alloc(1000, "", 0);
    // Carved from the top's upper end: the chunk just above the top.
    struct Ctx {
        const void* afterTop = nullptr;
        bool topSeen = false;
    } ctx;
    m_GA.WalkChunks(
        [](const GeneralAllocator::ChunkInfo& info, void* c) {
            Ctx* x = static_cast<Ctx*>(c);
            if (x->topSeen) {
                x->afterTop = info.mpData;
                return false;
            }
            x->topSeen = info.mbTop;
            return true;
        },
        &ctx);
    EXPECT_EQ(ctx.afterTop, p);
    m_Heap.Free(p);
}

TEST_F(SmallBlockTest, FreeSafeAnswersOwnership) {
    void* small = m_Heap.Alloc(16, "", 0);
    void* general = m_Heap.Alloc(5000, "", 0);
    void* foreign = std::malloc(32);
    int onStack = 0;
    EXPECT_FALSE(m_Heap.FreeSafe(foreign, 0));
    EXPECT_FALSE(m_Heap.FreeSafe(&onStack, 0));
    EXPECT_FALSE(m_SBA->FreeSafe(general, 0)) << "general blocks are not the pools'";
    EXPECT_TRUE(m_SBA->FreeSafe(nullptr, 0));
    EXPECT_TRUE(m_Heap.FreeSafe(small, 0));
    EXPECT_TRUE(m_Heap.FreeSafe(general, 0));
    std::free(foreign);
}

TEST_F(SmallBlockTest, HostilePointersIntoPagesChangeNothing) {
    // Addresses in a page-pool block that name no chunk (block header, page
    // header) are the pools' memory but free nothing.
    char* p = static_cast<char*>(m_Heap.Alloc(64, "", 0));
    const void* block = nullptr;
    m_SBA->WalkBlocks([](const void* b, u32, void* ctx) { *static_cast<const void**>(ctx) = b; }, &block);
    ASSERT_NE(block, nullptr);
    char* page = p - (uptr(p) - uptr(block) - SBA::CoreBlockOverhead()) % kPageSize;
    EXPECT_TRUE(m_SBA->FreeSafe(const_cast<void*>(block), 0));
    EXPECT_TRUE(m_SBA->FreeSafe(page + 8, 0));
    EXPECT_EQ(m_SBA->CheckPools(), nullptr);
    m_Heap.Free(p);
}

// Under AddressSanitizer the heaps poison what they do not hand out: a write
// past a block, into a freed block or into free space is caught at the write.
TEST_F(SmallBlockTest, OverflowsAreCaughtAtTheWrite) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs AddressSanitizer";
#else
    volatile char* small = static_cast<char*>(m_Heap.Alloc(20, "small", 0));
    volatile char* large = static_cast<char*>(m_Heap.Alloc(5000, "large", 0));
    ASSERT_TRUE(InPages(const_cast<char*>(small)));
    ASSERT_FALSE(InPages(const_cast<char*>(large)));
    small[19] = 1;
    large[4999] = 1;
    EXPECT_DEATH(small[20] = 1, "use-after-poison");
    EXPECT_DEATH(large[5000] = 1, "use-after-poison");
    EXPECT_DEATH(large[-1] = 1, "use-after-poison"); // the chunk header
    volatile char* aligned = static_cast<char*>(m_Heap.Alloc(100, "aligned", 0, 256, 0));
    aligned[99] = 1;
    EXPECT_DEATH(aligned[100] = 1, "use-after-poison");
    m_Heap.Free(const_cast<char*>(small), 0);
    m_Heap.Free(const_cast<char*>(large), 0);
    EXPECT_DEATH(small[0] = 1, "use-after-poison");
    EXPECT_DEATH(large[0] = 1, "use-after-poison");
    m_Heap.Free(const_cast<char*>(aligned), 0);
#endif
}

class SmallPagePoolTest : public SmallBlockTest {
  protected:
    void SetUp() override { Build(2, 1); }
};

TEST_F(SmallPagePoolTest, EmptyPagesStayUntilThePagePoolNeedsMemory) {
    const u32 pool32 = u32(m_SBA->GetPoolIndex(32));
    const u32 pool64 = u32(m_SBA->GetPoolIndex(64));
    const u32 perPage32 = 1024 / 32;
    // Free bytes of the pools; with idle pages whole, an empty page counts
    // the same in its pool as in the page pool.
    const auto freeBytes = [this](bool idleWhole) {
        u64 n = 0;
        m_SBA->WalkFree([](const void*, u32 size, void* ctx) { *static_cast<u64*>(ctx) += size; }, &n,
                        idleWhole);
        return n;
    };
    const u64 before = freeBytes(true);
    EXPECT_EQ(freeBytes(false), before);
    std::vector<void*> held;
    for (u32 i = 0; i < perPage32; ++i)
        held.push_back(m_Heap.Alloc(32, "", 0));
    EXPECT_EQ(m_SBA->GetPageCount(s32(pool32)), 1u);
    m_Heap.Free(held.back());
    held.pop_back();
    EXPECT_EQ(freeBytes(true), freeBytes(false)) << "a page in use counts its free chunks";
    EXPECT_LT(freeBytes(true), before);
    for (void* p : held)
        m_Heap.Free(p);
    EXPECT_EQ(m_SBA->GetPageCount(s32(pool32)), 1u) << "an empty page stays with its pool";
    EXPECT_EQ(m_SBA->GetPageCount(-1), 1u);
    EXPECT_EQ(freeBytes(true), before);
    EXPECT_LT(freeBytes(false), before) << "its chunks leave out the page's header";

    // The 64 pool takes the last free page, then needs another: the page
    // pool collects the empty 32 page instead of growing.
    held.clear();
    for (u32 i = 0; i < 2 * 1024 / 64; ++i)
        held.push_back(m_Heap.Alloc(64, "", 0));
    EXPECT_EQ(m_SBA->GetPageCount(s32(pool32)), 0u);
    EXPECT_EQ(m_SBA->GetPageCount(s32(pool64)), 2u);
    EXPECT_EQ(m_SBA->GetPagePoolBlockCount(), 1u);

    // A third page now needs a new page-pool block of one page.
    held.push_back(m_Heap.Alloc(64, "", 0));
    EXPECT_EQ(m_SBA->GetPagePoolBlockCount(), 2u);
    for (void* p : held)
        m_Heap.Free(p);
}

TEST(SmallBlockParameters, BadParametersLeaveTheAllocatorEmpty) {
    static const u16 kNoSizes[] = {0};
    static const u16 kDescending[] = {64, 32, 0};
    GeneralAllocator ga;
    ga.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x40000);
    struct Case {
        u16 pageSize, step;
        const u16* sizes;
    } cases[] = {
        {u16(SBA::CoreBlockOverhead()), 8, kHighSizes}, // no room for a chunk
        {kPageSize, 0, kHighSizes},                     // no table step
        {kPageSize, 8, kNoSizes},                       // no sizes
        {kPageSize, 8, kDescending},                    // not ascending: only 64 kept
    };
    for (const Case& c : cases) {
        SBA::Parameters params(c.pageSize, 4, 1, c.step, 64);
        params.mnCustomPoolSize = c.sizes;
        SBA sba(params, AllocFunction, FreeFunction, &ga, &ga);
        if (c.sizes[0] == 64) {
            EXPECT_EQ(sba.GetPoolCount(), 1u);
            continue;
        }
        EXPECT_EQ(sba.GetPoolCount(), 0u);
        EXPECT_EQ(sba.Malloc(16), nullptr);
    }
    EXPECT_EQ(ga.CheckHeap(), nullptr);
}

// A null block is the heap's while its pools are up, and nobody's otherwise.
TEST(SmallBlockParameters, NullFreeIsTheHeapsOnlyWhilePoolsAreUp) {
    GeneralAllocator ga;
    ga.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x40000);
    SBA::Parameters good(kPageSize, 4, 1, 8, 64);
    good.mnCustomPoolSize = kHighSizes;
    SBA::Parameters bad(kPageSize, 4, 1, 0, 64);
    enum Pools { kNone, kFailedInit, kUp, kShutDown };
    for (Pools state : {kNone, kFailedInit, kUp, kShutDown}) {
        GenSOAAlloc heap;
        heap.SetGeneralAllocator(&ga);
        SBA sba(state == kFailedInit ? bad : good, AllocFunction, FreeFunction, &ga, &ga);
        void* general = heap.Alloc(5000, "", 0);
        if (state != kNone) heap.SetSmallBlockAllocator(&sba);
        if (state == kShutDown) sba.Shutdown();
        EXPECT_EQ(heap.FreeSafe(nullptr, 0), state == kUp) << state;
        EXPECT_TRUE(heap.FreeSafe(general, 0)) << state;
    }
    EXPECT_EQ(ga.CheckHeap(), nullptr);
}

TEST(SmallBlockParameters, DefaultPoolsShareSizesThatFitAlike) {
    GeneralAllocator ga;
    ga.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x40000);
    SBA sba(SBA::Parameters(kPageSize, 4, 1, 8, 64), AllocFunction, FreeFunction, &ga, &ga);
    ASSERT_GT(sba.GetPoolCount(), 0u);
    // Largest served is half the usable page; neighbouring pools differ in
    // how many chunks fit a page.
    EXPECT_EQ(sba.GetPoolIndex(512), s32(sba.GetPoolCount() - 1));
    EXPECT_EQ(sba.GetPoolIndex(513), -1);
    for (u32 i = 1; i < sba.GetPoolCount(); ++i) {
        EXPECT_NE(1024 / sba.GetPoolChunkSize(i), 1024 / sba.GetPoolChunkSize(i - 1));
        EXPECT_EQ(sba.GetPoolChunkSize(i) % SBA::kMinChunkAlignment, 0u);
    }
}

// The size table's step need not be a power of two: every size up to the
// largest served still maps to a pool whose chunks hold it.
TEST(SmallBlockParameters, EveryStepMapsSizesToAPoolThatHoldsThem) {
    for (u16 step : {8, 12, 16, 24}) {
        GeneralAllocator ga;
        ga.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x40000);
        SBA sba(SBA::Parameters(kPageSize, 4, 1, step, 64), AllocFunction, FreeFunction, &ga, &ga);
        ASSERT_GT(sba.GetPoolCount(), 0u) << step;
        u32 largest = 0;
        for (u32 i = 0; i < sba.GetPoolCount(); ++i)
            largest = std::max(largest, sba.GetPoolChunkSize(i));
        for (u32 size = 1; size <= 512; ++size) {
            const s32 i = sba.GetPoolIndex(size);
            ASSERT_GE(i, 0) << step << "/" << size;
            ASSERT_GE(sba.GetPoolChunkSize(u32(i)), size) << step << "/" << size;
        }
        EXPECT_EQ(sba.GetPoolIndex(largest + 1), -1) << step;
        EXPECT_EQ(sba.GetPoolIndex(~0u), -1) << step; // far past the size table's end
    }
}

// A free finds its chunk's offset by the block's stored reciprocal where
// that is exact, else by a division: both give the remainder, up to the
// largest offsets, where the reciprocal's error is largest.
TEST(SmallBlockParameters, BlockRemainderIsTheDivisionsRemainder) {
    struct Case {
        u32 size, chunk;
        bool reciprocal;
    } cases[] = {
        {kPageSize, 8, true},    {kPageSize, 144, true},    {6u * kPageSize + 32, kPageSize, true},
        {65535, 65521, true},    {65535, 65535, true},      {0x55555555, 3, true},
        {0xFFFFF, 0x1000, true}, {0x100000, 0x1000, false}, {kPageSize, 1, false},
    };
    for (const Case& c : cases) {
        SBA::CoreBlock b = {};
        b.mnReciprocal = SBA::BlockReciprocal(c.size, c.chunk);
        EXPECT_EQ(b.mnReciprocal != 0, c.reciprocal) << c.size << "/" << c.chunk;
        const u32 from = c.size > (1u << 21) ? c.size - (1u << 21) : 0;
        for (u32 v = from;; ++v) {
            if (SBA::BlockRemainder(&b, v, c.chunk) != v % c.chunk) {
                ADD_FAILURE() << c.size << "/" << c.chunk << ": offset " << v;
                break;
            }
            if (v == c.size) break;
        }
    }
}

TEST_F(SmallBlockTest, ConcurrentCallersKeepThePoolsSound) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            std::vector<void*> held;
            u32 x = 777u + u32(t);
            for (int i = 0; i < 20000; ++i) {
                x = x * 1103515245u + 12345u;
                if (held.size() > 100 || (!held.empty() && (x >> 16) % 3 == 0)) {
                    m_Heap.Free(held.back());
                    held.pop_back();
                } else if (void* p = m_Heap.Alloc((x >> 8) % 300, "", 0))
                    held.push_back(p);
            }
            for (void* p : held)
                m_Heap.Free(p);
        });
    for (auto& th : threads)
        th.join();
}

// While one thread runs, a pool request takes an elided hold. A pool that
// grows calls out to its core allocator, and a thread that code starts must
// wait for the request to finish, not run beside it. Run in a fresh process,
// so the request is taken on that path.
TEST(SmallBlockThreadsDeathTest, ThreadStartedByTheCoreCallbackWaitsForThePoolRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct Grower {
                GeneralAllocator ga;
                SBA* sba = nullptr;
                bool armed = false;
                std::thread other;
                std::atomic<bool> took{false};
                bool tookDuringCallback = false;
                static void* Alloc(SBA* sba, u32 size, u32 align, u32 offset, void* ctx) {
                    Grower* g = static_cast<Grower*>(ctx);
                    if (g->armed) {
                        g->armed = false;
                        g->other = std::thread([g, sba] {
                            sba->FreeSafe(sba->Malloc(16));
                            g->took = true;
                        });
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        g->tookDuringCallback = g->took;
                    }
                    return g->ga.MallocAligned(size, align, offset, 1);
                }
                static void Free(SBA*, void* p, void* ctx) { static_cast<Grower*>(ctx)->ga.Free(p); }
            } g;
            void* core = std::aligned_alloc(4096, 1 << 20);
            g.ga.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
            g.ga.AddCore(core, 1 << 20, false);
            SBA sba(SBA::Parameters(kPageSize, 1, 1, 8, 64), Grower::Alloc, Grower::Free, &g, &g);
            g.sba = &sba;
            if (!ZO_ONLY_THREAD() || !sba.GetPoolCount()) std::_Exit(2);
            g.armed = true;
            std::vector<void*> held;
            for (int i = 0; i < 1000 && g.armed; ++i)
                held.push_back(sba.Malloc(16));
            if (g.armed) std::_Exit(3); // the pool never grew
            g.other.join();
            for (void* p : held)
                sba.FreeSafe(p);
            std::_Exit(g.tookDuringCallback || !g.took || sba.CheckPools() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
