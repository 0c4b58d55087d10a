// The race handler and the small handlers, called as the context channels
// call them, and the steering through the whole input chain.
#include "support.h"

#include "input/Inputmgr.h"
#include "input/inputhandler.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"

namespace {

using Log = std::vector<std::string>;

// Channel 0 drives player 0 and channel 4 drives player 1 here, so a test that passes channel 4 to
// a handler must look at car 1. Channel 6 stays without a player.
class HandlerTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        InputMgrAssignController(0, 0);
        InputMgrAssignController(4, 1);
        D().numPlayersLocal = 2;
    }
    // Reads through the car's own pointer, so a check sees the same record the handlers write.
    CarInput_t& In(u32 car = 0) { return *cars[car].pInput; }
};

// Channels 0 and 3 get a steep curve that reaches full lock by 0.4 (0.2 gives 0.6465), while
// channels 4 and 8 pass the value through unchanged. The sign is kept and zero stays zero.
TEST_F(HandlerTest, SteeringCurve) {
    struct Case {
        u32 channel;
        f32 v, target;
    } cases[] = {{0, 0.2f, 0.6465f}, {0, -0.2f, -0.6465f}, {0, 0.4f, 1.0f},   {3, -0.5f, -1.0f},
                 {0, 0.0f, 0.0f},    {4, 0.5f, 0.5f},      {8, -0.7f, -0.7f}, {0, 0.28f, 0.8788f}};
    for (const Case& c : cases)
        EXPECT_NEAR(InputHandlerSteeringTarget(c.channel, c.v), c.target, 1e-4) << c.channel << " " << c.v;
}

// A step is 6 / fps: 0.1 at 60 and 0.2 at 30, so the wheel turns equally fast in real time.
// Channel 4 is used because its target equals the value sent.
TEST_F(HandlerTest, SteeringStepsScaleWithTheFrameRate) {
    struct Case {
        f32 fps;
        f32 after1, after2;
    } cases[] = {{60.0f, 0.1f, 0.2f}, {30.0f, 0.2f, 0.4f}};
    for (const Case& c : cases) {
        gameData.fps = c.fps;
        // Without this the second case would start from the 0.19 the first one leaves.
        In(1).wheel = 0.0f;
        InputHandlerRace(4, 32, 1.0f);
        EXPECT_NEAR(In(1).wheel, c.after1, 1e-6);
        InputHandlerRace(4, 32, 1.0f);
        EXPECT_NEAR(In(1).wheel, c.after2, 1e-6);
        // The target is 0.01 away, less than one step, so the wheel must land on it and not
        // overshoot.
        InputHandlerRace(4, 32, c.after2 - 0.01f); // target just below: reached at once
        EXPECT_NEAR(In(1).wheel, c.after2 - 0.01f, 1e-6);
    }
}

// A classic d-pad Left held from a centred wheel, through the whole chain.
TEST_F(HandlerTest, DigitalSteeringRamp) {
    // The four frames run before the race use up the connect line and the three idle ones, so the
    // loop's first frame is also the first with Left held.
    Script("r0 connect ext=2\n*3 r0\n*20 r0 cbtn=Left\n");
    Frames(4);
    Race(0, 0);
    std::vector<f32> wheel;
    for (int f = 0; f < 14; f++) {
        Frame();
        wheel.push_back(In().wheel);
    }
    // The first frame moves 0.13 and later ones 0.08: 0.13 + 9 * 0.08 = 0.85 at index 9. Index 11
    // would come to 1.01, so from there the wheel is held at exactly -1.
    EXPECT_NEAR(wheel[0], -0.13f, 1e-5);
    EXPECT_NEAR(wheel[1], -0.21f, 1e-5);
    EXPECT_NEAR(wheel[9], -0.85f, 1e-5);
    EXPECT_NEAR(wheel[10], -0.93f, 1e-5);
    for (int f = 11; f < 14; f++)
        EXPECT_EQ(wheel[f], -1.0f) << f;
}

TEST_F(HandlerTest, ForwardAndBackTogetherOnAPad) {
    Script("p0 btn=Up,Down\n");
    Frame();
    Race(4, 1);
    Frame();
    EXPECT_EQ(In(1).forwardBackDigital, 1.0f);
    // Cleared so that the check below can't pass on the value the chain left behind.
    In(1).forwardBackDigital = 0.0f;
    InputHandlerRace(4, 60, 1.0f);
    InputHandlerRace(4, 61, 1.0f);
    EXPECT_EQ(In(1).forwardBackDigital, 1.0f);
}

