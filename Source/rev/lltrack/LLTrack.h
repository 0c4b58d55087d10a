// The presentation side's track hooks: slice visibility and shadows, the
// track's render objects, swap objects, pit banners and fog.
#pragma once

#include "types.h"
#include "Vector.h"
#include "gx.h"

struct SwapObjParm_t;
struct PitBnrParm_t;

void LLPtkProcessShadow(void);
void LLPtkInitSliceVis(void);
void LLPtkShutdownSliceVis(void);
void LLPtkUpdateSliceVisInfo(void);

// Loads resource `id` of "tk_rend.dat" as the track's render model.
void LLTrackObjInit(u16 id);
void LLTrackObjShutdown(void);
// Scrolls the boost pad's texture by the ticks run.
void LLTrackObjProcess(u32 ticks);
void LLTrackObj_TurnOffPits_Range(u32 first, u32 last);
void LLTrackObj_TurnOnPits_Range(u32 first, u32 last);

void LLSwapObjInit(void);
void LLSwapObjLoad(SwapObjParm_t* list, s32 count);
void LLSwapObjPatch(SwapObjParm_t* list, s32 count);
void LLSwapObjShutdown(void);

void LLPitBnrInit(void);
void LLPitBnrShutdown(void);
void LLPitBnrPatch(PitBnrParm_t* table, s32 count);
void LLPitBnrSetupCustomBanners(PitBnrParm_t* table, s32 count);

// Reads the track's fog parameters for an object-set id.
void LLFogInit(u16 id);

// The scene's two directional lights: set once per track from the track
// model's light chunk and the track's specular row, turned into view space
// each viewport. Light 0 is bound to the hardware; the shadows read its
// world direction.
struct LightParms_t {
    Vec3_t LightDir;     // world direction
    Vec3_t LightDirView; // the same in view space
    GXColor Ambient, Diffuse, Specular;
    f32 fShininess;
};
extern LightParms_t Light_CurParms[2];
