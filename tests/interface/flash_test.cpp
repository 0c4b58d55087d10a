// The glue: modes, the interface frame, the collection gate, controller
// messages and their repeat rule, the pause logic and the controller-lost
// popup.
#include "Kyt/Kyt.h"
#include "Kyt/KytAnimationPool.h"
#include "QZLLInput.h"
#include "V3DbStmt.h"
#include "gluetest.h"
#include "interface/adapters/ChampionshipAdapter.h"
#include "interface/adapters/DataAdapter.h"
#include "interface/adapters/DriverAdapter.h"
#include "interface/adapters/GlobalAdapter.h"
#include "interface/adapters/PreviousRaceAdapter.h"
#include "interface/adapters/SaveLoadAdapter.h"
#include "interface/adapters/SelectionSaveAdapter.h"
#include "interface/adapters/SessionAdapter.h"
#include "interface/adapters/TrackAdapter.h"
#include "interface/adapters/TrophyAdapter.h"
#include "interface/adapters/UiSoundAdapter.h"
#include "interface/loading.h"
#include "nflowman/gsflowman.h"

namespace {

// The order is the registration order. The array of adapter pointers in the mode test is matched
// to this one by index, so the two must change together.
const char* const kAdapters[] = {"ChampionshipAdapter", "DataAdapter",         "DriverAdapter",
                                 "GlobalAdapter",       "SaveLoadAdapter",     "SessionAdapter",
                                 "TrackAdapter",        "UiSoundAdapter",      "TrophyAdapter",
                                 "PreviousRaceAdapter", "SelectionSaveAdapter"};

// The defaulted comparison lets whole vectors of inputs be checked in one EXPECT_EQ, order and
// count included.
struct Input {
    u32 type;
    bool pressed;
    u32 controller;
    bool operator==(const Input&) const = default;
};
// Lets googletest print a readable input on failure. The stream is set back to decimal after the
// type, or the controller and later numbers would come out in hex.
std::ostream& operator<<(std::ostream& o, const Input& i) {
    return o << std::hex << "0x" << i.type << std::dec << (i.pressed ? " down" : " up") << " c"
             << i.controller;
}

// The runtime inputs queued since the last call (the queue is emptied).
std::vector<Input> Queued() {
    std::vector<Input> out;
    for (int i = 0; i < gpPool->nQueuedInputs; ++i) {
        // Each queued input is one packed word: the type from bit 17 up, the state in bits 10 to
        // 16 and the controller in bits 2 to 9. The lowest two bits are ignored here.
        const u32 w = gpPool->aQueuedInputs[i];
        out.push_back({w >> 17, ((w >> 10) & 0x7F) == KytInputState_Pressed, (w >> 2) & 0xFF});
    }
    // Setting the count to zero is what empties the queue; without it the next call would return
    // the same inputs again.
    gpPool->nQueuedInputs = 0;
    return out;
}

// True if even one adapter pointer is still set, so a stop has to clear every one of them to pass.
bool AnyAdapterSet() {
    return championshipAdapter || dataAdapter || driverAdapter || globalAdapter || saveLoadAdapter ||
           sessionAdapter || trackAdapter || soundAdapter || trophyAdapter || previousRaceAdapter ||
           selectionSaveAdapter;
}

class FlashTest : public GlueTest {
  protected:
    // Brings the interface up with a movie on the base level and runs one frame. Traces, log and
    // queue are then drained, so a test sees only what it causes itself.
    void StartIn(FlashModeE mode, const char* movie) {
        FlashStart(mode);
        ASSERT_TRUE(FlashIsStarted());
        FlashLoad(movie, "_level0");
        FlashProcess(100);
        Traces();
        g_Glue.log.clear();
        Queued();
    }
    // The frames (from 1) of a held message at which inputs were queued.
    std::vector<int> Fires(u32 msg, f32 value, int frames) {
        // Each call of FlashAddUserInput stands for one frame of holding, as no FlashProcess runs
        // in between. The queue is drained every time, so each input is credited to its own frame.
        std::vector<int> at;
        for (int f = 1; f <= frames; ++f) {
            FlashAddUserInput(0, msg, value);
            if (!Queued().empty()) at.push_back(f);
        }
        return at;
    }
};

} // namespace

