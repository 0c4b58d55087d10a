// The autopilot: pure pursuit of a point ahead on pace line 0, a target
// speed held with the throttle, and braking for corners the car cannot turn
// through at its present speed.
#include "autopilot.h"

#include <algorithm>
#include <cmath>

#include "ai/aicar.h"
#include "cars/car.h"
#include "track/ptrack.h"

namespace autopilot {

namespace {

constexpr f32 kPi = 3.14159265f;
constexpr s32 kTurn = 1 << 24;

// Signed yaw difference b - a in radians, the short way round.
f32 YawDelta(s32 a, s32 b) {
    s32 d = (b - a) & (kTurn - 1);
    if (d >= kTurn / 2) d -= kTurn;
    return f32(d) * (2.0f * kPi / f32(kTurn));
}

f32 Clamp(f32 v, f32 lo, f32 hi) {
    return std::min(hi, std::max(lo, v));
}

} // namespace

Controls Compute(const Car_t* car, const Settings& s) {
    Controls c;
    const PhysObj_t* o = car->pPhysObj;
    const Vec4_t pos = o->ObjPositionCopy;
    AILine_t near = {};
    AILineCalcNearestPoint(-1, PTK_AILINE_PACE, 0, &near, &pos);

    // Where the car is across the line, right positive.
    const f32 dx = pos.vx - near.bezierPos.vx, dy = pos.vy - near.bezierPos.vy;
    c.inOut = dx * near.latVec.vx + dy * near.latVec.vy;

    const f32 speed = car->pPhysics->forwardSpeed;
    const f32 ahead = s.lookAhead + std::max(0.0f, speed) * s.lookAheadTime;
    LineLocId_t aimLoc;
    f32 travelled = 0.0f;
    LineTravel(&near.locId, ahead, &aimLoc, &travelled);
    Vec3_t aim;
    LineGetPos(&aimLoc, &aim);
    Vec2_t lat;
    LineGetLateralVector(&aimLoc, &lat);
    aim.vx += lat.vx * s.inOut;
    aim.vy += lat.vy * s.inOut;

    // Heading error: from the car's nose to the aim point, in the ground plane.
    const f32 fx = o->ForwardDirCopy.vx, fy = o->ForwardDirCopy.vy;
    const f32 tx = aim.vx - pos.vx, ty = aim.vy - pos.vy;
    const f32 cross = fx * ty - fy * tx; // positive: the aim is to the left
    const f32 dot = fx * tx + fy * ty;
    c.headingError = std::atan2(-cross, dot);
    c.steering = Clamp(s.headingGain * c.headingError - s.inOutGain * (c.inOut - s.inOut), -1.0f, 1.0f);

    // The tightest bend within the look-ahead: the largest turn of the line
    // per foot between the car's point and three points ahead.
    f32 curvature = 0.0f;
    const s32 yaw0 = near.angle;
    for (s32 k = 1; k <= 3; k++) {
        const f32 d = ahead * f32(k) / 3.0f;
        LineLocId_t at;
        f32 done = 0.0f;
        LineTravel(&near.locId, d, &at, &done);
        if (done > 1.0f) curvature = std::max(curvature, std::fabs(YawDelta(yaw0, LineGetYaw(&at))) / done);
    }
    c.speedLimit = s.targetSpeed;
    if (curvature > 1e-5f) {
        c.cornerRadius = 1.0f / curvature;
        c.speedLimit = std::min(c.speedLimit, s.maxTurnRate * c.cornerRadius);
    }

    const f32 band = std::max(s.speedBand, 1e-3f);
    if (speed < c.speedLimit) {
        c.throttle = Clamp((c.speedLimit - speed) / band, 0.0f, 1.0f);
    } else {
        c.brake = Clamp((speed - c.speedLimit) / band - 0.5f, 0.0f, 1.0f);
    }
    if (s.targetSpeed <= 0.0f) {
        c.throttle = 0.0f;
        c.brake = speed > 0.5f ? 1.0f : 0.0f;
    }
    return c;
}

void Apply(Car_t* car, const Controls& c) {
    if (car->db.playerId >= 0 && car->db.playerId <= 3) {
        car->pInput->wheel = c.steering;
        car->pInput->throttle = c.throttle;
        car->pInput->brake = c.brake;
    } else {
        car->pPhysics->steering = c.steering;
        car->pPhysics->acceleration = c.throttle;
        car->pPhysics->braking = c.brake;
    }
}

Controls Drive(Car_t* car, const Settings& settings) {
    const Controls c = Compute(car, settings);
    Apply(car, c);
    return c;
}

void ScanKeepingInputs(s32 players, void (*scan)()) {
    struct Kept {
        CarInput_t input;
        u8 lookBack;
    } kept[4] = {};
    players = std::min(players, 4);
    for (s32 i = 0; i < players; i++) {
        if (cars[i].pInput) kept[i].input = *cars[i].pInput;
        if (cars[i].pPlayerInfo) kept[i].lookBack = cars[i].pPlayerInfo->bLookBack;
    }
    scan();
    for (s32 i = 0; i < players; i++) {
        if (cars[i].pInput) *cars[i].pInput = kept[i].input;
        if (cars[i].pPlayerInfo) cars[i].pPlayerInfo->bLookBack = kept[i].lookBack;
    }
}

} // namespace autopilot
