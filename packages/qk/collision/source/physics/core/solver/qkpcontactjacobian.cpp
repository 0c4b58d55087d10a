// Contact jacobians: one contact point rewritten in its own slot into three
// rows (normal and two friction axes) with their targets for the step.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qk/physics/simulation.h"
#include "solverutil.h"

namespace qk {
namespace physics {

using namespace solver;

#if defined(__SSE2__)
namespace {

// The three rows (normal and the two friction axes) by component: lane k of
// x holds row k's x.
struct Rows {
    __m128 x, y, z;
};

Rows ByComponent(const Vector3 C[3]) {
    return Rows{_mm_setr_ps(C[0].x, C[1].x, C[2].x, 0.0f), _mm_setr_ps(C[0].y, C[1].y, C[2].y, 0.0f),
                _mm_setr_ps(C[0].z, C[1].z, C[2].z, 0.0f)};
}

// For each row k, with n = Cross(r, C[k]): u = InvInertiaMul(full, split, n)
// and invm + Dot(u, n), lane by lane in the scalar order of operations.
Rows InertiaRows(const RigidBody& b, const Vector3& r, const Rows& C, __m128* diag) {
    const __m128 rx = _mm_set1_ps(r.x), ry = _mm_set1_ps(r.y), rz = _mm_set1_ps(r.z);
    const __m128 nx = _mm_sub_ps(_mm_mul_ps(ry, C.z), _mm_mul_ps(rz, C.y));
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(rz, C.x), _mm_mul_ps(rx, C.z));
    const __m128 nz = _mm_sub_ps(_mm_mul_ps(rx, C.y), _mm_mul_ps(ry, C.x));
    const __m128 fx = _mm_set1_ps(b.mIfull.x), fy = _mm_set1_ps(b.mIfull.y), fz = _mm_set1_ps(b.mIfull.z);
    const __m128 sx = _mm_set1_ps(b.mIsplt.x), sy = _mm_set1_ps(b.mIsplt.y), sz = _mm_set1_ps(b.mIsplt.z);
    Rows u;
    u.x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, nx), _mm_mul_ps(fy, ny)), _mm_mul_ps(fz, nz));
    u.y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fy, nx), _mm_mul_ps(sy, ny)), _mm_mul_ps(sz, nz));
    u.z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fz, nx), _mm_mul_ps(sz, ny)), _mm_mul_ps(sx, nz));
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(u.x, nx), _mm_mul_ps(u.y, ny)), _mm_mul_ps(u.z, nz));
    *diag = _mm_add_ps(_mm_set1_ps(b.mInvm), dot);
    return u;
}

// Row k of a by-component set as a vector.
void StoreRows(const Rows& u, Vector3* r0, Vector3* r1, Vector3* r2) {
    alignas(16) float x[4], y[4], z[4];
    _mm_store_ps(x, u.x);
    _mm_store_ps(y, u.y);
    _mm_store_ps(z, u.z);
    *r0 = Vector3(x[0], y[0], z[0]);
    *r1 = Vector3(x[1], y[1], z[1]);
    *r2 = Vector3(x[2], y[2], z[2]);
}

Vector3 Lanes(__m128 v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return Vector3(f[0], f[1], f[2]);
}

} // namespace
#endif

