// The AI module and its update: round robin of at most 12 cars a tick,
// eligibility, the lead player, returning cars, the aim-point window, the
// outputs, set-up and a car's record reset.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/aicar.h"
#include "ai/aidriver.h"
#include "ai/state/aistates.h"
#include "ai_support.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "maneuver_double.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "racedoubles.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {

// Twelve racers and a thirteenth active car: 13 eligible.
void BeginThirteen() {
    aitest::Begin(12);
    _gmData.numCars = 13;
    RMOSetCarActive(12, 1);
}

// The slot each car had in the last tick, 0 to 11 in the order served, or -1 when it was left out.
std::vector<s32> Updated() {
    std::vector<s32> out(13, -1);
    for (s32 i = 0; i < 13; i++)
        out[size_t(i)] = cars[i].ai.iUpdateIndex;
    return out;
}

// Twelve slots go round thirteen cars, so the car left out changes from tick to tick. AIInit
// leaves iLastUpdatedCarIndex at -1, so the first tick serves cars 0 to 11; the second serves 12,
// then 0 to 10, and leaves out car 11.
TEST(AIUpdate, ThirteenEligibleCarsTakeTurnsTwelveATick) {
    BeginThirteen();
    AIUpdate();
    EXPECT_EQ(Updated(), (std::vector<s32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1}));
    EXPECT_EQ(AI_Globals.uActiveCarCount, 13);
    AIUpdate();
    // The car left out goes first.
    EXPECT_EQ(Updated(), (std::vector<s32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 0}));
    s32 counts[13] = {};
    // Thirteen ticks hold 13 x 12 = 156 slots. Wherever the round stands at the start, each car is
    // left out once and so scores 12.
    for (s32 t = 0; t < 13; t++) {
        AIUpdate();
        for (s32 i = 0; i < 13; i++)
            counts[i] += cars[i].ai.iUpdateIndex >= 0;
    }
    for (s32 i = 0; i < 13; i++)
        EXPECT_EQ(counts[i], 12) << i;
    aitest::End();
}

// Four cars fit in one tick, so car 2 is left out for its control and not for want of a slot.
TEST(AIUpdate, NetworkCarOutsideProxyIsNeverUpdatedNorCounted) {
    aitest::Begin(4);
    cars[2].db.control = CAR_CONTROL_NETWORK;
    for (s32 t = 0; t < 3; t++) {
        AIUpdate();
        EXPECT_EQ(cars[2].ai.iUpdateIndex, -1);
        EXPECT_EQ(AI_Globals.uActiveCarCount, 3);
    }
    aitest::End();
}

TEST(AIUpdate, LeadPlayerIsTheBestPlacedHumanAndKeptWhenNoneRaces) {
    rmh::Options o;
    o.playerIds = {0, 1};
    aitest::Begin(4, o);
    RMOSetRacePosition(0, 2);
    RMOSetRacePosition(1, 1);
    AIUpdate();
    EXPECT_EQ(AI_Globals.pLeadPlayerCar, &cars[1]);
    // With both humans out of the race the update finds no candidate; the pointer must stay on car
    // 1 and not fall to null.
    RMOSetCarRaceState(0, -1);
    RMOSetCarRaceState(1, -1);
    AIUpdate();
    EXPECT_EQ(AI_Globals.pLeadPlayerCar, &cars[1]);
    aitest::End();
}

