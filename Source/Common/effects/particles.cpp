// The particle manager: one pool of ready-made systems per particle kind,
// sized from the database for the number of local players and made from the
// kind's parameter set in "effect.dat"; systems are handed out to the race
// events, moved once per frame at the race's time scale and listed for the
// particle pass. A race never allocates a system.
#include "effects/particlesys.h"

#include <cstring>

#include "DS.h"
#include "Matrix.h"
#include "Mem.h"
#include "Object.h"
#include "Resource.h"
#include "Sort.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gametime/gametime.h"
#include "resourceman/resourceman.h"

// ---------------------------------------------------------------- state

const ParticleResParm_t _ParticleRes[PARTICLETYPE_TOTAL] = {
#define R(i)                                                                                                 \
    { ParticleTypeE(i), i }
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12),
    R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25),
    R(26), R(27), R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38),
    R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49),
#undef R
};

// Maps a kind to its pool number. ParticlesInit and ParticlesShutdown fill it with
// PARTICLES_NO_POOL, which also marks kinds whose pool could not be made.
u16 _PartPools[PARTICLETYPE_TOTAL];
void* ParticlesRes;
// maxNumSystems is a placeholder until ParticlesInit writes the database total into it, which has
// to happen before ParticleLibInit.
ParticleSysInitParms _PSysInitParms = {8,
                                       0,
                                       PARTICLES_MAX_PER_SYS,
                                       u16(GAMETICKS_PER_SECOND),
                                       32.0f,
                                       1,
                                       PARTICLES_POOL_HEAP_SIZE,
                                       s32(PARTICLETYPE_TOTAL),
                                       PLIB_SPACE_Z_UP,
                                       LLParticlesDraw,
                                       0};
// One collision plane per pool, not per system, kept in the space before the parent's matrix is
// applied. A later ParticleAdd from the same pool overwrites it.
ParticlesColPlane_t* _Particles_pColPlaneArray;
// The systems updated this frame: uNumSys is the capacity of the list and uNumActive the part in
// use.
ParticlesSysCache_t _Particles_SysCache;
// One matrix slot per system, by its place in the library's list, for poses that outlive their
// owner.
Mat_t* _Particles_pOwnerPoses;
AnimTexRes _AnimTexRes[PARTICLES_NUM_ANIMTEX];
AnimTexObj_t* _pAnimTexObj[PARTICLES_NUM_ANIMTEX];
u8 _Particles_bInit;
// Starting values only; ParticlesInit replaces both with the library's own.
f32 _Particles_fTickLengthSec = 1.0f / f32(GAMETICKS_PER_SECOND);
f32 _Particles_fUpdatesPerSec = f32(GAMETICKS_PER_SECOND);
RoosterTailComplex_t _apsActiveRoosterTails[PARTICLES_NUM_ROOSTER_TAILS];
u8 Particles_abRequestNewRoosterTails[PARTICLES_NUM_ROOSTER_TAILS];
ParticleLimitsDef_t* _ParticleLimits_pDef;
u8 _ParticleLimits_bInit;

