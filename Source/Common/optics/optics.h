// Optical effects (lens flares, glows, light volumes): a parameter block
// copied from a template and made into an effect with an on flag.
#pragma once

#include "types.h"
#include "Vector.h"

struct OpticalEffectParmBlock {
    void* Res;
    f32 Size;
    f32 Width;
    Vec4_t Color;
    s32 GlowType;
    s32 DrawType;
    s32 OcclusionType;
    Vec3_t Pos;
    Vec3_t Dir;
    f32 FlickerVal;
    f32 FlickerRate;
    f32 ZBias;
    f32 OcclusionDelta;
    s32 EffectType;
};

struct OpticalEffect {
    u8 bOn;
};

extern OpticalEffectParmBlock OPTICS_PARM_EFFECT_LIGHT;
extern OpticalEffectParmBlock OPTICS_PARM_EFFECT_VOLUMETRIC;

void OpticsCopyEffectParmBlock(OpticalEffectParmBlock* dst, const OpticalEffectParmBlock* src);
OpticalEffect* OpticsAddEffect(OpticalEffectParmBlock* parms);
