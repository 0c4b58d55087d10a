// The race group on the built disc over the real flow: the front end's
// choices written, the race group started in the fly-through as entering
// the interface's loading stage does, then stage walks through queued
// transitions, each frame's calls read from the doubles' log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "V3DbStmt.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "race/racelogic.h"
#include "nflowmodules/nflowmodules.h"
#include "race/pregreen.h"
#include "nflowgroups/fgrace.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "race/EventManager.h"
#include "race/racestate.h"
#include "race/raceweekend.h"
#include "racedoubles.h"
#include "resourceman/resourceman.h"
#include "support.h"

namespace {

AILine_t s_lines[CAR_MAX_CARS][2] = {};

// The race group with its stage set directly, for single frames.
struct RaceProbe : FGRaceC {
    static void SetStage(FlowGroupC* group, s32 stage) { group->*(&RaceProbe::m_eActiveStageId) = stage; }
};

// An element put in player 0's display for a test: the display's runs and
// restarts of its elements, in the log among the race's other calls.
class HudProbe : public HUDElement {
  public:
    HudProbe() {
        for (HUDElement*& e : HUDManager::GetInstance()->vElements[0])
            if (!e) {
                slot = &e;
                e = this;
                return;
            }
    }
    ~HudProbe() override {
        if (slot && *slot == this) *slot = nullptr;
    }
    HudProbe(const HudProbe&) = delete;
    HudProbe& operator=(const HudProbe&) = delete;
    void Run(PlayerIdE p, u32) override { RaceLog("HUD runs " + std::to_string(p)); }
    void Render(PlayerIdE) override {}
    void Restart() override { RaceLog("HUD restarts"); }

  private:
    HUDElement** slot = nullptr;
};

void Exec(const char* statement) {
    VDbCompilePerformOp(nullptr, statement);
}

class RaceFlow : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Full initialisation: the database constants and the game events.
        flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_FULLINIT);
        flowManager.Process();
        ResManOpenResource(RESFILE_CARDAT);
        // The sample oval, one racer, two laps, in car 1.
        Exec("update 'FNIG' set 'DIRT' = 0 and 'DIAR' = 0\n");
        Exec("update 'ECAR' set 'PALR' = 2 where 'DIAR' = 0\n");
        Exec("update 'FNIG' set 'LPMN' = 1 and 'LLPN' = 1\n");
        Exec("update 'PMRC' set 'DILP' = -2 where 'DILP' >= 0\n");
        Exec("update 'PMRC' set 'DILP' = 0 where 'DIRC' = 1\n");
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_QUICKRACE, -1), 1);
        EventManager::sEventManagerInstance->SetEventType(EVENTTYPE_RACE);
        EventManager::sEventManagerInstance->DeterminePlayerConfiguration();
        gf::Trace().clear();
        RaceDoubleLog().clear();
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_RACE, -1), 1);
        // Until the AI is built: every car on the start of its lines.
        for (s32 i = 0; i < CAR_MAX_CARS; i++) {
            cars[i].ai.pRefLine = &s_lines[i][0];
            cars[i].ai.pCurLine = &s_lines[i][1];
        }
    }
    static void TearDownTestSuite() {
        flowManager.StopGroup(FLOW_GROUP_RACE);
        flowManager.StopGroup(FLOW_GROUP_QUICKRACE);
        ResManCloseResource(RESFILE_CARDAT);
    }
    // Queues a race stage and applies it; the log holds the transition's and
    // then one frame's calls.
    static std::vector<std::string> Enter(s32 stage) {
        // What the last frame queued is applied first.
        for (s32 i = 0; i < 3; i++) {
            const s32 pending = flowManager.GetQueuedTransition(FLOW_GROUP_RACE);
            if (pending < 0 || pending == stage) break;
            flowManager.Process();
        }
        RaceDoubleLog().clear();
        // A stage the last frame queued itself is simply applied.
        if (flowManager.GetQueuedTransition(FLOW_GROUP_RACE) != stage) {
            EXPECT_TRUE(FGRaceQueueTransition(stage));
        }
        flowManager.Process();
        EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_RACE), stage);
        return RaceDoubleLog();
    }
    static bool Has(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    static s64 At(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) - log.begin();
    }
};

} // namespace

