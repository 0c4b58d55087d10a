// The session adapter: players and team configurations, car selection and
// the profile, event-type tests, tracks, starting and loading a quick race,
// the pause menu and leaving a mode.
#include "V3DbStmt.h"
#include "adaptertest.h"
#include "cars/car.h"
#include "interface/adapters/SessionAdapter.h"
#include "nflowman/gsflowman.h"
#include "race/EventManager.h"
#include "race/teammanager.h"

namespace {

// Local player 0's car wins.
class WinnerEvent : public BaseEvent {
  public:
    CarPlaceCompareT GetComparator() override { return nullptr; }
    // Looks only at the car index, so the result does not depend on places, laps or any other race
    // state.
    u8 IsWinner(Car_t* car) override { return car->carIndex == 0; }
};

// Starts every test from a plain race and clears the event table afterwards, since the tests
// change both through the shared EventManager instance.
class SessionTest : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        EventManager::sEventManagerInstance->mEventType = EVENTTYPE_RACE;
    }
    // The winner test stores the address of a local object in mEvent. Clearing the slots keeps
    // that pointer from outliving the object; the loop variable must be a reference to the pointer
    // for the assignment to reach the array.
    void TearDown() override {
        for (BaseEvent*& e : EventManager::sEventManagerInstance->mEvent)
            e = nullptr;
        AdapterTest::TearDown();
    }
    // Reads one column of the 'FNIG' table. The column name is spliced into the statement, and the
    // \x80 byte marks where the result goes, here into an s8. Starting from -1 makes a query that
    // stores nothing differ from each count the tests expect.
    s32 PlayerCount(const char* column) {
        s8 v = -1;
        const std::string stmt = std::string("select '") + column + "' into \x80 from 'FNIG'\n";
        VDbCompilePerformOp(nullptr, stmt.c_str(), &v);
        return v;
    }
};

} // namespace

TEST_F(SessionTest, TheNumberOfPlayersSetsBothCountsTheTeamConfigurationAndClearsEveryCar) {
    // Pairs of player count and expected team configuration. Counts 0 and 7 fall back to
    // configuration 0, yet the count itself is stored unchanged: after 7 both columns read 7.
    const std::pair<int, int> rows[] = {{1, 0}, {2, 1}, {3, 3}, {4, 5}, {0, 0}, {7, 0}};
    for (auto [count, config] : rows) {
        SCOPED_TRACE(count);
        g_Adapt.log.clear();
        EXPECT_EQ(Call("SessionAdapter.SetNumberOfPlayers(" + std::to_string(count) + ")"), "undefined:");
        EXPECT_EQ(TeamManager::GetInstance()->mTeamConfig, config);
        EXPECT_EQ(PlayerCount("LPMN"), count);
        EXPECT_EQ(PlayerCount("LLPN"), count);
        // All four cars are cleared to driver -1 whatever the count, so no choice from a larger
        // line-up stays behind when the count drops.
        EXPECT_EQ(g_Adapt.Calls("DriverSelect"),
                  (std::vector<std::string>{"DriverSelect 0 -1 0", "DriverSelect 1 -1 0",
                                            "DriverSelect 2 -1 0", "DriverSelect 3 -1 0"}));
        EXPECT_EQ(Call("PreviousRaceAdapter.GetPreviousNumPlayers()"), "number:" + std::to_string(count));
    }
    // A championship's event sets one player and leaves the quick race
    // set-up's count as it was.
    Call("SessionAdapter.SetNumberOfPlayers(2)");
    // With the championship group running, the count of 1 reaches 'LLPN' but not the previous-race
    // value, which keeps the 2 set just before.
    flowManager.StartGroup(FLOW_GROUP_CHAMPIONSHIP, 0);
    Call("SessionAdapter.SetNumberOfPlayers(1)");
    EXPECT_EQ(PlayerCount("LLPN"), 1);
    EXPECT_EQ(Call("PreviousRaceAdapter.GetPreviousNumPlayers()"), "number:2");
    // The group must stop first: only then does the last call also bring the previous-race count
    // back to 1.
    flowManager.StopGroup(FLOW_GROUP_CHAMPIONSHIP);
    Call("SessionAdapter.SetNumberOfPlayers(1)");
}

