// Particle library: start-up, the object type and list, pools, borrowing and
// returning, self control, forces, integration, emission and the lives check.
#include "Maths.h"
#include "Mem.h"
#include "ParticleLib.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// Simulates particle systems that live as objects on one list, each advanced by ParticleObjUpdate.
// ParticleLibInit must run first; ParticlePoolCreate then makes systems that wait inactive until
// ParticlePoolBorrow starts them. A pass of the update runs self control, the lives check, forces,
// integration and emission in that order. In pArray the first numParticles pointers are the live
// particles and the rest are free slots, so birth and death only move that border. partLibState
// and worldPoolMan are shared by the whole library.
partLibStateT partLibState = {};
// pPoolReg holds one byte per pool slot, nonzero while the slot is taken; pPoolArray holds the
// pools under the same index.
ParticlePoolManagerT worldPoolMan = {};
// Shared by the systems, but rewritten by ParticleObjUpdate before a system with useSpeedComp
// reads it, so it holds that system's own factor during its update.
f32 gSysSpeedCompVal = 1.0f;

namespace {

// ---------------------------------------------------------------- helpers

s32 _UpdateAdapter(void* obj, s32 ticks) {
    return ParticleObjUpdate(static_cast<ObjHdr_t*>(obj), ticks);
}
s32 _DrawAdapter(void* obj, s32 param) {
    return partLibState.pDrawFunc ? partLibState.pDrawFunc(static_cast<ObjHdr_t*>(obj), param) : 0;
}
void _AddAdapter(void* obj, void* parm) {
    _particleObjAdd(static_cast<ObjHdr_t*>(obj), parm);
}
void _DelAdapter(void* obj) {
    _particleObjDel(static_cast<ObjHdr_t*>(obj));
}

// Object headers store the type in one byte, so the low byte is what counts.
u8 _TypeID() {
    return u8(partLibState.ObjTypeID & 0xFF);
}

// Point p through m (rotation and translation) or through its rotation only.
Vec3_t _XformPoint(const Mat_t& m, const Vec3_t& p) {
    // The matrix is read by rows, with the translation in m[3], m[7] and m[11].
    return {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz + m.m[3],
            m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz + m.m[7],
            m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz + m.m[11]};
}
Vec3_t _XformDir(const Mat_t& m, const Vec3_t& p) {
    return {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz, m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz,
            m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz};
}

s32 _DegreesToAngle(f32 deg) {
    return MathF32ToS32(deg * MATH_ANGLE_UNITS / MATH_DEGREES);
}

// x in range r: x + r x (2 rand - 1).
f32 _InRange(f32 x, f32 r) {
    return x + r * (2.0f * ParticleGetRandom() - 1.0f);
}

// A 16-bit count from a float amount: truncated, nothing below zero.
u32 _Count16(f32 amount) {
    // The negated test also sends NaN to 0. Converting NaN or an out-of-range float to an integer
    // is undefined in C++, hence the cap below as well.
    if (!(amount > 0.0f)) return 0;
    if (amount >= 65535.0f) return 0xFFFF;
    return u32(amount);
}

u32 _F32ToU32(f32 v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return u32(v);
}

// The smaller of the array's capacity and the system's own limit: 200 slots with a limit of 50
// give 50.
u32 _Limit(const ParticleSysObjT* sys) {
    u32 limit = sys->maxNumParticles;
    if (sys->useParticleLimit && sys->particleLimit < limit) limit = sys->particleLimit;
    return limit;
}

// isInit is tested first, because pPoolReg is null before start-up.
bool _PoolValid(u16 poolID) {
    return partLibState.isInit && s32(poolID) < partLibState.iMaxNumPools && worldPoolMan.pPoolReg[poolID];
}

// Takes an object out of the system list (and back to its type's pool when
// it is in no other list).
void _RemoveFromList(ParticleSysObjT* sys) {
    void* list = partLibState.pSysList->pList;
    for (void* n = DSGetListNode(list, DS_NODE_FIRST); n; n = DSNextListNode(list, n)) {
        if (*static_cast<void**>(n) != sys) continue;
        // The node goes before the object does, and the function returns at once, so the loop does
        // not step on from a deleted node.
        DSDelListNode(list, n);
        if (--sys->header.NumLists == 0) ObjDel(sys);
        return;
    }
}

// The emission matrix: parent, global and local transforms in that order.
bool _EmissionMatrix(const ParticleSysObjT* sys, Mat_t* out) {
    // Reports whether a transform took part. If none did, out is still the unit matrix, so it may
    // be used either way and the caller can skip the multiplications.
    bool any = false;
    MatMakeUnitMatrix(out);
    if (sys->hasParentXform && sys->pParentXform) {
        *out = *sys->pParentXform;
        any = true;
    }
    if (partLibState.useGlobalXform) {
        Mat_t t;
        MatMulMatrices4x4(&t, out, &partLibState.globalXform);
        *out = t;
        any = true;
    }
    if (sys->useLocalXform) {
        Mat_t t;
        MatMulMatrices4x4(&t, out, &sys->localXform);
        *out = t;
        any = true;
    }
    return any;
}

// ---------------------------------------------------------------- per-frame work

void _SelfControl(ParticleSysObjT* sys, f32 dt) {
    // The rate drifts by dPPS per second inside minPPS to maxPPS: 100 with dPPS -50 is 95 after
    // 0.1 seconds.
    if (sys->dPPS != 0.0f) {
        sys->particlesPerSec += sys->dPPS * dt;
        if (sys->particlesPerSec < sys->minPPS)
            sys->particlesPerSec = sys->minPPS;
        else if (sys->particlesPerSec > sys->maxPPS)
            sys->particlesPerSec = sys->maxPPS;
    }
    bool end = false;
    if (sys->termCond == PTERM_TIMED) {
        // termVal counts ticks here: 120 ticks at 60 updates per second are 2 seconds. The rate is
        // zeroed again on each later pass, since the drift above may have raised it, and the
        // system ends once its last particle has died.
        if (sys->fAgeTime > sys->termVal * partLibState.tickLegthSec) {
            sys->particlesPerSec = 0.0f;
            end = sys->numParticles == 0;
        }
    } else if (sys->termCond == PTERM_EMISSION) {
        end = sys->particlesPerSec <= sys->termVal && sys->numParticles == 0;
    }
    if (end) {
        sys->active = 0;
        // Returning the system may free its particles, so nothing after this call may touch them.
        // A system outside a pool just stays on the list, inactive.
        if (sys->poolMember) ParticlePoolReturn(sys);
    }
}

// Adds to fS, which _UpdateParticles consumes and clears. Both branches scale gravity by mass and
// the integration divides by it again, so mass cancels out there: gravity -9.8, gravMul 1 and mass
// 2 give a force of -19.6 and an acceleration of -9.8. The gas drag has no mass factor, so heavier
// gas is slowed less. Other motion types get no force here.
void _AddForces(ParticleSysObjT* sys) {
    const Vec3_t& g = partLibState.gravVec;
    if (sys->motionType == PMT_GAS) {
        const f32 lift = sys->mass * sys->bouyancy;
        for (u32 i = 0; i < sys->numParticles; i++) {
            Particle* p = sys->pArray[i];
            p->fS.vx += -g.vx * lift - 0.45f * p->vel.vx;
            p->fS.vy += -g.vy * lift - 0.45f * p->vel.vy;
            p->fS.vz += -g.vz * lift - 0.45f * p->vel.vz;
        }
    } else if (sys->motionType == PMT_SOLID) {
        const f32 k = sys->gravMul * sys->mass;
        for (u32 i = 0; i < sys->numParticles; i++) {
            Particle* p = sys->pArray[i];
            p->fS.vx += g.vx * k;
            p->fS.vy += g.vy * k;
            p->fS.vz += g.vz * k;
        }
    }
}

void _UpdateParticles(ParticleSysObjT* sys, f32 dt) {
    const bool collide = sys->collisionType != PCOL_NONE || sys->numExtColNodes > 0;
    // numParticles is re-read: fragments added by collisions are updated too.
    for (u32 i = 0; i < sys->numParticles; i++) {
        Particle* p = sys->pArray[i];
        // Collision runs before the move, while pos[1] is still the position of the last step;
        // afterwards pos[0] keeps that position and pos[1] moves on.
        if (collide) PsysColCalcCollision(sys, p);
        p->pos[0] = p->pos[1];
        const f32 k = sys->oneOverMass * dt;
        // Velocity is advanced first and the position then uses the new velocity. Swapping the two
        // would change the paths.
        p->vel.vx += p->fS.vx * k;
        p->vel.vy += p->fS.vy * k;
        p->vel.vz += p->fS.vz * k;
        p->pos[1].vx += p->vel.vx * dt;
        p->pos[1].vy += p->vel.vy * dt;
        p->pos[1].vz += p->vel.vz * dt;
        // Forces are added up afresh for the next pass; without this they would pile up.
        p->fS = {0.0f, 0.0f, 0.0f};
        // Grows with age from the base size: size 2, age 0.5 and growth 3 give 2 * (1.5 + 1) = 5.
        if (sys->diffusion) p->diffuseScale = p->size * (p->fAgeTime * sys->diffusionGrowth + 1.0f);
        p->currRoll += dt * p->rollSpeed;
        // Taken before the age advances, so a particle that has just passed ParticleCheckLives
        // gets a fraction below 1.
        p->percentLife = p->fAgeTime / p->fLifespan;
        p->fAgeTime += dt;
        // The age in ticks: 0.5 seconds at 60 updates per second is 30.
        p->age = _F32ToU32(p->fAgeTime * f32(partLibState.updatesPerSec));
    }
}

// Emits n particles in pass `pass` of `passes`.
void _genNewParticles(ParticleSysObjT* sys, u32 n, u32 pass, u32 passes, f32 dt) {
    Mat_t em;
    const bool xform = _EmissionMatrix(sys, &em);
    // Unsigned, so lifespanMax must not be below lifespanMin.
    const u32 range = sys->lifespanMax - sys->lifespanMin;
    EmitterPrecalcDependantVals(sys);
    Vec3_t ext = sys->randEVVec;
    // The random extents are a direction, so they take the rotation but not the translation.
    if (sys->randEmitVel == 1 && xform) ext = _XformDir(em, ext);
    // Spreads births over the step: with n = 4 and dt = 0.02, particles 0 to 3 get head starts of
    // 0, 0.005, 0.01 and 0.015 seconds.
    const f32 spacing = n > 1 ? dt / f32(n) : 0.0f;
    Mat_t basis;
    const bool withBasis = (sys->uUserFlags & PSYS_FLAG_BASIS_VECTORS) != 0;
    if (withBasis) {
        // Borrows the matrix stack to build the rotation; the pop must match the push so that the
        // stack is left as it was. The top is copied out before the pop.
        MatPushUnit();
        MatRotZ(_DegreesToAngle(sys->rollStartRange));
        Mat_t rz = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
        MatPop();
        MatMulMatrices4x4(&basis, &em, &rz);
    }
    const u32 limit = _Limit(sys);
    const bool spread = sys->bSpreadEmission && sys->emitterType != PET_LINESEG;
    // _Emit compares only with the array's capacity, so the particle limit is enforced here and
    // fewer than n may be born.
    for (u32 k = 0; k < n && sys->numParticles < limit; k++) {
        // Takes the first free slot. It joins the live range only when numParticles goes up at the
        // end of the loop body.
        Particle* p = sys->pArray[sys->numParticles];
        Vec3_t pos = {0, 0, 0}, dir = {0, 0, 0};
        EmitterGetNewPos(&pos, sys);
        EmitterGetNewDir(&dir, sys);
        if (xform) {
            pos = _XformPoint(em, pos);
            dir = _XformDir(em, dir);
        }
        if (spread) {
            // Fraction of the way from the last emitter position to the new one, running on across
            // passes: pass 1 of 2 with k = 2 and n = 4 gives (1 + 0.5) / 2 = 0.75.
            const f32 t = (f32(pass) + f32(k) / f32(n)) / f32(passes);
            const Vec3_t& last = sys->LastEmitterPos;
            pos = {last.vx + (pos.vx - last.vx) * t, last.vy + (pos.vy - last.vy) * t,
                   last.vz + (pos.vz - last.vz) * t};
        }
        if (withBasis && p->BasisVectors)
            for (u32 r = 0; r < 3; r++)
                p->BasisVectors[r] = {basis.m[4 * r], basis.m[4 * r + 1], basis.m[4 * r + 2]};
        p->size = _InRange(sys->sizeBase, sys->sizeRange);
        if (p->size < 0.0f) p->size = 0.0f;
        if (sys->renderType == PRT_BITMAP) {
            if (sys->useRoll) {
                p->rollSpeed = _InRange(sys->rollBaseSpeed, sys->rollSpeedRange);
                p->currRoll = _InRange(0.0f, sys->rollStartRange);
            } else {
                p->rollSpeed = 0.0f;
                p->currRoll = 0.0f;
            }
        }
        p->active = 1;
        p->uColorIndex = 0;
        p->fAgeTime = 0.0f;
        p->percentLife = 0.0f;
        p->diffuseScale = 1.0f;
        p->startFrame = sys->useTexture && sys->pAnimDat
                            ? u16(MathGetRandomRange(partLibState.pRandStream, sys->pAnimDat->totalFrames))
                            : 0;
        // The lifespan is drawn in ticks and stored in seconds: 45 ticks at 60 updates per second
        // give 0.75. A speed factor of 1.5 shortens that to 0.5, while _Emit raises the rate by
        // the same factor, so the number alive stays about the same.
        f32 life = f32(sys->lifespanMin + MathGetRandomRange(partLibState.pRandStream, range));
        if (sys->useSpeedComp) life /= gSysSpeedCompVal;
        p->fLifespan = life * partLibState.tickLegthSec;
        const f32 speed = _InRange(sys->speed, sys->speedRange);
        // The emitter's velocity is added on top of the particle's own, so particles inherit its
        // motion.
        p->vel = {dir.vx * speed + sys->emitterVel.vx, dir.vy * speed + sys->emitterVel.vy,
                  dir.vz * speed + sys->emitterVel.vz};
        if (sys->randEmitVel == 1) {
            p->vel.vx += ext.vx * (2.0f * ParticleGetRandom() - 1.0f);
            p->vel.vy += ext.vy * (2.0f * ParticleGetRandom() - 1.0f);
            p->vel.vz += ext.vz * (2.0f * ParticleGetRandom() - 1.0f);
        }
        // Both positions start equal, so a new particle has no movement left over from the slot's
        // previous use.
        p->pos[0] = pos;
        p->pos[1] = pos;
        p->fS = {0.0f, 0.0f, 0.0f};
        if (k > 0) {
            // No forces yet: the particle only moves by its velocity.
            const f32 t = f32(k) * spacing;
            p->pos[1].vx += p->vel.vx * t;
            p->pos[1].vy += p->vel.vy * t;
            p->pos[1].vz += p->vel.vz * t;
        }
        sys->numParticles++;
    }
    // Moved on only after the last pass, so that the passes of one update interpolate from the
    // same start. The point is stored already transformed, as the interpolation above works on
    // transformed positions.
    if (pass + 1 == passes && spread) {
        Vec3_t at = {0, 0, 0};
        EmitterGetNewPos(&at, sys);
        sys->LastEmitterPos = xform ? _XformPoint(em, at) : at;
    }
}

void _Emit(ParticleSysObjT* sys, PartGenNewFunc_t genFn, u32 pass, u32 passes, f32 dt) {
    if (!(sys->particlesPerSec > 0.0f) || sys->pausedEmission) return;
    const u32 capacity = sys->maxNumParticles;
    if (genFn) {
        // A custom generator needs only one free slot to be called and must keep to the capacity
        // itself. The carried fraction is not used on this path.
        if (sys->numParticles < capacity) genFn(sys, dt);
        return;
    }
    f32 rate = sys->particlesPerSec;
    if (sys->useSpeedComp) rate *= gSysSpeedCompVal;
    // The fraction left over is carried to the next pass. At 50 per second and dt 1/60 the amount
    // is 0.833, which emits none; the next is 1.667, which emits one and carries 0.667.
    const f32 amount = rate * dt + sys->xtraEmitAmt;
    u32 n = _Count16(amount);
    if (n > capacity) n = capacity;
    if (n > 0) {
        if (sys->numParticles + n <= capacity) {
            _genNewParticles(sys, n, pass, passes, dt);
        } else if (sys->uUserFlags & PSYS_FLAG_EXPIRE_OLD) {
            // Asks for just the missing room: capacity 100 with 95 alive and n = 10 needs 10 - 5 =
            // 5 deaths. Without the flag the batch is skipped.
            ParticleCheckLives(sys, n - (capacity - sys->numParticles), dt);
            _genNewParticles(sys, n, pass, passes, dt);
        }
    }
    // n is subtracted even when the batch was skipped, so those particles are lost and not owed
    // later. What the clamp to capacity cut off stays in the carry.
    sys->xtraEmitAmt = amount - f32(n);
}

} // namespace

