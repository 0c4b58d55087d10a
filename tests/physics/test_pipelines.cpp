// The block solves, the five pipelines and the spies, on hand-made records
// (unit frames, D = 1, unit inverse mass) where the arithmetic is plain, and
// on records built from bodies where the order of kinds shows.
#include <cmath>
#include <cstring>

#include <string>

#include "qkpblocksolve.h"
#include "solver_fixtures.h"

using namespace solvertest;
using namespace qk::physics;

namespace {

// A fixed sequence of contact records' numbers, and the fields every such
// record needs: its constraint frames, then its inertia terms and friction.
struct RecordNumbers {
    u32 seed;
    float Next(float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) * (1.0f / 16777216.0f);
    }
    Vector3 Vec(float r) { return Vector3(Next(-r, r), Next(-r, r), Next(-r, r)); }
    void Frames(ContactJacobian& j) {
        j.m_CT_ri = Vec(1);
        j.m_CT_up = Vec(1);
        j.m_CT_at = Vec(1);
        j.m_C_ri = Vec(1);
        j.m_C_up = Vec(1);
        j.m_C_at = Vec(1);
    }
    void InertiaAndFriction(ContactJacobian& j) {
        j.m_IRAC_ri = Vec(0.5f);
        j.m_IRAC_up = Vec(0.5f);
        j.m_IRAC_at = Vec(0.5f);
        j.m_IRBC_ri = Vec(0.5f);
        j.m_IRBC_up = Vec(0.5f);
        j.m_IRBC_at = Vec(0.5f);
        j.m_mus = Next(0, 1);
        j.m_mud = Next(0, j.m_mus);
        j.m_ima = Next(0, 1);
        j.m_imb = Next(0, 1);
    }
};

const float kH = 1.0f / 60.0f;
const Vector3 kZero(0, 0, 0);

// Two active bodies 0 and 1 whose records the tests write by hand.
struct HandFixture : SimFixture {
    HandFixture() : SimFixture(2, 2, 2, 2) {
        sim->m_Gravity = kZero;
        A = sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
        B = sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
        sim->m_MaxIteration = 1;
    }
    ContactJacobian& Contact(Vector3 lim, float dist = 0, u32 nb = 0) {
        ContactJacobian& j = sim->m_CJ_Stack[sim->m_CT_Count++];
        std::memset(static_cast<void*>(&j), 0, sizeof j);
        j.m_ia = 0;
        j.m_ib = 1;
        j.m_nb = nb;
        j.m_CT_ri = j.m_C_ri = Vector3(1, 0, 0);
        j.m_CT_up = j.m_C_up = Vector3(0, 1, 0);
        j.m_CT_at = j.m_C_at = Vector3(0, 0, 1);
        j.m_IRAC_ri = j.m_IRBC_ri = Vector3(0, 0, 1); // some turn per unit impulse
        j.m_mus = 0.5f;
        j.m_mud = 0.3f;
        j.m_Pos_Lim = lim;
        j.m_dist = dist;
        j.m_ima = j.m_imb = 1;
        j.m_bodya = A;
        j.m_bodyb = B;
        return j;
    }
    template <typename J> void UnitRows(J& j) {
        std::memset(static_cast<void*>(&j), 0, sizeof j);
        j.m_ia = 0;
        j.m_ib = 1;
        j.m_LT_ri = j.m_L_ri = j.m_TT_ri = j.m_T_ri = j.m_InvInA_ri = j.m_InvInB_ri = Vector3(1, 0, 0);
        j.m_LT_up = j.m_L_up = j.m_TT_up = j.m_T_up = j.m_InvInA_up = j.m_InvInB_up = Vector3(0, 1, 0);
        j.m_LT_at = j.m_L_at = j.m_TT_at = j.m_T_at = j.m_InvInA_at = j.m_InvInB_at = Vector3(0, 0, 1);
        j.m_ima = j.m_imb = 1;
    }
    JointJacobian& Joint(float max, float min) {
        JointJacobian& j = sim->m_JJ_Stack[sim->m_JT_Count++];
        UnitRows(j);
        j.m_Pos_X_Max = j.m_Pos_Y_Max = j.m_Pos_Z_Max = j.m_Ang_X_Max = j.m_Ang_Y_Max = j.m_Ang_Z_Max = max;
        j.m_Pos_X_Min = j.m_Pos_Y_Min = j.m_Pos_Z_Min = j.m_Ang_X_Min = j.m_Ang_Y_Min = j.m_Ang_Z_Min = min;
        return j;
    }
    DriveJacobian& Drive(float off, float lim) {
        DriveJacobian& j = sim->m_DJ_Stack[sim->m_DR_Count++];
        UnitRows(j);
        j.m_Pos_Off_X = j.m_Pos_Off_Y = j.m_Pos_Off_Z = j.m_Ang_Off_X = j.m_Ang_Off_Y = j.m_Ang_Off_Z = off;
        j.m_Pos_Lim_X = j.m_Pos_Lim_Y = j.m_Pos_Lim_Z = j.m_Ang_Lim_X = j.m_Ang_Lim_Y = j.m_Ang_Lim_Z = lim;
        j.m_lindyn = j.m_angdyn = 1;
        return j;
    }
    const ReactionForces& RF(u32 i) { return sim->m_RF_Stack[i]; }
    Inertia in = UnitInertia();
    RigidBody *A, *B;
};

