// Race manager on the doubles' log: ticks per frame, tick and service order,
// stamps, pause and resume, logic start and end, and the spare viewport.
#include "System.h"
#include "V3DbStmt.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "championship/championship.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "nflowman/gsflowman.h"
#include "race/BestLapEvent.h"
#include "race/EventManager.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "support.h"
#include "track/ptrack.h"
#include "vi.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using racetest::Log;
using racetest::TakeLog;

// The one registered entity: the manager's passes show as its calls.
class PassEntity : public GameEntity {
  public:
    void Process(u32 ticks, ProcessType type) override { RaceLog(RaceCall("Process", {ticks, type})); }
    u8 IsDead() override { return 1; }
    void DoDeathBehavior() override { RaceLog("DoDeathBehavior()"); }
};

// One tick's calls, with the line of the race logic double (practice and
// demo; the race's own logic logs nothing here) and the support flags and
// world step as given. The car update shows as the AI moving car 0 along
// its line. The race monitor's tick shows as its call
// for the cars' nearest points on the reference lines.
Log TickLog(const char* logic, const Log& support = {}, bool physics = true) {
    Log l = {"CarItemsProcess()", "Process(1, 3)", "DoDeathBehavior()", "AICarDoSplineMotion(0, 1)"};
    l.insert(l.end(), support.begin(), support.end());
    if (physics) l.push_back("UpdateFrame()");
    l.insert(l.end(), {"Process(1, 0)", "AILineCalcNearestPointsOnReferenceLines()"});
    if (logic) l.push_back(logic);
    l.push_back("AIUpdate()");
    return l;
}

Log ServiceLog(u32 n, const Log& events = {}) {
    const std::string t = std::to_string(n);
    Log l = {"RespectPortraitProcess()"};
    l.insert(l.end(), events.begin(), events.end());
    l.insert(l.end(),
             {"Process(" + t + ", 2)", "LLTrackObjProcess(" + t + ")", "ParticlesUpdateAll(" + t + ")"});
    return l;
}

Log Concat(std::initializer_list<Log> parts) {
    Log l;
    for (const Log& p : parts)
        l.insert(l.end(), p.begin(), p.end());
    return l;
}

class RaceManagerTest : public racetest::SampleDb {
  protected:
    void SetUp() override {
        SampleDb::SetUp();
        RaceDoublesReset();
        passes = std::make_unique<PassEntity>();
        GameEntityManager::GetInstance()->AddEntityToList(passes.get());
        RaceDoublesResetTeams(8);
        RaceDoublesResetEvents();
        for (s32 g = 0; g < FLOW_GROUP_COUNT; g++)
            RaceDoublesSetGroup(g, false);
        RaceDoublesSetQueuedTransitions(0);
        RaceDoublesSetPhysicsStarted(true);
        std::memset(cars, 0, sizeof(cars));
        _CarAlloc(13);
        for (u32 i = 0; i < 13; i++) {
            cars[i].carIndex = i;
            cars[i].pInfo->driverId = s32(100 + i);
            cars[i].db.playerId = PLAYER_ID_AICAR;
            cars[i].pDamage->fuelTank = 1;
        }
        cars[0].ai.moModel = AI_MOTION_SPLINE;
        track.PlaceCars();
        RMOInit();
        _gmData.numRacers = 8;
        _gmData.numCars = 9;
        _gmData.numLaps = 3;
        SetPlayers(1, 1);
        _rsRaceState.raceType = RS_RACETYPE_RACE;
        g_eCurrentRaceStage = RS_STAGE_RACE;
        EQInitEventQueueSystem();
        TIMEInit();
        _RM_bTimeCritical = 0;
        sLastViewportChange = 0;
        RaceManagerLogicInit();
        // The race logic's first order of the standing field, and its
        // place events, before the tests look.
        RLSetCarPlace(0.0f);
        EQProcessEvents();
        TakeLog();
    }
    void TearDown() override {
        passes.reset();
        EQKillEventQueueSystem();
        RMOShutdown();
        CarFree(13);
        TIMEShutdown();
        SampleDb::TearDown();
    }
    racetest::RecordingHandlers m_Handlers;
    static void SetPlayers(s32 players, s32 local) {
        char stmt[80];
        std::snprintf(stmt, sizeof(stmt), "update 'FNIG' set 'LPMN' = %d and 'LLPN' = %d\n", players, local);
        Exec(stmt);
    }
    // A frame of `fields` video fields.
    static void Frame(u32 fields = 1) {
        for (u32 i = 0; i < fields; i++)
            VIHostStepField();
        RaceManagerProcess();
    }
    // The race tick clock as each tick's AI update sees it.
    static std::vector<u32>& Stamps() {
        static std::vector<u32> s;
        return s;
    }
    static void RecordStamps() {
        Stamps().clear();
        g_RaceLogHook = [](const std::string& line) {
            if (line == "AIUpdate()") Stamps().push_back(_RM_uActualTicks);
        };
    }
    racetest::BareTrack track;
    std::unique_ptr<PassEntity> passes;
};