// ---------------------------------------------------------------- library

void ParticleLibSetTickLength(u16 updatesPerSec) {
    partLibState.updatesPerSec = updatesPerSec;
    // A rate of 0 gives a tick length of 0 and so avoids dividing by zero; time then stands still.
    partLibState.tickLegthSec = updatesPerSec ? 1.0f / f32(updatesPerSec) : 0.0f;
}
f32 ParticleLibGetTickLengthSec(void) {
    return partLibState.tickLegthSec;
}
u16 ParticleLibGetUpdatesPerSec(void) {
    return partLibState.updatesPerSec;
}
ObjListHdr_t* ParticleLibGetSysList(void) {
    return partLibState.pSysList;
}
partLibOrientT ParticleLibGetOrientation(void) {
    return partLibState.orientType;
}
f32 ParticleGetRandom(void) {
    return MathGetRandom(partLibState.pRandStream);
}

bool ParticleLibInit(ParticleSysInitParms* parms) {
    if (partLibState.isInit) return false;
    const u8 type = u8(parms->ObjTypeID & 0xFF);
    // The object module must already be running with a free slot for this type; an occupied one is
    // refused, not replaced.
    if (type >= _Obj_NumTypes || _Obj_pTypeList[type].ObjSize != 0 || parms->iMaxNumPools < 0) return false;
    partLibStateT& s = partLibState;
    s = partLibStateT{};
    s.ObjTypeID = parms->ObjTypeID;
    s.maxNumSystems = parms->maxNumSystems;
    s.maxParticlesPerSystem = parms->maxNumPariclesPerSys;
    s.pDrawFunc = parms->pDrawFunc;
    s.bUsePriorities = parms->bUsePriorities;
    s.bDiscreetUpdate = 0;
    s.pProcFunc = ParticleObjUpdate;
    ParticleLibSetTickLength(parms->updatesPerSecond);
    s.randomSeed = MathGetRandomSeed();
    s.pRandStream = MathNewRandomStream(MATH_RAND_FASTLINEAR, s.randomSeed);
    const u32 pools = u32(parms->iMaxNumPools);
    // At least one byte is requested, so that with no pools a null still means that the allocation
    // failed.
    worldPoolMan.pPoolReg = static_cast<u8*>(MemAllocMem(pools ? pools : 1, MEM_FLAG_NO_SMALL_BLOCK, 0));
    worldPoolMan.pPoolArray = static_cast<ParticlePoolT*>(
        MemAllocMem(pools ? pools * u32(sizeof(ParticlePoolT)) : 1, MEM_FLAG_NO_SMALL_BLOCK, 0));
    bool ok = s.pRandStream && worldPoolMan.pPoolReg && worldPoolMan.pPoolArray &&
              ObjNewType_(type, sizeof(ParticleSysObjT), s.maxNumSystems, _AddAdapter, _DelAdapter) == 0;
    if (ok) {
        s.pSysList = ObjNewList(MEM_HEAP_LO, s.maxNumSystems, DS_LIST_LINKEDLIST, nullptr, nullptr, 2,
                                OBJ_PROCMODE_FUNCSFIRST, -1);
        ok = s.pSysList != nullptr;
        // The type is given up here because the shared clean-up below does not know whether it was
        // registered.
        if (!ok) ObjDelType(type);
    }
    if (!ok) {
        if (s.pRandStream) MathDelRandomStream(s.pRandStream);
        if (worldPoolMan.pPoolReg) MemFree(worldPoolMan.pPoolReg);
        if (worldPoolMan.pPoolArray) MemFree(worldPoolMan.pPoolArray);
        worldPoolMan = ParticlePoolManagerT{};
        s = partLibStateT{};
        return false;
    }
    // Index 0 updates and index 1 draws, matching the two functions per type asked for in
    // ObjNewList.
    ObjSetListObjFunc(s.pSysList, type, 0, _UpdateAdapter);
    ObjSetListObjFunc(s.pSysList, type, 1, _DrawAdapter);
    s.usePoolHeap = parms->usePoolHeap;
    s.poolHeapID = 0;
    // Rounded up to a multiple of 16: 100 becomes 112.
    s.poolHeapSize = parms->usePoolHeap ? (parms->poolHeapSize + 15u) & ~15u : 0;
    s.iMaxNumPools = parms->iMaxNumPools;
    std::memset(worldPoolMan.pPoolReg, 0, pools);
    std::memset(static_cast<void*>(worldPoolMan.pPoolArray), 0, pools * sizeof(ParticlePoolT));
    s.accGrav = parms->accGrav;
    s.orientType = parms->orientType;
    const Vec3_t g = {0.0f, -parms->accGrav, 0.0f};
    MatMakeUnitMatrix(&s.globalXform);
    // Z-up worlds turn emission by a quarter turn about X. Gravity goes through the same matrix
    // below, so the two stay consistent.
    if (parms->orientType == PLIB_SPACE_Z_UP) {
        s.useGlobalXform = 1;
        MatPushUnit();
        MatRotX(MATH_ANGLE_QUARTERTURN);
        s.globalXform = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
        MatPop();
    }
    s.gravVec = _XformDir(s.globalXform, g);
    s.CustomBehavior = partLibCustomBehavior_t{};
    // Set last, because the pool functions take it as the sign that the tables are ready.
    s.isInit = 1;
    return true;
}

