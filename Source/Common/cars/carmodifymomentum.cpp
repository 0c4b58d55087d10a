// Momentum modifiers, spin-out and flip: the boost and bump phases run by
// the driving model each update, and the peel-out smoke of a boost.
#include "cars/carmodifymomentum.h"

#include "cars/car.h"
#include "cars/carphysparams.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"

#include <cmath>
#include <cstring>

namespace {

bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId != -1 && car->db.playerId != -2 && car->db.playerId < 4;
}

void ClearVec3(Vec4_t* v) {
    v->vx = 0.0f;
    v->vy = 0.0f;
    v->vz = 0.0f;
}

void SetScaled(Vec4_t* out, const Vec4_t& v, f32 k) {
    out->vx = v.vx * k;
    out->vy = v.vy * k;
    out->vz = v.vz * k;
}

// Stops a modifier and with it the boost status; a boost still holding sets
// the slingshot modifiers again on its next tick, not the status.
void EndModifier(Car_t* car, CarModifyMomentum_t* m) {
    car->pZoneInfo->mSlingshotMaxForwardModifier = 0.0f;
    car->pZoneInfo->mSlingshotMaxAccelerationModifier = 0.0f;
    m->bActive = 0;
    m->fTimer = 0.0f;
    m->fRiseTime = 0.0f;
    m->fHoldTime = 0.0f;
    m->fFallTime = 0.0f;
    if (IsLocalPlayer(car) && car->db.playerId < GameGetNumPlayersLocal())
        TurnOffOffRoadWheelsParticles(&cars[car->db.playerId]);
    car->carStatusFlags &= u8(~CAR_STATUS_BOOSTING);
}

void QueuePeelOut(Car_t* car, u8 tire, u8 on) {
    RaceEventCarParticles_T payload;
    std::memset(&payload, 0, sizeof(payload));
    payload.pCar = car;
    payload.TireIdx = tire;
    payload.WheelSurfType = 0;
    payload.TurnOn = on;
    payload.Type = EVENT_CARPARTICLES_TIRE_PEEL_OUT;
    EQEnqueueEvent(u16(sizeof(payload)), RACEEVENT_CARPARTICLES, &payload, 0);
}

void PeelOut(Car_t* car) {
    if (car->pPhysics->mSurfaceType != SURFACE_TYPE_ROAD) return;
    ParticleSysObjT* const* peel = car->pParticle->pPartPeelOut;
    if (!car->pPhysics->mModList[MOMENTUM_MODIFIER_BOOST].bActive) {
        for (u8 t = 2; t < 4; t++)
            if (peel[t]) QueuePeelOut(car, t, 0);
        return;
    }
    const PhysObj_t* obj = car->pPhysObj;
    const Vec4_t& v = obj->linear_velocity;
    const f32 speed = 60.0f * std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
    const Vec4_t& f = obj->ForwardDirCopy;
    const f32 len = std::sqrt(f.vx * f.vx + f.vy * f.vy + f.vz * f.vz);
    const Vec4_t& p = obj->linear_momentum;
    const bool forward = len > 0.0f && (f.vx / len * p.vx + f.vy / len * p.vy + f.vz / len * p.vz) > 0.0f;
    const f32 m = CarPhysicsParamsFromDifficultyAndMotionState[CarPhysGetSkill()][NORMAL].mParams.mMaxForward;
    const f32 top = 60.0f * (m + 0.3f * m);
    if (speed < 30.0f || !forward) {
        for (u8 t = 2; t < 4; t++)
            if (!peel[t]) QueuePeelOut(car, t, 1);
    } else if (speed - top >= -0.1f && speed - top <= 0.1f) {
        for (u8 t = 2; t < 4; t++)
            if (peel[t]) QueuePeelOut(car, t, 0);
    }
}

} // namespace

u32 CarF32ToU32(f32 v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return u32(v);
}

u32 CarPhysNowMs(void) {
    return gameData._TIME_useFPSHack ? CarF32ToU32(gameData.fGameMilliseconds) : gameData.uGameMilliseconds;
}