// One tick with one or two local players, two with three or four, however
// long the frame.
TEST_F(RaceManagerTest, TicksPerFrameByLocalPlayers) {
    for (s32 local = 1; local <= 4; local++) {
        for (u32 fields : {1u, 3u, 10u}) {
            SCOPED_TRACE(testing::Message() << local << " local players, " << fields << " fields");
            SetPlayers(local, local);
            const u32 monitorTicks = _RMO_uTick;
            Frame(fields);
            const u32 ticks = local > 2 ? 2 : 1;
            EXPECT_EQ(_RMO_uTick - monitorTicks, ticks);
            EXPECT_EQ(_RM_uProcessedTicks, ticks);
            EXPECT_EQ(RaceManagerGetProcessedTicks(1), ticks);
            const Log log = TakeLog();
            EXPECT_EQ(std::count(log.begin(), log.end(), "AIUpdate()"), s64(ticks));
            EXPECT_EQ(_RM_uTicks, TIMEGetGameTick());
        }
    }
}

TEST_F(RaceManagerTest, TickOrderByRaceTypeAndStage) {
    struct Case {
        const char* name;
        RSRaceTypeE type;
        RSRaceStageE cached;
        s32 flowStage;
        bool weekend;
        bool logic; // a type's logic runs: it records car 0's top speed
    } cases[] = {
        {"race", RS_RACETYPE_RACE, RS_STAGE_RACE, -1, false, true},
        {"race in the intro", RS_RACETYPE_RACE, RS_STAGE_INTRO, -1, false, false},
        {"race in the weekend", RS_RACETYPE_RACE, RS_STAGE_RACE, -1, true, false},
        {"race, stage from the flow", RS_RACETYPE_RACE, RS_STAGE_INVALID, FLOW_STAGE_RACE_PREGREEN, false,
         true},
        {"practice", RS_RACETYPE_PRACTICE, RS_STAGE_INTRO, -1, true, true},
        {"final practice", RS_RACETYPE_QUELLMOOR, RS_STAGE_RACE, -1, false, true},
        {"demo", RS_RACETYPE_DEMO, RS_STAGE_RACE, -1, false, true},
        {"speed zone", RS_RACETYPE_SPEEDZONE, RS_STAGE_RACE, -1, false, false},
        {"no type", RS_RACETYPE_INVALID, RS_STAGE_RACE, -1, false, false},
    };
    cars[0].pPhysics->forwardSpeed = 22.0f; // 15 miles per hour
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _rsRaceState.raceType = c.type;
        g_eCurrentRaceStage = c.cached;
        RaceDoublesSetGroup(FLOW_GROUP_RACE, c.flowStage >= 0, c.flowStage);
        RD().raceWeekendShows = c.weekend;
        RMOSetTopSpeed(0, 0.0f);
        RaceManagerPerTickLoop();
        EXPECT_EQ(TakeLog(), TickLog(nullptr));
        EXPECT_EQ(RMOGetTopSpeed(0), c.logic ? 15.0f : 0.0f);
    }
    RaceDoublesSetGroup(FLOW_GROUP_RACE, false);
}

