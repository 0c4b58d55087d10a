// Particle collisions: the system's own ground plane or plane, up to eight
// external colliders, and break-up on impact.
#include "Maths.h"
#include "ParticleLib.h"

#include <cmath>
#include <cstring>

namespace {

// Returns a reference so that callers can assign the height as well as read it.
f32& _Up(Vec3_t& v) {
    return partLibState.orientType == PLIB_SPACE_Z_UP ? v.vz : v.vy;
}

void _Ground(ParticleSysObjT* sys, Particle* p, f32 h) {
    // A particle exactly at h is left alone, and the negated test also returns when the height is
    // NaN.
    if (!(_Up(p->pos[1]) < h)) return;
    _Up(p->pos[1]) = h;
    const f32 e = sys->elasticity;
    // Elasticity scales all three components here, unlike in _Plane, and then the upward one
    // changes sign. With 0.5 and Y up, (4, -6, 0) becomes (2, 3, 0).
    p->vel = {p->vel.vx * e, p->vel.vy * e, p->vel.vz * e};
    _Up(p->vel) = -_Up(p->vel);
    PSysBreakParticle(p, sys);
}

// n must have unit length, because dist is used as a distance along it. The free side is where the
// dot product plus c is zero or more.
void _Plane(ParticleSysObjT* sys, Particle* p, const Vec3_t& n, f32 c) {
    const f32 dist = Vec3DotProduct(&n, &p->pos[1]) + c;
    if (!(dist < 0.0f)) return;
    // Back onto the plane.
    p->pos[1] = {p->pos[1].vx + n.vx * -dist, p->pos[1].vy + n.vy * -dist, p->pos[1].vz + n.vz * -dist};
    const f32 vn = Vec3DotProduct(&n, &p->vel);
    // A particle already moving away keeps its velocity. With elasticity 0.5 and vn -4, k is 6, so
    // the normal speed goes from -4 to 2.
    if (vn < 0.0f) {
        // The normal part is reflected and scaled, the tangential part kept.
        const f32 k = vn * (-1.0f - sys->elasticity);
        p->vel = {p->vel.vx + n.vx * k, p->vel.vy + n.vy * k, p->vel.vz + n.vz * k};
    }
    // Break-up comes last so that fragments inherit the corrected position and the rebound
    // velocity.
    PSysBreakParticle(p, sys);
}

} // namespace

// The type is read from sys, not from parm, so sys->collisionType must be set before this call.
void PsysColInitParms(ParticleSysObjT* sys, ParticleSysParm_t* parm) {
    const u32 n = sys->collisionType == PCOL_GROUNDPLANE ? sizeof(PColGroundPlaneTypeT)
                  : sys->collisionType == PCOL_PLANE     ? sizeof(PColPlaneTypeT)
                                                         : 0;
    if (n) std::memcpy(sys->collisionData.raw, parm->SysDef.collisionData.raw, n);
}

// Must run after PsysColInitParms, and again if the plane's normal or point changes. A normal of
// (0, 1, 0) through (0, 5, 0) gives planeConst -5, so a particle at y 3 has a dist of -2 in
// _Plane.
void PsysColPrecalcDependantVals(ParticleSysObjT* sys) {
    if (sys->collisionType != PCOL_PLANE) return;
    PColPlaneTypeT& pl = sys->collisionData.plane;
    pl.planeConst = -Vec3DotProduct(&pl.planeNorm, &pl.planePoint);
}

void PsysColCalcCollision(ParticleSysObjT* sys, Particle* p) {
    if (sys->collisionType == PCOL_GROUNDPLANE)
        _Ground(sys, p, sys->collisionData.ground.planeHeight);
    else if (sys->collisionType == PCOL_PLANE)
        _Plane(sys, p, sys->collisionData.plane.planeNorm, sys->collisionData.plane.planeConst);
    // External colliders run after the system's own and in the order they were added, each working
    // on the position and velocity the previous one left.
    for (u32 i = 0; i < sys->numExtColNodes && i < PSYS_MAX_EXT_COLLIDERS; i++) {
        const PColExtNodeT& c = sys->extColNodes[i];
        if (c.colType == PCOL_GROUNDPLANE) {
            _Ground(sys, p, c.colData.groundData.planeHeight);
        } else if (c.colType == PCOL_PLANE) {
            // An external plane brings its constant ready in vw, so it needs no precalculation.
            const Vec4_t& q = c.colData.planeData.planeEq;
            _Plane(sys, p, Vec3_t{q.vx, q.vy, q.vz}, q.vw);
        }
    }
}

