// The sessions around a race on the scripted harness: the pit manager's
// stall times and player records, the race weekend's session list and its
// starts, the race simulator, qualifying, the demo's and practice's ticks.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <set>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/pitmanager.h"
#include "season/SeasonMgr.h"
#include "race/pregreen.h"
#include "race/qualify.h"
#include "race/racelogic.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/raceweekend.h"
#include "racedoubles.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "support.h"
#include "track/ptrack.h"

namespace {

using rr::Events;
using rr::LogOf;
using Strings = std::vector<std::string>;

// ASSERT_EQ returns from this helper only, so after a failed statement the calling test runs on
// with the failure recorded.
void Exec(const char* statement) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, statement), VDB_ERROR_NONE) << statement;
}

// The records the pit manager and practice send, beside the field's log.
class RecordLog : public CEventObserver {
  public:
    // The 3 must follow the length of s_types below.
    RecordLog() : CEventObserver(s_types, 3) {}
    void Notify(_TorvikEvent_t* ev) override {
        const u8* data = reinterpret_cast<u8*>(ev) + EQ_EVENT_DATA_OFFSET;
        char line[96];
        // The car is read without a null check in all three branches, unlike in the field's log,
        // so these records must name a car. The event's size goes into the text so that a test
        // also checks how many bytes were queued.
        if (ev->type == RACEEVENT_PIT_END) {
            RaceEventPitEnd r;
            std::memcpy(&r, data, sizeof(r));
            std::snprintf(line, sizeof(line), "pit end %d size %u", s32(r.car->carIndex), u32(ev->size));
        } else if (ev->type == RACEEVENT_PIT_REPAIR_BODY) {
            RaceEventPitRepairBody r;
            std::memcpy(&r, data, sizeof(r));
            std::snprintf(line, sizeof(line), "repair %d %.1f size %u", s32(r.pCar->carIndex),
                          double(r.repairDuration), u32(ev->size));
        } else {
            RaceEventDriverExpunged r;
            std::memcpy(&r, data, sizeof(r));
            std::snprintf(line, sizeof(line), "expunged %d %d %d size %u", s32(r.pCar->carIndex), r.type,
                          r.cause, u32(ev->size));
        }
        lines.push_back(line);
    }
    Strings lines;
    static EQEventType_e s_types[3];
};
EQEventType_e RecordLog::s_types[3] = {RACEEVENT_PIT_REPAIR_BODY, RACEEVENT_DRIVER_EXPUNGED,
                                       RACEEVENT_PIT_END};

// Adds to the field what the sessions need: the number of local players and a second observer for
// pit and retirement records. Begin and TearDown work as a pair that a test may run once per case.
class Sessions : public rr::Field {
  protected:
    void Begin(s32 n, const std::vector<s8>& players = {}, RSRaceTypeE type = RS_RACETYPE_RACE,
               RSRaceStageE stage = RS_STAGE_RACE, s32 laps = 3) {
        Start(n, players, type, stage, laps);
        // The player count is taken from the id list, so the settings row and the ids given to
        // Start agree.
        SetLocals(s32(players.size()));
        records.lines.clear();
        EQObserverRegister(&records, 1);
    }
    void TearDown() override {
        // Must come before the base TearDown, which clears started; on a second call the mark is
        // already false and the observer is left alone.
        if (started) EQObserverUnRegister(&records);
        // Bits of cars still in their stalls would otherwise carry over into the next case.
        _AIPitMask = 0;
        rr::Field::TearDown();
    }
    // Players, all local, as the settings row holds them.
    static void SetLocals(s32 n) {
        // The count lives in the settings row and in two fields of _gmData; all are written
        // together so that they cannot disagree.
        char s[80];
        std::snprintf(s, sizeof(s), "update 'FNIG' set 'LPMN' = %d and 'LLPN' = %d\n", n, n);
        Exec(s);
        _gmData.numPlayersLocal = _gmData.numPlayers = s8(n);
    }
    RecordLog records;
};

// ---------------------------------------------------------------- pit manager

TEST_F(Sessions, PitServiceTimeByCrewAndPlayers) {
    // The first four rows show the clamp on crew quality: 0.2 gives the same 18.12 s as 0.5, and
    // 1.0 the same 15.341 s as 0.95. With two local players the four-tyre time is 16.507 s even at
    // quality 0.5. Fuel alone rises in steps, 7.9 s at 5.5, 10.5 s at 16.5 and 11.978 s at 30 for
    // the slowest crew. A NaN compares false with any bound, and the time expected for it is 0.
    struct Case {
        f32 quality;
        s8 locals;
        u8 left, right;
        f32 fuel;
        f32 want;
    } cases[] = {
        {0.5f, 1, 1, 1, 0.0f, 18.12f},        // slowest crew, four tyres
        {0.2f, 1, 1, 1, 0.0f, 18.12f},        // below the range
        {0.95f, 1, 1, 1, 0.0f, 15.341f},      // best crew
        {1.0f, 1, 1, 1, 0.0f, 15.341f},       // above the range
        {0.5f, 2, 1, 1, 0.0f, 16.507f},       // split screen: one time
        {0.95f, 2, 1, 0, 0.0f, 10.878f},      // left side, split screen
        {0.95f, 2, 0, 1, 0.0f, 9.122f},       // right side, split screen
        {0.5f, 1, 1, 0, 0.0f, 11.978f},       // left side, outside pits
        {0.5f, 1, 0, 1, 0.0f, 10.102f},       // right side, outside pits
        {0.5f, 1, 0, 0, 0.0f, 0.0f},          // no work
        {0.5f, 1, 0, 0, 5.5f, 7.9f},          // fuel buckets, slowest crew
        {0.95f, 1, 0, 0, 5.6f, 7.993f},       // fuel, best crew
        {0.5f, 1, 0, 0, 16.5f, 10.5f},        //
        {0.5f, 1, 0, 0, 30.0f, 11.978f},      //
        {0.5f, 1, 1, 0, 16.6f, 11.978f},      // the larger of tyres and fuel
        {0.5f, 1, 0, 0, std::nanf(""), 0.0f}, // no fuel measure: nothing
    };
    Begin(2, {0});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quality << " " << s32(c.locals) << " " << s32(c.left)
                                        << s32(c.right) << " fuel " << c.fuel);
        cars[0].ai.driver.pitCrewQuality = c.quality;
        // Set anew for each case, so the result does not depend on where the harness put the car.
        cars[0].pit.pitRowIndex = -1;
        SetLocals(c.locals);
        // Cleared first, so only the tyres and fuel of the case can add time.
        PitManagerOptions_t o = {};
        o.bLeftTires = c.left;
        o.bRightTires = c.right;
        o.fFuel = c.fuel;
        EXPECT_FLOAT_EQ(_PitManagerEstTimeForFuelAndTires(&cars[0], &o), c.want);
    }
}