// ---------------------------------------------------------------- modes

TEST_F(FlashTest, EachModeStartsTheHostRegistersTheAdaptersInOrderAndStopsClean) {
    const std::pair<FlashModeE, const char*> modes[] = {{FLASH_MODE_BOOT, "boot"},
                                                        {FLASH_MODE_LOAD_STARTUP, "loadstartup"},
                                                        {FLASH_MODE_LOAD_FRONTEND, "loadfrontend"},
                                                        {FLASH_MODE_FRONTEND, "main"},
                                                        {FLASH_MODE_INGAME, "game"}};
    // The modes run one after another in the same process, so each pass also shows that the stop
    // before it left a state from which the next mode can start.
    for (const auto& [mode, movie] : modes) {
        SCOPED_TRACE(movie);
        g_Glue.log.clear();
        FlashStart(mode);
        ASSERT_TRUE(FlashIsStarted());
        // Collected after FlashStart, since each pass has to see the pointers that its own start
        // has set.
        const KytExtObject* registered[] = {championshipAdapter, dataAdapter,         driverAdapter,
                                            globalAdapter,       saveLoadAdapter,     sessionAdapter,
                                            trackAdapter,        soundAdapter,        trophyAdapter,
                                            previousRaceAdapter, selectionSaveAdapter};
        for (size_t i = 0; i < std::size(kAdapters); ++i) {
            ASSERT_NE(registered[i], nullptr) << kAdapters[i];
            EXPECT_STREQ(const_cast<KytExtObject*>(registered[i])->GetName(), kAdapters[i]);
        }
        FlashLoad(movie, "_level0");
        EXPECT_EQ(g_Glue.Calls("MusicProcess").size(), 1u) << "one music update per load";
        FlashProcess(100);
        EXPECT_EQ(Traces(), std::vector<std::string>{std::string(movie) + " loaded"})
            << "found through the project";
        // An extension object's type has no name; a missing one is undefined.
        for (const char* a : kAdapters)
            EXPECT_EQ(Probe("_global.TypeOfVar", a), "") << a << " is visible by name";
        EXPECT_EQ(Probe("_global.TypeOfVar", "NoSuchAdapter"), "undefined");
        // Turned off by hand so that the 1 expected below can only have been set by FlashStop.
        g_Glue.canProcessInputs = 0;
        FlashStop(mode);
        EXPECT_FALSE(FlashIsStarted());
        EXPECT_EQ(_pAdaptTORVIK, nullptr);
        EXPECT_FALSE(AnyAdapterSet());
        EXPECT_EQ(g_Glue.canProcessInputs, 1) << "game input is on again after a stop";
    }
}

TEST_F(FlashTest, TheRepeatStateSurvivesAStopAndIsResetByAStart) {
    StartIn(FLASH_MODE_FRONTEND, "main");
    FlashAddUserInput(0, 7, 1.0f);
    FlashStop(FLASH_MODE_FRONTEND);
    // One full press has added 4 to the count, and the stop leaves it there.
    EXPECT_EQ(_FlashInfo.aTimedInputs[0][7].fAccumulatedHits, 4.0f);
    // A made-up channel, so that the check after the start proves a reset and not just an
    // untouched default.
    _FlashInfo.iExclusiveChannel = 3;
    FlashStart(FLASH_MODE_INGAME);
    // The start puts back the count, the first repeat threshold of 60 and the open channel. A
    // button held across a mode change therefore begins its repeat timing anew.
    EXPECT_EQ(_FlashInfo.aTimedInputs[0][7].fAccumulatedHits, 0.0f);
    EXPECT_EQ(_FlashInfo.aTimedInputs[0][7].fTreshold, 60.0f);
    EXPECT_EQ(_FlashInfo.iExclusiveChannel, FLASH_ANY_CHANNEL);
}

