// Race state on the sample database: the stage map, set-up per game mode,
// queued race types against the weekend session with the qualifying check,
// green-flag ticks, interactivity and restart.
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"
#include "race/racemanager.h"
#include "mathbasic/random.h"
#include "race/qualify.h"
#include "race/racestate.h"
#include "race/raceweekend.h"
#include "season/SeasonMgr.h"
#include "support.h"
#include "track/ptrack.h"

#include <cstdio>

namespace {

using racetest::Log;
using racetest::TakeLog;

// Drives the race state module through scripted flow groups, game modes and database rows, then
// reads the result back through its getters, its raw globals and the log of doubled calls. The
// race type passes through the database: a test stores or queues one, RSInit or RSTransition
// settles it, and both the stored and the in-memory value are compared. Because the state lives in
// globals, the base fixture shuts the module down before and after each test and starts with every
// flow group off. A derived fixture adds a career weekend, a player driver and an emptied
// qualifying table for the tests that move between sessions.
class RaceStateTest : public racetest::SampleDb {
  protected:
    void SetUp() override {
        SampleDb::SetUp();
        RaceDoublesReset();
        for (s32 g = 0; g < FLOW_GROUP_COUNT; g++)
            RaceDoublesSetGroup(g, false);
        GameSetGameMode(GAMEMODE_QUICKRACE);
        g_eCurrentRaceStage = RS_STAGE_INVALID;
        // Race state is global, so a test starts from the uninitialised state whatever ran before;
        // the stage test relies on this for its first check.
        RSShutdown();
    }
    void TearDown() override {
        RSShutdown();
        SampleDb::TearDown();
    }
    static s32 StoredRaceType() { return Int("select 'PYTR' into \x82 from 'FNIG'\n"); }
    static void StoreRaceType(s32 type) {
        char stmt[64];
        // The longest result is 27 characters of text, up to 11 for the number, a newline and the
        // terminator, 40 in all, so 64 bytes hold it.
        std::snprintf(stmt, sizeof(stmt), "update 'FNIG' set 'PYTR' = %d\n", type);
        Exec(stmt);
    }
};

// Written out separately from the code under test. Four flow stages collapse into RACE, and a
// value with no case of its own, -1 included, must give INVALID.
RSRaceStageE Expected(s32 stage) {
    switch (stage) {
    case FLOW_STAGE_RACE_RACEWEEKEND:
    case FLOW_STAGE_RACE_TRANSITIONTORACEWEEKEND:
    case FLOW_STAGE_RACE_TRANSITIONTORACE:
    case FLOW_STAGE_RACE_RACE:
        return RS_STAGE_RACE;
    case FLOW_STAGE_RACE_CAMERAFLYTHROUGH:
        return RS_STAGE_CAMERAFLYTHROUGH;
    case FLOW_STAGE_RACE_PREGREEN:
        return RS_STAGE_PREGREEN;
    case FLOW_STAGE_RACE_POSTRACE:
        return RS_STAGE_POSTRACE;
    case FLOW_STAGE_RACE_PAUSE:
        return RS_STAGE_PAUSE;
    default:
        return RS_STAGE_INVALID;
    }
}

TEST_F(RaceStateTest, StageFromTheRaceGroup) {
    // The group is already active in a stage that maps to RACE, so the INVALID below can only come
    // from the missing RSInit.
    RaceDoublesSetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
    EXPECT_EQ(RSGetRaceStageNotInline(), RS_STAGE_INVALID); // before RSInit
    RSInit();
    // Starts at -1 so that a value before stage 0 is mapped as well.
    for (s32 stage = -1; stage < FLOW_STAGE_COUNT; stage++) {
        SCOPED_TRACE(stage);
        RaceDoublesSetGroup(FLOW_GROUP_RACE, true, stage);
        EXPECT_EQ(RSGetRaceStageNotInline(), Expected(stage));
    }
    // Never from the cache.
    g_eCurrentRaceStage = RS_STAGE_INTRO;
    RaceDoublesSetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_PREGREEN);
    EXPECT_EQ(RSGetRaceStageNotInline(), RS_STAGE_PREGREEN);
    RaceDoublesSetGroup(FLOW_GROUP_RACE, false);
    EXPECT_EQ(RSGetRaceStageNotInline(), RS_STAGE_INVALID);
    // Puts a valid race stage back first, so that the INVALID after RSShutdown is due to the
    // shutdown and not to an inactive group.
    RaceDoublesSetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
    RSShutdown();
    EXPECT_EQ(RSGetRaceStageNotInline(), RS_STAGE_INVALID);
}

