// The main group's start on the built disc: the order its modules start in,
// what the database module leaves in the game database, and the graphics
// module's output mode from the console's settings and cable.
#include <gtest/gtest.h>

#include "GLib.h"
#include "V3DbStmt.h"
#include "nflowmodules/nflowmodules.h"
#include "sc.h"
#include "vi.h"
#include "support.h"

TEST(GameFlowMain, StageZeroStartsItsModulesDependenciesFirst) {
    // What the environment's start of the main group traced.
    const std::vector<std::string> expected = {
        "start FileIO",    "start Math",       "start Matrix",     "start Object",     "start Peripheral",
        "start Resource",  "start Font",       "start Glib",       "start GlibRender", "start Viewport",
        "start FileCache", "start Sort",       "start VRAM",       "start Time",       "start Rand",
        "start Texture",   "start UIListener", "start MemoryCard", "start DB"};
    EXPECT_EQ(gf::TraceOf("start"), expected);
}

TEST(GameFlowMain, DatabaseModuleNumbersFourSettingsCopiesAndResetsTheModeCopies) {
    s32 copies = -1, defaults = -1;
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'TSCC'\n", &copies);
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'TSCD'\n", &defaults);
    ASSERT_GT(defaults, 0);
    EXPECT_EQ(copies, 4 * defaults);
    for (s32 i = 0; i < 4; i++) {
        s32 n = -1;
        VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'TSCC' where 'DILP' = \x82\n", &n, i);
        EXPECT_EQ(n, defaults) << "copy " << i;
    }
    // Each mode copy equals its primary table, row for row.
    const char* pairs[][2] = {{"HNIG", "FNIG"}, {"FMRC", "PMRC"}, {"CRTA", "RTIA"}};
    for (const auto& p : pairs) {
        s32 copy = -1, primary = -2;
        const std::string a = std::string("select count(*) into \x82 from '") + p[0] + "'\n";
        const std::string b = std::string("select count(*) into \x82 from '") + p[1] + "'\n";
        VDbCompilePerformOp(nullptr, a.c_str(), &copy);
        VDbCompilePerformOp(nullptr, b.c_str(), &primary);
        EXPECT_EQ(copy, primary) << p[0];
    }
    s32 notMinusOne = -1;
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'PMRC' where 'IAMT' != -1\n", &notMinusOne);
    EXPECT_EQ(notMinusOne, 0);
}

TEST(GameFlowMain, OutputModeNeedsBothTheProgressiveSettingAndCable) {
    struct Row {
        u8 progressive, cable, wide;
        bool progressiveOut, wideOut; // output modes 0 (neither) to 3 (both)
    } rows[] = {{0, 0, 0, false, false}, {1, 0, 0, false, false}, {0, 1, 0, false, false},
                {0, 0, 1, false, true},  {1, 1, 0, true, false},  {1, 1, 1, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.progressive) << int(r.cable) << int(r.wide));
        SCHostSetProgressiveMode(r.progressive);
        VIHostSetDTVStatus(r.cable);
        SCHostSetAspectRatio(r.wide);
        FMGlib.GSStop();
        ASSERT_EQ(FMGlib.GSStart(), 1);
        EXPECT_EQ(_Glib_LLRenderObj.RenderModeObj.viTVmode == VI_TVMODE_NTSC_PROG, r.progressiveOut);
        EXPECT_EQ(GlibGetWidescreenMode() == 1, r.wideOut);
    }
    // Back to the host's television for the tests after.
    SCHostSetProgressiveMode(0);
    VIHostSetDTVStatus(0);
    SCHostSetAspectRatio(0);
    FMGlib.GSStop();
    FMGlib.GSStart();
}
