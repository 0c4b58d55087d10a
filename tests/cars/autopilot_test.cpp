// The autopilot on the sample data set's first generated track: steering
// towards the line from either side and either heading, throttle to the
// target speed, braking into a bend too tight for the car's speed, and the
// controls written where the car's driver writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "autopilot.h"
#include "cars/car.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "carsupport.h"
#include "support.h"

namespace {

class AutopilotTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        racetest::HostUp();
        std::string err;
        ASSERT_TRUE(carstest::LoadSampleTrack(&err)) << err;
    }
    void SetUp() override {
        RaceDoublesReset();
        PTrack_pHdr = carstest::SampleTrack().hdr;
        std::memset(cars, 0, sizeof(cars));
        _CarAlloc(CAR_MAX_CARS);
        ASSERT_NE(_CC_pCarInfo, nullptr);
        car = &cars[0];
        car->db.playerId = -1;
    }
    void TearDown() override { CarFree(CAR_MAX_CARS); }

    // Puts the car `along` feet down pace line 0, `right` feet right of it,
    // its nose turned `turn` radians to the left of the line, at `speed`.
    void Place(f32 along, f32 right, f32 turn, f32 speed) {
        LineLocId_t start = {{{PTK_AILINE_PACE, 0}, 0}, 0.0f}, at;
        f32 done = 0.0f;
        LineTravel(&start, along, &at, &done);
        Vec3_t p;
        LineGetPos(&at, &p);
        Vec2_t lat;
        LineGetLateralVector(&at, &lat);
        p.vx += lat.vx * right;
        p.vy += lat.vy * right;
        // Forward is the lateral vector turned a quarter left, then `turn` more.
        const f32 a = std::atan2(lat.vx, -lat.vy) + turn;
        Vec3_t y = {std::cos(a), std::sin(a), 0.0f};
        Vec3_t x = {y.vy, -y.vx, 0.0f};
        Vec3_t z = {0.0f, 0.0f, 1.0f};
        PhysSetOrientationAndPosFromVectors(car->pPhysObj, &x, &y, &z, &p);
        car->pPhysics->forwardSpeed = speed;
    }

    Car_t* car = nullptr;
};

TEST_F(AutopilotTest, SteersBackToTheLine) {
    autopilot::Settings s;
    s.targetSpeed = 100.0f;
    struct Case {
        const char* name;
        f32 right, turn;
        s32 sign; // of the steering: +1 right, -1 left, 0 about straight
    };
    const Case cases[] = {
        {"on the line", 0.0f, 0.0f, 0},         {"nose left", 0.0f, 0.5f, +1},
        {"nose right", 0.0f, -0.5f, -1},        {"right of the line", 12.0f, 0.0f, -1},
        {"left of the line", -12.0f, 0.0f, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(20.0f, c.right, c.turn, 0.0f);
        const autopilot::Controls out = autopilot::Compute(car, s);
        EXPECT_NEAR(out.inOut, c.right, 0.5f);
        if (c.sign == 0)
            EXPECT_NEAR(out.steering, 0.0f, 0.1f);
        else
            EXPECT_GT(out.steering * f32(c.sign), 0.1f);
    }
    // The in-out asked for is where the car is held.
    s.inOut = 12.0f;
    Place(20.0f, 12.0f, 0.0f, 0.0f);
    EXPECT_NEAR(autopilot::Compute(car, s).steering, 0.0f, 0.1f);
}

TEST_F(AutopilotTest, SpeedAndCorners) {
    autopilot::Settings s;
    s.targetSpeed = 120.0f;
    // Below the target: full throttle; at it: neither; above: brakes.
    struct Case {
        f32 speed, throttle, brake;
    };
    for (const Case& c : {Case{0.0f, 1.0f, 0.0f}, Case{120.0f, 0.0f, 0.0f}, Case{140.0f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.speed);
        Place(20.0f, 0.0f, 0.0f, c.speed);
        const autopilot::Controls out = autopilot::Compute(car, s);
        if (out.cornerRadius > 0.0f) continue; // a bend ahead sets its own limit
        EXPECT_FLOAT_EQ(out.throttle, c.throttle);
        EXPECT_FLOAT_EQ(out.brake, c.brake);
    }

    // The tightest bend of the line: a car going faster than the turn rate
    // follows brakes, one slower than that keeps the throttle.
    f32 best = 0.0f, bestAt = 0.0f;
    const f32 length = PtkGetLength(PTK_AILINE_PACE, 0);
    for (f32 d = 0.0f; d < length; d += 25.0f) {
        Place(d, 0.0f, 0.0f, 0.0f);
        const autopilot::Controls out = autopilot::Compute(car, s);
        if (out.cornerRadius > 0.0f && (best == 0.0f || out.cornerRadius < best)) {
            best = out.cornerRadius;
            bestAt = d;
        }
    }
    ASSERT_GT(best, 0.0f);
    s.maxTurnRate = 0.5f;
    s.targetSpeed = 1000.0f;
    s.lookAheadTime = 0.0f; // the bend as the scan saw it, whatever the speed
    const f32 limit = s.maxTurnRate * best;
    Place(bestAt, 0.0f, 0.0f, limit + 20.0f);
    autopilot::Controls out = autopilot::Compute(car, s);
    EXPECT_FLOAT_EQ(out.speedLimit, limit);
    EXPECT_EQ(out.throttle, 0.0f);
    EXPECT_EQ(out.brake, 1.0f);
    Place(bestAt, 0.0f, 0.0f, limit - 20.0f);
    out = autopilot::Compute(car, s);
    EXPECT_EQ(out.throttle, 1.0f);
    EXPECT_EQ(out.brake, 0.0f);

    // Asked to stop: brakes while moving.
    s.targetSpeed = 0.0f;
    Place(20.0f, 0.0f, 0.0f, 30.0f);
    EXPECT_EQ(autopilot::Compute(car, s).brake, 1.0f);
}

// An AI car's controls go to the driving model, a player's to its input.
TEST_F(AutopilotTest, WritesWhereTheDriverDoes) {
    autopilot::Settings s;
    s.targetSpeed = 100.0f;
    Place(20.0f, 0.0f, 0.5f, 0.0f);
    const autopilot::Controls ai = autopilot::Drive(car, s);
    EXPECT_EQ(car->pPhysics->steering, ai.steering);
    EXPECT_EQ(car->pPhysics->acceleration, ai.throttle);
    EXPECT_EQ(car->pInput->wheel, 0.0f);

    car->pPhysics->steering = 0.0f;
    car->pPhysics->acceleration = 0.0f;
    car->db.playerId = 0;
    const autopilot::Controls player = autopilot::Drive(car, s);
    EXPECT_EQ(car->pInput->wheel, player.steering);
    EXPECT_EQ(car->pInput->throttle, player.throttle);
    EXPECT_EQ(car->pInput->brake, player.brake);
    EXPECT_EQ(car->pPhysics->steering, 0.0f);
}

} // namespace