void CarModifyMomentum(Car_t* pCar, MomentumModifierType type, Vec4_t change, f32 rise, f32 hold, f32 fall) {
    CarModifyMomentum_t* m = &pCar->pPhysics->mModList[type];
    m->vMomentumChange = change;
    ClearVec3(&m->vCurAppliedChange);
    ClearVec3(&m->vPrevAppliedChange);
    m->fRiseTime = rise;
    m->fHoldTime = hold;
    m->fFallTime = fall;
    m->fTimer = 0.0f;
    m->bActive = 1;
}

void CarModifyMomentumReset(Car_t* pCar) {
    for (CarModifyMomentum_t& m : pCar->pPhysics->mModList) {
        m.bActive = 0;
        m.fTimer = 0.0f;
        m.fRiseTime = 0.0f;
        m.fHoldTime = 0.0f;
        m.fFallTime = 0.0f;
        ClearVec3(&m.vMomentumChange);
        ClearVec3(&m.vCurAppliedChange);
        ClearVec3(&m.vPrevAppliedChange);
    }
}

void _DoMomentumModification(Car_t* pCar, f32 fTimeElapsed) {
    CarPhysics_t* phys = pCar->pPhysics;
    for (s32 i = 0; i < 2; i++) {
        CarModifyMomentum_t* m = &phys->mModList[i];
        if (!m->bActive) continue;
        const f32 holdStart = m->fRiseTime;
        const f32 fallStart = m->fRiseTime + m->fHoldTime;
        const f32 end = fallStart + m->fFallTime;
        m->fTimer += fTimeElapsed;
        m->vPrevAppliedChange.vx = m->vCurAppliedChange.vx;
        m->vPrevAppliedChange.vy = m->vCurAppliedChange.vy;
        m->vPrevAppliedChange.vz = m->vCurAppliedChange.vz;
        const f32 t = m->fTimer;
        if (t >= 0.0f && t < holdStart) {
            SetScaled(&m->vCurAppliedChange, m->vMomentumChange, t / m->fRiseTime);
        } else if (t >= holdStart && t < fallStart) {
            if (i == MOMENTUM_MODIFIER_BUMP) {
                SetScaled(&m->vCurAppliedChange, m->vMomentumChange, 1.0f);
            } else {
                phys->acceleration = 10.0f;
                phys->braking = 0.0f;
                const CarPhysicsParameters& n =
                    CarPhysicsParamsFromDifficultyAndMotionState[CarPhysGetSkill()][NORMAL].mParams;
                pCar->pZoneInfo->mSlingshotMaxForwardModifier = 0.3f * n.mMaxForward;
                pCar->pZoneInfo->mSlingshotMaxAccelerationModifier = 2.0f * n.mMaxAcceleration;
            }
        } else if (t >= fallStart && t < end) {
            SetScaled(&m->vCurAppliedChange, m->vMomentumChange,
                      1.0f - (t - m->fRiseTime - m->fHoldTime) / m->fFallTime);
        } else if (t >= end) {
            EndModifier(pCar, m);
        }
    }
    PeelOut(pCar);
}

u8 CarIsBoosting(const Car_t* car) {
    return car->carStatusFlags & CAR_STATUS_BOOSTING;
}

void CarSpinOut(Car_t* pCar) {
    if (pCar->pItems->bFreePassPowerup) return;
    CarPhysics_t* phys = pCar->pPhysics;
    phys->mSpinoutStartTime = CarPhysNowMs();
    phys->mSpinoutDoneTime = CarF32ToU32(f32(phys->mSpinoutStartTime) + SPINOUT_TIME);
    phys->mIsSpinning = 1;
}

void CarFlip(Car_t* pCar) {
    if (pCar->pItems->bFreePassPowerup) return;
    CarPhysics_t* phys = pCar->pPhysics;
    phys->mFlipStartTime = CarPhysNowMs();
    phys->mFlipDoneTime = CarF32ToU32(f32(phys->mFlipStartTime) + FLIP_TIME);
    phys->mIsFlipping = 1;
}
