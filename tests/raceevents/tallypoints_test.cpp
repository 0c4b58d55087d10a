// Tally points: awards and their queues, titles by precedence, ties by race
// position, and random titles from the game's stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "cars/car.h"
#include "mathbasic/random.h"
#include "racemon/racemon.h"
#include "support.h"
#include "tallypoints/tallypoints.h"

namespace {

using TP = TallyPoints;

const LeaderBoardDescriptionQueue_t& Queue(TP::TallyPointTypeE type) {
    return *std::find_if(std::begin(boardQueue), std::end(boardQueue),
                         [type](const LeaderBoardDescriptionQueue_t& q) { return q.eAward == type; });
}

std::string Title(s32 car) {
    return spLeaderBoardDescription[car] ? spLeaderBoardDescription[car] : "(none)";
}

class TallyTest : public testing::Test {
  protected:
    void Begin(s32 n, const std::vector<s8>& players = {}) {
        evtest::BeginField(n, players);
        TP::Reset();
    }
    void TearDown() override { rmh::End(); }
};

TEST_F(TallyTest, AwardsAndQueues) {
    Begin(12);
    TP::Award(&cars[3], TP::TALLY_POINT_POWERSLIDE);
    TP::Award(&cars[3], TP::TALLY_POINT_POWERSLIDE);
    EXPECT_EQ(cars[3].pTallyPoints->iPoints, 20);
    EXPECT_EQ(cars[3].pTallyPoints->iLastAwardedPointType, TP::TALLY_POINT_POWERSLIDE);
    EXPECT_EQ(Queue(TP::TALLY_POINT_POWERSLIDE).iQueue[0], 3);
    EXPECT_EQ(Queue(TP::TALLY_POINT_POWERSLIDE).iQueue[1], -1);
    // A thirteenth car: points, but the queue is full.
    for (s32 i = 0; i < 12; i++)
        TP::Award(&cars[i], TP::TALLY_POINT_AIRBORN);
    TP::Award(&cars[12], TP::TALLY_POINT_AIRBORN);
    EXPECT_EQ(cars[12].pTallyPoints->iPoints, 5);
    EXPECT_FALSE(TP::IsPlayerInAwardQueue(12, TP::TALLY_POINT_AIRBORN));
    EXPECT_TRUE(TP::IsPlayerInAwardQueue(11, TP::TALLY_POINT_AIRBORN));
    // Negative awards take the total below zero.
    cars[5].pTallyPoints->iPoints = 0;
    TP::Award(&cars[5], TP::TALLY_POINT_TEAMMATE_OILSLICK);
    TP::Award(&cars[5], TP::TALLY_POINT_RIVAL_IS_STEALING);
    EXPECT_EQ(cars[5].pTallyPoints->iPoints, -6);
    EXPECT_EQ(TP::GetPointsForAward(TP::TALLY_POINT_BOTTLEROCKET_COUNTER), 25);
    EXPECT_EQ(TP::GetTimer(TP::TALLY_POINT_PICKUP_COLLECTION), 1000);
    EXPECT_STREQ(TP::GetMessage(TP::TALLY_POINT_OILSLICK_COUNTER), "Oil?  Where?");
}

// At program start every slot holds car 0: car 0 counts as queued under
// every award, and nobody else finds an empty slot.
TEST_F(TallyTest, QueuesAtProgramStartHoldCarZero) {
    Begin(4);
    for (LeaderBoardDescriptionQueue_t& q : boardQueue)
        std::fill(std::begin(q.iQueue), std::end(q.iQueue), 0);
    TP::Award(&cars[2], TP::TALLY_POINT_FINISH_FIRST);
    EXPECT_EQ(cars[2].pTallyPoints->iPoints, 10);
    EXPECT_FALSE(TP::IsPlayerInAwardQueue(2, TP::TALLY_POINT_FINISH_FIRST));
    EXPECT_TRUE(TP::IsPlayerInAwardQueue(0, TP::TALLY_POINT_FINISH_FIRST));
    TP::Reset();
    EXPECT_FALSE(TP::IsPlayerInAwardQueue(0, TP::TALLY_POINT_FINISH_FIRST));
}

TEST_F(TallyTest, TitlesByPrecedence) {
    Begin(4);
    InitRand(7);
    TP::Award(&cars[2], TP::TALLY_POINT_POWERSLIDE);
    TP::Award(&cars[2], TP::TALLY_POINT_PACK_LEADER);
    TP::Award(&cars[1], TP::TALLY_POINT_POWERSLIDE);
    TP::Award(&cars[3], TP::TALLY_POINT_POWERSLIDE);
    TP::CalculateLeaderBoardPlaces();
    EXPECT_EQ(Title(2), "Too Hot to Handle");
    EXPECT_EQ(Title(1), "Powerslide Champion");
    // Car 3 is second in the powerslide queue: a random title, not that one.
    EXPECT_NE(Title(3), "Powerslide Champion");
    EXPECT_EQ(sIsCalculateLeaderBoardDone, 1);
    DeInitRand();
}

// Racers by points, highest first; equal points by race position.
TEST_F(TallyTest, TiesByRacePosition) {
    Begin(5);
    InitRand(1);
    const s32 points[] = {10, 10, 15, 0, 10};
    const s16 positions[] = {2, 0, 1, 4, 3};
    for (s32 i = 0; i < 5; i++) {
        cars[i].pTallyPoints->iPoints = points[i];
        RMOSetRacePosition(i, positions[i]);
    }
    TP::CalculateLeaderBoardPlaces();
    std::vector<s32> order;
    for (s32 i = 0; i < 5; i++)
        order.push_back(carPointStruct[i].index);
    EXPECT_EQ(order, (std::vector<s32>{2, 1, 0, 4, 3}));
    DeInitRand();
}

// Untitled racers draw: local players from the four defaults, the others
// from unused award titles, never pack leader or a finishing title; the same
// seed draws the same titles.
TEST_F(TallyTest, RandomTitlesFromTheirPools) {
    const std::set<std::string> defaults = {"Fearless", "Crowd Teaser", "Liberalist", "Qualifier"};
    const std::set<std::string> never = {"Too Hot to Handle", "Race Winner", "Silver Medal", "Strong Finish",
                                         "Airborn"};
    std::vector<std::string> first;
    for (s32 run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        Begin(10, {0, 1, 2});
        InitRand(12345);
        TP::Award(&cars[9], TP::TALLY_POINT_AIRBORN);
        TP::CalculateLeaderBoardPlaces();
        std::vector<std::string> titles;
        std::set<std::string> seen;
        for (s32 i = 0; i < 10; i++) {
            titles.push_back(Title(i));
            if (i == 9) continue;
            EXPECT_TRUE(seen.insert(Title(i)).second) << "car " << i << " " << Title(i);
            if (i < 3)
                EXPECT_EQ(defaults.count(Title(i)), 1u) << "car " << i << " " << Title(i);
            else
                EXPECT_TRUE(defaults.count(Title(i)) == 0 && never.count(Title(i)) == 0 &&
                            Title(i) != "(none)")
                    << "car " << i << " " << Title(i);
        }
        EXPECT_EQ(Title(9), "Airborn");
        if (run == 0)
            first = titles;
        else
            EXPECT_EQ(titles, first);
        DeInitRand();
        rmh::End();
    }
    Begin(1);
}

} // namespace
