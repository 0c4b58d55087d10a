// The keyboard through the game's whole input chain (controller layer,
// input manager, context tables, race handler), as the window feeds it.
#include "support.h"

#include "../input/support.h"

#include "Context.h"
#include "input/Inputmgr.h"
#include "input/inputhandler.h"

namespace {

class WindowChainTest : public InputTest {
  protected:
    void SetUp() override {
        UseTestDrivers();
        InputTest::SetUp();
        std::string why;
        ASSERT_TRUE(HostWindowOpen(HostWindowOptions(), &why)) << why;
        Frames(4); // remote 0 connects as a classic controller
        Race(0, 0);
    }
    void TearDown() override {
        HostWindowClose(nullptr);
        InputTest::TearDown();
    }
    // One frame; channel 0's race messages go to the trace.
    std::vector<std::string> TracedFrame() {
        MessageTrace::Log().clear();
        VIHostStepField();
        InputMgrDeviceScan();
        EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_MSGFUNC), uptr(InputHandlerRace));
        ConSetChannelInfo(0, CON_INFO_MSGFUNC, uptr(MessageTrace::Record));
        InputMgrInputScan();
        ConSetChannelInfo(0, CON_INFO_MSGFUNC, uptr(InputHandlerRace));
        return MessageTrace::Log();
    }
};

TEST_F(WindowChainTest, XHeldIsFullThrottle) {
    PushKey(SDL_SCANCODE_X, true);
    for (int f = 0; f < 10; f++) {
        std::vector<std::string> msgs = TracedFrame();
        EXPECT_NE(std::find(msgs.begin(), msgs.end(), Msg(0, 30, 1.0f)), msgs.end()) << "frame " << f;
    }
    PushKey(SDL_SCANCODE_X, false);
    std::vector<std::string> msgs = TracedFrame();
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), Msg(0, 30, 0.0f)), msgs.end());
}

TEST_F(WindowChainTest, LeftHeldTurnsTheWheelAllTheWay) {
    PushKey(SDL_SCANCODE_LEFT, true);
    std::vector<f32> wheel;
    for (int f = 0; f < 14; f++) {
        Frame();
        wheel.push_back(cars[0].pInput->wheel);
    }
    EXPECT_NEAR(wheel[0], -0.13f, 1e-5);
    EXPECT_GT(wheel[10], -1.0f);
    for (int f = 11; f < 14; f++)
        EXPECT_EQ(wheel[f], -1.0f) << f;
}

} // namespace
