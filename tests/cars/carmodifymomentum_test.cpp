// Momentum modifiers: phases of a bump and a boost, the end step, the boost's
// peel-out smoke, spin-out and flip.
#include "../game/sampledb.h"
#include "V3DbStmt.h"
#include "carsupport.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysparams.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"

#include <cmath>
#include <cstring>

namespace {

using carstest::CarsTest;
using Log = std::vector<std::string>;

class ModMomTest : public CarsTest {
  protected:
    void SetUp() override {
        CarsTest::SetUp();
        savedSkill = _gmData.difficulty;
        savedClock = gameData;
        _gmData.difficulty = SKILLLEVEL_ROOKIE;
        car = &cars[2];
        car->db.playerId = -1;
        car->pPhysics->mSurfaceType = SURFACE_TYPE_OFFROAD_GRASS; // no peel-out
    }
    void TearDown() override {
        _gmData.difficulty = savedSkill;
        gameData = savedClock;
        CarsTest::TearDown();
    }
    Car_t* car = nullptr;
    SkillLevelE savedSkill = SKILLLEVEL_ROOKIE;
    TorvikDataHolder savedClock = {};
};

// A bump of hold 0.15 s adds its change in each of 8 updates; the 9th lands
// exactly on 0.15 and ends it, clearing a running boost's status too.
TEST_F(ModMomTest, BumpHoldsEightUpdatesAndEndsOnTheNinth) {
    car->carStatusFlags = CAR_STATUS_BOOSTING;
    car->pZoneInfo->mSlingshotMaxForwardModifier = 1.0f;
    CarModifyMomentum(car, MOMENTUM_MODIFIER_BUMP, Vec4_t{1.0f, -2.0f, 0.5f, 9.0f}, 0.0f, 0.15f, 0.0f);
    const CarModifyMomentum_t& m = car->pPhysics->mModList[MOMENTUM_MODIFIER_BUMP];
    EXPECT_EQ(m.vMomentumChange.vw, 9.0f);
    for (s32 i = 1; i <= 8; i++) {
        SCOPED_TRACE(i);
        _DoMomentumModification(car, 1.0f / 60.0f);
        ASSERT_TRUE(m.bActive);
        EXPECT_EQ(m.vCurAppliedChange.vx, 1.0f);
        EXPECT_EQ(m.vCurAppliedChange.vy, -2.0f);
        EXPECT_EQ(m.vCurAppliedChange.vz, 0.5f);
        EXPECT_EQ(m.vPrevAppliedChange.vx, i == 1 ? 0.0f : 1.0f);
    }
    EXPECT_LT(m.fTimer, 0.15f);
    _DoMomentumModification(car, 1.0f / 60.0f);
    EXPECT_FALSE(m.bActive);
    EXPECT_EQ(m.fTimer, 0.0f);
    EXPECT_EQ(m.fHoldTime, 0.0f);
    EXPECT_EQ(CarIsBoosting(car), 0);
    EXPECT_EQ(car->pZoneInfo->mSlingshotMaxForwardModifier, 0.0f);
}

TEST_F(ModMomTest, RiseAndFallScaleTheChange) {
    CarModifyMomentum(car, MOMENTUM_MODIFIER_BUMP, Vec4_t{4.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 0.25f, 0.5f);
    const CarModifyMomentum_t& m = car->pPhysics->mModList[MOMENTUM_MODIFIER_BUMP];
    struct Step {
        f32 dt;
        f32 x;
        bool active;
    } steps[] = {{0.25f, 2.0f, true},  {0.25f, 4.0f, true}, {0.25f, 4.0f, true},
                 {0.125f, 3.0f, true}, {0.25f, 1.0f, true}, {0.25f, 1.0f, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(m.fTimer);
        _DoMomentumModification(car, s.dt);
        EXPECT_EQ(m.vCurAppliedChange.vx, s.x);
        EXPECT_EQ(bool(m.bActive), s.active);
    }
}

// A holding boost forces full throttle and raises the top speed and
// acceleration through the slingshot modifiers, at the clamped difficulty.
TEST_F(ModMomTest, BoostHoldSetsThrottleAndModifiers) {
    struct Case {
        s32 skill;
        f32 top;
    } cases[] = {{0, 3.17778f}, {2, 3.6666667f}, {9, 3.6666667f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        _gmData.difficulty = SkillLevelE(c.skill);
        car->pPhysics->braking = 1.0f;
        CarModifyMomentum(car, MOMENTUM_MODIFIER_BOOST, Vec4_t{0.3f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.5f, 0.0f);
        _DoMomentumModification(car, 1.0f / 60.0f);
        EXPECT_EQ(car->pPhysics->acceleration, 10.0f);
        EXPECT_EQ(car->pPhysics->braking, 0.0f);
        EXPECT_EQ(car->pZoneInfo->mSlingshotMaxForwardModifier, 0.3f * c.top);
        EXPECT_EQ(car->pZoneInfo->mSlingshotMaxAccelerationModifier, 2.0f * 0.0336f);
        EXPECT_EQ(car->pPhysics->mModList[0].vCurAppliedChange.vx, 0.0f); // a boost pushes nothing itself
    }
}

// The end of a local player's modifier switches its off-road wheels off.
TEST_F(ModMomTest, EndSwitchesOffroadWheelsOffForLocalPlayers) {
    // Before the race starts the local player count is the database's.
    ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = 2 and 'LLPN' = 2\n"), VDB_ERROR_NONE);
    ASSERT_EQ(GameGetNumPlayersLocal(), 2);
    struct Case {
        s8 playerId;
        Log log;
    } cases[] = {{1, {"TurnOffOffRoadWheelsParticles(1)"}}, {2, {}}, {-1, {}}, {-2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(s32(c.playerId));
        car->db.playerId = c.playerId;
        CarModifyMomentum(car, MOMENTUM_MODIFIER_BUMP, Vec4_t{}, 0.0f, 0.0f, 0.0f);
        racetest::TakeLog();
        _DoMomentumModification(car, 0.0f);
        EXPECT_EQ(racetest::TakeLog(), c.log);
    }
    StopSampleDb();
}

TEST_F(ModMomTest, ResetStopsBoth) {
    car->pPhysics->mModList[0].vCurAppliedChange.vw = 7.0f;
    CarModifyMomentum(car, MOMENTUM_MODIFIER_BOOST, Vec4_t{1.0f, 1.0f, 1.0f, 1.0f}, 0.1f, 0.2f, 0.3f);
    CarModifyMomentum(car, MOMENTUM_MODIFIER_BUMP, Vec4_t{1.0f, 1.0f, 1.0f, 1.0f}, 0.1f, 0.2f, 0.3f);
    _DoMomentumModification(car, 0.05f);
    CarModifyMomentumReset(car);
    for (const CarModifyMomentum_t& m : car->pPhysics->mModList) {
        EXPECT_FALSE(m.bActive);
        EXPECT_EQ(m.fTimer + m.fRiseTime + m.fHoldTime + m.fFallTime, 0.0f);
        EXPECT_EQ(m.vMomentumChange.vx, 0.0f);
        EXPECT_EQ(m.vCurAppliedChange.vz, 0.0f);
        EXPECT_EQ(m.vPrevAppliedChange.vy, 0.0f);
    }
}

// Peel-out smoke of a boost on plain road: on at low speed or backwards, off
// near the boosted top speed and when the boost ends; nothing off the road.
TEST_F(ModMomTest, PeelOutOnPlainRoad) {
    static ParticleSysObjT* const kSet = reinterpret_cast<ParticleSysObjT*>(&cars[12]); // never dereferenced
    const f32 top = 60.0f * (3.17778f + 0.3f * 3.17778f);                               // ft/s
    struct Case {
        const char* what;
        SurfaceType surface;
        bool boosting;
        f32 speed;    // ft/s along y
        f32 momentum; // along y; the car faces +y
        bool set2, set3;
        Log want;
    } cases[] = {
        {"standstill", SURFACE_TYPE_ROAD, true, 0.0f, 0.0f, false, false, {"2/2/1/34", "2/3/1/34"}},
        {"standstill, tyre 2 smoking", SURFACE_TYPE_ROAD, true, 0.0f, 0.0f, true, false, {"2/3/1/34"}},
        {"fast but backwards", SURFACE_TYPE_ROAD, true, 60.0f, -1.0f, false, false, {"2/2/1/34", "2/3/1/34"}},
        {"midway", SURFACE_TYPE_ROAD, true, 100.0f, 1.0f, true, true, {}},
        {"at the boosted top speed",
         SURFACE_TYPE_ROAD,
         true,
         top + 0.05f,
         1.0f,
         true,
         true,
         {"2/2/0/34", "2/3/0/34"}},
        {"boost over", SURFACE_TYPE_ROAD, false, 0.0f, 0.0f, false, true, {"2/3/0/34"}},
        {"off the road", SURFACE_TYPE_OFFROAD_GRASS, true, 0.0f, 0.0f, false, false, {}},
        {"off the road, boost over", SURFACE_TYPE_RUMBLE, false, 0.0f, 0.0f, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->pPhysics->mSurfaceType = c.surface;
        car->pPhysics->mModList[0].bActive = c.boosting;
        car->pPhysics->mModList[0].fHoldTime = 10.0f;
        car->pPhysics->mModList[0].fTimer = 0.0f;
        car->pPhysObj->ForwardDirCopy = {0.0f, 2.0f, 0.0f, 0.0f};
        car->pPhysObj->linear_velocity = {0.0f, c.speed / 60.0f, 0.0f, 0.0f};
        car->pPhysObj->linear_momentum = {0.0f, c.momentum, 0.0f, 0.0f};
        car->pParticle->pPartPeelOut[2] = c.set2 ? kSet : nullptr;
        car->pParticle->pPartPeelOut[3] = c.set3 ? kSet : nullptr;
        particles.Take();
        _DoMomentumModification(car, 1.0f / 60.0f);
        EXPECT_EQ(particles.Take(), c.want);
    }
    for (u16 size : particles.sizes)
        EXPECT_EQ(size, sizeof(RaceEventCarParticles_T));
    car->pParticle->pPartPeelOut[2] = nullptr;
    car->pParticle->pPartPeelOut[3] = nullptr;
}

TEST_F(ModMomTest, SpinOutAndFlipAreTimedFlags) {
    struct Case {
        const char* what;
        u8 fpsHack;
        f32 fMs;
        u32 uMs;
        bool freePass;
        u32 start, spinDone, flipDone;
    } cases[] = {
        {"frame-locked clock", 1, 1000.75f, 5, false, 1000, 2500, 1800},
        {"millisecond clock", 0, 99.0f, 40000, false, 40000, 41500, 40800},
        {"NaN clock reads 0", 1, std::nanf(""), 5, false, 0, 1500, 800},
        // Single precision: 16777217 is not a float, the sum rounds.
        {"late in a long session", 0, 0.0f, 16777217u, false, 16777217u, 16778716u, 16778016u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gameData._TIME_useFPSHack = c.fpsHack;
        gameData.fGameMilliseconds = c.fMs;
        gameData.uGameMilliseconds = c.uMs;
        std::memset(car->pPhysics, 0, sizeof(CarPhysics_t));
        CarSpinOut(car);
        CarFlip(car);
        EXPECT_EQ(car->pPhysics->mSpinoutStartTime, c.start);
        EXPECT_EQ(car->pPhysics->mSpinoutDoneTime, c.spinDone);
        EXPECT_EQ(car->pPhysics->mIsSpinning, 1);
        EXPECT_EQ(car->pPhysics->mFlipStartTime, c.start);
        EXPECT_EQ(car->pPhysics->mFlipDoneTime, c.flipDone);
        EXPECT_EQ(car->pPhysics->mIsFlipping, 1);
    }
    // A free pass holds off both.
    std::memset(car->pPhysics, 0, sizeof(CarPhysics_t));
    car->pItems->bFreePassPowerup = 1;
    CarSpinOut(car);
    CarFlip(car);
    EXPECT_EQ(car->pPhysics->mIsSpinning, 0);
    EXPECT_EQ(car->pPhysics->mIsFlipping, 0);
    EXPECT_EQ(car->pPhysics->mSpinoutDoneTime, 0u);
}

} // namespace
