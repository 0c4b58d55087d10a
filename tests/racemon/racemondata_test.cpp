// Race statistics: lap completion, laps led, lap-counter clamping, caution
// counts and the race's rows in the sample database.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "harness.h"
#include "nflowman/gsflowman.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"

namespace {

// Each test starts from a new harness race of four cars over ten laps, and the tests then call the
// RMO functions directly with made-up laps and times. The ten matters below: lap 11 is already
// past the race, and lap counts are clamped to 10.
class RaceStats : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<rmh::Script> s;
        for (s32 i = 0; i < 4; i++)
            s.push_back({0.5f, 1, {}});
        rmh::Options o;
        o.laps = 10;
        rmh::Begin(s, o);
    }
    void TearDown() override { rmh::End(); }
};

// A completion numbered 0 must leave three records alone: the fastest lap keeps its no-time
// marker, the laps-led lap stays 0 and the history slot stays at -1.
TEST_F(RaceStats, LapZeroRecordsNothing) {
    RMOLapComplete(&cars[0], 0, 30.0f, 30.0f);
    EXPECT_EQ(RMOGetFastestLapTime(0), RMO_NO_LAP_TIME);
    EXPECT_EQ(_RMO_LapsLead.uCurrentLap, 0);
    EXPECT_EQ(_RMO_CarHist[0].iLapPositions[0], -1);
}

