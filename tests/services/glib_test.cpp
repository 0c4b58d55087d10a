// The graphics library's post-retrace handler: counts retraces, runs the hook.
#include "GLib.h"
#include "System.h"
#include "vi.h"

#include <gtest/gtest.h>

namespace {

int s_HookCalls = 0;
void Hook() {
    s_HookCalls++;
}

TEST(GlibRetrace, HandlerCountsRetracesAndRunsTheHookWhileEnabled) {
    VIInit();
    s_HookCalls = 0;
    GlibSetVsyncCallback(Hook);
    EXPECT_FALSE(GlibEnableVIRetraceCallback(true));
    // Later checks compare against this reading, so retraces counted earlier in the process do not
    // matter.
    u32 before = SysGetVsyncCounter();
    VIHostStepField();
    VIHostStepField();
    EXPECT_EQ(SysGetVsyncCounter(), before + 2);
    EXPECT_EQ(s_HookCalls, 2);

    GlibRemoveVsyncCallback();
    VIHostStepField();
    EXPECT_EQ(SysGetVsyncCounter(), before + 3) << "counting goes on without a hook";
    EXPECT_EQ(s_HookCalls, 2);

    EXPECT_TRUE(GlibEnableVIRetraceCallback(false)) << "returns the previous setting";
    // The hook goes back in so that an unchanged s_HookCalls shows the disabled handler skipping
    // it, not just that no hook was set.
    GlibSetVsyncCallback(Hook);
    VIHostStepField();
    EXPECT_EQ(SysGetVsyncCounter(), before + 3);
    EXPECT_EQ(s_HookCalls, 2);
    GlibRemoveVsyncCallback();
}

} // namespace