TEST(AIUpdate, CarWaitingToReturnComesBackAFifthOfTheRaceBehindUnderGreenUnseen) {
    struct Case {
        const char* name;
        s16 leaderLaps, carLaps;
        RSFlagE flag;
        u8 seen;
        bool returns;
    };
    // The race has 10 laps, so a fifth is 2: lap 3 against lap 1 is enough, lap 2 against lap 1 is
    // not. The last two rows keep the gap of 2 and spoil one other condition each.
    const Case cases[] = {
        {"a fifth behind", 3, 1, RS_FLAG_GREEN, 0, true},
        {"less than a fifth", 2, 1, RS_FLAG_GREEN, 0, false},
        {"under yellow", 3, 1, RS_FLAG_YELLOW, 0, false},
        {"seen by a player", 3, 1, RS_FLAG_GREEN, 1, false},
    };
    for (const Case& c : cases) {
        rmh::Options o;
        o.laps = 10;
        aitest::Begin(3, o);
        CarLeader = &cars[0];
        RMOSetLapNum(0, c.leaderLaps);
        RMOSetLapNum(2, c.carLaps);
        RSSetRaceFlag(c.flag);
        RMOSetCarSeenByPlayer(2, c.seen);
        cars[2].ai.Teleported = {1, 1, 1, 0};
        AIUpdate();
        EXPECT_EQ(cars[2].ai.Teleported.bWaitingToReturn, c.returns ? 0 : 1) << c.name;
        EXPECT_EQ(cars[2].ai.Teleported.bRacingForPoints, c.returns ? 1 : 0) << c.name;
        EXPECT_EQ(cars[2].ai.pit.bEndEvent, c.returns ? 1 : 0) << c.name;
        if (c.returns) {
            EXPECT_EQ(RMOGetCarRaceState(2), 4) << c.name;
        }
        aitest::End();
    }
}

// With no laps a fifth of the race is 0, which the gap to a leader on lap 5 would pass; the car
// has to stay waiting all the same.
TEST(AIUpdate, RaceOfNoLapsReturnsNobody) {
    rmh::Options o;
    o.laps = 0;
    aitest::Begin(3, o);
    CarLeader = &cars[0];
    RMOSetLapNum(0, 5);
    cars[2].ai.Teleported = {1, 1, 1, 0};
    AIUpdate();
    EXPECT_EQ(cars[2].ai.Teleported.bWaitingToReturn, 1);
    aitest::End();
}

TEST(AIUpdate, DoesNothingBeforeInitOrAfterShutdown) {
    aitest::Begin(3);
    AIShutdown();
    const u32 count = _AI_uUpdateCount;
    // 7 is a slot that three cars never reach (they get 0 to 2), so finding it again shows that
    // AIUpdate left the record alone.
    cars[0].ai.iUpdateIndex = 7;
    AIUpdate();
    EXPECT_EQ(_AI_uUpdateCount, count);
    EXPECT_EQ(cars[0].ai.iUpdateIndex, 7);
    // Starting again sets the counter back to 0, hence 1 after one tick, and gives the shutdown in
    // aitest::End a running module to stop.
    AIInit();
    AIUpdate();
    EXPECT_EQ(_AI_uUpdateCount, 1u);
    aitest::End();
}

