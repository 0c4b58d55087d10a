// Rumble: behaviour timing by the game clock, the motor owner, pause, the
// collision and surface rules, and the older pads' switch.
#include "support.h"

#include "QZLLInput.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "wpad.h"

namespace {

// Player 0's car on remote 0, player 1's on pad port 0 (channel 4).
class RumbleTest : public InputTest {
  protected:
    // Remote 2 carries a classic controller for the test that needs one, and four frames give its
    // type time to be confirmed. The motor log is cleared last, so a test sees only its own
    // commands.
    void SetUp() override {
        InputTest::SetUp();
        Script("r0 connect r2 connect ext=2 p0 present\n*3 r0 r2\n");
        Frames(4);
        ASSERT_EQ(QZLLInputGetControllerType(0), CT_REMOTE_ONLY);
        ASSERT_EQ(QZLLInputGetControllerType(2), CT_CLASSIC);
        InputMgrAssignController(0, 0);
        InputMgrAssignController(4, 1);
        WPADHostClearMotorLog();
        now = 1000;
        gameData.uGameMilliseconds = now;
    }
    // Processes channel c at game time t; the motor commands since the last.
    void At(u32 t, u32 c = 0) {
        now = t;
        gameData.uGameMilliseconds = t;
        RumbleProcessSingle(c);
    }
    // Returns the commands since the previous call and empties the log, so every call is also a
    // cut in time. "remote0:1" reads as device, channel and command, where 1 starts the motor and
    // 0 stops it.
    std::vector<std::string> Motor() {
        std::vector<std::string> out;
        for (const WPADHostMotorCommand& m : WPADHostMotorLog())
            out.push_back(std::string(m.pad ? "pad" : "remote") + std::to_string(m.chan) + ":" +
                          std::to_string(m.command));
        WPADHostClearMotorLog();
        return out;
    }
    u32 now = 0;
};

using Cmds = std::vector<std::string>;

// Both behaviours want the motor, but it is started once and stopped when the longer one ends. The
// boost started at 1000 still runs at 1100 and ends at 1101, since a phase ends when more than its
// 100 ms have passed.
TEST_F(RumbleTest, BoostAndCollisionTogether) {
    EXPECT_EQ(RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_BOOST), 0);
    EXPECT_EQ(RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_COLLISION), 1);
    At(1000);
    EXPECT_EQ(Motor(), Cmds{"remote0:1"});
    // Holds the slot that owns the motor of the channel, here the boost in slot 0, or -1 when none
    // does.
    EXPECT_EQ(sRumbleListSelection[0], 0);
    At(1080); // the collision is over, the boost still owns the motor
    EXPECT_EQ(sRumbleBehavior[0][1]->mBehavior, RUMBLE_BEHAVIOR_NONE);
    EXPECT_EQ(Motor(), Cmds{});
    At(1100);
    EXPECT_EQ(Motor(), Cmds{});
    At(1101);
    EXPECT_EQ(Motor(), Cmds{"remote0:0"});
    EXPECT_EQ(sRumbleListSelection[0], -1);
}

