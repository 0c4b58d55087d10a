// The per-tick car update: which records are in play, which cars the
// driving model drives, the state handed to each representation, the 15 Hz
// and 30 Hz spreading, and the wheels' rotation.
#include "ParticleLib.h"
#include "carsupport.h"
#include "cars/cardamage.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"

#include <algorithm>
#include <cmath>

namespace {

using carstest::DriveEntity;
using carstest::DriveTest;

// A representation that counts what the update hands it.
class PushRep : public RecPhysRep {
  public:
    PushRep() : RecPhysRep(1) {}
    void SetPos(const Vec4_t* p) override {
        pushes++;
        pos = *p;
    }
    void SetLinearVel(const Vec4_t* v) override { vel = *v; }
    s32 pushes = 0;
    Vec4_t pos = {};
    Vec4_t vel = {};
};

class UpdateTest : public DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        savedRacers = _gmData.numRacers;
        savedCars = _gmData.numCars;
        _gmData.numRacers = 12;
        _gmData.numCars = 13;
        RaceDoublesSetGroup(FLOW_GROUP_SPEEDZONE, false);
        cars[12].pInfo->carType = CARTYPE_PACE;
        CarPace = &cars[12];
        SetState(CarPace, AI_STATE_PACE_CAR_PACING);
        CarPhysInit();
    }
    void TearDown() override {
        CarPace = nullptr;
        _gmData.numRacers = savedRacers;
        _gmData.numCars = savedCars;
        DriveTest::TearDown();
    }
    s8 savedRacers = 0, savedCars = 0;
};