namespace {

void ClearRoosterTails() {
    std::memset(_apsActiveRoosterTails, 0, sizeof _apsActiveRoosterTails);
    std::memset(Particles_abRequestNewRoosterTails, 0, sizeof Particles_abRequestNewRoosterTails);
}

s32 _PartSortCompare(void* a, void* b) {
    // The subtraction cannot overflow here, because the ids compared are resource numbers from 0
    // to 49.
    return *static_cast<s32*>(a) - *static_cast<s32*>(b);
}

Mat_t& Top() {
    return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}

// Matrices are rows of four, with the translation in elements 3, 7 and 11. XformDir leaves those
// out, as a direction or normal must not shift with position.
Vec3_t XformPoint(const Mat_t& m, const Vec3_t& p) {
    return {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz + m.m[3],
            m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz + m.m[7],
            m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz + m.m[11]};
}
Vec3_t XformDir(const Mat_t& m, const Vec3_t& p) {
    return {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz, m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz,
            m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz};
}

// A plane kept as normal then point in the first six floats of the
// collision block.
void PutPlane(ParticleSysObjT* s, const Vec3_t& n, const Vec3_t& p) {
    s->collisionData.plane.planeNorm = n;
    s->collisionData.plane.planePoint = p;
}

// One pool per database row for this player count, made from the kind's
// parameter set; the sets are read in file order. Rows past the 50th are
// ignored.
void _partCreatePools(u32 n) {
    VDbExprCursor_t cursor = {0, 0, 0xFFFFFFFF, nullptr};
    VDbReturn_t ret = {};
    if (VDbCompilePerformOp(&ret,
                            "declare \x8a cursor for select 'RAPN' from 'YSCP' where 'LPMN' = \x85 order by "
                            "'YSCP'.'YTRP'\n",
                            &cursor, n) != VDB_ERROR_NONE) {
        // The cursor is destroyed on the failure path too. The allocation flags have not been
        // changed yet, so there is nothing to restore.
        VDbSQLDestroyCursor(&cursor);
        return;
    }
    u32 rows = ret.rowsAffected;
    // Bounds the row index for both ids and _ParticleRes.
    if (rows > PARTICLETYPE_TOTAL) rows = PARTICLETYPE_TOTAL;
    // The extra flag applies to the loads and pool creation below, and the old flags are put back
    // at the end; a new early return in between would have to restore them as well.
    const u32 oldFlags = ResGetMemAllocFlags();
    ResSetMemFlags(oldFlags | 4);
    s32 ids[PARTICLETYPE_TOTAL];
    for (u32 i = 0; i < rows; i++)
        ids[i] = _ParticleRes[i].ResID;
    // Only this copy of the ids is sorted, to read the file in order. _ParticleRes stays as it is
    // because its index must match the row number.
    if (rows > 1) SortArray(SORT_TYPE_BUBBLE, ids, rows, sizeof(s32), _PartSortCompare, nullptr, nullptr, 0);
    for (u32 i = 0; i < rows; i++)
        ResLoad(ParticlesRes, ids[i], 1);
    for (u32 i = 0; i < rows; i++) {
        // Rows are matched to kinds purely by position: row 3 gives the count for kind 3. The
        // query's ordering therefore matters. A failed fetch skips the row and leaves that kind
        // without a pool.
        cursor.CurrentRow = u16(i);
        u32 count = 0;
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'YSCP'.'RAPN' into \x85\n", &cursor, &count) !=
            VDB_ERROR_NONE)
            continue;
        const s32 id = _ParticleRes[i].ResID;
        void* data = ResLoad(ParticlesRes, id, 1);
        const u32 size = data ? ResGetSize(ParticlesRes, id) : 0;
        static ParticleSysParm_t s_parm;
        if (!data || !ParticleParmLoad(&s_parm, data, size, 1)) continue;
        const s32 pool = ParticlePoolCreate(u16(count), &s_parm);
        // A pool number outside this range is not recorded, so the kind keeps PARTICLES_NO_POOL
        // and cannot be borrowed from.
        if (pool >= 0 && pool < s32(PARTICLETYPE_TOTAL)) _PartPools[i] = u16(pool);
    }
    for (u32 i = 0; i < rows; i++)
        ResUnLoad(ParticlesRes, ids[i]);
    ResSetMemFlags(oldFlags);
    VDbSQLDestroyCursor(&cursor);
}

} // namespace

// ---------------------------------------------------------------- start and stop

u16 ParticlesPoolOf(s32 type) {
    // An unknown kind gets the same answer as a kind without a pool, so callers need only one
    // test.
    if (type < 0 || type >= s32(PARTICLETYPE_TOTAL)) return PARTICLES_NO_POOL;
    return _PartPools[type];
}

