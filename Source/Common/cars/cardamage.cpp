// Car damage and car effects: the damage entry point, the tyres' skid bits,
// the 15 Hz feed of the car's velocity into its emitters and its grime.
#include "cars/cardamage.h"

#include "ParticleLib.h"
#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "gametime/gametime.h"
#include "race/racestate.h"

#include <cstring>

const f32 _Car_fConstGrimeModifiers[6] = {0.68f, 3.4f, 0.02f, 0.85f, 1.275f, 1.7f};

namespace {

enum PanelClass { PANEL_NEITHER, PANEL_FRONT, PANEL_REAR };

// Decides which subtotal a body panel adds to; a panel that is neither front nor rear counts in
// the body total alone.
PanelClass PanelClassOf(s32 zone) {
    switch (zone) {
    case DAMAGEZONE_RIGHT_FRONT_QTR_PANEL:
    case DAMAGEZONE_LEFT_FRONT_QTR_PANEL:
    case DAMAGEZONE_GRILL:
    case DAMAGEZONE_HOOD:
        return PANEL_FRONT;
    case DAMAGEZONE_RIGHT_REAR_QTR_PANEL:
    case DAMAGEZONE_TRUNK:
    case DAMAGEZONE_REAR_PANEL:
    case DAMAGEZONE_LEFT_REAR_QTR_PANEL:
        return PANEL_REAR;
    default:
        return PANEL_NEITHER;
    }
}

// Queues a switch-off of one of the car's effects. The record is zeroed and
// sent whole so every byte of it is defined.
void QueueEffectOff(Car_t* car, eEventCarParticlesT type) {
    RaceEventCarParticles_T payload;
    std::memset(&payload, 0, sizeof(payload));
    payload.pCar = car;
    payload.TurnOn = 0;
    payload.Type = type;
    EQEnqueueEvent(u16(sizeof(payload)), RACEEVENT_CARPARTICLES, &payload, 0);
}

// The integer part of 255 x v for v in 0..1.
u8 PanelByte(f32 v) {
    // Truncates and does not round: 0.5 gives 127.5 and so 127, while 1.0 gives 255.
    f32 b = 255.0f * v;
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(b > 0.0f)) return 0;
    if (b >= 255.0f) return 255;
    return u8(b);
}

void SetEmitterVel(ParticleSysObjT* sys, const Vec3_t& w, f32 factor) {
    // A null system means the effect is not running, so callers can pass every emitter pointer
    // without testing it.
    if (!sys) return;
    sys->emitterVel.vx = w.vx * factor;
    sys->emitterVel.vy = w.vy * factor;
    sys->emitterVel.vz = w.vz * factor;
}

} // namespace

// Returns 1 in every case, a null car included. Needs the car's part pointers to be set, so it
// belongs after _CarAlloc.
s32 InitPhysicsDamage(Car_t* car) {
    if (!car) return 1;
    CarDamage_t* d = car->pDamage;
    for (u8& b : d->body)
        b = 0;
    for (f32& t : d->tires)
        t = 0.0f;
    // The scales differ: engine, radiator and fuel tank are whole at 1, while body, tires and fuel
    // start at 0.
    d->engine = 1.0f;
    d->radiator = 1.0f;
    d->fuel = 0.0f;
    d->fuelTank = 1;
    CarParticle_t* p = car->pParticle;
    p->pPartFuelTankFire = nullptr;
    p->pPartEngineFire = nullptr;
    p->pPartFuelTankSmoke = nullptr;
    p->pPartEngineSmoke = nullptr;
    p->pPartSecondaryEngineSmoke = nullptr;
    p->pPartSecondaryFlames = nullptr;
    p->pPartCarStreaks = nullptr;
    p->pPartCornerDust = nullptr;
    for (s32 i = 0; i < 4; i++) {
        p->pPartWheelSmoke[i] = nullptr;
        p->PartWheelSurfType[i] = PTK_SURF_INVALID;
        p->pPartSmokeCore[i] = nullptr;
        p->PartCoreSurfType[i] = PTK_SURF_INVALID;
        p->pPartCollisionPuff[i] = nullptr;
        p->uPartTicksTillKill[i] = 0;
        p->pPowerSlideSparks[i] = nullptr;
        p->pBoost[i] = nullptr;
    }
    return 1;
}