TEST(ContactBlockSolve, ZeroIterationsLeaveEverythingAtZero) {
    HandFixture f;
    f.sim->m_MaxIteration = 0;
    ContactJacobian& j = f.Contact(Vector3(0.1f, 0.1f, 0), 0.1f, 1);
    f.sim->Anubis_Pipeline();
    ExpectVec(j.m_Pos_Imp, 0, 0, 0, 0);
    ExpectVec(f.RF(0).m_plin, 0, 0, 0, 0);
    ExpectVec(f.RF(1).m_vlin, 0, 0, 0, 0);
}

// Slot b takes part only with bit 0 of m_nb, and then with the opposite sign.
TEST(ContactBlockSolve, SecondBodyOnlyWithBitZero) {
    for (u32 nb = 0; nb < 2; ++nb) {
        HandFixture f;
        f.Contact(Vector3(0.1f, 0, 0), 0, nb);
        f.sim->Anubis_Pipeline();
        ExpectVec(f.RF(0).m_plin, 0.1f, 0, 0);
        ExpectVec(f.RF(0).m_pang, 0, 0, 0.1f);
        if (nb)
            ExpectVec(f.RF(1).m_plin, -0.1f, 0, 0);
        else
            ExpectVec(f.RF(1).m_plin, 0, 0, 0, 0);
        ExpectVec(f.RF(1).m_pang, 0, 0, nb ? -0.1f : 0.0f);
    }
}