// Safe to repeat: a second call does nothing until ParticlesShutdown has run. The order matters,
// because the library needs the system total, the pools need the library and textures, the custom
// behaviours need the pool numbers, and the cache is sized from the systems that were really made.
void ParticlesInit(u32 numPlayersLocal) {
    if (_Particles_bInit) return;
    _Particles_pColPlaneArray = static_cast<ParticlesColPlane_t*>(
        MemAllocMem(PARTICLETYPE_TOTAL * u32(sizeof(ParticlesColPlane_t)), MEM_FLAG_ALIGN32, 0));
    // If the allocation failed, the pointer stays null and the plane handling elsewhere is
    // skipped.
    if (_Particles_pColPlaneArray)
        for (u32 i = 0; i < PARTICLETYPE_TOTAL; i++)
            _Particles_pColPlaneArray[i] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    for (u16& p : _PartPools)
        p = PARTICLES_NO_POOL;
    // The textures come before the pools: a system takes the texture its
    // parameter set names when it is made.
    ParticlesRes = ResManGetResource(RESFILE_EFFECT);
    for (u32 i = 0; i < PARTICLES_NUM_ANIMTEX; i++)
        _AnimTexRes[i] = {ParticlesRes, s32(PARTICLES_ANIMTEX_FIRST_RES + i)};
    LLParticlesLoadAnimTexLib(_AnimTexRes, _pAnimTexObj, ParticlesRes);
    ClearRoosterTails();
    u16 total = 0;
    // If the query stores nothing, the total stays 0.
    VDbCompilePerformOp(nullptr, "select sum('RAPN') into \x84 from 'YSCP' where 'LPMN' = \x85\n", &total,
                        numPlayersLocal);
    _PSysInitParms.maxNumSystems = total;
    _PSysInitParms.poolHeapSize = PARTICLES_POOL_HEAP_SIZE;
    // When the library fails to start, initialization still completes, but no kind has a pool and
    // ParticleAdd returns null.
    if (ParticleLibInit(&_PSysInitParms)) {
        _partCreatePools(numPlayersLocal);
        _ParticlesInitCustomBehavior();
    }
    // Counts the library's actual systems, since failed rows can leave fewer than the database
    // total.
    u32 count = 0;
    if (ObjListHdr_t* list = ParticleLibGetSysList())
        for (void* n = DSGetListNode(list->pList, DS_NODE_FIRST); n; n = DSNextListNode(list->pList, n))
            count++;
    _Particles_SysCache.uNumSys = u16(count);
    _Particles_SysCache.uNumActive = 0;
    _Particles_SysCache.pList = count ? static_cast<ParticleSysObjT**>(MemAllocMem(
                                            count * u32(sizeof(ParticleSysObjT*)), MEM_FLAG_ALIGN32, 0))
                                      : nullptr;
    // Without a list the capacity must be 0, or ParticlesUpdateAll would write through a null
    // pointer. It also means no owner poses are allocated.
    if (!_Particles_SysCache.pList) _Particles_SysCache.uNumSys = 0;
    _Particles_pOwnerPoses = _Particles_SysCache.uNumSys
                                 ? static_cast<Mat_t*>(MemAllocMem(
                                       _Particles_SysCache.uNumSys * u32(sizeof(Mat_t)), MEM_FLAG_ALIGN32, 0))
                                 : nullptr;
    LLParticlesInit();
    _Particles_fTickLengthSec = ParticleLibGetTickLengthSec();
    _Particles_fUpdatesPerSec = f32(ParticleLibGetUpdatesPerSec());
    _Particles_bInit = 1;
}

// The library goes down before the list and poses are freed, since its systems may point into the
// pose array. The flag is cleared last, which allows a new ParticlesInit.
void ParticlesShutdown(void) {
    if (!_Particles_bInit) return;
    ParticleLibShutdownCustomBehavior();
    LLParticlesUnLoadAnimTexLib(_pAnimTexObj);
    ParticleLibShutdown();
    for (u16& p : _PartPools)
        p = PARTICLES_NO_POOL;
    if (_Particles_SysCache.pList) MemFree(_Particles_SysCache.pList);
    _Particles_SysCache = {};
    if (_Particles_pOwnerPoses) MemFree(_Particles_pOwnerPoses);
    _Particles_pOwnerPoses = nullptr;
    LLParticlesShutdown();
    if (_Particles_pColPlaneArray) MemFree(_Particles_pColPlaneArray);
    _Particles_pColPlaneArray = nullptr;
    _Particles_bInit = 0;
}

u8 ParticleIsInit(void) {
    return _Particles_bInit;
}

// ---------------------------------------------------------------- systems

