// Optical effects: each added effect kept, with its parameters, until the
// doubles are reset.
#include <deque>

#include "optics/optics.h"
#include "optics/skyobj.h"
#include "racedoubles.h"
#include "trackdoubles.h"

// Supplies the two track light parameter blocks and keeps a record of each effect added, while the
// start, stop and frame calls only write log lines. An added effect is stored in TD().effects next
// to a copy of its parameters, so a test inspects it there and not in the log. The blocks are
// filled by position, so their values must stay in the field order of OpticalEffectParmBlock.
OpticalEffectParmBlock OPTICS_PARM_EFFECT_LIGHT = {OPTICS_RES_LIGHTGLOW1,
                                                   15.0f,
                                                   15.0f,
                                                   {1, 1, 1, 1},
                                                   OPTICS_GLOW_OMNI,
                                                   OPTICS_DRAW_3D,
                                                   OPTICS_OCCLUDE_ZTEST,
                                                   {},
                                                   {},
                                                   0,
                                                   0,
                                                   0,
                                                   0,
                                                   OPTICS_EFFECT_TRACKLIGHT};
// Differs from the light block in its glow texture, its size of 100 instead of 15, its volumetric
// glow and its lack of an occlusion test.
OpticalEffectParmBlock OPTICS_PARM_EFFECT_VOLUMETRIC = {OPTICS_RES_LIGHTGLOW2,
                                                        100.0f,
                                                        100.0f,
                                                        {1, 1, 1, 1},
                                                        OPTICS_GLOW_VOLUMETRIC,
                                                        OPTICS_DRAW_3D,
                                                        OPTICS_OCCLUDE_NONE,
                                                        {},
                                                        {},
                                                        0,
                                                        0,
                                                        0,
                                                        0,
                                                        OPTICS_EFFECT_TRACKLIGHT};

void OpticsCopyEffectParmBlock(OpticalEffectParmBlock* dst, const OpticalEffectParmBlock* src) {
    *dst = *src;
}
OpticalEffect_T* OpticsAddEffect(OpticalEffectParmBlock* parms) {
    // The empty braces clear every field first, so a new effect differs from zero only in
    // isActive.
    OpticalEffect_T e{};
    e.isActive = 1;
    // The parameters are copied as they are now; a caller that changes its block afterwards does
    // not alter the record. parms must not be null.
    TD().effects.push_back(TrackDoubleEffect{e, *parms});
    // Points into TD().effects, so the pointer is good only while that record is kept.
    return &TD().effects.back().effect;
}

// The sky object's frame, recorded.
void SkyObjProcessObj(u32 uTicks) {
    RaceLog(RaceCall("SkyObjProcessObj", {uTicks}));
}

// The optics' and the sky object's start and stop, recorded.
void OpticsInit(void*) {
    RaceLog("OpticsInit()");
}
void OpticsShutdown(void) {
    RaceLog("OpticsShutdown()");
}
void SkyObjAddObjType(void) {
    RaceLog("SkyObjAddObjType()");
}
void SkyObjDelObjType(void) {
    RaceLog("SkyObjDelObjType()");
}
