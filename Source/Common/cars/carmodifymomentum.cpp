// Momentum modifiers, spin-out and flip: the boost and bump phases run by
// the driving model each update, and the peel-out smoke of a boost.
#include "cars/carmodifymomentum.h"

#include "cars/car.h"
#include "cars/carphysparams.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/BoostIndicator.h"
#include "interface/HEGameEvents.h"
#include "interface/HUDManager.h"
#include "racemon/racemon.h"
#include "sound/nsndfx.h"

#include <cmath>
#include <cstring>

namespace {

bool IsLocalPlayer(const Car_t* car) {
    // Both sentinel ids are negative and would pass the test below 4, so they are ruled out
    // explicitly.
    return car->db.playerId != -1 && car->db.playerId != -2 && car->db.playerId < 4;
}

// The fourth component is left as it stands, since modifiers use x, y and z alone.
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
    // The player id doubles as the index into cars, so it is checked against the local player
    // count first.
    if (IsLocalPlayer(car) && car->db.playerId < GameGetNumPlayersLocal())
        TurnOffOffRoadWheelsParticles(&cars[car->db.playerId]);
    car->carStatusFlags &= u8(~CAR_STATUS_BOOSTING);
}

void QueuePeelOut(Car_t* car, u8 tire, u8 on) {
    RaceEventCarParticles_T payload;
    // Zeroed first so that payload fields not set below go out as 0.
    std::memset(&payload, 0, sizeof(payload));
    payload.pCar = car;
    payload.TireIdx = tire;
    payload.WheelSurfType = 0;
    payload.TurnOn = on;
    payload.Type = EVENT_CARPARTICLES_TIRE_PEEL_OUT;
    EQEnqueueEvent(u16(sizeof(payload)), RACEEVENT_CARPARTICLES, &payload, 0);
}

// Smoke follows the boost on plain road: off when no boost is active, on while the car is slow or
// not moving forward, off again at top speed. Between those speeds nothing is queued and the smoke
// stays as it was.
void PeelOut(Car_t* car) {
    if (car->pPhysics->mSurfaceType != SURFACE_TYPE_ROAD) return;
    ParticleSysObjT* const* peel = car->pParticle->pPartPeelOut;
    if (!car->pPhysics->mModList[MOMENTUM_MODIFIER_BOOST].bActive) {
        // Entries 2 and 3 are the rear tyres. An entry that is already null needs no event.
        for (u8 t = 2; t < 4; t++)
            if (peel[t]) QueuePeelOut(car, t, 0);
        return;
    }
    const PhysObj_t* obj = car->pPhysObj;
    const Vec4_t& v = obj->linear_velocity;
    // Velocity is in feet per tick, so 60 ticks make feet per second and the limit of 30 below is
    // 0.5 feet per tick.
    const f32 speed = 60.0f * std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
    const Vec4_t& f = obj->ForwardDirCopy;
    const f32 len = std::sqrt(f.vx * f.vx + f.vy * f.vy + f.vz * f.vz);
    const Vec4_t& p = obj->linear_momentum;
    // The length test comes first so that a zero forward vector counts as not moving forward
    // instead of dividing by zero.
    const bool forward = len > 0.0f && (f.vx / len * p.vx + f.vy / len * p.vy + f.vz / len * p.vz) > 0.0f;
    const f32 m = CarPhysicsParamsFromDifficultyAndMotionState[CarPhysGetSkill()][NORMAL].mParams.mMaxForward;
    // The same 0.3 raise that the boost's hold phase gives the top speed. With mMaxForward at 3.0
    // this is 60 * 3.9 = 234, and the smoke stops between 233.9 and 234.1.
    const f32 top = 60.0f * (m + 0.3f * m);
    if (speed < 30.0f || !forward) {
        for (u8 t = 2; t < 4; t++)
            if (!peel[t]) QueuePeelOut(car, t, 1);
    } else if (speed - top >= -0.1f && speed - top <= 0.1f) {
        for (u8 t = 2; t < 4; t++)
            if (peel[t]) QueuePeelOut(car, t, 0);
    }
}

AICarStateE RaceState(const Car_t* car) {
    // The race monitor's array may not exist yet; callers then see a state that matches none they
    // test for.
    return _RMO_pCars ? _RMO_pCars[car->carIndex].CurrentState : AI_STATE_INVALID;
}

bool IsLocalHuman(const Car_t* car) {
    return IsLocalPlayer(car) && car->db.owner == CAR_OWNER_LOCAL;
}