TEST_F(RaceFlow, FlyThroughStartsPhysicsThenTheTrackThenTheCars) {
    const std::vector<std::string> starts = gf::TraceOf("start");
    const auto at = [&](const char* line) {
        return std::find(starts.begin(), starts.end(), line) - starts.begin();
    };
    ASSERT_LT(at("start Car(Logical)"), s64(starts.size()));
    EXPECT_LT(at("start Physics"), at("start Track(Physical)"));
    EXPECT_LT(at("start Track(Physical)"), at("start Car(Logical)"));
    EXPECT_LT(at("start Track(Physical)"), at("start Race Monitor"));
    EXPECT_LT(at("start Game Manager"), at("start Race_Manager-Sys"));
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_RACE), FLOW_STAGE_RACE_CAMERAFLYTHROUGH);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_INVALID); // set by transitions, not by the group's start
}

// The particle manager outlives the cars in the stages that free them: the
// cars' module lets it go of every car record before freeing it.
TEST_F(RaceFlow, FreeingTheCarsFirstLetsTheParticleManagerGoOfThem) {
    std::vector<std::string> want;
    for (s32 i = 0; i < CAR_MAX_CARS; i++)
        if (cars[i].pPhysObj) want.push_back("ParticlesCarGone(" + std::to_string(i) + ")");
    ASSERT_FALSE(want.empty());
    RaceDoubleLog().clear();
    ASSERT_EQ(FMLogicalCar.GSStop(), 1);
    const std::vector<std::string> log = RaceDoubleLog();
    for (const std::string& line : want)
        EXPECT_TRUE(Has(log, line)) << line;
    EXPECT_EQ(cars[0].pPhysObj, nullptr);
    // The cars back up for the walks that follow.
    ASSERT_EQ(FMLogicalCar.GSStart(), 1);
    for (s32 i = 0; i < CAR_MAX_CARS; i++) {
        cars[i].ai.pRefLine = &s_lines[i][0];
        cars[i].ai.pCurLine = &s_lines[i][1];
    }
}

TEST_F(RaceFlow, PracticeTypesShutThePreGreenAndFlyThroughOnStartAndLeaveThemOnStop) {
    struct Row {
        RSRaceTypeE type;
        bool practice;
    } rows[] = {{RS_RACETYPE_PRACTICE, true}, {RS_RACETYPE_QUELLMOOR, true}, {RS_RACETYPE_RACE, false}};
    const RSRaceTypeE before = _rsRaceState.raceType;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        _rsRaceState.raceType = r.type;
        // Start: a race brings the countdown and the fly-through up (engines
        // heard); a practice shuts both down.
        ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
        RaceDoubleLog().clear();
        FMRacePreGreen.GSStart();
        EXPECT_EQ(ePreGreenCountdownState, r.practice ? PREGREEN_COUNTDOWN_DONE : PREGREEN_COUNTDOWN_START);
        EXPECT_EQ(Has(RaceDoubleLog(), "NSndEngineMute(0)"), !r.practice);
        eCameraFlyThroughState = CAMERA_FLYTHROUGH_INPROGRESS;
        FMRaceCameraFlyThrough.GSStart();
        if (r.practice) {
            EXPECT_EQ(eCameraFlyThroughState, CAMERA_FLYTHROUGH_DONE);
        }
        // Stop: a practice leaves both as they are.
        ePreGreenCountdownState = PREGREEN_COUNTDOWN_INPROGRESS;
        eCameraFlyThroughState = CAMERA_FLYTHROUGH_INPROGRESS;
        FMRacePreGreen.GSStop();
        FMRaceCameraFlyThrough.GSStop();
        EXPECT_EQ(ePreGreenCountdownState,
                  r.practice ? PREGREEN_COUNTDOWN_INPROGRESS : PREGREEN_COUNTDOWN_DONE);
        EXPECT_EQ(eCameraFlyThroughState, r.practice ? CAMERA_FLYTHROUGH_INPROGRESS : CAMERA_FLYTHROUGH_DONE);
    }
    // The fly-through as the group's start left it.
    _rsRaceState.raceType = before;
    FMRaceCameraFlyThrough.GSStart();
}

