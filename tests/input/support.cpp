/*
 * Starts the input modules before each test, steps them frame by frame over scripted host
 * controllers, and shuts them down afterwards. One global environment gives the allocation manager
 * a malloc heap for the whole run, and QZLLInit receives the same heap, so it must outlive the
 * fixtures. A test loads a script first; Frame then steps a video field before the device and
 * input scans read it. Recorded and expected messages go through the same formatter and are
 * compared as strings.
 */
#include "support.h"

#include "AllocManager/AllocManager.h"
#include "Context.h"
#include "QZLLInput.h"
#include "Remap.h"
#include "event.h"
#include "hostlog.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "nflowman/gsflowman.h"
#include "vi.h"
#include "wpad.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// The heap manager frees only through its own allocators: blocks it cannot
// hand back are kept here and released when the run ends.
class MallocHeap : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 16, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32) override {
        // aligned_alloc wants a size that is a multiple of the alignment, so sizes are rounded up
        // to 256: 1 becomes 256 and 257 becomes 512.
        void* p = std::aligned_alloc(align < 16 ? 16 : align, (size + 255) & ~255u);
        if (p) m_Blocks.insert(p);
        return p;
    }
    void Free(void* block, u32) override {
        // A pointer not in the set, such as null or one already freed, is ignored.
        if (m_Blocks.erase(block)) std::free(block);
    }
    void ReleaseAll() {
        for (void* p : m_Blocks)
            std::free(p);
        m_Blocks.clear();
    }

  private:
    std::set<void*> m_Blocks;
};

MallocHeap s_Heap;

class InputEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        using Zo::KQ::AllocManagerC;
        AllocManagerC::GetInstance()->Init(&s_Heap, AllocManagerC::kCoreAllocatorGeneral, &s_Heap,
                                           AllocManagerC::kCoreAllocatorGeneral);
    }
    void TearDown() override {
        // Must come before ReleaseAll, which frees blocks still in use.
        if (flowManager.IsInitialized()) flowManager.Shutdown();
        s_Heap.ReleaseAll();
    }
};

testing::Environment* const s_Env = testing::AddGlobalTestEnvironment(new InputEnvironment);

} // namespace

void InputTest::SetUp() {
    WPADHostReset();
    PlatformHostClearCallLog();
    ResetDoubles();
    MessageTrace::Log().clear();
    // The peripheral module's start, in its order.
    QZLLInit(&s_Heap);
    // The action count sizes both the remap tables and the channels, so the two agree.
    u32 actions = EventInit();
    ASSERT_EQ(RemapInit(9, actions, 4), 0u);
    ASSERT_EQ(ConInit(9, actions), 0u);
    ConSetChannelInfo(CON_ALL_CHANNELS, CON_INFO_CONTEXT, reinterpret_cast<uptr>(EventContext));
    ConSetChannelInfo(CON_ALL_CHANNELS, CON_INFO_UPDATEFUNC, reinterpret_cast<uptr>(EventUpdateContext));
    // Nine channels exist but there are eight controllers; channel 8 gets no device here.
    for (u32 c = 0; c < QZLLInputGetNumControllers(); c++) {
        ConSetChannelInfo(c, CON_INFO_DEVICE, c);
        ConSetChannelInfo(c, CON_INFO_ENABLE, 1);
    }
    InputMgrInit();
    RumbleInit();
}

void InputTest::TearDown() {
    RumbleShutdown();
    InputMgrShutdown();
    EventShutdown();
    EXPECT_EQ(ConShutdown(), 0u);
    EXPECT_EQ(RemapShutdown(), 0u);
    QZLLShutdown();
    WPADHostReset();
}

void InputTest::Script(const std::string& text) {
    std::string error;
    // A failed ASSERT returns from Script only; the calling test goes on.
    ASSERT_TRUE(WPADHostSetScript(text, "test", &error)) << error;
}

void InputTest::Frame() {
    VIHostStepField();
    InputMgrDeviceScan();
    InputMgrInputScan();
}

void InputTest::Race(u32 c, s32 p) {
    SetFlowStages(FLOW_STAGE_INTERFACE_INGAME, FLOW_STAGE_RACE_RACE);
    g_eCurrentRaceStage = RS_STAGE_RACE;
    InputMgrUnAssignAll();
    // Earlier assignments were dropped first, so c is the only channel with a player.
    InputMgrAssignController(c, p);
    InputMgrLockDevices();
}

std::vector<std::string>& MessageTrace::Log() {
    static std::vector<std::string> log;
    return log;
}

void MessageTrace::Record(u32 channel, u32 msg, f32 value) {
    Log().push_back(Msg(channel, msg, value));
}

std::string Msg(u32 channel, u32 msg, f32 value) {
    char buf[64];
    // Four significant digits: 1 prints as "1", and smaller differences compare equal.
    std::snprintf(buf, sizeof buf, "(%u, %u, %.4g)", channel, msg, double(value));
    return buf;
}