// 12 racers and the pace car while it paces or drives in the pits: 13
// records; parked, 12. Only a pace car in play loses its ghost bit.
TEST_F(UpdateTest, PaceCarInPlayOnlyWhileItDrives) {
    struct Case {
        AICarStateE state;
        bool inPlay;
    } cases[] = {{AI_STATE_PACE_CAR_PACING, true}, {AI_STATE_PIT_DRIVING, true}, {AI_STATE_RACING, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SetState(CarPace, c.state);
        CarPace->render.flags = 0x30;
        CarPace->pTires[0].worldPos.vx = 999.0f;
        cars[11].pTires[0].worldPos.vx = 999.0f;
        UpdateCars(1);
        EXPECT_NE(cars[11].pTires[0].worldPos.vx, 999.0f);
        EXPECT_EQ(CarPace->pTires[0].worldPos.vx != 999.0f, c.inPlay);
        EXPECT_EQ(CarPace->render.flags, c.inPlay ? 0x20 : 0x30);
    }
    // In the speed zone the ghost stays.
    RaceDoublesSetGroup(FLOW_GROUP_SPEEDZONE, true);
    SetState(CarPace, AI_STATE_PACE_CAR_PACING);
    CarPace->render.flags = 0x30;
    UpdateCars(1);
    EXPECT_EQ(CarPace->render.flags, 0x30);
    RaceDoublesSetGroup(FLOW_GROUP_SPEEDZONE, false);
}

// Who is driven: a local player with its input copied, an AI car, a spline
// car only with a free pass (after the AI moved it), a network car never;
// every car with a representation gets its state and its tyres placed.
TEST_F(UpdateTest, WhoIsDriven) {
    struct Case {
        const char* name;
        CarControlE control;
        AIMoModelE model;
        u8 freePass;
        bool driven;
        bool spline;
    } cases[] = {
        {"AI", CAR_CONTROL_AI, AI_MOTION_PHYSICS, 0, true, false},
        {"network", CAR_CONTROL_NETWORK, AI_MOTION_PHYSICS, 0, false, false},
        {"spline", CAR_CONTROL_AI, AI_MOTION_SPLINE, 0, false, true},
        {"spline with a free pass", CAR_CONTROL_AI, AI_MOTION_SPLINE, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car_t* other = &cars[3];
        PushRep push;
        DriveEntity e(&push);
        other->pEntity = &e;
        InitCarPhysics(other);
        SetSpeed(other, 1.0f);
        other->db.control = c.control;
        other->ai.moModel = c.model;
        other->pItems->bFreePassPowerup = c.freePass;
        other->pPhysics->acceleration = 1.0f;
        other->pTires[2].worldPos.vx = 999.0f;
        car->pInput->throttle = 1.0f;
        car->pInput->wheel = 0.25f;
        car->pInput->brake = 0.5f;
        racetest::TakeLog();
        UpdateCars(1);
        const racetest::Log log = racetest::TakeLog();
        const bool splined = std::find(log.begin(), log.end(), "AICarDoSplineMotion(3, 1)") != log.end();
        EXPECT_EQ(splined, c.spline);
        EXPECT_EQ(Speed(other) > 1.01f, c.driven);
        EXPECT_EQ(push.pushes, 1);
        EXPECT_EQ(push.vel.vy, other->pPhysObj->linear_velocity.vy);
        EXPECT_FLOAT_EQ(push.vel.vy * 43.0f, other->pPhysObj->linear_momentum.vy);
        EXPECT_NE(other->pTires[2].worldPos.vx, 999.0f);
        EXPECT_EQ(car->pPhysics->steering, 0.25f);
        EXPECT_EQ(car->pPhysics->acceleration, 1.0f);
        EXPECT_EQ(car->pPhysics->braking, 0.5f);
        other->pEntity = nullptr;
    }
}

// The 15 Hz particle work of car 1 falls on the second tick after the
// counters start, then every fourth; cars with tyres that carry no load get
// their effects every tick, loaded ones every other tick.
TEST_F(UpdateTest, SpreadOverTicks) {
    ParticleSysObjT dust = {};
    cars[1].pParticle->pPartCornerDust = &dust;
    for (s32 k = 0; k < 4; k++)
        cars[2].pTires[k].fLoad = 1.0f;
    const bool particles15[] = {false, true, false, false, false, true, false, false};
    std::vector<bool> effects2, effects3;
    for (bool expect : particles15) {
        const f32 grime = _Car_GrimeDef.fNonTimeBasedGrimeLevel[1];
        cars[2].pTires[0].skid_status = 0xFF;
        cars[3].pTires[0].skid_status = 0xFF;
        UpdateCars(1);
        EXPECT_EQ(_Car_GrimeDef.fNonTimeBasedGrimeLevel[1] != grime, expect) << _CarPhys_iIdx15Hz;
        effects2.push_back(cars[2].pTires[0].skid_status != 0xFF);
        effects3.push_back(cars[3].pTires[0].skid_status != 0xFF);
    }
    EXPECT_EQ(effects2, (std::vector<bool>{false, true, false, true, false, true, false, true}));
    EXPECT_EQ(effects3, std::vector<bool>(8, true));
}

// Wheels turn by the forward speed (times one plus the skid unless
// braking), at most 70 degrees a tick; a traction difference of exactly 12
// turns them 70 whatever the speed.
TEST_F(UpdateTest, WheelRotation) {
    struct Case {
        const char* name;
        f32 forwardSpeed;
        f32 skid;
        f32 brake;
        f32 traction;
        f32 step;
    } cases[] = {
        {"rolling", 30.0f, 0.5f, 0.0f, 0.0f, 45.0f},
        {"braking", 30.0f, 0.5f, 0.2f, 0.0f, 30.0f},
        {"fast", 300.0f, 0.0f, 0.0f, 0.0f, 70.0f},
        {"traction 12", 0.0f, 0.0f, 0.0f, 12.0f, 70.0f},
    };
    Car_t* c4 = &cars[4];
    c4->db.control = CAR_CONTROL_NETWORK; // not driven: its speed stays as set
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c4->pPhysics->forwardSpeed = c.forwardSpeed;
        c4->pPhysics->braking = c.brake;
        for (s32 k = 0; k < 4; k++) {
            c4->pTires[k].skid_factor = c.skid;
            c4->pTires[k].traction_diff = c.traction;
            c4->render.wheelAng[k] = 350.0f;
        }
        UpdateCars(1);
        for (s32 k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(c4->render.wheelAng[k], std::fmod(350.0f + c.step, 360.0f));
    }
}

TEST_F(UpdateTest, Accessors) {
    EXPECT_EQ(CarIsPace(&cars[12]), 1);
    EXPECT_EQ(CarIsPace(&cars[0]), 0);
    EXPECT_EQ(CarGetCarByIndex(5), &cars[5]);
}

} // namespace
