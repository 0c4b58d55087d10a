// The jacobian builders: contact records rebuilt in place, drive and joint
// records, and the workspace that holds their stacks.
#include <cmath>
#include <cstring>
#include <vector>

#include "solver_fixtures.h"

using namespace solvertest;
using namespace qk::physics;

namespace {

const float kH = 1.0f / 60.0f;

// Two bodies: A active, B static, gravity off unless a case sets a force.
struct PairFixture : SimFixture {
    // The last three numbers are the room for joints, drives and contacts.
    PairFixture() : SimFixture(4, 4, 4, 8) {
        // Most tests call Build directly instead of running a step, so the step values that Build
        // reads are set by hand here. The frequency is the inverse of the step, and gravity is
        // zero so that expected targets hold only what a case puts in.
        sim->m_Gravity = Vector3(0, 0, 0);
        sim->m_TimeStep = kH;
        sim->m_Frequency = 1.0f / kH;
    }
    Inertia inA = UnitInertia(), inB = UnitInertia();
};

// ---------------------------------------------------------------- contacts

TEST(ContactJacobian, WorkedCase) {
    PairFixture f;
    // Inverse mass 2 with no lever arm gives D = 1/2 on every row, which halves each number
    // expected below.
    f.inA = UnitInertia(2.0f);
    RigidBody* A = f.sim->AddRigidBody(At(0, 1, 0), &f.inA, ACTIVE_BODY);
    RigidBody* B = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    // The force enters the target as an acceleration: it adds h * h * 40 = 0.011111, without a
    // factor for the inverse mass.
    A->mForce = Vector3(0, -40, 0);
    Contact* c =
        f.AddContact(A, B, Vector3(0, 1, 0), Vector3(0, 1.01f, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), 0.5f);
    // Build takes the closing velocity from the contact, not from the bodies, which are both at
    // rest here.
    c->mVel = Vector3(0, 1, 0);
    ExpectVec(c->mAt, 0, 0, -1);
    f.sim->m_CJ_Stack[0].Build(f.sim);
    const ContactJacobian& j = f.sim->m_CJ_Stack[0];
    // The normal target is the penetration 0.01, plus the closing motion h * 1 = 0.016667, plus
    // the bounce 0.5 * 0.016667 = 0.008333, plus 0.011111 from the force. The sum 0.046111 times D
    // = 0.5 is 0.0230556.
    ExpectVec(j.m_Pos_Lim, 0.0230556f, 0, 0, 1e-6f);
    EXPECT_NEAR(j.m_dist, 0.005f, 1e-7f);
    // These are the contact's axes (normal, first tangent, second tangent) already multiplied by
    // D, so the length of each is that row's D.
    ExpectVec(j.m_CT_ri, 0, 0.5f, 0);
    ExpectVec(j.m_CT_up, 0.5f, 0, 0);
    ExpectVec(j.m_CT_at, 0, 0, -0.5f);
    // The contact point on A is its centre of mass, so the impulse has no lever arm and does not
    // turn the body.
    ExpectVec(j.m_IRAC_ri, 0, 0, 0);
    EXPECT_EQ(j.m_nb, 0u);
    EXPECT_EQ(j.m_ia, A->mId);
    EXPECT_EQ(j.m_bodya, A);
    EXPECT_EQ(j.m_bodyb, B);
    EXPECT_EQ(j.m_tag, 1u);
    EXPECT_EQ(j.m_mus, 0.5f);
    EXPECT_EQ(j.m_mud, 0.3f);
    // Accumulated impulses start from zero at each build; nothing is carried over from an earlier
    // record.
    ExpectVec(j.m_Pos_Imp, 0, 0, 0);
    EXPECT_EQ(j.m_Pst_Imp, 0.0f);
}

// B static: slot b takes no part, its inertia quads keep the slot's bytes
// and m_imb still holds B's inverse mass.
TEST(ContactJacobian, StaticSecondBodyLeavesSlotBAlone) {
    PairFixture f;
    RigidBody* A = f.sim->AddRigidBody(At(0, 1, 0), &f.inA, ACTIVE_BODY);
    RigidBody* B = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    // An unlikely value on a static body, to show that its inverse mass is copied although bit 0
    // of m_nb says the body takes no part. Code that uses m_imb has to look at that bit first.
    B->mInvm = 7.0f;
    f.AddContact(A, B, Vector3(0.5f, 0.5f, 0), Vector3(0.5f, 0.5f, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
    unsigned char before[sizeof(Vector3)];
    // The bytes are taken before the build and compared raw afterwards, because the slot may hold
    // patterns that do not compare equal as floats.
    std::memcpy(before, &f.sim->m_CJ_Stack[0].m_IRBC_up, sizeof before);
    f.sim->m_CJ_Stack[0].Build(f.sim);
    const ContactJacobian& j = f.sim->m_CJ_Stack[0];
    EXPECT_EQ(j.m_nb & 1, 0u);
    EXPECT_EQ(j.m_imb, 7.0f);
    EXPECT_EQ(std::memcmp(before, &j.m_IRBC_up, sizeof before), 0);
    // A's lever arm (0.5, -0.5, 0) makes the rows' D smaller than 1/invMass.
    EXPECT_LT(j.m_CT_ri.y, 1.0f);
}

// A inactive: the bodies trade slots; normal and first tangent flip, the
// second tangent keeps its direction, so only the at target changes sign.
TEST(ContactJacobian, SlotsTraded) {
    ContactJacobian rec[2];
    // The same contact is built twice with only the activity exchanged, and the records are copied
    // out so they can be compared once both fixtures are gone.
    for (int swap = 0; swap < 2; ++swap) {
        PairFixture f;
        RigidBody* A = f.sim->AddRigidBody(At(0, 1, 0), &f.inA, swap ? FROZEN_BODY : ACTIVE_BODY);
        RigidBody* B = f.sim->AddRigidBody(At(0, 0, 0), &f.inB, swap ? ACTIVE_BODY : FROZEN_BODY);
        A->mForce = B->mForce = Vector3(0, 0, 0);
        Contact* c =
            f.AddContact(A, B, Vector3(0, 1, 0), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), 0.4f);
        // Each contact point sits on its own body's centre, so neither order brings in a lever arm
        // and D is the same in both records. Only the signs can then differ.
        c->mPosB = B->mCom;
        c->mPosA = A->mCom;
        // Three different non-zero components, so that each row has a target whose sign can be
        // checked.
        c->mVel = Vector3(0.3f, 0.6f, -0.9f);
        f.sim->m_CJ_Stack[0].Build(f.sim);
        rec[swap] = f.sim->m_CJ_Stack[0];
        EXPECT_EQ(rec[swap].m_bodya, swap ? B : A);
        EXPECT_EQ(rec[swap].m_ia, swap ? B->mId : A->mId);
    }
    // Trading the bodies turns the normal round. Turning the first tangent as well keeps the three
    // axes right-handed without touching the second one.
    ExpectVec(rec[1].m_C_ri, 0, -1, 0);
    ExpectVec(rec[1].m_C_up, -1, 0, 0);
    ExpectVec(rec[1].m_C_at, 0, 0, -1);
    EXPECT_FLOAT_EQ(rec[1].m_dist, rec[0].m_dist);
    EXPECT_FLOAT_EQ(rec[1].m_Pos_Lim.x, rec[0].m_Pos_Lim.x);
    EXPECT_FLOAT_EQ(rec[1].m_Pos_Lim.y, rec[0].m_Pos_Lim.y);
    EXPECT_FLOAT_EQ(rec[1].m_Pos_Lim.z, -rec[0].m_Pos_Lim.z);
    // Guards the comparison above: if the target were zero, a missing sign change would go
    // unnoticed.
    EXPECT_NE(rec[0].m_Pos_Lim.z, 0.0f);
    // The two orders treat the inactive body differently: after a trade m_imb is cleared, while
    // without one it still holds that body's inverse mass.
    EXPECT_EQ(rec[1].m_imb, 0.0f);
    EXPECT_EQ(rec[0].m_imb, 1.0f);
    EXPECT_EQ(rec[1].m_nb & 1, 0u);
}

// The normal target by restitution and the current gap, with plain
// comparisons against 0 (a negative zero bounce changes nothing).
TEST(ContactJacobian, NormalTargetTable) {
    struct Case {
        const char* name;
        float gap; // penetration now (Dist)
        float vn;  // closing speed along the normal
        float res;
        // Two rows traced with h = 1/60: "separated approaching" has a gap of 0.005 and a bounce
        // that also makes up for it, giving -0.005 + 0.016667 + 0.005 + 0.008333 = 0.025. In
        // "predicted separation" the bodies are still 0.0333 apart after the step, so no bounce is
        // added at all.
        float expected; // Limit.ri before scaling by D (D = 1 here)
    };
    const float h = kH;
    const Case cases[] = {
        {"overlapping, res 0 (-0 bounce)", 0.01f, 1.0f, 0.0f, 0.01f + h},
        {"separated approaching, res 0", -0.005f, 1.0f, 0.0f, -0.005f + h},
        {"overlapping with restitution", 0.01f, 1.0f, 0.5f, 0.01f + h + 0.5f * h},
        {"separated approaching", -0.005f, 1.0f, 0.5f, (-0.005f + h) + 0.005f + 0.5f * h},
        {"predicted separation", -0.05f, 1.0f, 0.5f, -0.05f + h},
        {"overlapping but receding", 0.01f, -0.3f, 0.5f, 0.01f - 0.3f * h - 0.5f * 0.3f * h},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PairFixture f;
        RigidBody* A = f.sim->AddRigidBody(At(0, 0, 0), &f.inA, ACTIVE_BODY);
        RigidBody* B = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
        A->mForce = Vector3(0, 0, 0);
        // The second point moves along the normal only, so the normal row has no lever arm and the
        // expected values need no scaling.
        Contact* c = f.AddContact(A, B, Vector3(0, 0, 0), Vector3(0, k.gap, 0), Vector3(0, 1, 0),
                                  Vector3(1, 0, 0), k.res);
        c->mVel = Vector3(0, k.vn, 0);
        f.sim->m_CJ_Stack[0].Build(f.sim);
        EXPECT_NEAR(f.sim->m_CJ_Stack[0].m_Pos_Lim.x, k.expected, 1e-6f);
        EXPECT_NEAR(f.sim->m_CJ_Stack[0].m_dist, k.gap, 1e-7f);
    }
}

TEST(ContactJacobian, SpyBitFromEitherBody) {
    const u32 states[][2] = {{ACTIVE_BODY | SPY_BODY, STATIC_BODY},
                             {ACTIVE_BODY, STATIC_BODY | SPY_BODY},
                             {FROZEN_BODY | SPY_BODY, ACTIVE_BODY},
                             {ACTIVE_BODY, ACTIVE_BODY}};
    for (const auto& s : states) {
        PairFixture f;
        RigidBody* A = f.sim->AddRigidBody(At(0, 1, 0), &f.inA, ACTIVE_BODY);
        RigidBody* B = f.sim->AddRigidBody(At(0, 0, 0), &f.inB, ACTIVE_BODY);
        // The states are overwritten after the bodies were added, so the flags must come from the
        // state at build time. The third row also trades slots, which must not lose the bit.
        A->mState = s[0];
        B->mState = s[1];
        f.AddContact(A, B, Vector3(0, 0.5f, 0), Vector3(0, 0.5f, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
        f.sim->m_CJ_Stack[0].Build(f.sim);
        // The spy flag of either body sets bit 3 of m_nb (value 8). Bit 0 is independent of it and
        // needs both bodies active, as only the last row has.
        const bool spied = ((s[0] | s[1]) & SPY_BODY) != 0;
        EXPECT_EQ((f.sim->m_CJ_Stack[0].m_nb & 8) != 0, spied);
        EXPECT_EQ(f.sim->m_CJ_Stack[0].m_nb & 1, (s[0] & ACTIVE_BODY) && (s[1] & ACTIVE_BODY) ? 1u : 0u);
    }
}

// A body with no inverse mass and no inverse inertia added as active, and a
// contact between two inactive bodies: rows that cannot act get D = 0, and a
// step leaves every value finite and the inactive bodies' records clear.
TEST(ContactJacobian, RowsWithoutEffectiveMassNeverAct) {
    PairFixture f;
    // Zero inverse mass and zero inverse inertia make the denominator of D zero. D must then be 0,
    // because a division would spread infinities through the whole step.
    Inertia none = UnitInertia(0.0f, 0.0f);
    RigidBody* A = f.sim->AddRigidBody(At(0, 0.4f, 0), &none, ACTIVE_BODY);
    RigidBody* floor = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    RigidBody* F1 = f.sim->AddRigidBody(At(3, 0.4f, 0), &f.inA, FROZEN_BODY);
    f.AddContact(A, floor, Vector3(0.5f, -0.1f, 0), Vector3(0.5f, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
    // This pair reaches the same result another way: F1 has mass, but neither body is active, so
    // nothing may move.
    f.AddContact(F1, floor, Vector3(3, -0.1f, 0), Vector3(3, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
    f.sim->m_Gravity = Vector3(0, -40, 0);
    ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
    for (int i = 0; i < 2; ++i) {
        const ContactJacobian& j = f.sim->m_CJ_Stack[i];
        ExpectVec(j.m_CT_ri, 0, 0, 0, 0);
        ExpectVec(j.m_Pos_Imp, 0, 0, 0, 0);
        EXPECT_EQ(j.m_Pst_Imp, 0.0f);
    }
    // The reaction records are indexed by body id, and the three bodies added above have ids 0 to
    // 2. Their accumulated linear and angular parts must be exactly zero.
    for (u32 id = 0; id < 3; ++id) {
        const ReactionForces& rf = f.sim->m_RF_Stack[id];
        ExpectVec(rf.m_plin, 0, 0, 0, 0);
        ExpectVec(rf.m_pang, 0, 0, 0, 0);
    }
    EXPECT_TRUE(std::isfinite(A->mCom.y));
    EXPECT_TRUE(std::isfinite(A->mVel.y));
    // Gravity is on and the contact overlaps by 0.1, yet a frozen body must keep its height to the
    // last bit.
    EXPECT_EQ(F1->mCom.y, 0.4f);
}

// A joint and a drive on a body without inverse mass or inertia: every row
// gets D = 0, nothing acts and the step stays finite.
TEST(JointJacobian, BodyWithoutEffectiveMassStaysFinite) {
    PairFixture f;
    Inertia none = UnitInertia(0.0f, 0.0f);
    RigidBody* A = f.sim->AddRigidBody(At(0.5f, 0, 0), &none, ACTIVE_BODY);
    RigidBody* B = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    // The joint's two anchors do not meet, and neither do those of the drive below. There is real
    // error to correct, so zeros in the records come from D and not from a rest position.
    JointFrames jf{Identity(), Vector3(-0.5f, 0, 0), Identity(), Vector3(0, 0.1f, 0), Identity()};
    JointLimits jl{Vector3(0, 0, 0), Vector3(1, 1, 1), 1, 1, 0, 0, 0, 0, SWING_LOCKED, TWIST_LOCKED};
    DriveFrames df{Identity(), Vector3(0, 0, 0), Identity(), Vector3(0, 0.2f, 0)};
    DriveDynamics dd{{3600, 60, 100, SOFT_DRIVE}, {3600, 60, 100, HARD_DRIVE}};
    f.sim->AddJoint(B, A, &jf, &jl);
    f.sim->AddDrive(B, A, &df, &dd);
    f.sim->m_Gravity = Vector3(0, -40, 0);
    A->mForce = f.sim->m_Gravity;
    ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
    const JointJacobian& j = f.sim->m_JJ_Stack[0];
    const DriveJacobian& d = f.sim->m_DJ_Stack[0];
    // A sample of scaled axes, offsets and limits from both records. Each one carries D as a
    // factor, so each must be exactly 0.
    for (float v : {j.m_LT_ri.x, j.m_TT_up.y, j.m_Pos_Y_Max, j.m_Ang_X_Min, d.m_LT_up.y, d.m_Pos_Off_Y,
                    d.m_Pos_Lim_Y, d.m_Ang_Lim_Z})
        EXPECT_EQ(v, 0.0f);
    ExpectVec(j.m_Pos_Imp, 0, 0, 0, 0);
    ExpectVec(d.m_Ang_Imp, 0, 0, 0, 0);
    EXPECT_TRUE(std::isfinite(A->mCom.y));
    EXPECT_TRUE(std::isfinite(A->mQuat.w));
}

TEST(SimulationWorkspace, HundredJointsNoDrivesFifteenHundredContacts) {
    const qk::ResourceDescriptor d = SimulationWorkspace::GetResourceDescriptor(100, 0, 1500);
    const u32 jj = JointJacobian::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    const u32 cj = ContactJacobian::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    // All three stacks share one block, so its size is the sum of the records with no padding
    // between the stacks.
    EXPECT_EQ(d.m_baseResourceDescriptors[0].m_size, 100 * jj + 1500 * cj);
    EXPECT_EQ(d.m_baseResourceDescriptors[0].m_alignment, 16u);
    // The remaining resource kinds are not used and ask for nothing: size 0 with the neutral
    // alignment 1.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(d.m_baseResourceDescriptors[i].m_size, 0u);
        EXPECT_EQ(d.m_baseResourceDescriptors[i].m_alignment, 1u);
    }
    // Record sizes that are multiples of 16 keep each record, and the start of each stack, on the
    // block's 16-byte alignment.
    EXPECT_EQ(jj % 16, 0u);
    EXPECT_EQ(cj % 16, 0u);

    SimFixture f(10, 100, 0, 1500);
    u8* base = reinterpret_cast<u8*>(f.ws);
    EXPECT_EQ(reinterpret_cast<u8*>(f.sim->m_JJ_Stack), base);
    // The order is joints, drives, contacts. With no drives their stack is empty and starts at the
    // same address as the contacts, so the pointer alone does not mean there is a drive; the
    // maximum count does.
    EXPECT_EQ(reinterpret_cast<u8*>(f.sim->m_DJ_Stack), base + 100 * jj);
    EXPECT_EQ(reinterpret_cast<u8*>(f.sim->m_CJ_Stack), base + 100 * jj);
    EXPECT_EQ(f.sim->m_workspaceSize, 100 * jj + 1500 * cj);
    EXPECT_EQ(f.sim->m_workspace, f.ws);
    EXPECT_EQ(f.sim->m_JT_Max, 100u);
    EXPECT_EQ(f.sim->m_DR_Max, 0u);
    EXPECT_EQ(f.sim->m_CT_Max, 1500u);
    EXPECT_EQ(f.sim->m_JT_Stride, jj);
    // The stride is filled in even for a stack with no room in it.
    EXPECT_EQ(f.sim->m_DR_Stride, u32(sizeof(DriveJacobian)));
    // An empty resource is answered with a null pointer, which callers can test for.
    EXPECT_EQ(SimulationWorkspace::Initialize(qk::Resource(), 1, 1, 1), nullptr);
}

// ---------------------------------------------------------------- drives

struct DriveFixture : PairFixture {
    DriveFixture() {
        A = sim->AddRigidBody(At(0, 0, 0), &inA, ACTIVE_BODY);
        // B is static, so by default only A's mass and inertia count in D. Tests that need B to
        // take part change its state afterwards.
        B = sim->AddRigidBody(At(0, 0, 0), &inB, STATIC_BODY);
        A->mForce = Vector3(0, 0, 0);
        frames.mQuatA = frames.mQuatB = Identity();
        frames.mPosA = frames.mPosB = Vector3(0, 0, 0);
        Params(&dyn.mLinear, NO_DRIVE, 0, 0, 1000);
        Params(&dyn.mAngular, NO_DRIVE, 0, 0, 1000);
        // The second body passed becomes the drive's body A. The drive refers to these frames and
        // dynamics rather than copying them: tests edit the members later and the next Build sees
        // the change, so they have to live as long as the drive.
        drive = sim->AddDrive(B, A, &frames, &dyn);
    }
    static void Params(DriveDynamics::Params* p, DriveType t, float spring, float damping, float strength) {
        p->mType = t;
        p->mSpring = spring;
        p->mDamping = damping;
        p->mStrength = strength;
    }
    const DriveJacobian& Build() {
        // Builds straight into record 0 without running a step. The returned reference is to that
        // same record, so a second Build overwrites what an earlier reference shows; copy the
        // record to compare two builds.
        sim->m_DJ_Stack[0].Build(*drive, sim);
        return sim->m_DJ_Stack[0];
    }
    RigidBody *A, *B;
    DriveFrames frames;
    DriveDynamics dyn;
    Drive* drive;
};

TEST(DriveJacobian, CoincidingFramesAtRest) {
    DriveFixture f;
    ASSERT_EQ(f.drive->m_bodyA, f.A);
    const DriveJacobian& j = f.Build();
    ExpectVec(j.m_T_ri, 1, 0, 0, 0);
    ExpectVec(j.m_T_up, 0, 1, 0, 0);
    ExpectVec(j.m_T_at, 0, 0, 1, 0);
    ExpectVec(j.m_L_ri, 1, 0, 0, 0);
    for (float v : {j.m_Pos_Off_X, j.m_Pos_Off_Y, j.m_Pos_Off_Z, j.m_Ang_Off_X, j.m_Ang_Off_Y, j.m_Ang_Off_Z})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(j.m_nb, 0u);
    EXPECT_EQ(j.m_drive, f.drive);
    EXPECT_EQ(j.m_pad0, 0u);
    // Unit inverse mass and inertia, no lever arm: D = 1 on every row.
    ExpectVec(j.m_LT_ri, 1, 0, 0);
    // Angular drive rows use the whole of D, unlike the angular joint rows below, which carry a
    // factor of 0.5.
    ExpectVec(j.m_TT_up, 0, 1, 0);
    // The most a row may apply in one step is the strength times h * h, times D: 1000 / 3600 =
    // 0.2778 here.
    EXPECT_NEAR(j.m_Pos_Lim_X, kH * kH * 1000, 1e-6f);
}

// e_k = +-1 exactly (a half turn) and e_k slightly past 1 (a quaternion a
// little long) both take the linear axes; the error stays finite.
TEST(DriveJacobian, HalfTurnAndLongQuaternionFallBack) {
    const float lengths[] = {1.0f, 1.00001f};
    for (float len : lengths) {
        DriveFixture f;
        // With w = 0 this is a half turn. The second length is not normalised, so the rotated axes
        // come out longer by the square of it, which is why -len * len is expected below.
        f.frames.mQuatB = Quaternion(len, 0, 0, 0); // half turn about x
        const DriveJacobian& j = f.Build();
        ExpectVec(j.m_L_up, 0, -len * len, 0, 1e-4f);
        ExpectVec(j.m_T_ri, j.m_L_ri.x, j.m_L_ri.y, j.m_L_ri.z, 0);
        ExpectVec(j.m_T_up, j.m_L_up.x, j.m_L_up.y, j.m_L_up.z, 0);
        ExpectVec(j.m_T_at, j.m_L_at.x, j.m_L_at.y, j.m_L_at.z, 0);
        EXPECT_TRUE(std::isfinite(j.m_Ang_Off_X));
        // The angular error is twice the quaternion's vector part, not the angle, so a half turn
        // gives 2 rather than pi.
        EXPECT_NEAR(j.m_Ang_Off_X, 2.0f * len, 1e-4f);
        EXPECT_EQ(j.m_Ang_Off_Y, 0.0f);
    }
}

TEST(DriveJacobian, WeightsByType) {
    struct Case {
        const char* name;
        DriveType type;
        float spring, damping;
        Vector3 error, velA;
        // Soft rows: an error of 0.3 at weight 1/3 gives 0.1, and A moving away at 6 gives 6 * h /
        // 3 = 0.0333. With spring and damping both zero a soft drive has no weight left and does
        // nothing. Hard rows are cut at h * spring, which is 1 for spring 60 (the 0.3 passes) and
        // 0.1 for spring 6.
        float expectPos, expectDyn; // Pos_Off_X, m_lindyn
    };
    // SOFT with h 1/60, spring 3600, damping 60: k = c = 1, weights 1/3, 1/3, 2/3.
    const float h = kH;
    const Case cases[] = {
        {"soft position", SOFT_DRIVE, 3600, 60, Vector3(0.3f, 0, 0), Vector3(0, 0, 0), 0.1f, 2.0f / 3},
        {"soft velocity", SOFT_DRIVE, 3600, 60, Vector3(0, 0, 0), Vector3(-6, 0, 0), 6 * h / 3, 2.0f / 3},
        {"soft zero", SOFT_DRIVE, 0, 0, Vector3(0.3f, 0, 0), Vector3(-6, 0, 0), 0, 0},
        {"no drive", NO_DRIVE, 0, 60, Vector3(0.3f, 0, 0), Vector3(-6, 0, 0), 0.3f / 2 + 6 * h, 1},
        {"hard inside clamp", HARD_DRIVE, 60, 0, Vector3(0.3f, 0, 0), Vector3(0, 0, 0), 0.3f, 1},
        {"hard clamped", HARD_DRIVE, 6, 0, Vector3(0.3f, 0, 0), Vector3(0, 0, 0), 0.1f, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DriveFixture f;
        DriveFixture::Params(&f.dyn.mLinear, k.type, k.spring, k.damping, 1000);
        // A's frame stays at the origin, so B's anchor position is the linear error itself.
        f.frames.mPosB = k.error;
        f.A->mVel = k.velA;
        const DriveJacobian& j = f.Build();
        EXPECT_NEAR(j.m_Pos_Off_X, k.expectPos, 1e-6f);
        EXPECT_NEAR(j.m_lindyn, k.expectDyn, 1e-6f);
    }
}

// The hard clamp keeps the error's direction and cuts it to h*spring; an
// error of exactly that length is used as it is.
TEST(DriveJacobian, HardClampAboveAndAtBound) {
    DriveFixture f;
    const float h = 1.0f / 64; // exact, so h*spring = 0.25 exactly
    f.sim->m_TimeStep = h;
    DriveFixture::Params(&f.dyn.mLinear, HARD_DRIVE, 16, 0, 1000);
    // The error is 0.5 long and the bound 0.25, so both components are halved: 0.3 to 0.15 and 0.4
    // to 0.2.
    f.frames.mPosB = Vector3(0.3f, 0.4f, 0);
    const DriveJacobian& j = f.Build();
    EXPECT_NEAR(j.m_Pos_Off_X, 0.15f, 1e-6f);
    EXPECT_NEAR(j.m_Pos_Off_Y, 0.2f, 1e-6f);
    f.frames.mPosB = Vector3(0, 0.25f, 0);
    // Compared exactly: at the bound the error must not be rescaled, since even a factor near 1
    // could change the last bit.
    EXPECT_EQ(f.Build().m_Pos_Off_Y, 0.25f);

    DriveFixture::Params(&f.dyn.mAngular, HARD_DRIVE, 16, 0, 1000);
    const float s = std::sin(0.5f), c = std::cos(0.5f); // a 1 rad turn about z
    f.frames.mPosB = Vector3(0, 0, 0);
    f.frames.mQuatB = Quaternion(0, 0, s, c);
    const DriveJacobian& a = f.Build();
    // Twice the sine of the half angle is about 0.96, well past the bound, so the angular error is
    // cut to the same h * spring = 0.25.
    EXPECT_NEAR(a.m_Ang_Off_Z, 0.25f, 1e-5f);
    EXPECT_EQ(a.m_Ang_Off_X, 0.0f);
}

TEST(DriveJacobian, NoDriveWithoutStrengthNeverActs) {
    DriveFixture f;
    // The limit of a row is proportional to the strength, so strength 0 leaves each row a range of
    // zero width.
    DriveFixture::Params(&f.dyn.mLinear, NO_DRIVE, 0, 0, 0);
    DriveFixture::Params(&f.dyn.mAngular, NO_DRIVE, 0, 0, 0);
    f.frames.mPosB = Vector3(0.3f, 0, 0);
    f.frames.mQuatB = Quaternion(0, std::sin(0.2f), 0, std::cos(0.2f));
    ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
    const DriveJacobian& j = f.sim->m_DJ_Stack[0];
    EXPECT_EQ(f.sim->m_DR_Count, 1u);
    EXPECT_EQ(j.m_Pos_Lim_X, 0.0f);
    ExpectVec(j.m_Pos_Imp, 0, 0, 0, 0);
    ExpectVec(j.m_Ang_Imp, 0, 0, 0, 0);
    // In spite of the 0.3 error and a whole step, the body must not have moved at all.
    ExpectVec(f.A->mCom, 0, 0, 0, 0);
}

TEST(DriveJacobian, FirstBodyInactiveTradesSlots) {
    DriveFixture f;
    DriveJacobian rec[2];
    f.frames.mPosA = Vector3(0.1f, 0, 0);
    f.frames.mPosB = Vector3(0.3f, 0.2f, 0);
    f.frames.mQuatB = Quaternion(0, 0, std::sin(0.1f), std::cos(0.1f));
    Inertia heavy = UnitInertia(0.5f, 0.25f);
    f.B->mState = FROZEN_BODY;
    f.B->mInertia = &heavy;
    // B was added as a static body, so what Build reads from it has to be made consistent by hand:
    // state, inertia, world-space inverse tensors and inverse mass. Changing the inertia pointer
    // alone would leave the old tensors in use.
    WorldInverseInertia(heavy.mInvTens, f.B->mRi, f.B->mUp, f.B->mAt, &f.B->mIfull, &f.B->mIsplt);
    f.B->mInvm = 0.5f;
    f.B->mForce = Vector3(0, 0, 0);
    // Stored by value, because the next Build writes over the same record.
    rec[0] = f.Build();
    // Same geometry, activity the other way round; both bodies are alike in
    // reach (no lever arm on A, B's only through its own anchor).
    f.A->mState = FROZEN_BODY;
    f.B->mState = ACTIVE_BODY;
    rec[1] = f.Build();
    EXPECT_EQ(rec[1].m_ia, f.B->mId);
    EXPECT_EQ(rec[1].m_ib, f.A->mId);
    EXPECT_EQ(rec[1].m_ima, 0.5f);
    EXPECT_EQ(rec[1].m_imb, 1.0f);
    // After the trade slot a describes B completely: id, inverse mass, lever arm and inverse
    // inertia (0.25).
    ExpectVec(rec[1].m_ra, rec[0].m_rb.x, rec[0].m_rb.y, rec[0].m_rb.z, 0);
    ExpectVec(rec[1].m_InvInA_ri, 0.25f, 0, 0);
    // Unlike a contact, a drive keeps its axes when the bodies trade places. The change of
    // direction is carried by the offsets, whose signs flip.
    ExpectVec(rec[1].m_L_ri, rec[0].m_L_ri.x, rec[0].m_L_ri.y, rec[0].m_L_ri.z, 0);
    ExpectVec(rec[1].m_T_at, rec[0].m_T_at.x, rec[0].m_T_at.y, rec[0].m_T_at.z, 0);
    EXPECT_EQ(rec[1].m_nb & 1, 0u);
    // Offsets negated (D differs: the other body's mass is used).
    EXPECT_GT(rec[0].m_Pos_Off_X, 0.0f);
    EXPECT_LT(rec[1].m_Pos_Off_X, 0.0f);
    EXPECT_GT(rec[0].m_Ang_Off_Z, 0.0f);
    EXPECT_LT(rec[1].m_Ang_Off_Z, 0.0f);
    // m_TT_at is the z axis times D, so dividing by its z component leaves the bare angular error,
    // equal and opposite in the two records although their masses differ.
    EXPECT_NEAR(rec[1].m_Ang_Off_Z / rec[1].m_TT_at.z, -rec[0].m_Ang_Off_Z / rec[0].m_TT_at.z, 1e-5f);
}

TEST(DriveJacobian, SpyFlagIsBitOne) {
    for (int both = 0; both < 2; ++both) {
        DriveFixture f;
        if (both) f.B->mState = ACTIVE_BODY;
        f.drive->m_spy = 1;
        // In a drive record spying is bit 1 (value 2), not the value 8 of a contact record; bit 0
        // still means that both bodies are active.
        EXPECT_EQ(f.Build().m_nb, both ? 3u : 2u);
    }
}

// ---------------------------------------------------------------- joints

struct JointFixture : PairFixture {
    JointFixture(SwingType swing = SWING_FREE, TwistType twist = TWIST_FREE) {
        A = sim->AddRigidBody(At(0, 0, 0), &inA, ACTIVE_BODY);
        B = sim->AddRigidBody(At(0, 0, 0), &inB, STATIC_BODY);
        A->mForce = Vector3(0, 0, 0);
        frames.mQuatA = frames.mQuatB = frames.mQuatL = Identity();
        frames.mPosA = frames.mPosB = Vector3(0, 0, 0);
        // Zero half-widths pin the two anchors together, and the high linear speed limit keeps out
        // of the way unless a test lowers it.
        limits.mPprism = Vector3(0, 0, 0);
        limits.mVprism = Vector3(100, 100, 100);
        limits.mVtwist = 6;
        limits.mVswing = 12;
        limits.mSwinga = limits.mTwista = 0;
        // Swing and twist limits are held as cosines, here of 0.5 rad, so a smaller value means a
        // wider limit.
        limits.mSwingc = limits.mTwistc = std::cos(0.5f);
        limits.mSwingf = swing;
        limits.mTwistf = twist;
        // As with the drive, the second body becomes body A, and the joint goes on reading this
        // fixture's frames and limits.
        joint = sim->AddJoint(B, A, &frames, &limits);
    }
    const JointJacobian& Build() {
        sim->m_JJ_Stack[0].Build(*joint, sim);
        return sim->m_JJ_Stack[0];
    }
    RigidBody *A, *B;
    JointFrames frames;
    JointLimits limits;
    Joint* joint;
};

TEST(JointJacobian, FirstBodyFrozenSwapsEverything) {
    JointJacobian rec[2];
    for (int swap = 0; swap < 2; ++swap) {
        JointFixture f(SWING_HINGE, TWIST_ARC);
        f.B->mState = FROZEN_BODY;
        // B gets the same mass and inertia as A, so D is the same whichever of them is active and
        // the measures can be compared directly.
        f.B->mInertia = &f.inB;
        f.B->mInvm = 1.0f;
        f.B->mIfull = f.A->mIfull;
        f.B->mIsplt = f.A->mIsplt;
        if (swap) {
            f.A->mState = FROZEN_BODY;
            f.B->mState = ACTIVE_BODY;
        }
        f.frames.mQuatB = Quaternion(0.2f, 0.1f, 0.3f, 0.927362f);
        // Motion on A alone makes the velocity terms change sign with the trade as well, not just
        // the position errors.
        f.A->mVel = Vector3(0.5f, 0, 0);
        f.A->mOmega = Vector3(0, 0, 2);
        rec[swap] = f.Build();
        EXPECT_EQ(rec[swap].m_ia, swap ? f.B->mId : f.A->mId);
    }
    const JointJacobian &a = rec[0], &b = rec[1];
    EXPECT_EQ(b.m_ib, a.m_ia);
    EXPECT_EQ(b.m_nb & 1, 0u);
    // Seen from the other body the allowed range is mirrored: a range from lo to hi becomes one
    // from -hi to -lo. Each upper measure therefore has to match the negated lower one, not the
    // negated upper one.
    const float pairs[][2] = {{b.m_Pos_X_Max, -a.m_Pos_X_Min}, {b.m_Pos_X_Min, -a.m_Pos_X_Max},
                              {b.m_Pos_Y_Max, -a.m_Pos_Y_Min}, {b.m_Pos_Z_Min, -a.m_Pos_Z_Max},
                              {b.m_Ang_X_Max, -a.m_Ang_X_Min}, {b.m_Ang_X_Min, -a.m_Ang_X_Max},
                              {b.m_Ang_Y_Max, -a.m_Ang_Y_Min}, {b.m_Ang_Z_Min, -a.m_Ang_Z_Max}};
    for (const auto& p : pairs)
        EXPECT_FLOAT_EQ(p[0], p[1]);
    ExpectVec(b.m_T_up, a.m_T_up.x, a.m_T_up.y, a.m_T_up.z, 0);
    ExpectVec(b.m_L_at, a.m_L_at.x, a.m_L_at.y, a.m_L_at.z, 0);
}

TEST(JointJacobian, BothActiveSumDiagonalsAndSpyBit) {
    for (u32 spy = 0; spy < 2; ++spy) {
        JointFixture f;
        // The fixture's static B is replaced by an active body, and the joint is pointed at the
        // new one by hand before the build.
        f.sim->RemoveRigidBody(f.B);
        Inertia three = UnitInertia(3.0f, 3.0f);
        RigidBody* B = f.sim->AddRigidBody(At(0, 0, 0), &three, ACTIVE_BODY);
        f.joint->m_bodyB = B;
        f.joint->m_spy = spy;
        const JointJacobian& j = f.Build();
        EXPECT_EQ(j.m_nb, 1u | (spy << 1));
        EXPECT_EQ(j.m_joint, f.joint);
        EXPECT_NEAR(j.m_LT_ri.x, 1.0f / 4, 1e-6f); // 1/(1 + 3)
        EXPECT_NEAR(j.m_TT_up.y, 0.5f / 4, 1e-6f); // 0.5/(1 + 3)
        EXPECT_EQ(j.m_imb, 3.0f);
        ExpectVec(j.m_InvInB_ri, 3, 0, 0);
    }
}

// Angular rows by swing and twist kind, at rest with coinciding frames unless
// a case turns frame B: a row without a position limit keeps its speed limit
// -V*step .. +V*step; locked rows have equal measures.
TEST(JointJacobian, AngularRowTable) {
    const float h = kH, Dt = 0.5f; // 0.5 / unit inertia
    // With h = 1/60 the twist bound is 6 / 60 * 0.5 = 0.05 and the swing bound 12 / 60 * 0.5 =
    // 0.1.
    const float Vt = 6 * h * Dt, Vs = 12 * h * Dt;
    struct Case {
        const char* name;
        SwingType swing;
        TwistType twist;
        Quaternion qB;
        // In these records the Max measure is the lower number: a free row runs from -V * step in
        // Max to +V * step in Min.
        float yMax, yMin, xMax, xMin;
        // The axis the swing row acts about. With no swing, or with the x axes exactly opposite,
        // the turn does not define one and y is used; a locked swing stores the axis at half
        // length.
        Vector3 swingAxis;
    };
    // Cosine and sine of half the 0.2 rad turn, as a quaternion needs them.
    const float c30 = std::cos(0.2f / 2), s30 = std::sin(0.2f / 2);
    const Case cases[] = {
        {"free", SWING_FREE, TWIST_FREE, Identity(), -Vs, Vs, -Vt, Vt, Vector3(0, 1, 0)},
        {"cone within threshold", SWING_CONE, TWIST_FREE, Identity(), -Vs, Vs, -Vt, Vt, Vector3(0, 1, 0)},
        {"cone x axes opposite", SWING_CONE, TWIST_FREE, Quaternion(0, 1, 0, 0), -Vs, Vs, -Vt, Vt,
         Vector3(0, 1, 0)},
        {"hinge c = 0", SWING_HINGE, TWIST_FREE, Identity(), -Vs, Vs, -Vt, Vt, Vector3(0, 1, 0)},
        {"arc d = 0", SWING_FREE, TWIST_ARC, Identity(), -Vs, Vs, -Vt, Vt, Vector3(0, 1, 0)},
        {"locked", SWING_LOCKED, TWIST_LOCKED, Identity(), 0, 0, 0, 0, Vector3(0, 0.5f, 0)},
        // 0.2 rad about z, well inside the 0.5 rad limit: q < -V*step.
        {"cone inside limit", SWING_CONE, TWIST_FREE, Quaternion(0, 0, s30, c30), -Vs, Vs, -Vt, Vt,
         Vector3(0, 0, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        JointFixture f(k.swing, k.twist);
        f.frames.mQuatB = k.qB;
        const JointJacobian& j = f.Build();
        EXPECT_NEAR(j.m_Ang_Y_Max, k.yMax, 1e-6f);
        EXPECT_NEAR(j.m_Ang_Y_Min, k.yMin, 1e-6f);
        EXPECT_NEAR(j.m_Ang_X_Max, k.xMax, 1e-6f);
        EXPECT_NEAR(j.m_Ang_X_Min, k.xMin, 1e-6f);
        ExpectVec(j.m_T_up, k.swingAxis.x, k.swingAxis.y, k.swingAxis.z);
        // Several rows have no defined swing or twist axis, so a normalisation of a zero vector
        // would show up here as a value that is not finite.
        for (float v : {j.m_TT_ri.x, j.m_TT_up.y, j.m_TT_at.z, j.m_Ang_Z_Max, j.m_Ang_Z_Min})
            EXPECT_TRUE(std::isfinite(v));
    }
}

// A cone past its limit: the swing measure is (cos limit - cos angle) / sin
// angle along the swing axis.
TEST(JointJacobian, ConePastLimit) {
    JointFixture f(SWING_CONE, TWIST_FREE);
    const float angle = 0.8f;
    f.frames.mQuatB = Quaternion(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    const JointJacobian& j = f.Build();
    // For 0.8 rad against the 0.5 rad limit this is (0.8776 - 0.6967) / 0.7174 = 0.252. The speed
    // bound before scaling is only 12 / 60 = 0.2, less than the correction needed, so both
    // measures end at 0.252 * 0.5 = 0.126.
    const float q = (std::cos(0.5f) - std::cos(angle)) / std::sin(angle);
    EXPECT_NEAR(j.m_Ang_Y_Max, q * 0.5f, 1e-5f);
    // The speed limit does not carry the row past its position limit.
    EXPECT_NEAR(j.m_Ang_Y_Min, q * 0.5f, 1e-5f);
    ExpectVec(j.m_T_up, 0, 0, 1);
}

// Linear rows: a box of half-widths mPprism and a speed limit per axis.
TEST(JointJacobian, LinearMeasures) {
    JointFixture f;
    f.limits.mPprism = Vector3(0.1f, 0, 0);
    f.frames.mPosB = Vector3(0.3f, 0.05f, 0);
    const JointJacobian& j = f.Build();
    EXPECT_NEAR(j.m_Pos_X_Max, 0.2f, 1e-6f); // 0.3 - 0.1 past the upper side
    // The lower side of the box lies at -0.1, so its measure is 0.3 + 0.1. A half-width of zero,
    // as on y, makes both measures equal the error. The speed bound of 100 / 60 is too wide to
    // matter in either case.
    EXPECT_NEAR(j.m_Pos_X_Min, 0.4f, 1e-6f);
    EXPECT_NEAR(j.m_Pos_Y_Max, 0.05f, 1e-6f);
    EXPECT_NEAR(j.m_Pos_Y_Min, 0.05f, 1e-6f);
    // With no offset, the speed limit alone bounds a free axis.
    f.limits.mPprism = Vector3(1, 1, 1);
    f.frames.mPosB = Vector3(0, 0, 0);
    // The box now allows 1 to each side but the speed bound only 3 / 60 = 0.05, so the tighter
    // speed bound must win. Build overwrites the record that j refers to, so j's checks have to
    // come before it.
    f.limits.mVprism = Vector3(3, 3, 3);
    const JointJacobian& k = f.Build();
    EXPECT_NEAR(k.m_Pos_Z_Max, -3 * kH, 1e-6f);
    EXPECT_NEAR(k.m_Pos_Z_Min, 3 * kH, 1e-6f);
}

} // namespace
