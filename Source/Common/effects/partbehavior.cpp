// The game's own particle behaviours, registered per pool in place of the
// library's emission and motion: smoke and dust laid along the emitter's path
// at a fixed spacing that then swells to a limit, and flames that stream
// behind a moving car, trailing shorter the faster it goes. They keep no
// state of their own; several system fields take a meaning of their own.
#include <cmath>

#include "Matrix.h"
#include "effects/particlesys.h"

namespace {

// Half-widths of the flame jitter, added per axis after the emitter transform: a draw of 0 to 1
// becomes -1 to 1, so x and y shift by up to 0.8 either way and z not at all.
constexpr Vec3_t _Particles_FlamesRandPos = {0.8f, 0.8f, 0.0f};
constexpr f32 kDistSpacing = 2.7f;
constexpr f32 kFlameStep = 0.2f;
constexpr f32 kFlameStill = 0.3f;

// This refers to whichever matrix is on top at the moment, so a result must be copied out before
// MatPop.
Mat_t& Top() {
    return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}
Vec3_t XformPoint(const Mat_t& m, const Vec3_t& p) {
    return {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz + m.m[3],
            m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz + m.m[7],
            m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz + m.m[11]};
}
Vec3_t XformDir(const Mat_t& m, const Vec3_t& p) {
    return {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz, m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz,
            m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz};
}
Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) {
    return {a.vx - b.vx, a.vy - b.vy, a.vz - b.vz};
}
Vec3_t Scale(const Vec3_t& a, f32 s) {
    return {a.vx * s, a.vy * s, a.vz * s};
}
f32 Length(const Vec3_t& a) {
    return std::sqrt(a.vx * a.vx + a.vy * a.vy + a.vz * a.vz);
}

// The emitter frame: parent (when followed) x a quarter turn about X x the
// system's local transform; the emitter's new position and direction in it.
struct EmitFrame {
    Mat_t M;
    Vec3_t P, D;
};
// Works on a pushed unit matrix and pops it again, leaving the caller's stack as it was. The
// parent matrix is read afresh on each call, so the frame follows a moving parent.
EmitFrame Frame(ParticleSysObjT* s) {
    EmitFrame f;
    MatPushUnit();
    if (s->hasParentXform && s->pParentXform) MatLoad(s->pParentXform);
    MatRotX(MATH_ANGLE_QUARTERTURN);
    if (s->useLocalXform) {
        Mat_t m;
        // The product goes through a separate matrix because the stack top is also one of its
        // inputs.
        MatMulMatrices4x4(&m, &Top(), &s->localXform);
        Top() = m;
    }
    f.M = Top();
    MatPop();
    Vec3_t p, d;
    EmitterGetNewPos(&p, s);
    EmitterGetNewDir(&d, s);
    f.P = XformPoint(f.M, p);
    f.D = XformDir(f.M, d);
    return f;
}

// The particle limit is not capped here, so both emitters clamp the result to maxNumParticles
// before indexing pArray.
u32 Limit(const ParticleSysObjT* s) {
    return s->useParticleLimit ? s->particleLimit : s->maxNumParticles;
}

// The ranges a new particle draws its attributes from.
struct Ranges {
    f32 sMin, sSpan, lMin, lSpan, vMin, vSpan, rollMin, rollSpan, startMin, startSpan;
};
// Each attribute becomes min + r * span. With sizeBase 5 and sizeRange 2 the caller passes sMin 3
// and the span is 4, so sizes run from 3 to 7. The caller supplies sMin because the flames shrink
// it with speed; the span stays the same.
Ranges MakeRanges(const ParticleSysObjT* s, f32 sMin) {
    Ranges r = {};
    r.sMin = sMin;
    r.sSpan = 2.0f * s->sizeRange;
    r.lMin = f32(s->lifespanMin);
    r.lSpan = f32(s->lifespanMax) - f32(s->lifespanMin);
    r.vMin = s->speed - s->speedRange > 0.0f ? s->speed - s->speedRange : 0.0f;
    r.vSpan = 2.0f * s->speedRange;
    // Otherwise the roll fields keep the zeros from the initializer, and the particle gets neither
    // a start angle nor a spin.
    if (s->useRoll && s->renderType == PRT_BITMAP) {
        r.rollMin = s->rollBaseSpeed - s->rollSpeedRange;
        r.rollSpan = 2.0f * s->rollSpeedRange;
        r.startMin = -s->rollStartRange;
        r.startSpan = 2.0f * s->rollStartRange;
    }
    return r;
}