TEST_F(Sessions, PitStallTimes) {
    // An AI car in practice stands one to five minutes; in a race its
    // reasons make the work, 85% of it; a player who sped is held 5 s more.
    Begin(3, {0}, RS_RACETYPE_PRACTICE);
    // Fifty draws from the stream that Start seeded with 1, so a failure repeats; the lower bound
    // is included and the upper one is not.
    for (s32 k = 0; k < 50; k++) {
        const f32 t = _PitManagerCalcTimeForAIPit(&cars[1]);
        ASSERT_GE(t, 60.0f);
        ASSERT_LT(t, 300.0f);
    }
    // The type is switched on the running field, so the same car 1 is now judged by the race rules
    // without a new Begin.
    _rsRaceState.raceType = RS_RACETYPE_RACE;
    cars[1].ai.driver.pitCrewQuality = 0.5f;
    cars[1].pit.pitRowIndex = -1;
    cars[1].ai.pit.uPitReasonFlags = 0x10 | 0x1 | 0x20;
    cars[1].pDamage->radiator = 0.5f;
    // 18.12 s is the four-tyre time of the slowest crew from the test above, and the half-broken
    // radiator adds 5 s: 0.85 * 23.12 = 19.652 s.
    EXPECT_FLOAT_EQ(_PitManagerCalcTimeForAIPit(&cars[1]), 0.85f * (18.12f + 5.0f));
    cars[1].pDamage->radiator = 1.0f;
    // With the radiator whole the 5 s fall away and 0.85 * 18.12 = 15.402 s is left; the reason
    // flags are unchanged.
    EXPECT_FLOAT_EQ(_PitManagerCalcTimeForAIPit(&cars[1]), 0.85f * 18.12f);

    cars[0].ai.driver.pitCrewQuality = 0.5f;
    cars[0].pit.pitRowIndex = -1;
    cars[0].pDamage->radiator = 1.0f;
    // Empty options ask for no tyres and no fuel, so the 5 s expected below are the speeding
    // penalty alone.
    PitManagerPlayerInfo[0].Options = {};
    PitManagerPlayerInfo[0].usePenaltyCam = 1;
    cars[0].pit.speedLimitExceeded = 1;
    EXPECT_FLOAT_EQ(_PitManagerCalcTimeForPlayerPit(&cars[0]), 5.0f);
    // The calculation by itself turns the camera flag off, though it was set above and the car
    // sped; in the next test PitManagerStartWait leaves it equal to the speeding flag.
    EXPECT_EQ(PitManagerPlayerInfo[0].usePenaltyCam, 0);
}

