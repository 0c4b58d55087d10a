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

// The scene's two directional lights: world and view-space directions,
// ambient, diffuse and specular colours, shininess. Light 0 is the one bound
// to the hardware; the shadows read its world direction.
struct LightParms_t {
    Vec3_t LightDir;
    Vec3_t LightDirView;
    GXColor Ambient;
    GXColor Diffuse;
    GXColor Specular;
    f32 fShininess;
};
extern LightParms_t Light_CurParms[2];

class AlphaGeometryVector;
// The track's per-viewport clip and its four passes of the race frame; the
// translucent items the passes collect go into the given vector.
void LLTrackObjProcessVpt(u32 vpt, u32 vptCount);
void LLTrackObjRenderBegin(AlphaGeometryVector* alpha);
void LLTrackObjRenderSurface(void);
void LLTrackObjRenderSurfaceZBias(void);
void LLTrackObjRenderObjects(void);
void LLTrackObjRenderAlphaKill(void);
void LLTrackObjRenderAlpha(void);
void LLTrackObjRenderEnd(void);
// The sky dome of one viewport, drawn first and behind everything.
void LLSkyObjDrawVpt(u32 vpt, u32 vptCount);
