// Heaps and services for the maths tests. The environment brings up what
// the start-up would: heaps, containers, maths, matrix stacks 1 and 2 (8
// matrices each, stack 2 current), objects and sort.
#include "support.h"

#include "AllocManager/AllocManager.h"
#include "DS.h"
#include "Maths.h"
#include "Matrix.h"
#include "Object.h"
#include "Sort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class CountingHeap : public Zo::Allocator::ICoreAllocator {
  public:
    ~CountingHeap() override {
        for (void* p : m_Blocks)
            std::free(p);
    }
    // Forwards with 16-byte alignment, so a request through either overload is counted once.
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 16, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32) override {
        TestHeapStats& stats = TestHeap();
        stats.allocs++;
        // Tested before the decrement: with failAfter 2, two requests succeed and the third sets
        // fail. fail then stays set, so a test must reset both fields.
        if (stats.failAfter == 0) stats.fail = true;
        if (stats.failAfter > 0) stats.failAfter--;
        if (stats.fail || size > (64u << 20)) return nullptr;
        // aligned_alloc wants a size that is a multiple of the alignment. Rounding to 256 meets
        // that for alignments up to 256; 300 bytes become 512.
        void* p = std::aligned_alloc(align < 16 ? 16 : align, (size + 255) & ~255u);
        m_Blocks.push_back(p);
        return p;
    }
    void Free(void*, u32) override {} // blocks go with the heap

  private:
    std::vector<void*> m_Blocks;
};

class MathsEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        using Zo::KQ::AllocManagerC;
        // Comes first, as the modules below allocate. One heap serves both registry entries, so
        // all requests share one count.
        AllocManagerC::GetInstance()->Init(&m_Heap, AllocManagerC::kCoreAllocatorGeneral, &m_Heap,
                                           AllocManagerC::kCoreAllocatorGeneral);
        DSInit();
        ASSERT_EQ(MathInit(), 0u);
        ASSERT_EQ(MatInit(3), 0u);
        // Index 0 is left free for the viewport module's own stack.
        ASSERT_EQ(MatNewStack(1, 8), 0u);
        ASSERT_EQ(MatNewStack(2, 8), 0u);
        MatSetStack(2);
        ASSERT_EQ(ObjInit(4), 0u);
        ASSERT_EQ(SortInit(), 0u);
    }
    void TearDown() override {
        // Shuts down in the reverse of the start order, so the containers outlast the modules
        // built on them.
        SortShutdown();
        ObjShutdown();
        MatShutdown();
        MathShutdown();
        DSShutdown();
    }

  private:
    CountingHeap m_Heap;
};

// Registered during static initialisation, before the tests run; gtest takes ownership.
testing::Environment* const s_Env = testing::AddGlobalTestEnvironment(new MathsEnvironment);

} // namespace

TestHeapStats& TestHeap() {
    static TestHeapStats stats;
    return stats;
}