void ParticleLibShutdown(void) {
    if (!partLibState.isInit) return;
    MemFree(worldPoolMan.pPoolReg);
    MemFree(worldPoolMan.pPoolArray);
    worldPoolMan = ParticlePoolManagerT{};
    ParticleLibShutdownCustomBehavior();
    // Must come before ObjDelType, since the list returns its systems to that type's node pool.
    // The pool tables could go earlier because they only refer to systems and do not own them.
    ObjDelList(partLibState.pSysList); // frees each system's particles
    ObjDelType(_TypeID());
    MathDelRandomStream(partLibState.pRandStream);
    partLibState = partLibStateT{};
    partLibState.gravVec = {0.0f, -1.0f, 0.0f};
    MatMakeUnitMatrix(&partLibState.globalXform);
}

// ---------------------------------------------------------------- systems

void _particleObjAdd(ObjHdr_t* obj, void* p) {
    // Called through ObjNew with the object zeroed. It cannot report failure: an early return
    // leaves pArray null and active 0, which ParticlePoolCreate looks for.
    auto* sys = reinterpret_cast<ParticleSysObjT*>(obj);
    auto* parm = static_cast<ParticleSysParm_t*>(p);
    const u32 cap = parm && parm->SysDef.useParticleLimit ? parm->SysDef.particleLimit
                                                          : partLibState.maxParticlesPerSystem;
    if (cap) {
        // The capacity comes from a file: refuse what no heap could hold.
        if (u64(cap) * (sizeof(Particle*) + sizeof(Particle)) >= (u64(1) << 31)) return;
        // Lent systems take their particles from the pool heap: a file's
        // capacity whose particles could never fit there is refused too.
        if (parm && parm->SysDef.useParticleLimit && partLibState.usePoolHeap &&
            u64(cap) * sizeof(Particle) > partLibState.poolHeapSize)
            return;
        sys->pArray =
            static_cast<Particle**>(MemAllocMem(cap * u32(sizeof(Particle*)), MEM_FLAG_NO_SMALL_BLOCK, 0));
        if (!sys->pArray) return;
        std::memset(sys->pArray, 0, cap * sizeof(Particle*));
        // With a pool heap only the pointer table is made here; ParticlePoolBorrow supplies the
        // particles for as long as the system is lent.
        if (!partLibState.usePoolHeap) {
            auto* block =
                static_cast<Particle*>(MemAllocMem(cap * u32(sizeof(Particle)), MEM_FLAG_NO_SMALL_BLOCK, 0));
            if (!block) {
                MemFree(sys->pArray);
                sys->pArray = nullptr;
                return;
            }
            std::memset(static_cast<void*>(block), 0, cap * sizeof(Particle));
            sys->pArrayMemBlock = block;
            for (u32 i = 0; i < cap; i++)
                sys->pArray[i] = &block[i];
        }
    }
    sys->maxNumParticles = cap;
    if (parm) {
        ParticleObjInitParms(sys, parm);
        ParticleObjInitState(sys);
        std::memcpy(sys->texName, parm->SysDef.texName, sizeof sys->texName);
        // Comes after ParticleObjInitParms, which keeps the system's own texture fields. If no
        // texture is found, the name from the settings stays.
        if (AnimTexObj_t* tex = AnimTexGetByName(parm->SysDef.texName)) {
            sys->pAnimDat = tex;
            sys->useTexture = 1;
            std::memcpy(sys->texName, tex->name, sizeof sys->texName);
        }
    }
    sys->active = 1;
}

