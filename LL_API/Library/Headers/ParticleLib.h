// Particle library: particle systems as engine objects of one type, kept in
// one object list, borrowed from pools made from parameter sets, moved by
// gravity or gas forces, collided with planes, aged and killed; the draw
// function is the owner's. Also the emitter shapes, colliders, break-up and
// colour ramps, and the reader of the parameter file.
//
// Tables are checked: a pool of more than 32 systems, a pool with every slot
// in use and a ninth external collider are refused, never written past.
#pragma once

#include "AnimTexLib.h"
#include "Matrix.h"
#include "Object.h"
#include "Vector.h"
#include "types.h"

enum partLibOrientT : u32 { PLIB_SPACE_Y_UP = 0, PLIB_SPACE_Z_UP = 1 };
enum PControllerTypeT : u32 { PCT_SELF = 0, PCT_EXT_VEHICLE_THROTTLE = 1, PCT_EXT_VEHICLE_DAMAGE = 2 };
enum PSelfTermTypeT : u32 { PTERM_NONE = 0, PTERM_TIMED = 1, PTERM_EMISSION = 2 };
enum PMotionTypeT : u32 { PMT_SOLID = 0, PMT_GAS = 1 };
enum PRenderTypeT : u32 { PRT_POINT = 0, PRT_BITMAP = 1 };
enum PBlendTypeT : u32 { PBT_ALPHA = 0, PBT_ADDITIVE = 1, PBT_BLEND = 2 };
enum PEmitterTypeT : u32 {
    PET_POINT = 0,
    PET_DIRECTED = 1,
    PET_CONE = 2,
    PET_LINESEG = 3,
    PET_NUM_TYPES = 4
};
enum PCollisionTypeT : u32 { PCOL_NONE = 0, PCOL_GROUNDPLANE = 1, PCOL_PLANE = 2 };
enum ColorInterpTypeT : u32 { COLOR_INTERP_NONE = 0, COLOR_INTERP_LINEAR = 1, COLOR_INTERP_SMOOTH = 2 };

enum : u32 {
    PSYS_POOL_MAX_SYSTEMS = 32,
    PSYS_MAX_EXT_COLLIDERS = 8,
    COLOR_RAMP_MAX_NODES = 32,
    PSYS_EMITTER_DATA_SIZE = 256,
    PSYS_COLLISION_DATA_SIZE = 128,
};
// uUserFlags
enum : u8 { PSYS_FLAG_BASIS_VECTORS = 0x02, PSYS_FLAG_EXPIRE_OLD = 0x04 };

// ---------------------------------------------------------------- emitters and colliders
struct PEmitPointTypeT {
    Vec3_t emitPos;
};
struct PEmitDirectedTypeT {
    Vec3_t emitPos;
    Vec3_t emitDir;
};
struct PEmitConeTypeT {
    Vec3_t emitPos;
    f32 spread;
};
struct PEmitLinesegTypeT {
    Vec3_t emitPoint1, emitPoint2, upVec;
    f32 axisMin, axisMax;    // turns
    Vec3_t lineNorm, upNorm; // derived
    f32 axisRange;           // derived
};
static_assert(sizeof(PEmitPointTypeT) == 12 && sizeof(PEmitDirectedTypeT) == 24 &&
              sizeof(PEmitConeTypeT) == 16 && sizeof(PEmitLinesegTypeT) == 72);
union PEmitterDataT {
    u8 raw[PSYS_EMITTER_DATA_SIZE];
    PEmitPointTypeT point;
    PEmitDirectedTypeT directed;
    PEmitConeTypeT cone;
    PEmitLinesegTypeT lineseg;
};

