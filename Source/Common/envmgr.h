// Environment manager: the time of day of a race, the day stage and the sun
// and moon the sky reads.
#pragma once

#include "Vector.h"
#include "types.h"

enum EnvDayStageType : s32 {
    ENV_DAYSTAGE_DAWN = 0,
    ENV_DAYSTAGE_DAY = 1,
    ENV_DAYSTAGE_DUSK = 2,
    ENV_DAYSTAGE_NIGHT = 3,
    ENV_NUM_DAYSTAGES = 4,
};

struct EnvSettings_t {
    u32 EnvRealTime; // seconds since midnight
    u32 uRealTimeStart;
    u32 uRealTimeStop;
    u8 EnvTimeIsClamped;
    u32 EnvTimeClampHigh;
    u32 EnvTimeClampLow;
    f32 SunAzimuth;
    f32 SunElevation;
    Vec3_t SunVector;
    f32 SunCycleParm;
    f32 MoonAzimuth;
    f32 MoonElevation;
    Vec3_t MoonVector;
    f32 MoonCycleParm;
    EnvDayStageType DayStage;
    f32 DayStageElapsed;
};

struct EnvStateInfo_t {
    u32 Ticks;
    u32 PrevMinutes;
    f32 PrevSeconds; // game seconds of the last recomputation
    EnvSettings_t Settings;
};

// Seconds since midnight.
enum : u32 {
    ENV_MIDNIGHT = 86400,
    ENV_DAWN_MIDWAY = 25200,
    ENV_DAWN_DUR_IN = 1800,
    ENV_DAWN_DUR_OUT = 3600,
    ENV_DUSK_MIDWAY = 69500,
    ENV_DUSK_DUR_IN = 3600,
    ENV_DUSK_DUR_OUT = 1800,
};
extern u32 ENV_DAWN_BEGIN, ENV_DAWN_END, ENV_DAWN_DUR;
extern u32 ENV_DUSK_BEGIN, ENV_DUSK_END, ENV_DUSK_DUR;

// Seconds of day per second of game time.
extern u32 _EnvTimeScaleFactor;

// Starts the manager for a race: the track's window and sun direction.
void EnvGameSetup(void);
void EnvInit(EnvSettings_t* pNewEnv);
void EnvShutdown(void);
// Once per race frame: the clock, at most once a second the sun and moon,
// then the sky. Nothing while the manager is stopped.
void EnvProcess(u8 bForceUpdate, u32 uTicks);
// The current environment; null while stopped.
EnvSettings_t* EnvGetCurrent(void);
EnvDayStageType EnvCalcDayStage(u32 uTime, f32* pPercent);