// Three 20 ms pulses 60 ms apart; the slot stays taken.
TEST_F(RumbleTest, OffRoadPulses) {
    cars[0].pPhysics->mSurfaceType = SURFACE_TYPE_OFFROAD_GRASS;
    RumbleDoSurfaceEffect(&cars[0]);
    std::vector<u32> on, off;
    // Steps of one millisecond catch the exact edges. With the first pulse at 1000, the stops fall
    // at 1021, 1082 and 1143 and the other starts at 1061 and 1122: the phases of 20 and 40 ms
    // each end one millisecond late, because the limit must be exceeded.
    for (u32 t = 1000; t <= 1300; t++) {
        At(t);
        for (const std::string& m : Motor())
            (m == "remote0:1" ? on : off).push_back(t);
    }
    ASSERT_EQ(on.size(), 3u);
    ASSERT_EQ(off.size(), 3u);
    EXPECT_EQ(on[1] - on[0], 61u);
    EXPECT_EQ(on[2] - on[1], 61u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(off[i] - on[i], 21u);
    // The finished behaviour keeps its slot, and sOffRoadIndex remembers which one it is. That is
    // how the next call on the same surface knows not to start the pulses again.
    EXPECT_EQ(sRumbleBehavior[0][sOffRoadIndex[0]]->mBehavior, RUMBLE_BEHAVIOR_OFFROAD);
    // Still off-road: nothing new; back on the road: the slot is freed.
    RumbleDoSurfaceEffect(&cars[0]);
    EXPECT_EQ(sRumbleBehavior[0][1]->mBehavior, RUMBLE_BEHAVIOR_NONE);
    cars[0].pPhysics->mSurfaceType = SURFACE_TYPE_ROAD;
    RumbleDoSurfaceEffect(&cars[0]);
    EXPECT_EQ(sOffRoadIndex[0], -1);
    EXPECT_EQ(sRumbleBehavior[0][0]->mBehavior, RUMBLE_BEHAVIOR_NONE);
}

TEST_F(RumbleTest, BoostSurfaceAndAirborneCars) {
    cars[0].pPhysics->mSurfaceType = SURFACE_TYPE_BOOST;
    RumbleDoSurfaceEffect(&cars[0]);
    EXPECT_EQ(sRumbleBehavior[0][0]->mBehavior, RUMBLE_BEHAVIOR_BOOST);
    cars[0].pPhysics->mMotionState = INAIR; // counts as road
    // The surface type still says boost here. The motion state overrides it, so the surface
    // remembered for the next comparison is road.
    RumbleDoSurfaceEffect(&cars[0]);
    EXPECT_EQ(sOffRoadIndex[0], -1);
    EXPECT_EQ(sOldSurfaceType[0], SURFACE_TYPE_ROAD);
}

TEST_F(RumbleTest, LastingContactRumblesOnce) {
    cars[1].db.playerId = 1;
    u32 starts = 0;
    // Contact is reported on 60 frames of 16 ms, almost a second, which is far longer than a
    // collision rumble lasts. A behaviour added anew after each one lapsed would give several
    // starts.
    for (u32 f = 0; f < 60; f++) {
        RumbleDoCollision(&cars[0], &cars[5]);
        At(1000 + f * 16);
        for (const std::string& m : Motor())
            starts += m == "remote0:1";
    }
    EXPECT_EQ(starts, 1u);
    // Missing entities: nothing at all.
    cars[5].pEntity = nullptr;
    RumbleDoCollision(&cars[0], &cars[5]);
    // Slot 0 is free although contact was reported up to the last frame, so the rumble ran out
    // during the contact without being renewed.
    EXPECT_EQ(sRumbleBehavior[0][0]->mBehavior, RUMBLE_BEHAVIOR_NONE);
}

TEST_F(RumbleTest, PauseDuringABoost) {
    RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_BOOST);
    At(1000);
    EXPECT_EQ(Motor(), Cmds{"remote0:1"});
    // Pausing stops the motor at once, without waiting for the next RumbleProcessSingle.
    RumblePause();
    EXPECT_EQ(Motor(), Cmds{"remote0:0"});
    D().racePaused = 1;
    // While paused a race behaviour is refused with -1; a menu behaviour is still accepted.
    EXPECT_EQ(RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_COLLISION), -1);
    At(1050); // game time stands still while paused; the menu set is silent
    EXPECT_EQ(Motor(), Cmds{});
    D().racePaused = 0;
    RumbleUnpause();
    At(1050); // the boost takes the motor again until it lapses by game time
    EXPECT_EQ(Motor(), Cmds{"remote0:1"});
    // The boost kept its start time of 1000 across the pause, so it ends at 1101 just as it would
    // have without one.
    At(1100);
    EXPECT_EQ(Motor(), Cmds{});
    At(1101);
    EXPECT_EQ(Motor(), Cmds{"remote0:0"});
    EXPECT_EQ(sRumbleBehavior[0][0]->mBehavior, RUMBLE_BEHAVIOR_NONE);
}