TEST_F(RaceFlow, TransitionToRaceWithAStageOfNoneQueuesNothing) {
    // The transition-to-race frame with no stage to move on to (a demo or
    // unknown settings type): nothing is queued, frame after frame.
    FlowGroupC* race = flowManager.GetGroup(FLOW_GROUP_RACE);
    const s32 stage = race->GetActiveStage();
    _TransitionStage = -1;
    RaceProbe::SetStage(race, FLOW_STAGE_RACE_TRANSITIONTORACE);
    race->GSProcess();
    race->GSProcess();
    EXPECT_EQ(flowManager.GetNumQueuedTransitions(), 0);
    RaceProbe::SetStage(race, stage);
}

TEST_F(RaceFlow, PracticeEntryKeepsSkidMarksOnlyWhenTheTypeStays) {
    Exec("update 'FNIG' set 'PYTR' = 0\n");
    struct Row {
        RSRaceTypeE current;
        bool skidsCleared;
    } rows[] = {{RS_RACETYPE_PRACTICE, false}, {RS_RACETYPE_RACE, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.current);
        Enter(FLOW_STAGE_RACE_PREGREEN);
        flowManager.Process(); // pre-green's own request for the race
        Enter(FLOW_STAGE_RACE_PAUSE);
        _rsRaceState.raceType = r.current;
        _RWknd_bCanProcess = 0;
        const std::vector<std::string> log = Enter(FLOW_STAGE_RACE_RACE);
        EXPECT_EQ(Has(log, "SkidClearSkids()"), r.skidsCleared);
        EXPECT_EQ(_RWknd_bCanProcess, 1);
    }
    Exec("update 'FNIG' set 'PYTR' = 2\n");
    _rsRaceState.raceType = RS_RACETYPE_RACE;
}

TEST_F(RaceFlow, PausingThePostRaceViewsRunsNoTransitionWork) {
    FlowGroupC* race = flowManager.GetGroup(FLOW_GROUP_RACE);
    RaceDoubleLog().clear();
    _PrePauseStage = -1;
    EXPECT_EQ(race->GSTransition(FLOW_STAGE_RACE_POSTRACE, FLOW_STAGE_RACE_PAUSE), 0);
    EXPECT_TRUE(RaceDoubleLog().empty());
    // Resume comes back to post-race, not to a stale stage or to none.
    EXPECT_EQ(_PrePauseStage, FLOW_STAGE_RACE_POSTRACE);
}

