// The general allocator's debug layer: records, guard and delayed-free fills,
// delayed-free policies, metrics, and the core allocator taking its path.
#include "KWMalloc/ZoGeneralAllocatorDebug.h"
#include "MemoryMan/CoreAllocatorGeneral.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Zo::Allocator::GeneralAllocator;
using Zo::Allocator::GeneralAllocatorDebug;
typedef GeneralAllocatorDebug GAD;

namespace {

// Each test gets its own allocator on a 1 MiB core. Failure texts are collected in m_Failures, and
// the allocator's clock reads m_Now, so tests check reports by count and move time by assignment.
class DebugAllocatorTest : public ::testing::Test {
  protected:
    static constexpr u32 kCoreSize = 1 << 20;

    // ctx must be the vector given to SetAssertionFailureFunction; the text is copied into a
    // std::string, so it does not matter what becomes of the buffer later.
    static void OnFailure(const char* text, void* ctx) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(text);
    }
    static u32 Clock(void* ctx) { return *static_cast<u32*>(ctx); }

    void SetUp() override {
        // aligned_alloc wants a size that is a multiple of the alignment; 1 MiB is 256 times 4096.
        m_Core = std::aligned_alloc(4096, kCoreSize);
        m_GA = new GAD(m_Core, kCoreSize, false);
        m_GA->SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
        m_GA->SetAssertionFailureFunction(OnFailure, &m_Failures);
        m_GA->SetTimeFunction(Clock, &m_Now);
    }
    void TearDown() override {
        // The heap is checked while it still exists, and the allocator is deleted before the
        // memory it manages.
        EXPECT_EQ(m_GA->CheckHeap(), nullptr);
        delete m_GA;
        std::free(m_Core);
    }

    template <typename T>
    T Record(const void* p, u32 id, GAD::DebugDataLocation where = GAD::kDebugDataLocationDefault) {
        // A missing record or one of another size fails the expectation but returns normally, so
        // the caller's own comparison still runs.
        T v{};
        EXPECT_EQ(m_GA->GetDebugData(p, id, &v, sizeof v, nullptr, where), sizeof v) << "record " << id;
        return v;
    }
    std::string Name(const void* p, GAD::DebugDataLocation where = GAD::kDebugDataLocationDefault) {
        char buf[64] = {};
        // One byte less than the buffer is offered, so the zero fill leaves a terminator.
        const size_t n = m_GA->GetDebugData(p, GAD::kDebugDataIdName, buf, sizeof buf - 1, nullptr, where);
        return n ? std::string(buf) : std::string("<none>");
    }

    void* m_Core = nullptr;
    GAD* m_GA = nullptr;
    std::vector<std::string> m_Failures;
    u32 m_Now = 100;
};

constexpr u32 Flag(u32 id) {
    return GAD::DebugDataFlag(id);
}

