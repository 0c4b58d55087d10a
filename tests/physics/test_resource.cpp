// The middleware's memory model: aligned hooks, the system allocator, the
// allocator interface's shared members, Creator, the shared holder, the
// default-allocator registry and the bit table.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qk/arena/arenabuilder.h"
#include "qk/arena/bittable.h"
#include "qk/core/memory/qkmemory.h"
#include "qk/core/resource/creator.h"
#include "qk/core/sharedglobals/sharedglobals.h"
#include "test_doubles.h"

using qk::BitTable;
using qk::Resource;
using qk::ResourceDescriptor;

namespace {

// Records every DoAllocate and DoFree; blocks come from the aligned hooks.
class RecordingAllocator : public qk::IResourceAllocator {
  public:
    // The request is recorded before any memory is sought, so a call that fails through failAll
    // still shows up in asked and names. Slots of size 0 are skipped and keep the value Resource()
    // gave them.
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char* name) override {
        asked.push_back(d);
        // Building a std::string from a null pointer is undefined, so a missing name is stored as
        // a marker, which the Creator test looks for.
        names.push_back(name ? name : "(null)");
        Resource r;
        for (int i = 0; i < 4; ++i)
            if (d.m_baseResourceDescriptors[i].m_size && !failAll)
                r.m_baseResources[i] = QkMallocAlignedGeneric(d.m_baseResourceDescriptors[i].m_size,
                                                              d.m_baseResourceDescriptors[i].m_alignment);
        log.push_back("alloc");
        return r;
    }
    // The copy kept in freed holds addresses that are dead once the loop has run: compare them,
    // but do not read through them. Empty slots go to the hook as well, which accepts null.
    void DoFree(const qk::Resource& r) override {
        freed.push_back(r);
        log.push_back("free");
        for (void* p : r.m_baseResources)
            QkFreeAlignedGeneric(p);
    }

    // Makes each slot come back empty, as if memory had run out, while the request is still
    // recorded.
    bool failAll = false;
    std::vector<ResourceDescriptor> asked;
    std::vector<std::string> names;
    std::vector<Resource> freed;
    // One entry per call, not per block. Sized::Release can write to the same list through
    // gReleaseLog, which lets a test check the order of releases and frees together.
    std::vector<std::string> log;
};

// Hands out no memory; only records what it is asked to free.
class NullAllocator : public qk::IResourceAllocator {
  public:
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char*) override {
        asked.push_back(d);
        return Resource();
    }
    // The addresses are noted but not touched, so a test may pass pointers to its own stack
    // variables.
    void DoFree(const qk::Resource& r) override { freed.push_back(r); }
    std::vector<ResourceDescriptor> asked;
    std::vector<Resource> freed;
};

// Compares the slot pointers themselves and not what they point to, so it also works on blocks
// that have already been freed.
bool SameResource(const Resource& a, const Resource& b) {
    return std::memcmp(a.m_baseResources, b.m_baseResources, sizeof(a.m_baseResources)) == 0;
}

} // namespace

TEST(QkMemory, AlignedBlocksCarryTheirHeader) {
    struct Case {
        // The expected alignment is separate because a request of 0 cannot serve as a divisor; 0
        // and 1 both expect 1, which any address meets. The last case shows that a size of 0 still
        // yields a real block.
        u32 size, alignment, expectedAlignment;
    } cases[] = {{24, 0, 1}, {24, 1, 1}, {24, 16, 16}, {100, 256, 256}, {0, 16, 16}};
    for (const Case& c : cases) {
        u8* p = static_cast<u8*>(QkMallocAlignedGeneric(c.size, c.alignment));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % c.expectedAlignment) << c.alignment;
        EXPECT_EQ(c.size, QkAlignedBlockSize(p));
        u8* raw = static_cast<u8*>(QkAlignedBlockRaw(p));
        // The header has to fit between the raw start and the address handed out, otherwise
        // writing it would run into the caller's bytes.
        EXPECT_LE(raw + QK_ALIGNED_HEADER_SIZE, p);
        std::memset(p, 0xA5, c.size); // the whole block is usable
        QkFreeAlignedGeneric(p);
    }
    // RecordingAllocator::DoFree depends on this, since it passes its empty slots straight to the
    // hook.
    QkFreeAlignedGeneric(nullptr);
}