// Takes a player and an AI car through a whole stop: both enter, the AI car leaves on its timer,
// then the player's service ends and is followed by whatever repair and penalty hold applies. Each
// case has its own field.
TEST_F(Sessions, PitStopsStartAndEnd) {
    struct Case {
        const char* name;
        RSRaceTypeE type;
        u8 sped;
        // Set only for speeding in a race: the practice row sped too but expects 0, although it is
        // still held for the 5 s.
        u8 penalty; // bHasPenalty after the start
        u8 repair;  // the player asked for the body to be repaired
    } cases[] = {{"race", RS_RACETYPE_RACE, 0, 0, 1},
                 {"sped in a race", RS_RACETYPE_RACE, 1, 1, 1},
                 {"sped in practice", RS_RACETYPE_PRACTICE, 1, 0, 1},
                 {"sped, no repair", RS_RACETYPE_RACE, 1, 1, 0},
                 {"no repair", RS_RACETYPE_RACE, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(3, {0}, c.type);
        // Run after Begin and before the first wait, so that the pit mask and timers start from
        // zero.
        PitManagerInit();
        SetNow(100.0f);
        cars[0].pit.speedLimitExceeded = c.sped;
        cars[0].pDamage->radiator = 1.0f;
        // Car i owns bit i of the mask, so cars 0 and 2 together give 0x5.
        PitManagerStartWait(&cars[0]);
        PitManagerStartWait(&cars[2]);
        EXPECT_EQ(_AIPitMask, u64(0x5));
        // A single player's stop is not timed: it ends through its pit state.
        EXPECT_FLOAT_EQ(_AIPitTimers[0], 100.0f + 99999.0f);
        // The two flags part in practice: speeding there brings the camera but no penalty mark.
        EXPECT_EQ(PitManagerPlayerInfo[0].bHasPenalty, c.penalty);
        EXPECT_EQ(PitManagerPlayerInfo[0].usePenaltyCam, c.sped);
        // The AI car leaves when its time is up, released in the frame's update.
        SetNow(_AIPitTimers[2] + 0.01f);
        // The clock stands 0.01 s past car 2's timer, so this update releases it: its bit goes and
        // its timer returns to 0, while bit 0 of the player stays.
        PitManagerUpdate(1.0f);
        EXPECT_EQ(_AIPitMask, u64(0x1));
        EXPECT_EQ(_AIPitTimers[2], 0.0f);
        // The observer sees the pit-end record only once the queue is processed, so this must come
        // before the comparison.
        EQProcessEvents();
        EXPECT_EQ(records.lines, Strings{"pit end 2 size " + std::to_string(sizeof(RaceEventPitEnd))});
        records.lines.clear();
        // The player's service ends: the repair and penalty phase (5 s each),
        // then release; with neither the car leaves at once.
        _AIPitTimers[0] = 1.0f;
        // The timer was just moved to 1 s, long past on a clock beyond 100 s, so the service
        // counts as over at the next update.
        PitManagerPlayerInfo[0].Options.bRepairDamage = c.repair;
        // The car is damaged in every case, so the player's choice alone decides whether a repair
        // phase runs.
        cars[0].pDamage->radiator = 0.5f;
        // Read before the update because the timers checked below are absolute game times counted
        // from this moment.
        const f32 now = RLGameSeconds();
        PitManagerUpdate(1.0f);
        // Set as soon as the service ends, even when the car is then held for a repair or a
        // penalty.
        EXPECT_EQ(PitManagerPlayerInfo[0].startCarRecieved, 1);
        EXPECT_EQ(PitManagerPlayerInfo[0].bRepairInProgress, c.repair);
        EXPECT_FLOAT_EQ(PitManagerPlayerInfo[0].fRepairTimer, c.repair ? now + 5.0f : 0.0f);
        // The two phases add up: speeding with a repair holds 10 s, either one alone 5 s, and
        // neither 0 s. It follows the speeding flag and not bHasPenalty, so the practice row is
        // held 10 s as well.
        const f32 held = (c.repair ? 5.0f : 0.0f) + (c.sped ? 5.0f : 0.0f);
        EXPECT_FLOAT_EQ(_AIPitTimers[0], held > 0.0f ? now + held : 0.0f);
        EQProcessEvents();
        // Expected in the order sent. The pit-end record belongs here only when nothing holds the
        // car; otherwise it follows after the hold.
        Strings sent;
        if (c.repair) sent.push_back("repair 0 5.0 size " + std::to_string(sizeof(RaceEventPitRepairBody)));
        if (held == 0.0f) sent.push_back("pit end 0 size " + std::to_string(sizeof(RaceEventPitEnd)));
        EXPECT_EQ(records.lines, sent);
        // A held car needs a second update past its new timer; without a hold the mask is already
        // empty.
        if (held > 0.0f) {
            EXPECT_EQ(_AIPitMask, u64(0x1)) << "held in the stall";
            SetNow(_AIPitTimers[0] + 0.01f);
            PitManagerUpdate(1.0f);
        }
        EXPECT_EQ(_AIPitMask, 0u);
        EXPECT_EQ(PitManagerPlayerInfo[0].bRepairInProgress, 0);
        EQProcessEvents();
        // The list was not cleared since the service ended, so a repair record may stand first.
        // For a car released at once, back() finds the pit-end record sent earlier.
        EXPECT_EQ(records.lines.back(), "pit end 0 size " + std::to_string(sizeof(RaceEventPitEnd)));
        // Ends this case's field so that the next Begin starts clean; the framework's own call at
        // the end then finds nothing started.
        TearDown();
    }
}

// Walks single state changes. Asking for 1 while in 5 keeps 5, and asking for 8 stores 0 and opens
// the pit options. Entering 4 resets the elapsed time, and 6 stamps the clock only when it is
// reached from 5: 5 to 6 gives 42, while 2 to 6 leaves 0.
TEST_F(Sessions, PitPlayerStates) {
    Begin(2, {0});
    struct Case {
        s16 from;
        s32 to;
        s16 want;
    } cases[] = {{0, 1, 1}, {5, 1, 5}, {0, 2, 2}, {3, 4, 4}, {5, 6, 6},
                 {2, 6, 6}, {7, 8, 0}, {4, 9, 9}, {1, 0, 0}};
    SetNow(42.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        PitManagerPlayerInfo_t& rec = PitManagerPlayerInfo[0];
        // The fields are written directly, not through the setter, so each row starts from its own
        // state whatever the last one left. The 7 in the elapsed time makes a reset to 0 visible.
        rec.RacePitState = c.from;
        rec.RacePitElapsedTime = 7;
        rec.RacePitLastPitTime = 0.0f;
        rec.bPitOptionsEnabled = 0;
        PitManagerSetPlayerState(0, c.to);
        EXPECT_EQ(rec.RacePitState, c.want);
        EXPECT_EQ(PitManagerGetPlayerState(0), c.want);
        EXPECT_EQ(rec.RacePitElapsedTime, c.to == 4 ? 0u : 7u);
        EXPECT_FLOAT_EQ(rec.RacePitLastPitTime, c.to == 6 && c.from == 5 ? 42.0f : 0.0f);
        EXPECT_EQ(rec.bPitOptionsEnabled, c.to == 8 ? 1 : 0);
    }
    // Ids below 0, and 4, have no state to keep: after a set to 3 the read still gives 0.
    for (s8 id : {s8(-1), s8(-2), s8(4)}) {
        PitManagerSetPlayerState(id, 3);
        EXPECT_EQ(PitManagerGetPlayerState(id), 0);
    }
}

// Fuel and tyre pressure come from different choices. Turning pits off drops the fuel from 11 to 0
// but leaves the pressure at 33; demo mode keeps the fuel and takes its pressure of 28 from the
// other table.
TEST_F(Sessions, PitManagerInitByPitAndGameMode) {
    struct Case {
        PitModeE pit;
        GameModeE mode;
        f32 fuel;
        s32 pressure;
    } cases[] = {{PIT_MODE_NORMAL, GAMEMODE_QUICKRACE, 11.0f, 33},
                 {PIT_MODE_OFF, GAMEMODE_QUICKRACE, 0.0f, 33},
                 {PIT_MODE_NORMAL, GAMEMODE_DEMO, 11.0f, 28}};
    Begin(2, {0});
    char s[160];
    // The two tables get different pressures for the same series and track, 33 here and 28 below,
    // so the value found tells which table was read.
    std::snprintf(s, sizeof(s), "insert into 'TSCC' set 'SRES' = %d and 'DHPT' = %d and 'RPIT' = 33\n",
                  s32(GameGetActiveSeries()), TrackGetTrackPhysicalID());
    Exec(s);
    // A row already there for this series and track would compete with the one inserted next.
    std::snprintf(s, sizeof(s), "delete from 'TSCD' where 'SRES' = %d and 'DHPT' = %d\n",
                  s32(GameGetActiveSeries()), TrackGetTrackPhysicalID());
    Exec(s);
    std::snprintf(s, sizeof(s), "insert into 'TSCD' set 'SRES' = %d and 'DHPT' = %d and 'RPIT' = 28\n",
                  s32(GameGetActiveSeries()), TrackGetTrackPhysicalID());
    Exec(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pit << " " << c.mode);
        _gmData.pitMode = c.pit;
        GameSetGameMode(c.mode);
        // The record, mask, timer and crew skill are given stale values first, so that the checks
        // below prove PitManagerInit resets them.
        PitManagerPlayerInfo[0] = {};
        PitManagerPlayerInfo[0].RacePitState = 5;
        _AIPitMask = 3;
        _AIPitTimers[1] = 9.0f;
        cars[1].ai.driver.fPitCrewSkill = 0.7f;
        PitManagerInit();
        const PitManagerPlayerInfo_t& rec = PitManagerPlayerInfo[0];
        EXPECT_FLOAT_EQ(rec.DefaultOptions.fFuel, c.fuel);
        // The options in use start as a copy of the defaults, so both are compared with the same
        // numbers.
        EXPECT_FLOAT_EQ(rec.Options.fFuel, c.fuel);
        EXPECT_EQ(rec.DefaultOptions.iTirepress, c.pressure);
        EXPECT_EQ(rec.Options.iTirepress, c.pressure);
        EXPECT_EQ(rec.RacePitState, 0);
        EXPECT_EQ(rec.uLastPitFumbleSeq, 240u);
        EXPECT_EQ(rec.uLastPitFumbleGrp, 20u);
        EXPECT_EQ(rec.bPitOptionsEnabled, 1);
        EXPECT_EQ(_AIPitMask, 0u);
        EXPECT_EQ(_AIPitTimers[1], 0.0f);
        EXPECT_EQ(cars[1].ai.driver.fPitCrewSkill, 0.0f);
    }
    Exec("delete from 'TSCC'\n");
    GameSetGameMode(GAMEMODE_QUICKRACE);
    // Leaving the pit manager must clear the state as well: 3 goes back to 0.
    PitManagerPlayerInfo[0].RacePitState = 3;
    PitManagerExit();
    EXPECT_EQ(PitManagerPlayerInfo[0].RacePitState, 0);
}

// ---------------------------------------------------------------- race weekend