u16 StartFrame(const ParticleSysObjT* s, f32 r) {
    if (!s->useTexture || !s->pAnimDat) return 0;
    const f32 f = r * f32(s->pAnimDat->totalFrames);
    // The range test comes before the cast because converting an out-of-range float to u16 is
    // undefined; a NaN fails it too and gives frame 0.
    return f >= 0.0f && f < 65536.0f ? u16(f) : 0;
}

// Every attribute of a new particle from one draw r.
void Attributes(ParticleSysObjT* s, Particle* p, const Ranges& g, f32 r, const Vec3_t& at, const Vec3_t& D,
                const Vec3_t* V) {
    // The single draw ties the attributes together: with positive spans, a high r makes a particle
    // larger, faster and longer-lived at once. Only the random velocity V takes draws of its own,
    // one per axis, and it is added after the mass scaling, so mass does not affect it.
    p->active = 1;
    p->uColorIndex = 0;
    p->fAgeTime = 0.0f;
    p->percentLife = 0.0f;
    p->age = 0;
    p->size = p->diffuseScale = g.sMin + r * g.sSpan;
    p->rollSpeed = g.rollMin + r * g.rollSpan;
    p->currRoll = g.startMin + r * g.startSpan;
    // Lifespans are given in ticks and stored in seconds: at 1/60 s per tick, 30 ticks become 0.5
    // s.
    p->fLifespan = _Particles_fTickLengthSec * (g.lMin + r * g.lSpan);
    p->startFrame = StartFrame(s, r);
    // pos[0] is the previous position and pos[1] the current one; equal values mean the new
    // particle has not moved yet.
    p->pos[0] = p->pos[1] = at;
    p->fS = {0.0f, 0.0f, 0.0f};
    p->vel = Scale(D, (g.vMin + r * g.vSpan) * s->mass);
    if (V) {
        p->vel.vx += V->vx * (2.0f * ParticleGetRandom() - 1.0f);
        p->vel.vy += V->vy * (2.0f * ParticleGetRandom() - 1.0f);
        p->vel.vz += V->vz * (2.0f * ParticleGetRandom() - 1.0f);
    }
}

// The particle's age step: whole update ticks counted from its age.
void Age(Particle* p, f32 a) {
    p->fAgeTime += a;
    const f32 t = a * _Particles_fUpdatesPerSec;
    // The fraction of a tick is dropped here, while fAgeTime keeps the exact seconds: a step worth
    // 1.5 ticks adds 1 to age.
    p->age += t >= 0.0f && t < 4294967296.0f ? u32(t) : 0u;
}

// Velocity is updated before position, so this tick's force already affects this tick's movement.
// The force in fS is not cleared here; both update functions zero it after the call, or it would
// act again next tick.
void Move(ParticleSysObjT* s, Particle* p, f32 dt) {
    p->pos[0] = p->pos[1];
    p->vel.vx += p->fS.vx * s->oneOverMass * dt;
    p->vel.vy += p->fS.vy * s->oneOverMass * dt;
    p->vel.vz += p->fS.vz * s->oneOverMass * dt;
    p->pos[1].vx += p->vel.vx * dt;
    p->pos[1].vy += p->vel.vy * dt;
    p->pos[1].vz += p->vel.vz * dt;
}

// A zero lifespan gives 0 instead of a division by zero. The result is not capped at 1.
f32 LifeFraction(const Particle* p) {
    return p->fLifespan != 0.0f ? p->fAgeTime / p->fLifespan : 0.0f;
}

} // namespace

// Needs the pools to exist already, since the functions are attached by pool number; ParticlesInit
// therefore calls it after creating them. A kind that got no pool is skipped.
void _ParticlesInitCustomBehavior(void) {
    ParticleLibInitCustomBehavior(PARTICLETYPE_TOTAL);
    static const ParticleTypeE kDist[] = {PARTICLETYPE_TIRESMOKECLOUD, PARTICLETYPE_BOTTLEROCKET_SMOKE,
                                          PARTICLETYPE_TIRESMOKECORE, PARTICLETYPE_TIREBEACHSANDCLOUD,
                                          PARTICLETYPE_TIRESDUST};
    static const ParticleTypeE kFlames[] = {PARTICLETYPE_ENGINE_FLAMES, PARTICLETYPE_SECONDARY_FLAMES,
                                            PARTICLETYPE_FUEL_FLAMES};
    for (ParticleTypeE t : kDist) {
        const u16 pool = ParticlesPoolOf(t);
        if (pool == PARTICLES_NO_POOL) continue;
        ParticleLibCustomSetGenNewFunc(_ParticlesDistEmitGenNew, pool);
        ParticleLibCustomSetUpdateFunc(_ParticlesGrowthStuntUpdate, pool);
    }
    for (ParticleTypeE t : kFlames) {
        const u16 pool = ParticlesPoolOf(t);
        if (pool == PARTICLES_NO_POOL) continue;
        ParticleLibCustomSetGenNewFunc(_ParticlesFlamesGenNew, pool);
        ParticleLibCustomSetUpdateFunc(_ParticlesFlamesUpdate, pool);
    }
}

