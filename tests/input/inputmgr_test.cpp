// The game input manager: types and tables per channel, lost controllers in
// the front end and in a race, assignment and the locked scan.
#include "support.h"

#include "Context.h"
#include "QZLLInput.h"
#include "hostlog.h"
#include "input/ControllerCheck.h"
#include "input/Inputmgr.h"
#include "input/inputhandler.h"
#include "interface/flash.h"
#include "nflowman/gsflowman.h"

#include <algorithm>
#include <tuple>

namespace {

using Log = std::vector<std::string>;

TEST_F(InputTest, NunchukPluggedInTheFrontEndSwitchesTheTableAtTheNextScan) {
    SetFlowStages(FLOW_STAGE_INTERFACE_FRONTEND, -1);
    Script("r0 connect\nr0 ext=1\n*5 r0\n");
    Frame();
    EXPECT_EQ(InputMgrGetDevType(0), u32(CT_REMOTE_ONLY));
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_CONTEXT), uptr(EventJoyContextGui[0]));
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_MSGFUNC), uptr(FlashAddUserInput));
    std::vector<u32> types;
    for (int i = 0; i < 3; i++) {
        Frame();
        types.push_back(InputMgrGetDevType(0));
        // Disabled exactly while the remote is not usable.
        EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_ENABLE), types.back() != u32(CT_INVALID) ? 1u : 0u);
    }
    EXPECT_EQ(types, (std::vector<u32>{u32(CT_INVALID), u32(CT_INVALID), u32(CT_REMOTE_AND_NUNCHUK)}));
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_CONTEXT), uptr(EventJoyContextGui[1]));
    EXPECT_EQ(InputMgrGetLastSeenGoodDevType(0), u32(CT_REMOTE_AND_NUNCHUK));
}

// A remote away for 0.9 s produces no pop-up; one away for 1.1 s does, then
// every frame until it is back.
TEST_F(InputTest, FrontEndPopUpAfterTheGracePeriod) {
    struct Case {
        u32 framesAway;
        Log popups;
    } cases[] = {{9, {}}, {11, {"Popup(0)"}}, {13, {"Popup(0)", "Popup(0)", "Popup(0)"}}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        SetFlowStages(FLOW_STAGE_INTERFACE_FRONTEND, -1);
        D().flashStarted = 1;
        std::string script =
            "r0 connect\nr0 disconnect\n*" + std::to_string(c.framesAway - 1) + " r0\nr0 connect\n";
        Script(script);
        D().realTime = 5000;
        Frame();
        D().log.clear();
        for (u32 f = 0; f <= c.framesAway + 2; f++) {
            D().realTime += 100;
            Frame();
        }
        Log popups;
        for (const std::string& e : D().log)
            if (e.rfind("Popup(0)", 0) == 0) popups.push_back(e);
        EXPECT_EQ(popups, c.popups) << c.framesAway;
        EXPECT_EQ(InputMgrGetDevType(0), u32(CT_REMOTE_ONLY));
    }
}

TEST_F(InputTest, TwoRemotesLostInOneRaceFrameGiveOnePauseAndTwoPopUps) {
    Script("r0 connect acc=-100,0,0 r1 connect acc=-100,0,0\n*2 r0 r1\nr0 disconnect r1 disconnect\n");
    Frames(2);
    Race(0, 0);
    InputMgrAssignController(1, 1);
    D().numPlayersLocal = 2;
    D().realTime = 1000;
    Frame(); // racing: the pop-up times move on
    D().realTime = 1500;
    Frame(); // both gone, within the grace period
    EXPECT_EQ(_bInputMgrLockedDevRemoved, 1);
    EXPECT_EQ(D().log, Log{});
    D().log.clear();
    D().realTime = 2100;
    Frame();
    EXPECT_EQ(D().log, (Log{"FlashDoPauseLogic(0)", "Popup(0)", "Popup(1)"}));
    // Outside the listed stages nothing is asked.
    SetFlowStages(FLOW_STAGE_INTERFACE_INGAME, FLOW_STAGE_RACE_QUIT);
    D().log.clear();
    EXPECT_EQ(ControllerCheck_ProcessMissingControllersLocked(), 0);
    EXPECT_EQ(D().log, Log{});
}

