// Contact jacobians: one contact point rewritten in its own slot into three
// rows (normal and two friction axes) with their targets for the step.
#include <cstring>

#include "qk/physics/simulation.h"
#include "solverutil.h"

namespace qk {
namespace physics {

using namespace solver;

void ContactJacobian::Build(Simulation* sim) {
    // The jacobian overwrites the contact, so the contact is read whole first;
    // fields the build leaves unset keep the slot's bytes.
    Contact c;
    std::memcpy(static_cast<void*>(&c), static_cast<const void*>(this), sizeof(Contact));
    ContactJacobian j;
    std::memcpy(static_cast<void*>(&j), static_cast<const void*>(this), sizeof(ContactJacobian));

    const float h = sim->m_TimeStep;
    RigidBody* A = c.mBodyA;
    RigidBody* B = c.mBodyB;
    Vector3 C[3] = {c.mRi, c.mUp, c.mAt};
    Vector3 speed = c.mVel;
    const Vector3 pa = c.mPosA - A->mCom;
    const Vector3 pb = c.mPosB - B->mCom;
    Vector3 error = c.mPosB - c.mPosA;
    u32 flag = (A->mState | B->mState) & SPY_BODY;
    Vector3* irac[3] = {&j.m_IRAC_ri, &j.m_IRAC_up, &j.m_IRAC_at};
    Vector3* irbc[3] = {&j.m_IRBC_ri, &j.m_IRBC_up, &j.m_IRBC_at};
    float diag[3];
    Vector3 force;
    bool moves = true;

    if (IsActive(A)) {
        j.m_ra = pa;
        j.m_rb = pb;
        j.m_ima = A->mInvm;
        j.m_imb = B->mInvm;
        j.m_ia = A->mId;
        j.m_ib = B->mId;
        j.m_bodya = A;
        j.m_bodyb = B;
        for (int k = 0; k < 3; ++k) {
            const Vector3 n = Cross(pa, C[k]);
            const Vector3 u = InvInertiaMul(A->mIfull, A->mIsplt, n);
            *irac[k] = u;
            diag[k] = A->mInvm + Dot(u, n);
        }
        force = -(A->mForce + Cross(A->mTorque, pa));
        if (IsActive(B)) {
            flag |= 1;
            for (int k = 0; k < 3; ++k) {
                const Vector3 n = Cross(pb, C[k]);
                const Vector3 u = InvInertiaMul(B->mIfull, B->mIsplt, n);
                *irbc[k] = u;
                diag[k] += B->mInvm + Dot(u, n);
            }
            force += B->mForce + Cross(B->mTorque, pb);
        }
    } else {
        j.m_ra = pb;
        j.m_rb = pa;
        j.m_ima = B->mInvm;
        j.m_imb = 0.0f;
        j.m_ia = B->mId;
        j.m_bodya = B;
        j.m_bodyb = A;
        error = -error;
        speed = -speed;
        C[0] = -C[0];
        C[1] = -C[1];
        for (int k = 0; k < 3; ++k) {
            const Vector3 n = Cross(pb, C[k]);
            const Vector3 u = InvInertiaMul(B->mIfull, B->mIsplt, n);
            *irac[k] = u;
            diag[k] = B->mInvm + Dot(u, n);
        }
        force = -(B->mForce + Cross(B->mTorque, pb));
        // Neither body is integrated this step: a record that moved the slot-a
        // body would leave corrections in a reaction record nobody clears.
        moves = IsActive(B);
    }

    float D[3];
    for (int k = 0; k < 3; ++k)
        D[k] = moves ? RowGain(1.0f, diag[k]) : 0.0f;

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

    j.m_C_ri = C[0];
    j.m_C_up = C[1];
    j.m_C_at = C[2];
    j.m_mus = c.mMus;
    j.m_mud = c.mMud;
    j.m_nb = flag;
    j.m_tag = c.mTag;
    j.m_CT_ri = Vector3(C[0].x * D[0], C[1].x * D[1], C[2].x * D[2]);
    j.m_CT_up = Vector3(C[0].y * D[0], C[1].y * D[1], C[2].y * D[2]);
    j.m_CT_at = Vector3(C[0].z * D[0], C[1].z * D[1], C[2].z * D[2]);
    j.m_Pos_Lim = Vector3(limit[0] * D[0], limit[1] * D[1], limit[2] * D[2]);
    j.m_dist = dist * D[0];
    j.m_Pos_Imp = Vector3(0.0f, 0.0f, 0.0f);
    j.m_Pst_Imp = 0.0f;
    j.m_pad0 = j.m_pad1 = j.m_pad2 = j.m_pad3 = 0;
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&j), sizeof(ContactJacobian));
}

} // namespace physics
} // namespace qk