void _particleObjDel(ObjHdr_t* obj) {
    auto* sys = reinterpret_cast<ParticleSysObjT*>(obj);
    // Both pointers are tested, since a system may be half made or, with a pool heap, hold no
    // particles at the moment.
    if (sys->pArrayMemBlock) MemFree(sys->pArrayMemBlock);
    if (sys->pArray) MemFree(sys->pArray);
    sys->pArrayMemBlock = nullptr;
    sys->pArray = nullptr;
}

void ParticleObjInitParms(ParticleSysObjT* sys, ParticleSysParm_t* parm) {
    const ParticleSysObjT& d = parm->SysDef;
    // The settings block, less the texture fields the system keeps.
    const u8 useTexture = sys->useTexture, existPriority = sys->uExistPriority;
    char texName[32];
    std::memcpy(texName, sys->texName, sizeof texName);
    // Copies the bytes from version up to but not including pAnimDat, so the order of fields in
    // ParticleSysObjT matters: a runtime field placed in between would be overwritten by the
    // settings.
    const size_t from = offsetof(ParticleSysObjT, version), to = offsetof(ParticleSysObjT, pAnimDat);
    std::memcpy(reinterpret_cast<u8*>(sys) + from, reinterpret_cast<const u8*>(&d) + from, to - from);
    sys->useTexture = useTexture;
    sys->uExistPriority = existPriority;
    std::memcpy(sys->texName, texName, sizeof texName);
    sys->uUserFlags = d.uUserFlags;
    // Points into parm, which must therefore outlive its use by the system. Pools keep their own
    // copy in poolParm for this.
    sys->pColorRamp = &parm->colorRamp;
    std::memset(sys->emitterData.raw, 0, sizeof sys->emitterData);
    std::memset(sys->collisionData.raw, 0, sizeof sys->collisionData);
    EmitterInitParms(sys, parm);
    PsysColInitParms(sys, parm);
    PsysColPrecalcDependantVals(sys); // the stored plane constant is not trusted
    MatPushUnit();
    MatTranslate(&sys->localTrans);
    MatRotZ(_DegreesToAngle(sys->localRot.vz));
    MatRotY(_DegreesToAngle(sys->localRot.vy));
    MatRotX(_DegreesToAngle(sys->localRot.vx));
    sys->localXform = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatPop();
    sys->breakOnImpactChance = 0.0f;
    sys->breakageParticlesNumBase = 0;
    sys->breakageParticlesNumRange = 0;
    sys->breakageParticlesSizeFrac = 1.0f;
    sys->breakageMinParticleSpeed = 0.0f;
    sys->breakageMinParticleSize = 0.0f;
    sys->breakageParticlesSpeedRangeFrac = 0.0f;
    sys->breakageParticlesVelocityRandomScale = 0.0f;
}

