// The general heap allocator over a fixed core: chunk sizes, the two ends of
// the top chunk and its fence, fast bins, coalescing, the aligned path,
// address validation, options, cores from the system and the failure hook.
#include "KWMalloc/ZoGeneralAllocator.h"

#include <gtest/gtest.h>

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_UNPOISON_MEMORY_REGION
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using Zo::Allocator::GeneralAllocator;
typedef GeneralAllocator GA;

namespace {

constexpr u32 kCoreSize = 1 << 20;

struct Chunks {
    std::vector<GA::ChunkInfo> list;
    static bool Add(const GA::ChunkInfo& info, void* ctx) {
        static_cast<Chunks*>(ctx)->list.push_back(info);
        return true;
    }
    explicit Chunks(const GA& ga) { ga.WalkChunks(Add, this); }
    const GA::ChunkInfo* At(const void* data) const {
        for (const auto& c : list)
            if (c.mpData == data) return &c;
        return nullptr;
    }
    size_t FreeCount() const {
        return size_t(std::count_if(list.begin(), list.end(), [](const auto& c) { return !c.mbInUse; }));
    }
};

u32 ChunkSizeOf(const GA& ga, const void* p) {
    return ga.GetUsableSize(p) + GA::kChunkOverhead;
}

class GeneralAllocatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Core = static_cast<char*>(std::aligned_alloc(4096, kCoreSize));
        m_GA.SetOption(GA::kOptionEnableSystemAlloc, 0);
        ASSERT_TRUE(m_GA.AddCore(m_Core, kCoreSize, false));
    }
    void TearDown() override {
        EXPECT_EQ(m_GA.CheckHeap(), nullptr);
        m_GA.Shutdown();
        std::free(m_Core);
    }
    const char* CoreEnd() const { return m_Core + kCoreSize - GA::kFenceSize; }

    char* m_Core = nullptr;
    GA m_GA;
};

TEST_F(GeneralAllocatorTest, ChunkSizesFollowTheHostLayout) {
    // The host layout: 16-byte chunks, a 4-byte size word of overhead.
    static_assert(GA::kChunkAlignment == 16 && GA::kMinChunkSize == 32);
    const u32 maxInMin = GA::kMinChunkSize - GA::kChunkOverhead;
    struct Case {
        u32 request;
        u32 chunk;
    } cases[] = {
        {0, GA::kMinChunkSize},
        {12, GA::kMinChunkSize},
        {maxInMin, GA::kMinChunkSize},
        {maxInMin + 1, GA::kMinChunkSize + GA::kChunkAlignment},
        {100, 112},
        {1000, 1008},
    };
    for (const Case& c : cases) {
        void* p = m_GA.Malloc(c.request, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uptr(p) % GA::kChunkAlignment, 0u) << c.request;
        EXPECT_EQ(ChunkSizeOf(m_GA, p), c.chunk) << c.request;
        EXPECT_EQ(m_GA.GetUsableSize(p), c.chunk - GA::kChunkOverhead) << c.request;
        m_GA.Free(p);
    }
    // Consecutive low requests lie back to back.
    void* a = m_GA.Malloc(100, 0);
    void* b = m_GA.Malloc(100, 0);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 112);
}

TEST_F(GeneralAllocatorTest, HighAndLowRequestsUseOppositeEndsOfTheTop) {
    const char* firstChunk = static_cast<const char*>(Chunks(m_GA).list.front().mpChunk);
    void* high = m_GA.Malloc(5000, GA::kAllocationFlagHigh);
    void* low = m_GA.Malloc(5000, 0);
    ASSERT_TRUE(high && low);
    EXPECT_EQ(GA::DataToChunk(low), static_cast<const void*>(firstChunk));
    EXPECT_EQ(reinterpret_cast<const char*>(GA::DataToChunk(high)) + ChunkSizeOf(m_GA, high), CoreEnd());

    // The fence sits in the middle of what lies between them: the top.
    const char* top = static_cast<const char*>(static_cast<const void*>(m_GA.GetTopChunk()));
    const char* topEnd = reinterpret_cast<const char*>(GA::DataToChunk(high));
    const char* fence = static_cast<const char*>(m_GA.GetHighFence());
    EXPECT_EQ(top, static_cast<char*>(low) - GA::kChunkHeaderSize + ChunkSizeOf(m_GA, low));
    EXPECT_LE(std::abs((fence - top) - (topEnd - fence)), s32(GA::kChunkAlignment));

    // A freed chunk above the fence serves high requests only, one below it low ones.
    void* high2 = m_GA.Malloc(3000, GA::kAllocationFlagHigh);
    m_GA.Malloc(16, GA::kAllocationFlagHigh); // keeps high2 apart from the top
    m_GA.Free(high2);
    EXPECT_NE(m_GA.Malloc(3000, 0), high2);
    EXPECT_EQ(m_GA.Malloc(3000, GA::kAllocationFlagHigh), high2);
}