TEST_F(RaceFlow, RestartGoesBackThroughTheTransitionToTheGrid) {
    HudProbe hud;
    // The race weekend's start of the race session, which restart repeats.
    RaceWeekendUiStateStartSession(RACEWEEKEND_SESSION_RACE);
    Enter(FLOW_STAGE_RACE_PREGREEN);
    Enter(FLOW_STAGE_RACE_RACE);
    Enter(FLOW_STAGE_RACE_PAUSE);
    // Restart's frame puts the cars back and asks for the transition to race.
    std::vector<std::string> log = Enter(FLOW_STAGE_RACE_RESTART);
    ASSERT_TRUE(Has(log, "HUD restarts"));
    EXPECT_LT(At(log, "ItemManager::Init()"), At(log, "HUD restarts"));
    EXPECT_TRUE(Has(log, "ParticlesResetAllDefault()"));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_TRANSITIONTORACE);
    // The transition resets the cars and teams in place (the cars stay up);
    // a race from restart goes straight to the grid, the fly-through skipped.
    // A thrown weapon in flight: the entities' reset removes it.
    GameEntityManager* entities = GameEntityManager::GetInstance();
    ASSERT_NE(entities, nullptr);
    const u32 thrownId = 0x7fff0001u;
    ASSERT_EQ(entities->Find(thrownId), nullptr);
    GameEntity* thrown = new GameEntity;
    ASSERT_NE(thrown, nullptr);
    thrown->mID = thrownId;
    thrown->mIsPermanent = 0;
    entities->AddEntityToList(thrown);
    gf::Trace().clear();
    log = Enter(FLOW_STAGE_RACE_TRANSITIONTORACE);
    EXPECT_FALSE(Has(gf::Trace(), "stop Car(Logical)"));
    EXPECT_TRUE(Has(gf::Trace(), "stop Race_Manager-Sys"));
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_RACE);
    EXPECT_LT(At(log, "SkidClearSkids()"), At(log, "AIRPResetCars()"));
    EXPECT_EQ(entities->Find(thrownId), nullptr);
    EXPECT_EQ(_TransitionStage, FLOW_STAGE_RACE_PREGREEN);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_PREGREEN);
    for (s32 i = 0; i < GameGetNumRacers(); i++)
        EXPECT_NE(cars[i].pTeamInfo, nullptr) << i;
    log = Enter(FLOW_STAGE_RACE_PREGREEN);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_PREGREEN);
    EXPECT_TRUE(Has(log, "HUD runs 0"));
}

TEST_F(RaceFlow, QuittingFromPauseEndsOnlyARunningRaceWithResults) {
    // Paused in pre-green, in the race, in the post-race views.
    struct Row {
        s32 paused;
        std::vector<s32> path;
        bool endsTheRace;
    } rows[] = {{FLOW_STAGE_RACE_PREGREEN, {}, true},
                {FLOW_STAGE_RACE_RACE, {FLOW_STAGE_RACE_PREGREEN}, true},
                {FLOW_STAGE_RACE_POSTRACE, {FLOW_STAGE_RACE_PREGREEN, FLOW_STAGE_RACE_RACE}, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.paused);
        if (!flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
            ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_RACE, -1), 1);
        }
        for (s32 stage : r.path)
            Enter(stage);
        // The pause asked for within the paused stage's own frame.
        flowManager.QueueTransition(FLOW_GROUP_RACE, r.paused);
        flowManager.QueueTransition(FLOW_GROUP_RACE, FLOW_STAGE_RACE_PAUSE);
        flowManager.Process();
        ASSERT_EQ(flowManager.GetActiveStage(FLOW_GROUP_RACE), FLOW_STAGE_RACE_PAUSE);
        EXPECT_EQ(_PrePauseStage, r.paused);
        RaceDoubleLog().clear();
        RSSetRaceFlag(RS_FLAG_GREEN);
        EXPECT_TRUE(FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT));
        flowManager.Process();
        // The race's end with results takes the flag down (its record is
        // dispatched as the race manager stops with the group).
        EXPECT_EQ(RSGetRaceFlag() == RS_FLAG_INVALID, r.endsTheRace);
        EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_RACE));
    }
}

