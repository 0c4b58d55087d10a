// Race event: the place comparator, the white flag on the leader's last lap,
// finishing on the line, and the winner.
#include <gtest/gtest.h>

#include <cstring>

#include "interface/HUDManager.h"
#include "interface/HudElements/HETeam.h"
#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "race/RaceEvent.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "support.h"

namespace {

// The keys the race event compares: race completed, finish time, lap fraction.
struct Keys {
    // A finish of 0 stands for a car that has not finished, so it ranks behind a real time such as
    // 80 when the completed laps are equal.
    f32 completed, finish, pct;
};

// The record starts zeroed, so two places differ only in the three keys and no leftover field can
// decide a comparison.
CarPlaceT Place(const Keys& k) {
    CarPlaceT p{};
    p.raceCompleted = k.completed;
    p.finishTime = k.finish;
    p.lapPctComplete = k.pct;
    return p;
}

TEST(RaceEventCompare, KeysInOrder) {
    struct Case {
        const char* name;
        Keys a, b;
        s32 want;
    } cases[] = {
        {"more completed", {2.5f, 0.0f, 0.1f}, {2.4f, 50.0f, 0.9f}, 1},
        {"less completed", {1.0f, 0.0f, 0.9f}, {1.5f, 0.0f, 0.1f}, -1},
        {"finished ahead of unfinished, whatever the fraction", {3.0f, 80.0f, 0.0f}, {3.0f, 0.0f, 0.9f}, 1},
        {"unfinished behind finished", {3.0f, 0.0f, 0.9f}, {3.0f, 80.0f, 0.0f}, -1},
        {"earlier finish", {3.0f, 80.0f, 0.0f}, {3.0f, 80.5f, 0.5f}, 1},
        {"later finish", {3.0f, 81.0f, 0.5f}, {3.0f, 80.5f, 0.0f}, -1},
        {"greater fraction", {2.0f, 0.0f, 0.6f}, {2.0f, 0.0f, 0.5f}, 1},
        {"smaller fraction", {2.0f, 0.0f, 0.4f}, {2.0f, 0.0f, 0.5f}, -1},
        {"equal", {2.0f, 0.0f, 0.5f}, {2.0f, 0.0f, 0.5f}, 0},
    };
    // Each key decides only when the ones before it tie: 2.5 laps beat 2.4 although the fractions
    // are 0.1 and 0.9. The fraction counts only while both finish times are 0.
    for (const Case& c : cases) {
        const CarPlaceT a = Place(c.a), b = Place(c.b);
        const CarPlaceT* pa = &a;
        const CarPlaceT* pb = &b;
        // The comparator takes the address of a pointer to each record, the form a sort over an
        // array of pointers passes. A result of 1 means the first car is ahead, not that it sorts
        // as the larger time.
        EXPECT_EQ(_CarPlaceCompareRaceEvent(&pa, &pb), c.want) << c.name;
    }
}

// Every white flag queued, with the record's payload size.
struct FlagObserver : CEventObserver {
    FlagObserver() : CEventObserver(s_types, 1) {}
    // The payload sits EQ_EVENT_DATA_OFFSET bytes into the event. It is copied out, so the test
    // keeps its own record whatever happens to the event later.
    void Notify(_TorvikEvent_t* ev) override {
        RaceEventFlag f;
        std::memcpy(&f, reinterpret_cast<u8*>(ev) + EQ_EVENT_DATA_OFFSET, sizeof(f));
        flags.push_back(f);
        sizes.push_back(ev->size);
    }
    // Static because the base constructor receives the array before any ordinary member of this
    // class has been constructed.
    static EQEventType_e s_types[1];
    std::vector<RaceEventFlag> flags;
    std::vector<u16> sizes;
};
EQEventType_e FlagObserver::s_types[1] = {RACEEVENT_FLAG};

// Begin is not a SetUp: each test calls it with its own race type and players. TearDown
// unregisters the observer and ends the race, so a test that has closed its own race must begin
// another before it returns.
class RaceEventTest : public testing::Test {
  protected:
    static constexpr s32 kLaps = 3;
    // The harness race is built first and the settings are written over it. The clock stands at
    // 61000 ms, which gives the 61 seconds that the finish times are worked out from.
    void Begin(RSRaceTypeE type, const std::vector<s8>& players = {}) {
        evtest::BeginField(4, players);
        _gmData.numLaps = kLaps;
        _rsRaceState.raceType = type;
        _rsRaceState.EndedOnCaution = 0;
        gameData._TIME_useFPSHack = 0;
        gameData.uGameMilliseconds = 61000;
        EQObserverRegister(&observer, 1);
        // Positions follow the car numbers, so car 0 is first, in agreement with CarLeader below.
        for (s32 i = 0; i < 4; i++)
            RMOSetRacePosition(i, s16(i));
        CarLeader = &cars[0];
    }
    void TearDown() override {
        EQObserverUnRegister(&observer);
        rmh::End();
    }
    RaceEvent event;
    FlagObserver observer;
};

TEST_F(RaceEventTest, WhiteFlagForTheLeaderOnTheLastLap) {
    struct Case {
        RSRaceTypeE type;
        s32 car;
        s16 lap;
        bool flag;
    } cases[] = {
        {RS_RACETYPE_RACE, 0, kLaps, true},      {RS_RACETYPE_DEMO, 0, kLaps, true},
        {RS_RACETYPE_PRACTICE, 0, kLaps, false}, {RS_RACETYPE_QUELLMOOR, 0, kLaps, false},
        {RS_RACETYPE_RACE, 1, kLaps, false},     {RS_RACETYPE_RACE, 0, kLaps - 1, false},
    };
    // The flag needs three things at once: a race or demo type, the leading car, and a lap number
    // equal to the lap count. Each false row breaks just one of them, for example lap 2 of 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " car " << c.car << " lap " << c.lap);
        Begin(c.type);
        RMOSetLapNum(c.car, c.lap);
        event.PerLapProcess(&cars[c.car]);
        // An assert rather than an expect, because flags[0] is read next and an empty list would
        // be indexed out of range.
        ASSERT_EQ(observer.flags.size(), c.flag ? 1u : 0u);
        if (c.flag) {
            const RaceEventFlag& f = observer.flags[0];
            EXPECT_EQ(f.car, &cars[0]);
            EXPECT_EQ(f.flag, RS_FLAG_WHITE);
            EXPECT_EQ(f.lapNum, kLaps);
            EXPECT_EQ(f.uTime, _RM_uActualTicks);
            EXPECT_EQ(f.cause, 14);
            EXPECT_EQ(observer.sizes[0], sizeof(RaceEventFlag));
        }
        // Starting the last lap does not finish the car.
        EXPECT_EQ(RMOGetRaceFinishTime(c.car), 0.0f);
        // Begin registers the observer again for the next case, so it is taken off here. The lists
        // are emptied so that the count of 0 or 1 covers one case only.
        EQObserverUnRegister(&observer);
        observer.flags.clear();
        observer.sizes.clear();
        rmh::End();
    }
    // Leaves a race running and the observer registered for TearDown to close, since the loop has
    // ended its own.
    Begin(RS_RACETYPE_RACE);
}

