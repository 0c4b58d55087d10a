// The sky dome: a model drawn first in each viewport, behind everything,
// with a far plane of its own. The sky object starts and stops it and
// chooses the dome (a resource of the sky file).
#pragma once

#include "Matrix.h"
#include "TMRender.h"
#include "Vector.h"
#include "geominst.h"
#include "types.h"

struct LLSkyObjRender_t {
    TMModel_T Model;
    Mat_t LocalToWorld;
    TMMaterial_t* Material;
    Vec4_t BlendTval;
    TMViewport_t SkyVpt[4];
    TMHeader_t* pHeader; // null when no dome is loaded
    s32 iResID;          // -1 when none
    u32 uNumInstanceMtx;
    Mat_t* pInstanceMtx;
    TMShader_T* pVtxShader;
    u8 bBlendColor;
    TMTexLib_t TexLib;
    TMMaterialList_t MaterialList;
};
extern LLSkyObjRender_t* _LLSkyObj_pDomeInfo;
extern GeomInstLists_t _LLSkyObj_DefLists;
extern const f32 _LLSkyObj_fFarPlane;

void LLSkyObjInit(void);
void LLSkyObjShutdown(void);
// Loads dome iResID of the sky file; a missing or refused dome leaves no
// dome (with a message), and then no sky is drawn.
void LLSkyObjLoadDome(s32 iResID);
void LLSkyObjUnloadDome(void);
void LLSkyObjDrawVpt(u32 uVptIdx, u32 uVptCount);
// Stored only: the dome drawing does not read it.
void LLSkyObjDomeColorBlend(f32 t);
