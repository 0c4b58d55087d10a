// Momentum modifiers: phases of a bump and a boost, the end step, the boost's
// peel-out smoke, spin-out and flip.
#include "../game/sampledb.h"
#include "V3DbStmt.h"
#include "carsupport.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysparams.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "hudview.h"
#include "input/rumble.h"
#include "interface/BoostIndicator.h"
#include "interface/HudElements/HEBoostItems.h"
#include "interface/HEGameEvents.h"
#include "interface/HUDManager.h"
#include "race/zonemanager.h"

#include <cmath>
#include <cstring>
#include <memory>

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
    CarDoBoost(car, 0, 0);
    _DoMomentumModification(car, 0.05f);
    ASSERT_TRUE(CarIsBoosting(car));
    ASSERT_NE(car->pZoneInfo->mSlingshotMaxForwardModifier, 0.0f);
    CarModifyMomentumReset(car);
    EXPECT_FALSE(CarIsBoosting(car));
    EXPECT_EQ(car->pZoneInfo->mSlingshotMaxForwardModifier, 0.0f);
    EXPECT_EQ(car->pZoneInfo->mSlingshotMaxAccelerationModifier, 0.0f);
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

// ---------------------------------------------------------------- boost

namespace {

using carstest::DriveTest;

class BoostTest : public DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        RaceDoublesResetTeams(13);
        cars[1].pEntity = &partnerEntity;
    }
    const CarModifyMomentum_t& Boost() const { return car->pPhysics->mModList[MOMENTUM_MODIFIER_BOOST]; }
    static bool Has(const Log& log, const std::string& line) {
        for (const std::string& l : log)
            if (l == line) return true;
        return false;
    }
    RecCarEntity partnerEntity{"partner"};
};