TEST_F(InputTest, UnassignedRemoteIsDisconnectedWhileLocked) {
    Script("r0 connect acc=-100,0,0\n*2 r0\nr1 connect\n*3 r0\n");
    Frame();
    Race(0, 0);
    Frames(2);
    PlatformHostClearCallLog();
    Frame(); // remote 1 connects
    Frame(); // the locked scan sends it away
    Log calls = PlatformHostCallLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "WPADDisconnect(1)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "WPADDisconnect(0)"), 0);
    Frame();
    EXPECT_EQ(QZLLInputIsControllerConnected(1), 0);
    InputMgrUnLockDevices();
    EXPECT_EQ(InputMgrGetDisconnectedController(), -1);
}

// Two classic controllers held throughout: a one-player race turns remote 1
// off (its record is left as it was while unassigned), the front end then
// sees it gone, a press of its a pairs it again, and a two-player race
// after it runs with both channels usable and nothing paused.
TEST_F(InputTest, ChannelStatesAcrossARaceWithFewerPlayersThanControllers) {
    Script("r0 connect ext=2 r1 connect ext=2\n*20 r0\n*60 r0\nr1 cbtn=a\nr1 cbtn=-\n*40 r0\n");
    SetFlowStages(FLOW_STAGE_INTERFACE_FRONTEND, -1);
    D().flashStarted = 1;
    D().numPlayersLocal = 1;
    Frames(10);
    // Channel 0's and 1's status, channel 1's type and its remote connected.
    using Seen = std::tuple<int, int, int, int>;
    auto seen = [] {
        return Seen{_InputInfo[0].uStatus, _InputInfo[1].uStatus, s32(InputMgrGetDevType(1)),
                    QZLLInputIsControllerConnected(1)};
    };
    const int classic = CT_CLASSIC;
    EXPECT_EQ(seen(), (Seen{1, 1, classic, 1}));
    // The one-player race: remote 1 is sent away, its record not refreshed.
    Race(0, 0);
    D().realTime = 1000;
    Frames(10);
    EXPECT_EQ(seen(), (Seen{3, 1, classic, 0}));
    EXPECT_EQ(_bInputMgrLockedDevRemoved, 0);
    // Back in the front end: remote 1 is seen gone, its channel disabled.
    InputMgrUnLockDevices();
    InputMgrUnAssignAll();
    SetFlowStages(FLOW_STAGE_INTERFACE_FRONTEND, -1);
    g_eCurrentRaceStage = RS_STAGE_INVALID;
    Frames(2);
    EXPECT_EQ(seen(), (Seen{1, 0, CT_INVALID, 0}));
    EXPECT_EQ(ConGetChannelInfo(1, CON_INFO_ENABLE), 0u);
    // Its player presses a: it pairs again as a classic controller.
    Frames(70);
    EXPECT_EQ(seen(), (Seen{1, 1, classic, 1}));
    EXPECT_EQ(ConGetChannelInfo(1, CON_INFO_ENABLE), 1u);
    // The two-player race runs past the grace period with nothing asked.
    Race(0, 0);
    InputMgrAssignController(1, 1);
    D().numPlayersLocal = 2;
    D().log.clear();
    for (int f = 0; f < 20; f++) {
        D().realTime += 100;
        Frame();
    }
    EXPECT_EQ(seen(), (Seen{3, 3, classic, 1}));
    EXPECT_EQ(_bInputMgrLockedDevRemoved, 0);
    EXPECT_EQ(D().log, Log{});
}

TEST_F(InputTest, ChannelFromPlayer) {
    InputMgrAssignController(5, 2);
    EXPECT_EQ(InputMgrGetChannelFromPlayer(2), EvtChannelT(5));
    EXPECT_EQ(InputMgrGetChannelFromPlayer(3), EVENT_CHANNEL_INVALID);
    InputMgrUnAssignAll();
    EXPECT_EQ(InputMgrGetChannelFromPlayer(2), EVENT_CHANNEL_INVALID);
}

// Steering released at full right falls back by 0.05 per 60 Hz frame.
TEST_F(InputTest, WheelReturnsToCentre) {
    struct Case {
        f32 fps;
        std::vector<f32> wheel;
    } cases[] = {{60.0f, {0.95f, 0.9f, 0.85f}}, {30.0f, {0.9f, 0.8f, 0.7f}}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Script("r0 connect acc=-100,0,0\n");
        Frame();
        Race(0, 0);
        gameData.fps = c.fps;
        cars[0].pInput->wheel = 1.0f;
        cars[0].pInput->forwardBackDigital = 1.0f;
        cars[0].pPlayerInfo->bLookBack = 1;
        for (f32 w : c.wheel) {
            Frame();
            EXPECT_NEAR(cars[0].pInput->wheel, w, 1e-5) << c.fps;
        }
        EXPECT_EQ(cars[0].pInput->forwardBackDigital, 0.0f);
        EXPECT_EQ(cars[0].pPlayerInfo->bLookBack, 0);
        Frames(30);
        EXPECT_EQ(cars[0].pInput->wheel, 0.0f);
    }
}