void ParticleObjInitState(ParticleSysObjT* sys) {
    // mass must not be zero; _UpdateParticles multiplies forces by this value.
    sys->oneOverMass = 1.0f / sys->mass;
    // Dropping the count to zero is enough to empty the system, as slots past it are treated as
    // free.
    sys->numParticles = 0;
    sys->xtraEmitAmt = 0.0f;
    sys->fAgeTime = 0.0f;
    sys->hasParentXform = 0;
    sys->pParentXform = nullptr;
    sys->pausedEmission = 0;
    sys->numExtColNodes = 0;
    sys->emitterVel = {0.0f, 0.0f, 0.0f};
    sys->emitterSpeed = 0.0f;
    sys->bSpreadEmission = 0;
    sys->LastEmitterPos = {0.0f, 0.0f, 0.0f};
}

// ---------------------------------------------------------------- pools

s32 ParticlePoolCreate(u16 numSys, ParticleSysParm_t* parm) {
    if (!partLibState.isInit || numSys == 0 || numSys > PSYS_POOL_MAX_SYSTEMS) return -1;
    s32 slot = -1;
    for (s32 i = 0; i < partLibState.iMaxNumPools && slot < 0; i++)
        if (!worldPoolMan.pPoolReg[i]) slot = i;
    if (slot < 0) return -1;
    ParticlePoolT& pool = worldPoolMan.pPoolArray[slot];
    const u32 wanted =
        parm->SysDef.useParticleLimit ? parm->SysDef.particleLimit : partLibState.maxParticlesPerSystem;
    for (u16 i = 0; i < numSys; i++) {
        auto* sys = static_cast<ParticleSysObjT*>(ObjNew(_TypeID(), 0, parm));
        bool ok = sys != nullptr;
        // A system that should have particles but has no pArray was refused in _particleObjAdd. At
        // this point it is in no list, so it can be deleted directly; the earlier ones must be
        // unlinked first.
        if (sys && ((wanted && !sys->pArray) || ObjAddToList(partLibState.pSysList, sys) != 0)) {
            ObjDel(sys);
            ok = false;
        }
        if (!ok) {
            // Nothing half made: the systems made so far go back.
            for (u16 j = 0; j < i; j++)
                _RemoveFromList(pool.psysList[j]);
            std::memset(static_cast<void*>(&pool), 0, sizeof pool);
            return -1;
        }
        // Waits on the list while inactive, so ParticleObjUpdate returns at once for it.
        sys->active = 0;
        sys->poolMember = 1;
        sys->poolID = u16(slot);
        pool.psysList[i] = sys;
    }
    pool.numSystems = pool.numAvailable = numSys;
    pool.numBorrowed = 0;
    // The slot is claimed only after each system has been made, so a failed call leaves it free.
    worldPoolMan.pPoolReg[slot] = 1;
    std::memcpy(static_cast<void*>(&pool.poolParm), parm, sizeof *parm);
    // The bytewise copy left the ramp's pointers aimed at the caller's parm; this aims them at the
    // pool's own storage.
    ColorRampCopy(&parm->colorRamp, &pool.poolParm.colorRamp);
    return slot;
}

