// Car surface particles: boost flames, tyre smoke, the surface's dust or
// spray under the rear wheels, the small shockwave after a boost and the
// peel-out, each switched on only when not showing and off only when showing.
#include "cars/carparticles.h"

#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"

#include <cmath>
#include <cstring>

namespace {

// The surface's effect, or -1 when it has none.
s32 SurfaceEffect(SurfaceType s) {
    switch (s) {
    case SURFACE_TYPE_ROAD:
        return EVENT_CARPARTICLES_TIRE_ROAD;
    // Several surfaces share one effect, so moving between sand, dirt and rock still counts as a
    // surface change but asks for the same type again.
    case SURFACE_TYPE_SAND:
    case SURFACE_TYPE_DIRT:
    case SURFACE_TYPE_ROCK:
        return EVENT_CARPARTICLES_TIRE_SAND;
    case SURFACE_TYPE_OFFROAD_SAND:
        return EVENT_CARPARTICLES_TIRE_OFFROAD_SAND;
    case SURFACE_TYPE_WATER:
        return EVENT_CARPARTICLES_TIRE_WATER;
    case SURFACE_TYPE_OFFROAD_GRASS:
        return EVENT_CARPARTICLES_TIREPEEL_GRASS;
    case SURFACE_TYPE_OFFROAD_DIRT:
    case SURFACE_TYPE_OFFROAD_ROCK:
        return EVENT_CARPARTICLES_TIRE_DIRT;
    case SURFACE_TYPE_LEAF:
        return EVENT_CARPARTICLES_TIRE_LEAF;
    case SURFACE_TYPE_OFFROAD_LEAF:
        return EVENT_CARPARTICLES_TIRE_OFFROAD_LEAF;
    case SURFACE_TYPE_OFFROAD_ROAD:
        return EVENT_CARPARTICLES_TIRE_OFFROAD_ROAD;
    // Surfaces without an entry, a boost pad among them, give -1, and callers must test for it
    // before using the value as an event type.
    default:
        return -1;
    }
}

void Queue(Car_t* car, u8 tire, u8 surf, bool on, s32 type) {
    RaceEventCarParticles_T payload;
    std::memset(&payload, 0, sizeof(payload));
    payload.pCar = car;
    payload.TireIdx = tire;
    payload.WheelSurfType = surf;
    payload.TurnOn = on ? 1 : 0;
    payload.Type = eEventCarParticlesT(type);
    EQEnqueueEvent(u16(sizeof(payload)), RACEEVENT_CARPARTICLES, &payload, 0);
}

// Rear tyres whose entry differs from the state asked for.
void PerWheel(Car_t* car, ParticleSysObjT* const* slots, u8 surf, bool on, s32 type) {
    // A non-null slot means the effect is showing. Asking for on with tyre 2 showing and tyre 3
    // empty queues one event, for tyre 3.
    for (u8 t = 2; t < 4; t++)
        if ((slots[t] != nullptr) != on) Queue(car, t, surf, on, type);
}

f32 NowSeconds() {
    return f32(CarPhysNowMs()) * 0.001f;
}

bool SmokeWanted(const Car_t* car) {
    const CarPhysics_t* phys = car->pPhysics;
    if (phys->mModList[MOMENTUM_MODIFIER_BUMP].bActive) return true;
    if (phys->mMotionState == SPINOUT || phys->mMotionState == POWERSLIDING) return true;
    // From here on the smoke is for hard cornering by AI cars; a player's car smokes from a bump,
    // spin-out or powerslide alone.
    if (car->db.control != CAR_CONTROL_AI) return false;
    const Vec4_t& v = car->pPhysObj->linear_velocity;
    const f32 speed = std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
    // 1.222 feet per tick is about 50 mph, the same speed at which a slide can begin in the
    // driving model.
    return car->ai.turnUrgency > URGENCY_NORMAL && car->ai.maneuver.eType == AI_MANEUVER_DRIVE &&
           speed > 1.222f && phys->mMotionState == NORMAL && std::fabs(phys->steering) > 0.3f;
}

void AwardPowerslide(Car_t* car) {
    if (car->db.control != CAR_CONTROL_PLAYER) return;
    CarPoints_t* points = car->pTallyPoints;
    // Measured from the start of the latest powerslide, which StartPowerslide stores in seconds.
    const f32 d = NowSeconds() - car->pPhysics->mPowerslideTimer;
    if (d >= f32(TallyPoints::GetTimer(TallyPoints::TALLY_POINT_POWERSLIDE)) && points->bPowerslideGood) {
        TallyPoints::Award(car, TallyPoints::TALLY_POINT_POWERSLIDE);
        points->bPowerslideGood = 0;
        // At most one award is given per update, and clearing its flag keeps the same slide from
        // earning it again on the next one.
        return;
    }
    if (d >= f32(TallyPoints::GetTimer(TallyPoints::TALLY_POINT_POWERSLIDE_AWESOME)) &&
        points->bPowerslideAwesome) {
        TallyPoints::Award(car, TallyPoints::TALLY_POINT_POWERSLIDE_AWESOME);
        points->bPowerslideAwesome = 0;
    }
}

} // namespace