// From here on emitterSpeed holds a density, not a speed: 2 means two particles per 2.7 feet, or
// one every 1.35. It is meant for a system ParticleAdd has returned, because it clears the
// bSpreadEmission set there and Frame needs the local transform built there. Starting
// LastEmitterPos at the current place keeps the first tick from laying a trail from an older
// position.
void ParticlesInitDistEmit(ParticleSysObjT* pSys) {
    if (!pSys) return;
    pSys->useSpeedComp = 0;
    pSys->bSpreadEmission = 0;
    pSys->emitterSpeed = pSys->particlesPerSec;
    pSys->LastEmitterPos = Frame(pSys).P;
}

void ParticlesInitEmitPos(ParticleSysObjT* pSys) {
    if (pSys) pSys->LastEmitterPos = Frame(pSys).P;
}

// Lays particles along the path the emitter travelled since the last tick,
// one every 2.7 / density feet, newest at the emitter.
void _ParticlesDistEmitGenNew(ParticleSysObjT* s, f32) {
    const EmitFrame f = Frame(s);
    const Vec3_t P = f.P;
    // A density of 0 means emission has ended. The check also guards the division below, and the
    // position is still followed so that no long gap builds up.
    if (s->emitterSpeed <= 0.0f) {
        s->LastEmitterPos = P;
        return;
    }
    const Vec3_t back = Sub(s->LastEmitterPos, P);
    const f32 d = Length(back);
    const f32 spacing = kDistSpacing / s->emitterSpeed;
    const u32 L = Limit(s) < s->maxNumParticles ? Limit(s) : s->maxNumParticles;
    // Distance is not carried over between ticks: a move shorter than one spacing lays nothing,
    // and the next tick measures from the new position.
    if (d >= spacing && s->numParticles < L && d > 0.0f) {
        const f32 sMin = s->sizeBase - s->sizeRange > 0.0f ? s->sizeBase - s->sizeRange : 0.0f;
        const Ranges g = MakeRanges(s, sMin);
        Vec3_t V;
        const bool rand = s->randEmitVel != 0;
        if (rand) V = XformDir(f.M, s->randEVVec);
        const Vec3_t step = Scale(back, spacing / d);
        Vec3_t at = P;
        f32 covered = 0.0f;
        // The distance is tested after placing. With spacing 1 and d 2.5, particles land at 0, 1
        // and 2; with d 2 they land at 0 and 1, leaving out the old position, where the previous
        // tick started.
        while (s->numParticles < L) {
            const f32 r = ParticleGetRandom();
            Particle* p = s->pArray[s->numParticles];
            Attributes(s, p, g, r, at, f.D, rand ? &V : nullptr);
            covered += spacing;
            at = {at.vx + step.vx, at.vy + step.vy, at.vz + step.vz};
            s->numParticles++;
            if (covered >= d) break;
        }
    }
    // A full trail that may drop its oldest frees at most what it holds.
    if ((s->uUserFlags & PSYS_FLAG_EXPIRE_OLD) && s->numParticles == L && L > 0) {
        // New particles are appended, so the oldest sit at the front. With L 12, the first ten
        // pointers are saved, the last two move to slots 0 and 1, and the saved ones fill slots 11
        // down to 2. No pointer may be lost, because free slots are reused for later particles.
        const u32 k = L < 10 ? L : 10;
        Particle* freed[10];
        for (u32 i = 0; i < k; i++) {
            freed[i] = s->pArray[i];
            freed[i]->active = 0;
        }
        for (u32 i = k; i < L; i++)
            s->pArray[i - k] = s->pArray[i];
        for (u32 i = 0; i < k; i++)
            s->pArray[L - 1 - i] = freed[i];
        s->numParticles -= k;
    }
    // Here minSpeed is a distance per tick, and a negative value turns this stop off. Emission
    // ends once the emitter is nearly still after its first second, or when the trail is full; a
    // trail that has just dropped its oldest no longer counts as full.
    if (s->minSpeed >= 0.0f && ((d <= s->minSpeed && s->fAgeTime > 1.0f) || s->numParticles == L))
        s->emitterSpeed = 0.0f;
    s->LastEmitterPos = P;
}