ParticleSysObjT* ParticlePoolBorrow(u16 poolID, u8) {
    if (!_PoolValid(poolID)) return nullptr;
    ParticlePoolT& pool = worldPoolMan.pPoolArray[poolID];
    if (pool.numAvailable == 0) return nullptr;
    // psysList is kept in two parts, lent systems first and available ones after them, so
    // numBorrowed is the index of the next one to lend. With 1 of 4 lent, entry 1 is taken.
    ParticleSysObjT* sys = pool.psysList[pool.numBorrowed];
    if (partLibState.usePoolHeap && sys->maxNumParticles) {
        const bool basis = (sys->uUserFlags & PSYS_FLAG_BASIS_VECTORS) != 0;
        // One block holds the particles followed by their basis vectors, three per particle, so
        // particle 2 starts at basisRecs[6]. Without the flag there is no second part and
        // BasisVectors is null.
        const u64 each = sizeof(Particle) + (basis ? u32(PSYS_BASIS_VECTORS_SIZE) : 0u);
        const u64 size = (u64(sys->maxNumParticles) * each + 15u) & ~u64(15);
        if (size >= (u64(1) << 31)) return nullptr;
        auto* block = static_cast<u8*>(MemHAllocMem(partLibState.poolHeapID, u32(size), 0, 0));
        // Failing here changes nothing: the system is still counted as available.
        if (!block) return nullptr;
        std::memset(block, 0, size_t(size));
        auto* parts = reinterpret_cast<Particle*>(block);
        auto* basisRecs = reinterpret_cast<Vec3_t*>(block + u64(sys->maxNumParticles) * sizeof(Particle));
        for (u32 i = 0; i < sys->maxNumParticles; i++) {
            sys->pArray[i] = &parts[i];
            parts[i].BasisVectors = basis ? &basisRecs[3 * i] : nullptr;
            parts[i].active = 0;
        }
        sys->pArrayMemBlock = block;
    }
    // Settings are applied again on each loan, so changes made by an earlier borrower or by
    // _SelfControl do not carry over.
    ParticleObjInitParms(sys, &pool.poolParm);
    ParticleObjInitState(sys);
    sys->active = 1;
    pool.numBorrowed++;
    pool.numAvailable--;
    return sys;
}