// A race starts as RACE whatever the weekend's first session; the weekend
// is reset and set to that session.
TEST_F(RaceStateTest, InitForARace) {
    // The sessions field is a bit mask. With the practice bit the weekend opens at practice; with
    // qualifying and race but no practice it opens at the race session, not at qualifying.
    struct Case {
        GameModeE mode;
        u16 sessions;
        s32 firstSession;
    } cases[] = {
        {GAMEMODE_QUICKRACE, RACESESSION_RACE, RACEWEEKEND_SESSION_RACE},
        {GAMEMODE_CAREER, RACESESSION_PRACTICE | RACESESSION_QUALIFY | RACESESSION_RACE,
         RACEWEEKEND_SESSION_PRACTICE},
        {GAMEMODE_CAREER, RACESESSION_QUALIFY | RACESESSION_RACE, RACEWEEKEND_SESSION_RACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessions);
        // A type other than RACE is stored first, so the RACE read back below must have been
        // written by RSInit.
        StoreRaceType(RS_RACETYPE_PRACTICE);
        GameSetGameMode(c.mode);
        _SeasonMgr_CurAppt.uRaceSessions = c.sessions;
        GameSetRaceId(u16(Int("select 'DIAR' into \x82 from 'ECAR'\n")));
        // Guards the set-up: if the mode, appointment and race id did not yield this mask, the
        // session checks below would prove nothing.
        ASSERT_EQ(GameGetRaceSessions(), c.sessions);
        // Drops what the set-up calls logged, so the comparison after RSInit sees that call's
        // entries alone.
        TakeLog();
        // Stale values go in before RSInit to show which fields it resets: the caution mark must
        // go from 1 to 0 and the weekend's process flag from 0 to 1, while the start time stays
        // 55.
        _rsRaceState.uRaceStartTime = 55;
        _rsRaceState.EndedOnCaution = 1;
        _RWknd_iCurrSession = 2;
        _RWknd_bCanProcess = 0;
        RSInit();
        EXPECT_EQ(TakeLog(), (Log{"NSndRefreshSettings()"}));
        EXPECT_EQ(RaceWeekendGetSession(), c.firstSession);
        EXPECT_EQ(_RWknd_bCanProcess, 1);
        EXPECT_EQ(StoredRaceType(), RS_RACETYPE_RACE);
        EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_RACE);
        EXPECT_EQ(RSGetRaceFlag(), RS_FLAG_INVALID);
        EXPECT_EQ(RSGetGreenFlagTime(), 0u);
        EXPECT_EQ(RSGetRaceStartTime(), 55u); // left as it was
        EXPECT_EQ(_rsRaceState.EndedOnCaution, 0);
        EXPECT_EQ(_rsRaceState.bQueued, 0);
        EXPECT_EQ(_rsRaceState.queuedRaceType, RS_RACETYPE_INVALID);
        EXPECT_EQ(_rsInit, 1);
    }
}

TEST_F(RaceStateTest, InitForADemoAndASpeedZone) {
    // The stored DEMO type does not survive: RSInit replaces it with RACE even in demo mode.
    StoreRaceType(RS_RACETYPE_DEMO);
    GameSetGameMode(GAMEMODE_DEMO);
    RSInit();
    EXPECT_EQ(TakeLog(), (Log{"NSndRefreshSettings()"}));
    EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_RACE);

    // The speed zone keeps what the database holds and leaves the weekend.
    GameSetGameMode(GAMEMODE_SPEEDZONE);
    RaceDoublesSetGroup(FLOW_GROUP_SPEEDZONE, true);
    StoreRaceType(RS_RACETYPE_SPEEDZONE);
    // The log was emptied by the earlier TakeLog, so an empty one here means that set-up for a
    // speed zone does not refresh the sound settings.
    RSInit();
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_SPEEDZONE);
}