// Racers with an entity have their representation's support cleared; the
// world steps only while the physics module runs.
TEST_F(RaceManagerTest, SupportClearedPerRacerAndWorldStepWhileStarted) {
    _gmData.numRacers = 4;
    RecPhysRep rep0(0), rep3(3), rep5(5);
    RecCarEntity e0("c0", &rep0), e2("c2", nullptr), e3("c3", &rep3), e5("c5", &rep5);
    cars[0].pEntity = &e0;
    cars[2].pEntity = &e2; // no representation
    cars[3].pEntity = &e3;
    cars[5].pEntity = &e5; // not a racer
    RaceManagerPerTickLoop();
    EXPECT_EQ(TakeLog(), TickLog(nullptr, {"SetIsSupported(0, 0)", "SetIsSupported(3, 0)"}));
    RaceDoublesSetPhysicsStarted(false);
    RaceManagerPerTickLoop();
    EXPECT_EQ(TakeLog(), TickLog(nullptr, {"SetIsSupported(0, 0)", "SetIsSupported(3, 0)"}, false));
    for (Car_t& car : cars)
        car.pEntity = nullptr;
}

// After the ticks: the services once with the ticks run, the event queue
// dispatched in its place; the tether animation advances by the ticks.
TEST_F(RaceManagerTest, ServicesAfterTheTicks) {
    ZoneManager::CreateInstance();
    const u32 word = 5;
    EQEnqueueEvent(sizeof(word), RACEEVENT_FLAG, &word, 0);
    Frame();
    EXPECT_EQ(TakeLog(), Concat({TickLog(nullptr), ServiceLog(1, {"Handle7(5)"})}));
    EXPECT_EQ(ZoneManager::GetInstance()->mCurrentAnimFrame, 1);
    SetPlayers(3, 3);
    Frame();
    EXPECT_EQ(TakeLog(), Concat({TickLog(nullptr), TickLog(nullptr), ServiceLog(2)}));
    EXPECT_EQ(ZoneManager::GetInstance()->mCurrentAnimFrame, 3);
    ZoneManager::DestroyInstance();
}

// A queued transition ends the frame's ticks at once; the rest are dropped.
TEST_F(RaceManagerTest, QueuedTransitionDropsTheRemainingTicks) {
    SetPlayers(4, 4);
    RaceDoublesSetQueuedTransitions(1);
    Frame();
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(RaceManagerGetProcessedTicks(0), 1u);
    EXPECT_EQ(RaceManagerGetProcessedTicks(1), 0u);
    EXPECT_EQ(_RM_uActualTicks, TIMEGetGameTick());
    RaceDoublesSetQueuedTransitions(0);
    g_RaceLogHook = [](const std::string& line) {
        if (line == "AIUpdate()") RaceDoublesSetQueuedTransitions(1);
    };
    Frame();
    EXPECT_EQ(TakeLog(), Concat({TickLog(nullptr), ServiceLog(1)}));
    EXPECT_EQ(RaceManagerGetProcessedTicks(1), 1u);
    RaceDoublesSetQueuedTransitions(0);
}

TEST_F(RaceManagerTest, PausedFrameRunsNothing) {
    Frame();
    TakeLog();
    RaceManagerPause(0, 1);
    EXPECT_EQ(TakeLog(), Log{});
    const u32 ticks = _RM_uTicks, actual = _RM_uActualTicks, vsync = gameData.uGameVsync;
    Frame(5);
    EXPECT_EQ(TakeLog(), (Log{"NSndGameUpdateDuringPause()"}));
    EXPECT_EQ(_RM_uProcessedTicks, 0u);
    EXPECT_EQ(RaceManagerGetProcessedTicks(0), 1u);
    EXPECT_EQ(_RM_uTicks, ticks);
    EXPECT_EQ(_RM_uActualTicks, actual);
    EXPECT_EQ(gameData.uGameVsync, vsync);
    RD().soundActive = false;
    Frame();
    EXPECT_EQ(TakeLog(), Log{});
}