// ---------------------------------------------------------------- frame

TEST_F(FlashTest, AFrameDrawsThenScansTheControllersAndUpdatesEveryIntervalFrames) {
    FlashStart(FLASH_MODE_FRONTEND);
    FlashLoad("ticker", "_level0");
    FlashProcess(100);
    Traces();
    g_Glue.log.clear();
    // Messages the scan delivers reach the runtime's queue in the same frame.
    g_Glue.onInputScan = [] { FlashAddUserInput(1, 7, 1.0f); };
    // The hook sends its message from inside the scan. That is why DemoTimerReset follows the two
    // scan entries in the log, and why the press is in the queue when the frame returns.
    FlashProcess(100);
    EXPECT_FALSE(Traces().empty());
    EXPECT_EQ(g_Glue.log,
              (std::vector<std::string>{"InputMgrDeviceScan", "InputMgrInputScan", "DemoTimerReset"}));
    // Channels are numbered from 2 in the runtime, so channel 1 arrives as controller 3.
    EXPECT_EQ(Queued(), (std::vector<Input>{{KytInputType_PadCross, true, 3}}));
    // Without this the following frames would go on queueing presses.
    g_Glue.onInputScan = nullptr;

    // With an interval of 3, six frames give updates on the third and the sixth only. The ticker
    // movie traces when it is updated, so an empty trace means a skipped update.
    _Flash_uAdaptProcessInterval = 3;
    std::vector<bool> ticks;
    for (int i = 0; i < 6; ++i) {
        FlashProcess(100);
        ticks.push_back(!Traces().empty());
    }
    EXPECT_EQ(ticks, (std::vector<bool>{false, false, true, false, false, true}));

    FlashSetAllowProcessing(false);
    g_Glue.log.clear();
    FlashProcess(100);
    EXPECT_TRUE(g_Glue.log.empty()) << "the home menu's overlay stops the frame, scans included";
}

// Nothing is started here, so the controllers are still scanned but the collection request stays
// pending. The flag is put back by hand to keep it from reaching the next test.
TEST_F(FlashTest, WithNoHostAFrameOnlyScansTheControllers) {
    g_Glue.log.clear();
    g_Flash_TriggerGarbageCollect = 1;
    FlashProcess(16);
    EXPECT_EQ(g_Glue.log, (std::vector<std::string>{"InputMgrDeviceScan", "InputMgrInputScan"}));
    EXPECT_EQ(g_Flash_TriggerGarbageCollect, 1);
    g_Flash_TriggerGarbageCollect = 0;
}

// The flag is both the request and the answer: 0 after the frame means the collection was taken
// up, 1 means it is still waiting.
TEST_F(FlashTest, ARequestedCollectionWaitsForTheRaceTheLoadingScreenAndOnlinePlay) {
    struct Case {
        const char* what;
        s32 raceStage;
        u8 loading, online;
        bool collects;
    } cases[] = {
        {"front end", -1, 0, 0, true},
        {"pre-green", FLOW_STAGE_RACE_PREGREEN, 0, 0, false},
        {"racing", FLOW_STAGE_RACE_RACE, 0, 0, false},
        {"post-race", FLOW_STAGE_RACE_POSTRACE, 0, 0, true},
        {"loading screen", -1, 1, 0, false},
        {"online", -1, 0, 1, false},
    };
    StartIn(FLASH_MODE_INGAME, "game");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A race stage of -1 leaves the race group stopped, which stands for being outside a race.
        SetStages(FLOW_STAGE_INTERFACE_INGAME, c.raceStage);
        gLoadingScreenSetup = c.loading;
        g_Glue.online = c.online;
        // Raised again for each case, because a case that collects has cleared it.
        g_Flash_TriggerGarbageCollect = 1;
        FlashProcess(16);
        EXPECT_EQ(g_Flash_TriggerGarbageCollect, c.collects ? 0 : 1);
    }
    // These are globals of the interface and not fields of g_Glue, so the test restores them
    // itself.
    gLoadingScreenSetup = 0;
    g_Flash_TriggerGarbageCollect = 0;
}