// Returns the index of the new slot, or -1 when all are taken. A node of another type still takes
// a slot, but PsysColCalcCollision passes over it.
s32 PsysColExtAdd(ParticleSysObjT* sys, const PColExtNodeT* node) {
    if (sys->numExtColNodes >= PSYS_MAX_EXT_COLLIDERS) return -1;
    PColExtNodeT& c = sys->extColNodes[sys->numExtColNodes];
    c.colType = node->colType;
    if (node->colType == PCOL_GROUNDPLANE)
        c.colData.groundData.planeHeight = node->colData.groundData.planeHeight;
    else if (node->colType == PCOL_PLANE)
        c.colData.planeData.planeEq = node->colData.planeData.planeEq;
    return s32(sys->numExtColNodes++);
}

void PsysColExtClearAll(ParticleSysObjT* sys) {
    sys->numExtColNodes = 0;
}

// Particle velocities are in world space already: the fragments' direction
// is the parent's, scattered, and no emission transform applies to it.
void PSysBreakParticle(Particle* parent, ParticleSysObjT* sys) {
    // A parent that fails the chance, size or speed test stays active and simply goes on with its
    // bounce.
    if (!(ParticleGetRandom() <= sys->breakOnImpactChance)) return;
    const f32 s = Vec3Magnitude(&parent->vel);
    if (parent->size < sys->breakageMinParticleSize || s < sys->breakageMinParticleSpeed) return;
    Vec3_t d = {0, 0, 0};
    // The guard avoids dividing by zero. For a parent at rest s is 0 as well, so its fragments get
    // no velocity.
    if (s > 0.0f) d = {parent->vel.vx / s, parent->vel.vy / s, parent->vel.vz / s};
    const u32 range = sys->breakageParticlesNumRange;
    // Subtracting range centres the draw on the base. The unsigned difference may wrap, but the
    // sum comes right: base 5, range 2 and a draw of 1 give 4.
    u16 n = u16(sys->breakageParticlesNumBase +
                (MathGetRandomRange(partLibState.pRandStream, 2 * range) - range));
    if (n == 0) n = 1;
    u32 limit = sys->maxNumParticles;
    if (sys->useParticleLimit && sys->particleLimit < limit) limit = sys->particleLimit;
    const Vec3_t at = parent->pos[1];
    for (u32 k = 0; k < n && sys->numParticles < limit; k++) {
        Particle* p = sys->pArray[sys->numParticles];
        const f32 frac = sys->breakageParticlesSizeFrac;
        // With a fraction of 0.5, a parent of size 4 and a sizeRange of 1, draws from 0 to 1 give
        // sizes from 1.5 to 2.5.
        p->size = frac * parent->size + (frac * sys->sizeRange) * (2.0f * ParticleGetRandom() - 1.0f);
        if (p->size < 0.0f) p->size = 0.0f;
        if (sys->renderType == PRT_BITMAP) {
            if (sys->useRoll) {
                p->rollSpeed = sys->rollBaseSpeed + sys->rollSpeedRange * (2.0f * ParticleGetRandom() - 1.0f);
                p->currRoll = sys->rollStartRange * (2.0f * ParticleGetRandom() - 1.0f);
            } else {
                p->rollSpeed = 0.0f;
                p->currRoll = 0.0f;
            }
        }
        p->active = 1;
        p->uColorIndex = parent->uColorIndex;
        // Age and lifespan carry over, so fragments have only the parent's remaining life, not a
        // fresh one.
        p->fAgeTime = parent->fAgeTime;
        p->percentLife = parent->percentLife;
        p->diffuseScale = parent->diffuseScale;
        p->fLifespan = parent->fLifespan;
        p->startFrame = sys->useTexture && sys->pAnimDat
                            ? u16(MathGetRandomRange(partLibState.pRandStream, sys->pAnimDat->totalFrames))
                            : 0;
        const f32 speed = s * (1.0f - sys->breakageParticlesSpeedRangeFrac * ParticleGetRandom());
        const f32 scatter = sys->breakageParticlesVelocityRandomScale;
        Vec3_t dir = {d.vx + (ParticleGetRandom() - 0.5f) * scatter,
                      d.vy + (ParticleGetRandom() - 0.5f) * scatter,
                      d.vz + (ParticleGetRandom() - 0.5f) * scatter};
        // Normalising again after the scatter keeps it from altering the speed; the length test
        // covers a direction that cancels out to zero.
        const f32 len = Vec3Magnitude(&dir);
        if (len > 0.0f) dir = {dir.vx / len, dir.vy / len, dir.vz / len};
        p->vel = {dir.vx * speed, dir.vy * speed, dir.vz * speed};
        p->pos[0] = at;
        p->pos[1] = at;
        p->fS = {0.0f, 0.0f, 0.0f};
        sys->numParticles++;
    }
    // The parent is retired even if the limit let no fragment through. It is only marked here: its
    // place in pArray and numParticles stay as they are.
    parent->active = 0;
}