TEST_F(DebugAllocatorTest, RecordsRoundTrip) {
    // The flags choose which records later allocations get, so they are set before the first block
    // is made.
    m_GA->SetDefaultDebugDataFlags(Flag(GAD::kDebugDataIdSize) | Flag(GAD::kDebugDataIdFlags) |
                                   Flag(GAD::kDebugDataIdAlignment) | Flag(GAD::kDebugDataIdAllocationCount) |
                                   Flag(GAD::kDebugDataIdGroup) | Flag(GAD::kDebugDataIdGuard) |
                                   Flag(GAD::kDebugDataIdAllocator) | Flag(GAD::kDebugDataIdAllocationTime));
    m_GA->SetCurrentGroupId(7);
    // Compared by address further down, since the place record holds the pointer and not the text.
    static const char kFile[] = "track.cpp";
    u8* p = static_cast<u8*>(m_GA->MallocAlignedDebug(100, 64, 0, 1, 0, "texture", kFile, 42));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uptr(p) % 64, 0u);
    std::memset(p, 0x5A, 100); // user data does not touch the records
    EXPECT_EQ(Record<u32>(p, GAD::kDebugDataIdSize), 100u);
    EXPECT_EQ(Record<u32>(p, GAD::kDebugDataIdFlags), 1u);
    EXPECT_EQ(Record<s32>(p, GAD::kDebugDataIdGroup), 7);
    // The count is the number of allocations made before this one, so the first gets 0.
    EXPECT_EQ(Record<u64>(p, GAD::kDebugDataIdAllocationCount), 0u);
    EXPECT_EQ(Record<u32>(p, GAD::kDebugDataIdAllocationTime), 100u);
    EXPECT_EQ(Record<const void*>(p, GAD::kDebugDataIdAllocator), m_GA);
    EXPECT_EQ(Name(p), "texture");
    struct {
        const char* file;
        s32 line;
    } place = {};
    // The record is a pointer and an s32 without tail padding: 12 bytes on a 64-bit host, where
    // sizeof place is 16.
    ASSERT_EQ(m_GA->GetDebugData(p, GAD::kDebugDataIdPlace, &place, sizeof(void*) + sizeof(s32), nullptr),
              sizeof(void*) + sizeof(s32));
    EXPECT_EQ(place.file, kFile);
    EXPECT_EQ(place.line, 42);
    EXPECT_EQ(m_GA->GetDebugData(p, GAD::kDebugDataIdCallStack, nullptr, 0, nullptr), 0u) << "not asked for";

    // Overwrite with shorter data.
    ASSERT_TRUE(m_GA->SetDebugData(p, GAD::kDebugDataIdName, "tex", 4));
    EXPECT_EQ(Name(p), "tex");
    // The guard stretches down to the user data: nothing more fits below it.
    const u32 extra = 0xC0FFEE;
    EXPECT_FALSE(m_GA->SetDebugData(p, GAD::kDebugDataIdSlack, &extra, sizeof extra));
    // Without a guard the slack takes a new record.
    m_GA->SetDefaultDebugDataFlags(Flag(GAD::kDebugDataIdSize));
    void* q = m_GA->Malloc(100, 0);
    void* area = nullptr;
    const size_t before = m_GA->GetDebugDataLength(q, GAD::kDebugDataLocationBlock, &area);
    ASSERT_TRUE(m_GA->SetDebugData(q, GAD::kDebugDataIdSlack, &extra, sizeof extra));
    EXPECT_GT(m_GA->GetDebugDataLength(q, GAD::kDebugDataLocationBlock, &area), before);
    EXPECT_EQ(Record<u32>(q, GAD::kDebugDataIdSlack), extra);
    EXPECT_EQ(Record<u32>(q, GAD::kDebugDataIdSize), 100u);
    m_GA->Free(q);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0x5A);
    m_GA->Free(p);
    EXPECT_TRUE(m_Failures.empty());
}

TEST_F(DebugAllocatorTest, SeparateRecordsRoundTrip) {
    m_GA->SetDefaultDebugDataLocation(GAD::kDebugDataLocationSeparate);
    m_GA->SetDefaultDebugDataFlags(Flag(GAD::kDebugDataIdSize) | Flag(GAD::kDebugDataIdGuard));
    std::vector<void*> held;
    // Each block has a size of its own, 10 to 209, so a record found for the wrong block shows.
    for (int i = 0; i < 200; ++i)
        held.push_back(m_GA->MallocDebug(u32(10 + i), 0, 0, "sep", nullptr, 0));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Record<u32>(held[i], GAD::kDebugDataIdSize, GAD::kDebugDataLocationSeparate), u32(10 + i));
        EXPECT_EQ(Name(held[i], GAD::kDebugDataLocationBlock), "<none>")
            << "only the guard stays in the block";
        EXPECT_EQ(Name(held[i]), "sep");
    }
    for (void* p : held)
        m_GA->Free(p);
    EXPECT_TRUE(m_Failures.empty());
    EXPECT_EQ(m_GA->GetMetrics(GAD::kMetricTypeUser).mnAllocationCount, 0u);
}

TEST_F(DebugAllocatorTest, GuardOverrunIsReportedOnFree) {
    u8* p = static_cast<u8*>(m_GA->Malloc(40, 0));
    ASSERT_NE(p, nullptr);
    p[40] = 0; // one byte past the block
    // The write itself raises no report: the guard fill is checked when the block is freed.
    m_GA->Free(p);
    ASSERT_EQ(m_Failures.size(), 1u);
    // rfind with position 0 tests for a prefix; the address after it varies.
    EXPECT_EQ(m_Failures[0].rfind("GeneralAllocatorDebug::VerifyGuardFill failure.\naddr: 0x", 0), 0u)
        << m_Failures[0];
    EXPECT_LT(m_Failures[0].size(), size_t(GAD::kFailureTextSize));
}