TEST(QkMemory, AlignedReallocation) {
    struct Case {
        const char* what;
        u32 oldSize, newSize, alignment;
    } cases[] = {{"shrink", 64, 10, 16}, {"grow", 10, 64, 32}, {"same", 40, 40, 0}};
    for (const Case& c : cases) {
        // The old block is aligned to 16 in each case, so "grow" also moves to a stricter
        // alignment, 32.
        u8* p = static_cast<u8*>(QkMallocAlignedGeneric(c.oldSize, 16));
        // Values start at 1 and reach 64 at most, so no byte is zero and a block that was merely
        // cleared cannot pass for a copied one.
        for (u32 i = 0; i < c.oldSize; ++i)
            p[i] = u8(i + 1);
        u8* q = static_cast<u8*>(QkReallocAlignedGeneric(p, c.newSize, c.alignment));
        ASSERT_NE(nullptr, q) << c.what;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(q) % (c.alignment ? c.alignment : 1)) << c.what;
        EXPECT_EQ(c.newSize, QkAlignedBlockSize(q)) << c.what;
        // Only the bytes both sizes share must survive: 10 of them for 64 to 10 and also for 10 to
        // 64. The 54 new bytes in the second case have no promised content.
        const u32 kept = c.oldSize < c.newSize ? c.oldSize : c.newSize;
        for (u32 i = 0; i < kept; ++i)
            ASSERT_EQ(u8(i + 1), q[i]) << c.what << " byte " << i;
        std::memset(q, 0, c.newSize);
        QkFreeAlignedGeneric(q);
    }
    // Null allocates; size 0 frees and answers null.
    void* p = QkReallocAlignedGeneric(nullptr, 12, 16);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(12u, QkAlignedBlockSize(p));
    EXPECT_EQ(nullptr, QkReallocAlignedGeneric(p, 0, 16));
}

// The plain and the aligned hooks live in two records that start out as stubs. Freeing null
// through the first swaps in only that record's generic functions; the aligned stubs stay until
// one of them is called, and that call must also serve its own request. The child reports through
// its exit code, 0 when each check held.
TEST(QkMemory, StubsInstallTheirOwnRecordOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so no hook has been used yet.
    EXPECT_EXIT(
        {
            bool ok = qkMemoryFunctions.qkmalloc == QkMallocMemStub &&
                      qkMemoryAlignedFunctions.qkMallocAligned == QkMallocMemAlignedStub;
            qkMemoryFunctions.qkfree(nullptr);
            ok = ok && qkMemoryFunctions.qkmalloc == QkMallocGeneric &&
                 qkMemoryFunctions.qkrealloc == QkReallocGeneric && qkMemoryFunctions.qkfree == QkFreeGeneric;
            ok = ok && qkMemoryAlignedFunctions.qkMallocAligned == QkMallocMemAlignedStub &&
                 qkMemoryAlignedFunctions.qkFreeAligned == QkFreeMemAlignedStub;
            void* p = qkMemoryAlignedFunctions.qkReallocAligned(nullptr, 8, 16);
            ok = ok && p && qkMemoryAlignedFunctions.qkMallocAligned == QkMallocAlignedGeneric &&
                 qkMemoryAlignedFunctions.qkFreeAligned == QkFreeAlignedGeneric;
            qkMemoryAlignedFunctions.qkFreeAligned(p);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SystemAllocatorGeneric, AllocatesNonEmptyBlocksOnly) {
    qk::SystemAllocatorGeneric allocator;
    // Size 0 gives null here, unlike QkMallocAlignedGeneric, which returns a block for it.
    EXPECT_EQ(nullptr, allocator.Alloc(0, "none", 0));
    EXPECT_EQ(nullptr, allocator.Alloc(0, "none", 0, 16, 0));

    ResourceDescriptor d;
    // An alignment without a size asks for nothing, while slot 3 below has a size with alignment 0
    // and must get a block.
    d.m_baseResourceDescriptors[0] = {0, 16};
    d.m_baseResourceDescriptors[1] = {32, 64};
    d.m_baseResourceDescriptors[3] = {8, 0};
    const Resource r = allocator.DoAllocate(d, nullptr);
    EXPECT_EQ(nullptr, r.m_baseResources[0]);
    ASSERT_NE(nullptr, r.m_baseResources[1]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(r.m_baseResources[1]) % 64);
    EXPECT_EQ(nullptr, r.m_baseResources[2]);
    EXPECT_NE(nullptr, r.m_baseResources[3]);
    allocator.DoFree(r); // null slots included

    void* p = allocator.Alloc(48, "aligned", 0, 128, 4);
    ASSERT_NE(nullptr, p);
    // The last argument, 4, does not shift the result: the returned address itself is the multiple
    // of 128.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 128);
    allocator.Free(p, 48);
}

TEST(IResourceAllocator, SharedMembersForwardToDoAllocateAndDoFree) {
    RecordingAllocator a;
    void* p1 = a.Alloc(40, "plain", 0x123);
    void* p2 = a.Alloc(40, "aligned", 0x123, 64, 8);
    const Zo::Allocator::ICoreAllocator::DebugParams params = {"debug", "file.cpp", 7};
    void* p3 = a.AllocDebug(16, params, 0);
    void* p4 = a.AllocDebug(16, params, 0, 32, 0);
    ASSERT_EQ(4u, a.asked.size());
    // Calls that give no alignment reach DoAllocate with 1.
    const u32 sizes[] = {40, 40, 16, 16}, aligns[] = {1, 64, 1, 32};
    const char* names[] = {"plain", "aligned", "debug", "debug"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sizes[i], a.asked[i].m_baseResourceDescriptors[0].m_size);
        EXPECT_EQ(aligns[i], a.asked[i].m_baseResourceDescriptors[0].m_alignment);
        EXPECT_EQ(0u, a.asked[i].m_baseResourceDescriptors[1].m_size);
        EXPECT_EQ(names[i], a.names[i]);
    }
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p2) % 64);
    // 999 matches no block's size; DoFree receives only a Resource, so the size given to Free has
    // no part in what is released.
    for (void* p : {p1, p2, p3, p4})
        a.Free(p, 999);
    ASSERT_EQ(4u, a.freed.size());
    EXPECT_TRUE(SameResource(Resource(p4), a.freed[3]));
}