// Player driver 5 and qualifying rows of the active series.
class RaceStateTransitionTest : public RaceStateTest {
  protected:
    void SetUp() override {
        RaceStateTest::SetUp();
        // Every row gets -2 before driver 5 gets 0, which leaves driver 5 as the one row with that
        // value.
        Exec("update 'PMRC' set 'DILP' = -2\n");
        Exec("update 'PMRC' set 'DILP' = 0 where 'DIRD' = 5\n");
        Exec("delete from 'SQRD'\n");
        // A weekend with qualifying, whose check generates the players' results.
        GameSetGameMode(GAMEMODE_CAREER);
        _SeasonMgr_CurAppt.uRaceSessions = RACESESSION_PRACTICE | RACESESSION_QUALIFY | RACESESSION_RACE;
        GameSetRaceId(u16(Int("select 'DIAR' into \x82 from 'ECAR'\n")));
        _Qualify_iNumSelectedCars = 13;
        // A fixed seed keeps generated qualifying results the same from run to run; TearDown
        // releases the generator before the base fixture goes.
        InitRand(1);
    }
    void TearDown() override {
        DeInitRand();
        RaceStateTest::TearDown();
    }
    static void SetPlayers(s32 n) {
        char stmt[80];
        std::snprintf(stmt, sizeof(stmt), "update 'FNIG' set 'LPMN' = %d and 'LLPN' = %d\n", n, n);
        Exec(stmt);
    }
    // The row carries the active series, the same one the tests pass when they ask for a
    // qualifying position.
    static void AddQualifyingRow(s32 driver) {
        char stmt[120];
        std::snprintf(stmt, sizeof(stmt),
                      "insert into 'SQRD' set 'DIRD' = %d and 'SRES' = %d and 'TPAL' = 61000\n", driver,
                      s32(GameGetActiveSeries()));
        Exec(stmt);
    }
};

TEST_F(RaceStateTransitionTest, QueuedTypeMovesTheWeekendForward) {
    // The whole weekend: every session the list can hold. The final practice
    // is in no list, so a move to it keeps the session.
    struct Case {
        // Type is queued while the weekend stands at session, and after is where it must end.
        // Queuing practice at INITIALSYNC moves on to practice, but at RACE it does not pull the
        // weekend back. The check goes with the QUELLMOOR and RACE types even when the session
        // stays put.
        RSRaceTypeE type;
        RaceWeekendSessionE session;
        RaceWeekendSessionE after;
        bool checks; // the qualifying check runs
    } cases[] = {
        {RS_RACETYPE_PRACTICE, RACEWEEKEND_SESSION_INITIALSYNC, RACEWEEKEND_SESSION_PRACTICE, false},
        {RS_RACETYPE_PRACTICE, RACEWEEKEND_SESSION_PRACTICE, RACEWEEKEND_SESSION_PRACTICE, false},
        {RS_RACETYPE_PRACTICE, RACEWEEKEND_SESSION_RACE, RACEWEEKEND_SESSION_RACE, false},
        {RS_RACETYPE_QUELLMOOR, RACEWEEKEND_SESSION_QUALIFY, RACEWEEKEND_SESSION_QUALIFY, true},
        {RS_RACETYPE_QUELLMOOR, RACEWEEKEND_SESSION_RACEREADY, RACEWEEKEND_SESSION_RACEREADY, true},
        {RS_RACETYPE_RACE, RACEWEEKEND_SESSION_RACEREADY, RACEWEEKEND_SESSION_RACE, true},
        {RS_RACETYPE_RACE, RACEWEEKEND_SESSION_QUIT, RACEWEEKEND_SESSION_RACE, true},
        {RS_RACETYPE_RACE, RACEWEEKEND_SESSION_RACE, RACEWEEKEND_SESSION_RACE, true},
        {RS_RACETYPE_DEMO, RACEWEEKEND_SESSION_INITIALSYNC, RACEWEEKEND_SESSION_INITIALSYNC, false},
        {RS_RACETYPE_SPEEDZONE, RACEWEEKEND_SESSION_INITIALSYNC, RACEWEEKEND_SESSION_INITIALSYNC, false},
    };
    SetPlayers(1); // and no qualifying row: the check generates results
    _RaceWeekendBuildSessionList(RACESESSION_PRACTICE | RACESESSION_QUALIFY | RACESESSION_RACE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " in session " << c.session);
        RaceWeekendSetSessionImmediate(c.session);
        // Without this, a starting session that was not accepted could pass for one that the
        // transition left alone.
        ASSERT_EQ(RaceWeekendGetSession(), c.session);
        // Rows generated by an earlier case would give driver 5 a position and hide a check that
        // did not run.
        Exec("delete from 'SQRD'\n");
        // This call queues the type; the session, the stored type and the current type are
        // compared after RSTransition has applied it and cleared the queue mark.
        RSStartRaceType(c.type);
        RSTransition();
        EXPECT_EQ(RaceWeekendGetSession(), c.after);
        EXPECT_EQ(QualifyGetQualifyPosition(GameGetActiveSeries(), 5) > 0, c.checks);
        EXPECT_EQ(StoredRaceType(), c.type);
        EXPECT_EQ(RSGetRaceType(), c.type);
        EXPECT_EQ(_rsRaceState.bQueued, 0);
    }
}