// Game tick - 1 for the first tick after a resynchronisation, then the
// previous frame's tick; in time-critical mode the clock counts on by itself.
TEST_F(RaceManagerTest, TicksAreStampedOnTheRaceClock) {
    RecordStamps();
    Frame(); // game tick 1
    EXPECT_EQ(Stamps(), (std::vector<u32>{0}));
    Frame(3); // game tick 4
    EXPECT_EQ(Stamps(), (std::vector<u32>{0, 1}));
    SetPlayers(3, 3);
    Frame(2); // game tick 6
    EXPECT_EQ(Stamps(), (std::vector<u32>{0, 1, 4, 5}));
    RaceManagerSetFirstLoop();
    Frame(); // game tick 7
    EXPECT_EQ(Stamps(), (std::vector<u32>{0, 1, 4, 5, 6, 7}));
    RaceManagerTimeCriticalSet(1);
    RaceManagerSetFirstLoop();
    Frame(10); // game tick 17: 16, 17; the clock stays at 18
    Frame(10); // game tick 27: 18, 19
    EXPECT_EQ(Stamps(), (std::vector<u32>{0, 1, 4, 5, 6, 7, 16, 17, 18, 19}));
    EXPECT_EQ(_RM_uActualTicks, 20u);
    EXPECT_EQ(_RM_uTicks, 27u);
    RaceManagerTimeCriticalSet(0);
}

TEST_F(RaceManagerTest, PauseAndResumeCalls) {
    // Resume without a pause calls nothing, not even the clock.
    VIHostStepField();
    const u32 last = TIMEGetTimeLast();
    RaceManagerResume(1, 0);
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(TIMEGetTimeLast(), last);

    RaceManagerPause(1, 0);
    RaceManagerPause(1, 0); // a second pause does nothing
    EXPECT_EQ(TakeLog(), (Log{"NSndGamePause()"}));
    EXPECT_EQ(RaceManagerIsPaused(), 1);
    const u32 ms = gameData.uGameMilliseconds;
    TIMETravel(100, 6);
    EXPECT_EQ(gameData.uGameMilliseconds, ms); // the clock is stopped
    VIHostStepField();
    RaceManagerResume(1, 0);
    EXPECT_EQ(TakeLog(), (Log{"NSndGameResume()", "NSndGameMute(0)"}));
    EXPECT_EQ(RaceManagerIsPaused(), 0);
    EXPECT_EQ(TIMEGetTimeLast(), TIMEGetTime()); // the frame time re-measured
    TIMETravel(100, 6);
    EXPECT_GT(gameData.uGameMilliseconds, ms);

    RaceManagerPause(0, 0);
    RaceManagerResume(0, 0);
    EXPECT_EQ(TakeLog(), Log{});
    RaceManagerSetPausePlayer(2);
    EXPECT_EQ(RaceManagerGetPausePlayer(), 2);
}