// Two cars completing the last lap in one tick finish a thousandth of a
// second apart, in position order.
TEST_F(RaceEventTest, FinishingLap) {
    Begin(RS_RACETYPE_RACE);
    // Car 1 goes first on purpose: if the thousandth came from the order of calls, car 0 would be
    // the later one. It has to come from the race position.
    for (s32 car : {1, 0}) {
        RMOSetLapNum(car, kLaps + 1);
        RMOSetAmtRaceCompleted(car, f32(kLaps) + 0.01f);
        event.PerLapProcess(&cars[car]);
    }
    for (s32 car : {0, 1}) {
        SCOPED_TRACE(car);
        // The overshoot is cut off: 3.01 laps become exactly 3, so the two finishers tie on
        // completed laps and the finish time separates them.
        EXPECT_EQ(RMOGetAmtRaceCompleted(car), f32(kLaps));
        EXPECT_EQ(RMOGetCarRaceState(car), 6);
        EXPECT_EQ(_RMO_CarHistDb[car].uRaceFinishPosition, car);
        EXPECT_EQ(cars[car].db.control, CAR_CONTROL_AI); // AI cars stay as they are
    }
    // The race monitor keeps the game seconds since the start tick.
    RSSetGreenFlagTime(0);
    RSSetGreenFlagTime(600); // ten seconds in
    // The lap is processed again with the start tick at 600, so the times count from there: 61 -
    // 10 = 51 for car 0 and 51.001 for car 1.
    for (s32 car : {1, 0}) {
        RMOSetLapNum(car, kLaps + 1);
        event.PerLapProcess(&cars[car]);
    }
    EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(0), 61.0f - 10.0f);
    EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(1), 61.001f - 10.0f);
    EXPECT_TRUE(observer.flags.empty());
    // Any other lap: nothing.
    RMOSetLapNum(2, kLaps + 2);
    // Lap 5 is beyond the finishing lap, 4. Car 2 never went through lap 4 here, so its finish
    // time stays 0.
    event.PerLapProcess(&cars[2]);
    EXPECT_EQ(RMOGetRaceFinishTime(2), 0.0f);
}

