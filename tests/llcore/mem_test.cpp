// Memory front end and heap registry.
#include "support.h"

#include "Mem.h"

#include <cstring>
#include <string>
#include <vector>

using Zo::KQ::AllocManagerC;

// Each test starts from newly installed heaps with empty call lists, so call counts and indexes
// refer only to the test's own requests. It also means a test may leave the registry changed,
// because the next SetUp installs the test heaps again.
class MemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTestHeaps();
        TestLoHeap().calls.clear();
        TestHiHeap().calls.clear();
    }
};

TEST_F(MemTest, HeapIdPicksTheHeap) {
    // Only the exact values 1 and 0x80000000 reach the low heap. 0xFFFFFFFF has both of those bits
    // set and still goes high, so the id is compared whole and not tested bit by bit.
    struct Case {
        u32 ident;
        bool low;
    } cases[] = {{1, true},           {0x80000000, true}, {0, false},
                 {0x40000000, false}, {2, false},         {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        void* p = MemHAllocMem(c.ident, 32, 0, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(TestLoHeap().Owns(p), c.low) << std::hex << c.ident;
        EXPECT_EQ(TestHiHeap().Owns(p), !c.low) << std::hex << c.ident;
    }
    // Without a heap id the request goes to the high heap, as id 0 does.
    EXPECT_TRUE(TestHiHeap().Owns(MemAllocMem(8, 0, 0)));
}

TEST_F(MemTest, FlagsBecomeAlignmentAndInterfaceFlags) {
    // The lowest set bit from 0x10 to 0x100 gives the alignment: 0x30 yields 16 and 0x180 yields
    // 128. Interface flag 0x1 is present unless 0x2 is given, and 0x400 passes through. So 0x402 |
    // 0x40 becomes alignment 64 with flags 0x400, while 0x1, 0x4, 0x200 and 0x800 change nothing.
    struct Case {
        u32 uFlags, align, flags;
    } cases[] = {
        {0x0, 0, 0x1},   {0x10, 16, 0x1},   {0x30, 16, 0x1},           {0x20, 32, 0x1},
        {0x40, 64, 0x1}, {0x80, 128, 0x1},  {0x100, 256, 0x1},         {0x180, 128, 0x1},
        {0x2, 0, 0x0},   {0x400, 0, 0x401}, {0x402 | 0x40, 64, 0x400}, {0x1 | 0x4 | 0x200 | 0x800, 0, 0x1},
    };
    for (const Case& c : cases) {
        TestHiHeap().calls.clear();
        u8* p = static_cast<u8*>(MemAllocMem(40, c.uFlags, 8));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(TestHiHeap().calls.size(), 1u);
        const RecordingHeap::Call& call = TestHiHeap().calls[0];
        EXPECT_EQ(call.align, c.align) << std::hex << c.uFlags;
        EXPECT_EQ(call.flags, c.flags) << std::hex << c.uFlags;
        EXPECT_EQ(call.alignOffset, 8u);
        EXPECT_EQ(call.size, 40u);
        // The aligned address is the one 8 bytes into the block, not its start: for alignment 64,
        // p lies 56 past a multiple of 64. Cases without an alignment are skipped because the
        // remainder by zero is undefined.
        if (c.align) {
            EXPECT_EQ((uptr(p) + 8) % c.align, 0u);
        }
    }
}

TEST_F(MemTest, OnlyTheFirstByteOfABlockIsCleared) {
    // Blocks come back filled; the front end clears the first byte only, and
    // nothing of an empty block.
    struct FillingHeap : RecordingHeap {
        using RecordingHeap::Alloc;
        // One byte more than asked is allocated and filled, so that even a block of size 0 has a
        // byte the test may read.
        void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset) override {
            void* p = RecordingHeap::Alloc(size + 1, name, flags, align, alignOffset);
            std::memset(p, 0xAB, size + 1);
            return p;
        }
    } heap;
    AllocManagerC::GetInstance()->Init(&heap, AllocManagerC::kCoreAllocatorGeneral, &heap,
                                       AllocManagerC::kCoreAllocatorGeneral);
    u8* p = static_cast<u8*>(MemAllocMem(4, 0, 0));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0xAB);
    EXPECT_EQ(p[3], 0xAB);
    u8* empty = static_cast<u8*>(MemAllocMem(0, 0, 0));
    EXPECT_EQ(empty[0], 0xAB);
    // The registry holds a pointer to the local heap, so the shared heaps must be back before that
    // object goes out of scope.
    InstallTestHeaps();
}