void SetPhysicsDamage(Car_t* car, DamageZoneE zone, f32 value) {
    // Only the first car record takes damage, and a replay changes nothing.
    if (RSRaceStageIsReplay() || car != &cars[0]) return;
    if (!(value >= 0.0f)) value = 0.0f; // NaN counts as undamaged
    if (value > 1.0f) value = 1.0f;
    CarDamage_t* d = car->pDamage;
    // Body zones index the panel array directly and return early; the wheels and mechanical parts
    // go through the switch below.
    if (zone >= DAMAGEZONE_RIGHT_FRONT_QTR_PANEL && zone < CAR_ZONESPERCAR) {
        u8 b = PanelByte(value);
        // The totals are adjusted by the change and not summed anew. A panel going from 127 to 255
        // adds 128, and one repaired from 255 to 0 takes 255 away. The old byte must therefore
        // stay in place until the totals are done.
        s32 diff = s32(b) - s32(d->body[zone]);
        d->totalBody = u16(d->totalBody + diff);
        PanelClass cls = PanelClassOf(zone);
        if (cls == PANEL_FRONT) d->totalFront = u16(d->totalFront + diff);
        if (cls == PANEL_REAR) d->totalRear = u16(d->totalRear + diff);
        d->body[zone] = b;
        return;
    }
    switch (zone) {
    case DAMAGEZONE_FRONT_LEFT_WHEEL:
    case DAMAGEZONE_FRONT_RIGHT_WHEEL:
    case DAMAGEZONE_REAR_LEFT_WHEEL:
    case DAMAGEZONE_REAR_RIGHT_WHEEL:
        // Relies on the four wheel zones being consecutive and in the same order as the tire
        // array.
        d->tires[zone - DAMAGEZONE_FRONT_LEFT_WHEEL] = value;
        break;
    case DAMAGE_PART_ENGINE:
        d->engine = value;
        // The effects are switched off whatever the new value is, for damage as well as repair.
        QueueEffectOff(car, EVENT_CARPARTICLES_ENGINE_SMOKE);
        QueueEffectOff(car, EVENT_CARPARTICLES_ENGINE_FLAMES);
        break;
    case DAMAGE_PART_FUELLOAD:
        d->fuel = value;
        break;
    case DAMAGE_PART_RADIATOR:
        d->radiator = value;
        QueueEffectOff(car, EVENT_CARPARTICLES_ENGINE_SMOKE);
        break;
    case DAMAGE_PART_FUELTANK:
        d->fuelTank = u16(value); // 1 only when whole
        break;
    default:
        break;
    }
}

// Rebuilds each tire's skid_status from scratch: bit 0 for skid marks, bit 1 for a burning tire,
// bit 2 for smoke. Cars on spline motion or owned remotely keep the status they have.
void UpdateCarEffects(Car_t* car) {
    if (car->ai.moModel == AI_MOTION_SPLINE || !CarIsLocallyOwned(car)) return;
    const CarPhysics_t* phys = car->pPhysics;
    const CarParticle_t* part = car->pParticle;
    const f32 v = 60.0f * phys->speed * GameTime_fTimeScale;
    const bool player = car->db.playerId >= 0 && car->db.playerId <= 3;
    const bool topGearFullThrottle = phys->gear == 5 && phys->acceleration >= 0.9f;
    // Sliding means the scaled speed runs ahead of the real forward speed by more than about 2 %.
    // At v = 50 the limit is 49, so a forward speed of 45 slides and 49.5 does not. Full throttle
    // in gear 5 never counts.
    const bool sliding = 0.98f * v > phys->forwardSpeed && !topGearFullThrottle;
    for (s32 i = 0; i < 4; i++) {
        CarTire_t* tire = &car->pTires[i];
        const bool rear = i == 2 || i == 3;
        const bool marks = tire->mark_skid_factor > 0.0f && tire->fLoad > 0.0f;
        const ParticleSysObjT* wheelSmoke = part->pPartWheelSmoke[i];
        // Peel covers a rear wheel spinning at very low speed. A local player's car needs hardly
        // any skid for it, 0.001 against 0.499 for other cars, and smoke already running on the
        // wheel rules it out.
        const bool peel = rear && !wheelSmoke && phys->speed < 0.9f &&
                          tire->smoothed_skid_factor > (player ? 0.001f : 0.499f) &&
                          tire->traction_diff > 6.0f;
        bool burn =
            rear && sliding && v > 20.0f && tire->traction_diff > 6.0f && tire->mark_skid_factor > 0.95f;
        // Smoke that was started on another surface, or whose emitter has stopped, must not be
        // kept going by a burn.
        if (wheelSmoke &&
            (part->PartWheelSurfType[i] != u8(tire->surface_type) || wheelSmoke->emitterSpeed == 0.0f))
            burn = false;
        if (phys->gear == 5) burn = false;
        bool smoke = peel || burn;
        // A smoke core from another surface suppresses the smoke bit alone; the burn bit stays as
        // it was decided above.
        if (part->pPartSmokeCore[i] && part->PartCoreSurfType[i] != u8(tire->surface_type)) smoke = false;
        // Marks with a burn give 1 + 2 + 4 = 7, and a peel without marks gives 4.
        tire->skid_status = u8((marks ? 1 : 0) + (burn ? 2 : 0) + (smoke ? 4 : 0));
    }
}