// How long a boost holds: a local human's from the boost attributes of the
// driver and any team-mate, everyone else's fixed.
f32 BoostHoldTime(Car_t* car, u8 slingshotBoost) {
    f32 hold = 0.875f;
    if (IsLocalHuman(car)) {
        Car_t* mate = TeamManager::GetInstance()->GetTeammate(car);
        // The lower bound is the smallest attribute sum, 1 for each driver. Alone, boost 1 gives t
        // = 0 and 0.5 s, boost 10 gives t = 1 and 1.5 s. A pair summing to 20 gives t = 18 / 8 =
        // 2.25 and 2.75 s.
        const f32 lo = mate ? 2.0f : 1.0f;
        f32 a = f32(car->pInfo->boost);
        if (mate) a += f32(mate->pInfo->boost);
        // Not clamped: two strong team-mates hold past the single maximum.
        const f32 t = (a - lo) / (10.0f - lo);
        hold = 0.5f * (1.0f - t) + 1.5f * t;
    }
    if (slingshotBoost) hold += 0.5f;
    return hold;
}

void BoostFeedback(Car_t* car) {
    const CarPhysics_t* phys = car->pPhysics;
    const bool pad = phys->mSurfaceType == SURFACE_TYPE_BOOST;
    // A pad arms the boost again on each tick spent on it, so sound and entity event are given on
    // the first tick alone, while the previous surface still differs.
    if (pad && phys->mPrevSurfaceType == SURFACE_TYPE_BOOST) return;
    if (!pad)
        RumbleAddBehaviorByChannel(u32(InputMgrGetChannelFromPlayer(car->db.playerId)),
                                   RUMBLE_BEHAVIOR_BOOST);
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const Vec3_t where = {p.vx, p.vy, p.vz};
    NSndFXPlayPositionalOneShot(NSndFXSoundE(2), &where);
    if (car->pEntity)
        car->pEntity->TriggerEvent(CarEntity::CarEntityEvent{CarEntity::BOOST, CarEntity::DIRECTION_NONE});
}

// Inside an ally's zone the boost shows as a slingshot: on the player's own
// display, or as charge for the local player whose zone it is.
void AllyZone(Car_t* car) {
    ZoneManager* zones = ZoneManager::GetInstance();
    // A car outside an ally's zone gets neither the display nor the charge.
    if (!zones || !zones->CarIsInAZoneWithRelationship(car, TEAM_RELATION_ALLIES)) return;
    Car_t* owner = zones->GetCarImInTheZoneOf(car);
    if (IsLocalPlayer(car)) {
        if (car->db.playerId < GameGetNumPlayersLocal())
            TurnOnOffRoadWheelsParticles(&cars[car->db.playerId]);
        HUDManager* hud = HUDManager::GetInstance();
        HEGameEvents* events = hud ? hud->mGameEvents[car->db.playerId] : nullptr;
        if (events)
            events->TriggerEvent(PlayerIdE(car->db.playerId), HUD_GAME_EVENT_BOOST,
                                 car->pPhysObj->ObjPositionCopy);
    } else if (owner && IsLocalPlayer(owner)) {
        ZoneManager::ChargeSlingshot(owner, ZoneManager::SLINGSHOT_CHARGE_SLINGSHOT, -1);
    }
}

// Firing a stored boost while grinding attacks the partner.
void ConsumeBoost(Car_t* car) {
    // The charge is spent before the level is read below; swapping the two could choose a
    // different attack.
    ZoneManager::DechargeSlingshot(car, ZoneManager::SLINGSHOT_CHARGE_BOOSTING, -1);
    if (IsLocalPlayer(car)) BoostIndicator::SendConsumeMessage(PlayerIdE(car->db.playerId));
    Car_t* partner = car->pPlayerInfo->pCarGrindingWith;
    // Without a partner there is nobody to attack, and a car with player id -1 does not attack
    // while its lap number is 0. The shockwave below is skipped too.
    if (!partner || (car->db.playerId == -1 && RMOGetLapNum(s32(car->carIndex)) == 0)) return;
    // Below level 3 the partner spins, from 3 up it flips. Both calls do nothing to a partner that
    // holds a free pass.
    if (ZoneManager::GetSlingshotChargeLevel(car) < 3)
        CarSpinOut(partner);
    else
        CarFlip(partner);
    if (partner->pEntity) partner->pEntity->AttackResponse(car);
    // Queued when none is showing; _UpdateCarParticles takes it down about a second after the
    // start time that CarDoBoost stores.
    if (!car->pParticle->pPartCarSmallShockwave) {
        RaceEventCarParticles_T payload;
        std::memset(&payload, 0, sizeof(payload));
        payload.pCar = car;
        payload.TurnOn = 1;
        payload.Type = EVENT_CARPARTICLES_CAR_SMALL_SHOCKWAVE;
        EQEnqueueEvent(u16(sizeof(payload)), RACEEVENT_CARPARTICLES, &payload, 0);
    }
}

} // namespace

