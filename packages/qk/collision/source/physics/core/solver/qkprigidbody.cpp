// The body update: integrates one active body over the step from its
// velocities, its accelerations and the corrections the solver collected in
// its reaction record, then counts its cool-down.
#include "qk/physics/simulation.h"

#include "solverutil.h"

namespace qk {
namespace physics {

using math::fpu::Cross;
using math::fpu::Dot;
using math::fpu::MagnitudeSquared;

void RigidBody::DynamicUpdate() {
    Simulation* sim = mStasis;
    const float dt = sim->m_TimeStep;
    const float f = sim->m_Frequency;
    ReactionForces& rf = sim->m_RF_Stack[mId];
    const Inertia& in = *mInertia;

    // mForce and mTorque are used as accelerations; no mass is applied here.
    const Vector3 v1 = mVel + mForce * dt;
    const Vector3 w1 = mOmega + mTorque * dt;
    // Both linear corrections move the body, but only m_plin enters the new velocity below, so
    // m_vlin shifts position without adding speed. The angular pair is split likewise.
    mCom += v1 * dt + rf.m_plin + rf.m_vlin;

    // q' = q + 1/2 (theta, 0) (x) q
    const Vector3 theta = w1 * dt + rf.m_pang + rf.m_vang;
    const Vector3 qv(mQuat.x, mQuat.y, mQuat.z);
    const Vector3 nv = qv + (theta * mQuat.w + Cross(theta, qv)) * 0.5f;
    const float nw = mQuat.w - 0.5f * Dot(theta, qv);
    const float x = nv.x, y = nv.y, z = nv.z, w = nw;
    const float n = x * x + y * y + z * z + w * w;
    // Dividing by n makes the axes correct for the quaternion before it is normalized.
    const float s = 2.0f / n;
    mRi = Vector3(1.0f - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w));
    mUp = Vector3(s * (x * y - z * w), 1.0f - s * (x * x + z * z), s * (y * z + x * w));
    mAt = Vector3(s * (x * z + y * w), s * (y * z - x * w), 1.0f - s * (x * x + y * y));
    const float rn = math::fpu::InvSqrt(n);
    mQuat = Quaternion(x * rn, y * rn, z * rn, w * rn);

    // Must follow the axis update, since the world inertia is built from the new orientation.
    WorldInverseInertia(in.mInvTens, mRi, mUp, mAt, &mIfull, &mIsplt);
    mInvm = in.mInvMass;

    // Turns step displacement into velocity less drag: with f = 100 and drag 2, 0.03 becomes 2.94,
    // not 3. The floor at 0 keeps strong drag from reversing motion.
    const float linKeep = f - in.mLinearDrag > 0.0f ? f - in.mLinearDrag : 0.0f;
    const float angKeep = f - in.mAngularDrag > 0.0f ? f - in.mAngularDrag : 0.0f;
    Vector3 v = (v1 * dt + rf.m_plin) * linKeep;
    Vector3 om = (w1 * dt + rf.m_pang) * angKeep;

    float om2 = MagnitudeSquared(om);
    const float maxOm2 = in.mMaxOmega * in.mMaxOmega;
    if (om2 > maxOm2) {
        om *= math::fpu::Sqrt(maxOm2 / om2);
        om2 = maxOm2;
    }
    float v2 = MagnitudeSquared(v);
    const float maxV2 = in.mMaxVelocity * in.mMaxVelocity;
    if (v2 > maxV2) {
        v *= math::fpu::Sqrt(maxV2 / v2);
        v2 = maxV2;
    }

    const float kine = v2 + om2 * in.mSpherical * mInvm;
    if (kine >= sim->m_MinEnergy) {
        mCool = 0;
    } else {
        // Counts only quiet steps whose energy did not rise; a rise below the threshold leaves the
        // count as it is.
        if (kine <= mKine) mCool += 1;
        if (mCool > sim->m_CoolDown) mCool = sim->m_CoolDown;
    }
    mKine = kine;
    mVel = v;
    mOmega = om;
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    // The record must be empty before the next solve, or this step's corrections would be applied
    // again. Accelerations likewise restart from gravity alone.
    rf.m_plin = rf.m_vlin = rf.m_pang = rf.m_vang = zero;
    mForce = sim->m_Gravity;
    mTorque = zero;
}

} // namespace physics
} // namespace qk