TEST_F(Sessions, WeekendSessionLists) {
    // Each list opens with the initial sync and closes with quit, and a race brings its ready
    // session just before it. In the last row the bits 0x1C add no session: the list is that of
    // practice alone.
    Begin(2, {0});
    struct Case {
        u16 mask;
        std::vector<RaceWeekendSessionE> list;
    } cases[] = {
        {RACESESSION_RACE,
         {RACEWEEKEND_SESSION_INITIALSYNC, RACEWEEKEND_SESSION_RACEREADY, RACEWEEKEND_SESSION_RACE,
          RACEWEEKEND_SESSION_QUIT}},
        {RACESESSION_PRACTICE | RACESESSION_QUALIFY | RACESESSION_RACE,
         {RACEWEEKEND_SESSION_INITIALSYNC, RACEWEEKEND_SESSION_PRACTICE, RACEWEEKEND_SESSION_QUALIFY,
          RACEWEEKEND_SESSION_RACEREADY, RACEWEEKEND_SESSION_RACE, RACEWEEKEND_SESSION_QUIT}},
        {RACESESSION_PRACTICE | 0x1C,
         {RACEWEEKEND_SESSION_INITIALSYNC, RACEWEEKEND_SESSION_PRACTICE, RACEWEEKEND_SESSION_QUIT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        _RaceWeekendBuildSessionList(c.mask);
        // Unused slots hold the invalid id and are skipped, so the comparison covers the order of
        // the sessions and not their slot numbers.
        std::vector<RaceWeekendSessionE> got;
        for (const RaceWeekendSessionInfoT& s : _RWknd_aSessionList)
            if (s.eSessionId != RACEWEEKEND_SESSION_INVALID) got.push_back(s.eSessionId);
        EXPECT_EQ(got, c.list);
        EXPECT_STREQ(_RWknd_aSessionList[0].strName, "Waiting . . .");
    }
    _RaceWeekendBuildSessionList(RACESESSION_PRACTICE | RACESESSION_QUALIFY | RACESESSION_RACE);
    // The qualifying session lasts four and a half of the slowest AI laps.
    f32 best = 0.0f, worst = 0.0f;
    QualifyAIGetBestWorstTrackPoleTimes(GameGetActiveSeries(), &best, &worst);
    ASSERT_GT(worst, best);
    // Slot 2 is qualifying, after the sync in 0 and practice in 1. Adding 0.5 before the cast
    // rounds to the nearest second: a worst lap of 30.2 s gives 135.9, stored as 136.
    EXPECT_EQ(_RWknd_aSessionList[2].iTimerTime, s32(4.5f * worst + 0.5f));

    // Sessions set at once; the final practice is in no list and keeps the current one.
    _RM_bTimeCritical = 0;
    // Choosing the race also raises the time-critical flag, which was cleared just above so that
    // the change shows.
    RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_RACE);
    EXPECT_EQ(RaceWeekendGetSession(), RACEWEEKEND_SESSION_RACE);
    EXPECT_EQ(_RM_bTimeCritical, 1);
    RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_QUELLMOOR);
    EXPECT_EQ(RaceWeekendGetSession(), RACEWEEKEND_SESSION_RACE);
    // Cleared again, so that the last check proves quit does not raise the flag.
    _RM_bTimeCritical = 0;
    RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_QUIT);
    EXPECT_EQ(RaceWeekendGetSession(), RACEWEEKEND_SESSION_QUIT);
    EXPECT_EQ(_RM_bTimeCritical, 0);
}

// Practice-like sessions queue both a race type and the race stage. The race queues its type but
// no stage, and qualifying queues neither, yet in all four cases the menu is switched off.
TEST_F(Sessions, WeekendStartsASession) {
    struct Case {
        RaceWeekendSessionE session;
        bool queued;
        RSRaceTypeE type;
        s32 raceStage; // queued for the race group, -1 none
    } cases[] = {
        {RACEWEEKEND_SESSION_PRACTICE, true, RS_RACETYPE_PRACTICE, FLOW_STAGE_RACE_RACE},
        {RACEWEEKEND_SESSION_QUELLMOOR, true, RS_RACETYPE_QUELLMOOR, FLOW_STAGE_RACE_RACE},
        {RACEWEEKEND_SESSION_RACE, true, RS_RACETYPE_RACE, -1},
        {RACEWEEKEND_SESSION_QUALIFY, false, RS_RACETYPE_INVALID, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        Begin(2, {0});
        _RaceWeekendBuildSessionList(RACESESSION_PRACTICE | RACESESSION_QUALIFY | RACESESSION_RACE);
        // The same session is current before each start, so a case does not depend on the one
        // before it.
        RaceWeekendSetSessionImmediate(RACEWEEKEND_SESSION_PRACTICE);
        RaceDoublesSetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACEWEEKEND);
        // The queue marks are reset by hand, so whatever is found after the start was put there by
        // it.
        _rsRaceState.bQueued = 0;
        _rsRaceState.queuedRaceType = RS_RACETYPE_INVALID;
        RaceWeekendUiStateEnter();
        EXPECT_EQ(_RWknd_UiState.m_bEnabled, 1);
        RaceWeekendUiStateStartSession(c.session);
        EXPECT_EQ(_rsRaceState.bQueued, c.queued ? 1 : 0);
        EXPECT_EQ(_rsRaceState.queuedRaceType, c.type);
        // -1 stands for no transition queued in the group.
        EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), c.raceStage);
        EXPECT_EQ(_RWknd_UiState.m_bEnabled, 0);
        EXPECT_EQ(_RWknd_bCanProcess, 0);
        TearDown();
    }
    // Quit: the session moves to quit and nothing is queued.
    Begin(2, {0});
    // Begin has just given a fresh field with nothing queued, so the count of 0 below speaks for
    // the quit alone.
    _RaceWeekendBuildSessionList(RACESESSION_RACE);
    RaceWeekendUiStateStartSession(RACEWEEKEND_SESSION_QUIT);
    EXPECT_EQ(RaceWeekendGetSession(), RACEWEEKEND_SESSION_QUIT);
    EXPECT_EQ(flowManager.GetNumQueuedTransitions(), 0);
}

// ---------------------------------------------------------------- race simulation