// Each case selects with profile 2 active and lists the profile writes it should cause. Driver 5
// for player 0 in a race writes only the driver; in a collection event it also writes team-mate
// -1.
TEST_F(SessionTest, SelectingACarStoresItInTheProfileOnlyForPlayerZeroWithSavingOn) {
    struct Case {
        const char* what;
        bool saving;
        EventTypeE event;
        const char* call;
        // The expected log entries starting with "SetProfile", in order; empty means the profile
        // must stay untouched.
        std::vector<std::string> profile;
    } cases[] = {
        {"player 1", true, EVENTTYPE_RACE, "SessionAdapter.SelectDriver(1, 5)", {}},
        {"saving off", false, EVENTTYPE_RACE, "SessionAdapter.SelectDriver(0, 5)", {}},
        {"race keeps the team-mate",
         true,
         EVENTTYPE_RACE,
         "SessionAdapter.SelectDriver(0, 5)",
         {"SetProfileDriver 2 5"}},
        {"collection clears it",
         true,
         EVENTTYPE_COLLECTION,
         "SessionAdapter.SelectDriver(0, 5)",
         {"SetProfileDriver 2 5", "SetProfileTeammate 2 -1"}},
        {"team-mate",
         true,
         EVENTTYPE_RACE,
         "SessionAdapter.SelectTeammate(0, 6)",
         {"SetProfileTeammate 2 6"}},
    };
    g_Adapt.activeProfile = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Adapt.saving = c.saving;
        EventManager::sEventManagerInstance->mEventType = c.event;
        g_Adapt.log.clear();
        EXPECT_EQ(Call(c.call), "undefined:");
        // The prefix matches both SetProfileDriver and SetProfileTeammate and leaves out other
        // logged calls, such as those that set up the car.
        EXPECT_EQ(g_Adapt.Calls("SetProfile"), c.profile);
    }
    // The previous-race values do not depend on the profile write: player 1's driver 5 comes from
    // the first case, which wrote nothing to the profile. Player 0's team-mate 6 comes from the
    // last case.
    ExpectCalls({
        {"PreviousRaceAdapter.GetPreviousDriver(0)", "number:5"},
        {"PreviousRaceAdapter.GetPreviousDriver(1)", "number:5"},
        {"PreviousRaceAdapter.GetPreviousTeammate(0)", "number:6"},
    });
    // A player the scripts never pass changes nothing.
    g_Adapt.log.clear();
    // 4 and -1 lie just outside the player range 0 to 3. The whole log is checked here, so not
    // even a car selection may happen.
    EXPECT_EQ(Call("SessionAdapter.SelectDriver(4, 5)"), "undefined:");
    EXPECT_EQ(Call("SessionAdapter.SelectTeammate(-1, 5)"), "undefined:");
    EXPECT_TRUE(g_Adapt.log.empty());
}

TEST_F(SessionTest, EventTypeTestsReadTheCurrentType) {
    // Per type: race, solo best lap, team best lap, collection, timed, showdown, reverse.
    const char* const tests[] = {"EventIsRace",       "EventIsSoloBestLap",     "EventIsTeamBestLap",
                                 "EventIsCollection", "EventIsTimedCollection", "EventIsShowdown",
                                 "EventIsReverse"};
    // Types come in pairs: type / 2 gives the kind of event and the lowest bit tells whether it is
    // reversed. The twelve values thus cover six kinds, each forward and reversed.
    for (int type = 0; type < 12; ++type) {
        SCOPED_TRACE(type);
        EventManager::sEventManagerInstance->mEventType = EventTypeE(type);
        std::vector<std::string> calls, expected;
        for (int t = 0; t < 7; ++t) {
            calls.push_back(std::string("SessionAdapter.") + tests[t] + "()");
            // The last name in the list tests the low bit; the others compare the kind with their
            // position. Type 5 gives kind 2, the team best lap, and is also reversed, so two
            // answers are true.
            const bool on = t == 6 ? (type & 1) != 0 : type / 2 == t;
            expected.push_back(on ? "boolean:true" : "boolean:false");
        }
        calls.push_back("SessionAdapter.EventIsSolo()");
        // Solo covers both directions of the solo best lap (2, 3), the collection (6, 7) and the
        // timed collection (8, 9). Race, team best lap and showdown are not solo.
        const bool solo = type == 2 || type == 3 || (type >= 6 && type <= 9);
        expected.push_back(solo ? "boolean:true" : "boolean:false");
        EXPECT_EQ(Run(calls), expected);
    }
    // A running championship makes EventIsSolo false even for a best-lap event. Afterwards, type 6
    // is turned to reverse and back: it stays a collection meanwhile, because 6 / 2 and 7 / 2 are
    // both 3. The number 0 is accepted as false.
    EventManager::sEventManagerInstance->mEventType = EVENTTYPE_BESTLAP;
    flowManager.StartGroup(FLOW_GROUP_CHAMPIONSHIP, 0);
    ExpectCalls({{"SessionAdapter.EventIsSolo()", "boolean:false"},
                 {"SessionAdapter.ChampionshipIsActive()", "boolean:true"},
                 {"SessionAdapter.SelectEvent(6)", "undefined:"},
                 {"SessionAdapter.EventSetReverseActive(true)", "undefined:"},
                 {"SessionAdapter.EventIsReverse()", "boolean:true"},
                 {"SessionAdapter.EventIsCollection()", "boolean:true"},
                 {"SessionAdapter.EventSetReverseActive(0)", "undefined:"},
                 {"SessionAdapter.EventIsReverse()", "boolean:false"},
                 {"PreviousRaceAdapter.GetPreviousEvent()", "number:6"}});
}