TEST_F(RaceEventTest, LocalPlayerHandedToTheAIUnlessUnderCaution) {
    for (bool caution : {false, true}) {
        SCOPED_TRACE(caution ? "under caution" : "green");
        Begin(RS_RACETYPE_RACE, {0});
        _rsRaceState.EndedOnCaution = caution;
        // A value other than 0 shows whether the hand-over copied the car's present line into the
        // AI's offset; under caution the offset stays 0.
        cars[0].ai.pCurLine->inOut = 7.5f;
        RMOSetLapNum(0, kLaps + 1);
        event.PerLapProcess(&cars[0]);
        EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
        EXPECT_EQ(cars[0].db.control, caution ? CAR_CONTROL_PLAYER : CAR_CONTROL_AI);
        EXPECT_EQ(cars[0].ai.stateData.state, caution ? AI_STATE_NONE : AI_STATE_POSTRACE);
        EXPECT_EQ(cars[0].ai.randLineOffset.fBase, caution ? 0.0f : 7.5f);
        EXPECT_EQ(cars[0].ai.randLineOffset.fCurrent, caution ? 0.0f : 7.5f);
        EQObserverUnRegister(&observer);
        rmh::End();
    }
    // A player already marked finished is not handed over again.
    Begin(RS_RACETYPE_RACE, {0});
    // The finished mark blocks only the hand-over. The finish time is still written, as the last
    // check shows.
    cars[0].pPlayerInfo->finished = 1;
    RMOSetLapNum(0, kLaps + 1);
    event.PerLapProcess(&cars[0]);
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_PLAYER);
    EXPECT_NE(RMOGetRaceFinishTime(0), 0.0f);
}

TEST_F(RaceEventTest, Winner) {
    struct Case {
        const char* name;
        s16 positions[4];
        s32 ally; // car allied with car 0, -1 none
        bool finished, timedOut, wins;
    } cases[] = {
        {"first", {0, 1, 2, 3}, -1, true, false, true},
        {"second behind the ally", {1, 0, 2, 3}, 1, true, false, true},
        {"second behind a non-ally", {1, 0, 2, 3}, 2, true, false, false},
        {"third behind the ally", {2, 1, 0, 3}, 2, true, false, false},
        {"timed out", {0, 1, 2, 3}, -1, true, true, false},
        {"not finished", {0, 1, 2, 3}, -1, false, false, false},
    };
    // One race serves all the cases, because each sets the teams, positions and player marks it
    // depends on.
    Begin(RS_RACETYPE_RACE, {0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the alliance of the case before, which would otherwise still count in a row with
        // ally -1.
        RaceDoublesResetTeams(4);
        if (c.ally >= 0) RaceDoublesMakeAllies(0, c.ally);
        for (s32 i = 0; i < 4; i++)
            RMOSetRacePosition(i, c.positions[i]);
        cars[0].pPlayerInfo->finished = c.finished;
        cars[0].pPlayerInfo->bTimedOut = c.timedOut;
        // A win needs a finished run without a time-out, and first place or second behind an ally.
        // With positions 1, 0, 2, 3 car 0 wins if car 1 is its ally, but not if car 2 is.
        EXPECT_EQ(event.IsWinner(&cars[0]), c.wins);
    }
}

TEST_F(RaceEventTest, InitUILaysOutEachPlayer) {
    Begin(RS_RACETYPE_RACE, {0, 1});
    event.InitUI();
    EXPECT_EQ(evtest::PlayersWith<HEPlayerPortrait>(), (std::vector<s32>{0, 1}));
    EXPECT_NE(HUDManager::GetInstance()->mWinState, nullptr);
    // The HUD was built by this test's InitUI call, so it is shut down here, after the last look
    // at its elements.
    HUDManager::GetInstance()->Shutdown();
}

TEST_F(RaceEventTest, ResultStringIsTheFinishTime) {
    Begin(RS_RACETYPE_RACE);
    // 83.25 seconds is one minute and 23.25 seconds, hence the text 1:23.25.
    RMOForceRaceFinishTime(1, 83.25f);
    char buf[16] = "";
    event.GetPostRaceResultString(&cars[1], buf);
    EXPECT_STREQ(buf, "1:23.25");
}

} // namespace