ParticleSysObjT* ParticleAdd(Particles_parm_t* p, u8 bIsWorldSystem, u8 parent) {
    // Null is the normal answer when particles are not running, the kind has no pool or the pool
    // has nothing to lend, so callers must check for it.
    if (!_Particles_bInit || !p) return nullptr;
    const u16 pool = ParticlesPoolOf(p->Type);
    if (pool == PARTICLES_NO_POOL) return nullptr;
    ParticleSysObjT* s = ParticlePoolBorrow(pool, bIsWorldSystem);
    if (!s) return nullptr;
    // Only the pointer is kept, so the matrix must outlive the system or be announced to
    // ParticlesOwnerGone before it goes away.
    s->pParentXform = p->pWorldMat;
    s->hasParentXform = parent;
    // Spread emission needs a starting point; the owner's current position keeps the first tick
    // from spreading particles from wherever the system was last used.
    if (p->pWorldMat && s->emitterType != PET_LINESEG) {
        s->bSpreadEmission = 1;
        s->LastEmitterPos = {p->pWorldMat->m[3], p->pWorldMat->m[7], p->pWorldMat->m[11]};
    }
    // The caller's matrix is Z-up: turned into the library's Y-up space.
    MatPushUnit();
    if (p->pLocalMat) {
        // The three-quarter turn before the caller's matrix and the quarter turn after it add up
        // to a full turn, so an identity local matrix changes nothing.
        MatRotX(3 * MATH_ANGLE_QUARTERTURN);
        Mat_t m;
        MatMulMatrices4x4(&m, &Top(), p->pLocalMat);
        Top() = m;
        MatRotX(MATH_ANGLE_QUARTERTURN);
    }
    // The system's existing local transform is applied on top of the caller's, and the combined
    // matrix replaces it.
    if (s->useLocalXform) {
        Mat_t m;
        MatMulMatrices4x4(&m, &Top(), &s->localXform);
        Top() = m;
    }
    s->localXform = Top();
    s->useLocalXform = 1;
    MatPop();
    // Clears the extra planes of the previous use before this caller's are added.
    PsysColExtClearAll(s);
    for (u32 i = 0; i < p->NumColPlanes && p->pPlaneArray; i++) {
        PColExtNodeT node = {};
        node.colType = PCOL_PLANE;
        node.colData.planeData.planeEq = p->pPlaneArray[i];
        PsysColExtAdd(s, &node);
    }
    if (s->collisionType == PCOL_PLANE && _Particles_pColPlaneArray && s->poolID < PARTICLETYPE_TOTAL) {
        MatPushUnit();
        // The same quarter turn and local transform that the emitters use, without the parent.
        // ParticlesUpdateAll adds the parent's matrix each frame, so the plane moves with its
        // owner.
        MatRotX(MATH_ANGLE_QUARTERTURN);
        Mat_t m;
        MatMulMatrices4x4(&m, &Top(), &s->localXform);
        MatPop();
        ParticlesColPlane_t& e = _Particles_pColPlaneArray[s->poolID];
        e.Normal = XformDir(m, s->collisionData.plane.planeNorm);
        e.Point = XformPoint(m, s->collisionData.plane.planePoint);
    }
    return s;
}

void ParticleDel(ParticleSysObjT* sys) {
    // The active test keeps a system that is already back in its pool from being returned twice.
    if (sys && sys->active) ParticlePoolReturn(sys);
}

void ParticleAutoDelZeroEmit(ParticleSysObjT* sys) {
    if (!sys) return;
    sys->controllerType = PCT_SELF;
    sys->termCond = PTERM_TIMED;
    sys->termVal = 0.0f;
    sys->particlesPerSec = 0.0f;
    // Cleared as well because the distance-based smoke takes its density from emitterSpeed, not
    // from particlesPerSec.
    sys->emitterSpeed = 0.0f;
}

// Slow motion runs more, shorter particle ticks per game tick.
void ParticlesUpdateAll(s32 iTicks) {
    if (!_Particles_bInit) return;
    f32 scale = GameTime_fTimeScale;
    // The negated test also catches a NaN, and the floor keeps the division below from dividing by
    // zero.
    if (!(scale >= 0.0001f)) scale = 0.0001f;
    // At half speed the updates per second double, so each tick is half as long and the same
    // iTicks covers half the time.
    const f32 ups = f32(GAMETICKS_PER_SECOND) / scale;
    ParticleLibSetTickLength(u16(ups < 4294967296.0f ? u32(ups) : 0xFFFFFFFFu));
    u32 n = 0;
    ObjListHdr_t* list = ParticleLibGetSysList();
    if (list) {
        const DSListWalk walk(list->pList);
        for (void* node = walk.First(); node; node = walk.Next(node)) {
            auto* s = *static_cast<ParticleSysObjT**>(node);
            if (!s || !s->active) continue;
            // The plane is placed before the system is updated, so its collisions use the owner's
            // current pose.
            if (s->collisionType == PCOL_PLANE && _Particles_pColPlaneArray &&
                s->poolID < PARTICLETYPE_TOTAL) {
                const ParticlesColPlane_t& e = _Particles_pColPlaneArray[s->poolID];
                if (s->hasParentXform && s->pParentXform)
                    PutPlane(s, XformDir(*s->pParentXform, e.Normal), XformPoint(*s->pParentXform, e.Point));
                else
                    PutPlane(s, e.Normal, e.Point);
            }
            ParticleObjUpdate(&s->header, iTicks);
            // The capacity check keeps the list in bounds; a system that does not fit is still
            // updated, just not listed.
            if (n < _Particles_SysCache.uNumSys) _Particles_SysCache.pList[n++] = s;
        }
    }
    _Particles_SysCache.uNumActive = u16(n);
}

