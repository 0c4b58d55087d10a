// The console half of the track's visual model: the render model from
// "tk_rend.dat" with its textures, the owners' billboard textures and the
// scene lights; the per-viewport clip and the track passes of the race frame.
// The hooks the track objects call are declared in lltrack/LLTrack.h.
#pragma once

#include "TMModel.h"
#include "TMRender.h"
#include "geominst.h"
#include "types.h"

struct LLTrackObjModel_t {
    TMHeader_t* pHeader; // the model resource, null when none
    u32 uSize;
    TMTexLib_t TexLib;
    TMModel_T Model;
    TMMaterialList_t MaterialList;
    void* pPrimaryOwnerTextureResource;
    TMTexLib_t primaryOwnerTextureLibrary;
    void* pSecondaryOwnerTextureResource;
    TMTexLib_t secondaryOwnerTextureLibrary;
    TMTextureXformsDef_t* pBoostPadTextureXform; // null when the track has none
    s32 iBoostPadTextureXformIdx;                // -1 when none
    u8 bBound;                                   // the passes draw only a bound model
};
extern LLTrackObjModel_t _LLTrackObj_TrackModel;
extern GeomInstLists_t _LLTrack_DefLists;

void LLTrackObjProcessVpt(u32 vpt, u32 vptCount);
void LLTrackObjRenderBegin(AlphaGeometryVector_t* alpha);
void LLTrackObjRenderSurface(void);
void LLTrackObjRenderSurfaceZBias(void);
void LLTrackObjRenderObjects(void);
void LLTrackObjRenderAlphaKill(void);
void LLTrackObjRenderAlpha(void);
void LLTrackObjRenderEnd(void);

// Texture-transform sharing over a material list (the sky uses it too):
// each reference below min(count, 768) becomes the first equal transform.
void LLTrackObjCollapseTexXforms(TMTexXFormList_t* xforms, TMMaterialList_t* list);
// Trilinear filtering from transform i of each texture i (its bias and
// anisotropy); wraps from texture information i when given. A texture
// without transform or information keeps its defaults. Returns the index of
// the last transform named "...boost_TEX..." (-1 none) when asked.
s32 LLTrackObjSetTextureFilters(TMTexLib_t* lib, TMTexXFormList_t* xforms, const TMTexInfoChunk_t* infos);
// Whether a material name is `wanted` after leading decimal digits.
bool LLTrackObjBillboardNameMatch(const char* wanted, const char* name);

// The light glow of the track lights (nothing draws with it).
void LLTracklightInstallTextures(void);
void LLTracklightUninstallTextures(void);
extern TMTexture_t* _LLTrackLight_pGlowTexture;
