// The per-tick car update: which cars the AI moves along their lines and
// which the driving model drives, their state handed to the physics world
// for the step that follows, then tyres, surfaces, effects and wheel spin.
// Some work is spread over ticks by a 30 Hz and a 15 Hz counter.
#include "cars/carphysics.h"

#include "ParticleLib.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/carparticles.h"
#include "cars/carphysparams.h"
#include "cars/carphysplace.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "input/rumble.h"
#include "nflowman/gsflowman.h"
#include "physics/PhysRep.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

#include <cmath>

// Wraps through 0 to 3, one step per UpdateCars call, so that each car's slower particle work
// comes round once in four calls.
s32 _CarPhys_iIdx15Hz = 0;
// Flips between 0 and 1 on each UpdateCars call and decides which half of the cars gets its
// effects updated.
s32 _CarPhys_iIdx30Hz = 0;

namespace {

constexpr s32 kGhostFlag = 0x10;
// Compared for exact equality with a tyre's traction_diff, so it acts as a marker value and not as
// a threshold.
constexpr f32 kFixedWheelTraction = 12.0f;
constexpr f32 kFixedWheelStep = 88.0f;
// Limit in degrees on one call's wheel turn. The fixed step of 88 lies above it, so a wheel on
// that path turns by 70 for any nonzero tick count.
constexpr f32 kMaxWheelStep = 70.0f;

// Without race monitor records the answer is AI_STATE_INVALID, which keeps the pace car out of the
// count and leaves the local player's input uncopied.
AICarStateE RaceState(const Car_t* car) {
    return _RMO_pCars ? _RMO_pCars[car->carIndex].CurrentState : AI_STATE_INVALID;
}

// Records in play this tick: the racers, and the pace car while it drives.
s32 CarsInPlay(void) {
    // The result is used as an index bound, so the extra one covers the pace car only while its
    // record comes right after the racers'.
    s32 n = GameGetNumRacers();
    if (CarPace) {
        const AICarStateE s = RaceState(CarPace);
        if (s == AI_STATE_PACE_CAR_PACING || s == AI_STATE_PIT_DRIVING) n += 1;
    }
    return n < 0 ? 0 : (n > CAR_MAX_CARS ? CAR_MAX_CARS : n);
}

// What the AI's spline motion leaves to derive: velocities and the centre of mass.
void DeriveSplineCar(Car_t* car) {
    // Needs the momenta, matrix and position the spline motion has just set. With no rotation, an
    // offset of (0, 0, 1) and a position of (10, 20, 0) give a centre of mass of (10, 20, 1).
    PhysObj_t* obj = car->pPhysObj;
    ComputeAuxVariables_Generic(obj);
    const f32* m = obj->OrientPos.m;
    const Vec4_t& c = obj->centerOfMassOffset;
    obj->center_of_mass_position.vx = m[0] * c.vx + m[1] * c.vy + m[2] * c.vz + obj->ObjPositionCopy.vx;
    obj->center_of_mass_position.vy = m[4] * c.vx + m[5] * c.vy + m[6] * c.vz + obj->ObjPositionCopy.vy;
    obj->center_of_mass_position.vz = m[8] * c.vx + m[9] * c.vy + m[10] * c.vz + obj->ObjPositionCopy.vz;
}

// Copies one way, from the car to its physics representation; a car without an entity or
// representation is passed over.
void PushToWorld(Car_t* car) {
    if (!car->pEntity) return;
    PhysRep* rep = car->pEntity->GetPhysRep();
    if (!rep) return;
    PhysObj_t* obj = car->pPhysObj;
    rep->SetPos(&obj->ObjPositionCopy);
    rep->SetOrientCar(obj->ang);
    rep->SetLinearVel(&obj->linear_velocity);
    rep->SetAngularVel(&obj->angular_velocity);
}

// Collision puffs follow the car at half its speed until their count runs out.
void CollisionPuffs(Car_t* car) {
    CarParticle_t* part = car->pParticle;
    const Vec4_t& v = car->pPhysObj->linear_velocity;
    for (s32 j = 0; j < 4; j++) {
        if (!part->pPartCollisionPuff[j]) continue;
        // A count of 3 gives three calls that refresh the velocity; the fourth drops the pointer.
        // The factor 60 turns a per-tick velocity into one per second, so 2 becomes 2 * 60 * 0.5 =
        // 60.
        if (part->uPartTicksTillKill[j] != 0) {
            ParticleSysObjT* puff = part->pPartCollisionPuff[j];
            puff->emitterVel.vx = v.vx * 60.0f * 0.5f;
            puff->emitterVel.vy = v.vy * 60.0f * 0.5f;
            puff->emitterVel.vz = v.vz * 60.0f * 0.5f;
            part->uPartTicksTillKill[j] -= 1;
        } else {
            part->pPartCollisionPuff[j] = nullptr;
            part->uPartTicksTillKill[j] = 0;
        }
    }
}

void TurnWheels(Car_t* car, u32 ticks) {
    const CarPhysics_t* phys = car->pPhysics;
    for (s32 k = 0; k < 4; k++) {
        const CarTire_t& tire = car->pTires[k];
        f32 step;
        if (tire.traction_diff == kFixedWheelTraction) {
            step = kFixedWheelStep * f32(ticks);
        } else {
            // Above 0.1 braking the skid factor is ignored and the wheel turns with the road speed
            // alone.
            const f32 f = phys->braking > 0.1f ? 1.0f : 1.0f + tire.skid_factor;
            step = f * (phys->forwardSpeed * f32(ticks));
        }
        // Only forward turning is capped. At 350 degrees, a step of 100 is cut to 70 and 420 wraps
        // to 60; fmod keeps the sign, so a reversing wheel can hold a negative angle.
        if (step > kMaxWheelStep) step = kMaxWheelStep;
        car->render.wheelAng[k] = std::fmod(car->render.wheelAng[k] + step, 360.0f);
    }
}

bool AnyTireUnloaded(const Car_t* car) {
    for (s32 k = 0; k < 4; k++)
        if (car->pTires[k].fLoad <= 0.0f) return true;
    return false;
}

} // namespace

