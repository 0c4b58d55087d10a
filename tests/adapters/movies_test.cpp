// The sample disc's boot and loading movies, from its UI project, call the
// global adapter when their screens are done.
#include <filesystem>

#include "adaptertest.h"
#include "interface/flash.h"
#include "nflowman/gsflowman.h"

namespace {

class SampleMovies : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        namespace fs = std::filesystem;
        const std::string disc = GAME_DISC_DIR;
        fs::copy_file(disc + "/UI_PROJ2.DAT", AdaptDiscRoot() + "/SAMPLEUI_PROJ2.DAT",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(disc + "/FRONTEND.DAT", AdaptDiscRoot() + "/FRONTEND.DAT",
                      fs::copy_options::overwrite_existing);
        _pAdapt->LoadProject("SAMPLEUI_PROJ2.DAT");
    }
    // The frame (from 1) at which the group's end stage was queued, 0 when
    // it was not within the frames.
    int FrameQueued(const char* movie, s32 group, s32 endStage, int frames) {
        flowManager.StartGroup(group, 0);
        FlashLoad(movie, "_level0");
        for (int f = 1; f <= frames; ++f) {
            FlashProcess(33);
            if (flowManager.GetQueuedTransition(group) == endStage) return f;
        }
        return 0;
    }
};

} // namespace

TEST_F(SampleMovies, BootShowsItsScreensThenEndsTheBootGroup) {
    const int f = FrameQueued("boot", FLOW_GROUP_BOOT, FLOW_STAGE_BOOT_END, 200);
    EXPECT_GE(f, 140) << "two screens of two and a half seconds";
    EXPECT_LE(f, 160);
}

TEST_F(SampleMovies, TheLoadingScreensBeginTheirLoadsAfterTheirBar) {
    const int s = FrameQueued("loadstartup", FLOW_GROUP_LOAD_STARTUP, FLOW_STAGE_LOAD_STARTUP_END, 60);
    EXPECT_GE(s, 25);
    EXPECT_LE(s, 35);
    const int f = FrameQueued("loadfrontend", FLOW_GROUP_LOAD_FRONTEND, FLOW_STAGE_LOAD_FRONTEND_END, 60);
    EXPECT_GE(f, 25);
    EXPECT_LE(f, 35);
}
