// Small maths shared by the jacobian builders, the block solves and the body
// update.
#pragma once

#include "qk/physics/simulation.h"

namespace qk {
namespace physics {
namespace solver {

using math::fpu::Cross;
using math::fpu::Dot;

constexpr float kFmax = 3.40282347e+38f;

// The expanded world inverse inertia times v.
inline Vector3 InvInertiaMul(const Vector3& full, const Vector3& split, const Vector3& v) {
    return Vector3(full.x * v.x + full.y * v.y + full.z * v.z, full.y * v.x + split.y * v.y + split.z * v.z,
                   full.z * v.x + split.z * v.y + split.x * v.z);
}

// v.x*r0 + v.y*r1 + v.z*r2: a row vector times the matrix of rows r0..r2.
inline Vector3 RowMul(const Vector3& v, const Vector3& r0, const Vector3& r1, const Vector3& r2) {
    return r0 * v.x + r1 * v.y + r2 * v.z;
}

// Hamilton product p (x) q.
inline Quaternion QuatMul(const Quaternion& p, const Quaternion& q) {
    return Quaternion(
        p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
        p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

// The rows of the rotation a unit quaternion stands for.
inline void QuatFrame(const Quaternion& q, Vector3* xAxis, Vector3* yAxis, Vector3* zAxis) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    *xAxis = Vector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y));
    *yAxis = Vector3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x));
    *zAxis = Vector3(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y));
}

// numerator/diag for a row with a positive effective inverse mass; a row that
// no body can move (diagonal 0, or NaN) gets 0 and never acts, where a plain
// division would spread infinities into every body the row touches.
inline float RowGain(float numerator, float diag) {
    return diag > 0.0f ? numerator / diag : 0.0f;
}

inline bool IsActive(const RigidBody* b) {
    return (b->mState & ACTIVE_BODY) != 0;
}

// Fills a joint or drive jacobian's body fields, the active body first, and
// each row's inverse effective mass over the active bodies: linear rows L
// through the arms, angular rows T. Answers true when B leads (A is not
// active), so the caller turns its errors round.
template <class Jac>
inline bool SetPairBodies(Jac& j, const RigidBody* A, const RigidBody* B, const Vector3& ro_a,
                          const Vector3& ro_b, const Vector3 L[3], const Vector3 T[3], float diagL[3],
                          float diagT[3]) {
    const bool bLeads = !IsActive(A);
    const RigidBody* lead = bLeads ? B : A;
    const RigidBody* other = bLeads ? A : B;
    const Vector3& roLead = bLeads ? ro_b : ro_a;
    j.m_ra = roLead;
    j.m_rb = bLeads ? ro_a : ro_b;
    j.m_ima = lead->mInvm;
    j.m_imb = other->mInvm;
    j.m_ia = lead->mId;
    j.m_ib = other->mId;
    j.m_InvInA_ri = lead->mIfull;
    j.m_InvInA_up = Vector3(lead->mIfull.y, lead->mIsplt.y, lead->mIsplt.z);
    j.m_InvInA_at = Vector3(lead->mIfull.z, lead->mIsplt.z, lead->mIsplt.x);
    for (int k = 0; k < 3; ++k) {
        const Vector3 n = Cross(roLead, L[k]);
        diagL[k] = lead->mInvm + Dot(InvInertiaMul(lead->mIfull, lead->mIsplt, n), n);
        diagT[k] = Dot(T[k], InvInertiaMul(lead->mIfull, lead->mIsplt, T[k]));
    }
    if (!bLeads && IsActive(B)) {
        j.m_nb |= 1;
        j.m_InvInB_ri = B->mIfull;
        j.m_InvInB_up = Vector3(B->mIfull.y, B->mIsplt.y, B->mIsplt.z);
        j.m_InvInB_at = Vector3(B->mIfull.z, B->mIsplt.z, B->mIsplt.x);
        for (int k = 0; k < 3; ++k) {
            const Vector3 n = Cross(ro_b, L[k]);
            diagL[k] += B->mInvm + Dot(InvInertiaMul(B->mIfull, B->mIsplt, n), n);
            diagT[k] += Dot(T[k], InvInertiaMul(B->mIfull, B->mIsplt, T[k]));
        }
    }
    return bLeads;
}

// The rows of the relative rotation of frame b against frame a: the scalar
// parts form conj(a) (x) b, the vector parts are the rate rows.
struct Jacobian_RQD {
    Quaternion Jwi, Jwj, Jwk, Jwr;
};

inline Jacobian_RQD RelativeRotation(const Quaternion& a, const Quaternion& b) {
    Jacobian_RQD r;
    r.Jwi = Quaternion(
        b.w * a.w + b.x * a.x - b.y * a.y - b.z * a.z, b.w * a.z + b.z * a.w + b.x * a.y + b.y * a.x,
        b.z * a.x + b.x * a.z - b.y * a.w - b.w * a.y, b.y * a.z + b.x * a.w - b.w * a.x - b.z * a.y);
    r.Jwj = Quaternion(
        b.x * a.y + b.y * a.x - b.z * a.w - b.w * a.z, b.w * a.w + b.y * a.y - b.z * a.z - b.x * a.x,
        b.w * a.x + b.x * a.w + b.z * a.y + b.y * a.z, b.z * a.x + b.y * a.w - b.w * a.y - b.x * a.z);
    r.Jwk = Quaternion(
        b.y * a.w + b.w * a.y + b.z * a.x + b.x * a.z, b.z * a.y + b.y * a.z - b.x * a.w - b.w * a.x,
        b.w * a.w + b.z * a.z - b.x * a.x - b.y * a.y, b.x * a.y + b.z * a.w - b.w * a.z - b.y * a.x);
    r.Jwr = Quaternion(0.0f, 0.0f, 0.0f, b.x * a.x + b.y * a.y + b.z * a.z + b.w * a.w);
    return r;
}

inline Vector3 QVec(const Quaternion& q) {
    return Vector3(q.x, q.y, q.z);
}

// A body-frame offset in world axes.
inline Vector3 BodyOffset(const RigidBody& b, const Vector3& p) {
    return b.mRi * p.x + b.mUp * p.y + b.mAt * p.z;
}

} // namespace solver
} // namespace physics
} // namespace qk
