// The driving model's per-car state and the four tyre records.
#pragma once

#include "types.h"
#include "Vector.h"
#include "cars/carmodifymomentum.h"
#include "race/track.h"
#include "gametime/gametime.h"

// Feet per game tick for one mile per hour.
constexpr f32 _MphToFeetPerTick = 5280.0f / (3600.0f * GAMETICKS_PER_SECOND_FLOAT);

enum MotionState : s32 {
    NORMAL = 0,
    INAIR = 1,
    SLIDING = 2,
    POWERSLIDING = 3,
    SMASHING = 4,
    SPINOUT = 5,
    NUM_MOTIONSTATE = 6,
};

// The four tires, in the order of every per-tire table.
enum CphTireLocT : s32 {
    CPH_TIRE_LF = 0,
    CPH_TIRE_RF = 1,
    CPH_TIRE_LR = 2,
    CPH_TIRE_RR = 3,
    CPH_TIRE_NUM = 4
};

enum MotionDirection : s32 { MOTION_LEFT = 0, MOTION_RIGHT = 1 };

struct CarPhysics_t {
    f32 forwardSpeed; // feet per second, signed
    f32 speed;        // magnitude, feet per tick
    f32 fRpm;
    f32 fDiffSplit;
    f32 fDraftBias;
    f32 fDraftLevel;
    s16 iOverRevCnt;
    s8 iDraftCarIndex;
    s8 gear;
    u8 uTracLoss;
    u8 uShiftGear;
    u8 uFlipOverTime;
    f32 steering;     // -1 full left .. +1 full right
    f32 acceleration; // 0..1; a running boost forces 10.0
    f32 braking;      // 0..1
    f32 fWheelSpeedClamp;
    u16 uBumpDraftCount;
    s8 iShiftCounter;
    u8 m_uVehicleType;
    u8 m_uAirOffSpoiler;
    u8 bKeepUpright;
    MotionState mMotionState;
    MotionState mPreviousMotionState;
    u8 mUnsupportedTimer;
    u8 mSlideOutTimer;
    u8 mSlideInTimer;
    MotionDirection mSlideDirection;
    Vec3_t mSlideVector;
    SurfaceType mSurfaceType;
    SurfaceType mPrevSurfaceType;
    s32 mShadowWeight;
    u32 mSmashTimer;
    u32 mNextSmashTimer;
    s8 mSmashDir;
    s32 mLastTrackSeg;
    f32 mPowerslideTimer;
    u32 mSpinoutStartTime;
    u32 mSpinoutDoneTime;
    u8 mIsSpinning;
    u32 mFlipStartTime;
    u32 mFlipDoneTime;
    u8 mIsFlipping;
    u8 mbDoLandAnimation;
    CarModifyMomentum_t mModList[2]; // [0] boost, [1] collision bump
    f32 mSmallShockwaveParticlesStartTime;
};

// Tyres in the order front left, front right, rear left, rear right.
struct CarTire_t {
    Vec4_t worldPos;
    f32 fLongForce;
    f32 fLatForce;
    f32 fAngVel;
    f32 fLoad; // <= 0: unloaded
    f32 wear_scalar;
    f32 wear;
    s32 m_AxleBendAngle;
    s8 bumpAlt;
    s8 bumpDist;
    u8 skid_status;
    PtkSurfT surface_type;
    s32 angle;
    f32 fRawSurfaceAlt;
    f32 fSmoothedSurfaceAlt;
    f32 fRideHeight;
    f32 traction_diff;
    f32 skid_factor;
    f32 smoothed_skid_factor;
    f32 sound_skid_factor;
    f32 mark_skid_factor;
};

struct Car_t;
struct CarPhysicsParameters;

// One tick of the arcade driving model for one car: motion state, steering,
// momentum from the controls, the ground probe and the derived velocities.
// The car is not moved; the physics world's step does that.
void _UpdatePhysics(Car_t* pCar, u32 ticks, CarPhysicsParameters& carPhysicsParams);
// The driving state a race starts with, once the car's physics object exists.
void InitCarPhysics(Car_t* pCar);
// Velocities, forward speed and speed from the momenta and orientation.
void CarPhysDeriveVelocities(Car_t* pCar);
// The box's world corners from the orientation and position.
void CarPhysRefreshBox(Car_t* pCar);

// The per-tick car update of every car in play; the two counters that
// spread work over ticks (15 Hz: 1, 2, 3, 0, ...; 30 Hz: 1, 0, ...).
extern s32 _CarPhys_iIdx15Hz;
extern s32 _CarPhys_iIdx30Hz;
void UpdateCars(u32 ticks);
void _UpdatePhysicsAllCars(s32 num_cars, u64 carupdatebits, u32 ticks);
void CarPhysInit(void);
void CarPhysShutdown(void);
u8 CarIsPace(const Car_t* car);
Car_t* CarGetCarByIndex(s32 i);
