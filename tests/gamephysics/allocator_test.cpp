// The middleware's allocator over the game heaps, the interfaces' shared
// members, and the bit array the world keeps its sets in.
#include "support.h"

#include "KWMalloc/ZoGeneralAllocator.h"
#include "qk/arena/bitarray.h"

using namespace physicstest;

namespace {

// Runs the resource allocator against a recording heap and the bit array against plain words. A
// descriptor goes through DoAllocate and comes back as a resource with one pointer per entry,
// while the heap notes the requests, can refuse one, and tells whether an address is still a live
// block. The tests that allocate call HostUp before they create the heap. NameSpy stands in where
// just the arguments matter.
bool Allocated(const RecordingHeap& heap, const void* p) {
    return heap.GetGeneralAllocator()->ValidateAddress(
        p, Zo::Allocator::GeneralAllocator::kAddressTypeAllocated);
}

// Records what reaches DoAllocate.
class NameSpy : public qk::IResourceAllocator {
  public:
    // Hands out the address of its own member, so a test can recognise the result and DoFree has
    // nothing to release. The name is kept as a pointer and must outlive the check.
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char* n) override {
        name = n;
        descriptor = d;
        return qk::Resource(&block);
    }
    void DoFree(const qk::Resource&) override {}
    const char* name = nullptr;
    qk::ResourceDescriptor descriptor;
    u64 block = 0;
};

} // namespace

TEST(QZResourceAllocator, AlignmentFlags) {
    // The tested alignments from 2 to 16 share one flag, and 32, 64 and 128 are their own flag.
    // Zero, a value that is no power of two, and 256 all fall to 0x100.
    const struct {
        u32 alignment, flag;
    } cases[] = {{1, 0},     {2, 0x10},   {8, 0x10},  {16, 0x10}, {32, 0x20},
                 {64, 0x40}, {128, 0x80}, {0, 0x100}, {3, 0x100}, {256, 0x100}};
    for (const auto& c : cases)
        EXPECT_EQ(QZResourceAllocator::AlignmentFlag(c.alignment), c.flag) << c.alignment;
}

TEST(QZResourceAllocator, OneHeapBlockPerEntry) {
    HostUp();
    RecordingHeap heap;
    QZResourceAllocator a(0x80000000u);
    qk::ResourceDescriptor d;
    d.m_baseResourceDescriptors[0] = {1000, 16};
    d.m_baseResourceDescriptors[2] = {64, 128};
    qk::Resource r = a.DoAllocate(d, "ignored");
    // Entries left at their default make no request, so the second request belongs to entry 2 and
    // not to entry 1.
    ASSERT_EQ(heap.requests.size(), 2u);
    EXPECT_EQ(heap.requests[0].size, 1000u);
    EXPECT_EQ(heap.requests[0].align, 16u);
    EXPECT_EQ(heap.requests[1].size, 64u);
    EXPECT_EQ(heap.requests[1].align, 128u);
    EXPECT_EQ(uptr(r.m_baseResources[0]) % 16, 0u);
    EXPECT_EQ(uptr(r.m_baseResources[2]) % 128, 0u);
    EXPECT_EQ(r.m_baseResources[1], nullptr);
    EXPECT_EQ(r.m_baseResources[3], nullptr);
    a.DoFree(r);
    EXPECT_EQ(heap.Live(), 0u);
}

TEST(QZResourceAllocator, RefusedBlockLeavesTheOthers) {
    HostUp();
    RecordingHeap heap;
    // Counts requests from zero, not entries: the refused one is the second request, which is
    // entry 2. It is still recorded, hence three requests below, and DoFree later has to pass over
    // its null pointer.
    heap.failAt = 1;
    QZResourceAllocator a(0x80000000u);
    qk::ResourceDescriptor d;
    d.m_baseResourceDescriptors[0] = {100, 16};
    d.m_baseResourceDescriptors[2] = {100, 16};
    d.m_baseResourceDescriptors[3] = {100, 16};
    qk::Resource r = a.DoAllocate(d, nullptr);
    EXPECT_NE(r.m_baseResources[0], nullptr);
    EXPECT_EQ(r.m_baseResources[2], nullptr);
    EXPECT_NE(r.m_baseResources[3], nullptr);
    EXPECT_EQ(heap.requests.size(), 3u);
    a.DoFree(r);
    EXPECT_EQ(heap.Live(), 0u);
}