// How long a boost holds: a local human's from its boost attribute, with a
// team-mate's added (not clamped); everyone else 0.875 s; a slingshot adds
// half a second.
TEST_F(BoostTest, HoldTime) {
    struct Case {
        const char* name;
        s8 playerId;
        s8 attr;
        s8 mateAttr; // -1: no team-mate
        u8 slingshot;
        f32 hold;
    } cases[] = {
        {"human 1", 0, 1, -1, 0, 0.5f},       {"human 10", 0, 10, -1, 0, 1.5f},
        {"mates 5 and 7", 0, 5, 7, 0, 1.75f}, {"human slingshot", 0, 1, -1, 1, 1.0f},
        {"AI", -1, 10, -1, 0, 0.875f},        {"AI slingshot", -1, 10, -1, 1, 1.375f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceDoublesResetTeams(13);
        if (c.mateAttr >= 0) RaceDoublesMakeAllies(0, 1);
        car->db.playerId = c.playerId;
        car->pInfo->boost = c.attr;
        cars[1].pInfo->boost = c.mateAttr;
        car->carStatusFlags = 0;
        CarDoBoost(car, 0, c.slingshot);
        EXPECT_TRUE(Boost().bActive);
        EXPECT_FLOAT_EQ(Boost().fHoldTime, c.hold);
        EXPECT_EQ(Boost().vMomentumChange.vy, 0.3f);
        EXPECT_TRUE(CarIsBoosting(car));
    }
}

// No boost while spinning out; none consumed after the finish.
TEST_F(BoostTest, Refusals) {
    struct Case {
        const char* name;
        MotionState state;
        AICarStateE race;
        u8 consume;
        bool armed;
    } cases[] = {
        {"spinning", SPINOUT, AI_STATE_LOCAL_PLAYER_CONTROL, 0, false},
        {"consumed after the finish", NORMAL, AI_STATE_POSTRACE, 1, false},
        {"pad after the finish", NORMAL, AI_STATE_POSTRACE, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarModifyMomentumReset(car);
        car->carStatusFlags = 0;
        car->pPhysics->mMotionState = c.state;
        SetState(car, c.race);
        CarDoBoost(car, c.consume, 0);
        EXPECT_EQ(bool(Boost().bActive), c.armed);
        EXPECT_EQ(bool(CarIsBoosting(car)), c.armed);
    }
}

// A boost on plain road at rookie difficulty gains 3 x 0.0336 a tick up to
// 1.3 x the top speed, whatever the throttle and brake say.
TEST_F(BoostTest, BoostAcceleratesToItsTopSpeed) {
    car->db.playerId = -1;
    car->db.control = CAR_CONTROL_AI;
    SetState(car, AI_STATE_RACING);
    car->pTeamInfo->fBehaviorMultiplier = 0.5f; // not applied while boosting
    SetSpeed(car, 3.17778f);
    CarDoBoost(car, 0, 0);
    const f32 top = 1.3f * 3.17778f;
    f32 v = 3.17778f;
    for (s32 i = 0; i < 20; i++) {
        car->pPhysics->acceleration = 0.0f;
        car->pPhysics->braking = 1.0f;
        Tick(car);
        if (v == top) {
            // At the top a tick may find the speed a rounding over it.
            ASSERT_GE(Speed(car), top - 0.03f - 1e-4f) << i;
            continue;
        }
        v = std::fmin(v + 3.0f * 0.0336f, top);
        ASSERT_NEAR(Speed(car), v, 2e-5f) << i;
    }
    EXPECT_EQ(v, top);
}

// Rumble, sound and the entity's boost event for a local player; on a pad
// only on arriving there, without rumble.
TEST_F(BoostTest, Feedback) {
    struct Case {
        const char* name;
        s8 playerId;
        SurfaceType surface, prev;
        bool feedback, rumble;
    } cases[] = {
        {"road", 0, SURFACE_TYPE_ROAD, SURFACE_TYPE_ROAD, true, true},
        {"onto a pad", 0, SURFACE_TYPE_BOOST, SURFACE_TYPE_ROAD, true, false},
        {"on a pad", 0, SURFACE_TYPE_BOOST, SURFACE_TYPE_BOOST, false, false},
        {"AI", -1, SURFACE_TYPE_ROAD, SURFACE_TYPE_ROAD, false, false},
    };
    // Player 0 holds the controller on channel 3, no one the others.
    InputInfo_t savedInput[EVENT_NUM_CONTEXT_CHANNELS];
    std::memcpy(savedInput, _InputInfo, sizeof(savedInput));
    for (InputInfo_t& in : _InputInfo)
        in.iPlayerNum = -1;
    _InputInfo[3].iPlayerNum = 0;
    RumbleInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RumbleReset();
        car->db.playerId = c.playerId;
        car->pPhysics->mSurfaceType = c.surface;
        car->pPhysics->mPrevSurfaceType = c.prev;
        racetest::TakeLog();
        CarDoBoost(car, 0, 0);
        const Log log = racetest::TakeLog();
        EXPECT_EQ(Has(log, "NSndFXPlayPositionalOneShot(2)"), c.feedback);
        EXPECT_EQ(Has(log, "TriggerEvent(car, 16, 0)"), c.feedback);
        EXPECT_EQ(sRumbleBehavior[3][0]->mBehavior, c.rumble ? RUMBLE_BEHAVIOR_BOOST : RUMBLE_BEHAVIOR_NONE);
        for (u32 ch : {0u, 1u, 2u, 4u})
            EXPECT_EQ(sRumbleBehavior[ch][0]->mBehavior, RUMBLE_BEHAVIOR_NONE) << ch;
    }
    RumbleShutdown();
    std::memcpy(_InputInfo, savedInput, sizeof(savedInput));
}

// A boost off a pad inside a team-mate's zone: a local player's display
// shows it and its off-road wheels light; an AI car in a local player's
// zone charges that player's slingshot; other zones and pads do nothing.
TEST_F(BoostTest, InAnAllysZone) {
    struct Case {
        const char* name;
        s8 playerId, ownerPlayerId;
        bool allies;
        SurfaceType surface;
        bool shown, charged;
    } cases[] = {
        {"player in a mate's zone", 0, -1, true, SURFACE_TYPE_ROAD, true, false},
        {"AI in a player's zone", -1, 1, true, SURFACE_TYPE_ROAD, false, true},
        {"AI in an AI's zone", -1, -1, true, SURFACE_TYPE_ROAD, false, false},
        {"player in a rival's zone", 0, 1, false, SURFACE_TYPE_ROAD, false, false},
        {"player on a pad", 0, -1, true, SURFACE_TYPE_BOOST, false, false},
    };
    ZoneManager::CreateInstance();
    HEGameEvents events;
    HUDManager::GetInstance()->mGameEvents[0] = &events;
    // Before the race starts the local player count is the database's.
    ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = 2 and 'LLPN' = 2\n"), VDB_ERROR_NONE);
    auto views = std::make_unique<HudPlayerViews>();
    Car_t* owner = &cars[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceDoublesResetTeams(13);
        if (c.allies) RaceDoublesMakeAllies(0, 1);
        car->db.playerId = c.playerId;
        owner->db.playerId = c.ownerPlayerId;
        car->pZoneInfo->pTarget = owner;
        owner->pZoneInfo->fSlingshotChargeFromZone = 0.0f;
        car->pPhysics->mSurfaceType = c.surface;
        car->pPhysics->mPrevSurfaceType = SURFACE_TYPE_ROAD;
        events = HEGameEvents();
        racetest::TakeLog();
        CarDoBoost(car, 0, 0);
        const Log log = racetest::TakeLog();
        EXPECT_EQ(Has(log, "TurnOnOffRoadWheelsParticles(0)"), c.shown);
        // The boost pop-up's first picture (44) over the player's car.
        const HEGameEvents::HUDGameEvent& shown = events.events[HUD_GAME_EVENT_BOOST];
        EXPECT_EQ(shown.bIsActive, c.shown);
        EXPECT_EQ(shown.xFactor, c.shown ? 0 : -1);
        EXPECT_EQ(owner->pZoneInfo->fSlingshotChargeFromZone,
                  c.charged ? ZoneManager::m_fSlingshotChargeSlingshot : 0.0f);
    }
    car->pZoneInfo->pTarget = nullptr;
    views.reset();
    HUDManager::GetInstance()->mGameEvents[0] = nullptr;
    ZoneManager::DestroyInstance();
    StopSampleDb();
}

// Firing a stored boost while grinding: the charge is spent first, then a
// level of 3 or more flips the partner, less spins it; a free pass protects
// it, and an AI car on its first lap attacks no one.
TEST_F(BoostTest, ConsumedWhileGrinding) {
    struct Case {
        const char* name;
        s8 playerId;
        f32 charge;
        u8 boostItem; // a boost item spends no charge
        u8 partnerFreePass;
        u8 spinning, flipping;
        u32 duration;
    } cases[] = {
        {"level 3 kept by an item", 0, 3.0f, 1, 0, 0, 1, 800},
        {"level 3 spent to 2", 0, 3.0f, 0, 0, 1, 0, 1500},
        {"partner with a free pass", 0, 3.0f, 1, 1, 0, 0, 0},
        {"AI on lap 0", -1, 3.0f, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car_t* partner = &cars[1];
        InitCarPhysics(partner);
        partner->pPhysics->mIsSpinning = partner->pPhysics->mIsFlipping = 0;
        partner->pItems->bFreePassPowerup = c.partnerFreePass;
        car->db.playerId = c.playerId;
        car->pItems->bBoostPowerup = c.boostItem;
        car->pZoneInfo->fSlingshotChargeFromZone = c.charge;
        car->pPlayerInfo->pCarGrindingWith = partner;
        particles.Take();
        BoostIndicatorState::sbBoosting[0] = 0;
        racetest::TakeLog();
        CarDoBoost(car, 1, 0);
        const Log log = racetest::TakeLog();
        const CarPhysics_t& p = *partner->pPhysics;
        EXPECT_EQ(p.mIsSpinning, c.spinning);
        EXPECT_EQ(p.mIsFlipping, c.flipping);
        if (c.spinning) {
            EXPECT_EQ(p.mSpinoutDoneTime - p.mSpinoutStartTime, c.duration);
        }
        if (c.flipping) {
            EXPECT_EQ(p.mFlipDoneTime - p.mFlipStartTime, c.duration);
        }
        const bool attacked = c.playerId >= 0;
        EXPECT_EQ(Has(log, "AttackResponse(partner, 0)"), attacked);
        // The player's boost indicator hears of the consumed boost.
        EXPECT_EQ(BoostIndicatorState::sbBoosting[0], attacked ? 1 : 0);
        EXPECT_EQ(
            Has(particles.Take(), "0/0/1/" + std::to_string(s32(EVENT_CARPARTICLES_CAR_SMALL_SHOCKWAVE))),
            attacked);
    }
    BoostIndicatorState::sbBoosting[0] = 0;
}

// With a free pass the boost runs but the car does not show as boosting.
TEST_F(BoostTest, FreePassLeavesTheStatusClear) {
    car->pItems->bFreePassPowerup = 1;
    CarDoBoost(car, 0, 0);
    EXPECT_TRUE(Boost().bActive);
    EXPECT_FALSE(CarIsBoosting(car));
    EXPECT_EQ(car->pPhysics->mSmallShockwaveParticlesStartTime, 0.0f);
}

} // namespace