TEST(IResourceAllocator, DoFreeDisposableTakesTypesOneAndThree) {
    NullAllocator a;
    int blocks[4];
    Resource r;
    for (int i = 0; i < 4; ++i)
        r.m_baseResources[i] = &blocks[i];
    // Slots 1 and 3 go to DoFree in a single call and are nulled in r, so freeing r later cannot
    // release them twice.
    a.DoFreeDisposable(r);
    ASSERT_EQ(1u, a.freed.size());
    Resource expectFreed, expectLeft;
    expectFreed.m_baseResources[1] = &blocks[1];
    expectFreed.m_baseResources[3] = &blocks[3];
    expectLeft.m_baseResources[0] = &blocks[0];
    expectLeft.m_baseResources[2] = &blocks[2];
    EXPECT_TRUE(SameResource(expectFreed, a.freed[0]));
    EXPECT_TRUE(SameResource(expectLeft, r));
}

namespace {

// Set only around the last RemoveReference and reset straight after, because it points into an
// allocator local to that test.
std::vector<std::string>* gReleaseLog = nullptr;

// A class that needs count * 8 bytes, aligned to 16, and refuses count 0.
struct Sized {
    // Count 3 gives 8 + 3 * 8 = 32 bytes. Count 0 still asks for 8, so the refusal case has a real
    // block to hand back.
    static ResourceDescriptor GetResourceDescriptor(u32 count, u32) {
        return ResourceDescriptor(8 + count * 8, 16);
    }
    // Builds the object in place at the start of slot 0 and returns before writing anything when
    // it refuses. The released flag is not set here, so a test that reads it must write it first.
    static Sized* Initialize(const Resource& r, u32 count, u32 tag) {
        if (!r.m_baseResources[0] || count == 0) return nullptr;
        Sized* s = static_cast<Sized*>(r.m_baseResources[0]);
        s->count = count;
        s->tag = tag;
        return s;
    }
    void Release() {
        released = true;
        if (gReleaseLog) gReleaseLog->push_back("release");
    }
    u32 count, tag;
    bool released;
};

} // namespace

TEST(Creator, NewChainsDescriptorAllocationAndInitialize) {
    RecordingAllocator a;
    qk::Creator<Sized> creator(&a);
    qk::AllocatedResource<Sized> ok = creator.New(3u, 77u);
    ASSERT_NE(nullptr, ok.m_ptr);
    EXPECT_EQ(ok.m_resource.m_baseResources[0], ok.m_ptr);
    EXPECT_EQ(32u, ok.m_resourceDescriptor.m_baseResourceDescriptors[0].m_size);
    EXPECT_EQ(16u, ok.m_resourceDescriptor.m_baseResourceDescriptors[0].m_alignment);
    EXPECT_EQ(&a, ok.m_allocator);
    EXPECT_EQ(77u, ok.m_ptr->tag);
    EXPECT_EQ("(null)", a.names[0]);
    EXPECT_TRUE(a.freed.empty());

    // Initialize refusing: the block goes back at once, the record keeps it.
    qk::AllocatedResource<Sized> refused = creator.New(0u, 1u);
    EXPECT_EQ(nullptr, refused.m_ptr);
    // This address is already freed; it remains for comparison only and must not be freed again.
    ASSERT_NE(nullptr, refused.m_resource.m_baseResources[0]);
    ASSERT_EQ(1u, a.freed.size());
    EXPECT_TRUE(SameResource(refused.m_resource, a.freed[0]));

    // No memory: Initialize sees a null block.
    NullAllocator none;
    EXPECT_EQ(nullptr, qk::Creator<Sized>(&none).New(3u, 0u).m_ptr);
    // Even a resource with no blocks is passed to DoFree once when Initialize fails.
    EXPECT_EQ(1u, none.freed.size());
    a.DoFree(ok.m_resource);
}