TEST_F(RaceStateTransitionTest, QualifyingCheckCountsPlayersWithResults) {
    // One player without a row, or two players with one row between them, makes the check
    // generate; one player with a row does not. With zero players it generates whether or not
    // driver 5 has a row.
    struct Case {
        s32 players;
        bool row;
        bool generates;
    } cases[] = {{1, false, true}, {1, true, false}, {2, true, true}, {0, false, true}, {0, true, true}};
    // Makes driver 6 the second player, next to driver 5 at 0.
    Exec("update 'PMRC' set 'DILP' = 1 where 'DIRD' = 6\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, row " << c.row);
        SetPlayers(c.players);
        Exec("delete from 'SQRD'\n");
        if (c.row) AddQualifyingRow(5);
        // In the first case this is the sole row for one player; were it counted, 1 would match 1
        // and nothing would be generated.
        AddQualifyingRow(17); // an AI driver's row never counts
        RSStartRaceType(RS_RACETYPE_RACE);
        RSTransition();
        // The second player's driver, never qualified, gets a result when the
        // check generates; the first keeps the one it had.
        EXPECT_EQ(Int("select count(*) into \x82 from 'SQRD' where 'DIRD' = 6\n"), c.generates ? 1 : 0);
        // Exactly one in every case: a row that was already there must not be doubled by
        // generation.
        EXPECT_EQ(Int("select count(*) into \x82 from 'SQRD' where 'DIRD' = 5\n"), 1);
    }
    Exec("update 'PMRC' set 'DILP' = -2 where 'DIRD' = 6\n");
}

TEST_F(RaceStateTest, TransitionWithoutAQueueOnlyRereads) {
    // Written straight to the database with nothing queued, so DEMO can reach the getter only if
    // RSTransition reads the stored type again.
    StoreRaceType(RS_RACETYPE_DEMO);
    RSTransition();
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_DEMO);
    EXPECT_TRUE(RSRaceTypeIsDemo());
}

TEST_F(RaceStateTest, GreenFlagKeepsTheFirstAsRaceStart) {
    // Zero clears both times. It comes first because RSInit leaves the race start time alone, and
    // a leftover value would keep 100 from being taken as the start.
    RSSetGreenFlagTime(0);
    RSSetGreenFlagTime(100);
    EXPECT_EQ(RSGetGreenFlagTime(), 100u);
    EXPECT_EQ(RSGetRaceStartTime(), 100u);
    // A later green flag, as after a caution, moves the green-flag time to 250 while the race
    // start stays at 100.
    RSSetGreenFlagTime(250);
    EXPECT_EQ(RSGetGreenFlagTime(), 250u);
    EXPECT_EQ(RSGetRaceStartTime(), 100u);
    RSSetGreenFlagTime(0);
    EXPECT_EQ(RSGetGreenFlagTime(), 0u);
    EXPECT_EQ(RSGetRaceStartTime(), 0u);
    RSSetGreenFlagTime(300);
    EXPECT_EQ(RSGetRaceStartTime(), 300u);
    RSSetRaceFlag(RS_FLAG_YELLOW);
    EXPECT_EQ(RSGetRaceFlag(), RS_FLAG_YELLOW);
    EXPECT_EQ(RSRaceStageIsReplay(), 0);
}

