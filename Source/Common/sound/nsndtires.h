// Tire sounds: the terrain rumble and skid of each local player's car, the
// AI cars' skids (four at most, shared through a pool), blown tires.
#pragma once

#include "types.h"

struct Car_t;
struct NSndEventInstance;
enum CphTireLocT : s32;

struct TerrainEventStruct {
    s32 carSpeed;
    s32 terrainType;
    s32 azimuth;
    s32 volume;
};
struct SkidEvent_MonoStruct {
    s32 skidIntensity;
    s32 azimuth;
    s32 volume;
    s32 surfaceType;
};
struct SkidEvent_StereoStruct {
    s32 leftIntensity;
    s32 rightIntensity;
    s32 leftAzimuth;
    s32 rightAzimuth;
    s32 volume;
    s32 leftSurfaceType;
    s32 rightSurfaceType;
};
struct SkidEvent_AISkidStruct {
    s32 skidIntensity;
    s32 azimuth;
    s32 volume;
    s32 dopplerDev;
};
union NSndSkidEventT {
    SkidEvent_MonoStruct mono;
    SkidEvent_StereoStruct stereo;
    SkidEvent_AISkidStruct ai;
};
struct TireBlowEventStruct {
    s32 azimuth;
    s32 volume;
    s32 intensity;
};

struct SndTiresT {
    Car_t* car;
    TerrainEventStruct TerEvent;
    NSndEventInstance* pTerHandle;
    NSndSkidEventT SkidEvent;
    NSndEventInstance* skidHandle;
    u8 bStereo, bAllowStereo, bTerrainEnabled;
};
extern SndTiresT _Tires[13];

constexpr s32 NSND_MAX_AI_SKIDS = 4;
struct SkidHandlesT {
    NSndEventInstance* aSkidHandles[NSND_MAX_AI_SKIDS];
    u32 uNumUnusedHandles;
};
extern SkidHandlesT _NSndSkidHandles;

// Skid surface masks over the surface type number: local players' cars and
// the others.
constexpr u32 NSND_SKID_SURFACES_PLAYER = 0x1FDB1;
constexpr u32 NSND_SKID_SURFACES_OTHER = 0x1C001;

void NSndTiresInit(void);
void NSndTiresInitCar(Car_t* car, SndTiresT* tires);
void NSndTiresShutdown(void);
u8 NSndTiresIsInitialized(void);
// The tires of a local player's car.
void NSndTiresUpdateCar(Car_t* car);
void _NSndUpdateTires(SndTiresT* tires);
void _NSndUpdateNonPlayerTires(void);
// The blown-tire sound of one tire of a car.
void NSndTiresBlownTire(Car_t* car, CphTireLocT tire);
// Moves the four skidding cars of highest priority to the front.
void _NSndPrioritizeSkiddingCars(SndTiresT** list, u16 count);
void _NSndPlayAISkiddingSound(SndTiresT* tires);
// Whether a car meets a skid condition on a skidding surface (the mask).
bool NSndTiresCarSkids(const Car_t* car, u32 surfaces);
// Miles per hour from feet per second, truncated.
s32 NSndMph(f32 feetPerSecond);