TEST_F(RaceFlow, WalkThroughARaceItsPauseAndItsEnd) {
    HudProbe hud;
    if (!flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_RACE, -1), 1);
    }
    // Pre-green lasts one frame: its frame queues the race.
    std::vector<std::string> log = Enter(FLOW_STAGE_RACE_PREGREEN);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_PREGREEN);
    EXPECT_LT(At(log, "CameraFlashReset()"), At(log, "HUD runs 0"));
    EXPECT_LT(At(log, "HUD runs 0"), At(log, "Render()"));
    EXPECT_LT(At(log, "Render()"), At(log, "RenderEnd()"));
    EXPECT_LT(At(log, "RenderEnd()"), At(log, "CamGameProcess()"));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_RACE);

    // The race frame: speed effects twice, the display, the draw, then the
    // ticks, cameras and sound.
    log = Enter(FLOW_STAGE_RACE_RACE);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_RACE);
    EXPECT_TRUE(Has(log, "LLMotBlurSetEnable(0)"));
    EXPECT_TRUE(Has(log, "SkidClearSkids()"));
    const s64 speed = At(log, "SenseOfSpeedUpdate()");
    ASSERT_LT(speed + 2, s64(log.size()));
    EXPECT_EQ(log[size_t(speed + 1)], "SenseOfSpeedUpdate()");
    EXPECT_EQ(log[size_t(speed + 2)], "HUD runs 0");
    EXPECT_LT(At(log, "RenderEnd()"), At(log, "CamGameProcess()"));

    // Pause and resume: back to the race.
    log = Enter(FLOW_STAGE_RACE_PAUSE);
    EXPECT_EQ(_PrePauseStage, FLOW_STAGE_RACE_RACE);
    EXPECT_TRUE(Has(log, "FlashResetAllTimedInputs()"));
    EXPECT_FALSE(Has(log, "HUD runs 0"));
    log = Enter(FLOW_STAGE_RACE_RESUME);
    EXPECT_TRUE(Has(log, "FlashClearExclusiveChannel()"));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_RACE);
    Enter(FLOW_STAGE_RACE_RACE);

    // Post-race, then the post-race menu, which hands the interface its
    // end-of-race stage (the interface group is not built: refused).
    log = Enter(FLOW_STAGE_RACE_POSTRACE);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_POSTRACE);
    EXPECT_TRUE(Has(log, "NSndEngineMute(1)"));
    // The display stays over the post-race views until the results show,
    // then leaves them alone on the picture.
    FlowGroupC* race = flowManager.GetGroup(FLOW_GROUP_RACE);
    for (const u8 results : {0, 1}) {
        _RL_bResultsScreenLoaded = results;
        race->GSProcess();
        EXPECT_EQ(HUDManager::GetInstance()->bHideAll, results);
    }
    log = Enter(FLOW_STAGE_RACE_POSTRACEMENU);
    EXPECT_LT(At(log, "NSndFXStopAll()"), At(log, "FlashResetAllTimedInputs()"));
    EXPECT_LT(At(log, "Render()"), At(log, "RenderEnd()"));

    // Quit: a race stops the group and loads the front end.
    RaceDoubleLog().clear();
    EXPECT_TRUE(FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT));
    flowManager.Process();
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_RACE));
    log = RaceDoubleLog();
    EXPECT_LT(At(log, "ItemManager::Init()"), At(log, "LoadingBeginLoad(3)"));
}

// The game sound module starts the in-race sound families first, in the
// order of its dependency list (the effects come earlier, with the game
// manager).
TEST_F(RaceFlow, GameSoundStartsItsFamiliesFirstInListOrder) {
    const std::vector<std::string> starts = gf::TraceOf("start");
    const auto at = [&](const std::string& name) {
        return std::find(starts.begin(), starts.end(), "start " + name) - starts.begin();
    };
    const char* order[] = {"Sound (Data)",   "Sound (Collision)",    "Sound (Damage)",
                           "Sound (Debris)", "Sound (Engine)",       "Sound (Scrapes)",
                           "Sound (Tires)",  "SoundDriverVoiceover", "Sound (Game)"};
    for (size_t i = 1; i < std::size(order); i++)
        EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
    EXPECT_LT(at("Sound (Game)"), s64(starts.size()));
    EXPECT_LT(at("Sound (Effects)"), at("Sound (Game)"));
    EXPECT_LT(at("Sound (Minimal)"), at("Sound"));
}

