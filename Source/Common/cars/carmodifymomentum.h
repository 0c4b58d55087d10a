// Momentum modifiers: a boost or a collision bump applied over rise, hold
// and fall times.
#pragma once

#include "types.h"
#include "Vector.h"

struct CarModifyMomentum_t {
    u8 bActive;
    Vec4_t vMomentumChange;    // x, y, z used
    Vec4_t vCurAppliedChange;  // this tick's change
    Vec4_t vPrevAppliedChange; // the previous tick's change
    f32 fTimer;                // seconds since armed
    f32 fRiseTime;
    f32 fHoldTime;
    f32 fFallTime;
};