// ---------------------------------------------------------------- input

TEST_F(FlashTest, EachMessageBecomesItsRuntimeInput) {
    const std::pair<u32, u32> table[] = {
        {0, KytInputType_PadStart},    {1, KytInputType_PadSelect}, {2, KytInputType_Up},
        {3, KytInputType_Down},        {4, KytInputType_Left},      {5, KytInputType_Right},
        {6, KytInputType_PadTriangle}, {7, KytInputType_PadCross},  {8, KytInputType_PadSquare},
        {9, KytInputType_PadCircle},   {10, KytInputType_PadL1},    {11, KytInputType_PadR1},
        {12, KytInputType_PadL2},      {13, KytInputType_PadR2},    {19, KytInputType_PadL3},
        {20, KytInputType_PadR3},      {25, KytInputType_PadR3},    {26, KytInputType_UnmappedButton},
        {16, KytInputType_Right},      {17, KytInputType_Up},
    };
    StartIn(FLASH_MODE_FRONTEND, "main");
    for (const auto& [msg, type] : table) {
        SCOPED_TRACE(msg);
        // The value 1.0 is a full press for a button. For the axis messages 16 and 17 it is a full
        // positive deflection, which is why they come out as right and up.
        FlashAddUserInput(2, msg, 1.0f);
        EXPECT_EQ(Queued(), (std::vector<Input>{{type, true, 4}}));
        // Clears the held state before the next row. Otherwise message 16 would still count as a
        // deflected stick when 17 arrives, and the two axes of a stick compete.
        FlashResetAllTimedInputs();
    }
    // Not passed on: the right stick, the dead-zone messages, 18 and past 26.
    for (u32 msg : {14u, 15u, 18u, 21u, 22u, 23u, 24u, 27u, 400u}) {
        SCOPED_TRACE(msg);
        FlashAddUserInput(2, msg, 1.0f);
        EXPECT_TRUE(Queued().empty());
    }
    // Every message restarts the attract-mode timer, even one not passed on.
    EXPECT_EQ(g_Glue.Calls("DemoTimerReset").size(), std::size(table) + 9);
    // Exact counts work because StartIn emptied the log. Message 25 is sent once, in the table,
    // where it is also passed on as PadR3.
    EXPECT_EQ(g_Glue.Calls("DisplayHomeMenu").size(), 1u) << "message 25 at 1.0 opens the home menu";
}

// A full press adds 4 per frame, so the first wait of 15 frames amounts to the starting threshold
// of 60. The following gaps of 10, 5 and 5 frames amount to 40, 20 and 20. At half deflection only
// 2 are added per frame, so 60 takes 30 frames and the second input comes on frame 31.
TEST_F(FlashTest, HeldInputsRepeatFasterTheLongerTheyAreHeld) {
    StartIn(FLASH_MODE_FRONTEND, "main");
    EXPECT_EQ(Fires(7, 1.0f, 40), (std::vector<int>{1, 16, 26, 31, 36}));
    // A value of 0 is the release. It is passed on once, and only if a press came before it.
    FlashAddUserInput(0, 7, 0.0f);
    EXPECT_EQ(Queued(), (std::vector<Input>{{KytInputType_PadCross, false, 2}})) << "the release passes";
    FlashAddUserInput(0, 7, 0.0f);
    EXPECT_TRUE(Queued().empty()) << "a second release has nothing to release";

    // Half deflection accumulates half as fast.
    EXPECT_EQ(Fires(16, 0.5f, 31), (std::vector<int>{1, 31}));
    // Message 21 reports the x axis back in its dead zone. It queues nothing itself but clears the
    // count kept for message 16.
    FlashAddUserInput(0, 21, 0.0f);
    EXPECT_EQ(_FlashInfo.aTimedInputs[0][16].fAccumulatedHits, 0.0f) << "back in the dead zone";
    // Had the count survived, this frame would be treated as part of the old hold and would have
    // to wait for a repeat.
    EXPECT_EQ(Fires(16, -1.0f, 1), (std::vector<int>{1})) << "the next deflection fires at once";
    FlashAddUserInput(0, 21, 0.0f);
}

