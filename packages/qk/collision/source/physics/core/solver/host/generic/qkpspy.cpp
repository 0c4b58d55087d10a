// The spies: after a step, reports of the solved loads of watched contacts,
// joints and drives, packed over the front of their own stacks. A record is
// copied out whole before its report is written, and a report is never larger
// than a record, so no report covers a record not yet read.
#include <cstring>

#include "qkpblocksolve.h"

namespace qk {
namespace physics {

using namespace solver;

void Simulation::SpyContactJacobians() {
    const float ist2 = m_Frequency * m_Frequency;
    ContactSpy* out = reinterpret_cast<ContactSpy*>(m_CJ_Stack);
    for (u32 i = 0; i < m_CT_Count; ++i) {
        // Most records are not reported: look before copying one out.
        if (!(m_CJ_Stack[i].m_nb & 8) || !(m_CJ_Stack[i].m_Pos_Imp.x > 0.0f)) continue;
        ContactJacobian j;
        std::memcpy(static_cast<void*>(&j), static_cast<const void*>(&m_CJ_Stack[i]), sizeof(j));
        ContactSpy r;
        r.mNimp = j.m_C_ri * (j.m_Pos_Imp.x * ist2);
        r.mFric = (j.m_C_up * j.m_Pos_Imp.y + j.m_C_at * j.m_Pos_Imp.z) * ist2;
        const Vector3 pa = j.m_bodya->mCom + j.m_ra;
        const float sum = j.m_ima + j.m_imb;
        // Two bodies without inverse mass have no weighted point: report the
        // first body's.
        const Vector3 w = sum != 0.0f ? (pa * j.m_ima + (j.m_bodyb->mCom + j.m_rb) * j.m_imb) / sum : pa;
        r.mFrame = Matrix44Affine(j.m_C_ri, j.m_C_up, j.m_C_at, w);
        r.mBodyA = j.m_bodya;
        r.mBodyB = j.m_bodyb;
        r.mTag = j.m_tag;
        std::memcpy(static_cast<void*>(out + m_CS_Count), static_cast<const void*>(&r), sizeof(r));
        m_CS_Count += 1;
    }
}

void Simulation::SpyJointJacobians() {
    const float ist2 = m_Frequency * m_Frequency;
    JointSpy* out = reinterpret_cast<JointSpy*>(m_JJ_Stack);
    for (u32 i = 0; i < m_JT_Count; ++i) {
        JointJacobian j;
        std::memcpy(static_cast<void*>(&j), static_cast<const void*>(&m_JJ_Stack[i]), sizeof(j));
        if (!(j.m_nb & 2)) continue;
        JointSpy r;
        r.mLstress = RowMul(j.m_Pos_Imp, j.m_L_ri, j.m_L_up, j.m_L_at) * ist2;
        r.mAstress = RowMul(j.m_Ang_Imp, j.m_T_ri, j.m_T_up, j.m_T_at) * ist2;
        r.mJoint = j.m_joint;
        r.mTag = j.m_joint->m_tag;
        std::memcpy(static_cast<void*>(out + m_JS_Count), static_cast<const void*>(&r), sizeof(r));
        m_JS_Count += 1;
    }
}

void Simulation::SpyDriveJacobians() {
    const float ist2 = m_Frequency * m_Frequency;
    DriveSpy* out = reinterpret_cast<DriveSpy*>(m_DJ_Stack);
    for (u32 i = 0; i < m_DR_Count; ++i) {
        DriveJacobian j;
        std::memcpy(static_cast<void*>(&j), static_cast<const void*>(&m_DJ_Stack[i]), sizeof(j));
        if (!(j.m_nb & 2)) continue;
        const Drive& d = *j.m_drive;
        const RigidBody& A = *d.m_bodyA;
        const RigidBody& B = *d.m_bodyB;
        const DriveFrames& F = *d.m_skel;
        const Quaternion qa = QuatMul(A.mQuat, F.mQuatA);
        const Quaternion qb = QuatMul(B.mQuat, F.mQuatB);
        const Vector3 pa = A.mCom + BodyOffset(A, F.mPosA);
        const Vector3 pb = B.mCom + BodyOffset(B, F.mPosB);
        DriveSpy r;
        r.mLindst = math::fpu::Magnitude(pb - pa);
        r.mAngdst = math::fpu::Abs(1.0f - (qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w));
        r.mLstress = RowMul(j.m_Pos_Imp, j.m_L_ri, j.m_L_up, j.m_L_at) * ist2;
        r.mAstress = RowMul(j.m_Ang_Imp, j.m_T_ri, j.m_T_up, j.m_T_at) * ist2;
        r.mDrive = j.m_drive;
        r.mTag = d.m_tag;
        std::memcpy(static_cast<void*>(out + m_DS_Count), static_cast<const void*>(&r), sizeof(r));
        m_DS_Count += 1;
    }
}

} // namespace physics
} // namespace qk