void ContactJacobian::Build(Simulation* sim) {
    // The jacobian is written over the contact, so the contact is read first;
    // fields the build leaves unset keep the slot's bytes.
    Contact c;
    std::memcpy(static_cast<void*>(&c), static_cast<const void*>(this), offsetof(Contact, m_pad));

    const float h = sim->m_TimeStep;
    RigidBody* A = c.mBodyA;
    RigidBody* B = c.mBodyB;
    Vector3 C[3] = {c.mRi, c.mUp, c.mAt};
    Vector3 speed = c.mVel;
    const Vector3 pa = c.mPosA - A->mCom;
    const Vector3 pb = c.mPosB - B->mCom;
    Vector3 error = c.mPosB - c.mPosA;
    u32 flag = (A->mState | B->mState) & SPY_BODY;
    Vector3 force;
    bool moves = true;
    // The body in slot a, its arm, and the body in slot b when it takes part.
    const RigidBody* lead;
    const Vector3* leadArm;
    const RigidBody* second = nullptr;

    if (IsActive(A)) {
        m_ra = pa;
        m_rb = pb;
        m_ima = A->mInvm;
        m_imb = B->mInvm;
        m_ia = A->mId;
        m_ib = B->mId;
        m_bodya = A;
        m_bodyb = B;
        lead = A;
        leadArm = &pa;
        force = -(A->mForce + Cross(A->mTorque, pa));
        if (IsActive(B)) {
            flag |= 1;
            second = B;
            force += B->mForce + Cross(B->mTorque, pb);
        }
    } else {
        m_ra = pb;
        m_rb = pa;
        m_ima = B->mInvm;
        m_imb = 0.0f;
        m_ia = B->mId;
        m_bodya = B;
        m_bodyb = A;
        error = -error;
        speed = -speed;
        C[0] = -C[0];
        C[1] = -C[1];
        lead = B;
        leadArm = &pb;
        force = -(B->mForce + Cross(B->mTorque, pb));
        // Neither body is integrated this step: a record that moved the slot-a
        // body would leave corrections in a reaction record nobody clears.
        moves = IsActive(B);
    }

#if defined(__SSE2__)
    const Rows R = ByComponent(C);
    __m128 diag;
    StoreRows(InertiaRows(*lead, *leadArm, R, &diag), &m_IRAC_ri, &m_IRAC_up, &m_IRAC_at);
    if (second) {
        __m128 diagB;
        StoreRows(InertiaRows(*second, pb, R, &diagB), &m_IRBC_ri, &m_IRBC_up, &m_IRBC_at);
        diag = _mm_add_ps(diag, diagB);
    }
    // RowGain(1, diag) per row: 0 where the diagonal is not positive.
    const __m128 Dq =
        moves ? _mm_and_ps(_mm_cmpgt_ps(diag, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), diag))
              : _mm_setzero_ps();
    alignas(16) float D[4];
    _mm_store_ps(D, Dq);
#else
    Vector3* irac[3] = {&m_IRAC_ri, &m_IRAC_up, &m_IRAC_at};
    Vector3* irbc[3] = {&m_IRBC_ri, &m_IRBC_up, &m_IRBC_at};
    float diag[3];
    for (int k = 0; k < 3; ++k) {
        const Vector3 n = Cross(*leadArm, C[k]);
        const Vector3 u = InvInertiaMul(lead->mIfull, lead->mIsplt, n);
        *irac[k] = u;
        diag[k] = lead->mInvm + Dot(u, n);
    }
    if (second) {
        for (int k = 0; k < 3; ++k) {
            const Vector3 n = Cross(pb, C[k]);
            const Vector3 u = InvInertiaMul(second->mIfull, second->mIsplt, n);
            *irbc[k] = u;
            diag[k] += second->mInvm + Dot(u, n);
        }
    }
    float D[3];
    for (int k = 0; k < 3; ++k)
        D[k] = moves ? RowGain(1.0f, diag[k]) : 0.0f;
#endif

    const Vector3 P = force * h * h + speed * h + error;
    float limit[3] = {Dot(P, C[0]), Dot(P, C[1]), Dot(P, C[2])};
    const float dist = Dot(error, C[0]);
    const float bounce = c.mRes * (-Dot(speed, C[0]) * h);
    if (limit[0] > 0.0f) {
        if (dist >= 0.0f)
            limit[0] = limit[0] - bounce;
        else if (bounce < 0.0f)
            limit[0] = limit[0] - dist - bounce;
    }

    m_C_ri = C[0];
    m_C_up = C[1];
    m_C_at = C[2];
    m_mus = c.mMus;
    m_mud = c.mMud;
    m_nb = flag;
    m_tag = c.mTag;
#if defined(__SSE2__)
    m_CT_ri = Lanes(_mm_mul_ps(R.x, Dq));
    m_CT_up = Lanes(_mm_mul_ps(R.y, Dq));
    m_CT_at = Lanes(_mm_mul_ps(R.z, Dq));
#else
    m_CT_ri = Vector3(C[0].x * D[0], C[1].x * D[1], C[2].x * D[2]);
    m_CT_up = Vector3(C[0].y * D[0], C[1].y * D[1], C[2].y * D[2]);
    m_CT_at = Vector3(C[0].z * D[0], C[1].z * D[1], C[2].z * D[2]);
#endif
    m_Pos_Lim = Vector3(limit[0] * D[0], limit[1] * D[1], limit[2] * D[2]);
    m_dist = dist * D[0];
    m_Pos_Imp = Vector3(0.0f, 0.0f, 0.0f);
    m_Pst_Imp = 0.0f;
    m_pad0 = m_pad1 = m_pad2 = m_pad3 = 0;
}

} // namespace physics
} // namespace qk
