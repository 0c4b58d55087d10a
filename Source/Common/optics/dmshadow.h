// The shadows of moving objects: the per-race set-up of their shadow
// renderer (the shadow list and the light direction).
#pragma once

#include "Vector.h"
#include "types.h"

struct MotObj_t;

struct DMSdwDBConst_t {
    u32 uLeftIntervals;
    f32 fLeftHeight;
    u32 uRightIntervals;
    f32 fRightHeight;
    f32 fDayLightHeight;
};
struct DMSdwLightInfo_t {
    Vec3_t LightDir;
};
struct DMSdwInfo_t {
    DMSdwDBConst_t DBInfo;
    DMSdwLightInfo_t LightInfo;
    u8 uNumShadows;
    u8 bInitialized;
};
struct DMSdwListObj_t {
    MotObj_t* pObj;
    DMSdwListObj_t* pNext;
};
enum : u32 { DMSDW_MAX_OBJECTS = 24 };

extern DMSdwInfo_t _DMSdw_Info;
extern DMSdwListObj_t* _DMSdw_pSdwObjArray;

void DMSdwInit(void);
void DMSdwShutdown(void);