TEST_F(RaceManagerTest, LogicInitRestartsTheClock) {
    for (u8 fpsHack : {1, 0}) {
        SCOPED_TRACE(int(fpsHack));
        gameData._TIME_useFPSHack = fpsHack;
        gameData.uGameMilliseconds = 5000;
        gameData.uGameVsync = 300;
        gameData.fGameMilliseconds = 5000.0f;
        _RM_uProcessedTicks = 2;
        _RM_bFirstLoop = 0;
        _bPauseRaceLogic = 1;
        iPausePlayer = 1;
        _RM_bTimeCritical = 1;
        sLastViewportChange = 1234;
        const u32 word = 9;
        EQEnqueueEvent(sizeof(word), RACEEVENT_FLAG, &word, 0);
        // Last race's statistics: cleared after the race logic starts and
        // before the queued events are handled.
        _RMO_LapsLead.iNumChanges = 5;
        _RMO_LapsLead.uLeader = 2;
        _RMOCautionFlagsCount = 3;
        std::vector<s16> changesSeen;
        g_RaceLogHook = [&](const std::string&) { changesSeen.push_back(_RMO_LapsLead.iNumChanges); };
        RaceManagerLogicInit();
        g_RaceLogHook = nullptr;
        EXPECT_EQ(TakeLog(), (Log{"CarSetPreGreenPositions()", "Handle7(9)"}));
        EXPECT_EQ(changesSeen, (std::vector<s16>{5, -1}));
        EXPECT_EQ(_RMO_LapsLead.uLeader, 13);
        EXPECT_EQ(RMOCalculateNumCautionFlags(), 0);
        EXPECT_EQ(gameData.uGameMilliseconds, 1u);
        EXPECT_EQ(gameData.uGameVsync, fpsHack ? 0u : 300u);
        EXPECT_EQ(gameData.fGameMilliseconds, fpsHack ? 1.0f : 5000.0f);
        EXPECT_EQ(TIMEGetGameTick(), fpsHack ? 0u : 0u);
        EXPECT_EQ(_RM_uTicks, TIMEGetGameTick());
        EXPECT_EQ(_RM_uActualTicks, TIMEGetGameTick());
        EXPECT_EQ(_RM_uProcessedTicks, 0u);
        EXPECT_EQ(_RM_bFirstLoop, 1);
        EXPECT_EQ(_bPauseRaceLogic, 0);
        EXPECT_EQ(iPausePlayer, PLAYER_ID_INVALID);
        EXPECT_EQ(_RM_bTimeCritical, 1); // kept
        EXPECT_EQ(sLastViewportChange, 1234u);
    }
    gameData._TIME_useFPSHack = 1;
}

class RaceManagerExitTest : public RaceManagerTest {
  protected:
    void SetUp() override {
        RaceManagerTest::SetUp();
        _gmData.numRacers = 3;
        RMOSetRacePosition(0, 2);
        RMOSetRacePosition(1, 0);
        RMOSetRacePosition(2, 1);
        // Ended under caution: the order is frozen, so the simulation of the
        // unfinished cars keeps the places set here.
        _rsRaceState.EndedOnCaution = 1;
        // 0xFFFF caution laps left and three caution laps make 2 in 16 bits.
        _RMO_pRace->uNumCautionLaps = 0;
        _RMO_pRace->uCurrentCautionLap = 1;
        for (s32 lap : {1, 2, 3})
            _RMOCautionLaps[lap] = 1;
        _RMOCautionFlagsCount = 4;
        RMODumpPreRaceStats(); // the race's rows
        Exec("update 'NWOT' set 'NWOP' = 1 and 'NWOS' = 2 where 'DIRT' = 7\n");
    }
    // The race statistics' finishing position of a driver, 99 for none.
    static s32 FinishRow(s32 driver) {
        u8 position = 99;
        VDbCompilePerformOp(nullptr,
                            "select 'SOPE' into \x83 from 'SRRD' where 'DIRD' = \x82 and 'DIAR' = \x84\n",
                            &position, driver, s32(_RMO_RaceHistDb.uId));
        return position;
    }
    // The race's caution laps and cautions in its statistics row.
    static std::pair<s32, s32> CautionRow() {
        u16 laps = 99, cautions = 99;
        VDbCompilePerformOp(nullptr, "select 'PLCR' into \x84 from 'TTSR' where 'DIAR' = \x84\n", &laps,
                            s32(_RMO_RaceHistDb.uId));
        VDbCompilePerformOp(nullptr, "select 'LCSR' into \x84 from 'TTSR' where 'DIAR' = \x84\n", &cautions,
                            s32(_RMO_RaceHistDb.uId));
        return {laps, cautions};
    }
    static std::pair<s32, s32> Owners() {
        return {Int("select 'NWOP' into \x82 from 'NWOT' where 'DIRT' = 7\n"),
                Int("select 'NWOS' into \x82 from 'NWOT' where 'DIRT' = 7\n")};
    }
    static Log ExitLog(bool flagEvent) {
        Log l;
        if (flagEvent) l.push_back("Handle7(0)");
        return l;
    }
};

