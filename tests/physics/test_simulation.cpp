// The simulation's block and lists, the step and the body update, and the
// matrix-to-quaternion conversion bodies are placed with.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "solver_fixtures.h"

using namespace solvertest;
using namespace qk::physics;

namespace {

// The step length shared by the simulation tests. Where DynamicUpdate is called directly,
// m_Frequency is set by hand to 60, the reciprocal of this, so change the two together.
const float kH = 1.0f / 60.0f;

// ---------------------------------------------------------------- maths

Matrix33 RotationOf(const Quaternion& q) {
    // Builds the matrix row by row, each row being where that axis ends up. For q = (0, 0, r, r)
    // with r * r = 0.5, the x row is (1 - 1, 2 * 0.5, 0) = (0, 1, 0), a quarter turn that takes x
    // to y. The formula holds for unit quaternions only; any other length would scale and skew the
    // rows.
    Matrix33 m;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.xAxis = Vector3(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    m.yAxis = Vector3(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    m.zAxis = Vector3(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
    return m;
}

// Every branch of the trace method: positive trace, and each diagonal
// element the largest (half turns about x, y and z).
TEST(QuaternionFromMatrix33, RoundTripsEveryBranch) {
    const float r = std::sqrt(0.5f);
    // Each entry must have unit length, so the last three derive w from the rest: 0.64 + 0.01 +
    // 0.01 = 0.66 leaves w * w = 0.34. The trace is 3 - 4 * (x * x + y * y + z * z), which gives
    // 0.36 for that entry, -0.64 and -0.81 for the two after it, and exactly 0 for the one made of
    // halves.
    const Quaternion cases[] = {
        Quaternion(0, 0, 0, 1),
        Quaternion(0, 0, r, r),
        Quaternion(1, 0, 0, 0),
        Quaternion(0, 1, 0, 0),
        Quaternion(0, 0, 1, 0),
        Quaternion(0.5f, 0.5f, 0.5f, -0.5f),
        Quaternion(0.8f, 0.1f, 0.1f, std::sqrt(1 - 0.66f)),
        Quaternion(0.1f, -0.9f, 0.3f, std::sqrt(1 - 0.91f)),
        Quaternion(0.1f, 0.2f, -0.95f, std::sqrt(1 - 0.9525f)),
    };
    for (const Quaternion& q : cases) {
        const Quaternion p = qk::math::fpu::QuaternionFromMatrix33(RotationOf(q), 0.0f);
        // q and -q are the same rotation.
        const float sign = (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(p.x, sign * q.x, 1e-5f);
        EXPECT_NEAR(p.y, sign * q.y, 1e-5f);
        EXPECT_NEAR(p.z, sign * q.z, 1e-5f);
        EXPECT_NEAR(p.w, sign * q.w, 1e-5f);
    }
}

// ---------------------------------------------------------------- layout and lists

TEST(Simulation, DescriptorsAndDefaults) {
    // The arguments are the body, joint and drive capacities. The fixture below is built with the
    // same three, so its block size can be compared with this descriptor.
    const qk::ResourceDescriptor d = Simulation::GetResourceDescriptor(3, 2, 1);
    EXPECT_EQ(d.m_baseResourceDescriptors[0].m_alignment, 128u);
    EXPECT_EQ(d.m_baseResourceDescriptors[1].m_size, 0u);
    EXPECT_EQ(ReactionForces::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size % 32, 0u);
    EXPECT_EQ(ReactionForces::GetResourceDescriptor().m_baseResourceDescriptors[0].m_alignment, 32u);
    EXPECT_EQ(RigidBody::GetResourceDescriptor().m_baseResourceDescriptors[0].m_alignment, 16u);
    EXPECT_EQ(JointFrames::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size % 16, 0u);
    EXPECT_EQ(DriveDynamics::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size,
              sizeof(DriveDynamics));

    SimFixture f(3, 2, 1, 4);
    Simulation* s = f.sim;
    EXPECT_EQ(s->m_simulationSize, d.m_baseResourceDescriptors[0].m_size);
    ExpectVec(s->m_Gravity, 0, -600, 0, 0);
    EXPECT_EQ(s->m_CoolDown, 30u);
    EXPECT_EQ(s->m_MinEnergy, 1.0f);
    EXPECT_EQ(s->m_MaxIteration, 50u);
    EXPECT_EQ(s->m_SpyFlag, 0u);
    EXPECT_EQ(s->m_RF_Max, 3u);
    // The block must place the reaction records on the 32-byte boundary that their own descriptor
    // asks for.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->m_RF_Stack) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->m_FreeRB_Anchor) % 16, 0u);
    // Four list anchors (free, static, frozen, active) sit directly before the body records, so
    // the records start four places after the first anchor. Joints have only a free and an active
    // list, hence the 2 on the next line.
    EXPECT_EQ(s->m_RB_Stack, s->m_FreeRB_Anchor + 4);
    EXPECT_EQ(s->m_JT_Stack, s->m_FreeJT_Anchor + 2);
    // There is one drive, so m_DR_Stack + 1 is the end of the last drive record, and it must not
    // pass the end of the block.
    EXPECT_LE(reinterpret_cast<u8*>(s->m_DR_Stack + 1), reinterpret_cast<u8*>(s) + s->m_simulationSize);
    for (u32 i = 0; i < 3; ++i)
        ExpectVec(s->m_RF_Stack[i].m_plin, 0, 0, 0, 0);
    // An empty resource gives no simulation rather than a write through a null pointer.
    EXPECT_EQ(Simulation::Initialize(qk::Resource(), 1, 1, 1), nullptr);

    // The free list runs in index order: ids 0, 1, 2 in the order added.
    Inertia in = UnitInertia();
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(s->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY)->mId, i);
    // All three records are in use, so a fourth add returns null and leaves the caller to handle
    // it.
    EXPECT_EQ(s->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY), nullptr);
}

// With zero capacity the anchors still exist, and an empty list is a ring whose anchor points at
// itself in both directions. Adding must notice that and return null instead of handing out the
// anchor as a record.
TEST(Simulation, NoBodiesAtAll) {
    SimFixture f(0, 0, 0, 1);
    EXPECT_EQ(f.sim->m_FreeRB_Count, 0u);
    EXPECT_EQ(f.sim->m_FreeRB_Anchor->mRight, f.sim->m_FreeRB_Anchor);
    EXPECT_EQ(f.sim->m_ActiveRB_Anchor->mLeft, f.sim->m_ActiveRB_Anchor);
    Inertia in = UnitInertia();
    EXPECT_EQ(f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY), nullptr);
    EXPECT_EQ(f.sim->AddJoint(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(f.sim->AddDrive(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(Simulation, AddRigidBodyByState) {
    // One requested state and what the new body should hold. Unknown values (0 and 3) end up
    // active, and a spy bit passed in with the state is dropped, so it has to be set on the body
    // after the add.
    struct Case {
        u32 state;
        u32 expectState;
        // Static and frozen bodies start with the count already at the default cool-down of 30,
        // active ones at 0.
        u32 cool;
        bool inertia;
        float kine;
    };
    // The largest finite float. As the starting energy it makes the first real measurement count
    // as falling, so a quiet body is counted from its first step.
    const float big = 3.4028235e38f;
    const Case cases[] = {{0, ACTIVE_BODY, 0, true, big},
                          {STATIC_BODY, STATIC_BODY, 30, false, 0},
                          {FROZEN_BODY, FROZEN_BODY, 30, true, big},
                          {3, ACTIVE_BODY, 0, true, big},
                          {ACTIVE_BODY, ACTIVE_BODY, 0, true, big},
                          {ACTIVE_BODY | SPY_BODY, ACTIVE_BODY, 0, true, big}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        SimFixture f(2, 0, 0, 1);
        // Inverse mass 0.5 and inverse inertia 2, different values so that a mix-up between the
        // two would show.
        Inertia in = UnitInertia(0.5f, 2.0f);
        const float s = std::sqrt(0.5f);
        // A turn of 45 degrees about z placed at (1, 2, 3). The quaternion stores the half angle,
        // 22.5 degrees or 0.3926991 rad, which is the sine checked below.
        const Matrix44Affine m(Vector3(s, s, 0), Vector3(-s, s, 0), Vector3(0, 0, 1), Vector3(1, 2, 3));
        RigidBody* b = f.sim->AddRigidBody(m, &in, BodyState(k.state));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mState, k.expectState);
        EXPECT_EQ(b->mCool, k.cool);
        EXPECT_EQ(b->mInertia, k.inertia ? &in : nullptr);
        EXPECT_EQ(b->mKine, k.kine);
        ExpectVec(b->mCom, 1, 2, 3, 0);
        EXPECT_NEAR(b->mQuat.z, std::sin(0.3926991f), 1e-6f);
        // The field starts as gravity itself, -600, although the inverse mass is 0.5: it is not
        // multiplied by the mass. Static bodies get zero.
        ExpectVec(b->mForce, 0, k.state == STATIC_BODY ? 0.0f : -600.0f, 0, 0);
        ExpectVec(b->mVel, 0, 0, 0, 0);
        if (k.inertia) {
            // The inertia is the same about every axis, so turning it by 45 degrees leaves the 2s
            // on the diagonal and zeros beside it.
            ExpectVec(b->mIfull, 2, 0, 0);
            ExpectVec(b->mIsplt, 2, 2, 0);
            EXPECT_EQ(b->mInvm, 0.5f);
        }
        // Two records and one add: one must remain free and the other must be on exactly one of
        // the three remaining lists.
        const u32 counts[] = {f.sim->m_FreeRB_Count, f.sim->m_StaticRB_Count, f.sim->m_FrozenRB_Count,
                              f.sim->m_ActiveRB_Count};
        EXPECT_EQ(counts[0], 1u);
        EXPECT_EQ(counts[1] + counts[2] + counts[3], 1u);
    }
}

// A static body has no inertia; its inverse inertia fields keep what the
// record held, here from the dynamic body it was before.
TEST(Simulation, StaticBodyKeepsOldInverseInertia) {
    SimFixture f(1, 0, 0, 1);
    Inertia in = UnitInertia(0.25f, 3.0f);
    RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
    // A leftover velocity, so that the checks after the second add can tell that the record was
    // cleared.
    b->mVel = Vector3(1, 2, 3);
    f.sim->RemoveRigidBody(b);
    // Capacity is 1, so this add has to reuse the record just removed. The inertia is passed in
    // but a static body does not keep the pointer.
    RigidBody* s = f.sim->AddRigidBody(At(5, 0, 0), &in, STATIC_BODY);
    ASSERT_EQ(s, b);
    EXPECT_EQ(s->mInertia, nullptr);
    EXPECT_EQ(s->mInvm, 0.25f);
    ExpectVec(s->mIfull, 3, 0, 0, 0);
    ExpectVec(s->mVel, 0, 0, 0, 0);
    ExpectVec(s->mForce, 0, 0, 0, 0);
    EXPECT_EQ(s->mKine, 0.0f);
}

TEST(Simulation, ActivateAndFreezeKeepSpyBit) {
    SimFixture f(2, 0, 0, 1);
    Inertia in = UnitInertia();
    RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), &in, FROZEN_BODY);
    // The spy bit shares the state word with the list state, so moving between lists must replace
    // only the list part.
    b->mState |= SPY_BODY;
    f.sim->ActivateRigidBody(b);
    EXPECT_EQ(b->mState, u32(ACTIVE_BODY | SPY_BODY));
    // One short of the cool-down of 30: a woken body needs just one more counted step to reach it
    // again.
    EXPECT_EQ(b->mCool, 29u);
    EXPECT_EQ(f.sim->m_ActiveRB_Count, 1u);
    EXPECT_EQ(f.sim->m_FrozenRB_Count, 0u);
    EXPECT_EQ(f.sim->m_ActiveRB_Anchor->mRight, b);
    f.sim->FreezeRigidBody(b);
    EXPECT_EQ(b->mState, u32(FROZEN_BODY | SPY_BODY));
    EXPECT_EQ(b->mCool, 30u);
    f.sim->RemoveRigidBody(b);
    // Removal, unlike freezing and activating, clears the whole word, spy bit included, so the
    // next user of the record does not inherit it.
    EXPECT_EQ(b->mState, u32(FREE_BODY));
    EXPECT_EQ(f.sim->m_FrozenRB_Count, 0u);
    EXPECT_EQ(f.sim->m_FreeRB_Count, 2u);
}

// Removed records go to the tail of the free list: the head is reused first.
TEST(Simulation, TailReuseOrder) {
    // Bodies 0, 1 and 2 are taken and only 3 is free. Removing body 1 makes the free list 3, 1, so
    // the next two adds return 3 and then 1.
    SimFixture f(4, 3, 3, 1);
    Inertia in = UnitInertia();
    RigidBody* b[3];
    for (auto& x : b)
        x = f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
    f.sim->RemoveRigidBody(b[1]);
    EXPECT_EQ(f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY)->mId, 3u);
    EXPECT_EQ(f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY), b[1]);

    JointFrames fr;
    JointLimits li;
    // The first body argument is stored as m_bodyB and the second as m_bodyA; the checks below pin
    // that order. The frames and limits are held by address, so they have to outlive the joint.
    Joint* j0 = f.sim->AddJoint(b[0], b[2], &fr, &li);
    Joint* j1 = f.sim->AddJoint(b[0], b[2], &fr, &li);
    EXPECT_EQ(j0->m_bodyB, b[0]);
    EXPECT_EQ(j0->m_bodyA, b[2]);
    EXPECT_EQ(j0->m_skel, &fr);
    EXPECT_EQ(j0->m_limit, &li);
    EXPECT_EQ(j0->m_spy, 0u);
    // Joints 0 and 1 are in use, so the free list becomes 2, 0. The next adds return record 2,
    // then j0, and then null because all three are taken.
    f.sim->RemoveJoint(j0);
    EXPECT_EQ(f.sim->AddJoint(b[0], b[2], &fr, &li), f.sim->m_JT_Stack + 2);
    EXPECT_EQ(f.sim->AddJoint(b[0], b[2], &fr, &li), j0);
    EXPECT_EQ(f.sim->AddJoint(b[0], b[2], &fr, &li), nullptr);
    EXPECT_NE(j1, j0);

    DriveFrames df;
    DriveDynamics dd;
    // Drives follow the same argument order as joints, with the second body stored as m_bodyA.
    Drive* d0 = f.sim->AddDrive(b[0], b[2], &df, &dd);
    EXPECT_EQ(d0->m_crtl, &dd);
    EXPECT_EQ(d0->m_bodyA, b[2]);
    f.sim->RemoveDrive(d0);
    EXPECT_EQ(f.sim->m_ActiveDR_Count, 0u);
    EXPECT_EQ(f.sim->m_FreeDR_Count, 3u);
}

// Random adds, removes, activations and freezes keep every record on exactly
// one list, the list its state names, with counts summing to the maxima.
TEST(Simulation, ListsStayConsistent) {
    // Small capacities, so the random adds often meet a full list and the null return is exercised
    // as well.
    const u32 NB = 12, NJ = 5, ND = 4;
    SimFixture f(NB, NJ, ND, 1);
    Simulation* s = f.sim;
    // A fixed seed makes a failure repeat with the same sequence of operations.
    std::mt19937 rng(20261214);
    Inertia in = UnitInertia();
    JointFrames fr;
    JointLimits li;
    DriveFrames df;
    DriveDynamics dd;
    // The test's own record of what is in use, kept beside the simulation and compared with its
    // counts after the operations.
    std::vector<RigidBody*> live;
    std::vector<Joint*> joints;
    std::vector<Drive*> drives;

    // Collects the records of one ring by following the links from the anchor until it comes round
    // again. A broken ring might never return, so the walk gives up after 1001 records, a size
    // that cannot match a count and so fails the check instead of hanging.
    auto walk = [](auto* anchor, auto next) {
        std::vector<decltype(anchor)> out;
        for (auto* r = next(anchor); r != anchor; r = next(r)) {
            out.push_back(r);
            if (out.size() > 1000) break;
        }
        return out;
    };
    // The assertions return from this lambda only, not from the test, so the caller has to look
    // for a fatal failure itself.
    auto check = [&]() {
        auto nb = [](RigidBody* r) { return r->mRight; };
        // The anchors, states and counts share one order; an entry moved in one array must move in
        // the other two.
        RigidBody* anchors[4] = {s->m_FreeRB_Anchor, s->m_StaticRB_Anchor, s->m_FrozenRB_Anchor,
                                 s->m_ActiveRB_Anchor};
        const u32 states[4] = {FREE_BODY, STATIC_BODY, FROZEN_BODY, ACTIVE_BODY};
        const u32 counts[4] = {s->m_FreeRB_Count, s->m_StaticRB_Count, s->m_FrozenRB_Count,
                               s->m_ActiveRB_Count};
        std::vector<int> seen(NB, 0);
        u32 total = 0;
        for (int l = 0; l < 4; ++l) {
            const auto list = walk(anchors[l], nb);
            ASSERT_EQ(list.size(), counts[l]);
            for (RigidBody* r : list) {
                // The filter masks off the spy bit, which some bodies carry at random.
                ASSERT_EQ(r->mState & STATE_FILTER, states[l]);
                // Checks the back links too. For the last record mRight is the anchor, so the
                // anchor's mLeft is covered as well.
                ASSERT_EQ(r->mRight->mLeft, r);
                seen[r->mId] += 1;
            }
            total += counts[l];
        }
        ASSERT_EQ(total, NB);
        // The total alone would not catch one record listed twice while another is lost, so each
        // id is counted separately.
        for (int c : seen)
            ASSERT_EQ(c, 1);
        auto nj = [](Joint* r) { return r->m_right; };
        ASSERT_EQ(walk(s->m_ActiveJT_Anchor, nj).size(), s->m_ActiveJT_Count);
        ASSERT_EQ(walk(s->m_FreeJT_Anchor, nj).size(), s->m_FreeJT_Count);
        ASSERT_EQ(s->m_ActiveJT_Count, joints.size());
        ASSERT_EQ(s->m_ActiveJT_Count + s->m_FreeJT_Count, NJ);
        auto nd = [](Drive* r) { return r->m_right; };
        ASSERT_EQ(walk(s->m_ActiveDR_Anchor, nd).size(), s->m_ActiveDR_Count);
        ASSERT_EQ(walk(s->m_FreeDR_Anchor, nd).size(), s->m_FreeDR_Count);
        ASSERT_EQ(s->m_ActiveDR_Count, drives.size());
        ASSERT_EQ(s->m_ActiveDR_Count + s->m_FreeDR_Count, ND);
    };

    for (int step = 0; step < 3000; ++step) {
        // Draws 0 to 7. A 7 has no branch, and a 2 with nothing to remove does nothing either;
        // both still run the check.
        const int op = int(rng() % 8);
        if (op == 0 || op == 1) {
            const u32 st[] = {FREE_BODY, STATIC_BODY, FROZEN_BODY, 3, ACTIVE_BODY};
            RigidBody* b = s->AddRigidBody(At(0, 0, 0), &in, BodyState(st[rng() % 5]));
            if (live.size() == NB)
                ASSERT_EQ(b, nullptr);
            else {
                ASSERT_NE(b, nullptr);
                // Set after the add because the add drops the bit. About a quarter of the bodies
                // carry it through the later moves.
                if (rng() % 4 == 0) b->mState |= SPY_BODY;
                live.push_back(b);
            }
        } else if (op == 2 && !live.empty()) {
            const std::size_t i = rng() % live.size();
            s->RemoveRigidBody(live[i]);
            live.erase(live.begin() + long(i));
        } else if (op == 3 || op == 4) {
            // Nothing has changed, so skipping the check here loses nothing.
            if (live.empty()) continue;
            RigidBody* b = live[rng() % live.size()];
            const u32 kind = b->mState & STATE_FILTER;
            const u32 spy = b->mState & SPY_BODY;
            // Only frozen bodies are activated and only active ones frozen; a static body drawn
            // here is left as it is.
            if (kind == FROZEN_BODY)
                s->ActivateRigidBody(b);
            else if (kind == ACTIVE_BODY)
                s->FreezeRigidBody(b);
            ASSERT_EQ(b->mState & SPY_BODY, spy);
        } else if (op == 5) {
            // Null bodies are enough because only the list handling is under test and no step is
            // run.
            Joint* j = s->AddJoint(nullptr, nullptr, &fr, &li);
            if (joints.size() == NJ)
                ASSERT_EQ(j, nullptr);
            else
                joints.push_back(j);
            // Half of the draws also remove a joint, even right after a refused add, so the list
            // moves between empty and full.
            if (!joints.empty() && rng() % 2) {
                const std::size_t i = rng() % joints.size();
                s->RemoveJoint(joints[i]);
                joints.erase(joints.begin() + long(i));
            }
        } else if (op == 6) {
            Drive* d = s->AddDrive(nullptr, nullptr, &df, &dd);
            if (drives.size() == ND)
                ASSERT_EQ(d, nullptr);
            else
                drives.push_back(d);
            if (!drives.empty() && rng() % 2) {
                const std::size_t i = rng() % drives.size();
                s->RemoveDrive(drives[i]);
                drives.erase(drives.begin() + long(i));
            }
        }
        check();
        // Stops at the first broken state, since further operations on damaged links could crash
        // and hide the cause.
        if (HasFatalFailure()) return;
    }
}

// ---------------------------------------------------------------- the step

TEST(SimulationUpdate, NoActiveBodyBuildsNothing) {
    SimFixture f(2, 1, 1, 2);
    Inertia in = UnitInertia();
    // One frozen and one static body, joined by a contact and a joint, so there would be something
    // to build if the missing active body did not end the step early.
    RigidBody* a = f.sim->AddRigidBody(At(0, 1, 0), &in, FROZEN_BODY);
    RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    f.AddContact(a, b, Vector3(0, 0.5f, 0), Vector3(0, 0.6f, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
    JointFrames fr{};
    JointLimits li{};
    f.sim->AddJoint(b, a, &fr, &li);
    // Marker values: 7 must survive, which shows that the joint build was not reached, while the
    // three 5s must be reset to 0.
    f.sim->m_JT_Count = 7;
    f.sim->m_CS_Count = f.sim->m_JS_Count = f.sim->m_DS_Count = 5;
    unsigned char before[sizeof(ContactJacobian)];
    // Byte copy of the contact record, compared after the step to show that it was not touched.
    std::memcpy(before, &f.sim->m_CJ_Stack[0], sizeof before);
    EXPECT_EQ(f.sim->SimulationUpdate(0.02f), 0u);
    // The time step and its reciprocal, 1 / 0.02 = 50, are stored even when no body is active.
    EXPECT_EQ(f.sim->m_TimeStep, 0.02f);
    EXPECT_EQ(f.sim->m_Frequency, 50.0f);
    EXPECT_EQ(f.sim->m_CS_Count + f.sim->m_JS_Count + f.sim->m_DS_Count, 0u);
    EXPECT_EQ(f.sim->m_CT_Count, 1u);
    EXPECT_EQ(f.sim->m_JT_Count, 7u);
    EXPECT_EQ(std::memcmp(before, &f.sim->m_CJ_Stack[0], sizeof before), 0);
    ExpectVec(a->mCom, 0, 1, 0, 0);
}

// A workspace laid out for fewer records than the lists hold (or a contact
// count past its capacity) builds only what fits.
TEST(SimulationUpdate, CountsStayWithinTheWorkspace) {
    const u32 joints = 3, drives = 3, contacts = 2;
    SimFixture f(2, joints, drives, contacts);
    // The lists can hold three joints and three drives, but the workspace now has room for one of
    // each and one contact. Building by list length would write past its end.
    f.sim->SetWorkspace(f.ws, 1, 1, 1);
    f.sim->m_Gravity = Vector3(0, 0, 0);
    Inertia in = UnitInertia();
    RigidBody* a = f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
    RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    JointFrames jf{Identity(), Vector3(0, 0, 0), Identity(), Vector3(0, 0, 0), Identity()};
    JointLimits jl{Vector3(0, 0, 0), Vector3(1, 1, 1), 1, 1, 0, 0, 0, 0, SWING_FREE, TWIST_FREE};
    DriveFrames df{Identity(), Vector3(0, 0, 0), Identity(), Vector3(0, 0, 0)};
    DriveDynamics dd{{0, 0, 0, NO_DRIVE}, {0, 0, 0, NO_DRIVE}};
    for (u32 i = 0; i < joints; ++i)
        f.sim->AddJoint(b, a, &jf, &jl);
    for (u32 i = 0; i < drives; ++i)
        f.sim->AddDrive(b, a, &df, &dd);
    // The contact count is set directly and claims five, past both the fixture's two and the
    // workspace's one.
    f.sim->m_CT_Count = 5;
    // Only the first slot is filled, since it is the one contact that fits; the step must not read
    // the others.
    std::memset(static_cast<void*>(f.sim->m_CJ_Stack), 0, sizeof(ContactJacobian));
    f.Slot(0)->mBodyA = a;
    f.Slot(0)->mBodyB = b;
    ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
    // Each count is cut down to what was built, so later passes that use it stay inside the
    // workspace.
    EXPECT_EQ(f.sim->m_JT_Count, 1u);
    EXPECT_EQ(f.sim->m_DR_Count, 1u);
    EXPECT_EQ(f.sim->m_CT_Count, 1u);
}

// With no iterations the bodies move by their own velocity and force.
TEST(SimulationUpdate, ZeroIterationsIsBallistic) {
    SimFixture f(2, 0, 0, 2);
    // The contact is still built, but no solver pass runs, so its impulse and the body's reaction
    // record must stay zero.
    f.sim->m_MaxIteration = 0;
    f.sim->m_Gravity = Vector3(0, -40, 0);
    Inertia in = UnitInertia();
    RigidBody* a = f.sim->AddRigidBody(At(0, 0.1f, 0), &in, ACTIVE_BODY);
    RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    a->mVel = Vector3(1, 0, 0);
    f.AddContact(a, b, Vector3(0, -0.4f, 0), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
    ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
    ExpectVec(f.sim->m_CJ_Stack[0].m_Pos_Imp, 0, 0, 0, 0);
    // Gravity changes the velocity first and the new velocity then moves the body: vy = -40 / 60 =
    // -0.667, and y goes from 0.1 to 0.1 - 0.667 / 60 = 0.0889.
    const float vy = -40 * kH;
    ExpectVec(a->mCom, kH, 0.1f + vy * kH, 0, 1e-6f);
    ExpectVec(a->mVel, 1, vy, 0, 1e-4f);
    // The force field is back at gravity after the step, ready for the next one.
    ExpectVec(a->mForce, 0, -40, 0, 0);
    ExpectVec(f.sim->m_RF_Stack[0].m_plin, 0, 0, 0, 0);
}

// The body update: corrections, rotation, drag, limits.
TEST(DynamicUpdate, IntegratesCorrectionsAndRotation) {
    SimFixture f(1, 0, 0, 1);
    f.sim->m_Gravity = Vector3(0, 0, 0);
    // DynamicUpdate reads the step and its reciprocal from the simulation. SimulationUpdate
    // normally stores them, so a direct call has to set both first.
    f.sim->m_TimeStep = kH;
    f.sim->m_Frequency = 60.0f;
    Inertia in = UnitInertia(1.0f, 2.0f);
    RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
    b->mForce = Vector3(0, 0, 0);
    // A body finds its corrections by its id, so record mId belongs to this body.
    ReactionForces& rf = f.sim->m_RF_Stack[b->mId];
    // The p corrections move the body and also change its velocity; the v corrections only move
    // it. Here x moves 0.01 and gains 0.01 * 60 = 0.6 of speed, while y moves 0.02 and gains none.
    // The angular pair turns the body by 0.1 + 0.05 = 0.15 but adds only 0.1 * 60 = 6 to the spin.
    rf.m_plin = Vector3(0.01f, 0, 0);
    rf.m_vlin = Vector3(0, 0.02f, 0);
    rf.m_pang = Vector3(0, 0, 0.1f);
    rf.m_vang = Vector3(0, 0, 0.05f);
    b->DynamicUpdate();
    ExpectVec(b->mCom, 0.01f, 0.02f, 0, 1e-7f);
    // Only the velocity-changing corrections become velocity.
    ExpectVec(b->mVel, 0.6f, 0, 0, 1e-5f);
    ExpectVec(b->mOmega, 0, 0, 6.0f, 1e-4f);
    // Turned by about 0.15 rad about z; the stored quaternion is unit.
    const Quaternion q = b->mQuat;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    // The matrix and the quaternion are stored separately and must describe the same turn; the
    // quaternion holds half the angle, hence the 2.
    EXPECT_NEAR(std::atan2(b->mRi.y, b->mRi.x), 2 * std::atan2(q.z, q.w), 1e-5f);
    EXPECT_NEAR(std::atan2(b->mRi.y, b->mRi.x), 0.15f, 2e-3f);
    // The update consumes the corrections, so they cannot be applied again in the next step.
    ExpectVec(rf.m_plin, 0, 0, 0, 0);
    ExpectVec(rf.m_vang, 0, 0, 0, 0);
    // Isotropic inertia stays isotropic under rotation.
    ExpectVec(b->mIfull, 2, 0, 0, 1e-5f);
}

TEST(DynamicUpdate, DragAndSpeedLimits) {
    struct Case {
        const char* name;
        float linDrag, maxVel, maxOmega;
        Vector3 vel, expectVel, omega, expectOmega;
    };
    // Drag scales the velocity by 1 - drag / frequency: 30 at 60 Hz halves 3 to 1.5 and 60 stops
    // it. At 100 the factor would be -0.67 and reverse the motion, so it is held at 0. In the last
    // case the speed is 10 against a limit of 5, so both components are halved. Limits of 1e30
    // never take effect.
    const Case cases[] = {
        {"drag at the frequency stops the body", 60, 1e30f, 1e30f, Vector3(3, 0, 0), Vector3(0, 0, 0),
         Vector3(0, 0, 0), Vector3(0, 0, 0)},
        {"drag above the frequency", 100, 1e30f, 1e30f, Vector3(3, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0),
         Vector3(0, 0, 0)},
        {"half drag", 30, 1e30f, 1e30f, Vector3(3, 0, 0), Vector3(1.5f, 0, 0), Vector3(0, 0, 0),
         Vector3(0, 0, 0)},
        {"speed limit keeps direction", 0, 5, 1, Vector3(6, 8, 0), Vector3(3, 4, 0), Vector3(0, 0, 2),
         Vector3(0, 0, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SimFixture f(1, 0, 0, 1);
        f.sim->m_Gravity = Vector3(0, 0, 0);
        f.sim->m_TimeStep = kH;
        f.sim->m_Frequency = 60.0f;
        Inertia in = UnitInertia();
        in.mLinearDrag = k.linDrag;
        in.mMaxVelocity = k.maxVel;
        in.mMaxOmega = k.maxOmega;
        RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
        b->mForce = Vector3(0, 0, 0);
        b->mVel = k.vel;
        b->mOmega = k.omega;
        b->DynamicUpdate();
        ExpectVec(b->mVel, k.expectVel.x, k.expectVel.y, k.expectVel.z, 1e-4f);
        ExpectVec(b->mOmega, k.expectOmega.x, k.expectOmega.y, k.expectOmega.z, 1e-4f);
        // The position uses the velocity from before drag and limits, so the body that ends at
        // rest still moves 3 / 60 = 0.05 in this step.
        ExpectVec(b->mCom, k.vel.x * kH, k.vel.y * kH, 0, 1e-6f); // moved all the same
        // The energy is the squared speed plus the squared spin, without a factor of one half,
        // taken after drag and limits: 25 + 1 = 26 in the last case.
        EXPECT_NEAR(b->mKine,
                    k.expectVel.x * k.expectVel.x + k.expectVel.y * k.expectVel.y +
                        k.expectOmega.z * k.expectOmega.z,
                    1e-3f);
    }
}

// Below the threshold and not rising counts up, rising keeps the count, at or
// above the threshold resets it; the count is held at the cool-down.
TEST(DynamicUpdate, CoolDownCounting) {
    SimFixture f(1, 0, 0, 1);
    f.sim->m_Gravity = Vector3(0, 0, 0);
    f.sim->m_CoolDown = 3;
    f.sim->m_MinEnergy = 1.0f;
    Inertia in = UnitInertia();
    RigidBody* b = f.sim->AddRigidBody(At(0, 0, 0), &in, ACTIVE_BODY);
    struct Step {
        float kine;
        u32 cool;
    };
    // With the threshold at 1, 0.5 and 0.4 count to 2, 0.45 rises and leaves it at 2, 0.3 makes it
    // 3 and 0.2 is held there. A repeated 0.2 is not rising. 1.5 resets to 0, and 0.9 is below
    // both the threshold and 1.5, so counting starts again.
    const Step steps[] = {{0.5f, 1}, {0.4f, 2}, {0.45f, 2}, {0.3f, 3}, {0.2f, 3},
                          {0.2f, 3}, {1.5f, 0}, {0.9f, 1},  {4.0f, 0}, {0.99f, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.kine);
        // The energy is the squared speed, so the root gives exactly the wanted value; without
        // gravity or drag the step does not alter it.
        b->mVel = Vector3(std::sqrt(s.kine), 0, 0);
        // The step still returns 1 after the count has reached the cool-down, so it does not
        // freeze the body itself; that is left to the caller.
        ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
        EXPECT_EQ(b->GetCoolDown(), s.cool);
    }
}

} // namespace
