// Speed compensation, respect, driver data, breakdowns, tire damage and
// tire heating.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "V3DbStmt.h"
#include "ai/AIRespect.h"
#include "ai/aidriver.h"
#include "ai/aisc.h"
#include "ai/state/aistates.h"
#include "ai_support.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "mathbasic/random.h"
#include "race/racelogic.h"
#include "racedoubles.h"
#include "race/racestate.h"
#include "racemon/RTIntervalMgr.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {

// ---------------------------------------------------------------- speed compensation

TEST(AISpeedComp, GapAndTimeLeftToCompensationWithinTheBounds) {
    // gap > 0: the car ahead of the lead player (negative gaps have 4 s
    // more taken off before this).
    const struct {
        // The result is 278.66666 * t / (t + gap) - 278.66666, held within bounds. A gap of -4.5
        // with 20 seconds left gives about +80.9, and a gap of 3 gives about -36.3. A gap of -0.5
        // would give only 7.1 and is raised to 36.67. A gap of -14 with 14.5 seconds would give
        // thousands and is capped at 91.67; with 5 seconds the divisor is -9, and the result is
        // held at -44. A divisor of zero answers 0.
        f32 gap, t, comp;
    } cases[] = {
        {0.0f, 20.0f, 0.0f},                                     // level
        {-4.5f, 20.0f, 278.66666f * 20.0f / 15.5f - 278.66666f}, // behind: faster
        {-0.5f, 20.0f, 36.666668f},                              // a little behind: at least the floor
        {-14.0f, 14.5f, 91.66667f},                              // far behind, time left: the cap
        {-14.0f, 5.0f, -44.000004f},                             // far behind, little time: negative
        {3.0f, 20.0f, 278.66666f * 20.0f / 23.0f - 278.66666f},  // ahead: slower
        {-20.0f, 20.0f, 0.0f},                                   // (gap + T) zero
    };
    for (const auto& c : cases)
        EXPECT_NEAR(_AISCCompensation(c.gap, c.t), c.comp, 0.001f) << c.gap << " " << c.t;
}

// Two ways to get zero that differ in what they leave behind. In the race stage the missing
// interval is taken as a level gap and the update is recorded; before the green flag nothing is
// worked out and the record stays as it was.
TEST(AISpeedComp, FailedIntervalCountsAsLevel) {
    rmh::Options o;
    o.playerIds = {0};
    aitest::Begin(3, o);
    AI_Globals.pLeadPlayerCar = &cars[0];
    EXPECT_EQ(AISCComputeSpeedCompPerCar(&cars[1]), 0.0f);
    EXPECT_EQ(_AISC_uSpeedCompUpdate, _AI_uUpdateCount);
    g_eCurrentRaceStage = RS_STAGE_PREGREEN;
    // A marker that shows the early answer does not touch the update record.
    _AISC_uSpeedCompUpdate = 77;
    EXPECT_EQ(AISCComputeSpeedCompPerCar(&cars[1]), 0.0f);
    EXPECT_EQ(_AISC_uSpeedCompUpdate, 77u);
    aitest::End();
}

// Any one of these conditions is enough to switch the compensation off: the race type, the
// override, a state in which the AI is not racing the car, or a leader who has already finished.
TEST(AISpeedComp, DisabledCasesAnswerZero) {
    struct Case {
        const char* name;
        RSRaceTypeE type;
        u8 override_;
        AICarStateE state;
        bool leaderFinished;
    };
    const Case cases[] = {
        {"practice", RS_RACETYPE_PRACTICE, 0, AI_STATE_RACING, false},
        {"speed zone", RS_RACETYPE_SPEEDZONE, 0, AI_STATE_RACING, false},
        {"override", RS_RACETYPE_RACE, 1, AI_STATE_RACING, false},
        {"pit wait", RS_RACETYPE_RACE, 0, AI_STATE_PIT_WAIT, false},
        {"pit driving", RS_RACETYPE_RACE, 0, AI_STATE_PIT_DRIVING, false},
        {"player", RS_RACETYPE_RACE, 0, AI_STATE_LOCAL_PLAYER_CONTROL, false},
        {"leader finished", RS_RACETYPE_RACE, 0, AI_STATE_RACING, true},
    };
    for (const Case& c : cases) {
        rmh::Options o;
        o.playerIds = {0};
        o.raceType = c.type;
        aitest::Begin(3, o);
        AIShutdown();
        // The override is set between shutdown and init, so that the AI starts up with it already
        // in place.
        AI_Globals.bSpeedModifierOverride = c.override_;
        AIInit();
        AI_Globals.pLeadPlayerCar = &cars[0];
        RMOSetCarState(1, c.state);
        CarLeader = &cars[2];
        // A finish time other than zero is what marks the leader as finished.
        RMOSetRaceFinishTime(2, c.leaderFinished ? 30.0f : 0.0f);
        EXPECT_EQ(AISCCalculate(&cars[1]), 0.0f) << c.name;
        // The override is a global and would otherwise carry over into the next case.
        AI_Globals.bSpeedModifierOverride = 0;
        aitest::End();
    }
}

