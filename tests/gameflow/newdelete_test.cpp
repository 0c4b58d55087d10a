// The global allocation forms in a program of their own (they would hide
// every other test's blocks from the address sanitizer): plain new takes the
// MEM1 general allocator, even for tiny blocks, delete goes back through the
// heap manager, and the MEM2 arena is empty once the heaps are built.
#include <gtest/gtest.h>

#include <new>

#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "Mem.h"
#include "os.h"
#include "platforminit.h"

namespace {

struct alignas(64) Wide {
    char bytes[64];
};

bool InMem1(const void* p) {
    return PlatformMem1Allocator()->ValidateAddress(p, -1) != nullptr;
}

} // namespace

TEST(NewDelete, BlocksComeFromMem1AndGoBackThroughTheHeapManager) {
    // A block from before the heaps existed.
    int* early = new int(7);
    ASSERT_TRUE(InMem1(early));
    OSInit();
    MemInit(nullptr);
    ASSERT_TRUE(PlatformInitMemHeaps());
    EXPECT_EQ(OSGetMEM2ArenaLo(), OSGetMEM2ArenaHi());
    delete early;

    char* tiny = new char('x');
    EXPECT_TRUE(InMem1(tiny));
    EXPECT_EQ(reinterpret_cast<uptr>(tiny) % 16, 0u);
    int* array = new int[100];
    EXPECT_TRUE(InMem1(array));
    Wide* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uptr>(wide) % 64, 0u);
    int* nothrow = new (std::nothrow) int(3);
    EXPECT_TRUE(InMem1(nothrow));
    const u32 usable = PlatformMem1Allocator()->GetUsableSize(array);
    EXPECT_GE(usable, 400u);
    delete tiny;
    delete[] array;
    delete wide;
    delete nothrow;
    // What was freed is reused.
    int* again = new int[100];
    EXPECT_TRUE(InMem1(again));
    delete[] again;
}

// The host process may start the game again after its shut-down: the heaps
// are built again over the whole arena, as after a power-on, and both serve
// small and large blocks; what the last run left is forgotten.
TEST(NewDelete, TheHeapsStartAgainAfterAShutdown) {
    OSInit();
    MemInit(nullptr);
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(PlatformInitMemHeaps());
        EXPECT_EQ(OSGetMEM2ArenaLo(), OSGetMEM2ArenaHi());
        for (Zo::KQ::GenSOAAlloc* heap : {&_heapLoMem, &_heapHiMem}) {
            ASSERT_NE(heap->GetSmallBlockAllocator(), nullptr);
            void* small = heap->Alloc(24, "small", 1);
            void* large = heap->Alloc(0x10000, "large", 1);
            EXPECT_NE(small, nullptr);
            EXPECT_NE(large, nullptr);
            // Left allocated: the next start-up must not need them back.
            if (run == 2) {
                heap->Free(small);
                heap->Free(large);
            }
        }
    }
}