// Sound disabled: the data module creates no stream player and loads no
// bank, and still unloads the four bank slots on stop.
TEST_F(RaceFlow, SoundDataWithSoundDisabled) {
    RaceDoubleLog().clear();
    EXPECT_EQ(FMSoundData.GSStart(), 1);
    EXPECT_TRUE(RaceDoubleLog().empty());
    EXPECT_EQ(FMSoundData.GSStop(), 1);
    EXPECT_EQ(RaceDoubleLog(), (std::vector<std::string>{"NSndUnloadYorpBank(0)", "NSndUnloadYorpBank(1)",
                                                         "NSndUnloadYorpBank(2)", "NSndUnloadYorpBank(3)"}));
}

struct PitCase {
    const char* name;
    SeriesE series;
    std::vector<s32> pits; // one per racer
    std::vector<std::string> want;
    s32 pacePit = 12; // the stall of the car after the racers
};

// The active series (the game manager's, or the database's when it is
// stopped) and the racers decide; the pace car after them holds no stall.
TEST_F(RaceFlow, PitBannersSwitchOffEveryRunOfUnusedStalls) {
    const std::string on = "LLTrackObj_TurnOnPits_Range(0, 11)";
    const PitCase cases[] = {
        {"three racers", SERIES_VELTRA, {0, 1, 2}, {on, "LLTrackObj_TurnOffPits_Range(3, 11)"}},
        {"modified series uses none",
         SERIES_MODIFIED,
         {0, 1, 2},
         {on, "LLTrackObj_TurnOffPits_Range(0, 11)"}},
        {"every stall used", SERIES_HARLO, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {on}},
        {"runs between used stalls",
         SERIES_VELTRA,
         {1, 5, 6, 11},
         {on, "LLTrackObj_TurnOffPits_Range(0, 0)", "LLTrackObj_TurnOffPits_Range(2, 4)",
          "LLTrackObj_TurnOffPits_Range(7, 10)"}},
        // The pace car, next after the racers, parks in stall 5: not a racer's.
        {"pace car's stall", SERIES_VELTRA, {0, 1, 2}, {on, "LLTrackObj_TurnOffPits_Range(3, 11)"}, 5},
        // Stall 12 is counted but never switched; numbers beyond mark nothing.
        {"out of range",
         SERIES_VELTRA,
         {12, -1, 13, 4000, 3},
         {on, "LLTrackObj_TurnOffPits_Range(0, 2)", "LLTrackObj_TurnOffPits_Range(4, 11)"}},
    };
    const GameManagerData saved = _gmData;
    s8 series = 0; // the series the game manager reads from the database when stopped
    VDbCompilePerformOp(nullptr, "select 'SRES' into \x80 from 'FNIG'\n", &series);
    s32 pits[CAR_MAX_CARS];
    for (s32 i = 0; i < CAR_MAX_CARS; i++)
        pits[i] = cars[i].pit.pitNum;
    for (const PitCase& c : cases) {
        _gmData.eSeries = c.series;
        VDbCompilePerformOp(nullptr, "update 'FNIG' set 'SRES' = \x80\n", s8(c.series));
        _gmData.numRacers = s8(c.pits.size());
        _gmData.numCars = s8(c.pits.size() + 1);
        for (size_t i = 0; i < c.pits.size(); i++)
            cars[i].pit.pitNum = c.pits[i];
        if (c.pits.size() < CAR_MAX_CARS) cars[c.pits.size()].pit.pitNum = c.pacePit;
        RaceDoubleLog().clear();
        _NMPitBnr_TurnOffInappropriatePits();
        EXPECT_EQ(RaceDoubleLog(), c.want) << c.name;
    }
    for (s32 i = 0; i < CAR_MAX_CARS; i++)
        cars[i].pit.pitNum = pits[i];
    _gmData = saved;
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'SRES' = \x80\n", series);
}
