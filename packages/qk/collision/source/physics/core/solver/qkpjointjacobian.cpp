// Joint jacobians: three linear rows along the limit frame and three angular
// rows (twist, swing, neutral) chosen by the joint's swing and twist kinds,
// each with how far the predicted motion of the step passes its upper and
// lower limit, scaled to impulse units.
#include "qk/physics/simulation.h"
#include "solverutil.h"

namespace qk {
namespace physics {

using namespace solver;

namespace {

inline float MinF(float a, float b) {
    return a < b ? a : b;
}
inline float MaxF(float a, float b) {
    return a > b ? a : b;
}

} // namespace

void JointJacobian::Build(const Joint& jtx, Simulation* sim) {
    const float step = sim->m_TimeStep;
    const RigidBody* A = jtx.m_bodyA;
    const RigidBody* B = jtx.m_bodyB;
    const JointFrames& F = *jtx.m_skel;
    const JointLimits& L = *jtx.m_limit;

    // Frames.
    const Quaternion qatp = QuatMul(A->mQuat, F.mQuatA);
    const Quaternion qbtp = QuatMul(B->mQuat, F.mQuatB);
    Vector3 ja[3], jb[3], jl[3], jr[3];
    QuatFrame(qatp, &ja[0], &ja[1], &ja[2]);
    QuatFrame(qbtp, &jb[0], &jb[1], &jb[2]);
    // The limit frame hangs on body B, so the linear limits turn with B.
    QuatFrame(QuatMul(B->mQuat, F.mQuatL), &jl[0], &jl[1], &jl[2]);
    const Jacobian_RQD rq = RelativeRotation(qatp, qbtp);
    // The four scalar parts form the relative rotation itself. Its axes supply the cosines and
    // sines the limits below need; jr[0].x is the cosine between the two x axes.
    QuatFrame(Quaternion(rq.Jwi.w, rq.Jwj.w, rq.Jwk.w, rq.Jwr.w), &jr[0], &jr[1], &jr[2]);

    // Anchors and their predicted motion.
    const Vector3 ro_a = BodyOffset(*A, F.mPosA);
    const Vector3 ro_b = BodyOffset(*B, F.mPosB);
    const Vector3 vo_a =
        (A->mVel + Cross(A->mOmega, ro_a) + (A->mForce + Cross(A->mTorque, ro_a)) * step) * step;
    const Vector3 vo_b =
        (B->mVel + Cross(B->mOmega, ro_b) + (B->mForce + Cross(B->mTorque, ro_b)) * step) * step;
    // Anchors are taken where they would be at the end of the step if the solver did nothing, so a
    // limit acts before it is passed.
    const Vector3 po_a = A->mCom + ro_a + vo_a;
    const Vector3 po_b = B->mCom + ro_b + vo_b;

    // Linear measures.
    const Vector3 p_diff = po_b - po_a;
    const Vector3 v_diff = vo_b - vo_a;
    float pos_up[3], pos_down[3];
    for (int k = 0; k < 3; ++k) {
        const float pd = Dot(p_diff, jl[k]);
        const float vd = Dot(v_diff, jl[k]);
        const float P = L.mPprism[k];
        const float V = L.mVprism[k];
        float vel_up = vd - V * step;
        float vel_down = vd + V * step;
        float up = pd - P;
        float down = pd + P;
        // Each speed bound is held within the opposite position bound, so position limits win and
        // the upper value cannot exceed the lower one. Example: P = 1, V = 2, step 0.1, pd = 1.05
        // and vd = 0.5 give up = 0.05 and vel_up = 0.3, so pos_up = 0.3 and pos_down = 0.7.
        vel_up = MinF(vel_up, down);
        vel_down = MaxF(vel_down, up);
        pos_up[k] = MaxF(up, vel_up);
        pos_down[k] = MinF(down, vel_down);
    }

    // Angular rows.
    float ang_up[3] = {-kFmax, -kFmax, -kFmax};
    float ang_down[3] = {kFmax, kFmax, kFmax};
    Vector3 twister, swinger, neutral;
    bool lockedNeutral = false;
    switch (L.mSwingf) {
    case SWING_LOCKED:
        swinger = QVec(rq.Jwj) * 0.5f;
        // Equal upper and lower values make the row two-sided: any deviation is corrected,
        // whichever way it goes.
        ang_up[1] = ang_down[1] = rq.Jwj.w;
        neutral = QVec(rq.Jwk) * 0.5f;
        ang_up[2] = ang_down[2] = rq.Jwk.w;
        break;
    case SWING_CONE: {
        const float s = math::fpu::Sqrt(jr[1].x * jr[1].x + jr[2].x * jr[2].x);
        // Within the threshold, or with the x axes exactly opposite (no
        // defined swing axis), the swing is free.
        if (jr[0].x >= 0.99999f || !(s > 0.0f)) {
            swinger = jb[1];
            neutral = jb[2];
        } else {
            swinger = Cross(ja[0], jb[0]) / s;
            // The cosine difference over the sine approximates the angle past the limit. With
            // mSwingc = 0.5 and the axes at a right angle it is (0.5 - 0) / 1 = 0.5; inside the
            // cone it is negative.
            ang_up[1] = (L.mSwingc - jr[0].x) / s;
            neutral = Cross(swinger, ja[0]);
        }
        break;
    }
    case SWING_HINGE: {
        swinger = jb[1];
        // The sign of c tells to which side the hinge has swung. Dividing by a negative c turns
        // the inequality round, so that side fills the lower bound. At c = 0 neither bound is set.
        const float c = jr[2].x;
        if (c > 0.0f)
            ang_up[1] = (L.mSwingc - jr[0].x) / c;
        else if (c < 0.0f)
            ang_down[1] = (L.mSwingc - jr[0].x) / c;
        lockedNeutral = true;
        break;
    }
    case SWING_AXLE:
        swinger = jb[1];
        lockedNeutral = true;
        break;
    default:
        swinger = jb[1];
        neutral = jb[2];
        break;
    }
    // Hinge and axle leave neutral unset until here, because the choice needs the twist kind. With
    // free or arc twist, the row only holds B's y axis at right angles to A's x axis.
    if (lockedNeutral) {
        if (L.mTwistf == TWIST_LOCKED) {
            neutral = QVec(rq.Jwk) * 0.5f;
            ang_up[2] = ang_down[2] = rq.Jwk.w;
        } else {
            neutral = Cross(ja[0], jb[1]);
            ang_up[2] = ang_down[2] = -jr[1].x;
        }
    }
    switch (L.mTwistf) {
    case TWIST_LOCKED:
        twister = QVec(rq.Jwi) * 0.5f;
        ang_up[0] = ang_down[0] = rq.Jwi.w;
        break;
    case TWIST_ARC: {
        twister = ja[0];
        // For a pure twist by t, d is 2 sin t and q reduces to (mTwistc - cos t) / sin t. A
        // quarter turn with mTwistc = 0.5 gives (1 - 0) / 2 = 0.5. At d = 0 the row stays
        // unlimited.
        const float d = jr[1].z - jr[2].y;
        if (d != 0.0f) {
            const float q = (L.mTwistc * (1.0f + jr[0].x) - (jr[1].y + jr[2].z)) / d;
            if (d > 0.0f)
                ang_up[0] = q;
            else
                ang_down[0] = q;
        }
        break;
    }
    default:
        twister = jb[0];
        break;
    }

    // Angular motion over the step, with every row's speed limit.
    const Vector3 om_diff = ((B->mOmega - A->mOmega) + (B->mTorque - A->mTorque) * step) * step;
    const Vector3 T[3] = {twister, swinger, neutral};
    // As for the linear rows, the angle limit outranks the speed limit. A locked row has equal
    // bounds, so the speed limit cannot change it.
    for (int k = 0; k < 3; ++k) {
        const float od = Dot(T[k], om_diff);
        const float V = k == 0 ? L.mVtwist : L.mVswing;
        ang_up[k] += od;
        ang_down[k] += od;
        const float omg_up = MinF(od - V * step, ang_down[k]);
        const float omg_down = MaxF(od + V * step, ang_up[k]);
        ang_up[k] = MaxF(ang_up[k], omg_up);
        ang_down[k] = MinF(ang_down[k], omg_down);
    }

    // Bodies.
    m_nb = jtx.m_spy << 1;
    m_joint = const_cast<Joint*>(&jtx);
    float diagL[3], diagT[3];
    if (SetPairBodies(*this, A, B, ro_a, ro_b, jl, T, diagL, diagT)) {
        for (int k = 0; k < 3; ++k) {
            // Negating a range also swaps its ends: 0.3 and 0.7 become -0.7 and -0.3. The old
            // upper values are saved because they are overwritten first.
            const float pu = pos_up[k], au = ang_up[k];
            pos_up[k] = -pos_down[k];
            pos_down[k] = -pu;
            ang_up[k] = -ang_down[k];
            ang_down[k] = -au;
        }
    }
    float DL[3], DT[3];
    for (int k = 0; k < 3; ++k) {
        DL[k] = RowGain(1.0f, diagL[k]);
        // Angular rows use half the gain of linear ones. Bounds and scaled axes below share DT, so
        // they stay comparable.
        DT[k] = RowGain(0.5f, diagT[k]);
    }

    // Output.
    m_L_ri = jl[0];
    m_L_up = jl[1];
    m_L_at = jl[2];
    m_T_ri = twister;
    m_T_up = swinger;
    m_T_at = neutral;
    m_Pos_X_Max = pos_up[0] * DL[0];
    m_Pos_Y_Max = pos_up[1] * DL[1];
    m_Pos_Z_Max = pos_up[2] * DL[2];
    m_Pos_X_Min = pos_down[0] * DL[0];
    m_Pos_Y_Min = pos_down[1] * DL[1];
    m_Pos_Z_Min = pos_down[2] * DL[2];
    m_Ang_X_Max = ang_up[0] * DT[0];
    m_Ang_Y_Max = ang_up[1] * DT[1];
    m_Ang_Z_Max = ang_up[2] * DT[2];
    m_Ang_X_Min = ang_down[0] * DT[0];
    m_Ang_Y_Min = ang_down[1] * DT[1];
    m_Ang_Z_Min = ang_down[2] * DT[2];
    // Grouped by coordinate, not by row, so that one RowMul evaluates all three rows.
    m_LT_ri = Vector3(jl[0].x * DL[0], jl[1].x * DL[1], jl[2].x * DL[2]);
    m_LT_up = Vector3(jl[0].y * DL[0], jl[1].y * DL[1], jl[2].y * DL[2]);
    m_LT_at = Vector3(jl[0].z * DL[0], jl[1].z * DL[1], jl[2].z * DL[2]);
    m_TT_ri = Vector3(T[0].x * DT[0], T[1].x * DT[1], T[2].x * DT[2]);
    m_TT_up = Vector3(T[0].y * DT[0], T[1].y * DT[1], T[2].y * DT[2]);
    m_TT_at = Vector3(T[0].z * DT[0], T[1].z * DT[1], T[2].z * DT[2]);
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    m_Pos_Imp = zero;
    m_Ang_Imp = zero;
}

} // namespace physics
} // namespace qk