void UpdateCars(u32 ticks) {
    _CarPhys_iIdx15Hz = (_CarPhys_iIdx15Hz + 1) & 3;
    _CarPhys_iIdx30Hz = 1 - _CarPhys_iIdx30Hz;
    // Bit i stands for cars[i]; a set bit means the driving model steps that car this tick.
    u64 carupdatebits = 0;
    const s32 num = CarsInPlay();
    const bool notSpeedZone = !flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE);

    for (s32 i = 0; i < num; i++) {
        Car_t* car = &cars[i];
        if (car->pInfo->carType == CARTYPE_PACE && (car->render.flags & kGhostFlag) && notSpeedZone)
            car->render.flags &= ~kGhostFlag;
        // No bit is set for a network car, so the driving model leaves it alone, but the later
        // loops still push its state and update its tyres and effects.
        if (car->db.control == CAR_CONTROL_NETWORK) continue;
        const AICarStateE state = RaceState(car);
        if (AICarGetMotionModel(car) == AI_MOTION_SPLINE) {
            AICarDoSplineMotion(car, ticks);
            DeriveSplineCar(car);
            // A free pass drives the car by physics as well.
            if (car->pItems->bFreePassPowerup) carupdatebits |= u64(1) << i;
        } else {
            carupdatebits |= u64(1) << i;
            // Input has to reach the physics record before _UpdatePhysicsAllCars, or the car would
            // be driven by the previous tick's controls.
            if (state == AI_STATE_LOCAL_PLAYER_CONTROL) {
                car->pPhysics->steering = car->pInput->wheel;
                car->pPhysics->acceleration = car->pInput->throttle;
                car->pPhysics->braking = car->pInput->brake;
            }
        }
    }

    // Takes the full car count, not num, so that cars out of play also get their forces cleared;
    // their bits are zero and they are not stepped.
    _UpdatePhysicsAllCars(GameGetNumCars(), carupdatebits, ticks);

    for (s32 i = 0; i < num; i++)
        PushToWorld(&cars[i]);

    s32 hz30 = _CarPhys_iIdx30Hz;
    const s32 hz15 = _CarPhys_iIdx15Hz;
    for (s32 i = 0; i < num; i++) {
        Car_t* car = &cars[i];
        // Flipped per car, so neighbours alternate. With the global at 0, cars 0, 2, 4 get 1 and
        // are updated; on the next call it is 1 and cars 1, 3, 5 take their turn.
        hz30 = 1 - hz30;
        RumbleDoSurfaceEffect(car);
        Vec3_t pos = {car->pPhysObj->ObjPositionCopy.vx, car->pPhysObj->ObjPositionCopy.vy,
                      car->pPhysObj->ObjPositionCopy.vz};
        PtkPointLoc(&pos, &car->pTrack->ObjLoc);
        // The contact points must be placed from the new position before the ground under them is
        // sampled.
        _CarPhysPlaceTires(car);
        _CarPhysSampleTires(car, 0, 1);
        CollisionPuffs(car);
        if (hz30 != 0 || AnyTireUnloaded(car)) UpdateCarEffects(car);
        // Spreads the cars over four calls: with hz15 at 1, cars 2, 6 and 10 pass.
        if (((i + hz15) & 3) == 3) UpdateCarParticles15Hz(car, u8(i));
        TurnWheels(car, ticks);
    }
}

void _UpdatePhysicsAllCars(s32 num_cars, u64 carupdatebits, u32 ticks) {
    if (num_cars > CAR_MAX_CARS) num_cars = CAR_MAX_CARS;
    for (s32 i = 0; i < num_cars; i++) {
        Car_t* car = &cars[i];
        PhysObj_t* obj = car->pPhysObj;
        // Cleared ahead of the bit test, so a car that is not stepped keeps no force or torque
        // from an earlier tick.
        obj->force.vx = obj->force.vy = obj->force.vz = 0.0f;
        obj->torque.vx = obj->torque.vy = obj->torque.vz = 0.0f;
        if (!((carupdatebits >> i) & 1)) continue;
        CarPhysicsParameters params;
        _CarPhysGetTickParameters(car, &params);
        _UpdatePhysics(car, ticks, params);
        _UpdateCarParticles(car);
    }
}

void CarPhysInit(void) {
    _CarPhys_iIdx15Hz = 0;
    _CarPhys_iIdx30Hz = 0;
}

void CarPhysShutdown(void) {}

u8 CarIsPace(const Car_t* car) {
    return car->pInfo->carType == CARTYPE_PACE ? 1 : 0;
}

Car_t* CarGetCarByIndex(s32 i) {
    return &cars[i];
}