TEST_F(RaceStats, FastestLapByRaceType) {
    struct Row {
        const char* name;
        RSRaceTypeE type;
        s32 lap;
        bool fastest, quellmoor;
    } rows[] = {
        {"race", RS_RACETYPE_RACE, 3, true, false},
        {"cool-down lap", RS_RACETYPE_RACE, 11, false, false},
        {"practice past the laps", RS_RACETYPE_PRACTICE, 11, true, false},
        {"final practice past the laps", RS_RACETYPE_QUELLMOOR, 12, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The records are cleared for each row because a kept time is only beaten by a faster one.
        // Without this, the 30.0 of the first row would still be there in the cool-down row, which
        // expects no time at all.
        _RMO_CarHistDb[0].fFastestLapTime = _RMO_CarHistDb[0].fFastestLapTimeForQuellmoor = RMO_NO_LAP_TIME;
        _RMO_CarHistDb[0].iFastestLapNum = 0;
        _rsRaceState.raceType = r.type;
        RMOLapComplete(&cars[0], r.lap, 30.0f, 100.0f);
        EXPECT_EQ(RMOGetFastestLapTime(0), r.fastest ? 30.0f : RMO_NO_LAP_TIME);
        EXPECT_EQ(RMOGetFastestLapNum(0), r.fastest ? r.lap : 0);
        EXPECT_EQ(_RMO_CarHistDb[0].fFastestLapTimeForQuellmoor, r.quellmoor ? 30.0f : RMO_NO_LAP_TIME);
    }
    RMOLapComplete(&cars[0], 2, 31.0f, 130.0f); // slower: kept
    EXPECT_EQ(RMOGetFastestLapTime(0), 30.0f);
}

// Every lap of the race counts; only the lap-time slots stop at lap 4, and
// lap 4's time has a slot of its own.
TEST_F(RaceStats, LapFiveOfTenCountedAndLapFourKeptApart) {
    RMOUpdatePositionForLeaderboard(&cars[2], 0);
    // The 7.0 is a marker. It must survive both lap completions and the direct slot writes below,
    // so none of them may recompute the average.
    RMOSetAvgLapTime(2, 7.0f);
    RMOLapComplete(&cars[2], 4, 40.0f, 160.0f);
    EXPECT_EQ(RMOGetLapNTime(2, 4), 40.0f);
    EXPECT_EQ(RMOGetAvgLapTime(2), 7.0f);
    RMOLapComplete(&cars[2], 5, 39.0f, 199.0f);
    EXPECT_EQ(RMOGetFastestLapNum(2), 5);
    EXPECT_EQ(_RMO_CarHist[2].iLapPositions[5], 0);
    // Laps 4 and 5 both count as led, since no other car completes a lap in this test.
    EXPECT_EQ(_RMO_LapsLead.aCount[2], 2);
    EXPECT_EQ(RMOGetLapNTime(2, 5), 0.0f);
    EXPECT_EQ(RMOGetLapNTime(2, -1), 0.0f);
    RMOSetLapNTime(2, 5, 1.0f); // ignored
    // Slot 0 can be written and read back, while 5 and -1 read as 0.0 and a write to 5 is dropped.
    RMOSetLapNTime(2, 0, 2.0f);
    EXPECT_EQ(RMOGetLapNTime(2, 0), 2.0f);
    EXPECT_EQ(RMOGetAvgLapTime(2), 7.0f);
}

TEST_F(RaceStats, LeadChanges) {
    RMOLapComplete(&cars[1], 1, 30.0f, 30.0f);
    EXPECT_EQ(_RMO_LapsLead.iNumChanges, 0); // the first leader
    // Car 0 ends lap 1 at 30.5, after car 1's 30.0, so it gets no credit. Car 1 then leads lap 2
    // as well, and the change count stays 0 until car 0 is first to finish lap 3.
    RMOLapComplete(&cars[0], 1, 30.5f, 30.5f);
    RMOLapComplete(&cars[1], 2, 30.0f, 60.0f);
    EXPECT_EQ(_RMO_LapsLead.iNumChanges, 0);
    RMOLapComplete(&cars[0], 3, 29.0f, 89.5f);
    EXPECT_EQ(_RMO_LapsLead.iNumChanges, 1);
    EXPECT_EQ(_RMO_LapsLead.aCount[1], 2);
    EXPECT_EQ(_RMO_LapsLead.aCount[0], 1);
    // Lap 4 processed in the wrong order: car 3 finished it first.
    RMOLapComplete(&cars[1], 4, 30.0f, 120.0f);
    EXPECT_EQ(_RMO_LapsLead.iNumChanges, 2);
    // Car 1 was credited with lap 4 at 120.0, its third lap led. Car 3's 119.5 on the same lap is
    // earlier, so the credit moves and car 1 drops back to 2. The count stays at 2, because the
    // change away from car 0 was already counted.
    RMOLapComplete(&cars[3], 4, 30.0f, 119.5f);
    EXPECT_EQ(_RMO_LapsLead.aCount[1], 2);
    EXPECT_EQ(_RMO_LapsLead.aCount[3], 1);
    EXPECT_EQ(_RMO_LapsLead.uLeader, 3);
    EXPECT_EQ(_RMO_LapsLead.iNumChanges, 2);
    EXPECT_EQ(_RMO_LapsLead.fCurrentTime, 119.5f);
    // A same-lap credit taken back from the leader that kept the lead.
    RMOLapComplete(&cars[3], 5, 30.0f, 150.0f);
    // Car 3 kept the lead when it ended lap 5, so no change was counted then. Taking that credit
    // away for car 2's earlier 149.0 is a real change: the count goes from 2 to 3, and car 3 falls
    // from 2 laps led to 1.
    RMOLapComplete(&cars[2], 5, 30.0f, 149.0f);
    EXPECT_EQ(_RMO_LapsLead.aCount[3], 1);
    EXPECT_EQ(_RMO_LapsLead.aCount[2], 1);
    EXPECT_EQ(_RMO_LapsLead.iNumChanges, 3);
}

TEST_F(RaceStats, ClampLapNums) {
    struct Row {
        const char* name;
        s16 lap, state;
        f32 pct, done;
        s16 lapAfter;
        f32 pctAfter, startAfter;
    } rows[] = {
        {"not started", 0, 4, 0.75f, 5.0f, 1, 0.0f, 100.0f + 0.25f * 2.0f * 0.0f},
        {"no race state", 0, -1, 0.75f, 5.0f, 0, 0.75f, -1.0f},
        {"past the laps", 14, 4, 0.5f, 20.0f, 10, 0.5f, -1.0f},
        {"past the amount completed", 7, 4, 0.5f, 5.5f, 5, 0.5f, -1.0f},
        {"within both", 4, 4, 0.5f, 5.0f, 4, 0.5f, -1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RMOSetLapNum(0, r.lap);
        RMOSetCarRaceState(0, r.state);
        RMOSetLapPctComplete(0, r.pct);
        RMOSetAmtRaceCompleted(0, r.done);
        // A start time of -1 marks "not touched"; only the first row expects the clamp to replace
        // it.
        RMOSetLapStartTime(0, -1.0f);
        RMOClampLapNums(100.0f);
        EXPECT_EQ(RMOGetLapNum(0), r.lapAfter);
        EXPECT_EQ(RMOGetLapPctComplete(0), r.pctAfter);
        // In the first row 0.75 of the lap is done, so the start is set 0.25 of a lap ahead at
        // twice the qualifying time: 100 plus half that time. The last factor switches the term
        // off for rows that expect -1.
        EXPECT_EQ(RMOGetLapStartTime(0), r.startAfter + 0.25f * 2.0f * CarGetQualifyingTime(&cars[0]) *
                                                            (r.startAfter > 0.0f ? 1.0f : 0.0f));
    }
}

TEST_F(RaceStats, CautionCounts) {
    RMOIncCautionFlagsCount();
    RMOIncCautionFlagsCount();
    RMOSetCautionLaps(3);
    EXPECT_EQ(RMOCalculateNumCautionFlags(), 2);
    EXPECT_EQ(RMOCalculateNumCautionLaps(), 0); // nothing fills the caution-lap table
    _RMO_pRace->uNumCautionLaps = 1;
    _RMO_pRace->uCurrentCautionLap = 2;
    // One caution lap less a current lap of 2 gives -1, which reads as 65535 in sixteen unsigned
    // bits; the result is not held at 0.
    EXPECT_EQ(RMOGetCautionLapsLeft(), 0xFFFF);
    RMORaceStatsInit();
    EXPECT_EQ(RMOCalculateNumCautionFlags(), 0);
    EXPECT_EQ(_RMO_LapsLead.uLeader, 13);
    // The count starts at -1 so that the first leader brings it to 0, as LeadChanges expects.
    EXPECT_EQ(_RMO_LapsLead.iNumChanges, -1);
}

// ---------------------------------------------------------------- database rows

s32 Count(const char* stmt) {
    s32 n = 0;
    VDbExprCursor_t cursor = {};
    if (VDbCompilePerformOp(nullptr, stmt, &cursor) == VDB_ERROR_NONE) {
        s32 d;
        // The loop ends at the first fetch that reports an error, and the limit of 100 ends it if
        // none does. A failed declare skips it, giving 0.
        while (n < 100 && VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82\n", &cursor, &d) ==
                              VDB_ERROR_NONE)
            n++;
    }
    VDbSQLDestroyCursor(&cursor);
    return n;
}

TEST_F(RaceStats, PreRaceRowsReplaceOldOnes) {
    for (s32 i = 0; i < 4; i++)
        RMOSetRaceStartPosition(i, u8(3 - i));
    RMODumpPreRaceStats();
    // The second dump must replace the first one's rows: four rows are expected, not eight.
    RMODumpPreRaceStats();
    EXPECT_EQ(Count("declare \x8a cursor for select 'DIRD' from 'SRRD' where 'DIAR' = 0\n"), 4);
    u8 start = 99;
    VDbCompilePerformOp(nullptr, "select 'SOPS' into \x83 from 'SRRD' where 'DIRD' = 101\n", &start);
    // Car 1 was given start position 3 - 1 = 2. The 99 set beforehand would show up if the select
    // wrote nothing.
    EXPECT_EQ(start, 2);
    u16 id = 99;
    VDbCompilePerformOp(nullptr, "select 'DIAR' into \x84 from 'TTSR'\n", &id);
    EXPECT_EQ(id, 0);
}

TEST_F(RaceStats, Earnings) {
    // Race 0: purse 100007; percents 100 at 0, 12.5 at 11.
    EXPECT_EQ(RMOCalculateEarnings(0, 0), 100007);
    EXPECT_EQ(RMOCalculateEarnings(0, 11), 12500); // 12500.875 truncated
    EXPECT_EQ(RMOCalculateEarnings(0, 12), 0);     // no percent row
    EXPECT_EQ(RMOCalculateEarnings(999, 0), 0);    // no purse row
    VDbCompilePerformOp(nullptr, "update 'STNP' set 'TCPP' = \x86 where 'CALP' = 1\n", -5.0);
    EXPECT_EQ(RMOCalculateEarnings(0, 1), 0);
    // NaN compares false with every number, so a check that only looks for values below 0 or above
    // 100 would let it through. It has to pay 0.
    VDbCompilePerformOp(nullptr, "update 'STNP' set 'TCPP' = \x86 where 'CALP' = 1\n", f64(std::nanf("")));
    EXPECT_EQ(RMOCalculateEarnings(0, 1), 0);
    VDbCompilePerformOp(nullptr, "update 'STNP' set 'TCPP' = \x86 where 'CALP' = 1\n", 250.0);
    // 250 percent is held to 100, so the whole purse is paid and no more.
    EXPECT_EQ(RMOCalculateEarnings(0, 1), 100007);
}

TEST_F(RaceStats, CareerPaysOnlyTheCareerDriver) {
    // The id is changed before the pre-race dump so that car 1's row is written under 4321, the
    // key the last select uses.
    cars[1].pInfo->driverId = 4321;
    RMODumpPreRaceStats();
    RMOSetRaceFinishPosition(0, 0);
    RMOSetRaceFinishPosition(1, 1);
    RaceDoublesSetGroup(FLOW_GROUP_CAREER, true);
    RMODumpPostRaceStats("");
    RaceDoublesSetGroup(FLOW_GROUP_CAREER, false);
    s32 e0 = -1, e1 = -1;
    VDbCompilePerformOp(nullptr, "select 'NRAE' into \x82 from 'SRRD' where 'DIRD' = 100\n", &e0);
    VDbCompilePerformOp(nullptr, "select 'NRAE' into \x82 from 'SRRD' where 'DIRD' = 4321\n", &e1);
    // Car 0 finished first, which is worth the full purse, yet its row must show 0 in career mode.
    EXPECT_EQ(e0, 0);
    EXPECT_EQ(e1, 75005); // 75 % of 100007
}

} // namespace
