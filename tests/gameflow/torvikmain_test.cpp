// The program's start-up, main loop and shut-down on the built disc, in a
// program of its own (start-up builds the heaps once per process): a reset
// held while reset is disabled is acted on in the first frame after; the
// frame in progress completes; shut-down stops the started groups from the
// highest id down, then restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "nflowman/gsflowman.h"
#include "System.h"
#include "os.h"
#include "torvikmain.h"

namespace {

std::vector<std::string> s_trace;

void Record(const char* line) {
    s_trace.push_back(line);
}

std::vector<std::string> Lines(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& l : s_trace)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

} // namespace

TEST(TorvikMain, ResetPressedEarlyEndsTheFirstFrameAndShutDownStopsStartedGroupsDownwards) {
    std::string save = testing::TempDir() + "/torvikmain_save_XXXXXX";
    ASSERT_NE(mkdtemp(save.data()), nullptr);
    std::string disc = GAME_DISC_DIR;
    const char* argv[] = {"torvik", "--disc", disc.c_str(), "--save", save.c_str()};
    GSFlowSetTrace(Record);
    ASSERT_TRUE(TorvikMain::Startup(5, const_cast<char**>(argv)));
    EXPECT_EQ(OSGetMEM2ArenaLo(), OSGetMEM2ArenaHi());
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_MAIN));
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_INTERFACE));
    EXPECT_EQ(TorvikMain::s_bExitGame, 0);
    // The quick race group started too: both are stopped, 3 before 0.
    ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_QUICKRACE, -1), 1);
    // A reset pressed while reset is not yet enabled is held, and acted on
    // in the first frame after.
    SysEnableReset(false);
    OSHostPressReset();
    TorvikMain::Frame();
    EXPECT_EQ(TorvikMain::s_bExitGame, 0);
    SysEnableReset(true);
    TorvikMain::Frame();
    EXPECT_EQ(TorvikMain::s_bExitGame, 1);
    s_trace.clear();
    TorvikMain::Shutdown();
    const std::vector<std::string> stops = Lines("stop");
    const auto at = [&](const char* line) {
        return std::find(stops.begin(), stops.end(), line) - stops.begin();
    };
    ASSERT_LT(at("stop Quick Race"), s32(stops.size()));
    EXPECT_LT(at("stop Quick Race"), at("stop DB")); // group 3 before group 0
    EXPECT_LT(at("stop Player Manager"), at("stop DB"));
    for (s32 id = 0; id < FLOW_GROUP_COUNT; id++)
        EXPECT_FALSE(flowManager.IsGroupStarted(id)) << id;
    EXPECT_EQ(OSHostGetExit(), OS_EXIT_RESTART);
    GSFlowSetTrace(nullptr);
    std::filesystem::remove_all(save);
}