void ParticlePoolReturn(ParticleSysObjT* sys) {
    if (!sys || !_PoolValid(sys->poolID)) return;
    ParticlePoolT& pool = worldPoolMan.pPoolArray[sys->poolID];
    // Searches only the lent part, so returning a system twice does nothing the second time.
    for (u32 i = 0; i < pool.numBorrowed; i++) {
        if (pool.psysList[i] != sys) continue;
        sys->active = 0;
        for (u32 k = 0; k < sys->numParticles && k < sys->maxNumParticles; k++)
            if (sys->pArray[k]) sys->pArray[k]->active = 0;
        if (partLibState.usePoolHeap) {
            if (sys->pArrayMemBlock) MemFree(sys->pArrayMemBlock);
            sys->pArrayMemBlock = nullptr;
            // numParticles may still be above zero while these pointers are null. The inactive
            // flag keeps the update away until ParticleObjInitState resets the count on the next
            // loan.
            for (u32 k = 0; k < sys->maxNumParticles; k++)
                sys->pArray[k] = nullptr;
        }
        // Swaps with the last lent system to keep the lent part unbroken: with A, B, C lent,
        // returning A leaves C, B lent and A first among the available.
        const u32 last = pool.numBorrowed - 1u;
        pool.psysList[i] = pool.psysList[last];
        pool.psysList[last] = sys;
        pool.numBorrowed--;
        pool.numAvailable++;
        return;
    }
}

void ParticlePoolResetAll(u16 poolID) {
    if (!_PoolValid(poolID)) return;
    ParticlePoolT& pool = worldPoolMan.pPoolArray[poolID];
    // Entry 0 is returned each time, because the swap in ParticlePoolReturn refills it with
    // another lent system.
    for (u32 n = pool.numBorrowed; n > 0; n--)
        ParticlePoolReturn(pool.psysList[0]);
}

// ---------------------------------------------------------------- update

void ParticleCheckLives(ParticleSysObjT* sys, u32 count, f32 dt) {
    // With count 0 one pass removes the particles whose life is over. With a count, the horizon h
    // moves forward by dt from pass to pass, so those nearest their end go first, and the check
    // stops as soon as count have died.
    f32 h = count == 0 ? 0.0f : dt;
    u32 died = 0;
    for (;;) {
        u32 killed = 0;
        f32 nearest = 0.0f; // least life left among the survivors of the pass
        bool any = false;
        // Runs backwards so that the particle swapped in from the end has already been examined.
        // The dead one moves just past the live range, where its slot can be used again.
        for (u32 i = sys->numParticles; i-- > 0;) {
            Particle* p = sys->pArray[i];
            if (p->fAgeTime + h >= p->fLifespan) {
                p->active = 0;
                const u32 last = sys->numParticles - 1;
                sys->pArray[i] = sys->pArray[last];
                sys->pArray[last] = p;
                sys->numParticles--;
                died++;
                killed++;
                if (count > 0 && died >= count) return;
            } else {
                const f32 left = p->fLifespan - p->fAgeTime;
                if (!any || left < nearest) nearest = left;
                any = true;
            }
        }
        if (count == 0 || sys->numParticles <= count - died) return;
        if (killed == 0) {
            // Passes that cannot kill are skipped; a step that cannot widen
            // the horizon ends the check.
            if (!(dt > 0.0f) || !std::isfinite(nearest)) return;
            // Jumps straight to the first step that reaches the nearest death: nearest 0.875, h
            // 0.25 and dt 0.25 give 2.5 steps, rounded up to 3, so h becomes 1.0.
            const f32 steps = (nearest - h) / dt;
            f32 next = h + dt;
            if (steps > 1.0f) {
                const f32 whole = f32(_F32ToU32(steps));
                next = h + (whole < steps ? whole + 1.0f : whole) * dt;
            }
            if (!(next > h)) return;
            h = next;
        } else {
            h += dt;
        }
    }
}

