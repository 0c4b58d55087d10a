// The per-car record and the car parts the input layer reads and writes.
// (Declarations the input layer uses; the car module's header completes them.)
#pragma once

#include "types.h"

class CarEntity;
struct CarItem_t;
struct CarPoints_t;

enum CarOwnerE : s32 { CAR_OWNER_INVALID = -1, CAR_OWNER_LOCAL = 0, CAR_OWNER_REMOTE = 1 };

enum TransmissionE : s32 { TRANSMISSION_AUTOMATIC = 0, TRANSMISSION_MANUAL = 1 };

enum SurfaceType : s32 {
    SURFACE_TYPE_INVALID = -1,
    SURFACE_TYPE_ROAD = 0,
    SURFACE_TYPE_DEATH = 1,
    SURFACE_TYPE_DEATH_INSTANT = 2,
    SURFACE_TYPE_BOOST = 3,
    SURFACE_TYPE_SAND = 4,
    SURFACE_TYPE_OFFROAD_SAND = 5,
    SURFACE_TYPE_WATER = 6,
    SURFACE_TYPE_OFFROAD_GRASS = 7,
    SURFACE_TYPE_RUMBLE = 8,
    SURFACE_TYPE_WALL = 9,
    SURFACE_TYPE_DIRT = 10,
    SURFACE_TYPE_OFFROAD_DIRT = 11,
    SURFACE_TYPE_LEAF = 12,
    SURFACE_TYPE_OFFROAD_LEAF = 13,
    SURFACE_TYPE_ROCK = 14,
    SURFACE_TYPE_OFFROAD_ROCK = 15,
    SURFACE_TYPE_OFFROAD_ROAD = 16,
    SURFACE_TYPE_DEATH_COLLIDABLE = 17,
    SURFACE_TYPE_COUNT = 18,
};

enum MotionState : s32 { NORMAL = 0, INAIR = 1, SLIDING = 2, POWERSLIDING = 3, SMASHING = 4, SPINOUT = 5 };

struct CarInput_t {
    f32 throttle;
    f32 brake;
    f32 wheel;
    f32 forwardBackAnalog;
    f32 forwardBackDigital;
    s32 gear;
    u8 powerSlide;
    u32 uReverseTimer;
};

struct DefaultCarSetupT {
    s32 transmission;
};

struct CarInfo_t {
    DefaultCarSetupT defaultCarSetup;
};

struct CarPhysics_t {
    s8 gear;
    MotionState mMotionState;
    SurfaceType mSurfaceType;
};

struct CarPlayerInfo_t {
    u8 finished;
    u8 bLookBack;
};

struct CarDb_t {
    CarOwnerE owner;
    s8 playerId;
};

struct Car_t {
    CarInfo_t* pInfo;
    u32 carIndex;
    CarPhysics_t* pPhysics;
    CarDb_t db;
    CarPlayerInfo_t* pPlayerInfo;
    CarInput_t* pInput;
    CarEntity* pEntity;
    u8 carStatusFlags;
    CarItem_t* pItems;
    CarPoints_t* pTallyPoints;
};

extern Car_t cars[13];

void CarDoBoost(Car_t* car, u8 consumeBoost, u8 slingshotBoost);
bool CarIsWreckedOrOutOfGas(Car_t* car);
u8 CarPhysShouldRumbleOnSurface(SurfaceType surface);
