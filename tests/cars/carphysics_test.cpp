// The driving model: motion states as tick sequences, braking, holding and
// reversing, coasting, throttle and top speed, steering and its sense, the
// boost pad, the ground probe, powerslide charge, the slide clamp, and cars
// that are dead or have no entity.
#include "carsupport.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/carphysparams.h"
#include "cars/carphysplace.h"
#include "race/zonemanager.h"
#include "tallypoints/tallypoints.h"
#include "trackdoubles.h"

#include <cmath>

namespace {

using carstest::DriveTest;
using Log = std::vector<std::string>;

constexpr f32 kMph = 5280.0f / (3600.0f * 60.0f); // feet per tick
constexpr f32 kRookieTop = 3.17778f;
constexpr f32 kAcc = 0.0336f;
constexpr f32 kBrake = 0.08148f;
constexpr f32 kSlow = 0.03f;
constexpr f32 kReverse = 0.70889f;

// Heading in degrees, clockwise from +y (a right turn is positive).
f32 Heading(const Car_t* c) {
    const Vec4_t& f = c->pPhysObj->ForwardDirCopy;
    return std::atan2(f.vx, f.vy) * 180.0f / 3.14159265f;
}

f32 Length3(const Vec4_t& v) {
    return std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
}

class DrivingModelTest : public DriveTest {};

// ---------------------------------------------------------------- states

// A player car steering 0.31 at 60 mph slides after 20 ticks of it, goes
// back at once below 0.7, and the slide-in then needs 20 ticks again.
TEST_F(DrivingModelTest, SlideInNeedsTwentyTicksOfSteering) {
    SetSpeed(car, 60.0f * kMph);
    CarPhysics_t* phys = car->pPhysics;
    phys->acceleration = 1.0f;
    Tick(car); // no steering: the slide-in timer is loaded
    EXPECT_EQ(phys->mSlideInTimer, 20);
    car->pInput->wheel = phys->steering = 0.31f;
    for (s32 round = 0; round < 2; round++) {
        for (s32 i = 1; i < 20; i++) {
            Tick(car);
            ASSERT_EQ(phys->mMotionState, NORMAL) << round << " " << i;
        }
        Tick(car);
        ASSERT_EQ(phys->mMotionState, SLIDING) << round;
        EXPECT_EQ(phys->mPreviousMotionState, NORMAL);
        Tick(car);
        ASSERT_EQ(phys->mMotionState, NORMAL) << round;
        EXPECT_EQ(phys->mPreviousMotionState, SLIDING);
    }
}

// An AI car neither slides nor powerslides, whatever it is told.
TEST_F(DrivingModelTest, AiCarNeverSlides) {
    car->db.control = CAR_CONTROL_AI;
    car->db.playerId = -1;
    SetState(car, AI_STATE_RACING);
    car->pInput->powerSlide = 1;
    SetSpeed(car, 2.0f);
    car->pPhysics->acceleration = 1.0f;
    car->pPhysics->steering = 1.0f;
    for (s32 i = 0; i < 100; i++) {
        Tick(car);
        ASSERT_EQ(car->pPhysics->mMotionState, NORMAL) << i;
    }
}

// 21 ticks without support go into the air; the landing restores the state
// before it, and only more than 40 ticks in the air ask for the animation.
TEST_F(DrivingModelTest, InAirAndLanding) {
    struct Case {
        s32 airTicks; // in INAIR, the landing tick included
        u8 animation;
    } cases[] = {{40, 0}, {41, 1}, {45, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.airTicks);
        InitCarPhysics(car);
        car->pTallyPoints->bAirbornValid = 0;
        rep.mIsSupported = 0;
        Tick(car, 20);
        ASSERT_EQ(car->pPhysics->mMotionState, NORMAL);
        Tick(car);
        ASSERT_EQ(car->pPhysics->mMotionState, INAIR);
        EXPECT_EQ(car->pPhysics->mPreviousMotionState, NORMAL);
        Tick(car, u32(c.airTicks - 1));
        ASSERT_EQ(car->pPhysics->mMotionState, INAIR);
        rep.mIsSupported = 1;
        Tick(car);
        EXPECT_EQ(car->pPhysics->mMotionState, NORMAL);
        EXPECT_EQ(car->pPhysics->mPreviousMotionState, INAIR);
        EXPECT_EQ(car->pPhysics->mbDoLandAnimation, c.animation);
        EXPECT_EQ(car->pPhysics->mUnsupportedTimer, 0);
        EXPECT_EQ(car->pTallyPoints->bAirbornValid, 1);
    }
}

// A spin-out ends at once for a local human once its time is over; an AI
// car waits until it has slowed to 0.3 feet per tick, also when the spin
// left it sliding tail first.
TEST_F(DrivingModelTest, SpinoutEnds) {
    struct Case {
        bool human;
        f32 speed; // along the heading once the spin time is over
        s32 ticks; // after the spin time, to NORMAL
    } cases[] = {{true, 1.0f, 1}, {false, 1.0f, 9}, {false, -1.0f, 9}}; // 8 slowings of 0.09, then the check
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.human << " " << c.speed);
        InitCarPhysics(car);
        car->db.playerId = c.human ? 0 : -1;
        car->db.control = c.human ? CAR_CONTROL_PLAYER : CAR_CONTROL_AI;
        SetSpeed(car, 1.0f + 0.09f * 100.0f); // slowed by 0.09 a tick while spinning
        CarSpinOut(car);
        const u32 done = car->pPhysics->mSpinoutDoneTime;
        Tick(car);
        ASSERT_EQ(car->pPhysics->mMotionState, SPINOUT);
        while (gameData.uGameMilliseconds <= done) {
            Tick(car);
            ASSERT_EQ(car->pPhysics->mMotionState, SPINOUT);
        }
        SetSpeed(car, c.speed);
        s32 n = 0;
        for (; n < 30 && car->pPhysics->mMotionState == SPINOUT; n++)
            Tick(car);
        EXPECT_EQ(n, c.ticks);
        EXPECT_EQ(car->pPhysics->mPreviousMotionState, SPINOUT);
        if (!c.human) {
            EXPECT_LE(Speed(car), 0.3f);
        }
    }
}

