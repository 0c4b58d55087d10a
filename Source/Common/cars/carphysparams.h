// Car physics parameters: the limits the driving model works within, per
// skill level and motion state, scaled per surface and, for AI cars, by
// steering urgency; the tyre positions and the spin-out and flip times.
#pragma once

#include "types.h"
#include "Vector.h"
#include "ai/aicar.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "race/track.h"

struct Car_t;

// All in feet and 60 Hz ticks.
struct CarPhysicsParameters {
    f32 mMaxAcceleration; // speed gained per tick at full throttle
    f32 mMaxBrake;        // speed lost per tick while braking
    f32 mMaxForward;      // top forward speed
    f32 mTurnRate;        // degrees per tick at full steering
    f32 mSlowdown;        // speed lost per tick coasting, over top speed or spinning
    f32 mMaxReverse;      // top reverse speed
    s32 mSlideTolerance;  // widest slide angle, 2^24 per turn
};

struct DefaultStateParameters {
    MotionState mMotionState;
    CarPhysicsParameters mParams;
};

struct SurfaceMultipliers {
    SurfaceType mSurfaceType;
    CarPhysicsParameters mParams; // factors
};

struct AISteeringValue {
    UrgencyE mUrgency;
    f32 mTurnRate;
};

enum : s32 { CARPHYS_NUM_SKILLS = 3, CARPHYS_NUM_URGENCIES = 5 };

extern const DefaultStateParameters CarPhysicsParamsFromDifficultyAndMotionState[CARPHYS_NUM_SKILLS]
                                                                                [NUM_MOTIONSTATE];
extern const SurfaceMultipliers CarPhysicsParamMultipliersFromSurfaceType[SURFACE_TYPE_COUNT];
extern const AISteeringValue CarPhysicsAISteeringValues[CARPHYS_NUM_URGENCIES];
extern const Vec4_t _CarPhys_TirePositions[4];
extern const f32 SPINOUT_TIME; // ms
extern const f32 FLIP_TIME;    // ms

// Copies row [skill][state]; the caller passes indices in range.
void GetCarPhysicsParameters(CarPhysicsParameters* out, SkillLevelE skill, MotionState state);
// The difficulty setting as a table index: the setting comes from a profile
// byte, so anything outside rookie..legend is pulled to the nearest end.
SkillLevelE CarPhysGetSkill(void);
f32 CarGetMaxForward(void);
f32 CarGetMaxForwardWithBoost(void);
u8 CarPhysShouldRumbleOnSurface(SurfaceType s);
// The limits of one car for this tick: its motion state's row, the AI turn
// rate by urgency, then the surface's factors unless in the air or on
// off-road wheels.
void _CarPhysGetTickParameters(const Car_t* car, CarPhysicsParameters* out);