TEST_F(DebugAllocatorTest, DelayedFreePolicies) {
    struct Case {
        GAD::DelayedFreePolicy policy;
        // A limit in blocks, bytes or clock units, depending on the policy. The three requests add
        // up to just 201 bytes, so passing 300 means that the volume counts more than what was
        // asked for.
        s32 value;
    } cases[] = {
        {GAD::kDelayedFreePolicyCount, 2},
        {GAD::kDelayedFreePolicyVolume, 300},
        {GAD::kDelayedFreePolicyTime, 5},
    };
    for (const Case& c : cases) {
        m_GA->SetDelayedFreePolicy(c.policy, c.value);
        m_Now = 100;
        void* p[3] = {m_GA->Malloc(100, 0), m_GA->Malloc(1, 0), m_GA->Malloc(100, 0)};
        m_GA->Free(p[0]);
        m_GA->Free(p[1]);
        // Held back: still allocated as far as the heap is concerned.
        EXPECT_EQ(m_GA->ValidateAddress(p[0], GeneralAllocator::kAddressTypeSpecific), p[0]) << c.policy;
        EXPECT_EQ(m_GA->GetDelayedFreeListSize(), 2u) << c.policy;
        // Blocks freed at 100 are now 5 old, which must be enough for the time limit of 5.
        m_Now = 105;
        m_GA->Free(p[2]); // the third goes over the limit (or the time is up)
        // At most 2, not exactly 2: under the time policy both earlier blocks are due at once.
        EXPECT_LE(m_GA->GetDelayedFreeListSize(), 2u) << c.policy;
        EXPECT_EQ(m_GA->ValidateAddress(p[0], GeneralAllocator::kAddressTypeSpecific), nullptr) << c.policy;
        m_GA->ClearDelayedFreeList(GAD::kDelayedFreePolicyNone, 0);
        EXPECT_EQ(m_GA->GetDelayedFreeListSize(), 0u);
    }
    EXPECT_TRUE(m_Failures.empty());
}

// A write the sanitizer does not see (it catches this one itself, at the
// write, since a block on the delayed list is poisoned).
__attribute__((no_sanitize_address, noinline)) void UnseenWrite(u8* p, u8 value) {
    *static_cast<volatile u8*>(p) = value;
}

TEST_F(DebugAllocatorTest, WriteAfterFreeIsReportedWhenReleased) {
    // With a limit of 1, freeing b pushes a off the list, and that is when a's fill is verified.
    m_GA->SetDelayedFreePolicy(GAD::kDelayedFreePolicyCount, 1);
    u8* a = static_cast<u8*>(m_GA->Malloc(64, 0));
    void* b = m_GA->Malloc(64, 0);
    m_GA->Free(a);
#if defined(__SANITIZE_ADDRESS__)
    // The death test runs the write in a child process, so a is still undamaged here afterwards.
    EXPECT_DEATH(static_cast<volatile u8*>(a)[GAD::kDelayedFreeLinkSize + 3] = 1, "use-after-poison");
#endif
    // The list keeps its links at the start of the freed block, so the write is aimed past them
    // into the fill.
    UnseenWrite(a + GAD::kDelayedFreeLinkSize + 3, 1); // a write through a dangling pointer
    m_GA->Free(b);
    ASSERT_EQ(m_Failures.size(), 1u);
    EXPECT_EQ(m_Failures[0].rfind("GeneralAllocatorDebug::VerifyDelayedFreeFill failure.\n", 0), 0u);
    m_GA->ClearDelayedFreeList(GAD::kDelayedFreePolicyNone, 0);
}

