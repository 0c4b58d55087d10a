// The sky object: the track's sky dome, its colour blend while a race that
// starts at dusk moves towards night, and the sun effect with its flares.
#pragma once

#include "Object.h"
#include "Vector.h"
#include "envmgr.h"
#include "types.h"

struct OpticalEffect_T;

struct SkyObjDef_t {
    ObjHdr_t ObjHdr;
    OpticalEffect_T* pSun;
};

struct SkyObjColorBlend_t {
    f32 fInitialElapsed; // fraction of the day stage elapsed at the race's start
    f32 fBlendTval;      // the dome's blend, 0 to 1
    u32 uEnvRealTime;    // the environment's time last seen
    u32 uTicksElapsed;
    EnvDayStageType eInitialDayStage;
};

extern SkyObjDef_t* _pSkyObj;
extern SkyObjColorBlend_t _SkyObj_ColorBlend;
extern s32 _SkyObj_iDomeResID;
extern s32 _SkyObj_iCloudResID;
extern u8 _SkyObj_Active;
// What the sky renderer reads: the sun's place and its display colour.
extern Vec3_t LLSkyObj_SunPos;
extern Vec4_t LLSkyObj_SunColor;

// Once per race (nothing when the sky object exists): the dome and the sun.
void SkyObjAddObjType(void);
void SkyObjDelObjType(void);
// Per frame, given the race ticks run: blends the sky from the current
// environment and places the sun.
void SkyObjProcessObj(u32 uTicks);