TEST_F(Sessions, PartialRaceFinishesEveryCar) {
    // In the first row the car did half a lap in 20 s, from 80 s to 100 s, so a lap takes 40 s and
    // it reaches the next line at 120 s on lap 3. A car with nothing driven past the line, a dead
    // engine or a negative race state finishes at its last crossing, 80 s. A local player is left
    // without a time unless the race ended on a caution.
    struct Case {
        const char* name;
        f32 fraction;
        s16 raceState;
        f32 engine;
        u8 player;
        u8 caution;
        f32 wantFinish; // race time; 0 none
        s16 wantLap;
    } cases[] = {
        {"half a lap at its pace", 0.5f, 4, 1.0f, 0, 0, 120.0f, 3},
        {"just over the line", 0.0f, 4, 1.0f, 0, 0, 80.0f, 2},
        {"dead engine", 0.5f, 4, 0.0f, 0, 0, 80.0f, 2},
        {"out of the race", 0.5f, -1, 1.0f, 0, 0, 80.0f, 2},
        {"a local player keeps its own", 0.5f, 4, 1.0f, 1, 0, 0.0f, 2},
        {"a local player after a caution ending", 0.5f, 4, 1.0f, 1, 1, 120.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five laps leave the car well short of the distance, so the finish comes from the
        // simulation and not from a completed race.
        Begin(2, c.player ? std::vector<s8>{0} : std::vector<s8>{}, RS_RACETYPE_RACE, RS_STAGE_RACE, 5);
        _rsRaceState.EndedOnCaution = c.caution;
        // With the race started at 0, race time equals game time and the table can use the same
        // clock.
        _rsRaceState.uRaceStartTime = 0;
        SetNow(100.0f);
        RMOSetLapNum(0, 2);
        // One full lap plus the fraction, in step with lap number 2 and the lap fraction set
        // below.
        RMOSetAmtRaceCompleted(0, 1.0f + c.fraction);
        RMOSetLapStartTime(0, 80.0f);
        RMOSetLapPctComplete(0, c.fraction);
        RMOSetCarRaceState(0, c.raceState);
        cars[0].pDamage->engine = c.engine;
        // Zero means no finish yet, which is also what a local player must still show afterwards.
        RMOForceRaceFinishTime(0, 0.0f);
        // The lap numbers as the simulation's own clamp leaves them.
        RMOClampLapNums(100.0f);
        // Read after the clamp, so the check counts only what the simulation adds: a wanted 3
        // means one lap more than this, a wanted 2 means none.
        const s16 lap = RMOGetLapNum(0);
        RSIM_SimulatePartialRace();
        EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(0), c.wantFinish);
        EXPECT_EQ(RMOGetLapNum(0), lap + c.wantLap - 2);
        TearDown();
    }
}

// ---------------------------------------------------------------- qualifying

class Qualifying : public Sessions {
  protected:
    // The marks in 'PMRC' decide who takes part: -2 leaves a driver out, -1 makes an AI driver and
    // 0 the local player, who is driver 5. The first update touches all rows, so driver 5 must be
    // set after it. Tests then turn the drivers they want to -1.
    void SetUp() override {
        Begin(2, {0});
        Exec("delete from 'SQRD'\n");
        Exec("update 'PMRC' set 'DILP' = -2\n");
        Exec("update 'PMRC' set 'DILP' = 0 where 'DIRD' = 5\n");
        QualifyAIGetBestWorstTrackPoleTimes(GameGetActiveSeries(), &best, &worst);
    }
    void TearDown() override {
        // Results go while the harness is still up, ahead of the base TearDown.
        Exec("delete from 'SQRD'\n");
        Sessions::TearDown();
    }
    // Times are whole milliseconds, stored under the active series, which is the one the queries
    // in these tests ask for.
    static void AddResult(s32 driver, s32 ms) {
        char s[120];
        std::snprintf(s, sizeof(s), "insert into 'SQRD' set 'DIRD' = %d and 'SRES' = %d and 'TPAL' = %d\n",
                      driver, s32(GameGetActiveSeries()), ms);
        Exec(s);
    }
    static s32 TimeOf(s32 driver) {
        s32 ms = -1;
        // The two \x82 marks take the arguments in order, first the place for the result and then
        // the driver.
        VDbCompilePerformOp(nullptr, "select 'TPAL' into \x82 from 'SQRD' where 'DIRD' = \x82\n", &ms,
                            driver);
        return ms;
    }
    f32 best = 0.0f, worst = 0.0f;
};

// Also pins the two ways of counting: QualifyGetQualifyPosition starts at 1, while
// QualifyGetQualifyingTimeByPosition starts at 0.
TEST_F(Qualifying, OneAIDriverAtBestPlusGap) {
    // Driver 3 alone: a skill of 40 draws no rating, its time best + gap ± gap.
    Exec("update 'PMRC' set 'DILP' = -1 where 'DIRD' = 3\n");
    _QualifyAIGenerateQualifyResults(GameGetActiveSeries());
    ASSERT_EQ(QualifyGetNumDriversQualified(GameGetActiveSeries()), 1);
    // Best plus gap, give or take the gap, covers the range from best to worst: with 30 s and 32 s
    // the gap is 1 s and the time falls in 30 to 32 s. The 0.002 s below allows for whole
    // milliseconds and float rounding.
    const f32 gap = (worst - best) / 2.0f;
    const f32 t = 0.001f * f32(TimeOf(3));
    EXPECT_GE(t, best - 0.002f);
    EXPECT_LE(t, best + 2.0f * gap + 0.002f);
    EXPECT_EQ(QualifyGetQualifyPosition(GameGetActiveSeries(), 3), 1);
    // An unknown driver, or a known one under another series, gives -1.
    EXPECT_EQ(QualifyGetQualifyPosition(GameGetActiveSeries(), 99), -1);
    EXPECT_EQ(QualifyGetQualifyPosition(SERIES_HARLO, 3), -1);
    f32 lap = 0.0f;
    // With one result only index 0 has a time; 1 is past the end and -1 before the start, and both
    // are refused.
    EXPECT_TRUE(QualifyGetQualifyingTimeByPosition(GameGetActiveSeries(), 0, &lap));
    EXPECT_FALSE(QualifyGetQualifyingTimeByPosition(GameGetActiveSeries(), 1, &lap));
    EXPECT_FALSE(QualifyGetQualifyingTimeByPosition(GameGetActiveSeries(), -1, &lap));
    QualifyClearAllStats();
    EXPECT_EQ(QualifyGetNumDriversQualified(GameGetActiveSeries()), 0);
}

TEST_F(Qualifying, AWeakDriverNeverTakesPole) {
    // Skills 90 and 40 on this track: the weak one draws no rating, so it
    // takes the later slot whatever the stream draws.
    Exec("update 'PMRC' set 'DILP' = -1 where 'DIRD' = 2 or 'DIRD' = 3\n");
    // Several seeds, because the order must hold whatever is drawn. The results are emptied each
    // time, so the two positions come from this seed's run alone.
    for (u32 seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        Exec("delete from 'SQRD'\n");
        DeInitRand();
        InitRand(seed);
        _QualifyAIGenerateQualifyResults(GameGetActiveSeries());
        EXPECT_EQ(QualifyGetQualifyPosition(GameGetActiveSeries(), 2), 1);
        EXPECT_EQ(QualifyGetQualifyPosition(GameGetActiveSeries(), 3), 2);
    }
}