TEST_F(SessionTest, TracksTeamsAndDefaultsReadAndWriteTheirRows) {
    // The order matters, as later reads depend on earlier writes: track 103 is selected, read
    // twice, then replaced by 0. Unknown drivers, players outside the range and empty choices
    // answer -1. Team-mate 7 is readable for player 2 only after it has been set.
    ExpectCalls({
        {"SessionAdapter.GetDefaultTrack()", "number:0"},
        {"SessionAdapter.SelectTrack(103)", "undefined:"},
        {"SessionAdapter.GetDefaultTrack()", "number:103"},
        {"PreviousRaceAdapter.GetPreviousTrack()", "number:103"},
        {"SessionAdapter.SetDefaultTrack(0)", "undefined:"},
        {"SessionAdapter.GetDefaultTrack()", "number:0"},
        {"SessionAdapter.GetDriverDefaultTeammate(0)", "number:1"},
        {"SessionAdapter.GetDriverDefaultTeammate(3)", "number:2"},
        {"SessionAdapter.GetDriverDefaultTeammate(999)", "number:-1"},
        {"SessionAdapter.GetPlayerDriver(9)", "number:-1"},
        {"SessionAdapter.GetDefaultDriver(0)", "number:-1"},
        {"SessionAdapter.TeamSelectGetPlayerTeammate(2)", "number:-1"},
        {"SessionAdapter.TeamSelectSetPlayerTeammate(2, 7)", "undefined:"},
        {"SessionAdapter.TeamSelectGetPlayerTeammate(2)", "number:7"},
        {"SessionAdapter.TeamSelectGetPlayerTeammate(4)", "number:-1"},
        {"SessionAdapter.IsReverseLocked()", "boolean:false"},
        {"SessionAdapter.IsEventLocked(10)", "boolean:false"},
        {"SessionAdapter.GetRivalDriver()", "number:-1"},
        {"SessionAdapter.GetPausePlayer()", "number:0"},
    });
    // One entry although the track was written twice: SetDefaultTrack changes the stored default
    // without setting the race id, while SelectTrack does both.
    EXPECT_EQ(g_Adapt.Calls("GameSetRaceId"), std::vector<std::string>{"GameSetRaceId 103"});
    EXPECT_EQ(g_Adapt.log.back(), "GameManagerSelectRivals");
    // Event 10 was open above; adding it to the list turns the same question to true.
    g_Adapt.lockedEvents = {10};
    EXPECT_EQ(Call("SessionAdapter.IsEventLocked(10)"), "boolean:true");
}