TEST_F(FlashTest, TheStrongerStickAxisWinsAndTheStickMasksTheDirectionalPad) {
    StartIn(FLASH_MODE_FRONTEND, "main");
    // Twenty frames are enough for a repeat as well as the first press: 0.9 adds 3.6 per frame,
    // which passes 60 after 17 frames. The weaker axis and the pad must stay silent throughout,
    // not just on the first frame.
    for (int f = 0; f < 20; ++f) {
        FlashAddUserInput(0, 16, 0.9f);
        FlashAddUserInput(0, 17, 0.5f);
        FlashAddUserInput(0, 2, 1.0f);
    }
    for (const Input& i : Queued())
        EXPECT_EQ(i.type, u32(KytInputType_Right)) << "only the x axis moves the focus";
    // The stick masks the pad on its own channel only.
    FlashAddUserInput(1, 2, 1.0f);
    // Channel 1 has its own state, so the stick still held on channel 0 does not affect it.
    EXPECT_EQ(Queued(), (std::vector<Input>{{KytInputType_Up, true, 3}}));
    // Pushed up or down alone it masks the pad too, until it is back in its
    // dead zone.
    FlashAddUserInput(1, 17, -1.0f);
    // Drops the stick's own input, so the check after the next message is about the pad alone.
    Queued();
    FlashAddUserInput(1, 4, 1.0f);
    EXPECT_TRUE(Queued().empty()) << "the stick held down masks the pad";
    // Message 22 does for the y axis what 21 does for the x axis.
    FlashAddUserInput(1, 22, 0.0f);
    FlashAddUserInput(1, 4, 1.0f);
    EXPECT_EQ(Queued().size(), 1u) << "the stick back: the pad drives again";
}

TEST_F(FlashTest, OnlyTheExclusiveChannelDrivesTheInterface) {
    StartIn(FLASH_MODE_FRONTEND, "main");
    _FlashInfo.iExclusiveChannel = 1;
    FlashAddUserInput(0, 7, 1.0f);
    FlashAddUserInput(1, 9, 1.0f);
    // Both channels sent a press, but only channel 1's circle is queued, as controller 3.
    EXPECT_EQ(Queued(), (std::vector<Input>{{KytInputType_PadCircle, true, 3}}));
    FlashClearExclusiveChannel();
    // This press fires at once, which shows that the one refused earlier left no held state behind
    // on channel 0.
    FlashAddUserInput(0, 7, 1.0f);
    EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(FlashTest, MessagesWithNoHostOrPastTheChannelsAreDropped) {
    // With no host there is no queue to feed, yet the attract-mode timer and the home menu still
    // respond, as both are handled before the host is needed.
    FlashAddUserInput(0, 25, 1.0f);
    EXPECT_EQ(g_Glue.log, (std::vector<std::string>{"DemoTimerReset", "DisplayHomeMenu"}));
    StartIn(FLASH_MODE_FRONTEND, "main");
    // Channel 8 is just past the channels and 200 is far past them. Both a button and a dead-zone
    // message are sent, since each would otherwise touch the repeat state of its channel.
    FlashAddUserInput(8, 7, 1.0f);
    FlashAddUserInput(200, 21, 0.0f);
    EXPECT_TRUE(Queued().empty());
}

// ---------------------------------------------------------------- pause, controller lost

TEST_F(FlashTest, PauseLogicPausesTheRaceAndQueuesThePauseScreens) {
    struct Case {
        const char* what;
        s32 interfaceStage, raceStage;
        bool pauses;
    } cases[] = {
        {"racing", FLOW_STAGE_INTERFACE_INGAME, FLOW_STAGE_RACE_RACE, true},
        {"post-race", FLOW_STAGE_INTERFACE_INGAME, FLOW_STAGE_RACE_POSTRACE, false},
        {"post-race menu", FLOW_STAGE_INTERFACE_ENDRACE, FLOW_STAGE_RACE_POSTRACEMENU, false},
        {"already paused", FLOW_STAGE_INTERFACE_PAUSE, FLOW_STAGE_RACE_PAUSE, false},
    };
    StartIn(FLASH_MODE_INGAME, "game");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetStages leaves the transition queue empty, so the counts and stages checked below come
        // from FlashDoPauseLogic alone. It also clears away what the previous case queued.
        SetStages(c.interfaceStage, c.raceStage);
        g_Glue.log.clear();
        FlashDoPauseLogic(2);
        // Outside active racing the call must do nothing: no log entry and no queued transition,
        // so a second pause request while paused is harmless.
        if (!c.pauses) {
            EXPECT_TRUE(g_Glue.log.empty());
            EXPECT_EQ(flowManager.GetNumQueuedTransitions(), 0);
            continue;
        }
        // The 2 is the player passed to FlashDoPauseLogic. The log fixes the order too: the
        // pausing player is set before the race is paused.
        EXPECT_EQ(g_Glue.log, (std::vector<std::string>{"SenseOfSpeedDisable", "RaceManagerSetPausePlayer 2",
                                                        "RaceManagerPause 1 1", "RumblePause"}));
        // Both groups are only queued for their pause stages here; they change when the flow
        // manager next processes.
        EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_PAUSE);
        EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_PAUSE);
        EXPECT_EQ(Traces(), std::vector<std::string>{"QueueScreen scrpause.kyt|4"});
    }
}