TEST(SharedResourceRefCount, LastReferenceReleasesThenFreesObjectThenHolder) {
    RecordingAllocator a;
    qk::AllocatedResource<Sized> obj = qk::Creator<Sized>(&a).New(2u, 0u);
    ASSERT_NE(nullptr, obj.m_ptr);
    obj.m_ptr->released = false;
    typedef qk::SharedResourceRefCountImpl<Sized> Holder;
    EXPECT_EQ(1u, Holder::GetResourceDescriptor().m_baseResourceDescriptors[0].m_alignment);
    Holder* h = Holder::Create(obj);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(1u, h->m_count);
    EXPECT_EQ(obj.m_ptr, h->m_objectPtr);
    EXPECT_EQ(&a, h->m_allocator);
    h->AddReference();
    // Drops the two "alloc" entries, for the object and for the holder, so the log starts empty
    // for the reference checks.
    a.log.clear();
    h->RemoveReference();
    EXPECT_TRUE(a.log.empty());
    EXPECT_FALSE(obj.m_ptr->released);
    // Saved because h dangles after the last reference goes. The object's memory is gone by then
    // too, which is why its release is checked through the log and not through the flag.
    void* holderBlock = h;
    gReleaseLog = &a.log;
    h->RemoveReference();
    gReleaseLog = nullptr;
    EXPECT_EQ((std::vector<std::string>{"release", "free", "free"}), a.log);
    ASSERT_EQ(2u, a.freed.size());
    EXPECT_TRUE(SameResource(obj.m_resource, a.freed[0]));
    EXPECT_TRUE(SameResource(Resource(holderBlock), a.freed[1]));

    // No block for the holder: nothing is handed over.
    RecordingAllocator failing;
    failing.failAll = true;
    qk::AllocatedResource<Sized> orphan = {nullptr, Resource(), ResourceDescriptor(), &failing};
    EXPECT_EQ(nullptr, Holder::Create(orphan));
}