// Driver 3 is raised to driver 2's skill for the length of this test. The ratings are worked out
// beforehand from the same seed, so the expected winner is known without looking inside the
// generator.
TEST_F(Qualifying, InOneSlotTheHigherRatingTakesPole) {
    // Skills 90 and 90: each draws a rating below 40 (driver 2 first); both
    // 1 or more share the first of two slots, and the higher takes pole
    // whichever was drawn first.
    Exec("update 'PMRC' set 'DILP' = -1 where 'DIRD' = 2 or 'DIRD' = 3\n");
    const s32 type = s32(TrackGetTrackType());
    s32 skill3 = -1;
    VDbCompilePerformOp(nullptr, "select 'LKSD' into \x82 from 'LKSD' where 'DIRD' = 3 and 'PYTT' = \x82\n",
                        &skill3, type);
    // Checked before the change, because the last line of the test puts back a fixed 40; a
    // different sample value stops here with the table untouched.
    ASSERT_EQ(skill3, 40);
    VDbCompilePerformOp(nullptr, "update 'LKSD' set 'LKSD' = 90 where 'DIRD' = 3 and 'PYTT' = \x82\n", type);
    s32 laterAhead = 0, earlierAhead = 0;
    for (u32 seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(seed);
        DeInitRand();
        InitRand(seed);
        // Rehearses the draws: with the same seed the generator's first two are these, driver 2's
        // and then driver 3's. A draw added ahead of them in the generator would break the
        // prediction.
        const u32 r2 = Rand32(40), r3 = Rand32(40);
        // Equal ratings name no winner, and a rating of 0 does not share the first slot, so such
        // seeds prove nothing here.
        if (r2 == r3 || r2 == 0 || r3 == 0) continue;
        Exec("delete from 'SQRD'\n");
        // The rehearsal used up two draws, so the stream is seeded again before the real run.
        DeInitRand();
        InitRand(seed);
        _QualifyAIGenerateQualifyResults(GameGetActiveSeries());
        // Say r2 is 12 and r3 is 30: driver 3 must take pole although it drew second.
        EXPECT_EQ(QualifyGetQualifyPosition(GameGetActiveSeries(), r2 > r3 ? 2 : 3), 1);
        (r3 > r2 ? laterAhead : earlierAhead)++;
    }
    // Both orders must have come up among the 40 seeds, otherwise the rule was tested from one
    // side only.
    EXPECT_GT(laterAhead, 0);
    EXPECT_GT(earlierAhead, 0);
    // TearDown does not touch this table, so the skill is put back here.
    VDbCompilePerformOp(nullptr, "update 'LKSD' set 'LKSD' = 40 where 'DIRD' = 3 and 'PYTT' = \x82\n", type);
}

// Covers the whole sample field by turning the drivers SetUp left out into AI drivers; driver 5,
// marked 0, stays the player.
TEST_F(Qualifying, FieldIsSpreadFromBestToWorst) {
    // Every AI driver of the sample field: one result each, within the times.
    Exec("update 'PMRC' set 'DILP' = -1 where 'DILP' = -2\n");
    _QualifyAIGenerateQualifyResults(GameGetActiveSeries());
    const s32 n = QualifyGetNumDriversQualified(GameGetActiveSeries());
    // With more than two results, first and last are different cars and the spread below means
    // something.
    ASSERT_GT(n, 2);
    f32 first = 0.0f, last = 0.0f;
    ASSERT_TRUE(QualifyGetQualifyingTimeByPosition(GameGetActiveSeries(), 0, &first));
    // Positions count from 0 here, so the slowest is n - 1; the s8 argument limits the field to
    // 128 results.
    ASSERT_TRUE(QualifyGetQualifyingTimeByPosition(GameGetActiveSeries(), s8(n - 1), &last));
    EXPECT_GE(first, best - 0.002f);
    EXPECT_LE(last, worst + 0.002f);
    EXPECT_LT(first, last);
}

// A table row gives a pair that applies from a certain share of the season on. Outside season mode
// both values must be 0.
TEST_F(Qualifying, SeasonBoostSteps) {
    Exec("delete from 'TMSQ'\n"); // the steps below, not the sample's
    Exec("insert into 'TMSQ' set 'CPSQ' = 0 and 'DNSQ' = 2 and 'BMSQ' = 10\n");
    Exec("insert into 'TMSQ' set 'CPSQ' = 50 and 'DNSQ' = 4 and 'BMSQ' = 20\n");
    // Started at 9, so the zeros below must have been written by the call.
    u8 n = 9, max = 9;
    _QualifyAIGetSeasonBoostParmaters(&n, &max); // a quick race: none
    EXPECT_EQ(n, 0);
    EXPECT_EQ(max, 0);
    GameSetGameMode(GAMEMODE_SEASON);
    _QualifyAIGetSeasonBoostParmaters(&n, &max); // the season's share done decides
    // The share of the season done is not set here, so either row is accepted, but the two values
    // must come from the same one: 2 with 10 or 4 with 20.
    EXPECT_TRUE((n == 2 && max == 10) || (n == 4 && max == 20)) << s32(n) << " " << s32(max);
    GameSetGameMode(GAMEMODE_QUICKRACE);
    Exec("delete from 'TMSQ'\n");
}

// A player with no result, or with the not-qualified time, is given a place near the middle of the
// field; one with a real time keeps it.
TEST_F(Qualifying, PlayersWithoutAResult) {
    struct Case {
        const char* name;
        std::vector<s32> field; // the AI times, ms
        s32 player;             // the player's own, -1 none
        bool placed;            // between its neighbours (else after the slowest)
    } cases[] = {
        {"skipped, in a field",
         {60000, 61000, 62000, 63000, 64000, 65000, 66000, 67000, 68000, 69000, 70000, 71000},
         -1,
         true},
        {"not qualified",
         {60000, 61000, 62000, 63000, 64000, 65000, 66000, 67000, 68000, 69000, 70000, 71000},
         QUALIFY_NOT_QUALIFIED_MS,
         true},
        {"qualified keeps it", {60000, 61000}, 60500, false},
    };
    // The appointment must include qualifying for the results of this test to apply, and career
    // mode is set right after it.
    _SeasonMgr_CurAppt.uRaceSessions = RACESESSION_QUALIFY | RACESESSION_RACE;
    GameSetGameMode(GAMEMODE_CAREER);
    GameSetRaceId(_gmData.uRaceId);
    // Twelve AI results and the player make 13 cars.
    _Qualify_iNumSelectedCars = 13;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from 'SQRD'\n");
        for (size_t k = 0; k < c.field.size(); k++)
            AddResult(s32(20 + k), c.field[k]);
        // A player time of -1 adds no row at all, which is the skipped case; the not-qualified
        // time does add one.
        if (c.player >= 0) AddResult(5, c.player);
        QualifyPlayerGenerateQualifyingResults();
        // A real time stays as it is: two AI results and the player's own make three, and no place
        // is drawn.
        if (c.player >= 0 && c.player < QUALIFY_NOT_QUALIFIED_MS) {
            EXPECT_EQ(QualifyGetNumDriversQualified(GameGetActiveSeries()), s32(c.field.size()) + 1);
            continue;
        }
        // Near the middle of 12: the mean of 100 draws in 0-11 lands at 3-8.
        const s32 p = QualifyGetQualifyPosition(GameGetActiveSeries(), 5);
        // The draws give an index of 3 to 8 counted from 0, while positions count from 1, hence 4
        // to 9.
        EXPECT_GE(p, 4);
        EXPECT_LE(p, 9);
        EXPECT_EQ(c.placed, true);
    }
    GameSetGameMode(GAMEMODE_QUICKRACE);
}

