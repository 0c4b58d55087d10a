// Drive jacobians: three linear rows along drive frame B and three angular
// rows along the directions in which the frames' relative rotation changes,
// each with a spring-damper target offset, a relaxation factor and a bound.
#include "qk/physics/simulation.h"
#include "solverutil.h"

namespace qk {
namespace physics {

using namespace solver;

namespace {

struct Weights {
    float pos, vel, acc;
};

// Position, velocity and acceleration weights of one parameter set.
Weights DriveWeights(const DriveDynamics::Params& p, float h) {
    // Soft example: h = 0.01, spring 10000 and damping 100 give k = 1 and c = 1, so r = 1/3 and
    // the weights are 1/3, 1/3 and 2/3.
    const float k = h * h * p.mSpring;
    const float c = h * p.mDamping;
    if (p.mType == SOFT_DRIVE) {
        const float r = 1.0f / (1.0f + k + c);
        return {k * r, c * r, (k + c) * r};
    }
    // For the other types damping only weakens the position share; the velocity and acceleration
    // differences are taken in full.
    return {1.0f / (1.0f + c), 1.0f, 1.0f};
}

// A hard drive closes its error by at most h*spring per step.
Vector3 ClampError(const Vector3& e, const DriveDynamics::Params& p, float h) {
    if (p.mType != HARD_DRIVE) return e;
    const float bound = h * p.mSpring;
    const float len2 = Dot(e, e);
    // The vector is scaled as a whole, so its direction stays. With a bound of 1, (3, 4, 0) has
    // length 5 and becomes (0.6, 0.8, 0). The root is never zero here, since len2 has just
    // exceeded a square.
    if (len2 > bound * bound) return e * (bound / math::fpu::Sqrt(len2));
    return e;
}

} // namespace

void DriveJacobian::Build(const Drive& drv, Simulation* sim) {
    const float h = sim->m_TimeStep;
    const RigidBody* A = drv.m_bodyA;
    const RigidBody* B = drv.m_bodyB;
    const DriveFrames& F = *drv.m_skel;
    const DriveDynamics& G = *drv.m_crtl;

    const Quaternion qatp = QuatMul(A->mQuat, F.mQuatA);
    const Quaternion qbtp = QuatMul(B->mQuat, F.mQuatB);
    Vector3 Lx[3];
    QuatFrame(qbtp, &Lx[0], &Lx[1], &Lx[2]);

    const Vector3 ro_a = BodyOffset(*A, F.mPosA);
    const Vector3 ro_b = BodyOffset(*B, F.mPosB);
    const Vector3 po_a = A->mCom + ro_a;
    const Vector3 po_b = B->mCom + ro_b;
    // Velocities times h and accelerations times h*h are both step displacements, so they add
    // directly to the position error. mForce and mTorque enter as accelerations.
    const Vector3 vo_a = (A->mVel + Cross(A->mOmega, ro_a)) * h;
    const Vector3 vo_b = (B->mVel + Cross(B->mOmega, ro_b)) * h;
    const Vector3 fo_a = (A->mForce + Cross(A->mTorque, ro_a)) * h * h;
    const Vector3 fo_b = (B->mForce + Cross(B->mTorque, ro_b)) * h * h;
    const Weights lin = DriveWeights(G.mLinear, h);
    const Weights ang = DriveWeights(G.mAngular, h);

    // Linear target.
    Vector3 p_diff = ClampError(po_b - po_a, G.mLinear, h);
    // Only the position error was clamped; the velocity and acceleration terms are added after it
    // and may exceed the bound.
    p_diff = p_diff * lin.pos + (vo_b - vo_a) * lin.vel + (fo_b - fo_a) * lin.acc;
    float p_delta[3] = {Dot(Lx[0], p_diff), Dot(Lx[1], p_diff), Dot(Lx[2], p_diff)};

    // Angular axes and error. A half turn about a frame axis (or a slightly
    // long quaternion, e^2 past 1) has no rate axis: take the linear axes.
    const Jacobian_RQD rq = RelativeRotation(qatp, qbtp);
    const float e[3] = {rq.Jwi.w, rq.Jwj.w, rq.Jwk.w};
    // Written as !(x > 0) so that a NaN also takes the fallback instead of reaching InvSqrt.
    const bool fallback =
        !(1.0f - e[0] * e[0] > 0.0f) || !(1.0f - e[1] * e[1] > 0.0f) || !(1.0f - e[2] * e[2] > 0.0f);
    float norm[3] = {1.0f, 1.0f, 1.0f};
    Vector3 T[3];
    if (fallback) {
        T[0] = Lx[0];
        T[1] = Lx[1];
        T[2] = Lx[2];
    } else {
        // A unit quaternion with scalar part e has a vector part of length sqrt(1 - e*e), so this
        // factor brings the axis to length 1. For e = 0.6 it is 1.25.
        for (int k = 0; k < 3; ++k)
            norm[k] = math::fpu::InvSqrt(1.0f - e[k] * e[k]);
        T[0] = QVec(rq.Jwi) * norm[0];
        T[1] = QVec(rq.Jwj) * norm[1];
        T[2] = QVec(rq.Jwk) * norm[2];
    }
    // The error takes the same factor as its axis, so row and target keep one scale: e = 0.6 gives
    // 1.5. In the fallback the factor stays 1.
    Vector3 a_delta(2.0f * e[0] * norm[0], 2.0f * e[1] * norm[1], 2.0f * e[2] * norm[2]);

    // Angular target.
    const Vector3 o_diff = (B->mOmega - A->mOmega) * h;
    const Vector3 t_diff = (B->mTorque - A->mTorque) * h * h;
    const Vector3 o_delta(Dot(T[0], o_diff), Dot(T[1], o_diff), Dot(T[2], o_diff));
    const Vector3 t_delta(Dot(T[0], t_diff), Dot(T[1], t_diff), Dot(T[2], t_diff));
    a_delta = ClampError(a_delta, G.mAngular, h);
    a_delta = a_delta * ang.pos + o_delta * ang.vel + t_delta * ang.acc;

    // The lowest bit of m_spy lands in bit 1, which SpyDriveJacobians tests before it follows
    // m_drive.
    m_nb = drv.m_spy << 1;
    m_drive = const_cast<Drive*>(&drv);

    float diagL[3], diagT[3];
    // The targets were measured as B minus A. A true result means the record holds the pair the
    // other way round, so both targets change sign while the axes stay.
    if (SetPairBodies(*this, A, B, ro_a, ro_b, Lx, T, diagL, diagT)) {
        for (int k = 0; k < 3; ++k)
            p_delta[k] = -p_delta[k];
        a_delta = -a_delta;
    }
    float DL[3], DT[3];
    for (int k = 0; k < 3; ++k) {
        // A row whose diagonal is not positive gets gain 0, which also zeroes its target, bound
        // and scaled axis, so it applies nothing.
        DL[k] = RowGain(1.0f, diagL[k]);
        DT[k] = RowGain(1.0f, diagT[k]);
    }

    m_lindyn = lin.acc;
    m_angdyn = ang.acc;
    m_L_ri = Lx[0];
    m_L_up = Lx[1];
    m_L_at = Lx[2];
    m_T_ri = T[0];
    m_T_up = T[1];
    m_T_at = T[2];
    m_Pos_Off_X = DL[0] * p_delta[0];
    m_Pos_Off_Y = DL[1] * p_delta[1];
    m_Pos_Off_Z = DL[2] * p_delta[2];
    m_Ang_Off_X = DT[0] * a_delta.x;
    m_Ang_Off_Y = DT[1] * a_delta.y;
    m_Ang_Off_Z = DT[2] * a_delta.z;
    // The factor h*h puts the strength on the scale of the impulses, which the spy multiplies by
    // the squared frequency to report loads.
    const float linB = h * h * G.mLinear.mStrength;
    const float angB = h * h * G.mAngular.mStrength;
    m_Pos_Lim_X = linB * DL[0];
    m_Pos_Lim_Y = linB * DL[1];
    m_Pos_Lim_Z = linB * DL[2];
    m_Ang_Lim_X = angB * DT[0];
    m_Ang_Lim_Y = angB * DT[1];
    m_Ang_Lim_Z = angB * DT[2];
    // Stored by component: each vector holds one coordinate of all three axes, scaled by row gain.
    // RowMul with a motion vector then yields all three gained dot products at once.
    m_LT_ri = Vector3(Lx[0].x * DL[0], Lx[1].x * DL[1], Lx[2].x * DL[2]);
    m_LT_up = Vector3(Lx[0].y * DL[0], Lx[1].y * DL[1], Lx[2].y * DL[2]);
    m_LT_at = Vector3(Lx[0].z * DL[0], Lx[1].z * DL[1], Lx[2].z * DL[2]);
    m_TT_ri = Vector3(T[0].x * DT[0], T[1].x * DT[1], T[2].x * DT[2]);
    m_TT_up = Vector3(T[0].y * DT[0], T[1].y * DT[1], T[2].y * DT[2]);
    m_TT_at = Vector3(T[0].z * DT[0], T[1].z * DT[1], T[2].z * DT[2]);
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    m_Pos_Imp = zero;
    m_Ang_Imp = zero;
    m_pad0 = 0;
}

} // namespace physics
} // namespace qk