void UpdateCarParticles15Hz(Car_t* car, u8 carIndex) {
    const Vec4_t& lv = car->pPhysObj->linear_velocity;
    // Multiplying by the tick rate turns the velocity from units per tick into units per second.
    const Vec3_t w = {lv.vx * GAMETICKS_PER_SECOND_FLOAT, lv.vy * GAMETICKS_PER_SECOND_FLOAT,
                      lv.vz * GAMETICKS_PER_SECOND_FLOAT};
    CarParticle_t* p = car->pParticle;
    SetEmitterVel(p->pPartEngineSmoke, w, 1.0f);
    SetEmitterVel(p->pPartFuelTankSmoke, w, 1.0f);
    SetEmitterVel(p->pPartCornerDust, w, 1.0f);
    // The three impact effects follow the car only by their own factor, unlike smoke and dust,
    // which take its full velocity.
    SetEmitterVel(p->pPartCarBottomOut, w, p->fPartCarBottomOutVelocityFactor);
    SetEmitterVel(p->pPartCarCollisionSparks, w, p->fPartCarSparksVelocityFactor);
    SetEmitterVel(p->pPartWallCollisionSparks, w, p->fPartWallSparksVelocityFactor);

    // Checked only here because the index is used for the grime alone; the emitters above are
    // updated for any index.
    if (carIndex >= CAR_MAX_CARS) return;
    f32& grime = _Car_GrimeDef.fNonTimeBasedGrimeLevel[carIndex];
    // Each group counts once however many of its effects run. An engine fire with engine smoke and
    // two smoking wheels adds 3.4 + 0.68 + 0.68 = 4.76 per call.
    if (p->pPartEngineFire || p->pPartFuelTankFire) grime += _Car_fConstGrimeModifiers[1];
    if (p->pPartEngineSmoke || p->pPartFuelTankSmoke) grime += _Car_fConstGrimeModifiers[0];
    if (p->pPartCornerDust) grime += _Car_fConstGrimeModifiers[0];
    if (p->pPartWheelSmoke[0] || p->pPartWheelSmoke[1] || p->pPartWheelSmoke[2] || p->pPartWheelSmoke[3])
        grime += _Car_fConstGrimeModifiers[0];
}

void CarTurnOffFakeTireSmoke(Car_t* car) {
    // Only the rear tires, the ones UpdateCarEffects lets smoke. A smoothed skid of 0 lies below
    // both peel thresholds, so no peel starts until it builds up again.
    for (s32 i = 2; i < 4; i++) {
        car->pTires[i].smoothed_skid_factor = 0.0f;
        car->pTires[i].sound_skid_factor = 0.0f;
    }
}

void CarGrimeReset(void) {
    // Clears the grime record for all cars at once, not for a single car.
    std::memset(&_Car_GrimeDef, 0, sizeof(_Car_GrimeDef));
}