// ---------------------------------------------------------------- momentum

// Braking from 20 mph: mMaxBrake a tick, each tick pushing the reverse timer
// 250 ms ahead; held still until 250 ms after the last braking tick, then
// reversing by 0.05 a tick down to the reverse limit.
TEST_F(DrivingModelTest, BrakeHoldThenReverse) {
    SetSpeed(car, 20.0f * kMph);
    car->pPhysics->braking = 1.0f;
    f32 v = 20.0f * kMph;
    u32 lastBrake = 0;
    while (v > 0.3f) {
        lastBrake = gameData.uGameMilliseconds;
        Tick(car);
        v -= kBrake;
        ASSERT_NEAR(Speed(car), v, 1e-5f);
        ASSERT_EQ(car->pInput->uReverseTimer, lastBrake + 250);
    }
    s32 held = 0;
    while (car->pInput->uReverseTimer > gameData.uGameMilliseconds) {
        Tick(car);
        ASSERT_EQ(Speed(car), 0.0f);
        held++;
    }
    EXPECT_EQ(held, 14); // 17 ms ticks: 15 x 17 >= 250 after the last braking tick
    f32 r = 0.0f;
    for (s32 i = 0; i < 30; i++) {
        Tick(car);
        if (r > -kReverse) r -= 0.05f;
        ASSERT_NEAR(Speed(car), r, 1e-5f) << i;
    }
    EXPECT_NEAR(Speed(car), -0.75f, 1e-5f);
    EXPECT_LT(car->pPhysics->forwardSpeed, 0.0f);
}

// Rolling backward at 0.6 with every control released: slowed by mSlowdown
// until above -0.5, then left alone.
TEST_F(DrivingModelTest, RollingBackSlowsToHalf) {
    SetSpeed(car, -0.6f);
    const f32 expect[] = {-0.57f, -0.54f, -0.51f, -0.48f, -0.48f, -0.48f};
    for (f32 e : expect) {
        Tick(car);
        ASSERT_NEAR(Speed(car), e, 1e-5f);
    }
}

