// The car render objects: each car's render state, the game half's set-up
// from the database and the visibility bits, and the console half's
// models, materials, level of detail and drawing.
#pragma once

#include "Matrix.h"
#include "types.h"

enum : s32 {
    CAROBJ_FLAG_GHOST = 0x10,
    CAROBJ_FLAG_VISIBLE = 0x20,
    CAROBJ_FLAG_INLIST = 0x100, // in this frame's render list
    CAROBJ_FLAG_FORCEHILOD = 0x200,
};
enum : u32 {
    CAROBJ_MAX_DECALS = 13,
    CAROBJ_MAX_CUSTOM = 4,
    CAROBJ_MAX_VPTS = 4,
    CAROBJ_NUM_LODS = 5,
    CAROBJ_CLIP_VISIBLE = 2,
};

struct LLCarTkShadowParm_t {
    s32 iQuadTex;
    s32 iCurveTex;
};

struct CarRender_t {
    f32 wheelAng[4];   // wheel rotation in degrees, one per tyre
    f32 shadowSpinAng; // degrees the drawn shadow turns about the car's up axis
    s32 flags;
    u32 iCarDecalTexture; // the car's skin in the decal tables (0-12)
    Mat_t LocalToWorld;
    f32 projArea[CAROBJ_MAX_VPTS];  // projected screen area per viewport index
    u32 ClipState[CAROBJ_MAX_VPTS]; // 0 not visible, 2 visible
    s32 lod[CAROBJ_MAX_VPTS];       // level of detail 0 (finest) to 4 (not drawn)
    u32 BestClipState;              // non-zero: some viewport sees the car
    f32 BestProjArea;
    LLCarTkShadowParm_t TkShadowParm;
};

enum SeriesE : s32;
struct Car_t;

// ---------------------------------------------------------------- game half
extern s32 _CarDecalResIDList[CAROBJ_MAX_DECALS];
extern s16 _NumCarDecals;
extern u32 CarObj_uEnvScrollIntervals;
extern u32 _CarObj_uNumCars;

// True when a car of the race's field is a custom car.
bool CarObjFieldHasCustomCar(void);
void CarObjInit(SeriesE series);
void CarObjShutdown(void);
void CarObjLogicalRenderInit(void);
void CarObjLogicalRenderShutdown(void);
void CarObjRenderAll(void);
// Forces (1) or releases (0) a car's highest level of detail.
void CarObjSetForceHiLod(Car_t* car, u8 force);
// Set or clear the car's visible and ghost bits.
void CarObjSetVisibility(Car_t* car, u8 on);
void CarObjSetGhost(Car_t* car, u8 on);
// Non-zero while the car is visible.
u8 CarObjGetVisibility(const Car_t* car);

struct TMSkeleton_t;
// The skeleton of the finest car model (the car is not used); null while
// no model is loaded.
TMSkeleton_t* CarObjGetSkeletonModel(const Car_t* car);

// ---------------------------------------------------------------- console half
struct LLCarObjConfig_t {
    s32* aDecalResIDList;
    s32 iNumDecals;
    SeriesE eActiveSeries;
};
void LLCarObjInit(const LLCarObjConfig_t* config);
void LLCarObjShutdown(void);
void LLCarObjInitCar(Car_t* car);
void LLCarObjShutdownCar(Car_t* car);
TMSkeleton_t* LLCarObjGetSkeletonModel(void);
void LLCarObjPreSyncSetup(void);
void LLCarObjPostSyncSetup(void);
void LLCarObjPostDraw(void);
void LLCarObjRenderAll(void);
// Binds the lights used for that car.
void _LLCarObjBindCarSpecifcLights(const Car_t* car);
// Texture matrices 30, 33, 36 and 39 for the car (the level is not used).
void LLCarXformBindTex(Car_t* car, s32 lod);
// The environment scroll's texture matrix rows for a car (tests).
void LLCarXformEnvScroll(Car_t* car, f32 rows[2][4]);

// Level of detail.
void LLCarLODUpdate(void);
void LLCarLODAnalyze(Car_t* car, s32 numVpts);
void CarLodLimAdjust(Car_t** pCarList, s32 iListSize);
// The level choice for one viewport given its camera's type and followed car.
void _LLCarLodSelectVpt(u32 vpt, s32 cameraType, const Car_t* follow);
// Budget pass of one viewport over a render list (tests).
void _LLCarLodLimitVpt(Car_t** pCarList, s32 iListSize, u32 vpt, u32 numVpts, s32 cameraType,
                       const Car_t* follow);
extern const f32 _LLCarLod_fRanges[5][5];
extern const s32 LLCarLod_iMaxLimits[5][5];