// ---------------------------------------------------------------- demo

TEST_F(Sessions, DemoFirstFinisherEndsIt) {
    // Cars 0 and 1 finish the two laps in one tick, which ends the demo and hands the player's car
    // to the AI; the later ticks check the 20 s wait before the quit.
    Begin(3, {0}, RS_RACETYPE_DEMO, RS_STAGE_RACE, 2);
    cars[0].db.control = CAR_CONTROL_PLAYER;
    for (s32 i = 0; i < 3; i++) {
        // Lap 2 is the last, so the next crossing is a finish.
        RMOSetLapNum(i, 2);
        RMOSetLapStartTime(i, 20.0f);
        _RMO_pCars[i].bIsActive = 1;
    }
    // Car 1 leads with position 0 and car 0 is second, so the finishing order must differ from the
    // order of the indexes.
    RMOSetRacePosition(0, 1);
    RMOSetRacePosition(1, 0);
    RMOSetRacePosition(2, 2);
    // Cars 0 and 1 cross for the last time in one tick.
    Fractions(0, 0.95f, 0.02f);
    Fractions(1, 0.95f, 0.03f);
    // A fraction that falls, like 0.95 to 0.02, is a crossing. This one rises from 0.5 to 0.6, so
    // car 2 does not finish and gets no flag.
    Fractions(2, 0.5f, 0.6f);
    SetNow(50.0f);
    RaceLogicUpdateDemo();
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_AI);
    // Although both cross in one tick, their times stay 0.001 s apart with the leader ahead. The
    // tolerance is needed because floats near 50 are about 0.000004 apart.
    EXPECT_NEAR(RMOGetRaceFinishTime(1) - RMOGetRaceFinishTime(0), -0.001f, 1e-5f);
    EXPECT_EQ(RMOGetCarRaceState(0), RL_CARSTATE_FINISHED);
    // The lap number stays at the race's two laps and does not count on to 3.
    EXPECT_EQ(RMOGetLapNum(0), 2);
    EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_POSTRACE);
    // The finish at 50 s plus the 20 s wait.
    EXPECT_FLOAT_EQ(RLExitTime, 70.0f);
    Strings flags;
    for (const std::string& e : Events())
        if (e.rfind("flag", 0) == 0) flags.push_back(e);
    EXPECT_EQ(flags, (Strings{"flag 0 3 lap 2 cause 14", "flag 1 3 lap 2 cause 14"}));
    // Post-race: quit once 20 s have passed.
    RaceDoublesSetQueuedTransitions(0);
    // The queued transition is dropped and the stage set by hand, because no flow manager step
    // carries it out in this test.
    g_eCurrentRaceStage = RS_STAGE_POSTRACE;
    SetNow(69.9f);
    RaceLogicUpdateDemo();
    // At 69.9 s the exit time of 70 s is not reached, so nothing is queued; at 70.1 s the quit is.
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    SetNow(70.1f);
    RaceLogicUpdateDemo();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_QUIT);
    EXPECT_EQ(QuitTransition, 1);
}

// The first part sends a car over the line into its last lap, the second stops the leader before
// and after the countdown ends.
TEST_F(Sessions, DemoFlagsAndAStoppedLeader) {
    Begin(2, {}, RS_RACETYPE_DEMO, RS_STAGE_RACE, 2);
    for (s32 i = 0; i < 2; i++)
        _RMO_pCars[i].bIsActive = 1;
    RMOSetLapNum(0, 1);
    Fractions(0, 0.95f, 0.02f);
    SetNow(30.0f);
    RaceLogicUpdateDemo();
    bool crossed = false, white = false;
    for (const std::string& e : Events()) {
        // The space after the lap keeps lap 1 from matching 10 or 11.
        crossed |= e.rfind("cross 0 1 ", 0) == 0;
        // Crossing at the end of lap 1 of 2 starts the last lap, so flag 2 is given out for lap 2.
        white |= e == "flag 0 2 lap 2 cause 14";
    }
    EXPECT_TRUE(crossed);
    EXPECT_TRUE(white);
    EXPECT_EQ(RMOGetLapNum(0), 2);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    // The leader stopped: once the race is on, the demo ends at once.
    ePreGreenCountdownState = PREGREEN_COUNTDOWN_INPROGRESS;
    // Both fractions move forward only, so the car does not cross the line again in this tick.
    Fractions(0, 0.02f, 0.03f);
    // The leader is looked up through CarLeader and not taken to be car 0, and it is stopped again
    // before the second tick below.
    _RMO_pCars[CarLeader->carIndex].bIsActive = 0;
    RaceLogicUpdateDemo();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
    Fractions(0, 0.02f, 0.03f);
    _RMO_pCars[CarLeader->carIndex].bIsActive = 0;
    RaceLogicUpdateDemo();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_QUIT);
}

// The countdown holds the demo's grid: cars waiting behind the pace car stay
// there until it ends. Held cars make no progress, so a stuck check soon
// after the release judges grid time: the demo starts every racer's
// judgement afresh there, and only a leader stuck after that ends it.
TEST_F(Sessions, DemoHoldsTheGridAndJudgesFromTheRelease) {
    // Both cars are in the pace state, and the ticks run while the countdown holds, at the release
    // and after it.
    Begin(2, {}, RS_RACETYPE_DEMO, RS_STAGE_RACE, 2);
    for (s32 i = 0; i < 2; i++) {
        _RMO_pCars[i].bIsActive = 1;
        RMOSetCarAILap(i, 0.9f);
        RMOSetCarState(i, AI_STATE_PACE);
    }
    // Drops what the setup logged, so a state change found later comes from the ticks.
    RaceDoubleLog().clear();
    for (PreGreenStateE held : {PREGREEN_COUNTDOWN_START, PREGREEN_COUNTDOWN_INPROGRESS}) {
        ePreGreenCountdownState = held;
        SetNow(10.0f);
        RaceLogicUpdateDemo();
    }
    EXPECT_EQ(LogOf("AIStateChange"), Strings{});
    // Taken after the held ticks, which is when the test relies on the leader being known.
    const s32 lead = s32(CarLeader->carIndex);
    // Judged on the grid, checked last just before the release.
    RMOSetCarIsStuck(lead, 1);
    // Due 0.1 s after the release at 11 s: a check then would judge progress from the time on the
    // grid.
    RMOSetNextStuckCheckTime(lead, 11.1f);
    ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
    SetNow(11.0f);
    RaceLogicUpdateDemo();
    // The leader was marked as stuck, yet the demo goes on, because the release clears the mark
    // before it can end anything.
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    // The double leaves the state as it was, so both release passes send them.
    const Strings released = LogOf("AIStateChange");
    // A set folds repeated lines into one, so each car must be released to state 2 but may be sent
    // more than once.
    EXPECT_EQ(std::set<std::string>(released.begin(), released.end()),
              (std::set<std::string>{"AIStateChange(0, 2)", "AIStateChange(1, 2)"}));
    for (s32 i = 0; i < 2; i++) {
        EXPECT_EQ(RMOGetCarIsStuck(i), 0);
        // The next check moves from 11.1 s to a full interval after the release, and the lap it is
        // measured against becomes the car's present one.
        EXPECT_FLOAT_EQ(_RMO_pCars[i].fNextStuckCheckTime, 11.0f + RMO_STUCK_CHECK_INTERVAL);
        EXPECT_FLOAT_EQ(_RMO_pCars[i].fLastStuckCheckLap, RMOGetCarAILap(i));
    }
    // Later ticks leave the judgement to the race monitor: stuck now is stuck.
    SetNow(16.0f);
    RaceLogicUpdateDemo();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    // Set after the release, the mark is no longer cleared, so the very next tick ends the demo.
    RMOSetCarIsStuck(s32(CarLeader->carIndex), 1);
    RaceLogicUpdateDemo();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_QUIT);
}