// Throttle is all or nothing: mMaxAcceleration (plus the slingshot's) a
// tick up to the top speed; above it the car falls by mSlowdown a tick; an
// AI car's top speed carries its team factor unless it boosts.
TEST_F(DrivingModelTest, ThrottleStepsAndTopSpeed) {
    struct Case {
        const char* name;
        f32 throttle;
        f32 start;
        f32 slingAcc;
        f32 team; // AI car's team factor; 0 for the player's car
        f32 step;
        f32 top;
    } cases[] = {
        {"full", 1.0f, 0.0f, 0.0f, 0.0f, kAcc, kRookieTop},
        {"a touch", 0.01f, 0.0f, 0.0f, 0.0f, kAcc, kRookieTop},
        {"slingshot", 1.0f, 0.0f, 0.01f, 0.0f, kAcc + 0.01f, kRookieTop},
        {"over the top", 1.0f, 4.0f, 0.0f, 0.0f, kAcc, kRookieTop},
        {"team factor", 1.0f, 0.0f, 0.0f, 0.5f, kAcc, 0.5f * kRookieTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitCarPhysics(car);
        if (c.team > 0.0f) {
            SetState(car, AI_STATE_RACING);
            car->pTeamInfo->fBehaviorMultiplier = c.team;
        }
        SetSpeed(car, c.start); // a placement ends any slingshot: set after it
        car->pZoneInfo->mSlingshotMaxAccelerationModifier = c.slingAcc;
        car->pPhysics->acceleration = c.throttle;
        f32 v = c.start;
        bool atTop = false;
        for (s32 i = 0; i < 200; i++) {
            Tick(car);
            if (atTop) {
                // At the top a tick may find the speed a rounding over it.
                ASSERT_GE(Speed(car), c.top - kSlow - 1e-4f) << i;
                ASSERT_LE(Speed(car), c.top + 1e-4f) << i;
                continue;
            }
            v = v < c.top ? std::fmin(v + c.step, c.top) : v - kSlow;
            ASSERT_NEAR(Speed(car), v, 2e-5f) << i;
            atTop = v == c.top;
        }
        EXPECT_TRUE(atTop);
        SetState(car, AI_STATE_LOCAL_PLAYER_CONTROL);
        car->pTeamInfo->fBehaviorMultiplier = 1.0f;
        car->pZoneInfo->mSlingshotMaxAccelerationModifier = 0.0f;
    }
}

// ---------------------------------------------------------------- steering

// The turn of one tick at full right steering: the rate, doubled at low
// speed, fading between 0.3 and 0.5 of top speed, mirrored when reversing.
TEST_F(DrivingModelTest, SteeringRateAndSense) {
    struct Case {
        const char* name;
        f32 speed;        // placed, feet per tick
        f32 forwardSpeed; // the previous tick's, feet per second
        f32 throttle;
        f32 brake;
        f32 degrees;
    } cases[] = {
        {"fast", 3.0f, 180.0f, 0.0f, 0.0f, 0.83f},
        {"slow", 0.2f, 12.0f, 0.0f, 0.0f, 1.66f},
        {"fading", 0.4f * kRookieTop, 60.0f, 0.0f, 0.0f, 0.83f * 1.5f},
        {"backward, light throttle", 2.0f, -3.0f, 0.05f, 0.0f, -0.83f},
        {"nearly still, throttle", 2.0f, -0.00000005f, 0.1f, 0.0f, 0.83f},
        {"still, braking", 2.0f, 0.0f, 0.0f, 0.1f, -0.83f},
        {"still, light brake", 2.0f, 0.0f, 0.0f, 0.05f, 0.83f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitCarPhysics(car);
        NewPhysObj(car->pPhysObj, PHYSOBJ_TYPE_CAR, car);
        SetSpeed(car, c.speed);
        car->pPhysics->forwardSpeed = c.forwardSpeed;
        car->pPhysics->steering = 1.0f;
        car->pPhysics->acceleration = c.throttle;
        car->pPhysics->braking = c.brake;
        car->pInput->uReverseTimer = 0;
        Tick(car);
        EXPECT_NEAR(Heading(car), c.degrees, 0.01f);
    }
}

// A car at rest without throttle does not turn; braking past the reverse
// timer lets it.
TEST_F(DrivingModelTest, NoSteeringAtRest) {
    car->pPhysics->steering = 1.0f;
    Tick(car);
    EXPECT_EQ(Heading(car), 0.0f);
    car->pPhysics->braking = 1.0f;
    Tick(car);
    EXPECT_NE(Heading(car), 0.0f);
}

// ---------------------------------------------------------------- ground

// A boost pad boosts afresh every tick on it, never in the air over it.
TEST_F(DrivingModelTest, BoostPadEveryTickNotInTheAir) {
    Ground(SURFACE_TYPE_BOOST);
    SetSpeed(car, 1.0f);
    Tick(car); // finds the pad
    ASSERT_EQ(car->pPhysics->mSurfaceType, SURFACE_TYPE_BOOST);
    const CarModifyMomentum_t& boost = car->pPhysics->mModList[MOMENTUM_MODIFIER_BOOST];
    for (s32 i = 0; i < 3; i++) {
        Tick(car);
        EXPECT_TRUE(boost.bActive);
        EXPECT_EQ(boost.fTimer, 0.0f); // re-armed after this tick's advance
    }
    EXPECT_TRUE(CarIsBoosting(car));
    car->pPhysics->mMotionState = INAIR;
    car->pPhysics->mPreviousMotionState = NORMAL;
    rep.mIsSupported = 0;
    Tick(car);
    EXPECT_EQ(boost.fTimer, 1.0f / 60.0f);
}

// The probe: a hit keeps the plane, the surface and the shadow weight; a
// miss reads as no surface; the last track segment follows only while
// supported.
TEST_F(DrivingModelTest, GroundProbe) {
    line.locId.segId.uSegIndex = 7;
    Ground(0x20 | SURFACE_TYPE_OFFROAD_GRASS, -2.0f);
    Tick(car, 3);
    EXPECT_EQ(car->pPhysics->mSurfaceType, SURFACE_TYPE_OFFROAD_GRASS);
    EXPECT_EQ(car->pPhysics->mPrevSurfaceType, SURFACE_TYPE_OFFROAD_GRASS);
    EXPECT_EQ(car->pPhysics->mShadowWeight, 3);
    EXPECT_EQ(car->pPhysics->mLastTrackSeg, 6);
    EXPECT_EQ(car->surfPlane.vz, 1.0f);
    EXPECT_EQ(car->surfPlane.vw, 2.0f);

    Ground(SURFACE_TYPE_ROAD);
    Tick(car);
    EXPECT_EQ(car->pPhysics->mShadowWeight, 2);
    EXPECT_EQ(car->pPhysics->mPrevSurfaceType, SURFACE_TYPE_OFFROAD_GRASS);

    TD().soup.clear();
    rep.mIsSupported = 0;
    line.locId.segId.uSegIndex = 20;
    const Orient3_t before = car->pPhysObj->ang;
    Tick(car);
    EXPECT_EQ(car->pPhysics->mSurfaceType, SURFACE_TYPE_INVALID);
    EXPECT_EQ(car->pPhysics->mPrevSurfaceType, SURFACE_TYPE_INVALID);
    EXPECT_EQ(car->pPhysics->mLastTrackSeg, 6);
    EXPECT_EQ(car->pPhysObj->ang.vx, before.vx);
    EXPECT_EQ(car->pPhysObj->ang.vy, before.vy);
}

// The probe looks past the car's own body: its assembly is the one
// exclusion, entities are skipped; a car with no body or no entity
// excludes nothing.
TEST_F(DrivingModelTest, ProbeExcludesTheCarsOwnAssembly) {
    alignas(16) static u8 body[16];
    auto* const self = reinterpret_cast<qk::physics::Assembly*>(body);
    struct Case {
        const char* name;
        bool entity;
        qk::physics::Assembly* assembly;
        std::vector<const void*> excluded;
    } cases[] = {
        {"own body", true, self, {self}},
        {"inert representation", true, nullptr, {}},
        {"no entity", false, self, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->pEntity = c.entity ? &entity : nullptr;
        rep.mPhysRep = c.assembly;
        TD().lastExclusions = {body, body};
        TD().lastIgnoreEntities = 0;
        Tick(car);
        EXPECT_EQ(TD().lastExclusions, c.excluded);
        EXPECT_EQ(TD().lastIgnoreEntities, 1);
        EXPECT_EQ(car->pPhysics->mSurfaceType, SURFACE_TYPE_ROAD);
    }
    rep.mPhysRep = nullptr;
}

// On a slope the car turns 5 % of the way toward lying on it each tick.
TEST_F(DrivingModelTest, OrientationEasesToTheGround) {
    const f32 s = std::sin(0.2f), c = std::cos(0.2f); // ground pitched up ahead
    TD().soup = {{{{-500.0f, -500.0f * c, -500.0f * s},
                   {500.0f, -500.0f * c, -500.0f * s},
                   {500.0f, 500.0f * c, 500.0f * s}},
                  0},
                 {{{-500.0f, -500.0f * c, -500.0f * s},
                   {500.0f, 500.0f * c, 500.0f * s},
                   {-500.0f, 500.0f * c, 500.0f * s}},
                  0}};
    Tick(car);
    const f32 target = 0.2f * 16777216.0f / 6.2831855f;
    const f32 pitch = f32(car->pPhysObj->ang.vx);
    EXPECT_NEAR(pitch, 0.05f * target, 0.002f * target);
    Tick(car, 100);
    EXPECT_NEAR(f32(car->pPhysObj->ang.vx), target, 0.01f * target);
}

// ---------------------------------------------------------------- slides

// Powersliding charges the slingshot only after a second; releasing the
// button ends the slide.
TEST_F(DrivingModelTest, PowerslideChargesAfterOneSecond) {
    SetSpeed(car, 2.0f);
    car->pPhysics->acceleration = 1.0f;
    car->pPhysics->steering = 0.5f;
    car->pInput->powerSlide = 1;
    Tick(car);
    ASSERT_EQ(car->pPhysics->mMotionState, POWERSLIDING);
    EXPECT_EQ(car->pPhysics->mSlideDirection, MOTION_RIGHT);
    EXPECT_EQ(racetest::TakeLog(), Log{"NSndFXPlayPositionalOneShot(17)"});
    const f32 start = car->pPhysics->mPowerslideTimer;
    EXPECT_EQ(start, 100000.0f * 0.001f);
    const f32* charge = &car->pZoneInfo->fSlingshotChargeFromZone;
    while (f32(gameData.uGameMilliseconds) * 0.001f - start < 1.0f) {
        Tick(car);
        ASSERT_EQ(car->pPhysics->mMotionState, POWERSLIDING);
        ASSERT_EQ(*charge, 0.0f);
    }
    Tick(car);
    EXPECT_GT(*charge, 0.0f);
    car->pInput->powerSlide = 0;
    Tick(car);
    EXPECT_EQ(car->pPhysics->mMotionState, NORMAL);
    EXPECT_EQ(car->pPhysics->mPreviousMotionState, POWERSLIDING);
    EXPECT_EQ(car->pPhysics->mSlideOutTimer, 19); // the blend back has begun
}

// A slide that ended with the car at rest, or travelling straight against
// its heading, leaves the blend back nothing to normalise: the car keeps a
// finite momentum along its heading instead of a NaN.
TEST_F(DrivingModelTest, SlideOutFromRestStaysFinite) {
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    const Vec3_t against = {-f.vx, -f.vy, -f.vz};
    for (const Vec3_t slide : {Vec3_t{0.0f, 0.0f, 0.0f}, against}) {
        SetSpeed(car, 0.4f);
        car->pPhysics->acceleration = 1.0f;
        car->pPhysics->mMotionState = NORMAL;
        car->pPhysics->mSlideVector = slide;
        car->pPhysics->mSlideOutTimer = 10; // the blend's half-way tick
        Tick(car);
        const Vec4_t& m = car->pPhysObj->linear_momentum;
        ASSERT_TRUE(std::isfinite(m.vx) && std::isfinite(m.vy) && std::isfinite(m.vz))
            << slide.vx << " " << slide.vy;
        EXPECT_TRUE(std::isfinite(car->pPhysics->forwardSpeed));
        EXPECT_EQ(car->pPhysics->mSlideOutTimer, 9);
    }
}

// A sliding car whose travel is past its slide tolerance is pulled back to
// the limit on either side; with no steering this tick the limits are zero
// and so is the momentum.
TEST_F(DrivingModelTest, SlideClamp) {
    const f32 tol = 6.2831855f * 713021.0f / 16777216.0f;
    struct Case {
        const char* name;
        f32 speed;
        f32 angle; // travel, radians left of the heading
        f32 steering;
        f32 result; // speed along the heading after the tick
    } cases[] = {
        {"left", 2.0f, 1.0f, 1.0f, 2.0f * std::cos(tol) - kSlow},
        {"right", 2.0f, -1.0f, -1.0f, 2.0f * std::cos(tol) - kSlow},
        {"within", 2.0f, 0.2f, 1.0f, 2.0f * std::cos(0.2f + 3.14159265f / 180.0f) - kSlow},
        {"no steering", 0.05f, -1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitCarPhysics(car);
        NewPhysObj(car->pPhysObj, PHYSOBJ_TYPE_CAR, car);
        SetSpeed(car, c.speed);
        car->pPhysics->mMotionState = SLIDING;
        car->pPhysics->steering = c.steering;
        Vec4_t& p = car->pPhysObj->linear_momentum;
        const f32 m = 43.0f * c.speed;
        p.vx = -std::sin(c.angle) * m;
        p.vy = std::cos(c.angle) * m;
        Tick(car);
        ASSERT_EQ(car->pPhysics->mMotionState, SLIDING);
        EXPECT_NEAR(Speed(car), c.result, 1e-4f);
        EXPECT_NEAR(Length3(car->pPhysObj->linear_momentum), 43.0f * c.result, 43e-4f);
    }
}

// ---------------------------------------------------------------- entities

// A dead car keeps its momentum and state; only the probe and the derived
// values run.
TEST_F(DrivingModelTest, DeadEntity) {
    entity.dead = true;
    SetSpeed(car, 1.0f);
    car->pPhysics->acceleration = 1.0f;
    car->pPhysics->steering = 1.0f;
    car->pPhysics->mSurfaceType = SURFACE_TYPE_OFFROAD_GRASS;
    CarSpinOut(car);
    car->pPhysObj->linear_velocity = Vec4_t{}; // refreshed by the tick
    Tick(car);
    EXPECT_EQ(car->pPhysics->mMotionState, NORMAL);
    EXPECT_FLOAT_EQ(Speed(car), 1.0f);
    EXPECT_EQ(Heading(car), 0.0f);
    EXPECT_EQ(car->pPhysics->mSurfaceType, SURFACE_TYPE_ROAD);
    EXPECT_FLOAT_EQ(car->pPhysObj->linear_velocity.vy, 1.0f);
    EXPECT_FLOAT_EQ(car->pPhysics->forwardSpeed, 60.0f);
}

// A car without an entity reads as unsupported and alive: it drives, probes
// the ground with nothing excluded, and leaves the ground after 21 ticks.
TEST_F(DrivingModelTest, NoEntity) {
    car->pEntity = nullptr;
    line.locId.segId.uSegIndex = 9;
    car->pPhysics->acceleration = 1.0f;
    Tick(car);
    EXPECT_NEAR(Speed(car), kAcc, 1e-6f);
    EXPECT_EQ(car->pPhysics->mSurfaceType, SURFACE_TYPE_ROAD);
    EXPECT_EQ(car->pPhysics->mUnsupportedTimer, 1);
    EXPECT_EQ(car->pPhysics->mLastTrackSeg, 0);
    Tick(car, 20);
    EXPECT_EQ(car->pPhysics->mMotionState, INAIR);
}

// ---------------------------------------------------------------- set-up

// The driving state a race starts with; the pace car gets constants of its
// own, filled with the same values.
TEST_F(DrivingModelTest, InitCarPhysics) {
    Car_t* pace = &cars[12];
    pace->pInfo->carType = CARTYPE_PACE;
    Physics_Constants[1] = PhysConst_t{};
    pace->pPhysics->mSlideInTimer = 7;
    pace->pPhysics->mModList[1].bActive = 1;
    pace->pPhysics->mMotionState = SPINOUT;
    pace->pPlayerInfo->pCarGrindingWith = car;
    InitCarPhysics(pace);
    EXPECT_EQ(pace->pPhysObj->type, 1);
    EXPECT_EQ(Physics_Constants[1].mass, 43.0f);
    EXPECT_EQ(Physics_Constants[1].oobbLocal[4].vy, Physics_Constants[0].oobbLocal[4].vy);
    EXPECT_EQ(cars[11].pPhysObj->type, 0);
    const CarPhysics_t& p = *pace->pPhysics;
    EXPECT_EQ(p.mMotionState, NORMAL);
    EXPECT_EQ(p.iDraftCarIndex, -1);
    EXPECT_EQ(p.gear, 1);
    EXPECT_EQ(p.fDiffSplit, 0.5f);
    EXPECT_EQ(p.m_uVehicleType, 3);
    EXPECT_EQ(p.mSurfaceType, SURFACE_TYPE_ROAD);
    EXPECT_FALSE(p.mModList[1].bActive);
    EXPECT_EQ(p.mSlideInTimer, 7);
    EXPECT_EQ(pace->pPlayerInfo->pCarGrindingWith, nullptr);
    EXPECT_EQ(pace->pPlayerInfo->fGrindStartTime, -1.0f);
}

} // namespace
