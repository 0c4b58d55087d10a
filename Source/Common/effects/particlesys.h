// The particle manager's state shared by its own units (the manager, the
// custom behaviours, the flame trail, the particle pass) and their tests.
#pragma once

#include "AnimTexLib.h"
#include "ParticleLib.h"
#include "render/particles.h"
#include "gx.h"
#include "types.h"

struct ParticleResParm_t {
    ParticleTypeE type;
    s32 ResID;
};

struct ParticlesColPlane_t {
    Vec3_t Normal;
    Vec3_t Point;
};

struct ParticlesSysCache_t {
    u16 uNumActive;          // systems updated this frame
    u16 uNumSys;             // systems the library holds
    ParticleSysObjT** pList; // the systems updated this frame, in update order
};

enum : u32 {
    PARTICLES_NUM_ANIMTEX = 33,
    PARTICLES_ANIMTEX_FIRST_RES = 50,
    PARTICLES_NO_POOL = 50,
    PARTICLES_NUM_ROOSTER_TAILS = 26,
    PARTICLELIMIT_LIST_SIZE = 664,
    PARTICLES_MAX_PER_SYS = 70,
    PARTICLES_POOL_HEAP_SIZE = 246400,
};

struct RoosterTailComplex_t {
    ParticleSysObjT* psGrassBladeSys;
    ParticleSysObjT* psGrassCloudSys;
    ParticleSysObjT* psGrassClumpSys;
};

struct ParticleLimitsListItem_t {
    Car_t* pCar;
    ParticleSysObjT* pSys;
    s32 iType;
};
struct ParticleLimitsDef_t {
    s32 iNumActiveSystems;
    ParticleLimitsListItem_t pParticleList[PARTICLELIMIT_LIST_SIZE];
};

extern const ParticleResParm_t _ParticleRes[PARTICLETYPE_TOTAL];
extern u16 _PartPools[PARTICLETYPE_TOTAL];
extern void* ParticlesRes;
extern ParticleSysInitParms _PSysInitParms;
extern ParticlesColPlane_t* _Particles_pColPlaneArray;
extern ParticlesSysCache_t _Particles_SysCache;
// The last pose of a gone owner, one per system in the library's list order.
extern Mat_t* _Particles_pOwnerPoses;
extern AnimTexRes _AnimTexRes[PARTICLES_NUM_ANIMTEX];
extern AnimTexObj_t* _pAnimTexObj[PARTICLES_NUM_ANIMTEX];
extern u8 _Particles_bInit;
extern f32 _Particles_fTickLengthSec;
extern f32 _Particles_fUpdatesPerSec;
extern RoosterTailComplex_t _apsActiveRoosterTails[PARTICLES_NUM_ROOSTER_TAILS];
extern u8 Particles_abRequestNewRoosterTails[PARTICLES_NUM_ROOSTER_TAILS];
extern ParticleLimitsDef_t* _ParticleLimits_pDef;
extern u8 _ParticleLimits_bInit;

// The pool of a kind, or PARTICLES_NO_POOL for a kind outside 0-49 or
// without a database row.
u16 ParticlesPoolOf(s32 type);

// Custom behaviours (installed by ParticlesInit).
void _ParticlesInitCustomBehavior(void);
void _ParticlesDistEmitGenNew(ParticleSysObjT* pSys, f32 fTime);
void _ParticlesGrowthStuntUpdate(ParticleSysObjT* pSys, f32 fTime);
void _ParticlesFlamesGenNew(ParticleSysObjT* pSys, f32 fTime);
void _ParticlesFlamesUpdate(ParticleSysObjT* pSys, f32 fTime);

// The flame trail's record (one car at a time) and its emitters.
struct FlameTrailEmitterT {
    Mat_t WorldMat;
    f32 fLife;
    ParticleSysObjT* pEmitter;
};
struct FlameTrailCarT {
    Car_t* pCar;
    Vec3_t DropPoint;
    Vec3_t LastPosition;
};
enum : u32 { FLAMETRAIL_NUM_EMITTERS = 8 };
extern FlameTrailEmitterT _FlameTrail_aEmitters[FLAMETRAIL_NUM_EMITTERS];
extern s32 _FlameTrail_iNumEmitters;
extern FlameTrailCarT _FlameTrail_aCars[1];
// Returns the active emitter systems to their pools and clears the record.
void FlameTrailReset(void);

// The colour of a particle as the particle pass sends it; c holds the three
// values of a 3-colour smooth ramp, or is null.
GXColor LLParticlesColor(const ParticleSysObjT* s, Particle* p, const Vec3_t* c);