TEST_F(HandlerTest, FreePassLeavesOnlyPauseHomeAndLookBack) {
    cars[0].pItems->bFreePassPowerup = 1;
    // Throttle, steering, slide and item messages are all dropped here. Message 34 would otherwise
    // log an item call, which the exact log comparison at the end rules out.
    for (u32 msg : {30u, 31u, 32u, 29u, 34u, 84u})
        InputHandlerRace(0, msg, 1.0f);
    EXPECT_EQ(In().throttle, 0.0f);
    EXPECT_EQ(In().wheel, 0.0f);
    EXPECT_EQ(In().powerSlide, 0);
    InputHandlerRace(0, 85, 1.0f);
    InputHandlerRace(0, 25, 1.0f);
    InputHandlerRace(0, 37, 1.0f);
    EXPECT_EQ(cars[0].pPlayerInfo->bLookBack, 1);
    EXPECT_EQ(D().log, (Log{"DisplayHomeMenu()", "FlashDoPauseLogic(0)"}));
}

TEST_F(HandlerTest, ItemButtons) {
    struct Case {
        u32 msg;
        f32 analog, digital;
        bool boost;
        const char* call;
    } cases[] = {
        {34, 0.0f, 0.0f, false, "ShootItem(0)"},        {34, -0.6f, 0.0f, false, "LeaveItem(0)"},
        {34, 0.0f, -1.0f, false, "LeaveItem(0)"},       {34, -0.5f, 0.0f, false, "ShootItem(0)"},
        {34, -0.6f, 0.0f, true, "CarDoBoost(0, 0, 0)"}, {35, 0.0f, 0.0f, false, "ShootItem(0)"},
        {36, 0.0f, 0.0f, false, "LeaveItem(0)"},        {35, 0.0f, 0.0f, true, "CarDoBoost(0, 0, 0)"},
        {36, 0.0f, 0.0f, true, "CarDoBoost(0, 0, 0)"},
    };
    for (const Case& c : cases) {
        D().log.clear();
        In().forwardBackAnalog = c.analog;
        In().forwardBackDigital = c.digital;
        cars[0].pItems->bBoostPowerup = c.boost;
        InputHandlerRace(0, c.msg, 1.0f);
        EXPECT_EQ(D().log, Log{c.call}) << c.msg << " " << c.analog;
    }
}

TEST_F(HandlerTest, PullBackDropsThroughTheChain) {
    Script("p0 stick=-72,-72\np0\np0 btn=Y\n");
    Frame();
    Race(4, 1);
    Frame();
    EXPECT_EQ(In(1).forwardBackAnalog, -1.0f);
    // Drops what earlier frames logged, so the comparison covers just the frame that handles Y.
    D().log.clear();
    Frame();
    EXPECT_EQ(D().log, Log{"LeaveItem(1)"});
}

// Pausing is refused in an offline season race with one local player once the car is finished or
// wrecked. Changing the mode, going online or adding a local player lifts that. Separately, player
// 0 can't pause while player 1 is the pause player; -2 blocks nobody.
TEST_F(HandlerTest, Pause) {
    struct Case {
        s32 mode;
        u8 finished;
        bool wrecked, online;
        s32 localPlayers, pausePlayer;
        bool pauses;
    } cases[] = {
        {GAMEMODE_SEASON, 1, false, false, 1, -2, false},
        {GAMEMODE_SEASON, 0, true, false, 1, -2, false},
        {GAMEMODE_SEASON, 1, false, true, 1, -2, true},
        {GAMEMODE_SEASON, 1, false, false, 2, -2, true},
        {GAMEMODE_SEASON, 0, false, false, 1, -2, true},
        {GAMEMODE_QUICKRACE, 1, false, false, 1, -2, true},
        {GAMEMODE_QUICKRACE, 0, false, false, 1, 1, false},
    };
    for (const Case& c : cases) {
        D().log.clear();
        D().gameMode = c.mode;
        cars[0].pPlayerInfo->finished = c.finished;
        D().wrecked = c.wrecked;
        D().online = c.online;
        D().numPlayersLocal = c.localPlayers;
        D().pausePlayer = c.pausePlayer;
        InputHandlerRace(0, 37, 1.0f);
        EXPECT_EQ(D().log, c.pauses ? Log{"FlashDoPauseLogic(0)"} : Log{})
            << c.mode << " " << int(c.finished);
    }
}

// Unlike the free pass or a dead car, this camera blocks even pause.
TEST_F(HandlerTest, FreeFloatCameraTakesAllRaceInput) {
    D().cameraType = 3;
    InputHandlerRace(0, 30, 1.0f);
    InputHandlerRace(0, 37, 1.0f);
    EXPECT_EQ(In().throttle, 0.0f);
    EXPECT_EQ(D().log, Log{});
}