// A flag record (no car, flag -1, cause 14) except in practice; finishing
// positions and caution counts (16 bits) for the statistics, then the
// race's statistics rows written with them.
TEST_F(RaceManagerExitTest, ExitPerRaceType) {
    static RaceEventFlag s_flag;
    static u16 s_size;
    g_RaceDoubleHandlerHook = [](_TorvikEvent_t* e) {
        s_size = e->size;
        std::memcpy(&s_flag, EQEventData(e), sizeof(s_flag));
    };
    for (RSRaceTypeE type : {RS_RACETYPE_RACE, RS_RACETYPE_DEMO, RS_RACETYPE_SPEEDZONE, RS_RACETYPE_PRACTICE,
                             RS_RACETYPE_QUELLMOOR}) {
        SCOPED_TRACE(type);
        _rsRaceState.raceType = type;
        s_size = 0;
        _RM_uActualTicks = 321;
        bAdvanceToPostRace = 1;
        for (s32 i = 0; i < 3; i++)
            RMOSetRaceFinishPosition(i, 13);
        RMOSetTotalNumCautionLaps(0);
        RMOSetNumCautions(0);
        Exec("update 'SRRD' set 'SOPE' = 99\n");
        Exec("update 'TTSR' set 'PLCR' = 99 and 'LCSR' = 99\n");
        RaceManagerLogicExit();
        const bool flagged = type != RS_RACETYPE_PRACTICE && type != RS_RACETYPE_QUELLMOOR;
        EQProcessEvents();
        Log want = ExitLog(false);
        if (flagged) want.push_back("Handle7(0)");
        EXPECT_EQ(TakeLog(), want);
        EXPECT_EQ(bAdvanceToPostRace, 0);
        EXPECT_EQ(_RM_uTicks, TIMEGetGameTick());
        EXPECT_EQ(_RM_uActualTicks, TIMEGetGameTick());
        EXPECT_EQ(_RM_uProcessedTicks, 0u);
        EXPECT_EQ(
            (std::vector<s32>{_RMO_CarHistDb[0].uRaceFinishPosition, _RMO_CarHistDb[1].uRaceFinishPosition,
                              _RMO_CarHistDb[2].uRaceFinishPosition}),
            (std::vector<s32>{2, 0, 1}));
        EXPECT_EQ(_RMO_RaceHistDb.uNumCautionLaps, 2);
        EXPECT_EQ(_RMO_RaceHistDb.uNumCautions, 4);
        EXPECT_EQ(std::vector<s32>({FinishRow(100), FinishRow(101), FinishRow(102)}),
                  (std::vector<s32>{2, 0, 1}));
        EXPECT_EQ(CautionRow(), (std::pair<s32, s32>{2, 4}));
        if (flagged) {
            EXPECT_EQ(s_size, sizeof(RaceEventFlag));
            EXPECT_EQ(s_flag.car, nullptr);
            EXPECT_EQ(s_flag.flag, RS_FLAG_INVALID);
            EXPECT_EQ(s_flag.lapNum, 0);
            EXPECT_EQ(s_flag.uTime, 321u);
            EXPECT_EQ(s_flag.cause, 14);
        }
    }
}

