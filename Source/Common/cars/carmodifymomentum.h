// Momentum modifiers: a boost or a collision bump applied over rise, hold
// and fall times; spin-out and flip as timed flags.
#pragma once

#include "types.h"
#include "Vector.h"

struct Car_t;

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

// The index into CarPhysics_t::mModList.
enum MomentumModifierType : s32 { MOMENTUM_MODIFIER_BOOST = 0, MOMENTUM_MODIFIER_BUMP = 1 };

void CarModifyMomentum(Car_t* pCar, MomentumModifierType type, Vec4_t change, f32 rise, f32 hold, f32 fall);
void CarModifyMomentumReset(Car_t* pCar);
// Advances both modifiers by the elapsed seconds, then the boost's rear-wheel
// peel-out smoke on plain road.
void _DoMomentumModification(Car_t* pCar, f32 fTimeElapsed);
u8 CarIsBoosting(const Car_t* car);
void CarSpinOut(Car_t* pCar);
void CarFlip(Car_t* pCar);

// The game clock in milliseconds as the car physics reads it.
u32 CarPhysNowMs(void);
// A float to u32 with NaN and negatives giving 0 and large values saturating.
u32 CarF32ToU32(f32 v);