TEST_F(MemTest, NullWhenTheHeapFailsOrIsMissing) {
    TestHiHeap().fail = true;
    EXPECT_EQ(MemAllocMem(16, 0, 0), nullptr);
    EXPECT_EQ(TestLoHeap().calls.size(), 0u); // no retry on the other heap
    TestHiHeap().fail = false;

    // With no heap registered, both entry points must answer null instead of calling through the
    // missing heap.
    AllocManagerC::GetInstance()->Init(nullptr, AllocManagerC::kUnknown, nullptr, AllocManagerC::kUnknown);
    EXPECT_EQ(MemHAllocMem(1, 16, 0, 0), nullptr);
    EXPECT_EQ(MemAllocMem(16, 0, 0), nullptr);
}

// Growing from 4 to 64 bytes is refused and the old block stays valid, so a caller that overwrites
// its only pointer with the result loses the block.
TEST_F(MemTest, ReallocAnswersNullAndKeepsTheBlock) {
    u8* p = static_cast<u8*>(MemAllocMem(4, 0, 0));
    std::memcpy(p, "abc", 4);
    EXPECT_EQ(MemReallocMem(p, 64, 0, 0), nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(p), "abc");
}

TEST_F(MemTest, OperatorNewFormsRouteThroughTheFrontEnd) {
    // Two placement arguments are flags and alignment offset, and go to the high heap. Three put
    // the heap id first, so the array form below lands in the low heap with alignment 32.
    u32* a = new (0x100u, 0u) u32(7);
    EXPECT_TRUE(TestHiHeap().Owns(a));
    EXPECT_EQ(TestHiHeap().calls.back().align, 256u);
    u32* b = new (1u, 0x20u, 0u) u32[4];
    EXPECT_TRUE(TestLoHeap().Owns(b));
    EXPECT_EQ(TestLoHeap().calls.back().align, 32u);
    TestHiHeap().fail = true;
    // A new expression skips the initialiser on a null result only if its operator new is declared
    // non-throwing. Without that, storing the 1 would go through a null pointer.
    EXPECT_EQ(new (0u, 0u) u32(1), nullptr);
}

TEST(AllocManager, TypeNamesAndLookups) {
    // Two spellings of one name that differ in case give the same type, but a mere prefix of it is
    // unknown.
    struct Case {
        const char* name;
        AllocManagerC::AllocatorTypes type;
    } cases[] = {{"CoreAllocatorGeneral", AllocManagerC::kCoreAllocatorGeneral},
                 {"genSOAalloc", AllocManagerC::kGenSOAAlloc},
                 {"GenSOAAlloc", AllocManagerC::kGenSOAAlloc},
                 {"GenSOA", AllocManagerC::kUnknown},
                 {"", AllocManagerC::kUnknown}};
    for (const Case& c : cases)
        EXPECT_EQ(AllocManagerC::GetTypeIDFromString(c.name), c.type) << c.name;

    // A local registry starts out empty and leaves the shared instance untouched.
    AllocManagerC registry;
    RecordingHeap lo, hi;
    EXPECT_EQ(registry.GetAllocator(AllocManagerC::kLo), nullptr);
    EXPECT_EQ(registry.GetType(AllocManagerC::kHi), AllocManagerC::kUnknown);
    registry.Init(&lo, AllocManagerC::kCoreAllocatorGeneral, &hi, AllocManagerC::kGenSOAAlloc);
    EXPECT_EQ(registry.GetAllocator(AllocManagerC::kLo), &lo);
    EXPECT_EQ(registry.GetType(AllocManagerC::kHi), AllocManagerC::kGenSOAAlloc);
    // Both slots are filled by now, so the null answers for 2 and -1 come from the range check.
    EXPECT_EQ(registry.GetAllocator(2), nullptr);
    EXPECT_EQ(registry.GetAllocator(-1), nullptr);
    EXPECT_EQ(registry.GetType(2), AllocManagerC::kUnknown);
    // The answer depends on the type given at registration, not on the object's real class: hi is
    // a RecordingHeap, yet it is returned as kGenSOAAlloc and refused under the other type.
    EXPECT_EQ(registry.AsClass(AllocManagerC::kGenSOAAlloc, AllocManagerC::kHi), &hi);
    EXPECT_EQ(registry.AsClass(AllocManagerC::kCoreAllocatorGeneral, AllocManagerC::kHi), nullptr);
    EXPECT_EQ(registry.AsClass(AllocManagerC::kCoreAllocatorGeneral, AllocManagerC::kLo), &lo);
}

