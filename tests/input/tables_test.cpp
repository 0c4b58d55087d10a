// Golden traces of the context tables: a script in, the (channel, message,
// value) of every frame out, per controller type and mode.
#include "support.h"

#include "Context.h"
#include "vi.h"
#include "event.h"
#include "input/Inputmgr.h"
#include "input/inputhandler.h"
#include "interface/flash.h"

#include <algorithm>

namespace {

using Trace = std::vector<std::vector<std::string>>;

class TablesTest : public InputTest {
  protected:
    // Plays the script frame by frame; the messages of channel c go to the
    // trace instead of its callback, which must be `expected`.
    Trace Play(u32 frames, u32 c, ConMsgFunc expected) {
        Trace trace;
        for (u32 f = 0; f < frames; f++) {
            MessageTrace::Log().clear();
            VIHostStepField();
            InputMgrDeviceScan();
            uptr func = ConGetChannelInfo(c, CON_INFO_MSGFUNC);
            if (ConGetChannelInfo(c, CON_INFO_ENABLE) && func != uptr(MessageTrace::Record)) {
                EXPECT_EQ(func, uptr(expected)) << "frame " << f;
                ConSetChannelInfo(c, CON_INFO_MSGFUNC, uptr(MessageTrace::Record));
            }
            InputMgrInputScan();
            trace.push_back(MessageTrace::Log());
        }
        return trace;
    }
};

TEST_F(TablesTest, RemoteAloneInTheInterfaceIsHeldSideways) {
    Script("r0 connect\nr0 btn=Right\nr0 btn=Up\nr0 btn=-\n");
    Trace t = Play(5, 0, FlashAddUserInput);
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_CONTEXT), uptr(EventJoyContextGui[0]));
    EXPECT_EQ(t, (Trace{{},
                        {Msg(0, 2, 1), Msg(0, 2, 1)},
                        {Msg(0, 2, 0), Msg(0, 4, 1), Msg(0, 4, 1)},
                        {Msg(0, 4, 0)},
                        {}}));
}

TEST_F(TablesTest, RemoteAloneInARace) {
    Script("r0 connect acc=-100,0,0\nr0\nr0 btn=2\nr0 btn=Right\nr0 acc=-100,30,0\n");
    Frame();
    Race(0, 0);
    Trace t = Play(4, 0, InputHandlerRace);
    // Throttle, brake, power slide and look-back every frame; the tilt of a
    // level remote stays inside its dead zone.
    EXPECT_EQ(t[0], (std::vector<std::string>{Msg(0, 29, 0), Msg(0, 30, 0), Msg(0, 31, 0), Msg(0, 85, 0),
                                              Msg(0, 85, 0)}));
    EXPECT_EQ(t[1], (std::vector<std::string>{Msg(0, 29, 0), Msg(0, 30, 1), Msg(0, 31, 0), Msg(0, 85, 0),
                                              Msg(0, 85, 0), Msg(0, 0, 1)}));
    EXPECT_EQ(t[2], (std::vector<std::string>{Msg(0, 29, 0), Msg(0, 30, 0), Msg(0, 31, 0), Msg(0, 85, 0),
                                              Msg(0, 85, 0), Msg(0, 35, 1)}));
    ASSERT_EQ(t[3].size(), 6u); // Right still held: no second shot; tilted: steering
    EXPECT_EQ(t[3][3].substr(0, 9), "(0, 32, -");
}

TEST_F(TablesTest, NunchukStickInsideItsDeadZoneInARace) {
    Script("r0 connect ext=1\n*3 r0\nr0 nstick=15,-15\nr0 nstick=60,0\n");
    Frames(4);
    Race(0, 0);
    Trace t = Play(2, 0, InputHandlerRace);
    const std::vector<std::string> rest = {Msg(0, 29, 0), Msg(0, 30, 0), Msg(0, 85, 0), Msg(0, 31, 0)};
    EXPECT_EQ(t[0], rest);
    ASSERT_EQ(t[1].size(), 5u);
    EXPECT_EQ(t[1][3], Msg(0, 32, (60.0f / 75.0f - 0.3f) / 0.7f));
}

