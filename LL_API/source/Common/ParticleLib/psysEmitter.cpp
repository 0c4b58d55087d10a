// Emitter shapes: where a new particle starts and in which direction.
#include "Maths.h"
#include "ParticleLib.h"

#include <cstring>

namespace {

// Size of each shape's record; 0 for an unknown type.
u32 _RecordSize(u32 type) {
    switch (type) {
    case PET_POINT:
        return sizeof(PEmitPointTypeT);
    case PET_DIRECTED:
        return sizeof(PEmitDirectedTypeT);
    case PET_CONE:
        return sizeof(PEmitConeTypeT);
    case PET_LINESEG:
        return sizeof(PEmitLinesegTypeT);
    default:
        return 0;
    }
}

// Turns a fraction of a full turn into the library's integer angle units, so 0.25 is a quarter
// turn.
s32 _TurnFraction(f32 r) {
    return MathF32ToS32(MATH_ANGLE_UNITS * r);
}

// The polar angle is measured from +Z: at 0 the result is (0, 0, 1) whatever the azimuth.
Vec3_t _Spherical(s32 polar, s32 azimuth) {
    const f32 sp = MathSin(polar), cp = MathCos(polar);
    return {sp * MathCos(azimuth), sp * MathSin(azimuth), cp};
}

} // namespace

// sys->emitterType must be set already, as it decides how many bytes are copied; an unknown type
// copies none.
void EmitterInitParms(ParticleSysObjT* sys, ParticleSysParm_t* parm) {
    const u32 n = _RecordSize(sys->emitterType);
    if (n) std::memcpy(sys->emitterData.raw, parm->SysDef.emitterData.raw, n);
}

// Run this after EmitterInitParms and before EmitterGetNewDir, which relies on the lineNorm,
// upNorm and axisRange computed here.
void EmitterPrecalcDependantVals(ParticleSysObjT* sys) {
    if (sys->emitterType != PET_LINESEG) return;
    PEmitLinesegTypeT& e = sys->emitterData.lineseg;
    Vec3_t d, side;
    Vec3Sub(&d, &e.emitPoint2, &e.emitPoint1);
    Vec3Normalize(&e.lineNorm, &d);
    // The two cross products leave the part of upVec at right angles to the segment. With up (0,
    // 1, 0) and a segment of length 2 along x, side is (0, 0, -1) and upNorm is (0, 2, 0).
    Vec3CrossProduct(&side, &e.upVec, &e.lineNorm);
    Vec3Normalize(&side, &side);
    // From the segment vector: its length is the segment's, not 1.
    Vec3CrossProduct(&e.upNorm, &d, &side);
    e.axisRange = e.axisMax - e.axisMin;
}

void EmitterGetNewPos(Vec3_t* out, ParticleSysObjT* sys) {
    switch (sys->emitterType) {
    case PET_POINT:
        *out = sys->emitterData.point.emitPos;
        break;
    case PET_DIRECTED:
        *out = sys->emitterData.directed.emitPos;
        break;
    case PET_CONE:
        *out = sys->emitterData.cone.emitPos;
        break;
    case PET_LINESEG: {
        const PEmitLinesegTypeT& e = sys->emitterData.lineseg;
        // One draw serves all three axes, which keeps the point on the segment: 0.25 is a quarter
        // of the way from emitPoint1.
        const f32 r = ParticleGetRandom();
        *out = {e.emitPoint1.vx + (e.emitPoint2.vx - e.emitPoint1.vx) * r,
                e.emitPoint1.vy + (e.emitPoint2.vy - e.emitPoint1.vy) * r,
                e.emitPoint1.vz + (e.emitPoint2.vz - e.emitPoint1.vz) * r};
        break;
    }
    // An unknown type leaves *out as the caller had it.
    default:
        break;
    }
}

void EmitterGetNewDir(Vec3_t* out, ParticleSysObjT* sys) {
    switch (sys->emitterType) {
    case PET_POINT: {
        // Uniform over the sphere.
        const s32 polar = MathArcCos(1.0f - 2.0f * ParticleGetRandom());
        const s32 azimuth = _TurnFraction(ParticleGetRandom());
        *out = _Spherical(polar, azimuth);
        break;
    }
    case PET_DIRECTED:
        *out = sys->emitterData.directed.emitDir;
        break;
    case PET_CONE: {
        // About +Z; spread 1 covers the hemisphere.
        const s32 a = MathArcCos(1.0f - ParticleGetRandom());
        // a lies between 0 and a quarter turn, and spread scales that angle, so 0.5 keeps
        // directions within 45 degrees of +Z.
        const s32 polar = MathF32ToS32(sys->emitterData.cone.spread * f32(a));
        const s32 azimuth = _TurnFraction(ParticleGetRandom());
        *out = _Spherical(polar, azimuth);
        break;
    }
    case PET_LINESEG: {
        const PEmitLinesegTypeT& e = sys->emitterData.lineseg;
        // axisMin and axisMax are fractions of a turn: 0 and 0.5 cover half a turn around the
        // segment.
        const s32 angle = _TurnFraction(e.axisMin + e.axisRange * ParticleGetRandom());
        MatPushUnit();
        MatRotAxis(&e.lineNorm, angle);
        // m refers into the matrix stack, so the product must be finished before MatPop. The
        // result keeps upNorm's length and is not a unit vector in general.
        const Mat_t& m = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
        const Vec3_t& u = e.upNorm;
        *out = {m.m[0] * u.vx + m.m[1] * u.vy + m.m[2] * u.vz, m.m[4] * u.vx + m.m[5] * u.vy + m.m[6] * u.vz,
                m.m[8] * u.vx + m.m[9] * u.vy + m.m[10] * u.vz};
        MatPop();
        break;
    }
    default:
        break;
    }
}