// The race's winner owns the track, with its ally (or itself) second, when
// it completed exactly the race's laps; only in race events.
TEST_F(RaceManagerExitTest, TrackOwnersForARaceWinner) {
    struct Case {
        const char* name;
        s32 eventType;
        bool ally;
        f32 completed;
        std::pair<s32, s32> owners;
    } cases[] = {
        {"winner and ally", EVENTTYPE_RACE, true, 3.0f, {102, 105}},
        {"reverse race, alone", EVENTTYPE_RACE_REVERSE, false, 3.0f, {102, 102}},
        {"short of the laps", EVENTTYPE_RACE, true, 2.99f, {1, 2}},
        {"over the laps", EVENTTYPE_RACE, true, 3.5f, {1, 2}},
        {"best lap event", EVENTTYPE_BESTLAP, true, 3.0f, {1, 2}},
    };
    _trackInfo.trackId = 7; // the race's track
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("update 'NWOT' set 'NWOP' = 1 and 'NWOS' = 2 where 'DIRT' = 7\n");
        RaceDoublesResetTeams(8);
        if (c.ally) RaceDoublesMakeAllies(2, 5);
        RaceDoublesSetEventType(c.eventType);
        RMOUpdatePositionForLeaderboard(&cars[2], 0);
        RMOSetAmtRaceCompleted(2, c.completed);
        RaceManagerLogicExit();
        EXPECT_EQ(Owners(), c.owners);
    }
    TakeLog();
}

// In a championship each winning local player completes the active event.
TEST_F(RaceManagerExitTest, ChampionshipEventPerWinningLocalPlayer) {
    RaceDoublesSetGroup(FLOW_GROUP_CHAMPIONSHIP, true);
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    ChampionshipSelectEvent(1);
    SetChampionshipEventComplete(1, false, 0, 0);
    SetPlayers(3, 2);
    RaceDoublesSetEventType(EVENTTYPE_BESTLAP);
    // Before its leaderboard the best-lap event's winners beat its time.
    static_cast<BestLapEvent*>(EventManager::CurrentEvent())->bLeaderboardGenerated = 0;
    BestLapEvent::mTimeToBeat = 50.0f;
    for (s32 i = 0; i < 3; i++)
        RMOSetFastestLapTime(i, i == 2 ? 40.0f : 60.0f);
    TakeLog();
    RaceManagerLogicExit();
    EXPECT_EQ(TakeLog(), ExitLog(false));
    EXPECT_FALSE(ChampionshipIsEventComplete(1)); // car 2 is not local
    RMOSetFastestLapTime(1, 40.0f);
    RaceManagerLogicExit();
    EXPECT_TRUE(ChampionshipIsEventComplete(1));
    EXPECT_EQ(ChampionshipGetActiveEventIndex(), 1);
    SetChampionshipEventComplete(1, false, 0, 0);
    TakeLog();
}

// With three players the fourth viewport follows the rival in a race, the
// leader in other events, at most every 500 ms.
class RaceManagerViewportTest : public RaceManagerTest {
  protected:
    void SetUp() override {
        RaceManagerTest::SetUp();
        SetPlayers(3, 3);
        camera = CamMain_t{};
        camera.Type = CAMERATYPE_CHASE;
        RD().bottomRightCamera = &camera;
        HUDManager::GetInstance()->mFade[3] = &fade;
        ArmFade();
        first = s32(RMOGetCarByPosition(0)->carIndex);
        s32 rivalMate = -1;
        GameManagerGetRivals(rival, rivalMate);
    }
    // Frames past the 500 ms since the last check.
    static void Wait() {
        for (s32 i = 0; i < 31; i++)
            VIHostStepField();
    }
    void TearDown() override {
        HUDManager::GetInstance()->mFade[3] = nullptr;
        RaceManagerTest::TearDown();
    }
    // The fourth viewport's HUD fade, mid-darkening, so a reset shows.
    void ArmFade() {
        fade.iMode = 2;
        fade.fAlpha = 128.0f;
    }
    // What the frames did to the fourth viewport: "fade reset" when its HUD
    // fade was reset (armed again), then the camera's follow calls.
    Log FrameViewportLog() {
        Log out;
        if (fade.iMode == 0 && fade.fAlpha == 0.0f) out.push_back("fade reset");
        ArmFade();
        for (const std::string& l : TakeLog())
            if (l.rfind("CamMainFollow", 0) == 0) out.push_back(l);
        return out;
    }
    CamMain_t camera;
    HEFade fade;
    s32 rival = -1;
    s32 first = -1; // first place in the race logic's order
};