TEST_F(TablesTest, ClassicInARaceBothHomesSend25) {
    Script("r0 connect ext=2\n*3 r0\nr0 cbtn=Home\nr0\nr0 btn=Home\n");
    Frames(4);
    Race(0, 0);
    Trace t = Play(3, 0, InputHandlerRace);
    auto count25 = [](const std::vector<std::string>& frame) {
        return std::count(frame.begin(), frame.end(), Msg(0, 25, 1));
    };
    EXPECT_EQ(count25(t[0]), 1);
    EXPECT_EQ(count25(t[1]), 0);
    EXPECT_EQ(count25(t[2]), 1);
}

TEST_F(TablesTest, PadInTheInterfaceHasNoHomeOrUnmappedButton) {
    Script("p0 present\np0 btn=Z\np0 btn=Start\np0 btn=A,B,X,Y,L,R\np0 btn=Up stick=40,0\np0\n");
    Trace t = Play(6, 4, FlashAddUserInput);
    EXPECT_EQ(t[1], (std::vector<std::string>{Msg(4, 1, 1)}));
    EXPECT_EQ(t[2], (std::vector<std::string>{Msg(4, 0, 1), Msg(4, 1, 0)}));
    for (const auto& frame : t)
        for (const std::string& m : frame) {
            EXPECT_EQ(m.find("(4, 25,"), std::string::npos);
            EXPECT_EQ(m.find("(4, 26,"), std::string::npos);
        }
    EXPECT_EQ(t[3].size(), 7u); // Start released, six buttons pressed
}

// In the interface every controller type goes back with message 6 and
// confirms with 7: the classic controller's and the pad's b and a, the
// remote's B (or 1) and A (or 2); each button pressed alone for a field.
TEST_F(TablesTest, BackAndConfirmInTheInterfaceOnEveryControllerType) {
    Script("r0 connect ext=2\nr1 connect\nr2 connect ext=1\np0 present\n*3 r0\n"
           "r0 cbtn=b r1 btn=B r2 btn=B p0 btn=B\nr0 cbtn=- r1 btn=- r2 btn=- p0 btn=-\n"
           "r0 cbtn=a r1 btn=A r2 btn=A p0 btn=A\nr0 cbtn=- r1 btn=- r2 btn=- p0 btn=-\n"
           "r0 cbtn=y r1 btn=1\n");
    Frames(7);
    struct Case {
        u32 channel;
        std::vector<u32> presses; // the messages sent with 1, in order
    } cases[] = {{0, {6, 7, 9}}, {1, {6, 7, 6}}, {2, {6, 7}}, {4, {6, 7}}};
    for (const Case& c : cases)
        ConSetChannelInfo(c.channel, CON_INFO_MSGFUNC, uptr(MessageTrace::Record));
    MessageTrace::Log().clear();
    Frames(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        std::vector<std::string> want, got;
        for (u32 m : c.presses)
            want.push_back(Msg(c.channel, m, 1));
        for (const std::string& m : MessageTrace::Log())
            if (m.rfind(Msg(c.channel, 0, 0).substr(0, 3), 0) == 0 && m.find(", 1)") != std::string::npos)
                got.push_back(m);
        EXPECT_EQ(got, want);
    }
}

TEST_F(TablesTest, TableShapes) {
    const u32 raceRules[5] = {15, 13, 16, 14, 0};
    const u32 guiRules[5] = {29, 31, 40, 24, 0};
    for (u32 type = 0; type < 5; type++) {
        u32 n = 0;
        while (EventJoyContextRaceConfigs[type][n].Flags != 0x8000)
            n++;
        EXPECT_EQ(n, raceRules[type]);
        n = 0;
        while (EventJoyContextGui[type][n].Flags != 0x8000)
            n++;
        EXPECT_EQ(n, guiRules[type]);
    }
    EXPECT_EQ(EventContext[0].Flags, 0x8000);
    EXPECT_EQ(EventJoyContextDemo[0].Flags, 0x8000);
    for (u32 row = 0; row < 58; row++)
        EXPECT_NE(EventJoyRemapTable[row * 4] & 0x8000, 0u) << row;
}

} // namespace