// Moves the smoke and swells each particle up to the size limit; a budget of
// particles may pass it, and the rest may age faster (the stunt factor).
void _ParticlesGrowthStuntUpdate(ParticleSysObjT* s, f32 dt) {
    const u32 n = s->numParticles;
    if (n == 0) return;
    // In this behaviour maxPPS is the number of particles allowed past the size limit, maxSpeed is
    // that limit, and minPPS is the stunt factor.
    u32 G = s->maxPPS >= 1.0f && s->maxPPS < 4294967296.0f ? u32(s->maxPPS) : 0u;
    const f32 S = s->maxSpeed;
    if (n < s->maxNumParticles / 4 && s->emitterSpeed != 0.0f) {
        G = 0;
    } else {
        // Particles already over the limit use up the budget first; only the remainder is handed
        // out below.
        for (u32 i = 0; i < n && G > 0; i++)
            if (s->pArray[i]->diffuseScale > S) G--;
    }
    f32 k = 1.0f;
    // One draw decides whether the ageing rate changes this tick, and a second sets the rate,
    // which all particles held at the limit then share.
    if (s->minPPS * ParticleGetRandom() > 1.0f) k = s->minPPS * ParticleGetRandom();
    // Runs from the newest particle back, so the newest get the budget first.
    for (u32 i = n; i-- > 0;) {
        Particle* p = s->pArray[i];
        Move(s, p, dt);
        p->fS = {0.0f, 0.0f, 0.0f};
        p->currRoll += dt * p->rollSpeed;
        p->percentLife = LifeFraction(p);
        const f32 g = p->size + dt * s->diffusionGrowth;
        f32 a = dt;
        if (G > 0) {
            p->size = p->diffuseScale = g;
            G--;
        } else if (g < S || p->diffuseScale > S) {
            p->size = p->diffuseScale = g;
        } else {
            // Growth stops just below the limit: with S 10, size 9.9 and a step of 0.2, the
            // particle stays at 9.9 and only its ageing changes. One already past the limit keeps
            // growing.
            a = dt * k;
        }
        Age(p, a);
    }
}