// Positions count from zero, so in a field of three a target of 14 is lowered to 2, the last
// place. The two checks after the end show that closing the session puts the shared values back to
// their unset marks.
TEST(AISpeedComp, TargetPositionBeyondTheFieldIsLoweredOnce) {
    aitest::Begin(3);
    _AISC_bEnabled = 1;
    _AISC_uTargetPos = 14;
    AISCComputeSpeedCompPerCar(&cars[1]);
    EXPECT_EQ(_AISC_uTargetPos, 2);
    aitest::End();
    EXPECT_EQ(_AISC_uSpeedCompUpdate, 0xFFFFFFFFu);
    EXPECT_EQ(_AISC_fExpectedLapTime, -1.0f);
}

// ---------------------------------------------------------------- respect

TEST(AIRespect, BandsAndEveryPairRatesZero) {
    // Ratings up to 30 are rivals, 31 to 69 neutral, and 70 and above allies. Low ratings mean
    // stronger rivalry, with 5 the last of level 4 and 6 the first of level 3. The kind is 0 for a
    // rival, 1 for an ally and 2 for neither.
    const struct {
        u8 r;
        AIRespectLevelE level;
        u8 kind;
    } cases[] = {{0, AIRP_RIVAL_LEVEL4, 0},   {5, AIRP_RIVAL_LEVEL4, 0},   {6, AIRP_RIVAL_LEVEL3, 0},
                 {30, AIRP_RIVAL_LEVEL1, 0},  {31, AIRP_NEUTRAL_LEVEL, 2}, {50, AIRP_NEUTRAL_LEVEL, 2},
                 {69, AIRP_NEUTRAL_LEVEL, 2}, {70, AIRP_ALLY_LEVEL1, 1},   {90, AIRP_ALLY_LEVEL3, 1},
                 {255, AIRP_ALLY_LEVEL3, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(AIRPGetLevelFromRating(c.r), c.level) << int(c.r);
        EXPECT_EQ(AIRPIsRivalOrAlly(c.r), c.kind) << int(c.r);
    }
    // Every pair asked for rates 0, which the bands above would call the fiercest rivalry, so a
    // rating means something only while the system is enabled.
    EXPECT_EQ(AIRPGetRating(&cars[0], &cars[1]), 0);
    EXPECT_FALSE(AIRPIsEnabled());
    EXPECT_EQ(AIRPGetAverageRespect(0), 0.0f);
    EXPECT_EQ(AIRPGetAverageRatingChange(0), 0.0f);
}

TEST(AIRespect, PlayerRatingsInTheDatabaseNeutralWithoutARow) {
    aitest::Begin(1);
    // Without a row the answer is 50, which falls in the neutral band.
    EXPECT_EQ(AIRPGetPlayerRatingDirectlyFromDb(0, 987654), 50);
    aitest::End();
}

// ---------------------------------------------------------------- driver data

TEST(AIDriverData, AbilitiesWithinTheDifficultyRangeAndTheOtherDriverFactor) {
    aitest::Begin(2);
    Car_t* car = &cars[1];
    car->pInfo->carId = car->pInfo->driverId = 5; // a sample driver car
    const s32 carId = car->pInfo->carId;
    s32 owner = -1;
    VDbCompilePerformOp(nullptr, "select 'IDRO' into \x82 from 'SRAC' where 'DIRC' = \x82\n", &owner, carId);
    ASSERT_EQ(owner, car->pInfo->driverId);
    // The same draws for the car's own driver and for another one.
    auto abilities = [&](s32 idro, f32 got[7]) {
        // The owner in the database decides whether the car counts as its driver's own. Seeding
        // the generator with the same number before each call makes both calls draw the same
        // values, so any difference between them comes from the owner alone.
        VDbCompilePerformOp(nullptr, "update 'SRAC' set 'IDRO' = \x82 where 'DIRC' = \x82\n", idro, carId);
        DeInitRand();
        InitRand(7);
        AIInitDriverData(car);
        const AIDriverDataT& d = car->ai.driver;
        const f32 v[7] = {d.speed,         d.control,        d.durability, d.aggressiveness,
                          d.defensiveness, d.pitCrewQuality, d.variance};
        std::copy(v, v + 7, got);
    };
    s32 rows = 0;
    for (s32 skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        _gmData.difficulty = SkillLevelE(skill);
        f32 r[18] = {};
        // Each ability has three columns, so ability k starts at r[3 * k] with its lowest value
        // and r[3 * k + 1] holds its highest. The third is read but not checked here.
        const VDbErrorE e = VDbCompilePerformOp(
            nullptr,
            "select 'NSDA' into \x86 and 'XSDA' into \x86 and 'SSDA' into \x86 and 'NCDA' into \x86 and "
            "'XCDA' into \x86 and 'SCDA' into \x86 and 'NDDA' into \x86 and 'XDDA' into \x86 and "
            "'SDDA' into \x86 and 'NADA' into \x86 and 'XADA' into \x86 and 'SADA' into \x86 and "
            "'NEDA' into \x86 and 'XEDA' into \x86 and 'SEDA' into \x86 and 'NQDA' into \x86 and "
            "'XQDA' into \x86 and 'SQDA' into \x86 from 'SDIA' where 'SDIA'.'FIDS' = \x82\n",
            &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10], &r[11], &r[12],
            &r[13], &r[14], &r[15], &r[16], &r[17], skill);
        ASSERT_EQ(e, VDB_ERROR_NONE);
        rows++;
        f32 own[7], other[7];
        abilities(owner, own);
        abilities(owner + 1, other);
        for (s32 k = 0; k < 6; k++) {
            // The table holds percentages: 60 stands for an ability of 0.60.
            const f32 lo = r[3 * k] * 0.01f, hi = r[3 * k + 1] * 0.01f;
            EXPECT_GE(own[k], lo - 1e-6f) << k;
            EXPECT_LE(own[k], hi + 1e-6f) << k;
            // Another driver's car: 2 % more, within the same bounds.
            const f32 want = std::fmin(std::fmax(own[k] * 1.02f, lo), hi);
            // A draw that sits on a bound may have been cut off there, and then its real value is
            // unknown and 2% more cannot be worked out from it. Inside the bounds, 0.50 becomes
            // 0.51.
            if (own[k] > lo && own[k] < hi) {
                EXPECT_NEAR(other[k], want, 1e-4f) << k;
            }
        }
        EXPECT_EQ(other[6], own[6]); // the variance is not scaled
    }
    EXPECT_EQ(rows, 3);
    // Puts the real owner back, because the database outlives this test.
    VDbCompilePerformOp(nullptr, "update 'SRAC' set 'IDRO' = \x82 where 'DIRC' = \x82\n", owner, carId);
    _gmData.difficulty = SkillLevelE(0);
    aitest::End();
}