TEST_F(SessionTest, AQuickRaceStartsWithTheRecordedControllersAndLoadsThroughTheSetupStage) {
    // This row gives player 0 controller 2 and driver 4. The controller reappears in the
    // assignment log, the driver in GetDefaultDriver(0).
    Sql("insert into 'ERPP' set 'DILP' = 0 and 'INOC' = 2 and 'DIRD' = 4\n");
    EXPECT_EQ(Call("SessionAdapter.ActivateQuickrace()"), "undefined:");
    // Unassigning comes before assigning; the other way round would throw away the controller just
    // given to player 0.
    EXPECT_EQ(g_Adapt.log, (std::vector<std::string>{"GameStartQuickRace 1 1", "InputMgrUnAssignAll",
                                                     "InputMgrAssignController 2 0"}));
    EXPECT_EQ(Call("SessionAdapter.GetDefaultDriver(0)"), "number:4");
    Sql("delete from 'ERPP'\n");

    SetStages(FLOW_STAGE_INTERFACE_FRONTEND, -1);
    // The set-up stage is queued on this group, so it has to be running before BeginLoadScreen is
    // called.
    flowManager.StartGroup(FLOW_GROUP_QUICKRACE, 0);
    g_Adapt.log.clear();
    EXPECT_EQ(Call("SessionAdapter.LoadSession()"), "undefined:");
    EXPECT_EQ(g_Adapt.homeMenu, 0);
    EXPECT_EQ(g_Adapt.log, (std::vector<std::string>{"MusicFadeOut 250", "GameSetGameMode 0"}));
    EXPECT_EQ(Call("SessionAdapter.BeginLoadScreen()"), "undefined:");
    // BeginLoadScreen queues a transition in two groups at once: the quick race goes to its set-up
    // stage while the interface goes to the loading screen. Both are read while still queued.
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_QUICKRACE), FLOW_STAGE_QUICKRACE_RACESETUP);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_LOADINGINGAME);
    g_Adapt.log.clear();
    EXPECT_EQ(Call("SessionAdapter.StartSession()"), "undefined:");
    EXPECT_EQ(Call("SessionAdapter.LoadingFlipOnce(1, 2, 3)"), "undefined:");
    // Only StartSession leaves an entry; LoadingFlipOnce takes its three arguments and logs
    // nothing.
    EXPECT_EQ(g_Adapt.log, std::vector<std::string>{"RaceWeekendUiStateStartSession 5"});
}

TEST_F(SessionTest, ThePauseMenuResumesRestartsAndQuits) {
    struct Case {
        const char* call;
        // The stage the interface is in when the call is made. It decides whether a restart has to
        // leave the pause screen.
        s32 interfaceStage;
        std::vector<std::string> log;
        // The transition expected in the interface group, -1 for none. Restarting from the pause
        // stage queues the in-game stage; restarting while already in game queues nothing.
        // Quitting queues only a race transition and leaves the interface group alone.
        s32 queuedInterface;
    } cases[] = {
        {"SessionAdapter.PauseResumeRace()",
         FLOW_STAGE_INTERFACE_PAUSE,
         {"FGRaceQueueTransition 33", "RaceManagerResume 1 1", "RumbleUnpause", "SenseOfSpeedEnable"},
         FLOW_STAGE_INTERFACE_INGAME},
        {"SessionAdapter.RestartRace()",
         FLOW_STAGE_INTERFACE_PAUSE,
         {"FGRaceQueueTransition 34", "RumbleInit"},
         FLOW_STAGE_INTERFACE_INGAME},
        {"SessionAdapter.RestartRace()",
         FLOW_STAGE_INTERFACE_INGAME,
         {"FGRaceQueueTransition 34", "RumbleInit"},
         -1},
        {"SessionAdapter.QuitRace()",
         FLOW_STAGE_INTERFACE_PAUSE,
         {"RaceLogicPartialInit", "RaceManagerResume 0 1", "FGRaceQueueTransition 32",
          "InputMgrUnLockDevices", "InputMgrUnAssignAll"},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " from " + std::to_string(c.interfaceStage));
        // Stages are set afresh for each case. The second restart expects no queued interface
        // transition right after the first one queued the in-game stage, so nothing may carry
        // over.
        SetStages(c.interfaceStage, FLOW_STAGE_RACE_RACE);
        g_Adapt.log.clear();
        EXPECT_EQ(Call(c.call), "undefined:");
        // Comparing the full log fixes the order too: resuming queues the race transition before
        // RaceManagerResume, and quitting unlocks the input devices before unassigning them.
        EXPECT_EQ(g_Adapt.log, c.log);
        EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), c.queuedInterface);
    }
}

