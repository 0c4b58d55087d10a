// The particle manager: pooled particle systems per kind, handed out to the
// race-event handlers, and its per-frame update.
#pragma once

#include "Matrix.h"
#include "Vector.h"
#include "types.h"

struct Car_t;
class GameEntity;
struct ParticleSysObjT;

// The particle kinds, one pool each.
enum ParticleTypeE : s32 {
    PARTICLETYPE_ENGINE_SMOKE = 0,
    PARTICLETYPE_ENGINE_FLAMES,
    PARTICLETYPE_TIRESMOKECLOUD,
    PARTICLETYPE_TIRESMOKECORE,
    PARTICLETYPE_COLLISIONSMOKE,
    PARTICLETYPE_TIRESDUST,
    PARTICLETYPE_COLLISIONDUST,
    PARTICLETYPE_TIREDEBRIS,
    PARTICLETYPE_ENGINE_SMOKE_SECONDARY,
    PARTICLETYPE_FUEL_SMOKE,
    PARTICLETYPE_FUEL_FLAMES,
    PARTICLETYPE_SECONDARY_FLAMES,
    PARTICLETYPE_FLAME_TRAIL,
    PARTICLETYPE_TIREBEACHSANDCLOUD,
    PARTICLETYPE_TIRESGRASSBLADES,
    PARTICLETYPE_TIRESGRASSCLUMPS,
    PARTICLETYPE_BOOST,
    PARTICLETYPE_POWERSLIDE,
    PARTICLETYPE_SHOCKWAVE,
    PARTICLETYPE_OILSLICK,
    PARTICLETYPE_OFFROADWHEELS,
    PARTICLETYPE_BOOMSTICK_SPARKS,
    PARTICLETYPE_BOOMSTICK_SMOKE,
    PARTICLETYPE_BOOMSTICK_EXPLODE,
    PARTICLETYPE_STAR_EXPLOSION,
    PARTICLETYPE_BOTTLEROCKET_FLAME,
    PARTICLETYPE_BOTTLEROCKET_SMOKE,
    PARTICLETYPE_BOTTLEROCKET_EXPLODE,
    PARTICLETYPE_BOTTLEROCKET_FIZZLE,
    PARTICLETYPE_CAR_COLLISION_SPARKS,
    PARTICLETYPE_CAR_COLLISION_POW,
    PARTICLETYPE_SHOCKWAVE_SECONDARY,
    PARTICLETYPE_BOTTLEROCKET_EXPLODE_SECONDARY,
    PARTICLETYPE_TIRE_SAND,
    PARTICLETYPE_TIRE_LEAF,
    PARTICLETYPE_TIRE_DIRT,
    PARTICLETYPE_TIRE_OFFROAD_DIRT,
    PARTICLETYPE_TIRE_WATER,
    PARTICLETYPE_CAR_BOTTOMOUT,
    PARTICLETYPE_OILSLICK_TRANSITION,
    PARTICLETYPE_TIRE_OFFROAD_SAND,
    PARTICLETYPE_TIRE_OFFROAD_LEAF,
    PARTICLETYPE_TIRE_OFFROAD_ROCK,
    PARTICLETYPE_TIRE_OFFROAD_ROAD,
    PARTICLETYPE_TIRE_ROCK,
    PARTICLETYPE_TIRE_PEEL_OUT,
    PARTICLETYPE_TIRE_ROAD,
    PARTICLETYPE_CAR_SMALL_SHOCKWAVE,
    PARTICLETYPE_CAR_FREE_PASS,
    PARTICLETYPE_COLLISION_CAR_TO_CAR,
    PARTICLETYPE_TOTAL
};
static_assert(PARTICLETYPE_TOTAL == 50);

// A request to start a particle system.
struct Particles_parm_t {
    ParticleTypeE Type;
    Mat_t* pWorldMat; // the parent transform the system follows, or null
    Mat_t* pLocalMat; // an extra local transform, or null
    u32 NumColPlanes;
    Vec4_t* pPlaneArray;
    Car_t* pCar;
    GameEntity* pEntity;
};

// Whether the particle manager is up.
u8 ParticleIsInit(void);
// Borrows a system of the kind and places it; hasParentXform = parent. Null
// when the manager is down or the kind's pool has no idle system.
ParticleSysObjT* ParticleAdd(Particles_parm_t* pParm, u8 bIsWorldSystem, u8 parent);
// Ends a system at once.
void ParticleDel(ParticleSysObjT* sys);
// Stops a system's emission and lets it end by itself.
void ParticleAutoDelZeroEmit(ParticleSysObjT* sys);
// Prime a system's emitter.
void ParticlesInitDistEmit(ParticleSysObjT* sys);
void ParticlesInitEmitPos(ParticleSysObjT* sys);
// The flame trail behind a burning car.
void FlameTrailStart(Car_t* car);
void FlameTrailStop(Car_t* car);

// Advances every active particle system by the ticks run.
void ParticlesUpdateAll(s32 ticks);
// Every particle system back to its pool.
void ParticlesResetAllDefault(void);
// The matrix systems were started on is about to go with its owner: each
// system still on it keeps the owner's last pose from here on.
void ParticlesOwnerGone(const Mat_t* owner);
// The same for a car about to be freed (its body's matrix and the flame
// trail's hold on it).
void ParticlesCarGone(Car_t* car);

// Starts the particle library and the manager for a number of local players.
void ParticlesInit(u32 numPlayersLocal);
void ParticlesShutdown(void);
// Draws the systems updated this frame (one viewport).
void ParticlesDrawAll(s32 ticks);
// The limit table nothing consults.
void ParticleLimitsInit(void);
void ParticleLimitsShutdown(void);
void FlameTrailInit(void);
void FlameTrailShutdown(void);

// The console half: shaders, animated textures and the draw function.
struct ObjHdr_t;
struct AnimTexRes;
struct AnimTexObj_t;
void LLParticlesInit(void);
void LLParticlesShutdown(void);
void LLParticlesLoadAnimTexLib(AnimTexRes* res, AnimTexObj_t** tex, void* file);
void LLParticlesUnLoadAnimTexLib(AnimTexObj_t** tex);
void LLParticlesResetBuffer(void);
void LLParticlesDrawSetup(void);
void LLParticlesDrawDone(void);
s32 LLParticlesDraw(ObjHdr_t* obj, s32 ticks);