struct PColGroundPlaneTypeT {
    f32 planeHeight;
};
struct PColPlaneTypeT {
    Vec3_t planeNorm, planePoint;
    f32 planeConst; // derived
};
static_assert(sizeof(PColGroundPlaneTypeT) == 4 && sizeof(PColPlaneTypeT) == 28);
union PCollisionDataT {
    u8 raw[PSYS_COLLISION_DATA_SIZE];
    PColGroundPlaneTypeT ground;
    PColPlaneTypeT plane;
};
struct PColPlaneEqT {
    Vec4_t planeEq; // normal in x, y, z; constant in w
};
union PColExtDataT {
    PColGroundPlaneTypeT groundData;
    PColPlaneEqT planeData;
};
struct PColExtNodeT {
    PCollisionTypeT colType;
    PColExtDataT colData;
};

// ---------------------------------------------------------------- colour ramps
struct ColorNodeT {
    f32 parm; // position, normally a fraction of life
    Vec3_t color;
};
struct ColorRampT {
    u16 numColors;
    u16 pad0;
    ColorInterpTypeT interpType;
    ColorNodeT* pColorList[COLOR_RAMP_MAX_NODES]; // ascending; into colorData
    ColorNodeT colorData[COLOR_RAMP_MAX_NODES];
};
struct ColorRampParmT {
    u16 numColors;
    u16 pad0;
    ColorInterpTypeT interpType;
    ColorNodeT colorArray[COLOR_RAMP_MAX_NODES];
};

// ---------------------------------------------------------------- particles and systems
struct Particle {
    Vec3_t pos[2]; // before the last step, current
    Vec3_t vel;    // per second
    Vec3_t fS;     // forces for the next step
    Vec3_t* BasisVectors;
    f32 size;
    f32 rollSpeed;
    u8 active;
    u8 uColorIndex;
    u16 startFrame;
    f32 fLifespan; // seconds
    u32 age;       // update ticks
    f32 fAgeTime;  // seconds
    f32 percentLife;
    f32 diffuseScale;
    f32 currRoll;
};
enum : u32 { PSYS_BASIS_VECTORS_SIZE = 3 * sizeof(Vec3_t) };

struct ParticleSysObjT {
    ObjHdr_t header;
    // Settings (the system definition of a parameter set).
    char version[8];
    char name[32];
    u8 useLocalXform;
    u8 useColorRamp;
    u8 useRoll;
    u8 useParticleLimit;
    u8 useMotionBlur;
    u8 diffusion;
    u8 useFade;
    u8 randEmitVel;
    u8 useSpeedComp;
    u8 useTexture;
    u16 motionBlurSamples;
    u16 playSpeed;
    u8 uExistPriority;
    PControllerTypeT controllerType;
    PSelfTermTypeT termCond;
    f32 termVal;
    PMotionTypeT motionType;
    PRenderTypeT renderType;
    PBlendTypeT blendType;
    Vec3_t localTrans;
    Vec3_t localRot; // degrees about X, Y, Z
    Vec4_t color;
    ColorRampT* pColorRamp;
    f32 mass;
    f32 bouyancy;
    f32 gravMul;
    f32 rollStartRange;
    f32 rollBaseSpeed, rollSpeedRange;
    f32 sizeBase, sizeRange;
    f32 particlesPerSec;
    u32 particleLimit;
    f32 speed, speedRange;
    f32 motionBlurLength, motionSampleFade;
    f32 dPPS;
    f32 minPPS, maxPPS;
    f32 minSpeed, maxSpeed;
    u32 lifespanMin, lifespanMax; // ticks
    f32 diffusionGrowth;
    f32 fadeIn, fadeOut;
    PEmitterTypeT emitterType;
    PEmitterDataT emitterData;
    Vec3_t randEVVec;
    f32 speedCompCoef;
    PCollisionTypeT collisionType;
    PCollisionDataT collisionData;
    f32 elasticity;
    char texName[32];
    f32 breakOnImpactChance;
    u16 breakageParticlesNumBase, breakageParticlesNumRange;
    f32 breakageParticlesSizeFrac;
    f32 breakageMinParticleSpeed, breakageMinParticleSize;
    f32 breakageParticlesSpeedRangeFrac;
    f32 breakageParticlesVelocityRandomScale;
    // Run-time state.
    AnimTexObj_t* pAnimDat;
    f32 oneOverMass;
    u8 active;
    u8 poolMember;
    u8 hasParentXform;
    u8 pausedEmission;
    u8 numExtColNodes;
    PColExtNodeT extColNodes[PSYS_MAX_EXT_COLLIDERS];
    u16 poolID;
    u8 bSpreadEmission;
    u8 uUserFlags;
    Mat_t localXform;
    Vec3_t emitterVel;
    f32 emitterSpeed;
    f32 xtraEmitAmt;
    f32 fAgeTime;
    Mat_t* pParentXform;
    u32 numParticles; // live: the first numParticles entries of pArray
    u32 maxNumParticles;
    Particle** pArray;
    void* pArrayMemBlock;
    Vec3_t LastEmitterPos;
};