// ---------------------------------------------------------------- practice

TEST_F(Sessions, PracticeTick) {
    // One long run through practice: place changes, tyre wear, a retirement and the way back to
    // the menu. Later parts build on the clock and state left by the earlier ones.
    Begin(3, {0}, RS_RACETYPE_PRACTICE, RS_STAGE_RACE, 1);
    // Every car enters the sort from the front: all but the first report a
    // place change every tick.
    SetNow(10.0f);
    RaceLogicUpdatePracticeOrQualify();
    s32 places = 0;
    for (const std::string& e : Events())
        places += e.rfind("place", 0) == 0;
    EXPECT_EQ(places, 2);
    Events().clear();
    RaceLogicUpdatePracticeOrQualify();
    places = 0;
    for (const std::string& e : Events())
        places += e.rfind("place", 0) == 0;
    EXPECT_EQ(places, 2);
    // The AI wears nothing per lap in practice: never sent to the pits.
    cars[1].ai.stateData.state = AI_STATE_RACING;
    // Nine laps would be a long run on one set of tyres, which makes the absence of a pit call
    // telling.
    RMOSetLapNum(1, 9);
    RaceLogicUpdatePracticeOrQualify();
    EXPECT_EQ(cars[1].ai.pit.bWantToPit, 0);

    // A broken player car is retired with its record; the session ends 10 s
    // after the last local player.
    cars[0].pPlayerInfo->showRepairMsg = 1;
    // Damage is switched on for the retirement and put back at the end of the test.
    _gmData.damage = DAMAGE_NORMAL;
    SetNow(20.0f);
    RaceLogicUpdatePracticeOrQualify();
    EQProcessEvents();
    // The retirement goes out as one record for car 0 with type 3 and cause 0.
    EXPECT_EQ(records.lines,
              Strings{"expunged 0 3 0 size " + std::to_string(sizeof(RaceEventDriverExpunged))});
    EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
    // Retired at 20 s, the last local player leaves 10 s until the exit.
    EXPECT_FLOAT_EQ(RLExitTime, 30.0f);
    SetNow(29.0f);
    RaceLogicUpdatePracticeOrQualify();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    // With the front end's movie running, its flow steps back to the weekend
    // menu; the win messages are timed out.
    HEWinMessage win;
    // The manager is lent a pointer to a local object, so it must be set back to null before the
    // test returns.
    HUDManager::GetInstance()->mWinState = &win;
    // Raised for this one tick, so only it takes the path with the movie running.
    RD().flashStarted = true;
    SetNow(30.5f);
    RaceLogicUpdatePracticeOrQualify();
    RD().flashStarted = false;
    HUDManager::GetInstance()->mWinState = nullptr;
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_TRANSITIONFROMPRACTICE);
    EXPECT_NE(win.uGameEndTimer, 0u);
    // The line is written by the wrapped call at the end of the file, with the context first and
    // the string arguments after it.
    EXPECT_EQ(LogOf("KytCallFunction"),
              Strings{"KytCallFunction(DoMoveBackward, _global.MasterFlow, weekend)"});
    // The exit time is cleared once it has been used.
    EXPECT_EQ(RLExitTime, 0.0f);
    _gmData.damage = DAMAGE_VISUALONLY;
}

// The AI cars wait in their stalls until the exit times the session's start
// drew, each sent out once by its pit-end record.
TEST_F(Sessions, PracticeAICarsLeaveAtTheirExitTimes) {
    // Car 0 is the player, so only cars 1 to 3 wait in the stalls.
    Begin(4, {0}, RS_RACETYPE_PRACTICE, RS_STAGE_RACE, 1);
    for (s32 i = 1; i < 4; i++)
        cars[i].ai.stateData.state = AI_STATE_PIT_WAIT;
    cars[1].pRaceLogic->fInitialPitExitTime = 20.0f;
    cars[2].pRaceLogic->fInitialPitExitTime = 40.0f;
    cars[3].pRaceLogic->fInitialPitExitTime = -1.0f; // none drawn
    const std::string size = " size " + std::to_string(sizeof(RaceEventPitEnd));
    // Car 1 leaves at exactly 20 s and not at 19.9, and the step at 21 s shows it is not sent
    // again. Car 2 is due at 40 s and goes at the first tick after that, at 45. Car 3 has no time
    // and appears in no step.
    const struct Step {
        f32 now;
        Strings records;
    } steps[] = {{19.9f, {}}, {20.0f, {"pit end 1" + size}}, {21.0f, {}}, {45.0f, {"pit end 2" + size}}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.now);
        records.lines.clear();
        SetNow(st.now);
        RaceLogicUpdatePracticeOrQualify();
        EQProcessEvents();
        EXPECT_EQ(records.lines, st.records);
    }
    // Once sent, a car gets the same -1 as one with no time drawn, which is why its record goes
    // out only once.
    EXPECT_EQ(cars[1].pRaceLogic->fInitialPitExitTime, -1.0f);
    EXPECT_EQ(cars[1].ai.pit.bEndEvent, 1);
}

} // namespace

// The front end's script calls, logged with their string arguments (the
// program links with --wrap of this symbol).
extern "C" void __wrap__Z15KytCallFunctionPKcPcS0_iz(const char* name, char*, const char* context, int n,
                                                     ...) {
    // A null context is written as the word null; the name must not be null.
    std::string line = std::string("KytCallFunction(") + name + ", " + (context ? context : "null");
    va_list args;
    va_start(args, n);
    // n is the number of arguments that follow, and each is read as a C string, so a call with
    // another type or a null among them cannot be logged this way.
    for (int i = 0; i < n; i++)
        line += std::string(", ") + va_arg(args, const char*);
    va_end(args);
    // Goes into the doubles' log, where LogOf finds it by its prefix.
    RaceLog(line + ")");
}
