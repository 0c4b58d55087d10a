// Car physics parameters and surface tables: constant data and the lookups
// that pick one car's limits for one tick.
#include "cars/carphysparams.h"

#include "cars/car.h"

namespace {

// Speeds here are in feet per tick, so at this rate the highest top speed in the table, 3.6666667,
// is braked away in about 45 ticks.
constexpr f32 kBrake = 0.08148f;
constexpr f32 kReverse = 0.70889f; // 29 mph
constexpr s32 kSlide = 1398101;    // 30 degrees
// About 15.3 degrees, since 713021 / 2^24 * 360 = 15.3; a car already sliding gets roughly half
// the tolerance of the other states.
constexpr s32 kSlideSliding = 713021;

// One skill level's six rows; only the top speed and the spin-out slowdown
// differ between levels.
#define CARPHYS_SKILL_ROWS(top, spinSlow)                                                                    \
    {                                                                                                        \
        {NORMAL, {0.0336f, kBrake, top, 0.83f, 0.03f, kReverse, kSlide}},                                    \
            {INAIR, {0.0336f, kBrake, top, 1.0f, 0.03f, kReverse, kSlide}},                                  \
            {SLIDING, {0.0336f, kBrake, top, 1.0f, 0.03f, kReverse, kSlideSliding}},                         \
            {POWERSLIDING, {0.0336f, kBrake, top, 1.48f, 0.03f, kReverse, kSlide}},                          \
            {SMASHING, {0.0336f, kBrake, top, 0.83f, 0.03f, kReverse, kSlide}}, {                            \
            SPINOUT, {                                                                                       \
                0.0f, kBrake, top, 0.83f, spinSlow, kReverse, kSlide                                         \
            }                                                                                                \
        }                                                                                                    \
    }

// Factors stand in the field order of CarPhysicsParameters. The last one multiplies an s32 field,
// so it can hold whole numbers only.
constexpr CarPhysicsParameters kUnit = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1};
// Only the top forward speed drops: the lowest skill's 3.17778 becomes 1.7478 feet per tick, or
// 130 mph down to 71.5.
constexpr CarPhysicsParameters kOffroad = {1.0f, 1.0f, 0.55f, 1.0f, 1.0f, 1.0f, 1};
// Zero brake and zero slowdown leave a car here no speed loss from either limit, while throttle
// and top speed stay as they were.
constexpr CarPhysicsParameters kDeath = {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1};

} // namespace

// Rows are picked by position, and the lookup never compares mMotionState, so they must stay in
// enum order. The three tops are 130, 140 and 150 mph.
const DefaultStateParameters
    CarPhysicsParamsFromDifficultyAndMotionState[CARPHYS_NUM_SKILLS][NUM_MOTIONSTATE] = {
        CARPHYS_SKILL_ROWS(3.17778f, 0.089999996f),
        CARPHYS_SKILL_ROWS(3.4222221f, 0.06f),
        CARPHYS_SKILL_ROWS(3.6666667f, 0.06f),
};

// Indexed directly by surface id, so the order must follow SurfaceType; the stored mSurfaceType is
// not checked by the lookup.
const SurfaceMultipliers CarPhysicsParamMultipliersFromSurfaceType[SURFACE_TYPE_COUNT] = {
    {SURFACE_TYPE_ROAD, kUnit},
    {SURFACE_TYPE_DEATH, kUnit},
    {SURFACE_TYPE_DEATH_INSTANT, kDeath},
    {SURFACE_TYPE_BOOST, kUnit},
    {SURFACE_TYPE_SAND, kUnit},
    {SURFACE_TYPE_OFFROAD_SAND, kOffroad},
    {SURFACE_TYPE_WATER, kUnit},
    {SURFACE_TYPE_OFFROAD_GRASS, kOffroad},
    {SURFACE_TYPE_RUMBLE, kUnit},
    {SURFACE_TYPE_WALL, kUnit},
    {SURFACE_TYPE_DIRT, kUnit},
    {SURFACE_TYPE_OFFROAD_DIRT, kOffroad},
    {SURFACE_TYPE_LEAF, kUnit},
    {SURFACE_TYPE_OFFROAD_LEAF, kOffroad},
    {SURFACE_TYPE_ROCK, kUnit},
    {SURFACE_TYPE_OFFROAD_ROCK, kOffroad},
    {SURFACE_TYPE_OFFROAD_ROAD, kOffroad},
    {SURFACE_TYPE_DEATH_COLLIDABLE, kDeath},
};