TEST_F(InputTest, ModeSelection) {
    Script("r0 connect acc=-100,0,0\n");
    Frame();
    struct Case {
        s32 raceFlowStage;
        RSRaceStageE stage;
        bool demo, raceWeekend;
        const ConElement_t* table;
        ConMsgFunc func;
    } cases[] = {
        {-1, RS_STAGE_RACE, false, false, EventJoyContextGui[0], FlashAddUserInput},
        {FLOW_STAGE_RACE_RACE, RS_STAGE_RACE, true, false, EventJoyContextDemo, InputHandlerDemo},
        {FLOW_STAGE_RACE_RACE, RS_STAGE_INVALID, false, false, EventJoyContextGui[0], FlashAddUserInput},
        {FLOW_STAGE_RACE_CAMERAFLYTHROUGH, RS_STAGE_CAMERAFLYTHROUGH, false, false, EventJoyContextGui[0],
         InputHandleCameraFlyThrough},
        {FLOW_STAGE_RACE_PREGREEN, RS_STAGE_PREGREEN, false, true, EventJoyContextGui[0], FlashAddUserInput},
        {FLOW_STAGE_RACE_PREGREEN, RS_STAGE_PREGREEN, false, false, EventJoyContextRaceConfigs[0],
         InputHandlerRace},
        {FLOW_STAGE_RACE_POSTRACE, RS_STAGE_POSTRACE, false, false, EventJoyContextRaceConfigs[0],
         InputHandlerPostRace},
        {FLOW_STAGE_RACE_PAUSE, RS_STAGE_PAUSE, false, false, EventJoyContextGui[0], FlashAddUserInput},
        // Caution keeps what the race installed.
        {FLOW_STAGE_RACE_RACE, RS_STAGE_CAUTION, false, false, EventJoyContextGui[0], FlashAddUserInput},
    };
    for (const Case& c : cases) {
        SetFlowStages(FLOW_STAGE_INTERFACE_INGAME, c.raceFlowStage);
        D().demo = c.demo;
        D().raceWeekend = c.raceWeekend;
        g_eCurrentRaceStage = c.stage;
        InputMgrRefreshModes();
        EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_CONTEXT), uptr(c.table)) << c.stage;
        EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_MSGFUNC), uptr(c.func)) << c.stage;
    }
    // The stage comes from the flow when the cached stage is unset.
    g_eCurrentRaceStage = RS_STAGE_INVALID;
    D().stageFromFlow = RS_STAGE_POSTRACE;
    InputMgrRefreshModes();
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_MSGFUNC), uptr(InputHandlerPostRace));
}

TEST_F(InputTest, CautionKeepsTheRaceTable) {
    Script("r0 connect acc=-100,0,0\n");
    Frame();
    Race(0, 0);
    g_eCurrentRaceStage = RS_STAGE_CAUTION;
    InputMgrRefreshModes();
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_CONTEXT), uptr(EventJoyContextRaceConfigs[0]));
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_MSGFUNC), uptr(InputHandlerRace));
}

TEST_F(InputTest, ProcessingCanBeSwitchedOff) {
    Script("r0 connect acc=-100,0,0 btn=2\n");
    Frame();
    Race(0, 0);
    InputMgrProcessInputs(0);
    EXPECT_EQ(InputMgrCanProcessInputs(), 0);
    Frame();
    EXPECT_EQ(cars[0].pInput->throttle, 0.0f);
    InputMgrProcessInputs(1);
    Frame();
    EXPECT_EQ(cars[0].pInput->throttle, 1.0f);
}

TEST_F(InputTest, MusicResumesOnlyAfterAPull) {
    HandlePendingControllerPullMusicResume();
    EXPECT_EQ(D().log, Log{});
    _ControllerCheck_bPausedInChallengeExit = 1;
    HandlePendingControllerPullMusicResume();
    HandlePendingControllerPullMusicResume();
    EXPECT_EQ(D().log, Log{"MusicResume()"});
}

} // namespace
