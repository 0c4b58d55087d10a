// Race monitor per-car facts: reduced-rate updates, activity, laps, the
// position average, stability, extents, session resets and counters; and,
// through the harness, stuck detection and the pack-leader award.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "harness.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racedoubles.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"

namespace {

// Cars stand 1% of a lap apart from 0.1 on, all on lap 1. The single segment of 100000 ticks
// outlasts every test here, and n has to stay below 90 for the fractions to remain under 1.
std::vector<rmh::Script> Field(s32 n, f32 speed = 0.0f) {
    std::vector<rmh::Script> s;
    for (s32 i = 0; i < n; i++)
        s.push_back({0.1f + 0.01f * f32(i), 1, {{100000, speed, 0.0f}}});
    return s;
}

// The tests mostly call RMOProcess themselves instead of running frames: a frame would place the
// cars from their scripts again and overwrite the state set by hand.
class RaceMonitor : public ::testing::Test {
  protected:
    void Start(s32 n, const rmh::Options& o = {}) {
        rmh::Begin(Field(n), o);
        started = true;
    }
    // Runs after a failed assertion too, so the race is stopped before the next test begins its
    // own.
    void TearDown() override {
        if (started) rmh::End();
    }
    bool started = false;
};

// Cars whose quarter-rate update ran (an active car leaves the pits) and
// whose eighth-rate update ran (the stuck check sets its next time).
void RateCars(s32 n, std::vector<s32>* quarter, std::vector<s32>* eighth) {
    for (s32 i = 0; i < n; i++) {
        // Marker values: an update that runs overwrites them, one that is skipped leaves them.
        // This is how a single call reveals which cars it handled.
        _RMO_pCars[i].bIsInPits = 7;
        _RMO_pCars[i].fNextStuckCheckTime = -1.0f;
    }
    RMOProcess();
    quarter->clear(), eighth->clear();
    for (s32 i = 0; i < n; i++) {
        if (_RMO_pCars[i].bIsInPits == 0) quarter->push_back(i);
        if (_RMO_pCars[i].fNextStuckCheckTime != -1.0f) eighth->push_back(i);
    }
}

// Tick 0 updates every car. After that a car's turn comes when its index matches the tick modulo 4
// or 8: tick 1 takes 1, 5, 9 and of those 1 and 9 at the eighth rate. Eleven cars are enough to
// give each of these ticks two eighth-rate cars.
TEST_F(RaceMonitor, ReducedRateCarsByTick) {
    Start(11);
    std::vector<s32> q, e;
    RateCars(11, &q, &e);
    EXPECT_EQ(q, (std::vector<s32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(e, q);
    RateCars(11, &q, &e);
    EXPECT_EQ(q, (std::vector<s32>{1, 5, 9}));
    EXPECT_EQ(e, (std::vector<s32>{1, 9}));
    RateCars(11, &q, &e);
    EXPECT_EQ(q, (std::vector<s32>{2, 6, 10}));
    EXPECT_EQ(e, (std::vector<s32>{2, 10}));
}

TEST_F(RaceMonitor, ActivityRule) {
    Start(2);
    // Being out of the race makes an ordinary car inactive in the race stage, but not in the intro
    // or before the green. The pace-car-out state makes a car inactive under green and not under
    // yellow, and a car of the pace type stays active even when out.
    struct Row {
        const char* name;
        RSRaceStageE stage;
        AICarStateE state;
        RSFlagE flag;
        bool pace, out;
        u8 active;
    } rows[] = {
        {"racing", RS_STAGE_RACE, AI_STATE_RACING, RS_FLAG_GREEN, false, false, 1},
        {"out of the race", RS_STAGE_RACE, AI_STATE_RACING, RS_FLAG_GREEN, false, true, 0},
        {"out of the race in the intro", RS_STAGE_INTRO, AI_STATE_RACING, RS_FLAG_GREEN, false, true, 1},
        {"out of the race before the green", RS_STAGE_PREGREEN, AI_STATE_RACING, RS_FLAG_GREEN, false, true,
         1},
        {"pace car out, green", RS_STAGE_RACE, AI_STATE_PACE_CAR_OUT, RS_FLAG_GREEN, true, false, 0},
        {"pace car out, yellow", RS_STAGE_RACE, AI_STATE_PACE_CAR_OUT, RS_FLAG_YELLOW, false, true, 1},
        {"pace car out of the race", RS_STAGE_RACE, AI_STATE_PACE, RS_FLAG_GREEN, true, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every input is written for each row, so none is inherited from the row before.
        g_eCurrentRaceStage = r.stage;
        _rsRaceState.Flag = r.flag;
        RMOSetCarState(1, r.state);
        cars[1].pInfo->carType = r.pace ? CARTYPE_PACE : CARTYPE_STOCK_CAR;
        cars[1].ai.Teleported.bOutOfGame = r.out;
        // One call per row is enough although the ticks advance from row to row: activity is
        // refreshed on every tick, not at the reduced rate.
        RMOProcess();
        EXPECT_EQ(_RMO_pCars[1].bIsActive, r.active);
    }
}

TEST_F(RaceMonitor, WrongWayLapIsOneLapLess) {
    Start(1);
    RMOSetLapNum(0, 3);
    RMOProcess();
    const f32 pct = RMOGetLapPctComplete(0);
    EXPECT_FLOAT_EQ(RMOGetCarAILap(0), 3.0f + pct);
    // Lap 1 is the first lap, so the distance counts one lap less than the lap number: lap 3 at
    // 0.1 is 3.1 as the AI lap but 2.1 track lengths. The wrong-way mark takes one more off both.
    EXPECT_NEAR(RMOGetCurrentLapDistance(0), (2.0f + pct) * rmh::TrackLength(), 0.01f);
    RMOSetFinishedLapWrongWayOnce(0, 1);
    RMOProcess();
    EXPECT_FLOAT_EQ(RMOGetCarAILap(0), 2.0f + pct);
    EXPECT_NEAR(RMOGetCurrentLapDistance(0), (1.0f + pct) * rmh::TrackLength(), 0.01f);
    // With the wrong-way mark still set, lap 0 would work out at about -1.9 track lengths. No
    // RMOProcess runs in between, so the getter itself has to use the new lap number.
    RMOSetLapNum(0, 0);
    EXPECT_EQ(RMOGetCurrentLapDistance(0), 0.0f); // never below 0
}

TEST_F(RaceMonitor, LapNumberCapAndPositionAverage) {
    Start(1);
    RMOSetLapNum(0, 1200);
    EXPECT_EQ(RMOGetLapNum(0), 999);
    RMOSetLapNum(0, 998);
    EXPECT_EQ(RMOGetLapNum(0), 998);
    RMOInitRaceLogicData(&cars[0], 4, 4);
    EXPECT_FLOAT_EQ(_RMO_pCars[0].fRacePositionAvg, 4.0f);
    RMOSetRacePosition(0, 0);
    // Each new position weighs a quarter: (3 * 4 + 0) / 4 = 3, then (3 * 3 + 0) / 4 = 2.25.
    EXPECT_FLOAT_EQ(_RMO_pCars[0].fRacePositionAvg, 3.0f);
    RMOSetRacePosition(0, 0);
    EXPECT_FLOAT_EQ(_RMO_pCars[0].fRacePositionAvg, 2.25f);
}

TEST_F(RaceMonitor, Stability) {
    Start(1);
    // The values fit (1 + cosine) / 2 of the angle between nose and velocity: 1 ahead, 0.5
    // sideways, 0 backwards. A nearly still car counts as stable whatever its direction, and
    // reverse gear turns the comparison round.
    struct Row {
        const char* name;
        Vec4_t v;
        s8 gear;
        f32 stability;
    } rows[] = {
        {"straight ahead", {0, 2, 0, 0}, 1, 1.0f},
        {"backwards", {0, -2, 0, 0}, 1, 0.0f},
        {"sideways", {2, 0, 0, 0}, 1, 0.5f},
        {"still", {0.05f, 0.05f, 0, 0}, 1, 1.0f},
        {"backwards in reverse gear", {0, -2, 0, 0}, 5, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PhysObj_t* o = cars[0].pPhysObj;
        o->ForwardDirCopy = Vec4_t{0, 1, 0, 0};
        o->linear_velocity = r.v;
        cars[0].pPhysics->gear = r.gear;
        _RMO_uTick = 0; // every car at the quarter rate
        RMOProcess();
        EXPECT_NEAR(_RMO_pCars[0].fStability, r.stability, 1e-6f);
    }
}

TEST_F(RaceMonitor, ExtentsStraightAndAcross) {
    Start(1);
    RMOProcess();
    const AILine_t* line = cars[0].ai.pCurLine;
    const f32 io = 5.0f;
    // A private copy of the line point, so that the in-out can be set without changing the one the
    // harness filled.
    AILine_t cur = *line;
    cur.inOut = io;
    cars[0].ai.pCurLine = &cur;
    f32* m = cars[0].pPhysObj->OrientPos.m;
    // Car lateral along the line's lateral vector: half the width each way.
    m[0] = line->latVec.vx, m[4] = line->latVec.vy, m[1] = line->fwdVec.vx, m[5] = line->fwdVec.vy;
    RMOComputeCarExtents(0);
    // Half the width is 3.28084 ft, so at 5 ft across the car reaches from about 1.72 to 8.28 ft.
    EXPECT_NEAR(RMOGetCarInExtent(0), io - 3.28084f, 1e-4f);
    EXPECT_NEAR(RMOGetCarOutExtent(0), io + 3.28084f, 1e-4f);
    // Turned 90 degrees: the car's length lies across the line.
    m[0] = line->fwdVec.vx, m[4] = line->fwdVec.vy, m[1] = -line->latVec.vx, m[5] = -line->latVec.vy;
    RMOComputeCarExtents(0);
    // Now half the length, 6.56168 ft, counts instead: from about -1.56 to 11.56 ft, so the inner
    // extent may be negative.
    EXPECT_NEAR(RMOGetCarInExtent(0), io - 6.56168f, 1e-4f);
    EXPECT_NEAR(RMOGetCarOutExtent(0), io + 6.56168f, 1e-4f);
    // The copy is a local, so the car must have its own line point back before the fixture ends
    // the race.
    cars[0].ai.pCurLine = const_cast<AILine_t*>(line);
}

TEST_F(RaceMonitor, SessionResetKeepsAFastestLap) {
    Start(2);
    // One car has a real time and the other 0, which the reset treats as no time and replaces with
    // the no-time value.
    RMOSetFastestLapTime(0, 33.5f);
    RMOSetFastestLapTime(1, 0.0f);
    _RMO_CarHistDb[0].uRaceFinishPosition = 2;
    _RMO_CarHist[0].iLapPositions[7] = 3;
    // Every player's HUD left in post-race mode by the last race.
    HEFade fades[4];
    // The HUD manager outlives this test and the fades do not, which is why the pointers are
    // cleared again below.
    for (s32 p = 0; p < 4; p++) {
        fades[p].mPostraceMode = true;
        HUDManager::GetInstance()->mFade[p] = &fades[p];
    }
    RMOInitLogicData();
    for (s32 p = 0; p < 4; p++) {
        EXPECT_FALSE(fades[p].mPostraceMode) << p;
        HUDManager::GetInstance()->mFade[p] = nullptr;
    }
    EXPECT_EQ(RMOGetFastestLapTime(0), 33.5f);
    EXPECT_EQ(RMOGetFastestLapTime(1), RMO_NO_LAP_TIME);
    EXPECT_EQ(_RMO_CarHistDb[0].uRaceFinishPosition, 13);
    EXPECT_EQ(_RMO_CarHist[0].iLapPositions[7], -1);
    // The distance is reset to the largest finite f32, not to 0.
    EXPECT_EQ(RMOGetTotalDistanceTraveled(0), 3.4028235e38f);
}

TEST_F(RaceMonitor, PlayerLapListAndLapPositionsStopAtTheirEnds) {
    Start(2);
    // The list takes laps 0 to 500 and drops the other 99, so its last entry stays 500. The car's
    // own history goes on, newest first: 599 at index 0 and 592 at index 7.
    for (s32 k = 0; k < 600; k++)
        RMOSetPrevLapTime(0, f32(k));
    RMOSetPrevLapTime(1, 5.0f);
    EXPECT_EQ(_RMO_NumPlayerLapTimes, 501);
    EXPECT_EQ(_RMO_PlayerLapTimes[500], 500.0f);
    EXPECT_EQ(_RMO_CarHist[0].fPrevLapTime[0], 599.0f);
    EXPECT_EQ(_RMO_CarHist[0].fPrevLapTime[7], 592.0f);
    // Lap 500 is the last that can be stored; 501 and -1 have to be ignored, not written outside
    // the array.
    RMOSetPositionOnLap(0, 500, 4);
    RMOSetPositionOnLap(0, 501, 5);
    RMOSetPositionOnLap(0, -1, 5);
    EXPECT_EQ(_RMO_CarHist[0].iLapPositions[500], 4);
}

TEST_F(RaceMonitor, CountersFrozenAfterTheFinish) {
    Start(1);
    RMOIncrementNumberOfItemsCollected(0);
    RMOIncrementNumberOfSpinouts(0);
    RMOIncrementNumberOfSpinoutsForced(0);
    // From here on the same three calls must change nothing, so every counter stays at the 1 it
    // reached before the finish.
    cars[0].pPlayerInfo->finished = 1;
    RMOIncrementNumberOfItemsCollected(0);
    RMOIncrementNumberOfSpinouts(0);
    RMOIncrementNumberOfSpinoutsForced(0);
    EXPECT_EQ(RMOGetNumberOfItemsCollected(0), 1);
    EXPECT_EQ(RMOGetNumberOfSpinouts(0), 1);
    EXPECT_EQ(RMOGetNumberOfSpinoutsForced(0), 1);
}

TEST_F(RaceMonitor, TimeSinceGreenInWholeSeconds) {
    Start(1);
    RSSetGreenFlagTime(10);
    // 119 ticks after the green are 1.98 s, which is cut to 1 and not rounded to 2.
    _RM_uActualTicks = 10 + 119;
    RMOProcess();
    EXPECT_EQ(RMOGetTimeSinceGreen(), 1.0f);
    _RM_uActualTicks = 5; // before the green: the unsigned difference
    RMOProcess();
    // 5 - 10 wraps to 4294967291 ticks, so the result is about 71.6 million seconds and not a
    // negative number.
    EXPECT_EQ(RMOGetTimeSinceGreen(), f32(u32(5u - 10u) / 60u));
}

TEST_F(RaceMonitor, TeleportAndCarsOnTrack) {
    Start(2);
    RMOProcess();
    const f32 pct = RMOGetLapPctComplete(0);
    // Wrong fractions on purpose: the teleport reset has to work both out again from where the car
    // really is, so that the jump does not look like distance driven.
    RMOSetLapPctComplete(0, 0.9f);
    RMOSetPrevLapPctComplete(0, 0.95f);
    RMOResetLapPctForTeleport(0);
    EXPECT_EQ(RMOGetLapPctComplete(0), pct);
    EXPECT_EQ(RMOGetPrevLapPctComplete(0), pct);
    struct Row {
        const char* name;
        AICarStateE state;
        f32 inOut;
        u8 onTrack;
    } rows[] = {
        {"racing on the line", AI_STATE_RACING, 0.0f, 1},
        {"pacing", AI_STATE_PACE, 0.0f, 1},
        {"before the start", AI_STATE_PRERACE, 0.0f, 0},
        {"racing past the outer curb", AI_STATE_RACING, 1000.0f, 0},
        {"racing past the inner curb", AI_STATE_RACING, -1000.0f, 0},
    };
    AILine_t* lines[2] = {cars[0].ai.pCurLine, cars[1].ai.pCurLine};
    AILine_t cur[2] = {*lines[0], *lines[1]};
    for (s32 i = 0; i < 2; i++)
        cars[i].ai.pCurLine = &cur[i];
    // A car in the post-race state does not count as on track, so each answer depends on car 0
    // alone.
    RMOSetCarState(1, AI_STATE_POSTRACE);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RMOSetCarState(0, r.state);
        cur[0].inOut = r.inOut;
        EXPECT_EQ(RMOAnyCarOnTrack(), r.onTrack);
    }
    for (s32 i = 0; i < 2; i++)
        cars[i].ai.pCurLine = lines[i];
}

// ---------------------------------------------------------------- harness

std::vector<f32> FreePassTimes() {
    // Every matching entry gets the present time, so the log may hold no more than the latest
    // frame's calls.
    std::vector<f32> t;
    for (const std::string& l : RaceDoubleLog())
        if (l == "InsertCarItem(0, 10)") t.push_back(RMOGameSeconds());
    return t;
}

// Runs frames, noting the game time of each free pass given to car 0.
std::vector<f32> RunNotingFreePasses(u32 frames) {
    std::vector<f32> times;
    for (u32 f = 0; f < frames; f++) {
        // Emptied before each frame, or a pass already noted would be found again with a later
        // time.
        RaceDoubleLog().clear();
        rmh::Frame();
        for (f32 t : FreePassTimes())
            times.push_back(t);
    }
    return times;
}

// Car 0's stuck checks come at its eighth-rate ticks once 5 s of game time
// have passed: every n ticks, n the first multiple of 8 that covers 5 s.
// The speeds make 99 and 100 feet between two checks.
TEST(RaceMonitorHarness, StuckAfterLessThan100FeetAndFreePassesFrom15Seconds) {
    // On a straight, where the lap fraction follows the line's length.
    rmh::Begin({{0.45f, 1, {}}});
    // Two frames run before the clock is read; the third then measures the game time of a single
    // tick.
    rmh::Run(2);
    const f32 t0 = RMOGameSeconds();
    rmh::Frame();
    const f32 tick = RMOGameSeconds() - t0;
    // At 1/60 s a tick, 5 s is 300 ticks, and the next multiple of 8 is 304, about 5.07 s.
    u32 n = 8;
    while (f32(n) * tick < 5.0f)
        n += 8;
    // Speeds are per second and a check spans n / 60 s: with n = 304, about 19.54 ft/s gives 99 ft
    // and 19.74 ft/s gives 100 ft.
    const f32 slow = 99.0f * 60.0f / f32(n), fast = 100.0f * 60.0f / f32(n);
    rmh::SetScript(0, {0, 0, {{100000, slow, 0.0f}}});
    // Frame k moves the car, then runs tick k - 1 of the monitor; car 0's
    // checks run at ticks 0, n, 2n, ...
    rmh::Run(n - 2); // check at tick n: less than 100 feet since tick 0
    EXPECT_EQ(RMOGetCarIsStuck(0), 1);
    const f32 stuckAt = _RMO_pCars[0].fStuckStartTime;
    EXPECT_TRUE(RunNotingFreePasses(n).empty()); // tick 2n: 99 feet, still stuck
    EXPECT_EQ(RMOGetCarIsStuck(0), 1);
    // Standing, so the car stays on the straight.
    rmh::SetScript(0, {0, 0, {}});
    const std::vector<f32> passes = RunNotingFreePasses(3 * n); // ticks 3n, 4n, 5n
    // Being stuck counts from tick n. At 304 ticks a check, 3n is about 10.1 s later and too
    // early, 4n is 15.2 s and gives the first pass, and 5n gives the second.
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_GE(passes[0], stuckAt + 15.0f);
    // The first pass can come only at a check, so it may be late by one interval; 5.2 s covers the
    // 5.07.
    EXPECT_LT(passes[0], stuckAt + 15.0f + 5.2f);
    EXPECT_GT(passes[1] - passes[0], 5.0f);
    rmh::SetScript(0, {0, 0, {{100000, fast, 0.0f}}});
    // Exactly 100 ft is enough to be free again, as the limit is "less than 100".
    EXPECT_TRUE(RunNotingFreePasses(n).empty()); // tick 6n: 100 feet
    EXPECT_EQ(RMOGetCarIsStuck(0), 0);
    rmh::End();
}

TEST(RaceMonitorHarness, LocalPlayerJudgedOnlyInTheDemo) {
    for (RSRaceTypeE type : {RS_RACETYPE_RACE, RS_RACETYPE_DEMO}) {
        rmh::Options o;
        o.raceType = type;
        o.playerIds = {0};
        rmh::Begin({{0.1f, 1, {{100000, 0.0f, 0.0f}}}}, o);
        // 700 frames hold two checks of a standing car, at about ticks 304 and 608, so a car that
        // is judged at all is stuck by the end.
        rmh::Run(700);
        EXPECT_EQ(RMOGetCarIsStuck(0), type == RS_RACETYPE_DEMO) << type;
        rmh::End();
    }
}

TEST(RaceMonitorHarness, PackLeaderAwardedOncePerStint) {
    rmh::Begin(Field(3));
    TallyPoints::Reset();
    const s32 points = TallyPoints::GetPointsForAward(TallyPoints::TALLY_POINT_PACK_LEADER);
    // The division counts whole awards, which works while the car earns nothing else worth as
    // much.
    auto awards = [&] { return (cars[0].pTallyPoints->iPoints) / points; };
    RMOSetRacePosition(0, 0);
    RMOSetRacePosition(1, 1);
    RMOSetRacePosition(2, 2);
    // 1200 ticks in the lead, 20 s, are not enough yet; the award comes with tick 1201.
    for (s32 k = 0; k < 1200; k++)
        RMOProcess();
    EXPECT_EQ(awards(), 0);
    EXPECT_EQ(cars[0].pTallyPoints->iFirstPlaceTimer, 1200);
    RMOProcess();
    EXPECT_EQ(awards(), 1);
    // Staying in front, however long, brings no second award.
    for (s32 k = 0; k < 2000; k++)
        RMOProcess();
    EXPECT_EQ(awards(), 1);
    RMOSetRacePosition(0, 1);
    RMOSetRacePosition(1, 0);
    // A single tick out of the lead clears the timer, and only then can a new stint of 1201 ticks
    // earn the award again.
    RMOProcess();
    EXPECT_EQ(cars[0].pTallyPoints->iFirstPlaceTimer, 0);
    RMOSetRacePosition(0, 0);
    RMOSetRacePosition(1, 1);
    for (s32 k = 0; k < 1201; k++)
        RMOProcess();
    EXPECT_EQ(awards(), 2);
    rmh::End();
}

} // namespace