TEST_F(RaceStateTest, InteractiveOutsideTheIntroDemoAndWeekend) {
    RSInit();
    TakeLog();
    struct Case {
        bool weekend;
        RSRaceTypeE type;
        // The cached stage decides here, unlike in RSGetRaceStageNotInline: a cached INTRO gives 0
        // although the flow stage is RACE. With the cache INVALID, a flow stage that maps to no
        // race stage, such as MARKETING, still counts as interactive.
        RSRaceStageE cached;
        s32 flowStage;
        u8 interactive;
    } cases[] = {
        {false, RS_RACETYPE_RACE, RS_STAGE_RACE, FLOW_STAGE_RACE_RACE, 1},
        {false, RS_RACETYPE_RACE, RS_STAGE_INTRO, FLOW_STAGE_RACE_RACE, 0},
        {false, RS_RACETYPE_PRACTICE, RS_STAGE_INTRO, FLOW_STAGE_RACE_RACE, 0},
        {false, RS_RACETYPE_RACE, RS_STAGE_INVALID, FLOW_STAGE_RACE_PREGREEN, 1},
        {false, RS_RACETYPE_RACE, RS_STAGE_INVALID, FLOW_STAGE_RACE_MARKETING, 1},
        {false, RS_RACETYPE_DEMO, RS_STAGE_RACE, FLOW_STAGE_RACE_RACE, 0},
        {true, RS_RACETYPE_RACE, RS_STAGE_RACE, FLOW_STAGE_RACE_RACE, 0},
        {true, RS_RACETYPE_PRACTICE, RS_STAGE_PAUSE, FLOW_STAGE_RACE_PAUSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.weekend << " " << c.type << " " << c.cached << " " << c.flowStage);
        RD().raceWeekendShows = c.weekend;
        // Set directly in the state, so no queue, database write or session change takes part.
        _rsRaceState.raceType = c.type;
        g_eCurrentRaceStage = c.cached;
        RaceDoublesSetGroup(FLOW_GROUP_RACE, true, c.flowStage);
        EXPECT_EQ(RSRaceIsInteractive(), c.interactive);
        // Follows the weekend switch and not the race type: PRACTICE with the switch off must give
        // 0.
        EXPECT_EQ(RSRaceTypeIsRaceWeekend(), u8(c.weekend));
    }
}

// A restart drops the abandoned race's delayed events and applies the last
// queued type again at the next transition.
TEST_F(RaceStateTest, RestartFlushesDelayedEventsAndRequeues) {
    EQInitEventQueueSystem();
    // The event is enqueued at tick 10 with a delay of 5, so by tick 100, set further down, it
    // would be long due if it were still queued.
    _RM_uActualTicks = 10;
    const u32 payload = 77;
    ASSERT_EQ(EQEnqueueEvent(sizeof(payload), RACEEVENT_FLAG, &payload, 5), EVENTQUEUE_ERROR_NONE);
    // Applied in full before the restart, so the queue mark is clear and the 1 checked afterwards
    // must come from RSRestart.
    RSStartRaceType(RS_RACETYPE_QUELLMOOR);
    RSTransition();
    TakeLog();
    _rsRaceState.EndedOnCaution = 1;
    _gmData.bDidRestart = 0;
    RSRestart();
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(_bCautionLightsOn, 0); // the caution lights are off
    EXPECT_EQ(_gmData.bDidRestart, 1);
    EXPECT_EQ(_rsRaceState.EndedOnCaution, 0);
    EXPECT_EQ(_rsRaceState.bQueued, 1);
    _RM_uActualTicks = 100;
    EQProcessEvents();
    EXPECT_EQ(TakeLog(), Log{}); // the delayed flag never comes
    // A plain reread would now give RACE, so getting QUELLMOOR back proves that the requeued type
    // was applied over the stored one.
    StoreRaceType(RS_RACETYPE_RACE);
    RSTransition();
    EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_QUELLMOOR);
    EQKillEventQueueSystem();
}

} // namespace