TEST_F(SessionTest, LeavingStopsTheModeGroupsThatRunAndTheWinnerIsALocalPlayersCar) {
    EXPECT_EQ(Call("SessionAdapter.StopMode()"), "undefined:") << "idle: nothing to stop";
    EXPECT_EQ(Call("SessionAdapter.StartChampionship()"), "undefined:");
    // Runs a second group beside the championship, so that one StopMode has to stop both and not
    // just the first it finds.
    flowManager.StartGroup(FLOW_GROUP_QUICKRACE, 0);
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP));
    EXPECT_EQ(Call("SessionAdapter.StopMode()"), "undefined:");
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP));
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE));
    // Started again because StopMode has just ended it; otherwise the check after
    // BackToDriverSelect would pass without that call doing anything.
    flowManager.StartGroup(FLOW_GROUP_QUICKRACE, 0);
    EXPECT_EQ(Call("SessionAdapter.BackToDriverSelect()"), "undefined:");
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE));

    WinnerEvent winner;
    // The slot must match the event type chosen in SetUp for PlayerIsWinner to reach this event.
    EventManager::sEventManagerInstance->mEvent[EVENTTYPE_RACE] = &winner;
    // Player 256 answers like player 0, in keeping with an index cut to its low byte: 256 leaves
    // 0. By the same rule -1 becomes 255, which is no winner.
    ExpectCalls({{"SessionAdapter.PlayerIsWinner(0)", "boolean:true"},
                 {"SessionAdapter.PlayerIsWinner(1)", "boolean:false"},
                 {"SessionAdapter.PlayerIsWinner(-1)", "boolean:false"},
                 {"SessionAdapter.PlayerIsWinner(256)", "boolean:true"}});
}

TEST_F(SessionTest, TheQuickRaceProtocolInOneMovieSetsUpStartsAndLoadsTheRace) {
    SetStages(FLOW_STAGE_INTERFACE_FRONTEND, -1);
    Sql("insert into 'ERPP' set 'DILP' = 0 and 'INOC' = 1 and 'DIRD' = 0\n");
    // The quick race group starts with the race (GameStartQuickRace, doubled
    // here); the set-up stage is queued on it.
    flowManager.StartGroup(FLOW_GROUP_QUICKRACE, 0);
    // All nine calls go through a single Run, in the order a menu needs: players, car, event and
    // track are settled before the race is activated, and loading follows activation.
    const std::vector<std::string> t =
        Run({"GlobalAdapter.AssignController(0, 1)", "SessionAdapter.SetNumberOfPlayers(1)",
             "SessionAdapter.SelectDriver(0, 3)", "SessionAdapter.SelectEvent(0)",
             "GlobalAdapter.SetDifficulty(1)", "SessionAdapter.SelectTrack(5)",
             "SessionAdapter.ActivateQuickrace()", "SessionAdapter.LoadSession()",
             "SessionAdapter.BeginLoadScreen()"});
    EXPECT_EQ(t, std::vector<std::string>(9, "undefined:"));
    EXPECT_EQ(g_Adapt.Calls("DriverRequest"), std::vector<std::string>{"DriverRequest 0 3 0"});
    EXPECT_EQ(g_Adapt.Calls("SetEventType"), std::vector<std::string>{"SetEventType 0"});
    EXPECT_EQ(g_Adapt.Calls("GameSetRaceId"), std::vector<std::string>{"GameSetRaceId 5"});
    EXPECT_EQ(g_Adapt.Calls("GameStartQuickRace"), std::vector<std::string>{"GameStartQuickRace 1 1"});
    // One entry only, although the controller is handled twice: AssignController(0, 1) records the
    // choice, and activating the race assigns it.
    EXPECT_EQ(g_Adapt.Calls("InputMgrAssign"), std::vector<std::string>{"InputMgrAssignController 1 0"});
    EXPECT_EQ(g_Adapt.Calls("GameSetGameMode"), std::vector<std::string>{"GameSetGameMode 0"});
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_QUICKRACE), FLOW_STAGE_QUICKRACE_RACESETUP);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_LOADINGINGAME);
    // A separate batch after the race was set up: the choices can still be read from the stored
    // state. Its last call also puts the default track back to 0, as the delete below does with
    // the controller row.
    ExpectCalls({{"SessionAdapter.GetDefaultTrack()", "number:5"},
                 {"GlobalAdapter.GetDifficulty()", "number:1"},
                 {"PreviousRaceAdapter.GetPreviousTrack()", "number:5"},
                 {"PreviousRaceAdapter.GetPreviousControllerAssign(0)", "number:1"},
                 {"SessionAdapter.SetDefaultTrack(0)", "undefined:"}});
    Sql("delete from 'ERPP'\n");
}