TEST(ResourceAllocatorRegistry, DefaultPrecedence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each case in a fresh process: the fall-back happens on the first call only.
    EXPECT_EXIT(
        {
            NullAllocator mine;
            qk::ResourceAllocatorRegistry::SetDefaultAllocator(&mine);
            std::exit(qk::ResourceAllocatorRegistry::GetDefaultAllocator() == &mine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A later SetDefaultAllocator replaces the fall-back, and setting null sticks: the next call
    // answers null instead of falling back again.
    EXPECT_EXIT(
        {
            qk::IResourceAllocator* first = qk::ResourceAllocatorRegistry::GetDefaultAllocator();
            bool ok = dynamic_cast<qk::SystemAllocatorGeneric*>(first) != nullptr;
            ok = ok && qk::ResourceAllocatorRegistry::GetDefaultAllocator() == first;
            NullAllocator later;
            qk::ResourceAllocatorRegistry::SetDefaultAllocator(&later);
            ok = ok && qk::ResourceAllocatorRegistry::GetDefaultAllocator() == &later;
            qk::ResourceAllocatorRegistry::SetDefaultAllocator(nullptr);
            ok = ok && qk::ResourceAllocatorRegistry::GetDefaultAllocator() == nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BitTable, DescriptorSizes) {
    struct Case {
        // Words are rows * cols / 32 rounded up, with rows packed end to end: 3 x 11 is 33 bits,
        // hence 2 words, where padding each row to a word would take 3.
        u32 rows, cols, words;
    } cases[] = {{0, 5, 0}, {5, 0, 0}, {3, 11, 2}, {1, 32, 1}, {1, 33, 2}, {32, 32, 32}};
    for (const Case& c : cases) {
        const ResourceDescriptor d =
            BitTable::GetResourceDescriptor(BitTable::ObjectDescriptor{c.rows, c.cols});
        // Three words hold the rows, columns and array size ahead of the bits, so 3 x 11 takes (3
        // + 2) * 4 = 20 bytes.
        EXPECT_EQ((3 + c.words) * 4, d.m_baseResourceDescriptors[0].m_size) << c.rows << "x" << c.cols;
        EXPECT_EQ(4u, d.m_baseResourceDescriptors[0].m_alignment);
        EXPECT_EQ(0u, d.m_baseResourceDescriptors[1].m_size);
    }
}

TEST(BitTable, InitializeAndBitPositions) {
    EXPECT_EQ(nullptr, BitTable::Initialize(Resource(), 3, 11));

    // Five words for the table and one as a guard. Filling them with ones first proves that
    // Initialize clears the bits itself.
    u32 block[6];
    std::memset(block, 0xFF, sizeof(block));
    BitTable* t = BitTable::Initialize(Resource(block), 3, 11);
    ASSERT_EQ(static_cast<void*>(block), static_cast<void*>(t));
    EXPECT_EQ(3u, t->m_rows);
    EXPECT_EQ(11u, t->m_columns);
    ASSERT_EQ(2u, t->m_arraySize);
    EXPECT_EQ(0u, t->m_array[0]);
    EXPECT_EQ(0u, t->m_array[1]);
    EXPECT_EQ(0xFFFFFFFFu, block[5]); // past the table: untouched

    // Bit (2, 10) is index 32: bit 0 of word 1.
    t->m_array[1] = 1;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 11; ++c)
            EXPECT_EQ(r == 2 && c == 10, t->GetBit(r, c) != 0) << r << "," << c;
    t->m_array[0] = 1u << 31; // index 31 = (2, 9)
    // GetBit returns the bit in its place within the word, not 1, so callers should test against
    // zero.
    EXPECT_EQ(1u << 31, t->GetBit(2, 9));

    // Out-of-range bits read 0 even where the words hold set bits.
    t->m_array[0] = t->m_array[1] = 0xFFFFFFFFu;
    // Row and column need separate range checks: (0, 11) would land on index 11, which is the
    // valid bit (1, 0), and (3, 0) on index 33, inside the second word.
    const u32 outside[][2] = {{3, 0}, {0, 11}, {2, 11}, {0xFFFFFFFFu, 0}, {0, 0xFFFFFFFFu}};
    for (const auto& rc : outside)
        EXPECT_EQ(0u, t->GetBit(rc[0], rc[1])) << rc[0] << "," << rc[1];
    EXPECT_NE(0u, t->GetBit(0, 0));
}

// The objects the middleware may delete go back to the heap manager they
// came from.
TEST(HeapObjects, DeletesGoToTheHeapManager) {
    using physicstest::g_heap;
    struct Case {
        const char* what;
        void* (*make)();
        void (*destroy)(void*);
    } cases[] = {
        {"system allocator", [] { return static_cast<void*>(new qk::SystemAllocatorGeneric); },
         [](void* p) {
             // The void pointer was made from a SystemAllocatorGeneric, so it must return to that
             // type before the step to the base. Deleting through the base must still hand the
             // original address to the heap.
             delete static_cast<qk::IResourceAllocator*>(static_cast<qk::SystemAllocatorGeneric*>(p));
         }},
        {"vector", [] { return static_cast<void*>(new qk::QkVector<u32>); },
         [](void* p) { delete static_cast<qk::QkVector<u32>*>(p); }},
        {"shared-globals holder",
         [] { return static_cast<void*>(new qk::shared_globals::internal::OSGlobalManagerHolder); },
         [](void* p) { delete static_cast<qk::shared_globals::internal::OSGlobalManagerHolder*>(p); }},
    };
    for (const Case& c : cases) {
        g_heap.Clear();
        void* p = c.make();
        // Exactly one allocation also shows that constructing the object takes nothing further
        // from this heap.
        ASSERT_EQ(1u, g_heap.allocated.size()) << c.what;
        EXPECT_EQ(p, g_heap.allocated[0]) << c.what;
        c.destroy(p);
        ASSERT_EQ(1u, g_heap.freed.size()) << c.what;
        EXPECT_EQ(p, g_heap.freed[0]) << c.what;
    }
}

TEST(StartUpObjects, SharedGlobalsAndArenaListsAreInert) {
    using namespace qk::shared_globals::internal;
    ASSERT_NE(nullptr, gpOSGlobalManager);
    EXPECT_TRUE(gpOSGlobalManager->IsEmpty());
    // A lower bound, so additional references do not fail the test.
    EXPECT_GE(gOSGlobalRefs.load(), 1);
    EXPECT_TRUE(qk::ArenaHolder::defaultEmptyArenaList.empty());
    EXPECT_TRUE(qk::ArenaBuilder::sm_defaultEmptyArenaList.empty());
    EXPECT_TRUE(qk::ArenaBuilder::sm_defaultEmptyTypesList.empty());
}