// Flames streaming from the emitter: a still emitter emits in place, a moving
// one lays jittered particles every 0.2 ft of its path, already faded in.
void _ParticlesFlamesGenNew(ParticleSysObjT* s, f32 dt) {
    const EmitFrame f = Frame(s);
    const Vec3_t P = f.P;
    const Vec3_t back = Sub(s->LastEmitterPos, P);
    const f32 d = Length(back);
    f32 sMin = s->sizeBase - s->sizeRange > 0.0f ? s->sizeBase - s->sizeRange : 0.0f;
    Vec3_t W = s->randEVVec;
    // For flames, minPPS is the growth factor and maxPPS the trail length in feet;
    // _ParticlesFlamesUpdate reads both. They are set before the early return, so a full system
    // still gets current values.
    s->minPPS = 1.0f;
    s->maxPPS = 6.0f;
    if (d > kFlameStill) {
        // With minSpeed 10, moving 2 feet in a tick gives a trail of 5 feet, and 4 feet gives the
        // minimum of 1.
        s->maxPPS = s->minSpeed - 2.5f * d > 1.0f ? s->minSpeed - 2.5f * d : 1.0f;
        const f32 k = 5.0f * d < 30.0f ? 5.0f * d : 30.0f;
        W.vx *= k;
        W.vz *= k;
        // The smallest size is kept in full up to 1 foot per tick, halved at 2 and reduced to zero
        // from 3 on.
        f32 c = 3.0f - d;
        c = c < 0.0f ? 0.0f : c > 2.0f ? 2.0f : c;
        sMin *= 0.5f * c;
        s->minPPS = 1.5f * d < 50.0f ? 1.5f * d : 50.0f;
    }
    const u32 L = Limit(s) < s->maxNumParticles ? Limit(s) : s->maxNumParticles;
    if (s->numParticles >= L) {
        s->LastEmitterPos = P;
        return;
    }
    const Ranges g = MakeRanges(s, sMin);
    // The fraction left over is carried to the next tick: 1.5 due plus 0.2 carried gives a count
    // of 1 and leaves 0.7.
    const f32 e = s->particlesPerSec * dt + s->xtraEmitAmt;
    u32 c = e >= 0.0f && e < 4294967296.0f ? u32(e) : 0u;
    s->xtraEmitAmt = e - f32(c);
    const Vec3_t step = d > 0.0f ? Scale(back, kFlameStep / d) : Vec3_t{0.0f, 0.0f, 0.0f};
    const Vec3_t V = XformDir(f.M, W);
    PsysColPrecalcDependantVals(s);
    Vec3_t at = P;
    f32 covered = 0.0f;
    // Five particles share each 0.2 foot step before the position moves on. With d 0.5, three
    // steps cover the path, making 15 particles if neither limit stops the loop first.
    s32 j = 4;
    while (s->numParticles < L) {
        const f32 r = ParticleGetRandom();
        Particle* p = s->pArray[s->numParticles];
        p->fAgeTime = 0.0f;
        p->fLifespan = 0.0f;
        s->numParticles++;
        Vec3_t pos = at;
        if (d >= kFlameStill) {
            pos.vx += _Particles_FlamesRandPos.vx * (2.0f * ParticleGetRandom() - 1.0f);
            pos.vy += _Particles_FlamesRandPos.vy * (2.0f * ParticleGetRandom() - 1.0f);
            pos.vz += _Particles_FlamesRandPos.vz * (2.0f * ParticleGetRandom() - 1.0f);
            // A particle beyond the trail length would be put out by the next update, so its slot
            // is given back and emission ends for this tick.
            if (Length(Sub(pos, P)) > s->maxPPS) {
                s->numParticles--;
                break;
            }
        }
        Attributes(s, p, g, r, pos, f.D, s->randEmitVel ? &V : nullptr);
        if (s->collisionType != PCOL_NONE) {
            PsysColCalcCollision(s, p);
            p->pos[0] = p->pos[1];
        }
        if (d < kFlameStill) {
            // The count is tested after a particle is made, so a still emitter makes c + 1 of
            // them, room permitting.
            if (c == 0) break;
            c--;
        } else {
            // fadeIn is a fraction of life: 0.1 with a lifespan of 2 s starts the particle at 0.2
            // s.
            p->percentLife = s->fadeIn;
            p->fAgeTime = s->fadeIn * p->fLifespan;
            if (j-- == 0) {
                j = 4;
                at = {at.vx + step.vx, at.vy + step.vy, at.vz + step.vz};
                covered += kFlameStep;
            }
            if (covered >= d) break;
        }
    }
    s->LastEmitterPos = P;
}

// Moves the flames; those farther than the trail length from the emitter go
// out and the live ones close up.
void _ParticlesFlamesUpdate(ParticleSysObjT* s, f32 dt) {
    if (s->numParticles == 0) return;
    const Vec3_t P = Frame(s).P;
    PsysColPrecalcDependantVals(s);
    bool any = false;
    for (u32 i = 0; i < s->numParticles; i++) {
        Particle* p = s->pArray[i];
        Move(s, p, dt);
        if (s->collisionType != PCOL_NONE) {
            PsysColCalcCollision(s, p);
            p->pos[0] = p->pos[1];
        }
        p->fS = {0.0f, 0.0f, 0.0f};
        if (s->diffusion) {
            // The scale is worked out anew from the birth size, which stays unchanged: size 2,
            // factor 3, age 0.5 and growth 0.4 give 3.2.
            const f32 v = p->size * (1.0f + s->minPPS * p->fAgeTime * s->diffusionGrowth);
            p->diffuseScale = v > 0.0f ? v : 0.0f;
        }
        p->currRoll += dt * p->rollSpeed;
        p->percentLife = LifeFraction(p);
        // Written as a negated comparison so that a NaN distance puts the particle out as well.
        if (!(Length(Sub(p->pos[1], P)) <= s->maxPPS)) {
            p->active = 0;
            any = true;
        } else {
            Age(p, dt);
        }
    }
    if (!any) return;
    // Going backwards, the last live entry has already been checked when it is swapped in. If slot
    // 1 of 4 is out, slot 3 moves into it, the dead pointer is parked in slot 3 and the count
    // becomes 3. The order of particles is not kept.
    for (u32 i = s->numParticles; i-- > 0;) {
        Particle* p = s->pArray[i];
        if (p->active) continue;
        const u32 last = s->numParticles - 1;
        s->pArray[i] = s->pArray[last];
        s->pArray[last] = p;
        s->numParticles--;
    }
}
