// Optical effects: each added effect kept, with its parameters, until the
// doubles are reset.
#include <deque>

#include "optics/optics.h"
#include "racedoubles.h"
#include "trackdoubles.h"

OpticalEffectParmBlock OPTICS_PARM_EFFECT_LIGHT = {nullptr, 1.0f, 1.0f, {1, 1, 1, 1}, 0, 0, 0, {}, {}, 0, 0,
                                                   0,       0,    1};
OpticalEffectParmBlock OPTICS_PARM_EFFECT_VOLUMETRIC = {
    nullptr, 2.0f, 2.0f, {1, 1, 1, 1}, 0, 0, 0, {}, {}, 0, 0, 0, 0, 2};

void OpticsCopyEffectParmBlock(OpticalEffectParmBlock* dst, const OpticalEffectParmBlock* src) {
    *dst = *src;
}
OpticalEffect* OpticsAddEffect(OpticalEffectParmBlock* parms) {
    TD().effects.push_back(TrackDoubleEffect{OpticalEffect{1}, *parms});
    return &TD().effects.back().effect;
}