TEST_F(DebugAllocatorTest, TinyBlockKeepsItsGuardOnTheDelayedList) {
    // A block smaller than the delayed list's links and time: they must not
    // land on its records, so damage to its guard is still found.
    m_GA->SetDelayedFreePolicy(GAD::kDelayedFreePolicyTime, 0);
    u8* p = static_cast<u8*>(m_GA->Malloc(1, 0));
    void* area = nullptr;
    ASSERT_GT(m_GA->GetDebugDataLength(p, GAD::kDebugDataLocationBlock, &area), 0u);
    *static_cast<u8*>(area) = 0; // the guard's first byte
    // A single Free must be enough for the report, as the list's time limit is 0.
    m_GA->Free(p);
    ASSERT_EQ(m_Failures.size(), 1u);
    EXPECT_EQ(m_Failures[0].rfind("GeneralAllocatorDebug::VerifyGuardFill failure.\n", 0), 0u);
}

TEST_F(DebugAllocatorTest, MetricsCountAllocationsAndFrees) {
    void* p = m_GA->Malloc(100, 0);
    void* q = m_GA->Malloc(50, 0);
    // Held by reference, so the later checks see the counters as Free changes them.
    const GAD::Metrics& user = m_GA->GetMetrics(GAD::kMetricTypeUser);
    EXPECT_EQ(user.mnAllocationCount, 2u);
    EXPECT_EQ(user.mnAllocationVolume, 150u);
    m_GA->Free(p);
    EXPECT_EQ(user.mnAllocationCount, 1u);
    EXPECT_EQ(user.mnAllocationVolume, 50u);
    // The peak stays at 150 after a free, while the current volume falls to 50.
    EXPECT_EQ(user.mnAllocationVolumeMax, 150u);
    EXPECT_EQ(user.mnFreeCountHistorical, 1u);
    EXPECT_EQ(m_GA->GetAllocationCountHistorical(), 2u);
    m_GA->Free(q);
}

TEST_F(DebugAllocatorTest, CoreAllocatorTakesTheDebugPath) {
    Zo::Allocator::CoreAllocatorGeneral core(m_GA);
    void* p = core.Alloc(10, "named", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Name(p), "named");
    char text[GAD::kFailureTextSize];
    // DescribeChunk takes the chunk and not the user pointer, hence DataToChunk. The tab in the
    // searched text ends the name, so a longer one would not match.
    m_GA->DescribeChunk(GeneralAllocator::DataToChunk(p), text, sizeof text, true);
    EXPECT_NE(std::string(text).find("name: named\t"), std::string::npos) << text;
    core.Free(p);
    EXPECT_TRUE(m_Failures.empty());
}

// The inline forms (aligned requests, frees by address) too, whether the
// allocator came with the construction or was attached later.
TEST_F(DebugAllocatorTest, CoreAllocatorInlineFormsTakeTheDebugPath) {
    const GAD::Metrics& user = m_GA->GetMetrics(GAD::kMetricTypeUser);
    for (bool attachLater : {false, true}) {
        Zo::Allocator::CoreAllocatorGeneral core(attachLater ? nullptr : m_GA);
        if (attachLater) {
            // With no allocator attached the request must fail with null and not crash.
            EXPECT_EQ(core.Alloc(10, "none", 0, 64, 0), nullptr);
            core.SetGeneralAllocator(m_GA);
        }
        void* p = core.Alloc(10, "aligned", 0, 64, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uptr(p) % 64, 0u);
        EXPECT_EQ(Name(p), "aligned") << attachLater;
        int onStack = 0;
        // An address the heap does not own is refused without a free, which the count of 1
        // confirms.
        EXPECT_FALSE(core.FreeIfOwned(&onStack));
        EXPECT_EQ(user.mnAllocationCount, 1u);
        EXPECT_TRUE(core.FreeIfOwned(p));
        EXPECT_EQ(user.mnAllocationCount, 0u) << attachLater;
    }
    EXPECT_TRUE(m_Failures.empty());
}

// GetDebugDataStatic works on a bare byte area, so no allocator and no fixture is needed.
TEST(DebugRecords, DamagedAreaIsNotReadOutside) {
    // A record claiming more data than the area holds ends the walk.
    u8 area[8] = {1, 2, 3, 4, 5, 0, 200, 0}; // id 5, length 200
    u32 out = 0;
    EXPECT_EQ(GAD::GetDebugDataStatic(area, sizeof area, 5, &out, sizeof out, nullptr), 0u);
}

} // namespace
