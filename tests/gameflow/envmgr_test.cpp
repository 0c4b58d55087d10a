// The time of day: day stages, the sun and moon, time scales, the window's
// clamp and a clock that steps backwards.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "envmgr.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "race/racestate.h"
#include "racedoubles.h"

namespace {

class EnvTest : public testing::Test {
  protected:
    void SetUp() override {
        gameData = TorvikDataHolder{};
        _rsRaceState.raceType = RS_RACETYPE_RACE;
        _gmData.raceLength = 25;
    }
    void TearDown() override {
        EnvShutdown();
        gameData = TorvikDataHolder{};
    }
    // The manager started at a game time (the last advance made there, far
    // from any earlier one) with the clock at t inside [low, high].
    static EnvSettings_t* Start(f32 seconds, u32 t, u32 low, u32 high) {
        At(100000.0f);
        EnvGameSetup();
        EnvShutdown();
        At(seconds);
        EnvGameSetup();
        EnvSettings_t* s = EnvGetCurrent();
        s->EnvRealTime = t;
        s->EnvTimeClampLow = low;
        s->EnvTimeClampHigh = high;
        return s;
    }
    static void At(f32 seconds) { gameData.uGameMilliseconds = u32(seconds * 1000.0f); }
};

} // namespace

TEST_F(EnvTest, DayStagesAndFractions) {
    struct Row {
        u32 t;
        EnvDayStageType stage;
        f32 fraction;
    } rows[] = {
        {28800, ENV_DAYSTAGE_DAWN, 1.0f},
        {28801, ENV_DAYSTAGE_DAY, 1.0f / 37100.0f},
        {71300, ENV_DAYSTAGE_DUSK, 1.0f},
        {71301, ENV_DAYSTAGE_NIGHT, 1.0f / 38500.0f},
        {0, ENV_DAYSTAGE_NIGHT, 15100.0f / 38500.0f},
        {23399, ENV_DAYSTAGE_NIGHT, 38499.0f / 38500.0f},
        {23400, ENV_DAYSTAGE_DAWN, 0.0f},
        {65900, ENV_DAYSTAGE_DUSK, 0.0f},
    };
    for (const Row& r : rows) {
        f32 fraction = -1.0f;
        EXPECT_EQ(EnvCalcDayStage(r.t, &fraction), r.stage) << r.t;
        EXPECT_FLOAT_EQ(fraction, r.fraction) << r.t;
    }
}

TEST_F(EnvTest, SunAndMoonByTheClock) {
    struct Row {
        u32 t;
        f32 sunElevation, sunCycle, moonElevation, moonCycle;
    } rows[] = {
        {47350, 90.0f, 0.5f, 178.25f, 1.0f},
        {23400, -1.0f, 0.0f, 178.25f, 1.0f},
        {10000, 181.0f, 1.0f, 178.25f, 1.0f}, // before dawn the sun waits at dusk's end
        {71300, 181.0f, 1.0f, 1.75f, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        EnvSettings_t* s = Start(10.0f, r.t, 0, 86399);
        EnvProcess(1, 2);
        EXPECT_FLOAT_EQ(s->SunElevation, r.sunElevation);
        EXPECT_FLOAT_EQ(s->SunCycleParm, r.sunCycle);
        EXPECT_FLOAT_EQ(s->MoonElevation, r.moonElevation);
        EXPECT_FLOAT_EQ(s->MoonCycleParm, r.moonCycle);
        EnvShutdown();
    }
    // At noon the sun stands straight up whatever the azimuth.
    EnvSettings_t* s = Start(10.0f, 47350, 0, 86399);
    EnvProcess(1, 0);
    EXPECT_NEAR(s->SunVector.vz, 1.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(s->SunVector.vx, s->SunVector.vy), 0.0f, 1e-3f);
    // Mid-morning: the vector turns with the azimuth's sign, toward
    // (-cos e cos a, -cos e sin a, sin e).
    const f32 kRad = 3.14159265f / 180.0f;
    for (f32 azimuth : {30.0f, -30.0f}) {
        SCOPED_TRACE(azimuth);
        s = Start(10.0f, 35375, 0, 86399);
        s->SunAzimuth = s->MoonAzimuth = azimuth;
        EnvProcess(1, 2);
        ASSERT_LT(s->SunElevation, 90.0f);
        for (auto [v, e] :
             {std::pair{s->SunVector, s->SunElevation}, std::pair{s->MoonVector, s->MoonElevation}}) {
            EXPECT_NEAR(v.vx, -std::cos(e * kRad) * std::cos(azimuth * kRad), 1e-3f);
            EXPECT_NEAR(v.vy, -std::cos(e * kRad) * std::sin(azimuth * kRad), 1e-3f);
            EXPECT_NEAR(v.vz, std::sin(e * kRad), 1e-3f);
        }
    }
}

TEST_F(EnvTest, TimeScaleByRaceLengthAndType) {
    struct Row {
        u8 raceLength;
        RSRaceTypeE type;
        u32 added;
    } rows[] = {
        {4, RS_RACETYPE_RACE, 10}, {8, RS_RACETYPE_RACE, 8}, {12, RS_RACETYPE_RACE, 5},
        {25, RS_RACETYPE_RACE, 1}, {7, RS_RACETYPE_RACE, 1}, {4, RS_RACETYPE_PRACTICE, 1},
        {4, RS_RACETYPE_DEMO, 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.raceLength) + " laps, type " + std::to_string(r.type));
        _gmData.raceLength = r.raceLength;
        _rsRaceState.raceType = r.type;
        EnvSettings_t* s = Start(100.0f, 40000, 0, 86399);
        // Not yet a second: nothing; then the first frame past it.
        At(101.0f);
        EnvProcess(0, 1);
        EXPECT_EQ(s->EnvRealTime, 40000u);
        At(101.02f);
        EnvProcess(0, 1);
        EXPECT_EQ(s->EnvRealTime, 40000u + r.added);
        EnvShutdown();
    }
}

TEST_F(EnvTest, ClockHeldInTheWindowAndBackwardStepsClampLow) {
    EnvSettings_t* s = Start(60000.0f, 50000, 49800, 50010);
    At(60020.0f);
    EnvProcess(0, 1);
    EXPECT_EQ(s->EnvRealTime, 50010u); // a clock that would pass the stop stays there
    // The next race restarts the game clock: a step back past midnight is
    // held at the window's start, not wrapped round to its end.
    At(2.0f);
    EnvProcess(0, 1);
    EXPECT_EQ(s->EnvRealTime, 49800u);
}

TEST_F(EnvTest, LastTimeSurvivesBetweenRacesAndNothingRunsWhenStopped) {
    EnvSettings_t* s = Start(10.0f, 40000, 0, 86399);
    EnvShutdown();
    EXPECT_EQ(EnvGetCurrent(), nullptr);
    RaceDoubleLog().clear();
    EnvProcess(1, 3);
    EXPECT_TRUE(RaceDoubleLog().empty());
    // A later race's set-up adds the game time spent since the last advance.
    At(15.0f);
    EnvGameSetup();
    s = EnvGetCurrent();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->EnvRealTime, std::min(s->uRealTimeStart + 5u, s->uRealTimeStop));
    EnvProcess(0, 3);
    EXPECT_EQ(RaceDoubleLog().back(), "SkyObjProcessObj(3)");
}