// MemFill: every byte repeats the pattern in phase with the buffer's start,
// whatever the buffer's alignment.
TEST(MemFill, Patterns) {
    const u8 longPattern[] = {1, 2, 3, 4, 5, 6, 7};
    const u8 wordPattern[] = {9, 8, 7, 6, 5, 4, 3, 2};
    u16 half = 0xA1B2;
    u32 word = 0x11223344;
    // Copying the values out gives their bytes in memory order, so the expectations hold on either
    // byte order.
    u8 halfBytes[2], wordBytes[4];
    std::memcpy(halfBytes, &half, 2);
    std::memcpy(wordBytes, &word, 4);
    // For fill sizes 1, 2 and 4 the value is the pattern itself; for the longer ones it is the
    // address of the pattern's bytes.
    struct Case {
        const char* what;
        uptr value;
        u32 fillSize;
        const u8* pattern;
    } cases[] = {
        {"byte", 0x1C7, 1, nullptr},
        {"half", half, 2, halfBytes},
        {"word", word, 4, wordBytes},
        {"odd-length pattern", uptr(longPattern), 7, longPattern},
        {"two-word pattern", uptr(wordPattern), 8, wordPattern},
    };
    // The buffer is 16-byte aligned, so these offsets cover each position within a four-byte word.
    // The furthest fill ends at 3 + 201 = 204, which leaves room for the guard byte behind it.
    const u32 offsets[] = {0, 1, 2, 3};
    const u32 lengths[] = {1, 3, 5, 7, 31, 64, 201};
    for (const Case& c : cases) {
        for (u32 offset : offsets) {
            for (u32 length : lengths) {
                alignas(16) u8 buffer[256 + 8];
                std::memset(buffer, 0xEE, sizeof buffer);
                EXPECT_EQ(MemFill(buffer + offset, length, c.value, c.fillSize), 0);
                for (u32 i = 0; i < length; i++) {
                    // The phase counts from the start of the fill, not from an aligned address:
                    // with the 7-byte pattern, byte 9 is pattern[2], which is 3, at each offset.
                    // The single-byte case keeps only the low byte of 0x1C7.
                    u8 want = c.pattern ? c.pattern[i % c.fillSize] : 0xC7;
                    ASSERT_EQ(buffer[offset + i], want)
                        << c.what << " offset " << offset << " length " << length << " byte " << i;
                }
                EXPECT_EQ(buffer[offset + length], 0xEE) << c.what << ": wrote past the end";
                if (offset) {
                    EXPECT_EQ(buffer[offset - 1], 0xEE) << c.what << ": wrote before the start";
                }
            }
        }
    }
}

TEST(MemFill, PatternAsLongAsTheBufferIsCopied) {
    const char text[] = "a pattern exactly as long as its buffer";
    char out[sizeof text];
    MemFill(out, sizeof text, uptr(text), sizeof text);
    EXPECT_STREQ(out, text);
}

TEST(MemCopy, CopiesAndToleratesOverlap) {
    char buffer[] = "abcdefgh";
    // The result is as if the source had been read completely before writing. A plain forward byte
    // loop would read its own output and leave "abababah".
    MemCopy(buffer + 2, buffer, 5);
    EXPECT_STREQ(buffer, "ababcdeh");
}
