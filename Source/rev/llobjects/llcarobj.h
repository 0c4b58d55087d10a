// The car renderer's console-side state.
#pragma once

#include "TMModel.h"
#include "TMRender.h"
#include "Tex.h"
#include "render/carobj.h"

enum : u32 { LLCAR_NUM_CTEXLIBS = 8 };

struct LLCarRenderInfo_t {
    TMModel_T RaceModel[CAROBJ_NUM_LODS];
    TMShader_T* pTireShader;
    TMTexLib_t CTexLibs[LLCAR_NUM_CTEXLIBS];
    TMTexLib_t CustomDecalLib[CAROBJ_MAX_CUSTOM];
    TexMatTypeHdr_t* CustomDecalRes[CAROBJ_MAX_CUSTOM];
    TMTexLib_t CDecalTexLibs[CAROBJ_MAX_DECALS];
    TMTexLib_t CDriverTexLibs[CAROBJ_MAX_DECALS];
    u32 DecalTexResNames[CAROBJ_MAX_DECALS];
    TMMaterial_t UniversalMat, UniversalTireMat, UniversalTireBlurMat, UniversalWindowMat;
    TMMaterial_t DecalHiMats[CAROBJ_MAX_DECALS], DecalLoMats[CAROBJ_MAX_DECALS];
    TMMaterialList_t DriverMaterialLists[CAROBJ_MAX_DECALS];
    TMClusterObj_t ClusterObjs[CAROBJ_MAX_DECALS];
    s32 maxClusters;
    s32 iCarListSize;
    Car_t** pCarList;
    u32 uDecalNum;
    TMTexture_t* DecalTextures[CAROBJ_MAX_DECALS];
    TMClut_t* DecalCluts[CAROBJ_MAX_DECALS];
    u32 uWinAlpha[CAROBJ_MAX_DECALS];
    // Host bookkeeping: the loaded resources, null when absent.
    TMHeader_t* pModelRes[CAROBJ_NUM_LODS];
    void* pCTexRes[LLCAR_NUM_CTEXLIBS];
    void* pSkinRes[CAROBJ_MAX_DECALS];
    void* pDriverRes[CAROBJ_MAX_DECALS];
    s32 aiDecalRes[CAROBJ_MAX_DECALS]; // the decal entries as configured
};
extern LLCarRenderInfo_t _LLCarObj_RenderInfo;

struct LLCarXformInfo_t {
    u32 uNumCars;
    f32 fEnvScrollLength, fEnvScrollLengthRecip;
    Mat_t ConstModelToLocal;
    Mat_t EnvScrollAlphaMtx;
    Mat_t* pModelToWorld; // 13, by car index
};
extern LLCarXformInfo_t _LLCarXform_Info;

// The environment scroll's length for a track of length L and n intervals.
void LLCarXformSetScrollLength(f32 trackLength, u32 intervals);