TEST(AIUpdate, CarsNotUpdatedGetFullAimPointsElevenATick) {
    BeginThirteen();
    // No car is eligible: every one is in the aim-point walk.
    for (s32 i = 0; i < 13; i++) {
        cars[i].db.control = CAR_CONTROL_NETWORK;
        cars[i].pPhysObj->linear_velocity = {1.0f, 2.0f, 0.0f, 0.0f};
    }
    auto mark = [] {
        for (s32 i = 0; i < 13; i++)
            cars[i].ai.aimPoint = {1e5f, 1e5f, 0.0f, 0.0f};
    };
    auto carried = [] {
        std::vector<s32> out;
        for (s32 i = 0; i < 13; i++)
            if (cars[i].ai.aimPoint.vx == 1e5f + 1.0f && cars[i].ai.aimPoint.vy == 1e5f + 2.0f)
                out.push_back(i);
        return out;
    };
    // The window carries on from the last race's place: within two ticks
    // it starts again at car 0.
    for (s32 t = 0; t < 3; t++) {
        // Marking before every tick makes carried() show that tick alone. Windows of 11 over 13
        // cars run 0 to 10, then 11 and 12, so after the break the next one has to begin at car 0.
        mark();
        AIUpdate();
        if (carried() == std::vector<s32>{11, 12}) break;
    }
    EXPECT_EQ(carried(), (std::vector<s32>{11, 12}));
    mark();
    AIUpdate();
    EXPECT_EQ(carried(), (std::vector<s32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    aitest::End();
}

TEST(AIUpdate, OutputsEveryActiveCarUnderPhysicsOutsidePlayerControlEveryTick) {
    rmh::Options o;
    o.playerIds = {0};
    aitest::Begin(4, o);
    RMOSetCarState(0, AI_STATE_LOCAL_PLAYER_CONTROL);
    cars[2].ai.moModel = AI_MOTION_SPLINE;
    RMOSetCarActive(3, 0);
    // Car 0 is under its player's control, car 2 moves on a spline and car 3 is inactive, which
    // leaves car 1 as the only one to reach the double's AIOutput.
    AIUpdate();
    EXPECT_EQ(aitest::LogOf("AIOutput"), (std::vector<std::string>{"AIOutput(1)"}));
    aitest::End();
}

TEST(AIInit, SetsTheModuleUpForTheTrack) {
    aitest::Begin(3);
    EXPECT_EQ(AI_Globals.bInitialized, 1);
    EXPECT_EQ(AI_Globals.iLastUpdatedCarIndex, -1);
    const u32 fast = PtkGetNumLines(PTK_AILINE_FAST);
    // The root is cut to a whole number: 6 lines would give sqrt(12) = 3.46, so 3.
    EXPECT_EQ(AI_Globals.uWidth, u32(std::sqrt(f32(2 * fast))));
    EXPECT_FLOAT_EQ(AI_Globals.fAICarLapLength, 13.12336f * 1.25f / PtkGetTrackLength());
    EXPECT_EQ(AI_Globals.fPassingModifier, 1.0f);
    EXPECT_EQ(AI_Globals.fBlockingModifier, 1.0f);
    EXPECT_EQ(_AI_uUpdateCount, 0u);
    // The double defines this as 0 and never writes it, so the 1 has to come from the AI core.
    EXPECT_EQ(_AIO_fMaxThrottle, 1.0f);
    EXPECT_EQ(AIGetTargetInOutDeltaLimit(), 100.0f);
    aitest::End();
    EXPECT_EQ(AI_Globals.bInitialized, 0);
}

TEST(AICarInitData, ResetsTheCarForARace) {
    aitest::Begin(3);
    Car_t* car = &cars[1];
    // Begin has already put this car through AICarInitData, so the fields are first given other
    // values; otherwise the checks would pass even if the second call did nothing.
    car->ai.bIsStuck = 1;
    car->ai.Teleported = {1, 1, 1, 1};
    car->ai.currentFrame = 40;
    car->ai.moModel = AI_MOTION_SPLINE;
    RMOSetCarState(1, AI_STATE_RACING);
    RMOSetCarActive(1, 0);
    AICarInitData(car);
    EXPECT_EQ(_RMO_pCars[1].CurrentState, AI_STATE_NONE);
    EXPECT_EQ(_RMO_pCars[1].bIsActive, 1);
    EXPECT_EQ(car->ai.moModel, AI_MOTION_PHYSICS);
    EXPECT_EQ(car->ai.bIsStuck, 0);
    EXPECT_EQ(car->ai.Teleported.bWaitingToReturn, 0);
    EXPECT_EQ(car->ai.currentFrame, 0);
    EXPECT_EQ(car->ai.targetLine.eLineType, PTK_AILINE_CACHED);
    EXPECT_EQ(car->ai.targetBezierIndex, -1);
    EXPECT_EQ(car->ai.pit.eStopLineType, PTK_AILINE_CACHED);
    EXPECT_EQ(car->ai.turnUrgency, URGENCY_NORMAL);
    EXPECT_EQ(car->ai.pCurLine->locId.segId.lineId.eLineType, PTK_AILINE_PACE);
    EXPECT_EQ(car->ai.pRefLine->locId.segId.uSegIndex, car->ai.pCurLine->locId.segId.uSegIndex);
    EXPECT_FLOAT_EQ(car->ai.targetSpeed, 125.0f * 1.4666667f);
    EXPECT_EQ(car->ai.randLineOffset.fBase, car->ai.pCurLine->inOut);
    EXPECT_GT(car->ai.driver.speed, 0.0f);
    aitest::End();
}

} // namespace