TEST_F(HandlerTest, DeadCarOrNoCarOnlyPauses) {
    g_carEntities[0].dead = 1;
    InputHandlerRace(0, 30, 1.0f);
    InputHandlerRace(0, 37, 1.0f);
    EXPECT_EQ(In().throttle, 0.0f);
    EXPECT_EQ(D().log, Log{"FlashDoPauseLogic(0)"});
    D().log.clear();
    InputMgrAssignController(2, 3); // player 3 has no car with two local players
    InputHandlerRace(2, 30, 1.0f);
    InputHandlerRace(2, 37, 1.0f);
    EXPECT_EQ(D().log, Log{"FlashDoPauseLogic(3)"});
    D().log.clear();
    InputHandlerRace(6, 37, 1.0f); // no player
    EXPECT_EQ(D().log, Log{});
}

// The steps build on each other: control state, gear, transmission and log carry over, so their
// order matters.
TEST_F(HandlerTest, DrivingMessages) {
    _RMO_pCars[0].CurrentState = AICarStateE(0); // not under local control
    InputHandlerRace(0, 30, 0.7f);
    InputHandlerRace(0, 31, 1.0f);
    InputHandlerRace(0, 28, 1.0f);
    EXPECT_FLOAT_EQ(In().throttle, 0.7f); // throttle in every state
    EXPECT_EQ(In().brake, 0.0f);
    EXPECT_EQ(In().wheel, 0.0f);
    _RMO_pCars[0].CurrentState = AI_STATE_LOCAL_PLAYER_CONTROL;
    InputHandlerRace(0, 31, 1.0f);
    EXPECT_EQ(In().brake, 1.0f);
    // Gear 5 falls back to 1 unless the transmission is manual.
    In().gear = 5;
    // The gear is held in both the input and the physics record, and the throttle message must
    // reset the two together.
    cars[0].pPhysics->gear = 5;
    InputHandlerRace(0, 30, 1.0f);
    EXPECT_EQ(In().gear, 1);
    EXPECT_EQ(cars[0].pPhysics->gear, 1);
    In().gear = 5;
    cars[0].pInfo->defaultCarSetup.transmission = TRANSMISSION_MANUAL;
    InputHandlerRace(0, 30, 1.0f);
    EXPECT_EQ(In().gear, 5);
    // Power slide and its tally flags.
    InputHandlerRace(0, 29, 1.0f);
    EXPECT_EQ(In().powerSlide, 1);
    EXPECT_EQ(cars[0].pTallyPoints->bPowerslideGood, 1);
    EXPECT_EQ(cars[0].pTallyPoints->bPowerslideAwesome, 1);
    InputHandlerRace(0, 29, 0.0f);
    EXPECT_EQ(In().powerSlide, 0);
    EXPECT_EQ(cars[0].pTallyPoints->bPowerslideGood, 0);
    // Slingshot only when charged.
    InputHandlerRace(0, 84, 1.0f);
    // The same message sent uncharged just before logged nothing, so the log holds one call. Its
    // second argument is 1, where the boost power-up passes 0.
    D().slingshotCharged = true;
    InputHandlerRace(0, 84, 1.0f);
    EXPECT_EQ(D().log, Log{"CarDoBoost(0, 1, 0)"});
    InputHandlerRace(0, 33, -0.25f);
    EXPECT_EQ(In().forwardBackAnalog, -0.25f);
}

// One log is compared at the end, so the refused calls count too: a fly-through abort before it is
// allowed, a demo press at 0.5, and a full demo press while a transition is already pending.
TEST_F(HandlerTest, PostRaceFlyThroughAndDemo) {
    InputHandlerPostRace(0, 0, 0.5f);
    EXPECT_EQ(bAdvanceToPostRace, 0);
    InputHandlerPostRace(0, 37, 1.0f);
    EXPECT_EQ(bAdvanceToPostRace, 1);
    InputHandlerPostRace(0, 25, 1.0f);
    InputHandleCameraFlyThrough(0, 7, 0.0f);
    D().flyThroughCanAbort = 1;
    InputHandleCameraFlyThrough(0, 0, 0.0f);
    InputHandleCameraFlyThrough(0, 25, 1.0f);
    InputHandlerDemo(0, 38, 0.5f);
    InputHandlerDemo(0, 38, 1.0f);
    SetFlowStages(FLOW_STAGE_INTERFACE_INGAME, FLOW_STAGE_RACE_RACE);
    QueueFlowTransition();
    InputHandlerDemo(0, 38, 1.0f);
    EXPECT_EQ(D().log, (Log{"DisplayHomeMenu()", "AbortRaceCameraFlyThrough()", "DisplayHomeMenu()",
                            "FGRaceQueueTransition(32)"}));
}

} // namespace
