// Showdown event: scores from spin-outs, every run ended once a car reaches
// 5, places by score, the winner by position, the result text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/HUDManager.h"
#include "interface/HudElements/HEEventTypes.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "race/ShowdownEvent.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "support.h"

namespace {

// caused - suffered spin-outs through the race monitor's counters.
void Score(s32 car, s32 caused, s32 suffered) {
    for (s32 i = 0; i < caused; i++)
        RMOIncrementNumberOfSpinoutsForced(car);
    for (s32 i = 0; i < suffered; i++)
        RMOIncrementNumberOfSpinouts(car);
}

class ShowdownTest : public testing::Test {
  protected:
    void SetUp() override {
        evtest::BeginField(3, {0});
        RaceDoublesSetEventType(EVENTTYPE_SHOWDOWN);
        _gmData.numLaps = 2;
        _rsRaceState.EndedOnCaution = 0;
        gameData._TIME_useFPSHack = 0;
        gameData.uGameMilliseconds = 30000;
    }
    void TearDown() override { rmh::End(); }
    ShowdownEvent event;
};

TEST_F(ShowdownTest, EveryRunEndsOnceACarReachesFive) {
    Score(0, 4, 0);
    Score(1, 0, 1);
    Score(2, 4, 0);
    for (s32 i = 0; i < 3; i++)
        event.PerFrameProcess(&cars[i]);
    for (s32 i = 0; i < 3; i++)
        EXPECT_EQ(RMOGetCarRaceState(i), 4) << i;
    Score(2, 1, 0); // 5
    for (s32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        event.PerFrameProcess(&cars[i]);
        EXPECT_EQ(RMOGetCarRaceState(i), 6);
        EXPECT_EQ(RMOGetAmtRaceCompleted(i), 2.0f);
        EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(i), 30.0f);
    }
    EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_AI);
    EXPECT_EQ(cars[0].ai.stateData.state, AI_STATE_POSTRACE);
    // The finish time follows the clock while the check repeats.
    gameData.uGameMilliseconds = 31000;
    event.PerFrameProcess(&cars[1]);
    EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(1), 31.0f);
    // Places: 5, 4, -1 (a negative score behind 0 too).
    const std::vector<std::pair<s32, s32>> scores = {{5, 4}, {4, -1}, {0, -1}, {-1, 0}, {2, 2}};
    const std::vector<s32> want = {1, 1, 1, -1, 0};
    for (size_t k = 0; k < scores.size(); k++) {
        CarPlaceT a{}, b{};
        a.numberOfSpinoutsForced = scores[k].first > 0 ? scores[k].first : 0;
        a.numberOfSpinouts = scores[k].first < 0 ? -scores[k].first : 0;
        b.numberOfSpinoutsForced = scores[k].second > 0 ? scores[k].second : 0;
        b.numberOfSpinouts = scores[k].second < 0 ? -scores[k].second : 0;
        const CarPlaceT *pa = &a, *pb = &b;
        EXPECT_EQ(_CarPlaceCompareShowdownEvent(&pa, &pb), want[k])
            << scores[k].first << " " << scores[k].second;
    }
}

// With no score at 5, the first car past its last lap ends every run; a
// car on its last lap does not.
TEST_F(ShowdownTest, EveryRunEndsOnceACarHasRunTheLaps) {
    for (s32 i = 0; i < 3; i++)
        RMOSetLapNum(i, 2);
    Score(1, 4, 0);
    for (s32 i = 0; i < 3; i++)
        event.PerFrameProcess(&cars[i]);
    for (s32 i = 0; i < 3; i++)
        EXPECT_EQ(RMOGetCarRaceState(i), 4) << i;
    RMOSetLapNum(2, 3);
    for (s32 i = 0; i < 3; i++) {
        event.PerFrameProcess(&cars[i]);
        EXPECT_EQ(RMOGetCarRaceState(i), 6) << i;
    }
    EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
}

TEST_F(ShowdownTest, UnderCautionThePlayerKeepsTheCar) {
    _rsRaceState.EndedOnCaution = 1;
    Score(1, 5, 0);
    event.PerFrameProcess(&cars[0]);
    EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_PLAYER);
}

// The winner is first by position alone, whether or not its run ended.
TEST_F(ShowdownTest, WinnerAndResultText) {
    RMOSetRacePosition(0, 1);
    RMOSetRacePosition(1, 0);
    EXPECT_EQ(event.IsWinner(&cars[0]), 0);
    EXPECT_EQ(event.IsWinner(&cars[1]), 1);
    Score(0, 3, 1);
    char buf[EVENT_RESULT_STRING_SIZE];
    event.GetPostRaceResultString(&cars[0], buf);
    EXPECT_STREQ(buf, "score: 2");
    Score(1, 0, 7);
    event.GetPostRaceResultString(&cars[1], buf);
    EXPECT_STREQ(buf, "score: -7");
    event.InitUI();
    EXPECT_EQ(evtest::PlayersWith<HEShowdown>(), std::vector<s32>{0});
    HUDManager::GetInstance()->Shutdown();
}

} // namespace
