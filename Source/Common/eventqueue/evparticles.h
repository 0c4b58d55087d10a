// Particle event handlers: car and entity particle records, dispatched by the
// race event queue, start and stop the particle manager's systems. A car keeps
// its running systems in its CarParticle_t slots, an entity in its own.
#pragma once

#include "types.h"
#include "Vector.h"
#include "eventqueue/eventqueue.h"
#include "race/track.h"
#include "render/particles.h"

// Car-local effect positions of one kind of car, in feet (x right, y
// forward, z up); per-tire entries in LF, RF, LR, RR order.
struct EventCarLocationsT {
    Vec3_t m_Tire[4];
    Vec3_t m_TireOil[4];
    Vec3_t m_TireOffroadEffect[4];
    Vec3_t m_SecEngSmokeOffset;
    Vec3_t m_FuelCellLocation;
    Vec3_t m_FuelCellSmokeLocation;
    Vec3_t m_HoodOffset;
    Vec3_t m_DriverHelmet;
};

// Every kind of car answers cup cars, the one entry kept.
extern const EventCarLocationsT _EvParticles_Pos[1];
// The particle kind of each car effect.
extern const ParticleTypeE _EvParticles_PrimaryType[EVENT_CARPARTICLES_NUM];

typedef void (*EvCarParticlesFunc_t)(const RaceEventCarParticles_T* p);
typedef void (*EvEntityParticlesFunc_t)(const RaceEventEntityParticles_T* p);
// Per effect; null where an effect has no handler.
extern const EvCarParticlesFunc_t _EvCarParticles_HandleFunc[EVENT_CARPARTICLES_NUM];
extern const EvEntityParticlesFunc_t _EvEntityParticles_HandleFunc[EVENT_ENTITYPARTICLES_NUM];

// The peel effect of a surface.
eEventCarParticlesT evpGetPartPeelBySurface(PtkSurfT surface);