TEST_F(RumbleTest, MenuRumbleWhilePausedLastsFiftyMillisecondsOfRealTime) {
    RumblePause();
    // Called to empty the log, so that a stop sent by the pause isn't counted below.
    Motor();
    D().racePaused = 1;
    D().realTime = 20000;
    EXPECT_EQ(RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_MENU), 0);
    At(1000);
    EXPECT_EQ(Motor(), Cmds{"remote0:1"});
    // Game time stays at 1000 throughout, so real time alone can end this rumble: 50 ms are still
    // inside the limit, 51 are past it.
    D().realTime = 20050;
    At(1000);
    EXPECT_EQ(Motor(), Cmds{});
    D().realTime = 20051;
    At(1000);
    EXPECT_EQ(Motor(), Cmds{"remote0:0"});
}

TEST_F(RumbleTest, FinishedPlayerIsSilenced) {
    cars[0].pPlayerInfo->finished = 1;
    RumbleDoSurfaceEffect(&cars[0]);
    EXPECT_EQ(sbRumbleChannelEnabled[0], 0);
    // Adding to a disabled channel is harmless: the motor stays silent until RumbleReset enables
    // the channel again.
    RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_BOOST);
    At(1000);
    EXPECT_EQ(Motor(), Cmds{});
    RumbleReset();
    EXPECT_EQ(sbRumbleChannelEnabled[0], 1);
}

TEST_F(RumbleTest, OlderPadSwitch) {
    RumbleEnableWiredPadRumble(0);
    RumbleAddBehaviorByChannel(4, RUMBLE_BEHAVIOR_REV);
    At(1000, 4);
    EXPECT_EQ(Motor(), Cmds{});
    // The behaviour waits in its slot with its timing not yet begun, so it starts from its
    // beginning once the switch is turned on.
    EXPECT_EQ(sRumbleBehavior[4][0]->mbInitialized, 0); // untouched
    RumbleEnableWiredPadRumble(1);
    At(1000, 4);
    EXPECT_EQ(Motor(), Cmds{"pad0:1"});
    // Turning the switch off stops a running pad motor directly. No processing happens between
    // this call and the check.
    RumbleEnableWiredPadRumble(0);
    EXPECT_EQ(Motor(), Cmds{"pad0:0"});
    EXPECT_EQ(sRumbleListSelection[4], -1);
}

TEST_F(RumbleTest, ClassicControllerNeverRumbles) {
    InputMgrAssignController(2, 2);
    RumbleAddBehaviorByChannel(2, RUMBLE_BEHAVIOR_BOOST);
    At(1000, 2);
    EXPECT_EQ(Motor(), Cmds{});
    // The behaviour still owns the motor as far as the rumble code is concerned. The start is
    // dropped further down, in QZLLRumbleControllerStart, which sends nothing for a classic
    // controller.
    EXPECT_EQ(sRumbleListSelection[2], 0);
}

// A channel has eight slots, and adding returns the slot as the id for a later stop. A full
// channel or one out of range gives -1, and a freed slot is taken again by the next behaviour.
TEST_F(RumbleTest, SlotsAndStops) {
    for (s32 i = 0; i < 8; i++)
        EXPECT_EQ(RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_GRIND), i);
    EXPECT_EQ(RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_GRIND), -1);
    EXPECT_EQ(RumbleAddBehaviorByChannel(9, RUMBLE_BEHAVIOR_GRIND), -1);
    RumbleStopControllerByChannelAndId(0, 3);
    EXPECT_EQ(RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_BOOST), 3);
    RumbleStopControllerByChannelAndId(0, 99); // ignored
}

// Grinding pulses as off-road: three short pulses, not a steady rumble.
TEST_F(RumbleTest, GrindPulsesAsOffRoad) {
    RumbleAddBehaviorByChannel(0, RUMBLE_BEHAVIOR_GRIND);
    u32 on = 0, off = 0;
    // Three pulses are over after about 143 ms. Running on to 400 ms would expose a fourth.
    for (u32 t = 1000; t <= 1400; t++) {
        At(t);
        for (const std::string& m : Motor())
            (m == "remote0:1" ? on : off)++;
    }
    EXPECT_EQ(on, 3u);
    EXPECT_EQ(off, 3u);
}

} // namespace
