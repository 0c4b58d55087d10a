// Optics: lens and glow effects (the sun and its flares, track lights, camera
// flashes) handed out from fixed pools of effects and elements taken once at
// start; each element is drawn with one of nine optics textures, loaded on
// first use and counted. Drawing is the race renderer's.
#pragma once

#include "Vector.h"
#include "types.h"

enum OpticsResTypeT : s32 {
    OPTICS_RES_INVALID = -1,
    OPTICS_RES_SUNGLOW1 = 0,
    OPTICS_RES_FLARE1 = 1,
    OPTICS_RES_FLARE2 = 2,
    OPTICS_RES_FLARE3 = 3,
    OPTICS_RES_FLARE4 = 4,
    OPTICS_RES_LIGHTGLOW1 = 5,
    OPTICS_RES_LIGHTGLOW2 = 6,
    OPTICS_RES_SUNGLOW_DUSK = 7,
    OPTICS_RES_HEAD_LIGHT = 8,
    OPTICS_NUM_RESOURCES = 9,
};
enum OpticsGlowTypeT : s32 { OPTICS_GLOW_OMNI = 0, OPTICS_GLOW_DIRECTIONAL = 1, OPTICS_GLOW_VOLUMETRIC = 2 };
enum OpticsDrawTypeT : s32 { OPTICS_DRAW_2D = 0, OPTICS_DRAW_3D = 1 };
enum OpticsOccludeTypeT : s32 {
    OPTICS_OCCLUDE_NONE = 0,
    OPTICS_OCCLUDE_POINTSAMPLE = 1,
    OPTICS_OCCLUDE_ZTEST = 2
};
enum OpticsEffectTypeT : s32 {
    OPTICS_EFFECT_SUN = 0,
    OPTICS_EFFECT_TRACKLIGHT = 1,
    OPTICS_EFFECT_PACECARLIGHT = 2,
    OPTICS_EFFECT_CAMFLASH = 3,
    OPTICS_EFFECT_PRODUCTIONCARLIGHT_NOT_IN_REARVIEW = 4,
    OPTICS_EFFECT_PRODUCTIONCARLIGHT = 5,
};

enum : u32 {
    OPTICS_MAX_EFFECTS = 800,
    OPTICS_MAX_ELEMENTS = 816,
    OPTICS_MAX_SECONDARIES = 16,
    OPTICS_VIEWPORTS = 4
};
enum : s32 { OPTICS_FIRST_RESOURCE = 87 };

// One drawn sprite. Res is OPTICS_NUM_RESOURCES while it is filled, -1 free.
struct OpticsElement_T {
    OpticsResTypeT Res;
    f32 Size;
    f32 Width;
    Vec4_t Color;
    u8 LLElementParms[4]; // the renderer's converted colour
};

struct OpticsSecondary {
    OpticsElement_T* pEffect;
    f32 Position; // along the line from the sun through the screen centre
};

struct OpticalEffect_T {
    OpticsElement_T* pEffect;
    OpticsGlowTypeT GlowType;
    OpticsDrawTypeT DrawType;
    u8 isActive;
    u8 bIsUsed;
    OpticsOccludeTypeT OcclusionType;
    Vec3_t Pos;
    Vec3_t Dir;
    f32 FlickerVal;
    u8 FlickerRate;
    u8 FlickerTimer;
    u8 NumSecondaryFlares;
    u8 ZBias;
    f32 OcclusionDelta;
    OpticsSecondary SecondaryFlareList[OPTICS_MAX_SECONDARIES];
    u8 isVisible[OPTICS_VIEWPORTS];
    f32 visibility[OPTICS_VIEWPORTS];
    u8 lastPollActive[OPTICS_VIEWPORTS];
    u8 LLOpticsParms[3]; // flicker value, flicker range, alpha
    OpticsEffectTypeT EffectType;
};

struct OpticalEffectParmBlock {
    OpticsResTypeT Res;
    f32 Size;
    f32 Width;
    Vec4_t Color;
    OpticsGlowTypeT GlowType;
    OpticsDrawTypeT DrawType;
    OpticsOccludeTypeT OcclusionType;
    Vec3_t Pos;
    Vec3_t Dir;
    f32 FlickerVal;
    u8 FlickerRate;
    u8 ZBias;
    f32 OcclusionDelta;
    OpticsEffectTypeT EffectType;
};

struct OpticsSecondaryParmBlock {
    OpticsResTypeT Res;
    f32 Size;
    Vec4_t Color;
    f32 Position;
};

// One optics texture: where it is and how many elements use it.
struct OpticsResource_T {
    void* ResFile;
    s32 ResIndex;
    void* pResData;
    s32 iRefCount;
    void* LLResParms;
};

extern OpticalEffectParmBlock OPTICS_PARM_EFFECT_SUN;
extern OpticalEffectParmBlock OPTICS_PARM_EFFECT_SUN_DUSK;
extern OpticalEffectParmBlock OPTICS_PARM_EFFECT_LIGHT;
extern OpticalEffectParmBlock OPTICS_PARM_EFFECT_VOLUMETRIC;
extern OpticsSecondaryParmBlock OPTICS_PARM_SECONDARY_FLARES[10];

// Takes the pools and points every optics texture at its resource of the
// effect file; OpticsShutdown releases the textures in use and the pools.
void OpticsInit(void* resFile);
void OpticsShutdown(void);
void OpticsCopyEffectParmBlock(OpticalEffectParmBlock* dst, const OpticalEffectParmBlock* src);
// An effect with its main element, filled from the block and active; null
// when a pool is exhausted (or the optics are not started).
OpticalEffect_T* OpticsAddEffect(OpticalEffectParmBlock* parms);
// One more secondary flare of an effect (at most 16); nothing when the
// element pool is exhausted.
void OpticsAddSecondary(OpticalEffect_T* effect, OpticsSecondaryParmBlock* parm);
// Effects and elements handed out so far, and a texture's users.
u32 OpticsNumEffects(void);
u32 OpticsNumElements(void);
s32 OpticsResRefCount(OpticsResTypeT res);