// ---------------------------------------------------------------- breakdowns and pit decisions

TEST(AIBreakdowns, NoTableWithoutAICarsAndNeverActive) {
    rmh::Options o;
    o.playerIds = {0, 1};
    aitest::Begin(2, o);
    // The number of AI cars is read when the AI starts, so the AI is shut down and started again
    // after it is set to zero.
    _gmData.numAI = 0;
    AIShutdown();
    AIInit();
    EXPECT_EQ(_AIBD_aBreakdowns, nullptr);
    EXPECT_EQ(_AIBD_uNumBreakdowns, 0u);
    for (s32 i = 0; i < 2; i++)
        EXPECT_FALSE(AIBDIsActive(&cars[i]));
    aitest::End();
}

// Breakdowns are handed out by tickets, and a fully durable driver gets none. The breakdowns are
// still scheduled, but each one has no car to strike.
TEST(AIBreakdowns, DurableFieldHoldsNoTicketsAndNoWinner) {
    aitest::Begin(3);
    _gmData.numAI = 3;
    _gmData.raceLength = 100; // the sample's most breakdowns: mean 2
    for (Car_t& car : cars)
        car.ai.driver.durability = 1.0f;
    // The number of breakdowns is drawn at random and can be zero, so the table is rebuilt until
    // there is at least one. The old table is freed before each new one is made.
    for (s32 tries = 0; tries < 20 && !_AIBD_uNumBreakdowns; tries++) {
        AIBDFree();
        AIBDConstructor();
    }
    ASSERT_GT(_AIBD_uNumBreakdowns, 0u);
    EXPECT_EQ(_AIBD_uTotalNumTickets, 0u);
    for (u32 k = 0; k < _AIBD_uNumBreakdowns; k++) {
        // Index 13 belongs to no car in a field of three, so it marks a breakdown without a
        // winner.
        EXPECT_EQ(_AIBD_aBreakdowns[k].uCarIdx, 13u);
        EXPECT_GE(_AIBD_aBreakdowns[k].fStartLap, 2.0f);
        EXPECT_FLOAT_EQ(_AIBD_aBreakdowns[k].fEndLap, _AIBD_aBreakdowns[k].fStartLap + 0.05f);
    }
    for (s32 i = 0; i < 3; i++)
        EXPECT_FALSE(AIBDIsActive(&cars[i]));
    aitest::End();
}

