// The presentation side's track hooks: slice visibility and shadows, the
// track's render objects, swap objects, pit banners and fog.
#pragma once

#include "types.h"
#include "Vector.h"

struct SwapObjParm_t;
struct PitBnrParm_t;

void LLPtkProcessShadow(void);
void LLPtkInitSliceVis(void);
void LLPtkShutdownSliceVis(void);
void LLPtkUpdateSliceVisInfo(void);

void LLTrackObjInit(u16 id);
void LLTrackObjShutdown(void);
void LLTrackObjProcess(u32 ticks);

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

// The current light; its first three floats are the light direction.
struct LightParms_t {
    Vec3_t Direction;
};
extern LightParms_t Light_CurParms;