struct ParticleSysParm_t {
    ParticleSysObjT SysDef;
    ColorRampT colorRamp;
};

typedef s32 (*PartObjFunc_t)(ObjHdr_t* obj, s32 param);
typedef void (*PartGenNewFunc_t)(ParticleSysObjT* sys, f32 dt);
typedef void (*PartUpdateFunc_t)(ParticleSysObjT* sys, f32 dt);
typedef void (*PartCheckLivesFunc_t)(ParticleSysObjT* sys);

struct ParticleSysInitParms {
    u32 ObjTypeID; // low 8 bits
    u16 maxNumSystems;
    u16 maxNumPariclesPerSys;
    u16 updatesPerSecond;
    f32 accGrav;
    u8 usePoolHeap;
    u32 poolHeapSize;
    s32 iMaxNumPools;
    partLibOrientT orientType;
    PartObjFunc_t pDrawFunc;
    u8 bUsePriorities;
};

struct partLibCustomBehavior_t {
    PartGenNewFunc_t* pGenNewFunc;
    PartUpdateFunc_t* pUpdateFunc;
    PartCheckLivesFunc_t* pCheckLivesFunc;
    u16 uNum;
    u8 bEnabled;
};

struct partLibStateT {
    u32 ObjTypeID;
    ObjListHdr_t* pSysList;
    PartObjFunc_t pProcFunc;
    PartObjFunc_t pDrawFunc;
    f32 tickLegthSec;
    u16 updatesPerSec;
    u8 bUsePriorities;
    u8 bDiscreetUpdate;
    u8 useGlobalXform;
    u8 isInit;
    partLibOrientT orientType;
    Mat_t globalXform;
    u16 maxNumSystems, maxParticlesPerSystem;
    u8 usePoolHeap;
    u32 poolHeapSize;
    u32 poolHeapID;
    s32 iMaxNumPools;
    f32 accGrav;
    Vec3_t gravVec;
    u32 randomSeed;
    void* pRandStream;
    partLibCustomBehavior_t CustomBehavior;
};
extern partLibStateT partLibState;
// Emission and lifespan factor of speed-compensated systems: emitter speed x
// coefficient + 1, set by each update of such a system.
extern f32 gSysSpeedCompVal;

struct ParticlePoolT {
    u16 numSystems;
    ParticleSysObjT* psysList[PSYS_POOL_MAX_SYSTEMS]; // borrowed first
    u16 numAvailable;
    u16 numBorrowed;
    ParticleSysParm_t poolParm;
};
struct ParticlePoolManagerT {
    ParticlePoolT* pPoolArray;
    u8* pPoolReg; // 1: slot in use
    u16 numReg;
};
extern ParticlePoolManagerT worldPoolMan;