// A system keeps reading its owner's matrix (drawn in the owner's space, or
// emitting from it) for as long as it runs, and an effect that ends its
// emission outlives its owner: such a system takes a copy of the owner's
// last pose, so it stays where the owner was. One that only its owner would
// have stopped ends its emission, so it dies out and goes back to its pool.
// An idle system just forgets.
void ParticlesOwnerGone(const Mat_t* owner) {
    // Must run while the owner's matrix is still valid, because the pose is copied from it below.
    ObjListHdr_t* list = _Particles_bInit && owner ? ParticleLibGetSysList() : nullptr;
    if (!list) return;
    // Counts every node, skipped ones included, so that a system's slot matches its place in the
    // list. Two systems would share a slot if the list were reordered while poses are in use.
    u32 i = 0;
    for (void* node = DSGetListNode(list->pList, DS_NODE_FIRST); node;
         node = DSNextListNode(list->pList, node), i++) {
        auto* s = *static_cast<ParticleSysObjT**>(node);
        if (!s || s->pParentXform != owner) continue;
        if (s->active && _Particles_pOwnerPoses && i < _Particles_SysCache.uNumSys) {
            _Particles_pOwnerPoses[i] = *owner;
            s->pParentXform = &_Particles_pOwnerPoses[i];
            // A system that already controls itself and has an end condition is left to finish by
            // its own rules.
            if (s->controllerType != PCT_SELF || s->termCond == PTERM_NONE) {
                s->controllerType = PCT_SELF;
                s->termCond = PTERM_EMISSION;
                s->termVal = 0.0f;
                s->particlesPerSec = 0.0f;
            }
        } else {
            // Also taken by an active system with no pose slot: it loses its parent rather than
            // keep a pointer to a matrix that is going away.
            s->pParentXform = nullptr;
            s->hasParentXform = 0;
        }
    }
}

// A car's systems hang on its body's matrix, and the flame trail may hold it.
void ParticlesCarGone(Car_t* car) {
    // Has to be called before the car's physics object is released, since the matrix is read
    // through it.
    if (!car) return;
    FlameTrailStop(car);
    if (car->pPhysObj) ParticlesOwnerGone(&car->pPhysObj->OrientPos);
}

void ParticlesResetAllDefault(void) {
    FlameTrailReset();
    for (u32 i = 0; i < PARTICLETYPE_TOTAL; i++) {
        // The pools are touched only while the manager is running, so the reset can also be called
        // before ParticlesInit or after ParticlesShutdown.
        if (_Particles_bInit && _PartPools[i] != PARTICLES_NO_POOL) ParticlePoolResetAll(_PartPools[i]);
        LLParticlesResetBuffer();
    }
    ClearRoosterTails();
}

// ---------------------------------------------------------------- limits

void ParticleLimitsInit(void) {
    if (_ParticleLimits_bInit) return;
    _ParticleLimits_pDef =
        static_cast<ParticleLimitsDef_t*>(MemAllocMem(u32(sizeof(ParticleLimitsDef_t)), 0, 0));
    // A failed allocation leaves the flag at 0, so a later call tries again.
    if (!_ParticleLimits_pDef) return;
    std::memset(static_cast<void*>(_ParticleLimits_pDef), 0, sizeof(ParticleLimitsDef_t));
    _ParticleLimits_bInit = 1;
}

void ParticleLimitsShutdown(void) {
    // Works without a prior init and can be repeated, because the pointer is tested and then
    // cleared.
    if (_ParticleLimits_pDef) MemFree(_ParticleLimits_pDef);
    _ParticleLimits_pDef = nullptr;
    _ParticleLimits_bInit = 0;
}
