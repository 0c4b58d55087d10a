// Crash, damage and debris sounds. Each car queues at most one crash a
// frame; once a frame the queue is ranked into four crash voices.
#pragma once

#include "Vector.h"
#include "types.h"

struct Car_t;
struct NSndEventInstance;
struct SndSeqInfo_t;
enum NSndPatchBankE : s32;

enum NSndCrashTypeE : s32 {
    NSND_CRASH_BOTTOMOUT = 0,
    NSND_CRASH_CARTOGROUND = 1,
    NSND_CRASH_CARSUSPENSION = 2,
    NSND_CRASH_CARTOCAR = 3,
    NSND_CRASH_CARTOWALL = 4,
    NSND_CRASH_MAXTYPES = 5,
};
enum NSndCrashLocationE : s32 {
    LOCATION_SIDEBODY = 0,
    LOCATION_SIDEBUMPER = 1,
    LOCATION_LATERAL = 2,
    LOCATION_UNDERNEATH = 3,
    LOCATION_MAX = 4,
};

struct NSndCrashQueueT {
    Car_t* CarA;
    Car_t* CarB;
    Vec4_t CollisionPoint; // in car A's own space
    f32 fIntensity;
    f32 fPriority;
    NSndCrashLocationE eCrashLocation;
    NSndCrashTypeE eCrashType;
    u8 bQueued;
};
struct NSndCrashVoiceT {
    u32 PatchHandle; // -1: none
    s32 iQueueIndex; // -1: none this frame
    s32 iPatchNum;
    f32 fIntensity;
    f32 fPriority;
    NSndCrashLocationE eCrashLocation;
    NSndCrashTypeE eCrashType;
    s32 iVolume;
    s32 iPitch;
    u16 uAzimuth;
    NSndPatchBankE eBank;
};
constexpr s32 NSND_CRASH_QUEUE = 13;
constexpr s32 NSND_CRASH_VOICES = 4;
struct NSndCrashT {
    u32 uNumVoicesUsed;
    NSndCrashQueueT Queue[NSND_CRASH_QUEUE];
    NSndCrashVoiceT Voice[NSND_CRASH_VOICES];
};
extern NSndCrashT _nsndCrash;

struct NSndCrashPatchT {
    s32 iPatchNum;
    f32 fLoIntensity, fHiIntensity;
    u8 bPrimaryBank;
    u8 bUsed;
};
struct NSndCrashPatchesT {
    s32 iNumPatches;
    NSndCrashPatchT Patches[16];
};
extern NSndCrashPatchesT _NSndCrash_CarToCar;
extern NSndCrashPatchesT _NSndCrash_CarToSurface;
extern const f32 _NSndCrash_MaxIntensities[NSND_CRASH_MAXTYPES];

struct LoosePartEventStruct {
    s32 partType;
    s32 inclination;
    s32 scrapeToggle;
    s32 azimuth;
    s32 volume;
    s32 dopplerDev;
};
struct NSndDamageT {
    LoosePartEventStruct DamagedPartsEvent[4];
    NSndEventInstance* pLoosePartsHandle[4];
    SndSeqInfo_t* pMIDISeq;
    u8 bInitialized;
};
extern NSndDamageT _NSndDamage;

void NSndCollisionInit(void);
void NSndCollisionShutdown(void);
void NSndCollisionUpdate(void);
void NSndDamageInit(void);
void NSndDamageShutdown(void);
void NSndDebrisInit(void);
void NSndDebrisShutdown(void);
// Crash sounds, from the car entity's collision handlers: the point in the
// car's own space, the raw intensity.
void NSndCollisionCarWall(Car_t* car, Vec4_t* point, f32 intensity);
void NSndCollisionCarCar(Car_t* car, Car_t* other, Vec4_t* point, Vec4_t* otherPoint, f32 intensity);
void _NSndCollisionAdd(Car_t* a, Car_t* b, Vec4_t* point, f32 intensity, NSndCrashTypeE type);
void _NSndCollisionAddSelection(f32 priority, s32 queueIndex);
// A random patch of the table for the intensity, no repeats within a band;
// patch -1 when no entry serves it.
void _NSndCollisionChoosePatch(NSndCrashPatchesT* table, f32 intensity, NSndPatchBankE* bank, s32* patch);
// The loudness curve of a crash intensity (0-127).
s32 _NSndCollisionLoudness(f32 intensity);