// Wear is estimated from the laps since the last stop, 6 - 2 = 4, or 4.5 when the part lap is
// counted. Two caution laps take off half a lap's wear each, which leaves 3 and 3.5 laps of wear.
// The worst tire's own damage replaces the estimate when it is larger, as 50 is here.
TEST(AIPitDecision, TireDamageIsTheLargestOfWearEstimateAndTireDamage) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    RMOSetLapNum(0, 6);
    RMOSetLapPctComplete(0, 0.5f);
    car->ai.pit.iLastPitLap = 2;
    car->ai.pit.iCautionLapsSinceLastPitLap = 2;
    const f32 w = GameGetAITireWearPerLap();
    EXPECT_FLOAT_EQ(AIPDCalculateTireDamage(car, 0), std::fmax(4.0f * w - 1.0f * w, 0.0f));
    EXPECT_FLOAT_EQ(AIPDCalculateTireDamage(car, 1), std::fmax(4.5f * w - 1.0f * w, 0.0f));
    car->pDamage->tires[3] = 50.0f;
    EXPECT_EQ(AIPDCalculateTireDamage(car, 1), 50.0f);
    aitest::End();
}

// ---------------------------------------------------------------- tire heating

TEST(AITireHeating, PartnersNeverTogetherNoneWithoutOffsetOrPeriodNorTheFilmedCars) {
    const struct {
        const char* name;
        f32 offset;
        s32 period;
        CameraTypeE camera; // the intro camera filming both cars
        bool heats;
    } cases[] = {
        {"pace row", 1.5f, 10, CAMERATYPE_INVALID, true},
        {"zero offset", 0.0f, 10, CAMERATYPE_INVALID, false},
        {"zero period", 1.5f, 0, CAMERATYPE_INVALID, false},
        {"filmed by the intro camera", 1.5f, 10, CAMERATYPE_ANIMCAM, false},
        {"a chase camera holds no demo record", 1.5f, 10, CAMERATYPE_CHASE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aitest::Begin(2);
        g_eCurrentRaceStage = RS_STAGE_INTRO;
        _AITH_offset = c.offset;
        _AITH_period = c.period;
        // The two cars name each other as partners, since the rule that both may not heat at once
        // works through this pairing.
        _AISPaceInfo[0].pCarBeside = &cars[1];
        _AISPaceInfo[1].pCarBeside = &cars[0];
        CamMain_t camera{c.camera, nullptr, {}};
        // The record is filled in for the chase camera too, so that row shows the camera's type is
        // checked before its focus cars are believed.
        camera.Info.Demo.FocusCar = &cars[0];
        camera.Info.Demo.FocusCar2 = &cars[1];
        if (c.camera != CAMERATYPE_INVALID) RD().cameras[VIEWPORT_TYPE_FULL] = &camera;
        for (s32 i = 0; i < 2; i++) {
            RMOSetCarState(i, AI_STATE_PACE);
            cars[i].ai.curSoundSection = PTK_SOUND_SECTION_FRONTSTRETCH;
        }
        // A filmed car heating when the camera takes it stops at once.
        cars[0].ai.tireHeating.heatingTires = 1;
        // The stop time is put far into the future, so if the car stops heating now, the camera
        // must be the reason.
        cars[0].ai.tireHeating.timeToStop = 1e9f;
        AITHProcess();
        // A zero offset or period keeps cars from starting to heat but does not stop one that
        // already is; only the filming camera does that.
        EXPECT_EQ(cars[0].ai.tireHeating.heatingTires, c.heats || c.offset == 0.0f || c.period == 0 ? 1 : 0);
        cars[0].ai.tireHeating.heatingTires = 0;
        s32 heated = 0;
        for (s32 t = 0; t < 20000; t++) {
            // Clearing the timer makes a check due on every pass, so the 20000 passes give the
            // random start many chances to happen.
            for (s32 i = 0; i < 2; i++)
                cars[i].ai.tireHeating.timeToCheck = 0.0f;
            AITHProcess();
            ASSERT_FALSE(cars[0].ai.tireHeating.heatingTires && cars[1].ai.tireHeating.heatingTires);
            heated += cars[0].ai.tireHeating.heatingTires + cars[1].ai.tireHeating.heatingTires;
        }
        if (c.heats)
            EXPECT_GT(heated, 0);
        else
            EXPECT_EQ(heated, 0);
        // The camera is a local variable, so the shared pointer to it is cleared before it goes
        // out of scope.
        RD().cameras[VIEWPORT_TYPE_FULL] = nullptr;
        aitest::End();
    }
}

} // namespace