s32 ParticleObjUpdate(ObjHdr_t* obj, s32 NumTicks) {
    auto* sys = reinterpret_cast<ParticleSysObjT*>(obj);
    if (!sys->active) return 0;
    PartGenNewFunc_t genFn = nullptr;
    PartUpdateFunc_t updFn = nullptr;
    PartCheckLivesFunc_t livesFn = nullptr;
    const partLibCustomBehavior_t& cb = partLibState.CustomBehavior;
    // The custom functions are chosen by pool ID. A null entry leaves that step to the built-in
    // code.
    if (cb.bEnabled && sys->poolID < cb.uNum) {
        genFn = cb.pGenNewFunc[sys->poolID];
        updFn = cb.pUpdateFunc[sys->poolID];
        livesFn = cb.pCheckLivesFunc[sys->poolID];
    }
    const u32 ticks = NumTicks > 0 ? u32(NumTicks) : 0;
    // Discrete mode runs one pass per tick, otherwise one pass covers the whole time: 3 ticks at
    // 60 per second are three passes of 1/60 or a single one of 0.05 seconds.
    const u32 passes = partLibState.bDiscreetUpdate ? ticks : 1;
    const f32 dt =
        partLibState.bDiscreetUpdate ? partLibState.tickLegthSec : partLibState.tickLegthSec * f32(ticks);
    if (sys->useSpeedComp) {
        const Vec3_t& v = sys->emitterVel;
        sys->emitterSpeed = Vec3Magnitude(&v);
        // Grows with emitter speed: speed 10 and coefficient 0.05 give 1.5, and an emitter at rest
        // gives 1.
        gSysSpeedCompVal = sys->emitterSpeed * sys->speedCompCoef + 1.0f;
    }
    for (u32 pass = 0; pass < passes; pass++) {
        if (sys->controllerType == PCT_SELF) _SelfControl(sys, dt);
        // _SelfControl may have ended the system and returned it to its pool, in which case its
        // particles may be gone.
        if (!sys->active) break;
        if (sys->numParticles) {
            if (livesFn)
                livesFn(sys);
            else
                ParticleCheckLives(sys, 0, dt);
        }
        _AddForces(sys);
        if (updFn)
            updFn(sys, dt);
        else
            _UpdateParticles(sys, dt);
        // Emission comes after the integration, so new particles are not moved a second time in
        // the pass that creates them.
        _Emit(sys, genFn, pass, passes, dt);
        sys->fAgeTime += dt;
    }
    return 0;
}

// ---------------------------------------------------------------- custom behaviours

void ParticleLibInitCustomBehavior(u16 num) {
    partLibCustomBehavior_t& cb = partLibState.CustomBehavior;
    // The tables are made once; to change their size, ParticleLibShutdownCustomBehavior must run
    // first. ParticleLibInit clears this state, so call this after it.
    if (cb.bEnabled || num == 0) return;
    cb.pGenNewFunc = static_cast<PartGenNewFunc_t*>(
        MemAllocMem(num * u32(sizeof(PartGenNewFunc_t)), MEM_FLAG_NO_SMALL_BLOCK, 0));
    cb.pUpdateFunc = static_cast<PartUpdateFunc_t*>(
        MemAllocMem(num * u32(sizeof(PartUpdateFunc_t)), MEM_FLAG_NO_SMALL_BLOCK, 0));
    cb.pCheckLivesFunc = static_cast<PartCheckLivesFunc_t*>(
        MemAllocMem(num * u32(sizeof(PartCheckLivesFunc_t)), MEM_FLAG_NO_SMALL_BLOCK, 0));
    // Either the three tables exist together or none does, so the rest of the code needs to test
    // only bEnabled.
    if (!cb.pGenNewFunc || !cb.pUpdateFunc || !cb.pCheckLivesFunc) {
        if (cb.pGenNewFunc) MemFree(cb.pGenNewFunc);
        if (cb.pUpdateFunc) MemFree(cb.pUpdateFunc);
        if (cb.pCheckLivesFunc) MemFree(cb.pCheckLivesFunc);
        cb = partLibCustomBehavior_t{};
        return;
    }
    for (u32 i = 0; i < num; i++) {
        cb.pGenNewFunc[i] = nullptr;
        cb.pUpdateFunc[i] = nullptr;
        cb.pCheckLivesFunc[i] = nullptr;
    }
    cb.uNum = num;
    cb.bEnabled = 1;
}

void ParticleLibShutdownCustomBehavior(void) {
    partLibCustomBehavior_t& cb = partLibState.CustomBehavior;
    if (cb.bEnabled) {
        MemFree(cb.pGenNewFunc);
        MemFree(cb.pUpdateFunc);
        MemFree(cb.pCheckLivesFunc);
    }
    cb = partLibCustomBehavior_t{};
}

// index is the pool ID whose systems use fn, and null brings back the built-in step. The call has
// no effect before ParticleLibInitCustomBehavior or for an index past its tables.
void ParticleLibCustomSetGenNewFunc(PartGenNewFunc_t fn, u16 index) {
    partLibCustomBehavior_t& cb = partLibState.CustomBehavior;
    if (cb.bEnabled && index < cb.uNum) cb.pGenNewFunc[index] = fn;
}

void ParticleLibCustomSetUpdateFunc(PartUpdateFunc_t fn, u16 index) {
    partLibCustomBehavior_t& cb = partLibState.CustomBehavior;
    if (cb.bEnabled && index < cb.uNum) cb.pUpdateFunc[index] = fn;
}

f32 PSysRenderCalcParticleScale(const ParticleSysObjT* sys, const Particle* p) {
    // diffuseScale already includes the particle's size, so the two are alternatives and are not
    // multiplied.
    return sys->diffusion ? p->diffuseScale : p->size;
}
