// Traffic neighbourhoods, relative distances, the interval manager and the
// leaderboard, on hand-set records over the harness's cars and track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "harness.h"
#include "race/racelogic.h"
#include "racemon/RTIntervalMgr.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"

namespace {

// n cars standing at one line point, on the road; AI laps and in-outs set
// by the tests.
class Traffic : public ::testing::Test {
  protected:
    void Start(s32 n, s32 laps = 3) {
        std::vector<rmh::Script> s;
        for (s32 i = 0; i < n; i++)
            s.push_back({0.3f, 1, {}});
        rmh::Options o;
        o.laps = laps;
        rmh::Begin(s, o);
        started = true;
        // This must come before the loop: the pass fills in each car's pCurLine, which is copied
        // next.
        RMOProcess(); // lines, activity, extents
        for (s32 i = 0; i < n; i++) {
            line[i] = *cars[i].ai.pCurLine;
            // Each car is pointed at its own copy of the line, so a test can shift one car's inOut
            // or position without moving the others that stand at the same point.
            cars[i].ai.pCurLine = &line[i];
            _RMO_pCars[i].bIsOnRoad = 1;
            _RMO_pCars[i].fAILap = 1.3f;
        }
    }
    void TearDown() override {
        if (started) rmh::End();
    }
    void Update(std::initializer_list<s32> which) {
        // Fourteen zeroed entries leave at least one null after the thirteen cars a test may list.
        // An empty list is all nulls.
        Car_t* list[14] = {};
        s32 k = 0;
        for (s32 i : which)
            list[k++] = &cars[i];
        RMOTrafficUpdate(list);
    }
    void InOut(s32 car, f32 io) {
        line[car].inOut = io;
        // A car reaches 3 to each side of its inOut. Cars at 0 and 3 therefore overlap, while cars
        // at 0 and 12 have clear road between them, from 3 to 9.
        _RMO_pCars[car].fInExtent = io - 3.0f;
        _RMO_pCars[car].fOutExtent = io + 3.0f;
    }
    // The node is looked up afresh on each call, because an update gives a processed car a
    // different node and a saved pointer would show old lists.
    static RMOTrafficNode_t* Node(s32 car) { return pCurTraffic->nodes[car]; }
    // Indices come out in list order, so comparisons check the order of neighbours as well as
    // which ones are there.
    static std::vector<s32> Cars(const RMOTrafficFlankers_t& l) {
        std::vector<s32> v;
        for (u32 k = 0; k < l.uCount; k++)
            v.push_back(s32(l.hCars[k]->carIndex));
        return v;
    }
    AILine_t line[13];
    bool started = false;
};

TEST_F(Traffic, RelativeDistanceWrapsAndIsClippedByStraightLine) {
    Start(2);
    _RMO_pCars[1].fAILap = 1.9f; // 0.6 laps ahead
    // Moving car 1 far away keeps the straight-line limit from taking effect, so only the wrap is
    // tested: 1.9 - 1.3 = 0.6 laps ahead is more than half a lap and becomes 0.4 behind.
    cars[1].pPhysObj->ObjPositionCopy.vx += 1.0e6f;
    Update({0});
    EXPECT_NEAR(RMOTrafficGetRelativeDist(0, 1), -0.4f, 1e-5f);
    EXPECT_NEAR(RMOTrafficGetRelativeDist(1, 0), 0.4f, 1e-5f);
    EXPECT_EQ(RMOTrafficGetRelativeDist(1, 1), 0.0f);
    cars[1].pPhysObj->ObjPositionCopy = cars[0].pPhysObj->ObjPositionCopy;
    // Now the cars are 100 apart in a straight line, which is less than 0.4 of a lap. The distance
    // shrinks to that share of the track length and keeps its minus sign.
    cars[1].pPhysObj->ObjPositionCopy.vx += 100.0f;
    Update({0});
    EXPECT_NEAR(RMOTrafficGetRelativeDist(0, 1), -100.0f / rmh::TrackLength(), 1e-6f);
}

TEST_F(Traffic, NeighbourLists) {
    Start(3);
    // A level car with the same amount completed counts behind.
    InOut(0, 0.0f);
    InOut(1, 3.0f);
    InOut(2, 12.0f);
    Update({0});
    EXPECT_EQ(Cars(Node(0)->Behind), std::vector<s32>{1});
    EXPECT_TRUE(Cars(Node(0)->Ahead).empty());
    EXPECT_EQ(Cars(Node(0)->OutsideFlankers), std::vector<s32>{2});
    EXPECT_EQ(RMOTrafficGetOutsideFlank(0), &cars[2]);
    // The flank's reading is its near edge and not its centre: 12 - 3 = 9. On the inside, further
    // down, it is -10 + 3 = -7.
    EXPECT_EQ(RMOTrafficGetOutsideFlankInOut(0), 9.0f);
    // Car 1 still overlaps car 0 sideways; a larger amount completed is enough to move it from the
    // Behind list to Ahead.
    _RMO_pCars[1].fAmtRaceCompleted = 0.5f;
    Update({0});
    EXPECT_EQ(Cars(Node(0)->Ahead), std::vector<s32>{1});
    // An off-road car stays out of an on-road car's lists but is its flank.
    InOut(1, -10.0f);
    _RMO_pCars[1].bIsOnRoad = 0;
    Update({0});
    EXPECT_TRUE(Cars(Node(0)->InsideFlankers).empty());
    EXPECT_EQ(RMOTrafficGetInsideFlank(0), &cars[1]);
    EXPECT_EQ(RMOTrafficGetInsideFlankInOut(0), -7.0f);
    // A car too far along the line is no neighbour.
    _RMO_pCars[1].bIsOnRoad = 1;
    line[1].bezierPos.vx += 17.0f;
    Update({0});
    EXPECT_TRUE(Cars(Node(0)->InsideFlankers).empty());
    EXPECT_EQ(RMOTrafficGetInsideFlank(0), nullptr);
}

TEST_F(Traffic, ThreeAbreastWidths) {
    Start(3);
    InOut(0, 0.0f);
    InOut(1, 10.0f);
    InOut(2, 20.0f);
    // The order of this list matters. Car 0 is handled before car 1 has its new width and counts 1
    // outside, while car 2 comes after car 1 and counts 2 inside.
    Update({0, 1, 2});
    EXPECT_EQ(Cars(Node(2)->InsideFlankers), (std::vector<s32>{0, 1}));
    EXPECT_EQ(RMOTrafficGetNumInsideFlankers(1), 1u);
    EXPECT_EQ(RMOTrafficGetNumInsideFlankers(2), 2u);
    EXPECT_EQ(RMOTrafficGetNumOutsideFlankers(0), 1u); // car 1's width still the old 0
    // Car 2 counts as being on car 0's flank even with car 1 between them.
    EXPECT_TRUE(RMOTrafficIsCarOnFlank(0, 2));
    EXPECT_EQ(RMOTrafficGetRearOutsideFlanker(0), &cars[1]);
}

TEST_F(Traffic, FlankChecks) {
    Start(3);
    struct Draft {
        // A player of -1 marks an AI car. The bump-draft rows differ mainly in this value and in
        // the index of the car being drafted.
        s8 player;
        u16 bump;
        s8 on;
    };
    struct Row {
        const char* name;
        AICarStateE a, b;
        u8 bInPits, bActive;
        Draft da, db;
        u8 result;
    } rows[] = {
        {"neighbour", AI_STATE_RACING, AI_STATE_RACING, 0, 1, {-1, 0, -1}, {-1, 0, -1}, 1},
        {"inactive", AI_STATE_RACING, AI_STATE_RACING, 0, 0, {-1, 0, -1}, {-1, 0, -1}, 0},
        {"in the pits", AI_STATE_RACING, AI_STATE_RACING, 1, 1, {-1, 0, -1}, {-1, 0, -1}, 0},
        {"both pitting", AI_STATE_PIT_DRIVING, AI_STATE_QC_PITTING, 0, 1, {-1, 0, -1}, {-1, 0, -1}, 1},
        {"pitting beside one in the pits",
         AI_STATE_QC_PITTING,
         AI_STATE_RACING,
         1,
         1,
         {-1, 0, -1},
         {-1, 0, -1},
         1},
        {"pitting beside one racing",
         AI_STATE_PIT_DRIVING,
         AI_STATE_RACING,
         0,
         1,
         {-1, 0, -1},
         {-1, 0, -1},
         0},
        {"player bump-drafting it", AI_STATE_RACING, AI_STATE_RACING, 0, 1, {0, 2, 1}, {-1, 0, -1}, 0},
        {"bump-drafted by a player", AI_STATE_RACING, AI_STATE_RACING, 0, 1, {-1, 0, -1}, {1, 2, 0}, 0},
        {"player drafting another", AI_STATE_RACING, AI_STATE_RACING, 0, 1, {0, 2, 2}, {-1, 0, -1}, 1},
        {"AI car bump-drafting it", AI_STATE_RACING, AI_STATE_RACING, 0, 1, {-1, 2, 1}, {-1, 0, -1}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RMOSetCarState(0, r.a);
        RMOSetCarState(1, r.b);
        // The pit and active flags are set on car 1 alone, since car 0 is the one asking. Every
        // field a row uses is written again each time, so nothing carries over from the row
        // before.
        _RMO_pCars[1].bIsInPits = r.bInPits;
        _RMO_pCars[1].bIsActive = r.bActive;
        const Draft* d[2] = {&r.da, &r.db};
        for (s32 i = 0; i < 2; i++) {
            cars[i].db.playerId = d[i]->player;
            cars[i].pPhysics->uBumpDraftCount = d[i]->bump;
            cars[i].pPhysics->iDraftCarIndex = d[i]->on;
        }
        // A racing car ignores one in the pits, and a pitting car ignores one that is racing. A
        // player and the car it bump-drafts ignore each other in both directions, but an AI car
        // doing the same is still checked.
        EXPECT_EQ(RMOShouldCheckFlank(0, 1), r.result);
    }
    EXPECT_EQ(RMOShouldCheckFlank(2, 2), 0);
}

TEST_F(Traffic, SortKeepsTiesAndClosesTheRing) {
    Start(4);
    const f32 pct[] = {0.5f, 0.2f, 0.5f, 0.9f};
    for (s32 i = 0; i < 4; i++)
        _RMO_pCars[i].fLapPctComplete = pct[i];
    // No car is listed, yet the order is still rebuilt for all four.
    Update({});
    EXPECT_EQ(_RMOTraffic_aCarIdx[0], 1);
    // Cars 0 and 2 are both at 0.5 and keep their index order, giving 1, 0, 2, 3.
    EXPECT_EQ(_RMOTraffic_aCarIdx[1], 0);
    EXPECT_EQ(_RMOTraffic_aCarIdx[2], 2);
    EXPECT_EQ(_RMOTraffic_aCarIdx[3], 3);
    // This table is the inverse of the one above: car 0 stands at place 1.
    EXPECT_EQ(_RMOTraffic_aMapCarIdx[0], 1);
    EXPECT_EQ(RMOTrafficGetCarAhead(0), &cars[2]);
    // Car 3 is last in the order, so the car ahead of it is the first entry, car 1; looking back
    // from car 1 gives car 3.
    EXPECT_EQ(RMOTrafficGetCarAhead(3), &cars[1]);
    EXPECT_EQ(RMOTrafficGetCarBehind(1), &cars[3]);
}

TEST_F(Traffic, ThirteenListedTwelveProcessed) {
    Start(13);
    RMOTrafficNode_t* before[13];
    // Saving the node pointers shows who was processed: an update swaps the node of each car it
    // handles, so the thirteenth car keeps its old one.
    for (s32 i = 0; i < 13; i++)
        before[i] = pCurTraffic->nodes[i];
    Update({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    for (s32 i = 0; i < 12; i++)
        EXPECT_NE(pCurTraffic->nodes[i], before[i]) << i;
    EXPECT_EQ(pCurTraffic->nodes[12], before[12]);
}

// ---------------------------------------------------------------- intervals

TEST_F(Traffic, CellsAndSkippedCellsFilledEvenly) {
    Start(2);
    RTIntervalMgrC* m = RTIntervalMgrC::GetInstance();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_uNumSegments, u16(std::ceil(PtkGetLength(PTK_AILINE_PACE, 0) / 8.0f)));
    EXPECT_EQ(m->m_uNumRacers, 2);
    const u32 n = m->m_uNumSegments;
    // Put car 0 in cell 20 (mid-cell), then cell 24, standing still.
    auto moveTo = [&](f32 cell) {
        // The half puts the car in the middle of the cell, away from the edges where rounding
        // could pick a neighbour.
        const f32 pct = (cell + 0.5f) / f32(n - 1);
        LineLocId_t origin{};
        f32 clamped;
        LineTravel(&origin, pct * rmh::TrackLength(), &line[0].locId, &clamped);
        cars[0].ai.pRefLine = &line[0];
    };
    // At speed 0 there is no correction for being part-way into a cell, so a stamp is just the
    // clock in hundredths: 10000 ms gives 1000.
    cars[0].pPhysics->speed = 0.0f;
    gameData._TIME_useFPSHack = 0;
    moveTo(20.0f);
    gameData.uGameMilliseconds = 10000;
    RTIntervalMgrRecordCar(0);
    const u32 c0 = m->m_pCurrentSegment[0];
    moveTo(24.0f);
    gameData.uGameMilliseconds = 10500;
    RTIntervalMgrRecordCar(0);
    const u32 c1 = m->m_pCurrentSegment[0];
    ASSERT_EQ(c1, c0 + 4);
    // The step spreads the whole difference over the skipped cells.
    const u16 expect[] = {1000, 1016, 1033, 1050, 1050};
    // The 50 hundredths between the stamps are shared by the three skipped cells, 16.67 each:
    // 1016, 1033 and 1050 after truncation. The cell reached holds 1050 as well.
    for (u32 k = 0; k <= 4; k++)
        EXPECT_EQ(m->m_pSegment[(c0 + k) * 2 + 0], expect[k]) << k;
    EXPECT_EQ(m->m_pSegment[(c0 + 5) * 2 + 0], RTINTERVAL_NONE);
    // Cells are stored in rows with one entry per racer, so with two racers this is car 1's entry
    // in the same row, still empty.
    EXPECT_EQ(m->m_pSegment[c0 * 2 + 1], RTINTERVAL_NONE);
    // Moving, part-way into the cell: the correction keeps its factor 0.01
    // (0.01 x 4 ft / 60 ft/s), well under a hundredth.
    cars[0].pPhysics->speed = 1.0f;
    moveTo(40.0f);
    gameData.uGameMilliseconds = 20000;
    RTIntervalMgrRecordCar(0);
    f32 phi;
    const u32 c2 =
        m->CellOf(PtkGetLapPos(PTK_AILINE_PACE, line[0].locId.segId.uSegIndex, line[0].locId.fT), &phi);
    ASSERT_GT(phi, 0.1f);
    // The clock gives 2000, and taking off about 0.0007 leaves just under it, which truncates to
    // 1999. Without the correction this would be 2000.
    EXPECT_EQ(m->m_pSegment[c2 * 2 + 0], 1999);
}

TEST_F(Traffic, CalcInterval) {
    Start(3, 3);
    RTIntervalMgrC* m = RTIntervalMgrC::GetInstance();
    CarLeader = &cars[0];
    f32 secs = -1.0f;
    s16 down = -1;
    EXPECT_EQ(m->CalcInterval(1, 1, &secs, &down), 1);
    EXPECT_EQ(secs, 0.0f);
    // Cars 1 and 2 on one lap at one point: the back car's cell.
    for (s32 i = 0; i < 3; i++) {
        _RMO_pCars[i].fAILap = 2.3f;
        _RMO_pCars[i].iCurLapNum = 2;
    }
    const u32 c = m->CellOf(RMOGetLapPctComplete(1), nullptr);
    // The whole table is emptied, one entry for each of three racers per cell, so the next call
    // finds no stamp from the harness run.
    std::fill(m->m_pSegment, m->m_pSegment + m->m_uNumSegments * 3u, RTINTERVAL_NONE);
    EXPECT_EQ(m->CalcInterval(1, 2, &secs, &down), 0); // never passed the cell
    m->m_pSegment[c * 3 + 1] = 65530;
    m->m_pSegment[c * 3 + 2] = 20; // stamped after the wrap
    // From 65530 up to the wrap at 65536 is 6, and 20 more makes 26 hundredths, or 0.26 s.
    // Swapping the two cars flips the sign.
    EXPECT_EQ(m->CalcInterval(1, 2, &secs, &down), 1);
    EXPECT_NEAR(secs, 0.26f, 1e-5f);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(m->CalcInterval(2, 1, &secs, &down), 1);
    EXPECT_NEAR(secs, -0.26f, 1e-5f);
    // Laps down: seconds stay 0; a finished front car gives no interval.
    _RMO_pCars[0].fAILap = 4.5f;
    _RMO_pCars[1].fAILap = 3.6f;
    _RMO_pCars[1].iCurLapNum = 3;
    EXPECT_EQ(m->CalcInterval(1, 2, &secs, &down), 1);
    EXPECT_EQ(secs, 0.0f);
    EXPECT_EQ(down, -2);
    // The race has 3 laps, so a front car on lap 4 has finished.
    _RMO_pCars[1].iCurLapNum = 4;
    EXPECT_EQ(m->CalcInterval(1, 2, &secs, &down), 0);
    // Lap 3 is put back so that only the post-race state can cause the next 0.
    _RMO_pCars[1].iCurLapNum = 3;
    RMOSetCarState(1, AI_STATE_POSTRACE);
    EXPECT_EQ(m->CalcInterval(1, 2, &secs, &down), 0);
    // A car ahead of the leader.
    _RMO_pCars[2].fAILap = 5.0f;
    EXPECT_EQ(m->CalcInterval(1, 2, &secs, &down), 0);
}

// ---------------------------------------------------------------- leaderboard

TEST_F(Traffic, StartingGridAndPositions) {
    Start(12);
    for (s32 i = 0; i < 12; i++)
        RMOSetRaceStartPosition(i, u8(11 - i));
    RMOInitLeaderboard();
    // With twelve cars the start positions decide, so car 11 is first. With eleven, below, the
    // cars go in by index and car 11 is left out with position 255.
    RMOSetStartingGrid(12);
    EXPECT_EQ(RMOGetCarByPosition(0), &cars[11]);
    EXPECT_EQ(RMOGetCarByPosition(11), &cars[0]);
    RMOInitLeaderboard();
    RMOSetStartingGrid(11);
    EXPECT_EQ(RMOGetCarByPosition(0), &cars[0]);
    EXPECT_EQ(RMOGetCarByPosition(10), &cars[10]);
    EXPECT_EQ(RMOGetCarByPosition(11), nullptr);
    EXPECT_EQ(RMOGetPositionByCarIdx(11), 255);
    EXPECT_EQ(RMOGetPositionByCarIdx(4), 4);
    for (u32 p : {12u, 13u, 200u, 255u})
        EXPECT_EQ(RMOGetCarByPosition(u8(p)), nullptr) << p;
    // A start position past the board leaves that car off it.
    RMOInitLeaderboard();
    RMOSetRaceStartPosition(3, 12);
    RMOSetRaceStartPosition(8, 200);
    RMOSetStartingGrid(12);
    EXPECT_EQ(RMOGetPositionByCarIdx(3), 255);
    EXPECT_EQ(RMOGetPositionByCarIdx(8), 255);
    RMOUpdatePositionForLeaderboard(&cars[3], 12); // ignored
    EXPECT_EQ(RMOGetPositionByCarIdx(3), 255);
}

TEST_F(Traffic, TowerMovesAtTheLine) {
    Start(4);
    RMOInitLeaderboard();
    RMOSetStartingGrid(4);
    RMOInitScoringTowerLeaderboard();
    // Car 3 gains two places; the others' positions change at once.
    RMOSetRacePosition(3, 1);
    RMOSetRacePosition(1, 2);
    RMOSetRacePosition(2, 3);
    EXPECT_EQ(_RMO_apScoringTowerLeaderboard[3], &cars[3]);
    // The update swaps two entries: car 3 takes slot 1 and car 1 goes to the slot car 3 left. Car
    // 2 stays in slot 2 although its race position is already 3.
    RMOUpdateScoringTowerLeaderboard(&cars[3]);
    EXPECT_EQ(_RMO_apScoringTowerLeaderboard[1], &cars[3]);
    EXPECT_EQ(_RMO_apScoringTowerLeaderboard[3], &cars[1]);
    EXPECT_EQ(_RMO_apScoringTowerLeaderboard[2], &cars[2]);
    // A car the tower does not hold, or a position past the tower: unchanged.
    Car_t* before[12];
    std::copy(std::begin(_RMO_apScoringTowerLeaderboard), std::end(_RMO_apScoringTowerLeaderboard), before);
    // Car 5 is not among the four cars on the grid. The two calls after it try 12, one past the
    // last slot, and -1, one before the first.
    RMOSetRacePosition(5, 0);
    RMOUpdateScoringTowerLeaderboard(&cars[5]);
    RMOSetRacePosition(2, 12);
    RMOUpdateScoringTowerLeaderboard(&cars[2]);
    RMOSetRacePosition(2, -1);
    RMOUpdateScoringTowerLeaderboard(&cars[2]);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(_RMO_apScoringTowerLeaderboard)));
}

} // namespace