// The normal impulse never goes below 0; the friction bounds of an
// iteration come from the normal impulse before it, so the first iteration
// has no friction, a candidate at mus*N stays and one above snaps to mud*N.
TEST(ContactBlockSolve, NormalClampAndFrictionBox) {
    struct Case {
        const char* name;
        Vector3 lim;
        u32 iterations;
        Vector3 expect;
    };
    const float N = 0.1f;
    const float atBound = 0.5f * N;
    const Case cases[] = {
        {"negative normal, friction bound 0 next", Vector3(-0.1f, 0.05f, -0.02f), 2, Vector3(0, 0, 0)},
        {"first iteration has no friction", Vector3(N, 0.05f, -0.02f), 1, Vector3(N, 0, 0)},
        {"at the static bound stays", Vector3(N, atBound, -atBound), 2, Vector3(N, atBound, -atBound)},
        {"above snaps to dynamic", Vector3(N, 0.06f, -0.06f), 2, Vector3(N, 0.3f * N, -0.3f * N)},
        {"inside the box stands", Vector3(N, 0.01f, 0.02f), 2, Vector3(N, 0.01f, 0.02f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HandFixture f;
        f.sim->m_MaxIteration = k.iterations;
        ContactJacobian& j = f.Contact(k.lim);
        f.sim->Anubis_Pipeline();
        EXPECT_FLOAT_EQ(j.m_Pos_Imp.x, k.expect.x);
        EXPECT_FLOAT_EQ(j.m_Pos_Imp.y, k.expect.y);
        EXPECT_FLOAT_EQ(j.m_Pos_Imp.z, k.expect.z);
        EXPECT_GE(j.m_Pos_Imp.x, 0.0f);
    }
}

// The wide contact solve gives the plain-float solve's bits: records drawn
// from a fixed sequence, one body or two (the same body on both sides
// included), with impulses inside and outside the friction box and normal
// and position impulses driven below 0, each run through both solves on
// copies of the same reaction records, several sweeps deep.
TEST(ContactBlockSolve, WideSolveMatchesThePlainOneBitForBit) {
    RecordNumbers nums{12345};
    struct Kind {
        const char* name;
        u32 nb, ia, ib;
    };
    const Kind kinds[] = {
        {"one body", 0, 0, 1}, {"two bodies", 1, 0, 2}, {"one body on both sides", 9, 1, 1}};
    for (const Kind& kind : kinds) {
        for (int rec = 0; rec < 200; ++rec) {
            SCOPED_TRACE(std::string(kind.name) + " record " + std::to_string(rec));
            ContactJacobian j;
            std::memset(static_cast<void*>(&j), 0, sizeof j);
            j.m_ra = nums.Vec(2);
            j.m_rb = nums.Vec(2);
            j.m_ia = kind.ia;
            j.m_ib = kind.ib;
            j.m_nb = kind.nb;
            nums.Frames(j);
            nums.InertiaAndFriction(j);
            j.m_tag = u32(rec);
            j.m_Pos_Imp = Vector3(nums.Next(0, 0.2f), nums.Next(-0.1f, 0.1f), nums.Next(-0.1f, 0.1f));
            j.m_Pst_Imp = nums.Next(0, 0.1f);
            j.m_Pos_Lim = nums.Vec(0.3f);
            j.m_dist = nums.Next(-0.1f, 0.1f);
            ReactionForces rf[3];
            std::memset(static_cast<void*>(rf), 0, sizeof rf);
            for (ReactionForces& r : rf) {
                r.m_plin = nums.Vec(0.1f);
                r.m_vlin = nums.Vec(0.1f);
                r.m_pang = nums.Vec(0.1f);
                r.m_vang = nums.Vec(0.1f);
            }
            ContactJacobian wide, plain;
            std::memcpy(static_cast<void*>(&wide), &j, sizeof j);
            std::memcpy(static_cast<void*>(&plain), &j, sizeof j);
            ReactionForces wideRf[3], plainRf[3];
            std::memcpy(static_cast<void*>(wideRf), rf, sizeof rf);
            std::memcpy(static_cast<void*>(plainRf), rf, sizeof rf);
            for (int sweep = 0; sweep < 3; ++sweep) {
                solver::ContactBlockSolve(wide, wideRf);
                solver::ContactBlockSolveScalar(plain, plainRf);
            }
            EXPECT_EQ(0, std::memcmp(&wide, &plain, sizeof wide));
            EXPECT_EQ(0, std::memcmp(wideRf, plainRf, sizeof rf));
        }
    }
}

// The contact pipeline solves runs of the stack that share no body side by
// side, with the same bits as plain sweeps in stack order; a record linking
// two runs' bodies keeps the stack in one run. Records come in groups per
// body as the contact road writes them, with random rows and limits.
TEST(ContactPipeline, RunsWithoutSharedBodiesMatchSweepsInOrder) {
    struct Case {
        const char* name;
        int linkFrom, linkTo; // a two-body record in group linkFrom reaching group linkTo's body; -1 none
        u32 expectRuns;
    };
    const Case cases[] = {
        {"one body per group", -1, 0, 4},
        {"a link inside a quarter", 0, 1, 4},
        {"a link across the stack", 0, 7, 1},
    };
    const u32 kGroups = 8, kPerGroup = 6;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RecordNumbers nums{777};
                SimFixture piped(kGroups, 1, 1, kGroups * kPerGroup), swept(kGroups, 1, 1, kGroups * kPerGroup);
        for (u32 g = 0; g < kGroups; ++g)
            for (u32 i = 0; i < kPerGroup; ++i) {
                ContactJacobian& j = piped.sim->m_CJ_Stack[g * kPerGroup + i];
                std::memset(static_cast<void*>(&j), 0, sizeof j);
                j.m_ia = g;
                j.m_ib = g;
                if (int(g) == k.linkFrom && i == 2) {
                    j.m_nb = 1;
                    j.m_ib = u32(k.linkTo);
                }
                nums.Frames(j);
                j.m_ra = nums.Vec(2);
                j.m_rb = nums.Vec(2);
                nums.InertiaAndFriction(j);
                j.m_Pos_Lim = nums.Vec(0.3f);
                j.m_dist = nums.Next(-0.1f, 0.1f);
            }
        const u32 n = kGroups * kPerGroup;
        piped.sim->m_CT_Count = swept.sim->m_CT_Count = n;
        piped.sim->m_MaxIteration = swept.sim->m_MaxIteration = 5;
        std::memset(static_cast<void*>(piped.sim->m_RF_Stack), 0, sizeof(ReactionForces) * kGroups);
        std::memcpy(static_cast<void*>(swept.sim->m_CJ_Stack), piped.sim->m_CJ_Stack,
                    sizeof(ContactJacobian) * n);
        std::memcpy(static_cast<void*>(swept.sim->m_RF_Stack), piped.sim->m_RF_Stack,
                    sizeof(ReactionForces) * kGroups);

        EXPECT_EQ(solver::SplitByBodies(piped.sim->m_CJ_Stack, n).count, k.expectRuns);
        piped.sim->Anubis_Pipeline();
        for (u32 it = 0; it < 5; ++it)
            solver::SweepContacts(swept.sim);
        EXPECT_EQ(0, std::memcmp(piped.sim->m_CJ_Stack, swept.sim->m_CJ_Stack, sizeof(ContactJacobian) * n));
        EXPECT_EQ(
            0, std::memcmp(piped.sim->m_RF_Stack, swept.sim->m_RF_Stack, sizeof(ReactionForces) * kGroups));
        float moved = 0;
        for (u32 g = 0; g < kGroups; ++g)
            moved += std::fabs(piped.sim->m_RF_Stack[g].m_plin.x);
        EXPECT_GT(moved, 0.0f);
    }
}

// The position-only impulse corrects penetration through m_vlin and m_vang
// alone, never goes below 0 and holds once the gap is closed.
TEST(ContactBlockSolve, PositionOnlyImpulse) {
    HandFixture f;
    f.sim->m_MaxIteration = 3;
    ContactJacobian& j = f.Contact(kZero, 0.02f, 1);
    f.sim->Anubis_Pipeline();
    EXPECT_FLOAT_EQ(j.m_Pst_Imp, 0.02f);
    ExpectVec(j.m_Pos_Imp, 0, 0, 0, 0);
    ExpectVec(f.RF(0).m_vlin, 0.02f, 0, 0);
    ExpectVec(f.RF(0).m_vang, 0, 0, 0.02f);
    ExpectVec(f.RF(1).m_vlin, -0.02f, 0, 0);
    ExpectVec(f.RF(0).m_plin, 0, 0, 0, 0);
    ExpectVec(f.RF(0).m_pang, 0, 0, 0, 0);

    HandFixture g;
    ContactJacobian& k = g.Contact(kZero, -0.02f);
    g.sim->Anubis_Pipeline();
    EXPECT_EQ(k.m_Pst_Imp, 0.0f);
}

// Joint rows: max(0, u + Max) + min(0, u + Min) with Max <= Min; drives:
// offset + relaxation * u clamped to the bound.
TEST(JointBlockSolve, EqualityDeadZoneAndDriveBound) {
    struct Case {
        const char* name;
        float max, min, expect;
    };
    const Case cases[] = {
        {"equality row", 0.1f, 0.1f, 0.1f},
        {"inside the dead zone", -0.1f, 0.1f, 0},
        {"past the upper side", 0.05f, 0.2f, 0.05f},
        {"past the lower side", -0.3f, -0.05f, -0.05f},
        {"free side never acts", -3.40282347e+38f, 3.40282347e+38f, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HandFixture f;
        JointJacobian& j = f.Joint(k.max, k.min);
        f.sim->Osiris_Pipeline();
        ExpectVec(j.m_Pos_Imp, k.expect, k.expect, k.expect);
        ExpectVec(j.m_Ang_Imp, k.expect, k.expect, k.expect);
        ExpectVec(f.RF(0).m_plin, k.expect, k.expect, k.expect);
        // Angular: the row's own turn plus the lever arm's (none here).
        ExpectVec(f.RF(0).m_pang, k.expect, k.expect, k.expect);
        ExpectVec(f.RF(0).m_vlin, 0, 0, 0, 0);
        ExpectVec(f.RF(1).m_plin, 0, 0, 0, 0);
    }
    const float drives[][3] = {
        {0.1f, 0, 0}, {0.1f, 0.05f, 0.05f}, {-0.1f, 0.05f, -0.05f}, {0.02f, 0.05f, 0.02f}};
    for (const auto& d : drives) {
        HandFixture f;
        DriveJacobian& j = f.Drive(d[0], d[1]);
        f.sim->Isis_Pipeline();
        ExpectVec(j.m_Pos_Imp, d[2], d[2], d[2]);
        ExpectVec(j.m_Ang_Imp, d[2], d[2], d[2]);
    }
}

// Each pipeline solves exactly its kinds: a record of another kind keeps a
// zero impulse.
TEST(Pipelines, EachSolvesItsKinds) {
    struct Case {
        const char* name;
        void (Simulation::*run)();
        bool c, j, d;
    };
    const Case cases[] = {{"Anubis", &Simulation::Anubis_Pipeline, true, false, false},
                          {"Osiris", &Simulation::Osiris_Pipeline, false, true, false},
                          {"Amun", &Simulation::Amun_Pipeline, true, true, false},
                          {"Isis", &Simulation::Isis_Pipeline, false, false, true},
                          {"Horus", &Simulation::Horus_Pipeline, true, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HandFixture f;
        ContactJacobian& c = f.Contact(Vector3(0.1f, 0, 0));
        JointJacobian& j = f.Joint(0.2f, 0.2f);
        DriveJacobian& d = f.Drive(0.1f, 1.0f);
        (f.sim->*k.run)();
        EXPECT_EQ(c.m_Pos_Imp.x != 0, k.c);
        EXPECT_EQ(j.m_Pos_Imp.x != 0, k.j);
        EXPECT_EQ(d.m_Pos_Imp.x != 0, k.d);
    }
}

// ---------------------------------------------------------------- built records

// One active body held by a contact on a static floor, a ball joint and a
// drive to the floor; which kinds exist is chosen per case.
struct BuiltFixture : SimFixture {
    BuiltFixture(bool contact, bool joint, bool drive) : SimFixture(2, 1, 1, 1) {
        sim->m_Gravity = kZero;
        sim->m_MaxIteration = 1;
        body = sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
        floor = sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
        if (contact)
            AddContact(body, floor, Vector3(0, 0, 0), Vector3(0, 0.1f, 0), Vector3(0, 1, 0),
                       Vector3(1, 0, 0));
        jf.mQuatA = jf.mQuatB = jf.mQuatL = df.mQuatA = df.mQuatB = Identity();
        jf.mPosA = jf.mPosB = df.mPosA = df.mPosB = kZero;
        jl = JointLimits{kZero, Vector3(1e3f, 1e3f, 1e3f), 1e3f, 1e3f, 0, 0, 0, 0, SWING_FREE, TWIST_FREE};
        dd.mLinear = {3600, 60, 1e3f, SOFT_DRIVE};
        dd.mAngular = {3600, 60, 1e3f, SOFT_DRIVE};
        if (joint) j = sim->AddJoint(floor, body, &jf, &jl);
        if (drive) d = sim->AddDrive(floor, body, &df, &dd);
    }
    Inertia in = UnitInertia();
    RigidBody *body, *floor;
    JointFrames jf;
    JointLimits jl;
    DriveFrames df;
    DriveDynamics dd;
    Joint* j = nullptr;
    Drive* d = nullptr;
};

// The step picks the pipeline by the kinds present, and in every iteration
// contacts come before joints and joints before drives: the contact sees no
// correction, the joint undoes the contact's push, the drive sees nothing
// left to do.
TEST(SimulationUpdate, KindMaskOrderAndPipelines) {
    for (int mask = 1; mask < 8; ++mask) {
        SCOPED_TRACE(mask);
        BuiltFixture f(mask & 1, mask & 2, mask & 4);
        ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
        EXPECT_EQ(f.sim->m_CT_Count, u32(mask & 1));
        EXPECT_EQ(f.sim->m_JT_Count, u32((mask >> 1) & 1));
        EXPECT_EQ(f.sim->m_DR_Count, u32((mask >> 2) & 1));
        if (mask & 1) {
            EXPECT_NEAR(f.sim->m_CJ_Stack[0].m_Pos_Imp.x, 0.1f, 1e-6f);
        }
        if (mask & 2) {
            EXPECT_NEAR(f.sim->m_JJ_Stack[0].m_Pos_Imp.y, (mask & 1) ? -0.1f : 0.0f, 1e-6f);
        }
        if (mask & 4) {
            const float seen = (mask & 3) == 1 ? 0.1f : 0.0f; // the contact's push, unless a joint undid it
            EXPECT_NEAR(f.sim->m_DJ_Stack[0].m_Pos_Imp.y, -seen * (2.0f / 3), 1e-6f);
        }
    }
}

// Spies: no report for a contact without normal impulse, even on a watched
// body; a report for every spied joint and drive; reports packed at the
// front of their stacks, counts zeroed at the next step.
TEST(Spies, ReportsOfWatchedConstraints) {
    SimFixture f(3, 2, 2, 4);
    Simulation* s = f.sim;
    s->m_Gravity = kZero;
    s->m_MaxIteration = 5;
    s->m_SpyFlag = SPY_CONTACTS | SPY_JOINTS | SPY_DRIVES;
    Inertia in = UnitInertia();
    RigidBody* a = s->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
    RigidBody* floor = s->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    a->mState |= SPY_BODY;
    f.AddContact(a, floor, Vector3(0, 0, 0), Vector3(0, -0.2f, 0), Vector3(0, 1, 0),
                 Vector3(1, 0, 0)); // apart
    f.AddContact(a, floor, Vector3(1, 0, 0), Vector3(1, 0.05f, 0), Vector3(0, 1, 0),
                 Vector3(1, 0, 0)); // deep
    JointFrames jf{Identity(), kZero, Identity(), Vector3(0, 0.01f, 0), Identity()};
    JointLimits jl{kZero, Vector3(1e3f, 1e3f, 1e3f), 1e3f, 1e3f, 0, 0, 0, 0, SWING_FREE, TWIST_FREE};
    Joint* j0 = s->AddJoint(floor, a, &jf, &jl);
    Joint* j1 = s->AddJoint(floor, a, &jf, &jl);
    j1->m_spy = 1;
    j1->m_tag = 77;
    DriveFrames df{Identity(), kZero, Identity(), Vector3(0.5f, 0, 0)};
    DriveDynamics dd{{3600, 60, 1e3f, SOFT_DRIVE}, {3600, 60, 1e3f, SOFT_DRIVE}};
    Drive* d0 = s->AddDrive(floor, a, &df, &dd);
    d0->m_spy = 1;
    d0->m_tag = 88;
    s->AddDrive(floor, a, &df, &dd);
    ASSERT_EQ(s->SimulationUpdate(kH), 1u);
    (void)j0;

    ASSERT_EQ(s->m_CS_Count, 1u);
    const ContactSpy& cs = reinterpret_cast<const ContactSpy*>(s->m_CJ_Stack)[0];
    EXPECT_EQ(cs.mTag, 2u);
    EXPECT_EQ(cs.mBodyA, a);
    EXPECT_EQ(cs.mBodyB, floor);
    ExpectVec(cs.mFrame.xAxis, 0, 1, 0, 0);
    EXPECT_GT(cs.mNimp.y, 0.0f);
    // The floor's inverse mass is 0: the point is the body's contact point.
    ExpectVec(cs.mFrame.wAxis, a->mCom.x + 1, a->mCom.y, a->mCom.z, 1e-5f);

    ASSERT_EQ(s->m_JS_Count, 1u);
    const JointSpy& js = reinterpret_cast<const JointSpy*>(s->m_JJ_Stack)[0];
    EXPECT_EQ(js.mJoint, j1);
    EXPECT_EQ(js.mTag, 77u);
    EXPECT_TRUE(std::isfinite(js.mLstress.y));

    ASSERT_EQ(s->m_DS_Count, 1u);
    const DriveSpy& ds = reinterpret_cast<const DriveSpy*>(s->m_DJ_Stack)[0];
    EXPECT_EQ(ds.mDrive, d0);
    EXPECT_EQ(ds.mTag, 88u);
    EXPECT_GT(ds.mLindst, 0.0f);
    EXPECT_NEAR(ds.mAngdst, 0.0f, 1e-3f);

    // A contact spy over two massless bodies reports the first body's point.
    s->m_CT_Count = 0;
    RigidBody* frozen = s->AddRigidBody(At(2, 0, 0), &in, FROZEN_BODY);
    s->RemoveJoint(j0);
    s->RemoveJoint(j1);
    s->m_SpyFlag = SPY_CONTACTS;
    ContactJacobian& r = s->m_CJ_Stack[0];
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.m_nb = 8;
    r.m_Pos_Imp = Vector3(0.1f, 0, 0);
    r.m_ra = Vector3(0, 1, 0);
    r.m_bodya = frozen;
    r.m_bodyb = floor;
    s->m_CT_Count = 1;
    s->m_CS_Count = 0;
    s->SpyContactJacobians();
    ASSERT_EQ(s->m_CS_Count, 1u);
    const ContactSpy& z = reinterpret_cast<const ContactSpy*>(s->m_CJ_Stack)[0];
    ExpectVec(z.mFrame.wAxis, 2, 1, 0, 0);

    s->m_CT_Count = 0;
    ASSERT_EQ(s->SimulationUpdate(kH), 1u);
    EXPECT_EQ(s->m_CS_Count + s->m_JS_Count, 0u);
}

} // namespace
