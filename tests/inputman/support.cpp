/*
 * Gives a manager test its heap, scripted controllers and stepping: Start loads the script before
 * Init, each Frame advances the host one field and then polls, and tear-down shuts the manager
 * down before checking that its blocks came back.
 */
#include "support.h"
#include "hostlog.h"
#include "vi.h"
#include "wpad.h"

#include <cstdlib>

void* MallocHeap::Alloc(u32 size, const char*, u32, u32 align, u32) {
    if (fail) return nullptr;
    live++;
    // aligned_alloc wants a size that is a multiple of the alignment; rounding up to 64, as 100 to
    // 128, meets that for alignments up to 64.
    return std::aligned_alloc(align < 16 ? 16 : align, (size + 63) & ~63u);
}

void MallocHeap::Free(void* block, u32) {
    if (!block) return;
    live--;
    std::free(block);
}

void ManagerTest::SetUp() {
    WPADHostReset();
    PlatformHostClearCallLog();
    man = new Zo::Input::InputMan();
}

void ManagerTest::TearDown() {
    man->Shutdown();
    delete man;
    EXPECT_EQ(heap.live, 0);
    WPADHostReset();
}

void ManagerTest::Start(const std::string& script) {
    std::string error;
    ASSERT_TRUE(WPADHostSetScript(script, "test", &error)) << error;
    ASSERT_TRUE(man->Init(&heap));
}

void ManagerTest::Frame() {
    VIHostStepField();
    man->PollDevices();
}