TEST(QZResourceAllocator, FreeDisposableAndFreeBySize) {
    HostUp();
    RecordingHeap heap;
    QZResourceAllocator a(0x80000000u);
    qk::ResourceDescriptor d;
    for (auto& e : d.m_baseResourceDescriptors)
        e = {48, 16};
    qk::Resource r = a.DoAllocate(d, nullptr);
    void* blocks[4];
    // Copied first because DoFreeDisposable nulls the pointers of entries 1 and 3 as it frees
    // them, and their addresses are still needed for the heap checks.
    for (int i = 0; i < 4; ++i)
        blocks[i] = r.m_baseResources[i];
    a.DoFreeDisposable(r);
    EXPECT_EQ(r.m_baseResources[0], blocks[0]);
    EXPECT_EQ(r.m_baseResources[1], nullptr);
    EXPECT_EQ(r.m_baseResources[2], blocks[2]);
    EXPECT_EQ(r.m_baseResources[3], nullptr);
    EXPECT_TRUE(Allocated(heap, blocks[0]));
    EXPECT_FALSE(Allocated(heap, blocks[1]));
    EXPECT_TRUE(Allocated(heap, blocks[2]));
    EXPECT_FALSE(Allocated(heap, blocks[3]));
    // The size argument of Free means nothing.
    a.Free(blocks[0], 123);
    EXPECT_FALSE(Allocated(heap, blocks[0]));
    a.Free(blocks[2], 0);
    EXPECT_EQ(heap.Live(), 0u);
}

TEST(QZResourceAllocator, AllocFormsAndAllocDebugPassTheName) {
    NameSpy spy;
    const Zo::Allocator::ICoreAllocator::DebugParams params = {"debug name", "file.cpp", 12};
    // Called through the base interface, so both forms of AllocDebug must find their way to the
    // overridden DoAllocate. The short form carries no alignment and arrives with 1.
    Zo::Allocator::ICoreAllocator& core = spy;
    EXPECT_EQ(core.AllocDebug(40, params, 7), &spy.block);
    EXPECT_STREQ(spy.name, "debug name");
    EXPECT_EQ(spy.descriptor.m_baseResourceDescriptors[0].m_size, 40u);
    EXPECT_EQ(spy.descriptor.m_baseResourceDescriptors[0].m_alignment, 1u);
    EXPECT_EQ(core.AllocDebug(80, params, 7, 64, 8), &spy.block);
    EXPECT_STREQ(spy.name, "debug name");
    EXPECT_EQ(spy.descriptor.m_baseResourceDescriptors[0].m_size, 80u);
    EXPECT_EQ(spy.descriptor.m_baseResourceDescriptors[0].m_alignment, 64u);
    EXPECT_EQ(spy.descriptor.m_baseResourceDescriptors[1].m_size, 0u);
}

TEST(BitArray, ThreeHundredBits) {
    u32 words[10] = {};
    qk::BitArray a;
    a.Initialize(words, 300);
    // 300 bits need ten words, as nine hold 288. The end is therefore word 9, bit 300 - 288 = 12.
    EXPECT_EQ(a.m_sizeInWords, 10u);
    EXPECT_EQ(a.End().m_word, 9u);
    EXPECT_EQ(a.End().m_bit, 12u);
    EXPECT_TRUE(a.Settle(a.Begin()) == a.End());

    // Bits on word edges and the last bit; zero words between are skipped.
    for (u32 i : {31u, 32u, 299u})
        a.SetBit(i);
    EXPECT_EQ(words[0], 0x80000000u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[9], 1u << 11);
    std::vector<u32> seen;
    // NextSet includes the index it is given, so the search goes on from i + 1. After 299 it is
    // asked about 300, the size itself, and must answer at least 300 to end the loop.
    for (u32 i = a.NextSet(0); i < 300; i = a.NextSet(i + 1))
        seen.push_back(i);
    EXPECT_EQ(seen, (std::vector<u32>{31, 32, 299}));
    EXPECT_EQ(a.GetIterator(33).m_word, 1u);
    // GetIterator stays on the bit asked for, set or not. Settle moves on from there to the next
    // set bit, past the empty words 2 to 8.
    EXPECT_EQ(a.Settle(a.GetIterator(33)).Index(), 299u);

    // The lowest clear bit past all-ones words; none when every bit is set.
    a.ClearAll();
    for (u32 i = 0; i < 70; ++i)
        a.SetBit(i);
    // Bits 0 to 69 fill two words and six bits of the third, so the answer is 2 * 32 + 6.
    EXPECT_EQ(a.FindFirstClear(), 70u);
    a.ClearBit(5);
    EXPECT_EQ(a.FindFirstClear(), 5u);
    for (u32 i = 0; i < 300; ++i)
        a.SetBit(i);
    // The last word still has 20 clear bits past the size; they must not be reported, and the word
    // below shows that they stay clear.
    EXPECT_EQ(a.FindFirstClear(), 300u);
    EXPECT_EQ(words[9], 0xFFFu);
}