TEST_F(RaceManagerViewportTest, FollowsRivalLeaderOrFirstPlace) {
    struct Case {
        const char* name;
        s32 eventType;
        s32 rivalOnCar; // car index given the rival's driver id, -1 none
        s32 leader;     // the players' car given a star, -1 none
        s32 followed;
    } cases[] = {
        {"rival in a race", EVENTTYPE_RACE, 4, -1, 4},
        {"rival in a reverse race", EVENTTYPE_RACE_REVERSE, 6, -1, 6},
        {"missing rival", EVENTTYPE_RACE, -1, -1, first},
        {"no current event", 99, 4, -1, first},
        // Last: its stars reorder the places.
        {"leader of a collection", EVENTTYPE_COLLECTION, 4, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (u32 i = 0; i < 13; i++)
            cars[i].pInfo->driverId = s32(100 + i);
        if (c.rivalOnCar >= 0) cars[c.rivalOnCar].pInfo->driverId = rival;
        RaceDoublesSetEventType(c.eventType);
        if (c.leader >= 0) RMOIncrementNumberOfItemsCollected(c.leader);
        camera.FollowRef = nullptr;
        Wait();
        Frame();
        const Log want = {"fade reset", "CamMainFollow(1, " + std::to_string(c.followed) + ", 0)"};
        EXPECT_EQ(FrameViewportLog(), want);
        EXPECT_EQ(camera.FollowRef, &cars[c.followed]);
    }
}

TEST_F(RaceManagerViewportTest, ChangesAtMostEvery500Ms) {
    // A collection's leading car: the players' car with the most stars.
    RaceDoublesSetEventType(EVENTTYPE_COLLECTION);
    RMOIncrementNumberOfItemsCollected(1);
    Frame();
    EXPECT_EQ(FrameViewportLog(), (Log{"fade reset", "CamMainFollow(1, 1, 0)"}));
    RMOIncrementNumberOfItemsCollected(2);
    RMOIncrementNumberOfItemsCollected(2);
    for (s32 i = 0; i < 20; i++)
        Frame();
    Log log = FrameViewportLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "CamMainFollow(1, 2, 0)"), 0);
    EXPECT_EQ(camera.FollowRef, &cars[1]);
    Wait();
    Frame();
    EXPECT_EQ(FrameViewportLog(), (Log{"fade reset", "CamMainFollow(1, 2, 0)"}));
    // The same target: no call, but the check is stamped.
    Wait();
    Frame();
    const u32 checked = sLastViewportChange;
    EXPECT_EQ(FrameViewportLog(), Log{});
    EXPECT_EQ(checked, TIMEGetTime());
    // No camera, nothing to follow.
    RMOIncrementNumberOfItemsCollected(0);
    RMOIncrementNumberOfItemsCollected(0);
    RMOIncrementNumberOfItemsCollected(0);
    RD().bottomRightCamera = nullptr;
    Wait();
    Frame();
    EXPECT_EQ(FrameViewportLog(), Log{});
    EXPECT_EQ(camera.FollowRef, &cars[2]);
    // Other player counts never look.
    RD().bottomRightCamera = &camera;
    SetPlayers(2, 2);
    Wait();
    Frame();
    EXPECT_EQ(FrameViewportLog(), Log{});
    EXPECT_EQ(camera.FollowRef, &cars[2]);
}

} // namespace