// Indexed by urgency, so the order must follow UrgencyE.
const AISteeringValue CarPhysicsAISteeringValues[CARPHYS_NUM_URGENCIES] = {
    {URGENCY_LOW, 0.83f},      {URGENCY_NORMAL, 0.83f},    {URGENCY_HIGH, 1.48f},
    {URGENCY_CRITICAL, 1.48f}, {URGENCY_IMMEDIATE, 1.96f},
};

// Offsets from the car's position: x along its lateral axis, y along its forward axis. The origin
// is not midway, with the front tyres 1.5 feet ahead and the rear ones 3.5 behind.
const Vec4_t _CarPhys_TirePositions[4] = {
    {-2.470583f, 1.5f, 0.0f, 1.0f},
    {2.470583f, 1.5f, 0.0f, 1.0f},
    {-2.470583f, -3.5f, 0.0f, 1.0f},
    {2.470583f, -3.5f, 0.0f, 1.0f},
};

const f32 SPINOUT_TIME = 1500.0f;
const f32 FLIP_TIME = 800.0f;

void GetCarPhysicsParameters(CarPhysicsParameters* out, SkillLevelE skill, MotionState state) {
    *out = CarPhysicsParamsFromDifficultyAndMotionState[skill][state].mParams;
}

SkillLevelE CarPhysGetSkill(void) {
    SkillLevelE skill = GameGetDifficultySetting();
    if (skill < SKILLLEVEL_ROOKIE) return SKILLLEVEL_ROOKIE;
    if (skill > SKILLLEVEL_LEGEND) return SKILLLEVEL_LEGEND;
    return skill;
}

// Reads the NORMAL row, which serves for every state because a skill level's six rows share one
// top speed. Surface factors are not applied.
f32 CarGetMaxForward(void) {
    return CarPhysicsParamsFromDifficultyAndMotionState[CarPhysGetSkill()][NORMAL].mParams.mMaxForward;
}

// Adds 30 percent, so 3.6666667 becomes 4.7666667 feet per tick, or 150 mph becomes 195.
f32 CarGetMaxForwardWithBoost(void) {
    f32 top = CarGetMaxForward();
    return top + 0.3f * top;
}

// These are the six surfaces that use kOffroad plus the rumble surface, which shakes without
// slowing the car.
u8 CarPhysShouldRumbleOnSurface(SurfaceType s) {
    switch (s) {
    case SURFACE_TYPE_OFFROAD_SAND:
    case SURFACE_TYPE_OFFROAD_GRASS:
    case SURFACE_TYPE_RUMBLE:
    case SURFACE_TYPE_OFFROAD_DIRT:
    case SURFACE_TYPE_OFFROAD_LEAF:
    case SURFACE_TYPE_OFFROAD_ROCK:
    case SURFACE_TYPE_OFFROAD_ROAD:
        return 1;
    default:
        return 0;
    }
}

// Works on a copy of the table row, so the scaling below never builds up from tick to tick. An AI
// car in NORMAL at the highest skill, on off-road grass with high urgency, gets a top speed of
// 3.6666667 * 0.55 = 2.0167 and a turn rate of 1.48.
void _CarPhysGetTickParameters(const Car_t* car, CarPhysicsParameters* out) {
    const CarPhysics_t* phys = car->pPhysics;
    MotionState state = phys->mMotionState;
    GetCarPhysicsParameters(out, CarPhysGetSkill(), state);
    // Replaces the state's turn rate instead of scaling it, and comes before the early return, so
    // it also holds in the air. turnUrgency is used as an index unchecked and must be in range.
    if (car->db.control == CAR_CONTROL_AI)
        out->mTurnRate = CarPhysicsAISteeringValues[car->ai.turnUrgency].mTurnRate;
    SurfaceType surface = phys->mSurfaceType;
    // A surface id outside the table (a corrupt track) scales nothing.
    if (state == INAIR || car->pItems->bOffroadWheelsPowerup || surface < SURFACE_TYPE_ROAD ||
        surface >= SURFACE_TYPE_COUNT)
        return;
    const CarPhysicsParameters& f = CarPhysicsParamMultipliersFromSurfaceType[surface].mParams;
    out->mMaxAcceleration *= f.mMaxAcceleration;
    out->mMaxBrake *= f.mMaxBrake;
    out->mMaxForward *= f.mMaxForward;
    out->mTurnRate *= f.mTurnRate;
    // On a kDeath surface this becomes zero even for SPINOUT, cancelling that state's higher
    // slowdown.
    out->mSlowdown *= f.mSlowdown;
    out->mMaxReverse *= f.mMaxReverse;
    out->mSlideTolerance *= f.mSlideTolerance;
}