TEST_F(FlashTest, TheControllerLostPopupShowsForAPlayersPort) {
    // Ports 0 and 1 belong to players 0 and 1 of two.
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = \x80\n", s8(2));
    // Old rows are removed first, so only the two ports inserted next have a player.
    VDbCompilePerformOp(nullptr, "delete from 'ERPP'\n");
    for (s32 p = 0; p < 2; ++p)
        VDbCompilePerformOp(nullptr, "insert into 'ERPP' set 'DILP' = \x82 and 'INOC' = \x82\n", p, p);
    struct Case {
        QZLLDisconnectBehaviorState state;
        s32 port;
        bool shows;
    } cases[] = {
        {DC_BEHAVIORSTATE_ALLLOGGEDIN, 0, true},   {DC_BEHAVIORSTATE_ALLLOGGEDIN, 1, true},
        {DC_BEHAVIORSTATE_ONEPLAYERONLY, 0, true}, {DC_BEHAVIORSTATE_ONEPLAYERONLY, 1, false},
        {DC_BEHAVIORSTATE_ALLLOGGEDIN, 3, false},
    };
    StartIn(FLASH_MODE_INGAME, "game");
    // The popup is loaded on a level of its own beside the game on _level0, and gets one frame
    // before the first call to it.
    FlashLoad("popup", "_level7");
    FlashProcess(100);
    // Port 3 has no player, so it shows nothing in either state. Port 1 shows only when the state
    // covers both players.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " port " << c.port);
        QZLLSetDisconnectBehaviorState(c.state);
        FlashShowControllerDisconnectPopup(c.port);
        EXPECT_EQ(Traces(),
                  c.shows ? std::vector<std::string>{"ShowControllerLostPopup " + std::to_string(c.port)}
                          : std::vector<std::string>{});
    }
    // With one local player only player 0's popup shows.
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = \x80\n", s8(1));
    // The same state and port showed the popup in the loop above, so here it is the player count
    // alone that hides it.
    QZLLSetDisconnectBehaviorState(DC_BEHAVIORSTATE_ALLLOGGEDIN);
    FlashShowControllerDisconnectPopup(1);
    EXPECT_TRUE(Traces().empty());
    // Port 0 still belongs to the one local player, so only the stop can explain the missing call.
    FlashStop(FLASH_MODE_INGAME);
    FlashShowControllerDisconnectPopup(0);
    EXPECT_TRUE(Traces().empty()) << "no script call while the interface is stopped";
}