u32 CarF32ToU32(f32 v) {
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0.
    if (!(v > 0.0f)) return 0;
    // Converting a float of 2^32 or more to u32 is undefined in C++, so the range is capped before
    // the cast.
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return u32(v);
}

u32 CarPhysNowMs(void) {
    return gameData._TIME_useFPSHack ? CarF32ToU32(gameData.fGameMilliseconds) : gameData.uGameMilliseconds;
}

// Arms a modifier from its beginning. One already running in the same slot is replaced, not added
// to, and its applied change starts again from zero.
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

// Stopping the modifiers ends a running boost too: nothing else would clear
// the status or the slingshot modifiers, and the car would boost for good.
void CarModifyMomentumReset(Car_t* pCar) {
    pCar->carStatusFlags &= u8(~CAR_STATUS_BOOSTING);
    if (pCar->pZoneInfo) {
        pCar->pZoneInfo->mSlingshotMaxForwardModifier = 0.0f;
        pCar->pZoneInfo->mSlingshotMaxAccelerationModifier = 0.0f;
    }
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

// Each active modifier is a trapezoid over time. With rise 0.1, hold 0.2 and fall 0.1, a bump
// applies half its change at 0.05 s, all of it at 0.2 s, half again at 0.35 s, and ends at 0.4 s.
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
        // With a rise of 0 this branch cannot be entered, so the division never sees a zero rise
        // time. The fall branch is guarded in the same way.
        if (t >= 0.0f && t < holdStart) {
            SetScaled(&m->vCurAppliedChange, m->vMomentumChange, t / m->fRiseTime);
        } else if (t >= holdStart && t < fallStart) {
            if (i == MOMENTUM_MODIFIER_BUMP) {
                SetScaled(&m->vCurAppliedChange, m->vMomentumChange, 1.0f);
            } else {
                // A holding boost acts as full throttle with the brake released. _UpdatePhysics
                // reads both values after this call and compares the throttle with thresholds, so
                // 10 does not scale the acceleration.
                phys->acceleration = 10.0f;
                phys->braking = 0.0f;
                const CarPhysicsParameters& n =
                    CarPhysicsParamsFromDifficultyAndMotionState[CarPhysGetSkill()][NORMAL].mParams;
                // Set again on each tick of the hold, and cleared by EndModifier when the time is
                // up.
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
    // Runs after the timers so that a boost ending on this tick already counts as inactive for the
    // smoke.
    PeelOut(pCar);
}

// Gives the masked status bit, so test it for non-zero and not against 1.
u8 CarIsBoosting(const Car_t* car) {
    return car->carStatusFlags & CAR_STATUS_BOOSTING;
}

// Sets the flag and end time alone. The motion state follows when SpinCheck next runs, and
// RunStateMachine clears the flag once the clock passes the end time.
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

void CarDoBoost(Car_t* pCar, u8 consumeBoost, u8 slingshotBoost) {
    CarPhysics_t* phys = pCar->pPhysics;
    // After the race a stored boost can't be spent, while boosts that consume nothing, such as a
    // pad's, still pass.
    if (consumeBoost && RaceState(pCar) == AI_STATE_POSTRACE) return;
    if (phys->mMotionState == SPINOUT) return;
    CarModifyMomentum_t* m = &phys->mModList[MOMENTUM_MODIFIER_BOOST];
    const Vec4_t& f = pCar->pPhysObj->ForwardDirCopy;
    m->vMomentumChange.vx = 0.3f * f.vx;
    m->vMomentumChange.vy = 0.3f * f.vy;
    m->vMomentumChange.vz = 0.3f * f.vz;
    ClearVec3(&m->vCurAppliedChange);
    ClearVec3(&m->vPrevAppliedChange);
    m->fTimer = 0.0f;
    // Without rise or fall the boost is pure hold, so it works through the raised speed and
    // acceleration limits and not through vMomentumChange.
    m->fRiseTime = 0.0f;
    m->fFallTime = 0.0f;
    m->fHoldTime = BoostHoldTime(pCar, slingshotBoost);
    m->bActive = 1;
    if (IsLocalPlayer(pCar)) BoostFeedback(pCar);
    // Boosts given on a pad do not count as zone boosts.
    if (phys->mSurfaceType != SURFACE_TYPE_BOOST) AllyZone(pCar);
    if (consumeBoost) ConsumeBoost(pCar);
    // During a free pass the modifier still runs, but the boosting status stays unset;
    // _UpdateCarParticles shows the flames for the free pass itself.
    if (!pCar->pItems->bFreePassPowerup) {
        pCar->carStatusFlags |= CAR_STATUS_BOOSTING;
        // Stored in seconds, the unit _UpdateCarParticles compares it in.
        phys->mSmallShockwaveParticlesStartTime = f32(CarPhysNowMs()) * 0.001f;
    }
}
