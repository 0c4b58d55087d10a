// Passing through the scripted harness, and a whole 6-car, 3-lap race: the
// cars follow their scripts, the results rows, and two runs alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "harness.h"
#include "race/racemanager.h"
#include "racedoubles.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"

namespace {

using rmh::PassEvent;
using rmh::Script;

// A script starts at a lap fraction, so the feet are divided by the track length. Counted from
// 0.1, where the chasing car starts; the sum is not wrapped, so it has to stay below 1.
f32 Ahead(f32 feet) {
    return 0.1f + feet / rmh::TrackLength();
}

f32 Seconds() {
    return RMOGameSeconds();
}

// Runs the frames; answers the game time at which car b first stood in
// car a's flank lists (-1 when never).
f32 RunWatchingFlank(u32 frames, s32 a, s32 b) {
    // No game time is negative, so -1 doubles as "not seen yet" and the test at the bottom of the
    // loop keeps only the first sighting.
    f32 first = -1.0f;
    for (u32 f = 0; f < frames; f++) {
        // The lists are read after the frame, so the time noted is that of the frame which first
        // filled them.
        rmh::Frame();
        RMOTrafficFlankers_t *in, *out;
        RMOTrafficGetCurFlankers(a, &in, &out);
        bool found = false;
        for (const RMOTrafficFlankers_t* l : {in, out})
            for (u32 k = 0; k < l->uCount; k++)
                found = found || l->hCars[k] == &cars[b];
        if (found && first < 0.0f) first = Seconds();
    }
    return first;
}

// Car 0 at 120 ft/s closes on car 1, 40 ft ahead at 100 ft/s, 10 ft across.
std::vector<Script> Overtake() {
    // The gap closes at 20 ft/s, so the cars are level after 2 s (120 frames); 300 frames leave
    // car 0 about 60 ft ahead, well inside the 600-tick scripts.
    return {{0.1f, 1, {{600, 120.0f, 0.0f}}}, {Ahead(40.0f), 1, {{600, 100.0f, 10.0f}}}};
}

TEST(Passing, AheadAlongsideBehindGivesOneEvent) {
    rmh::Begin(Overtake());
    const f32 alongside = RunWatchingFlank(300, 0, 1);
    ASSERT_GT(alongside, 0.0f);
    // An assertion rather than an expectation, because the next line indexes the list.
    ASSERT_EQ(rmh::Passes().size(), 1u);
    const PassEvent& e = rmh::Passes()[0];
    EXPECT_EQ(e.passer, 0);
    EXPECT_EQ(e.passed, 1);
    // Compared exactly: the pass has to start in the very frame that first lists car 1 on car 0's
    // flank. The event itself comes later, over a second on, once car 0 has drawn clear.
    EXPECT_EQ(e.passStartTime, alongside);
    EXPECT_GT(e.raceTime, alongside + 1.0f);
    rmh::End();
}

// Car 0 gains 30 of the 40 ft in its first 90 ticks, then drops back at 20 ft/s: over the
// remaining 210 frames it loses 70 ft and ends about 80 ft behind.
TEST(Passing, AlongsideAndBackGivesNone) {
    rmh::Begin(
        {{0.1f, 1, {{90, 120.0f, 0.0f}, {600, 80.0f, 0.0f}}}, {Ahead(40.0f), 1, {{700, 100.0f, 10.0f}}}});
    // Being alongside has to be shown first; without it the empty pass list would prove nothing.
    EXPECT_GT(RunWatchingFlank(300, 0, 1), 0.0f);
    EXPECT_TRUE(rmh::Passes().empty());
    // The flag tells where the second car stands as seen from the first: car 1 is ahead of car 0
    // again.
    EXPECT_EQ(RMOPGetPassing(0, 1)->uPassFlags, RMOP_FLAG_AHEAD);
    EXPECT_EQ(RMOPGetPassing(1, 0)->uPassFlags, RMOP_FLAG_BEHIND);
    rmh::End();
}

// Car 1 jumps from 10 ft outside to 10 ft inside after 90 ticks, when the gap is down to 10 ft.
// The pass begun on one flank has to finish on the other, still as a single event.
TEST(Passing, CrossingToTheOtherSideKeepsThePass) {
    rmh::Begin(
        {{0.1f, 1, {{600, 120.0f, 0.0f}}}, {Ahead(40.0f), 1, {{90, 100.0f, 10.0f}, {600, 100.0f, -10.0f}}}});
    rmh::Run(300);
    ASSERT_EQ(rmh::Passes().size(), 1u);
    EXPECT_EQ(rmh::Passes()[0].passer, 0);
    rmh::End();
}

TEST(Passing, ACarBetweenCancelsItOutsideTheSpeedZone) {
    for (bool zone : {false, true}) {
        SCOPED_TRACE(zone ? "speed zone" : "race");
        rmh::Options o;
        o.speedZone = zone;
        o.raceType = zone ? RS_RACETYPE_SPEEDZONE : RS_RACETYPE_RACE;
        // Seen from car 0 at 0 ft across, car 2 at 8 ft stands between it and car 1 at 16 ft, and
        // both are overtaken at the same moment.
        rmh::Begin({{0.1f, 1, {{600, 120.0f, 0.0f}}},
                    {Ahead(40.0f), 1, {{600, 100.0f, 16.0f}}},
                    {Ahead(40.0f), 1, {{600, 100.0f, 8.0f}}}},
                   o);
        rmh::Run(300);
        bool passedOuter = false, passedMiddle = false;
        // Searched by pair, so the test depends on neither the order nor the number of the events.
        for (const PassEvent& e : rmh::Passes()) {
            passedOuter = passedOuter || (e.passer == 0 && e.passed == 1);
            passedMiddle = passedMiddle || (e.passer == 0 && e.passed == 2);
        }
        // The outer car counts as passed in the speed zone only; the middle one counts in both
        // races.
        EXPECT_EQ(passedOuter, zone);
        EXPECT_TRUE(passedMiddle);
        rmh::End();
    }
}

// The scripts are those that give one pass in a normal race, so only the race type or the stage
// can account for the missing event. Flags still at 0 show that not even ahead or behind was
// recorded.
TEST(Passing, DemoAndOtherStagesLeaveFlagsUntouched) {
    struct Row {
        RSRaceTypeE type;
        RSRaceStageE stage;
    } rows[] = {{RS_RACETYPE_DEMO, RS_STAGE_RACE}, {RS_RACETYPE_RACE, RS_STAGE_PREGREEN}};
    for (const Row& r : rows) {
        rmh::Options o;
        o.raceType = r.type;
        o.stage = r.stage;
        rmh::Begin(Overtake(), o);
        rmh::Run(300);
        EXPECT_TRUE(rmh::Passes().empty());
        for (s32 a = 0; a < 2; a++)
            for (s32 b = 0; b < 2; b++)
                EXPECT_EQ(RMOPGetPassing(a, b)->uPassFlags, 0) << a << b;
        rmh::End();
    }
}

TEST(Passing, SidewaysCarRefreshesFlagsAndPassesNoOne) {
    rmh::Begin({{0.1f, 1, {{600, 120.0f, 0.0f, 90.0f}}}, {Ahead(40.0f), 1, {{600, 100.0f, 10.0f}}}});
    // Ten frames close only about 3 ft, so car 1 is still ahead here; the 290 frames that follow
    // bring the total to 300, as in the plain overtake.
    rmh::Run(10);
    EXPECT_EQ(RMOPGetPassing(0, 1)->uPassFlags, RMOP_FLAG_AHEAD);
    EXPECT_GT(RunWatchingFlank(290, 0, 1), 0.0f);
    EXPECT_EQ(RMOPGetPassing(0, 1)->uPassFlags, RMOP_FLAG_BEHIND);
    // The list need not be empty: what is ruled out is a pass credited to the sideways car.
    for (const PassEvent& e : rmh::Passes())
        EXPECT_NE(e.passer, 0);
    rmh::End();
}

TEST(Passing, LappingMark) {
    rmh::Options o;
    o.playerIds = {0};
    o.laps = 10;
    // Lap plus fraction gives 1.4 for the player and 3.5, 3.3 and 1.9 for the AI cars. Car 1 is
    // 2.1 laps up and further round the lap, car 2 is 1.9 up but at 0.3 against 0.4, and car 3 is
    // only half a lap up.
    rmh::Begin({{0.4f, 1, {}}, {0.5f, 3, {}}, {0.3f, 3, {}}, {0.9f, 1, {}}}, o);
    rmh::Run(2);
    EXPECT_EQ(_RMOP_bAILappedPlayer[1], 1);
    EXPECT_EQ(_RMOP_bAILappedPlayer[2], 0); // more than a lap up, but behind on the lap
    EXPECT_EQ(_RMOP_bAILappedPlayer[3], 0); // not a lap up
    rmh::End();
}

// ---------------------------------------------------------------- a whole race

std::vector<Script> SixCars() {
    std::vector<Script> s;
    for (s32 i = 0; i < 6; i++) {
        // Odd and even cars run in two lanes 10 ft apart, so faster cars can come alongside slower
        // ones.
        const f32 inOut = (i % 2) ? 9.0f : -1.0f;
        // The back of the grid is faster on the first lap, the front later.
        s.push_back({0.985f - 0.006f * f32(i),
                     0,
                     {{1200, 140.0f + 4.0f * f32(i), inOut}, {6000, 160.0f - 2.0f * f32(i), inOut}}});
    }
    return s;
}

struct RaceResult {
    std::vector<PassEvent> passes;
    std::vector<std::string> crossings;
    std::vector<std::string> rows;
    std::vector<std::string> totals;
    std::vector<s32> winners;
};

std::string SrrdRow(s32 driver) {
    // Values no finished race should give, so a query that fills nothing shows up in the row's
    // text.
    f32 topSpeed = -1, fastest = -1, finish = -1;
    s16 fastestLap = -1;
    s32 earnings = -1, laps = -1, led = -1, series = -1;
    u8 endPos = 99, startPos = 99;
    u16 race = 99;
    // The output pointers follow the order of the "into" clauses; the driver id comes last, for
    // the "where".
    VDbCompilePerformOp(
        nullptr,
        "select 'DIAR' into \x84 and 'DPST' into \x86 and 'PALF' into \x86 and 'NPLF' into \x81 and "
        "'NRAE' into \x82 and 'PALN' into \x82 and 'DLLN' into \x82 and 'SOPE' into \x83 and "
        "'SOPS' into \x83 and 'TIPF' into \x86 and 'SRES' into \x82 from 'SRRD' where 'DIRD' = "
        "\x82\n",
        &race, &topSpeed, &fastest, &fastestLap, &earnings, &laps, &led, &endPos, &startPos, &finish, &series,
        driver);
    char buf[200];
    std::snprintf(buf, sizeof(buf),
                  "%d: race %u top %g fastest %.3f on %d earn %d laps %d led %d end %u start %u "
                  "time %.3f series %d",
                  driver, race, topSpeed, fastest, fastestLap, earnings, laps, led, endPos, startPos, finish,
                  series);
    return buf;
}

RaceResult RunRace() {
    RaceResult r;
    rmh::Begin(SixCars());
    RMODumpPreRaceStats();
    const f32 len = rmh::TrackLength();
    for (u32 f = 0; f < 4000; f++) {
        rmh::Frame();
        // Samples at frames 250, 750 and so on up to 3750, eight in all.
        if (f % 500 == 250) {
            for (s32 i = 0; i < 6; i++) {
                if (RMOGetCarRaceState(i) == 6) continue;
                // The script's own position, independent of the monitor: a start at 0.985 plus 1.2
                // laps travelled is 2.185, so 0.185 of a lap.
                const f32 pct = std::fmod(SixCars()[size_t(i)].startFraction + rmh::Travelled(i) / len, 1.0f);
                EXPECT_NEAR(RMOGetLapPctComplete(i), pct, 2e-3f) << i << " frame " << f;
                EXPECT_FLOAT_EQ(RMOGetCarAILap(i), f32(RMOGetLapNum(i)) + RMOGetLapPctComplete(i));
            }
        }
    }
    for (s32 i = 0; i < 6; i++)
        EXPECT_EQ(RMOGetCarRaceState(i), 6) << i;
    // The rows are read after the race logic's exit and before End stops the database's race.
    RaceManagerLogicExit();
    r.passes = rmh::Passes();
    r.crossings = rmh::CrossingLog();
    for (s32 i = 0; i < 6; i++)
        r.rows.push_back(SrrdRow(100 + i));
    s16 changes = -9;
    u16 cautionLaps = 9, cautions = 9;
    s32 winner = -9;
    VDbCompilePerformOp(
        nullptr,
        "select 'HCLN' into \x81 and 'PLCR' into \x84 and 'LCSR' into \x84 and 'NIWR' into \x82 "
        "from 'TTSR' where 'DIAR' = 0\n",
        &changes, &cautionLaps, &cautions, &winner);
    char buf[100];
    std::snprintf(buf, sizeof(buf), "changes %d caution laps %u cautions %u winner %d", changes, cautionLaps,
                  cautions, winner);
    r.totals.push_back(buf);
    VDbExprCursor_t cursor = {};
    if (VDbCompilePerformOp(nullptr, "declare \x8a cursor for select 'DIRD' from 'NIWR' where 'DIAR' = 0\n",
                            &cursor) == VDB_ERROR_NONE) {
        // The size limit is tested before fetching, so the loop ends at 20 rows even if the fetch
        // never reports an end.
        s32 d;
        while (r.winners.size() < 20 && VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82\n",
                                                            &cursor, &d) == VDB_ERROR_NONE)
            r.winners.push_back(d);
    }
    VDbSQLDestroyCursor(&cursor);
    // What the rows should say, from the monitor's own records; the race's
    // end clamps every finisher's lap count to the race's three.
    for (s32 i = 0; i < 6; i++) {
        const RMOCarHistoryDb_t& db = _RMO_CarHistDb[i];
        char want[200];
        std::snprintf(want, sizeof(want),
                      "%d: race 0 top %g fastest %.3f on %d earn %d laps 3 led %d end %u start %u "
                      "time %.3f series 0",
                      100 + i, f64(db.fTopSpeed), f64(db.fFastestLapTime), db.iFastestLapNum,
                      RMOCalculateEarnings(0, db.uRaceFinishPosition), _RMO_LapsLead.aCount[i],
                      db.uRaceFinishPosition, db.uRaceStartPosition, f64(db.fRaceFinishTime));
        EXPECT_EQ(r.rows[size_t(i)], want);
        // Rows and records could also agree on values never filled in, so these two bounds ask for
        // a real lap and a real speed.
        EXPECT_LT(db.fFastestLapTime, 25.0f);
        EXPECT_GT(db.fTopSpeed, 100.0f);
    }
    rmh::End();
    return r;
}

TEST(HarnessRace, SixCarsThreeLaps) {
    const RaceResult a = RunRace();
    EXPECT_FALSE(a.passes.empty());
    // The cars start on lap 0 just short of the line, so each crosses it four times: into laps 1,
    // 2 and 3, and at the finish.
    EXPECT_EQ(a.crossings.size(), 6u * 4u);
    ASSERT_EQ(a.winners.size(), 1u);
    char want[100];
    // The change count is read from the monitor's globals, so this has to come before the second
    // race overwrites them.
    std::snprintf(want, sizeof(want), "changes %d caution laps 0 cautions 0 winner %d",
                  s32(_RMO_LapsLead.iNumChanges), a.winners[0]);
    EXPECT_EQ(a.totals[0], want);
    // The second race runs in the same process and is compared without tolerance, so anything
    // carried over from the first would show.
    const RaceResult b = RunRace();
    EXPECT_EQ(a.passes, b.passes);
    EXPECT_EQ(a.crossings, b.crossings);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.totals, b.totals);
    EXPECT_EQ(a.winners, b.winners);
}

} // namespace