#ifdef TORVIK_ASSERTIONS
// Damage the heap's own records the way a stray write would; the invariant
// check stops the next call that relies on them, naming what broke.
using GeneralAllocatorDeathTest = GeneralAllocatorTest;

TEST_F(GeneralAllocatorDeathTest, BrokenChunkRecordsStopTheCallThatReadsThem) {
    struct Case {
        const char* name;
        void (*breakAndUse)(GA& ga);
        const char* report;
    } cases[] = {
        {"bin link",
         [](GA& ga) {
             void* a = ga.Malloc(200, 0);
             ga.Malloc(200, 0); // keeps a apart from the top
             ga.Free(a);        // too large for a fast bin: a is binned
             ASAN_UNPOISON_MEMORY_REGION(a, 16);
             GA::DataToChunk(a)->mpNextChunk = GA::DataToChunk(a);
             ga.Malloc(200, 0); // takes a off its bin
         },
         "ZoGeneralAllocator\\.cpp:[0-9]+: assertion failed: c->mpPrevChunk->mpNextChunk == c && "
         "c->mpNextChunk->mpPrevChunk == c"},
        {"boundary tag",
         [](GA& ga) {
             ga.Malloc(200, 0);
             void* a = ga.Malloc(200, 0);
             void* b = ga.Malloc(200, 0);
             ga.Malloc(200, 0);
             ga.Free(a);
             // b's record of the free chunk below now reaches one chunk too far.
             GA::Chunk* c = GA::DataToChunk(b);
             ASAN_UNPOISON_MEMORY_REGION(c, sizeof(u32));
             c->mnPriorSize *= 2;
             ga.Free(b); // merges with the chunk below
         },
         "ZoGeneralAllocator\\.cpp:[0-9]+: assertion failed: SizeOf\\(prev\\) == c->mnPriorSize"},
        {"double free",
         [](GA& ga) {
             void* a = ga.Malloc(20, 0);
             ga.Malloc(20, 0);
             ga.Free(a);
             ga.Free(a);
         },
         "ZoGeneralAllocator\\.cpp:[0-9]+: assertion failed: !\\(c->mnSize & kChunkFlagFastBin\\)"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.breakAndUse(m_GA), c.report) << c.name;
}
#endif

TEST_F(GeneralAllocatorTest, FastBinsServeLowRequestsOnly) {
    const u32 size = 20; // a fast-bin chunk
    ASSERT_LE(GA::RequestToChunkSize(size), m_GA.GetMaxFastBinChunkSize());
    void* a = m_GA.Malloc(size, 0);
    m_GA.Malloc(size, 0); // a neighbour, so a does not touch the top
    m_GA.Free(a);
    Chunks after(m_GA);
    ASSERT_NE(after.At(a), nullptr);
    EXPECT_TRUE(after.At(a)->mbFastBin);
    EXPECT_NE(m_GA.Malloc(size, GA::kAllocationFlagHigh), a);
    EXPECT_EQ(m_GA.Malloc(size, 0), a);
}

TEST_F(GeneralAllocatorTest, ThreeNeighboursCoalesceInEveryOrder) {
    int order[3] = {0, 1, 2};
    do {
        // Large enough to bypass the fast bins.
        void* guardLow = m_GA.Malloc(300, 0);
        void* p[3] = {m_GA.Malloc(300, 0), m_GA.Malloc(400, 0), m_GA.Malloc(500, 0)};
        void* guardHigh = m_GA.Malloc(300, 0);
        const u32 total = ChunkSizeOf(m_GA, p[0]) + ChunkSizeOf(m_GA, p[1]) + ChunkSizeOf(m_GA, p[2]);
        for (int i : order)
            m_GA.Free(p[i]);
        Chunks chunks(m_GA);
        const GA::ChunkInfo* merged = chunks.At(p[0]);
        ASSERT_NE(merged, nullptr);
        EXPECT_FALSE(merged->mbInUse);
        EXPECT_EQ(merged->mnSize, total) << order[0] << order[1] << order[2];
        EXPECT_EQ(m_GA.CheckHeap(), nullptr);
        m_GA.Free(guardLow);
        m_GA.Free(guardHigh);
    } while (std::next_permutation(order, order + 3));
}

TEST_F(GeneralAllocatorTest, SmallNeighboursStayApartUntilConsolidated) {
    void* p[3] = {m_GA.Malloc(16, 0), m_GA.Malloc(16, 0), m_GA.Malloc(16, 0)};
    m_GA.Malloc(16, 0);
    for (void* q : p)
        m_GA.Free(q);
    for (void* q : p)
        EXPECT_TRUE(Chunks(m_GA).At(q)->mbFastBin);
    // A large request consolidates the fast bins first.
    void* big = m_GA.Malloc(GA::kMinLargeChunkSize, 0);
    ASSERT_NE(big, nullptr);
    Chunks after(m_GA);
    ASSERT_NE(after.At(p[0]), nullptr);
    EXPECT_FALSE(after.At(p[0])->mbInUse);
    EXPECT_EQ(after.At(p[0])->mnSize, 3 * GA::kMinChunkSize);
}

TEST_F(GeneralAllocatorTest, AlignedRequests) {
    struct Case {
        u32 size, align, offset, flags;
    } cases[] = {
        {100, 64, 0, 1},    {100, 64, 0, 0}, {100, 64, 8, 1},   {100, 64, 16, 0}, {1, 256, 32, 1},
        {3000, 4096, 0, 0}, {24, 48, 0, 1},  {10, 8, 0, 0x400}, {0, 128, 0, 0},   {100, 64, 80, 1},
    };
    std::vector<void*> held;
    for (const Case& c : cases) {
        void* p = m_GA.MallocAligned(c.size, c.align, c.offset, c.flags);
        ASSERT_NE(p, nullptr);
        // Offsets keep to the chunk alignment; alignments to powers of two.
        const u32 offset = (c.offset + GA::kChunkAlignment - 1) & ~(GA::kChunkAlignment - 1);
        u32 align = std::max(c.align, GA::kChunkAlignment);
        while (align & (align - 1))
            align += align & -align;
        EXPECT_EQ((uptr(p) + offset) % align, 0u) << c.size << " " << c.align << " " << c.offset;
        EXPECT_GE(m_GA.GetUsableSize(p), c.size);
        EXPECT_EQ(m_GA.CheckHeap(), nullptr);
        held.push_back(p);
    }
    for (void* p : held)
        m_GA.Free(p);
    m_GA.SetOption(GA::kOptionMaxFastBinRequestSize, GA::kDefaultMaxFastBinRequest); // consolidates
    EXPECT_EQ(Chunks(m_GA).list.size(), 1u) << "everything merges back into the top";
}

// Of free chunks that fit, a request takes the one farther from the top and
// cuts from its far end, whatever their sizes and the order they were freed
// in; the rest stays free on the top's side.
TEST_F(GeneralAllocatorTest, RequestsTakeTheFitFarthestFromTheTop) {
    struct Case {
        u32 farSize, nearSize;
        bool farFreedFirst;
    } cases[] = {
        {4000, 4000, true},  {4000, 4000, false}, // one bin
        {9000, 2000, true},  {9000, 2000, false}, // the far one larger
        {2000, 9000, false},                      // the near one larger
    };
    for (const Case& k : cases) {
        for (const u32 side : {u32(GA::kAllocationFlagHigh), 0u}) {
            SCOPED_TRACE(::testing::Message() << k.farSize << " " << k.nearSize << " " << k.farFreedFirst
                                              << (side ? " high" : " low"));
            // Each end of the top grows toward it, so the first block lies farther out.
            void* far = m_GA.Malloc(k.farSize, side);
            void* guard1 = m_GA.Malloc(100, side);
            void* near = m_GA.Malloc(k.nearSize, side);
            void* guard2 = m_GA.Malloc(100, side); // keeps near apart from the top
            const char* farChunk = reinterpret_cast<const char*>(GA::DataToChunk(far));
            const u32 farChunkSize = ChunkSizeOf(m_GA, far), nearChunkSize = ChunkSizeOf(m_GA, near);
            m_GA.Free(k.farFreedFirst ? far : near);
            m_GA.Free(k.farFreedFirst ? near : far);

            void* p = m_GA.Malloc(1000, side);
            const char* pChunk = reinterpret_cast<const char*>(GA::DataToChunk(p));
            const u32 pSize = ChunkSizeOf(m_GA, p);
            Chunks chunks(m_GA);
            if (side) { // the far chunk's high end; its low end stays free
                EXPECT_EQ(pChunk + pSize, farChunk + farChunkSize);
                ASSERT_NE(chunks.At(far), nullptr);
                EXPECT_FALSE(chunks.At(far)->mbInUse);
                EXPECT_EQ(chunks.At(far)->mnSize, farChunkSize - pSize);
            } else { // the far chunk's low end; its high end stays free
                EXPECT_EQ(pChunk, farChunk);
                ASSERT_NE(chunks.At(farChunk + pSize + GA::kChunkHeaderSize), nullptr);
                EXPECT_FALSE(chunks.At(farChunk + pSize + GA::kChunkHeaderSize)->mbInUse);
            }
            ASSERT_NE(chunks.At(near), nullptr);
            EXPECT_FALSE(chunks.At(near)->mbInUse);
            EXPECT_EQ(chunks.At(near)->mnSize, nearChunkSize) << "the near chunk stays whole";
            EXPECT_EQ(m_GA.CheckHeap(), nullptr);
            for (void* q : {p, guard1, guard2})
                m_GA.Free(q);
        }
    }
    EXPECT_EQ(Chunks(m_GA).list.size(), 1u) << "everything merges back into the top";
}

TEST(GeneralAllocatorPlacement, SearchTakesTheLowestFreeChunkOrTheTopEnd) {
    // A free chunk far below the top: a high placement search takes it only
    // when allowed the lowest candidate, else it carves the top's upper end.
    constexpr u32 kSize = 4 << 20;
    char* core = static_cast<char*>(std::aligned_alloc(4096, kSize));
    GA ga(core, kSize, false);
    ga.SetOption(GA::kOptionEnableSystemAlloc, 0);
    char* low = static_cast<char*>(ga.Malloc(0x20000, 0));
    ga.Malloc(0x150000, 0);
    ga.Free(low);
    const u32 search = GA::kAllocationFlagHigh | GA::kAllocationFlagEndFit | GA::kAllocationFlagBestFit;
    char* p = static_cast<char*>(ga.MallocAligned(1000, 256, 0, search | GA::kAllocationFlagUseLowest));
    char* q = static_cast<char*>(ga.MallocAligned(1000, 256, 0, search));
    ASSERT_TRUE(p && q);
    EXPECT_EQ(uptr(p) % 256, 0u);
    EXPECT_EQ(uptr(q) % 256, 0u);
    EXPECT_TRUE(p >= low && p < low + 0x20000);
    EXPECT_GT(q, core + kSize - 0x1000);
    EXPECT_EQ(ga.CheckHeap(), nullptr);
    ga.Shutdown();
    std::free(core);
}

TEST_F(GeneralAllocatorTest, ValidateAddress) {
    char* p = static_cast<char*>(m_GA.Malloc(200, 0));
    char* freed = static_cast<char*>(m_GA.Malloc(200, 0));
    char* fast = static_cast<char*>(m_GA.Malloc(16, 0));
    m_GA.Malloc(200, 0);
    m_GA.Free(freed);
    m_GA.Free(fast);
    char outside[16];
    const s32 owned = GA::kAddressTypeOwned, any = GA::kAddressTypeAllocated,
              exact = GA::kAddressTypeSpecific;
    struct Case {
        const void* address;
        s32 type;
        const void* answer;
    } cases[] = {
        {p, owned, p},
        {p, exact, p},
        {p + 4, exact, nullptr},
        {p + 4, any, p},
        {p + 199, any, p},
        {p + 4, owned, p + 4},
        {freed, exact, nullptr},
        {freed + 8, any, nullptr},
        {fast, exact, nullptr},
        {freed, owned, freed},
        {outside, owned, nullptr},
        {outside, any, nullptr},
        {nullptr, owned, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_GA.ValidateAddress(c.address, c.type), c.answer)
            << static_cast<const char*>(c.address) - p << " type " << c.type;
}

TEST_F(GeneralAllocatorTest, FastBinLimitOption) {
    m_GA.SetOption(GA::kOptionMaxFastBinRequestSize, 200);
    EXPECT_EQ(m_GA.GetMaxFastBinChunkSize(), GA::RequestToChunkSize(GA::kMaxFastBinRequest));
    m_GA.SetOption(GA::kOptionMaxFastBinRequestSize, 0);
    EXPECT_EQ(m_GA.GetMaxFastBinChunkSize(), 0u);
    void* a = m_GA.Malloc(16, 0);
    m_GA.Malloc(16, 0);
    m_GA.Free(a);
    Chunks chunks(m_GA);
    const GA::ChunkInfo* c = chunks.At(a);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->mbInUse);
    EXPECT_FALSE(c->mbFastBin);
}

TEST_F(GeneralAllocatorTest, InterfaceIds) {
    EXPECT_EQ(m_GA.AsInterface(GA::kTypeId), &m_GA);
    EXPECT_EQ(m_GA.AsInterface(0x8843221A), nullptr);
}

TEST_F(GeneralAllocatorTest, FixedCoreRunsOutAndRecovers) {
    EXPECT_EQ(m_GA.Malloc(0xFFFFFFFFu, 0), nullptr);
    EXPECT_EQ(m_GA.MallocAligned(0xFFFFFF00u, 4096, 0, 0), nullptr);
    std::vector<void*> held;
    while (void* p = m_GA.Malloc(10000, held.size() & 1))
        held.push_back(p);
    EXPECT_GT(held.size(), 90u);
    EXPECT_EQ(m_GA.CheckHeap(), nullptr);
    m_GA.Free(held[held.size() / 2]);
    EXPECT_NE(m_GA.Malloc(10000, 1), nullptr) << "either side serves once the other fails";
    for (size_t i = 0; i < held.size(); ++i)
        if (i != held.size() / 2) m_GA.Free(held[i]);
}

TEST_F(GeneralAllocatorTest, FailureHookFreesAndRetries) {
    struct Hook {
        std::vector<void*> spare;
        u32 calls = 0, requested = 0, asked = 0;
        static bool Fn(GA* ga, u32 requested, u32 asked, void* ctx) {
            Hook* h = static_cast<Hook*>(ctx);
            ++h->calls;
            h->requested = requested;
            h->asked = asked;
            if (h->spare.empty()) return false;
            ga->Free(h->spare.back());
            h->spare.pop_back();
            return true;
        }
    } hook;
    while (void* p = m_GA.Malloc(50000, 1))
        hook.spare.push_back(p);
    while (m_GA.Malloc(1000, 1)) {
    }
    const size_t spare = hook.spare.size();
    m_GA.SetMallocFailureFunction(Hook::Fn, &hook);
    EXPECT_NE(m_GA.Malloc(40000, 1), nullptr);
    EXPECT_EQ(hook.calls, 1u);
    EXPECT_EQ(hook.requested, 40000u);
    EXPECT_EQ(hook.asked, 40000u + 64);
    m_GA.SetOption(GA::kOptionMaxMallocFailureCount, 0);
    EXPECT_EQ(m_GA.Malloc(40000, 1), nullptr) << "no retries allowed";
    EXPECT_EQ(hook.spare.size(), spare - 1);
    m_GA.SetMallocFailureFunction(nullptr, nullptr);
}

// Reallocation and zeroed allocation have no caller in the game; a subclass
// reaches them.
struct ReallocatingAllocator : GA {
    using GA::GA;
    void* Realloc(void* p, u32 n) { return ReallocInternal(p, n, 0); }
    void* Calloc(u32 count, u32 size) { return CallocInternal(count, size, 0); }
};

TEST(GeneralAllocatorRealloc, GrowsInPlaceMovesAndShrinks) {
    char* core = static_cast<char*>(std::aligned_alloc(4096, kCoreSize));
    ReallocatingAllocator ga(core, kCoreSize, false);
    ga.SetOption(GA::kOptionEnableSystemAlloc, 0);
    char* a = static_cast<char*>(ga.Malloc(200, 0));
    std::memset(a, 7, 200);
    EXPECT_EQ(ga.Realloc(a, 2000), a) << "grows into the top";
    char* b = static_cast<char*>(ga.Malloc(200, 0));
    char* c = static_cast<char*>(ga.Malloc(200, 0));
    ga.Malloc(200, 0); // keeps c's space apart from the top
    ga.Free(c);
    EXPECT_EQ(ga.Realloc(b, 300), b) << "grows into the free chunk above";
    char* moved = static_cast<char*>(ga.Realloc(a, 100000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(moved[0], 7);
    EXPECT_EQ(moved[199], 7);
    EXPECT_EQ(ga.Realloc(moved, 100), moved) << "shrinks in place";
    EXPECT_EQ(ga.GetUsableSize(moved), GA::RequestToChunkSize(100) - GA::kChunkOverhead);
    EXPECT_EQ(ga.Calloc(0x10000, 0x10000), nullptr) << "count times size overflows";
    u8* z = static_cast<u8*>(ga.Calloc(10, 30));
    ASSERT_NE(z, nullptr);
    for (u32 i = 0; i < ga.GetUsableSize(z); ++i)
        ASSERT_EQ(z[i], 0);
    EXPECT_EQ(ga.CheckHeap(), nullptr);
    ga.Shutdown();
    std::free(core);
}

// A new core takes the top, and the fence with it, past chunks already in
// the bins: a chunk now above the fence still serves high requests though a
// chunk now below it stood at its bin's front.
TEST(GeneralAllocatorCores, BinnedChunksKeepServingTheirSideWhenTheTopMoves) {
    constexpr u32 kCore = 256 << 10;
    char* buffer = static_cast<char*>(std::aligned_alloc(4096, 3 * kCore));
    char *a = buffer, *b = buffer + kCore, *c = buffer + 2 * kCore; // a below b below c
    GA ga;
    ga.SetOption(GA::kOptionEnableSystemAlloc, 0);
    ASSERT_TRUE(ga.AddCore(c, kCore));
    void* x1 = ga.Malloc(500, GA::kAllocationFlagHigh); // c's highest block
    ga.Malloc(16, GA::kAllocationFlagHigh);
    void* x2 = ga.Malloc(500, GA::kAllocationFlagHigh);
    ga.Malloc(16, GA::kAllocationFlagHigh);
    ga.Free(x1);
    ga.Free(x2);
    ASSERT_TRUE(ga.AddCore(a, kCore)); // the top goes to a, below: x1 and x2 stay above the fence
    const u32 fromTop = GA::kAllocationFlagHigh | GA::kAllocationFlagTopFirst;
    void* y = ga.Malloc(500, fromTop); // in a, filed between x1 and x2
    ga.Malloc(16, fromTop);
    ga.Free(y);
    EXPECT_EQ(ga.Malloc(500, GA::kAllocationFlagHigh), x1) << "the farthest from the top";
    ASSERT_TRUE(ga.AddCore(b, kCore)); // the top goes between: y lies below the fence, x2 above
    EXPECT_EQ(ga.CheckHeap(), nullptr);
    EXPECT_EQ(ga.Malloc(500, GA::kAllocationFlagHigh), x2);
    char* low = static_cast<char*>(ga.Malloc(500, 0));
    EXPECT_TRUE(low >= a && low < a + kCore) << "the lowest free chunk: a's old top";
    EXPECT_EQ(ga.CheckHeap(), nullptr);
    ga.Shutdown();
    std::free(buffer);
}

TEST(GeneralAllocatorCores, RefusesBadCores) {
    GA ga;
    alignas(16) static char small[48];
    std::vector<char> underPage(3000);
    EXPECT_FALSE(ga.AddCore(small, sizeof small));
    EXPECT_FALSE(ga.AddCore(underPage.data(), u32(underPage.size()))) << "nothing left once rounded to pages";
    EXPECT_FALSE(ga.AddCore(nullptr, 0));
    ga.SetOption(GA::kOptionEnableSystemAlloc, 0);
    EXPECT_EQ(ga.Malloc(16, 0), nullptr) << "no core and no system memory";
}

TEST(GeneralAllocatorCores, GrowsFromTheSystemAndTrims) {
    GA ga; // as the MEM1 allocator: no core at first
    ga.SetOption(GA::kOptionNewCoreSize, 0x40000);
    void* first = ga.Malloc(100, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ga.GetCoreBlockCount(), 1u);
    // A block larger than the core makes a second core; freeing it trims that core.
    void* big = ga.Malloc(0x60000, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(ga.GetCoreBlockCount(), 2u);
    EXPECT_EQ(ga.ValidateAddress(big, GA::kAddressTypeSpecific), big);
    EXPECT_EQ(ga.CheckHeap(), nullptr);
    ga.Free(big);
    EXPECT_EQ(ga.GetCoreBlockCount(), 1u);
    EXPECT_EQ(ga.CheckHeap(), nullptr);
    EXPECT_NE(ga.Malloc(0x1000, 1), nullptr);
    ga.Free(first);
    EXPECT_EQ(ga.CheckHeap(), nullptr);
}

TEST(GeneralAllocatorThreads, ConcurrentCallersKeepTheHeapSound) {
    GA ga;
    ga.SetOption(GA::kOptionNewCoreSize, 0x100000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ga, t] {
            std::vector<void*> held;
            u32 x = 12345u + u32(t);
            for (int i = 0; i < 20000; ++i) {
                x = x * 1103515245u + 12345u;
                if (held.size() > 50 || (!held.empty() && (x >> 16) % 3 == 0)) {
                    ga.Free(held.back());
                    held.pop_back();
                } else if (void* p = ga.Malloc((x >> 8) % 2000, (x >> 20) & 1))
                    held.push_back(p);
            }
            for (void* p : held)
                ga.Free(p);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ga.CheckHeap(), nullptr);
}

// While the process runs one thread the lock is taken with plain stores; a
// thread started while it is held must still wait for it. Run in a fresh
// process, so the lock is taken on that path.
TEST(GeneralAllocatorThreadsDeathTest, LockTakenAloneExcludesAThreadStartedUnderIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GA ga;
            ga.SetOption(GA::kOptionNewCoreSize, 0x100000);
            ga.Free(ga.Malloc(64));
            if (!ZO_ONLY_THREAD()) std::_Exit(2);
            struct Walk {
                GA* ga;
                std::thread other;
                std::atomic<bool> took{false};
                bool tookDuringWalk = false;
                static bool Visit(const GA::ChunkInfo&, void* ctx) {
                    Walk* w = static_cast<Walk*>(ctx);
                    w->other = std::thread([w] {
                        w->ga->Free(w->ga->Malloc(100));
                        w->took = true;
                    });
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    w->tookDuringWalk = w->took;
                    return false;
                }
            } walk;
            walk.ga = &ga;
            ga.WalkChunks(Walk::Visit, &walk); // under the lock
            walk.other.join();
            std::_Exit(walk.tookDuringWalk || !walk.took || ga.CheckHeap() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// While one thread runs, the malloc and free entry points only count an
// elided hold. When code run from inside one takes the lock (a callback, the
// failure hook) and starts a thread, that thread must wait for the entry
// point's own release, not just the inner one.
TEST(GeneralAllocatorThreadsDeathTest, ElidedHoldBecomesRealWhenTheLockIsTakenInside) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Probe : GA {
        using GA::ElidedHold;
        using GA::Lock;
        using GA::LockEntry;
        using GA::Unlock;
        using GA::UnlockEntry;
    };
    EXPECT_EXIT(
        {
            Probe ga;
            ga.SetOption(GA::kOptionNewCoreSize, 0x100000);
            ga.Free(ga.Malloc(64));
            if (!ZO_ONLY_THREAD()) std::_Exit(2);
            OSMutex* outer = ga.LockEntry();
            if (outer != Probe::ElidedHold()) std::_Exit(3);
            OSMutex* inner = ga.Lock();
            std::atomic<bool> took{false};
            std::thread other([&] {
                ga.Free(ga.Malloc(100));
                took = true;
            });
            ga.Unlock(inner);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const bool tookBeforeOuterRelease = took;
            ga.UnlockEntry(outer);
            other.join();
            std::_Exit(tookBeforeOuterRelease || !took || ga.CheckHeap() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GeneralAllocatorDiagnostics, DataPreview) {
    const unsigned char data[] = {'A', 0x01, '"', 'z', 0x7F};
    struct Case {
        size_t bufferLength;
        const char* text;
    } cases[] = {
        {4, ""},
        {6, "41 \tA"},
        {22, "41 01 22 7a 7f \tA..z."},
    };
    for (const Case& c : cases) {
        char buf[64];
        Zo::Allocator::GetDataPreview(data, sizeof data, buf, nullptr, c.bufferLength);
        EXPECT_STREQ(buf, c.text) << c.bufferLength;
    }
}

} // namespace
