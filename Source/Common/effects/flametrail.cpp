// The flame trail: the record of the one car that carries a fuel-tank fire.
// The fire itself is the particle system the race event starts; the record
// keeps which car burns and where its drop point was.
#include "cars/car.h"
#include "cars/physobj.h"
#include "effects/particlesys.h"
#include "mathbasic/random.h"

namespace {
constexpr Vec3_t DROP_POINT_OFFSET = {0.0f, -5.5f, 0.0f};
constexpr f32 kDropSpread = 2.6246719f;
} // namespace

FlameTrailEmitterT _FlameTrail_aEmitters[FLAMETRAIL_NUM_EMITTERS];
s32 _FlameTrail_iNumEmitters;
FlameTrailCarT _FlameTrail_aCars[1];

void FlameTrailInit(void) {
    _FlameTrail_iNumEmitters = 0;
    for (FlameTrailEmitterT& e : _FlameTrail_aEmitters)
        e.pEmitter = nullptr;
    _FlameTrail_aCars[0].pCar = nullptr;
}

void FlameTrailShutdown(void) {
    for (FlameTrailEmitterT& e : _FlameTrail_aEmitters) {
        if (e.pEmitter && e.pEmitter->active) ParticlePoolReturn(e.pEmitter);
        e.pEmitter = nullptr;
    }
}

void FlameTrailReset(void) {
    for (FlameTrailEmitterT& e : _FlameTrail_aEmitters) {
        if (e.pEmitter && e.pEmitter->active) ParticlePoolReturn(e.pEmitter);
        e.pEmitter = nullptr;
        e.fLife = 0.0f;
    }
    _FlameTrail_iNumEmitters = 0;
    _FlameTrail_aCars[0] = {};
}

// Only one car carries the trail; a second start while it burns does nothing.
void FlameTrailStart(Car_t* car) {
    FlameTrailCarT& t = _FlameTrail_aCars[0];
    if (t.pCar || !car) return;
    t.pCar = car;
    t.DropPoint = DROP_POINT_OFFSET;
    t.DropPoint.vx = RangeRandF(-kDropSpread, kDropSpread);
    if (car->pPhysObj) {
        const Mat_t& m = car->pPhysObj->OrientPos;
        const Vec3_t& p = t.DropPoint;
        t.LastPosition = {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz + m.m[3],
                          m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz + m.m[7],
                          m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz + m.m[11]};
    } else {
        t.LastPosition = t.DropPoint;
    }
}

void FlameTrailStop(Car_t* car) {
    if (car && _FlameTrail_aCars[0].pCar == car) _FlameTrail_aCars[0].pCar = nullptr;
}
