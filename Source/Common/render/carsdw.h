// Car shadows: a template from the shadow model, turned with the car,
// projected along the track's light onto the car's ground plane and drawn
// as one translucent strip, fading with slope, tilt, height and distance.
#pragma once

#include "Matrix.h"
#include "Vector.h"
#include "render/carsdwmodel.h"
#include "types.h"

enum SeriesE : s32;
struct Car_t;

struct CarSdwTemplate_t {
    const CarSdwTmpl_t* pTmpl;
    Vec3_t** pVtxArray; // uNumVerts pointers into pLitVtxArray (null: no position)
    s32* VtxIndexArray;
};
struct CarSdwDraw_t {
    CarSdwModel_t* pSdwModel;
    Vec3_t* pLitVtxArray; // working copy of the positions
    Vec3_t LightVec;
    Vec2_t LightVecXY;
    CarSdwTemplate_t CarTmpl[CARSDW_NUM_TEMPLATES];
};
struct CarSdwDBConst_t {
    u32 uLeftIntervals;
    f32 fLeftHeight;
    u32 uRightIntervals;
    f32 fRightHeight;
    f32 fDayLightHeight;
};
struct CarSdwCarInfo_t {
    Vec4_t SurfPlane;
    Mat_t CarOrientPos;
    f32 fViewSpaceZ;
    u8 uBotTmpl;
    u8 uBotAlpha;
    u16 uPad;
};
struct CarSdw_t {
    CarSdwDraw_t DrawInfo;
    CarSdwDBConst_t DbConst;
    CarSdwCarInfo_t* pDayCarInfo; // 13 entries
    u32 uNumShadows;
    s32 iShadowTemplateResId;
    bool bModelOk; // the model passed its checks
};
extern CarSdw_t CarSdw_Info;

struct CarSdwColor_t {
    u8 r, g, b, a;
};
struct CarSdwParm_t {
    CarSdwColor_t Color;
    const Vec4_t* pSurfPlane;
    const Vec3_t* pLightVec;
    const Mat_t* pOrientPos;
    f32 fViewSpaceZ;
    u32 uTmpl;
};

void CarSdwInit(SeriesE series);
void CarSdwShutdown(void);
void CarSdwDrawAll(void);
void CarSdwLogicalInit(void);
void CarSdwLogicalShutdown(void);
// The track's daylight height clamped to 0-1.
void SdwCalcDayDBParms(f32* pDayLightHeight);
// Fills entry idx of the frame's shadows for a car (the current matrix is
// the viewport's camera).
void _CarSdwSetDayCarInfo(Car_t* car, u32 idx);

// Console half.
struct llCShadow_t;
void llCShadowInit(void);
void llCShadowShutdown(void);
void llCShadowPreDraw(void);
void llCShadowPostDraw(void);
// Projects and draws one shadow; false when the light runs parallel to the
// ground or the template has too few vertices.
bool llCShadowDraw(CarSdwDraw_t* draw, const CarSdwParm_t* parm);
// The far Z of a shadow at view-space depth z.
f32 llCShadowFarZ(f32 viewSpaceZ);
void llCShadowLogicalInit(u32 numCars);
void llCShadowLogicalShutdown(void);
void LLDMShadowInit(void);
void LLDMShadowShutdown(void);