// ---------------------------------------------------------------- library
// False (nothing started) when the object type cannot be registered or a
// table cannot be allocated.
bool ParticleLibInit(ParticleSysInitParms* parms);
void ParticleLibShutdown(void);
void ParticleLibSetTickLength(u16 updatesPerSec);
f32 ParticleLibGetTickLengthSec(void);
u16 ParticleLibGetUpdatesPerSec(void);
ObjListHdr_t* ParticleLibGetSysList(void);
partLibOrientT ParticleLibGetOrientation(void);
f32 ParticleGetRandom(void);

// -1 when numSys is 0 or above 32, every slot is in use, or the systems
// cannot all be made (nothing is then created).
s32 ParticlePoolCreate(u16 numSys, ParticleSysParm_t* parm);
ParticleSysObjT* ParticlePoolBorrow(u16 poolID, u8 unused);
void ParticlePoolReturn(ParticleSysObjT* sys);
void ParticlePoolResetAll(u16 poolID);

void ParticleObjInitParms(ParticleSysObjT* sys, ParticleSysParm_t* parm);
void ParticleObjInitState(ParticleSysObjT* sys);
s32 ParticleObjUpdate(ObjHdr_t* obj, s32 NumTicks);
// The lives check: with count 0 kills every particle at the end of its life;
// with count c expires the c particles nearest to it, step dt at a time.
void ParticleCheckLives(ParticleSysObjT* sys, u32 count, f32 dt);

void ParticleLibInitCustomBehavior(u16 num);
void ParticleLibShutdownCustomBehavior(void);
void ParticleLibCustomSetGenNewFunc(PartGenNewFunc_t fn, u16 index);
void ParticleLibCustomSetUpdateFunc(PartUpdateFunc_t fn, u16 index);

f32 PSysRenderCalcParticleScale(const ParticleSysObjT* sys, const Particle* p);

void _particleObjAdd(ObjHdr_t* obj, void* parm);
void _particleObjDel(ObjHdr_t* obj);

// ---------------------------------------------------------------- emitters
void EmitterInitParms(ParticleSysObjT* sys, ParticleSysParm_t* parm);
void EmitterPrecalcDependantVals(ParticleSysObjT* sys);
void EmitterGetNewPos(Vec3_t* out, ParticleSysObjT* sys);
void EmitterGetNewDir(Vec3_t* out, ParticleSysObjT* sys);

// ---------------------------------------------------------------- collisions
void PsysColInitParms(ParticleSysObjT* sys, ParticleSysParm_t* parm);
void PsysColPrecalcDependantVals(ParticleSysObjT* sys);
void PsysColCalcCollision(ParticleSysObjT* sys, Particle* p);
// The collider's index, or -1 when the system already holds 8.
s32 PsysColExtAdd(ParticleSysObjT* sys, const PColExtNodeT* node);
void PsysColExtClearAll(ParticleSysObjT* sys);
void PSysBreakParticle(Particle* parent, ParticleSysObjT* sys);

// ---------------------------------------------------------------- colour ramps
void ColorRampInitParms(ColorRampT* ramp, const ColorRampParmT* parm);
ColorRampT* ColorRampCopy(const ColorRampT* src, ColorRampT* dst);
u32 ColorRampEval(const ColorRampT* ramp, f32 t, Vec3_t* dstColor, u32 uColor);

// ---------------------------------------------------------------- parameter file
// Reads one parameter file image of `size` bytes into *pSysParm, which is
// cleared first. isLilEnd nonzero reads numbers as stored (host order: on
// this little-endian host the game's little-endian files take 1); 0 reverses
// every field of two or more bytes. True when a whole set was read; a short
// image or a colour ramp of more than 32 nodes leaves the set cleared.
bool ParticleParmLoad(ParticleSysParm_t* pSysParm, const void* data, u32 size, u8 isLilEnd);

// Parameter file layout.
enum : u32 {
    PSYS_PARM_RAMP_BODY = 112,
    PSYS_PARM_OLD_RAMP_END = 754,
    PSYS_PARM_TAIL_SIZE = 551, // from the ramp's end to the file's end
};
