// The three block solves every pipeline is made of: one projected
// Gauss-Seidel update of a contact, joint or drive record, written at once to
// the record and to the reaction records of its bodies.
#pragma once

#include "../../solverutil.h"
#include "quadmath.h"

namespace qk {
namespace physics {
namespace solver {

// One contact's update in plain floats: the reference the quad solve below
// matches bit for bit.
inline void ContactBlockSolveScalar(ContactJacobian& j, ReactionForces* rf) {
    ReactionForces& A = rf[j.m_ia];
    const bool withB = (j.m_nb & 1) != 0;
    Vector3 dPos = A.m_plin + Cross(A.m_pang, j.m_ra);
    Vector3 dPst = A.m_vlin + Cross(A.m_vang, j.m_ra);
    if (withB) {
        const ReactionForces& B = rf[j.m_ib];
        dPos -= B.m_plin + Cross(B.m_pang, j.m_rb);
        dPst -= B.m_vlin + Cross(B.m_vang, j.m_rb);
    }
    const Vector3 oldPos = j.m_Pos_Imp;
    const float oldPst = j.m_Pst_Imp;
    const float N = oldPos.x;

    Vector3 c = oldPos - (RowMul(dPos + dPst, j.m_CT_ri, j.m_CT_up, j.m_CT_at) - j.m_Pos_Lim);
    if (c.x < 0.0f) c.x = 0.0f;
    const float s = j.m_mus * N;
    const float d = j.m_mud * N;
    if (c.y < -s) c.y = -d;
    if (c.z < -s) c.z = -d;
    if (c.y > s) c.y = d;
    if (c.z > s) c.z = d;
    float p = oldPst - (RowMul(dPst, j.m_CT_ri, j.m_CT_up, j.m_CT_at).x - j.m_dist);
    if (p < 0.0f) p = 0.0f;

    j.m_Pos_Imp = c;
    j.m_Pst_Imp = p;
    const Vector3 inc = c - oldPos;
    const float incPst = p - oldPst;
    const Vector3 P = RowMul(inc, j.m_C_ri, j.m_C_up, j.m_C_at);
    const Vector3 Q = j.m_C_ri * incPst;
    A.m_plin += P * j.m_ima;
    A.m_vlin += Q * j.m_ima;
    A.m_pang += RowMul(inc, j.m_IRAC_ri, j.m_IRAC_up, j.m_IRAC_at);
    A.m_vang += j.m_IRAC_ri * incPst;
    if (withB) {
        ReactionForces& B = rf[j.m_ib];
        B.m_plin -= P * j.m_imb;
        B.m_vlin -= Q * j.m_imb;
        B.m_pang -= RowMul(inc, j.m_IRBC_ri, j.m_IRBC_up, j.m_IRBC_at);
        B.m_vang -= j.m_IRBC_ri * incPst;
    }
}

#if defined(__SSE2__)
// The same solve on whole quads, lane by lane in the scalar order of
// operations (no fused steps), so its results are bit for bit the scalar
// ones. Vectors of the record are read as quads with their fourth word
// cleared; the reaction records keep theirs at 0.
inline void ContactBlockSolve(ContactJacobian& j, ReactionForces* rf) {
    namespace q = quad;
    ReactionForces& A = rf[j.m_ia];
    const bool withB = (j.m_nb & 1) != 0;
    const __m128 ra = q::Load3(j.m_ra);
    __m128 dPos = _mm_add_ps(q::Load(A.m_plin), q::Cross(q::Load(A.m_pang), ra));
    __m128 dPst = _mm_add_ps(q::Load(A.m_vlin), q::Cross(q::Load(A.m_vang), ra));
    if (withB) {
        const ReactionForces& B = rf[j.m_ib];
        const __m128 rb = q::Load3(j.m_rb);
        dPos = _mm_sub_ps(dPos, _mm_add_ps(q::Load(B.m_plin), q::Cross(q::Load(B.m_pang), rb)));
        dPst = _mm_sub_ps(dPst, _mm_add_ps(q::Load(B.m_vlin), q::Cross(q::Load(B.m_vang), rb)));
    }
    const __m128 oldPos = q::Load3(j.m_Pos_Imp);
    const float oldPst = j.m_Pst_Imp;
    const __m128 N = _mm_shuffle_ps(oldPos, oldPos, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 ctRi = q::Load3(j.m_CT_ri), ctUp = q::Load3(j.m_CT_up), ctAt = q::Load3(j.m_CT_at);

    __m128 c = _mm_sub_ps(
        oldPos, _mm_sub_ps(q::RowMul(_mm_add_ps(dPos, dPst), ctRi, ctUp, ctAt), q::Load3(j.m_Pos_Lim)));
    // Friction bounds s = mus N and d = mud N on the two friction lanes, 0 on
    // the normal lane. The normal impulse is raised to 0; each friction
    // impulse below -s is set to -d, then above s set to d.
    const __m128 yz = q::MaskYZ(), sign = _mm_set1_ps(-0.0f);
    const __m128 s = _mm_and_ps(_mm_mul_ps(_mm_set1_ps(j.m_mus), N), yz);
    const __m128 d = _mm_and_ps(_mm_mul_ps(_mm_set1_ps(j.m_mud), N), yz);
    c = q::Select(_mm_cmplt_ps(c, _mm_xor_ps(s, sign)), _mm_and_ps(_mm_xor_ps(d, sign), yz), c);
    c = q::Select(_mm_and_ps(_mm_cmpgt_ps(c, s), yz), d, c);
    float p = oldPst - (_mm_cvtss_f32(q::RowMul(dPst, ctRi, ctUp, ctAt)) - j.m_dist);
    if (p < 0.0f) p = 0.0f;

    _mm_storeu_ps(&j.m_Pos_Imp.x, c);
    j.m_Pst_Imp = p;
    const __m128 inc = _mm_sub_ps(c, oldPos);
    const __m128 incPst = _mm_set1_ps(p - oldPst);
    const __m128 cRi = q::Load3(j.m_C_ri);
    const __m128 P = q::RowMul(inc, cRi, q::Load3(j.m_C_up), q::Load3(j.m_C_at));
    const __m128 Q = _mm_mul_ps(cRi, incPst);
    const __m128 ima = _mm_set1_ps(j.m_ima);
    const __m128 iracRi = q::Load3(j.m_IRAC_ri);
    q::Store(A.m_plin, _mm_add_ps(q::Load(A.m_plin), _mm_mul_ps(P, ima)));
    q::Store(A.m_vlin, _mm_add_ps(q::Load(A.m_vlin), _mm_mul_ps(Q, ima)));
    q::Store(A.m_pang, _mm_add_ps(q::Load(A.m_pang),
                                  q::RowMul(inc, iracRi, q::Load3(j.m_IRAC_up), q::Load3(j.m_IRAC_at))));
    q::Store(A.m_vang, _mm_add_ps(q::Load(A.m_vang), _mm_mul_ps(iracRi, incPst)));
    if (withB) {
        ReactionForces& B = rf[j.m_ib];
        const __m128 imb = _mm_set1_ps(j.m_imb);
        const __m128 irbcRi = q::Load3(j.m_IRBC_ri);
        q::Store(B.m_plin, _mm_sub_ps(q::Load(B.m_plin), _mm_mul_ps(P, imb)));
        q::Store(B.m_vlin, _mm_sub_ps(q::Load(B.m_vlin), _mm_mul_ps(Q, imb)));
        q::Store(B.m_pang, _mm_sub_ps(q::Load(B.m_pang),
                                      q::RowMul(inc, irbcRi, q::Load3(j.m_IRBC_up), q::Load3(j.m_IRBC_at))));
        q::Store(B.m_vang, _mm_sub_ps(q::Load(B.m_vang), _mm_mul_ps(irbcRi, incPst)));
    }
}
#else
inline void ContactBlockSolve(ContactJacobian& j, ReactionForces* rf) {
    ContactBlockSolveScalar(j, rf);
}
#endif

// Relative displacement and rotation of a joint or drive record's anchors,
// taken into the record's rows: u and w before the impulses are subtracted.
template <typename J> inline void RowMotion(const J& j, const ReactionForces* rf, Vector3* u, Vector3* w) {
    const ReactionForces& A = rf[j.m_ia];
    Vector3 dPos = A.m_plin + Cross(A.m_pang, j.m_ra);
    Vector3 dAng = A.m_pang;
    if (j.m_nb & 1) {
        const ReactionForces& B = rf[j.m_ib];
        dPos -= B.m_plin + Cross(B.m_pang, j.m_rb);
        dAng -= B.m_pang;
    }
    *u = j.m_Pos_Imp - RowMul(dPos, j.m_LT_ri, j.m_LT_up, j.m_LT_at);
    *w = j.m_Ang_Imp - RowMul(dAng, j.m_TT_ri, j.m_TT_up, j.m_TT_at);
}

// Stores the new impulses and hands their increments to the bodies.
template <typename J>
inline void ApplyRowImpulses(J& j, ReactionForces* rf, const Vector3& newPos, const Vector3& newAng) {
    const Vector3 incPos = newPos - j.m_Pos_Imp;
    const Vector3 incAng = newAng - j.m_Ang_Imp;
    j.m_Pos_Imp = newPos;
    j.m_Ang_Imp = newAng;
    const Vector3 P = RowMul(incPos, j.m_L_ri, j.m_L_up, j.m_L_at);
    const Vector3 R = RowMul(incAng, j.m_T_ri, j.m_T_up, j.m_T_at);
    ReactionForces& A = rf[j.m_ia];
    A.m_plin += P * j.m_ima;
    A.m_pang += RowMul(Cross(j.m_ra, P) + R, j.m_InvInA_ri, j.m_InvInA_up, j.m_InvInA_at);
    if (j.m_nb & 1) {
        ReactionForces& B = rf[j.m_ib];
        B.m_plin -= P * j.m_imb;
        B.m_pang -= RowMul(Cross(j.m_rb, P) + R, j.m_InvInB_ri, j.m_InvInB_up, j.m_InvInB_at);
    }
}

// Zero between -min and -max, unit slope beyond either end.
inline float DeadZone(float u, float max, float min) {
    const float hi = u + max;
    const float lo = u + min;
    return (hi > 0.0f ? hi : 0.0f) + (lo < 0.0f ? lo : 0.0f);
}

inline void JointBlockSolve(JointJacobian& j, ReactionForces* rf) {
    Vector3 u, w;
    RowMotion(j, rf, &u, &w);
    const Vector3 np(DeadZone(u.x, j.m_Pos_X_Max, j.m_Pos_X_Min), DeadZone(u.y, j.m_Pos_Y_Max, j.m_Pos_Y_Min),
                     DeadZone(u.z, j.m_Pos_Z_Max, j.m_Pos_Z_Min));
    const Vector3 na(DeadZone(w.x, j.m_Ang_X_Max, j.m_Ang_X_Min), DeadZone(w.y, j.m_Ang_Y_Max, j.m_Ang_Y_Min),
                     DeadZone(w.z, j.m_Ang_Z_Max, j.m_Ang_Z_Min));
    ApplyRowImpulses(j, rf, np, na);
}

// Raised to -lim, then lowered to +lim.
inline float Bound(float v, float lim) {
    if (v < -lim) v = -lim;
    if (v > lim) v = lim;
    return v;
}

inline void DriveBlockSolve(DriveJacobian& j, ReactionForces* rf) {
    Vector3 u, w;
    RowMotion(j, rf, &u, &w);
    const Vector3 np(Bound(j.m_Pos_Off_X + u.x * j.m_lindyn, j.m_Pos_Lim_X),
                     Bound(j.m_Pos_Off_Y + u.y * j.m_lindyn, j.m_Pos_Lim_Y),
                     Bound(j.m_Pos_Off_Z + u.z * j.m_lindyn, j.m_Pos_Lim_Z));
    const Vector3 na(Bound(j.m_Ang_Off_X + w.x * j.m_angdyn, j.m_Ang_Lim_X),
                     Bound(j.m_Ang_Off_Y + w.y * j.m_angdyn, j.m_Ang_Lim_Y),
                     Bound(j.m_Ang_Off_Z + w.z * j.m_angdyn, j.m_Ang_Lim_Z));
    ApplyRowImpulses(j, rf, np, na);
}

// One sweep of each kind over its whole stack, in stack order.
inline void SweepContacts(Simulation* s) {
    for (u32 i = 0; i < s->m_CT_Count; ++i)
        ContactBlockSolve(s->m_CJ_Stack[i], s->m_RF_Stack);
}
inline void SweepJoints(Simulation* s) {
    for (u32 i = 0; i < s->m_JT_Count; ++i)
        JointBlockSolve(s->m_JJ_Stack[i], s->m_RF_Stack);
}
inline void SweepDrives(Simulation* s) {
    for (u32 i = 0; i < s->m_DR_Count; ++i)
        DriveBlockSolve(s->m_DJ_Stack[i], s->m_RF_Stack);
}

// A record's solve reads and writes only the record and the reaction records
// of its bodies, so runs of the stack that share no body may be solved side
// by side: each reaction record still sees its records in stack order, and
// the results are the same bits as one sweep in order. Solving a few such
// runs in turn lets the processor overlap their chains of dependent steps.
constexpr u32 kRuns = 4;
constexpr u32 kBodiesPerRun = 16; // more distinct bodies in a run: solve in order

struct Runs {
    u32 count;
    u32 begin[kRuns], end[kRuns];
};

// The bodies a record moves: slot a, and slot b when it takes part.
inline u32 RecordBodies(const ContactJacobian& j, u32 out[2]) {
    out[0] = j.m_ia;
    if (!(j.m_nb & 1) || j.m_ib == j.m_ia) return 1;
    out[1] = j.m_ib;
    return 2;
}

// The distinct bodies of records [begin, end), or false past the bound.
inline bool RunBodies(const ContactJacobian* stack, u32 begin, u32 end, u32* bodies, u32* n) {
    *n = 0;
    for (u32 i = begin; i < end; ++i) {
        u32 b[2];
        const u32 m = RecordBodies(stack[i], b);
        for (u32 k = 0; k < m; ++k) {
            u32 at = 0;
            while (at < *n && bodies[at] != b[k])
                ++at;
            if (at < *n) continue;
            if (*n == kBodiesPerRun) return false;
            bodies[(*n)++] = b[k];
        }
    }
    return true;
}

// Cuts the stack into up to kRuns runs of about equal length, each cut moved
// forward to where the record's slot-a body changes, and keeps the cut only
// when the runs share no body. One run when nothing fits.
inline Runs SplitByBodies(const ContactJacobian* stack, u32 n) {
    Runs r;
    r.count = 1;
    r.begin[0] = 0;
    r.end[0] = n;
    if (n < 2 * kRuns) return r;
    u32 cuts[kRuns + 1];
    u32 count = 0;
    cuts[0] = 0;
    for (u32 k = 1; k < kRuns; ++k) {
        u32 at = n * k / kRuns;
        if (at <= cuts[count]) at = cuts[count] + 1;
        while (at < n && stack[at].m_ia == stack[at - 1].m_ia)
            ++at;
        if (at >= n) break;
        cuts[++count] = at;
    }
    cuts[++count] = n;
    if (count < 2) return r;
    u32 bodies[kRuns][kBodiesPerRun], sizes[kRuns];
    for (u32 k = 0; k < count; ++k)
        if (!RunBodies(stack, cuts[k], cuts[k + 1], bodies[k], &sizes[k])) return r;
    for (u32 a = 0; a < count; ++a)
        for (u32 b = a + 1; b < count; ++b)
            for (u32 i = 0; i < sizes[a]; ++i)
                for (u32 j = 0; j < sizes[b]; ++j)
                    if (bodies[a][i] == bodies[b][j]) return r;
    r.count = count;
    for (u32 k = 0; k < count; ++k) {
        r.begin[k] = cuts[k];
        r.end[k] = cuts[k + 1];
    }
    return r;
}

} // namespace solver
} // namespace physics
} // namespace qk
