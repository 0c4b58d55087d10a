// The front end's frees and the containers' list memory over real heaps:
// general allocators behind GenSOAAlloc, registered as the start-up does.
#include "support.h"

#include "DS.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "Mem.h"

#include <cstdlib>

using Zo::Allocator::GeneralAllocator;
using Zo::KQ::AllocManagerC;

class RealHeapsTest : public ::testing::Test {
  protected:
    static constexpr u32 kCoreSize = 1 << 20;

    void SetUp() override {
        for (int i = 0; i < 2; i++) {
            m_Core[i] = std::aligned_alloc(32, kCoreSize);
            m_General[i].SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
            ASSERT_TRUE(m_General[i].Init(m_Core[i], kCoreSize, false));
            m_Heap[i].SetGeneralAllocator(&m_General[i]);
        }
        AllocManagerC::GetInstance()->Init(&m_Heap[0], AllocManagerC::kGenSOAAlloc, &m_Heap[1],
                                           AllocManagerC::kGenSOAAlloc);
        DSInit();
    }

    void TearDown() override {
        DSShutdown();
        InstallTestHeaps();
        for (int i = 0; i < 2; i++) {
            m_General[i].Shutdown();
            std::free(m_Core[i]);
        }
    }

    bool Allocated(int heap, const void* p) const {
        return m_General[heap].ValidateAddress(p, GeneralAllocator::kAddressTypeAllocated) != nullptr;
    }

    void* m_Core[2] = {};
    GeneralAllocator m_General[2];
    Zo::KQ::GenSOAAlloc m_Heap[2]; // 0 low, 1 high
};

TEST_F(RealHeapsTest, FreeFindsTheOwningHeap) {
    struct Case {
        u32 ident;
        int heap;
    } cases[] = {{0, 1}, {0x40000000, 1}, {1, 0}, {0x80000000, 0}};
    for (const Case& c : cases) {
        void* p = MemHAllocMem(c.ident, 100, 0x20, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Allocated(c.heap, p));
        EXPECT_EQ(MemFree(p), 0);
        EXPECT_FALSE(Allocated(c.heap, p)) << std::hex << c.ident;
    }
    u8 local[16];
    EXPECT_EQ(MemFree(local), 0); // owned by neither heap: left alone
    EXPECT_EQ(MemFree(nullptr), 0);
}

// Heap id 0 asks the high heap for the memory, and still gets it freed; a
// block the caller passes in is never freed, whatever heap id comes with it.
TEST_F(RealHeapsTest, ListsFreeExactlyWhatTheyAllocated) {
    void* pList = DSNewList(0, DS_LIST_BINARYTREE, 8, 12, nullptr, nullptr);
    ASSERT_TRUE(Allocated(1, pList));
    DSDelList(pList);
    EXPECT_FALSE(Allocated(1, pList));

    DSNodeHPriv_t* pool = DSNewNodeHandler(0, 8, 12, nullptr);
    ASSERT_TRUE(Allocated(1, pool));
    DSDelNodeHandler(pool);
    EXPECT_FALSE(Allocated(1, pool));

    void* pMine = MemHAllocMem(1, 4096, 0, 0);
    pList = DSNewList(1, DS_LIST_LINKEDLIST, 8, 12, nullptr, pMine);
    EXPECT_EQ(pList, pMine);
    DSDelList(pList);
    EXPECT_TRUE(Allocated(0, pMine));
    MemFree(pMine);
}

TEST_F(RealHeapsTest, SystemModuleGivesItsMemoryBack) {
    for (u8 threads : {1, 3}) {
        SysInitParms_t parms = {4, 2, threads, 0, {0}};
        ASSERT_EQ(SysInit(&parms), 0u);
        SysSemaphore_t sem = nullptr;
        SysInitSemaphore(&sem);
        void* pSem = sem;
        EXPECT_TRUE(Allocated(1, pSem));
        SysShutdownSemaphore(&sem);
        EXPECT_FALSE(Allocated(1, pSem));
        SysShutdown();
    }
    // Nothing of the system module is left in the low heap: one block of the
    // whole free space fits again.
    void* p = MemHAllocMem(1, kCoreSize / 2, 0x400, 0);
    EXPECT_NE(p, nullptr);
    MemFree(p);
}