void _ToggleDrivingSurfaceParticles(Car_t* pCar, SurfaceType surface, bool turnParticlesOn) {
    const s32 type = SurfaceEffect(surface);
    if (type < 0) return;
    // All surface effects share the pPartSmokeCore slots, so a slot tells that something shows but
    // not which surface it belongs to.
    PerWheel(pCar, pCar->pParticle->pPartSmokeCore, 1, turnParticlesOn, type);
}

void _ProcessDrivingSurfaceParticles(Car_t* pCar) {
    const CarPhysics_t* phys = pCar->pPhysics;
    const SurfaceType prev = phys->mPrevSurfaceType;
    const SurfaceType cur = phys->mSurfaceType;
    // The old surface is turned off by its own type before the new one is asked for. Because both
    // use the same slots, the new effect is queued once those read empty, which may be on a later
    // update.
    if (SurfaceEffect(prev) >= 0 && prev != cur) _ToggleDrivingSurfaceParticles(pCar, prev, false);
    if (SurfaceEffect(cur) < 0) return;
    // 44 feet per second is 30 mph, so speed must reach about 0.733 feet per tick. Below that, or
    // in the air, the effect is turned off.
    const bool on = phys->mMotionState != INAIR && 60.0f * std::fabs(phys->speed) >= 44.0f;
    _ToggleDrivingSurfaceParticles(pCar, cur, on);
}

void _UpdateCarParticles(Car_t* pCar) {
    CarParticle_t* part = pCar->pParticle;
    CarPhysics_t* phys = pCar->pPhysics;
    GameEntity* entity = pCar->pEntity;
    // A car without a living entity has each of its effects turned off, and the early return keeps
    // the code below from switching them on again.
    if (!entity || entity->IsDead()) {
        PerWheel(pCar, part->pBoost, 0, false, EVENT_CARPARTICLES_BOOST);
        PerWheel(pCar, part->pPartWheelSmoke, 0, false, EVENT_CARPARTICLES_TIRE_SMOKE);
        // The slots don't say which surface is showing, so the turn-off is asked for with each
        // surface's type.
        for (s32 s = 0; s < SURFACE_TYPE_COUNT; s++)
            _ToggleDrivingSurfaceParticles(pCar, SurfaceType(s), false);
        if (part->pPartCarSmallShockwave) Queue(pCar, 0, 0, false, EVENT_CARPARTICLES_CAR_SMALL_SHOCKWAVE);
        PerWheel(pCar, part->pPartPeelOut, 0, false, EVENT_CARPARTICLES_TIRE_PEEL_OUT);
        return;
    }
    // A spin or flip hides a boost's flames, but a free pass shows them regardless.
    const bool flames =
        (CarIsBoosting(pCar) && !phys->mIsSpinning && !phys->mIsFlipping) || pCar->pItems->bFreePassPowerup;
    PerWheel(pCar, part->pBoost, 0, flames, EVENT_CARPARTICLES_BOOST);
    // The shockwave lasts one second from the start time stored by CarDoBoost.
    if (phys->mSmallShockwaveParticlesStartTime + 1.0f < NowSeconds() && part->pPartCarSmallShockwave)
        Queue(pCar, 0, 0, false, EVENT_CARPARTICLES_CAR_SMALL_SHOCKWAVE);
    // On plain road the smoke is switched by PeelOut in the momentum code; once airborne it is
    // ended here, whatever the boost is doing.
    if (phys->mMotionState == INAIR)
        PerWheel(pCar, part->pPartPeelOut, 0, false, EVENT_CARPARTICLES_TIRE_PEEL_OUT);
    _ProcessDrivingSurfaceParticles(pCar);
    PerWheel(pCar, part->pPartWheelSmoke, 0, SmokeWanted(pCar), EVENT_CARPARTICLES_TIRE_SMOKE);
    AwardPowerslide(pCar);
}
