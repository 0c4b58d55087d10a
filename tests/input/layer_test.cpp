// The controller layer: tilt and shake from raw counts, pad inputs, the
// debug id, and the motors.
#include "support.h"

#include "QZLLInput.h"
#include "hostlog.h"
#include "wpad.h"

#include <algorithm>

namespace {

using Calls = std::vector<std::string>;

// Filters the host call log down to the motor calls and keeps their order. It doesn't clear the
// log, so a test clears the log itself before the calls it wants to measure.
Calls MotorCalls() {
    Calls out;
    for (const std::string& c : PlatformHostCallLog())
        if (c.find("ControlMotor") != std::string::npos) out.push_back(c);
    return out;
}

// The expected tilt fits an angle divided by 180 degrees: -100,100,0 lies 45 degrees from the
// level -100,0,0 and reads -0.25, while the upside-down 100,0,0 reads -1.
TEST_F(InputTest, TiltFromRawCounts) {
    struct Case {
        const char* acc;
        f32 tilt;
    } cases[] = {{"-100,0,0", 0.0f}, {"-100,100,0", -0.25f}, {"-100,-100,0", 0.25f},
                 {"100,0,0", -1.0f}, {"0,0,100", 0.0f},      {"0,100,-100", -0.75f}};
    Script("r0 connect\n");
    Frame();
    for (const Case& c : cases) {
        Script(std::string("r0 acc=") + c.acc + "\n");
        Frame();
        EXPECT_NEAR(QZLLGetInputValue(0, 17), c.tilt, 1e-5) << c.acc;
    }
}

// Shake is a sign, not a strength: 130 counts on the first axis give 1, -130 give -1, and 100 are
// too few. Readings as large as 351 or 360 give 0 again. In 200,-130 the result is -1, so the
// second axis decides although the first is larger.
TEST_F(InputTest, ShakeFromRawCounts) {
    struct Case {
        const char* acc;
        f32 shake;
    } cases[] = {{"100,100,0", 0.0f}, {"130,0,0", 1.0f},    {"-130,0,0", -1.0f},
                 {"0,-200,0", -1.0f}, {"360,0,0", 0.0f},    {"0,351,0", 0.0f},
                 {"120,123,0", 1.0f}, {"-110,125,0", 1.0f}, {"200,-130,0", -1.0f}};
    Script("r0 connect\n");
    Frame();
    for (const Case& c : cases) {
        Script(std::string("r0 acc=") + c.acc + "\n");
        Frame();
        EXPECT_EQ(QZLLGetInputValue(0, 18), c.shake) << c.acc;
    }
}

// Full scale is 72 for the stick and 59 for the second stick, so 36 reads 0.5 and -72 reads -1.
// Six buttons are held, yet of the button inputs checked just 4, 6, 8 and 15 read 1: opposite
// directions held together give one of each pair.
TEST_F(InputTest, PadInputs) {
    Script("p0 btn=Up,Down,Left,Right,A,Start stick=36,-72 cstick=59,0\n");
    Frame();
    // Controllers 0 to 3 are the remotes, so pad port 0 is controller 4.
    ASSERT_EQ(QZLLInputGetControllerType(4), CT_WIREDPAD);
    struct Case {
        s32 input;
        f32 value;
    } cases[] = {{0, 0.5f}, {1, -1.0f}, {2, 1.0f}, {3, 0.0f},  {4, 1.0f},  {5, 0.0f}, {6, 1.0f},
                 {7, 0.0f}, {8, 1.0f},  {9, 0.0f}, {15, 1.0f}, {16, 0.0f}, {29, 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(QZLLGetInputValue(4, c.input), c.value) << c.input;
}

// Id 8 stands for a pad, not for whichever controller is connected: with remote 0 alone holding A
// it reads as absent, with all inputs 0. Once pad port 0 answers, the id takes over its type and
// its buttons.
TEST_F(InputTest, DebugIdForwardsToTheFirstPad) {
    Script("r0 connect btn=A\n");
    Frame();
    EXPECT_EQ(QZLLInputIsControllerConnected(8), 0);
    EXPECT_EQ(QZLLInputGetControllerType(8), CT_INVALID);
    for (s32 i = 0; i < 30; i++)
        EXPECT_EQ(QZLLGetInputValue(8, i), 0.0f);
    Script("p0 btn=B\n");
    Frame();
    EXPECT_EQ(QZLLInputIsControllerConnected(8), 1);
    EXPECT_EQ(QZLLInputGetControllerType(8), CT_WIREDPAD);
    EXPECT_EQ(QZLLGetInputValue(8, 9), 1.0f);
    EXPECT_EQ(QZLLInputGetControllerType(9), CT_INVALID);
}

TEST_F(InputTest, RemoteInputsByType) {
    // The closing *3 line adds three more frames, because a classic controller isn't typed as such
    // until its mode has been confirmed. The stick is at 161 of 322, hence 0.5.
    Script("r0 connect ext=2 btn=A cbtn=ZL lstick=161,0 r1 connect btn=Home\n*3 r0 r1\n");
    Frames(4);
    ASSERT_EQ(QZLLInputGetControllerType(0), CT_CLASSIC);
    EXPECT_EQ(QZLLGetInputValue(0, 6), 1.0f);
    EXPECT_FLOAT_EQ(QZLLGetInputValue(0, 11), 0.5f);
    EXPECT_EQ(QZLLGetInputValue(0, 25), 1.0f);
    EXPECT_EQ(QZLLGetInputValue(0, 30), 0.0f);
    EXPECT_EQ(QZLLGetInputValue(1, 10), 1.0f);
    // Input 11 carries a stick on controller 0. A bare remote has none and must read 0 there.
    EXPECT_EQ(QZLLGetInputValue(1, 11), 0.0f);
    EXPECT_EQ(QZLLGetInputValue(1, 20), 0.0f);
}

// Motors start once, stop once; a classic controller is stopped but never
// started; pads stop hard or soft.
TEST_F(InputTest, Motors) {
    Script("r0 connect r1 connect ext=2 p0 present\n*3 r0 r1\n");
    Frames(4);
    ASSERT_EQ(QZLLInputGetControllerType(1), CT_CLASSIC);
    PlatformHostClearCallLog();
    QZLLRumbleControllerStart(0, 3);
    QZLLRumbleControllerStart(0, 3);
    QZLLRumbleControllerStart(1, 3);
    // Started through the debug id 8 and stopped below through id 4: both reach the motor of pad
    // port 0.
    QZLLRumbleControllerStart(8, 2);
    QZLLRumbleControllerStop(0, 0);
    QZLLRumbleControllerStop(0, 0);
    QZLLRumbleControllerStop(1, 0);
    // The second argument 1 asks for the hard stop, which reaches the pad as command 2 instead of
    // 0.
    QZLLRumbleControllerStop(4, 1);
    // Eight calls leave four commands. The repeated start and stop of remote 0 are dropped, and
    // the classic controller on remote 1 sends nothing, as its motor was never running.
    EXPECT_EQ(MotorCalls(), (Calls{"WPADControlMotor(0, 1)", "PADControlMotor(0, 1)",
                                   "WPADControlMotor(0, 0)", "PADControlMotor(0, 2)"}));
}

TEST_F(InputTest, ClassicAttachedAfterStartIsStillStopped) {
    Script("r0 connect\nr0 ext=2\n*3 r0\n");
    Frame();
    // The start has to fall between the two script lines, while controller 0 is still a plain
    // remote. A stop that went by the current type alone would leave the motor running.
    QZLLRumbleControllerStart(0, 3);
    Frames(4);
    ASSERT_EQ(QZLLInputGetControllerType(0), CT_CLASSIC);
    PlatformHostClearCallLog();
    QZLLRumbleControllerStop(0, 0);
    EXPECT_EQ(MotorCalls(), Calls{"WPADControlMotor(0, 0)"});
}

TEST_F(InputTest, PointerSwitchingAndSettings) {
    Script("r0 connect ir=500,380,4;540,380,4\n");
    // The second frame is needed because the pointer command sent on connection is answered one
    // frame later.
    Frames(2);
    EXPECT_EQ(QZLLInputControllerHasValidDPD(0), 1);
    QZLLTurnOffDpdAllControllers();
    Frame();
    EXPECT_EQ(QZLLInputControllerHasValidDPD(0), 0);
    QZLLTurnOnDpdAllControllers();
    Frame();
    EXPECT_EQ(QZLLInputControllerHasValidDPD(0), 1);
    EXPECT_EQ(QZLLInputControllerHasValidDPD(4), 0);
    QZLLInputRequestDpdOn(1);
    EXPECT_EQ(QZLLInputIsDpdRequestedOn(), 1);
    QZLLInputRequestDpdOn(0);
    EXPECT_EQ(QZLLGetDisconnectBehaviorState(), DC_BEHAVIORSTATE_ONEPLAYERONLY);
    QZLLSetDisconnectBehaviorState(DC_BEHAVIORSTATE_ALLLOGGEDIN);
    EXPECT_EQ(QZLLGetDisconnectBehaviorState(), DC_BEHAVIORSTATE_ALLLOGGEDIN);
    // Puts back the state found at the start, so that the change can't carry over into another
    // test.
    QZLLSetDisconnectBehaviorState(DC_BEHAVIORSTATE_ONEPLAYERONLY);
}

// A plain TEST, so no SetUp has started the layer; tests on the fixture shut it down again in
// TearDown. Queries must then give neutral answers, except the controller count, which is 8 even
// without a start.
TEST(ControllerLayer, NothingBeforeInit) {
    EXPECT_EQ(QZLLInputIsControllerConnected(0), 0);
    EXPECT_EQ(QZLLInputGetControllerType(4), CT_INVALID);
    EXPECT_EQ(QZLLGetInputValue(0, 0), 0.0f);
    EXPECT_EQ(QZLLInputPollControllers(), CPI_NONE);
    EXPECT_EQ(QZLLInputGetNumControllers(), 8u);
}

} // namespace
