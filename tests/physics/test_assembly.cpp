// Assembly definitions and assemblies: block layouts, the defaults of new
// definitions, parts and pairs, and adding to a simulation all or nothing
// with the rollback orders seen through the simulation's free lists.
#include <cmath>
#include <vector>

#include "qk/physics/assembly.h"
#include "solver_fixtures.h"

using namespace solvertest;
using namespace qk::physics;

namespace {

// Layout checks compare distances between arrays of different types, which pointers cannot do
// directly, so they work on plain integers.
uintptr_t Addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// A definition in its own block, each part pair and frame filled in.
struct DefFixture {
    DefFixture(u32 parts, u32 joints, u32 drives)
        : block(AllocBlock(AssemblyDefinition::GetResourceDescriptor(parts, joints, drives))) {
        def = AssemblyDefinition::Initialize(qk::Resource(block.get()), parts, joints, drives);
        // Chain the parts: pair i joins part i and part i + 1 (mod parts).
        for (u32 i = 0; i < joints; ++i) {
            // The modulo lets there be more pairs than parts: with two parts and three joints the
            // pairs are (0, 1), (1, 0) and (0, 1). At least one part is needed if there are joints
            // or drives.
            def->m_jointParts[i] = {s32(i % parts), s32((i + 1) % parts)};
            def->m_jointLimits[i] = JointLimits{};
            def->m_jointFrames[i] = JointFrames{};
        }
        for (u32 i = 0; i < drives; ++i) {
            // Drives run against the joints, so drive 0 has part 1 as parent and part 0 as child.
            // A mix-up of the two kinds of pair, or of the two ends, then shows in the tests.
            def->m_driveParts[i] = {s32((i + 1) % parts), s32(i % parts)};
            // The linear spring grows with the index (1, 2, 3 and so on), which makes each drive's
            // settings distinct.
            def->m_driveDynamics[i] = DriveDynamics{{1.0f + i, 2, 3, SOFT_DRIVE}, {4, 5, 6, HARD_DRIVE}};
            def->m_driveFrames[i] = DriveFrames{};
        }
    }
    // Declared before def because the constructor allocates it first and def then points into it.
    // The memory lives as long as the fixture.
    Block block;
    AssemblyDefinition* def;
};

// The assembly keeps pointers into the definition it was made from, so the DefFixture must be
// declared first and outlive this one.
struct AsmFixture {
    explicit AsmFixture(const AssemblyDefinition& d) : block(AllocBlock(Assembly::GetResourceDescriptor(d))) {
        a = Assembly::Initialize(qk::Resource(block.get()), d);
    }
    Block block;
    Assembly* a;
};

// The records a free list will hand out next, in order.
template <typename T, T* T::*Right> std::vector<T*> FreeOrder(T* anchor) {
    std::vector<T*> out;
    // The list is a ring closed by the anchor, which is not a record itself, so an empty list
    // stops at once and gives an empty vector. The link is a template argument because bodies name
    // it differently from joints and drives.
    for (T* r = anchor->*Right; r != anchor; r = r->*Right)
        out.push_back(r);
    return out;
}
std::vector<RigidBody*> FreeBodies(Simulation* s) {
    return FreeOrder<RigidBody, &RigidBody::mRight>(s->m_FreeRB_Anchor);
}
std::vector<Joint*> FreeJoints(Simulation* s) {
    return FreeOrder<Joint, &Joint::m_right>(s->m_FreeJT_Anchor);
}
std::vector<Drive*> FreeDrives(Simulation* s) {
    return FreeOrder<Drive, &Drive::m_right>(s->m_FreeDR_Anchor);
}

// The state of an assembly that is not in any simulation. It must hold after a removal and equally
// after a failed add, since a pointer left behind would name a record that is back on a free list.
void ExpectOut(const Assembly& a) {
    for (u32 i = 0; i < a.GetNumParts(); ++i)
        EXPECT_EQ(a.Part(i)->GetBody(), nullptr) << i;
    for (u32 j = 0; j < a.GetNumJoints(); ++j)
        EXPECT_EQ(a.JointedPair(j)->m_joint, nullptr) << j;
    for (u32 k = 0; k < a.GetNumDrives(); ++k)
        EXPECT_EQ(a.DrivenPair(k)->m_drive, nullptr) << k;
}

// ---------------------------------------------------------------- layouts and defaults

TEST(AssemblyDefinition, LayoutAndDefaults) {
    DefFixture f(2, 3, 1);
    AssemblyDefinition* d = f.def;
    const qk::ResourceDescriptor rd = AssemblyDefinition::GetResourceDescriptor(2, 3, 1);
    EXPECT_EQ(rd.m_baseResourceDescriptors[0].m_alignment, 16u);
    const uintptr_t base = Addr(d);
    // The arrays sit in the same block as the definition, starting at its size rounded up to 16.
    EXPECT_EQ(Addr(d->m_partDef), base + qk::AlignOffset(sizeof(AssemblyDefinition), 16));
    EXPECT_EQ(Addr(d->m_jointParts), Addr(d->m_partDef) + 2 * sizeof(PartDefinition));
    EXPECT_EQ(Addr(d->m_jointLimits) % 16, 0u);
    // At least, not equal, because the limits are aligned to 16 and a gap may lie after the three
    // index pairs.
    EXPECT_GE(Addr(d->m_jointLimits), Addr(d->m_jointParts + 3));
    EXPECT_EQ(Addr(d->m_jointFrames),
              Addr(d->m_jointLimits) +
                  3 * JointLimits::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size);
    EXPECT_EQ(Addr(d->m_driveParts),
              Addr(d->m_jointFrames) +
                  3 * JointFrames::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size);
    EXPECT_EQ(Addr(d->m_driveDynamics) % 16, 0u);
    EXPECT_EQ(Addr(d->m_driveFrames) % 16, 0u);
    EXPECT_EQ(Addr(d->m_hashedPartNames),
              Addr(d->m_driveFrames) +
                  DriveFrames::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size);
    // The names come last and end exactly at the descriptor's size, so the size and the layout are
    // computed alike. If they drifted apart, the last array would run past the block.
    EXPECT_EQ(Addr(d->m_hashedPartNames + 2), base + rd.m_baseResourceDescriptors[0].m_size);
    EXPECT_EQ(d->m_cullingTable, nullptr);

    // A fresh definition, before any pair is filled in.
    DefFixture g(2, 3, 1);
    // The fixture has already filled in the pairs, so running Initialize again over the same block
    // shows that it resets the indices and does not rely on fresh memory.
    AssemblyDefinition* e = AssemblyDefinition::Initialize(qk::Resource(g.block.get()), 2, 3, 1);
    for (u32 i = 0; i < 3; ++i) {
        // -1 marks an end that is not set yet, since 0 would be a valid part index.
        EXPECT_EQ(e->m_jointParts[i].m_parentIndex, -1);
        EXPECT_EQ(e->m_jointParts[i].m_childIndex, -1);
    }
    EXPECT_EQ(e->m_driveParts[0].m_parentIndex, -1);
    EXPECT_EQ(e->m_driveParts[0].m_childIndex, -1);
    for (u32 i = 0; i < 2; ++i) {
        const PartDefinition& p = e->m_partDef[i];
        EXPECT_EQ(p.m_volume, nullptr);
        ExpectVec(p.m_inertia.mInvTens, 1, 1, 1, 0);
        EXPECT_EQ(p.m_inertia.mInvMass, 1.0f);
        EXPECT_EQ(p.m_inertia.mSpherical, 1.0f);
        // The largest finite float, so in effect there is no speed limit until one is set.
        EXPECT_EQ(p.m_inertia.mMaxVelocity, 3.4028235e+38f);
        EXPECT_EQ(p.m_inertia.mMaxOmega, 3.4028235e+38f);
        EXPECT_EQ(p.m_inertia.mLinearDrag, 0.0f);
        EXPECT_EQ(p.m_inertia.mAngularDrag, 0.0f);
        EXPECT_EQ(p.m_material.m_mus, 0.5f);
        EXPECT_EQ(p.m_material.m_mud, 0.3f);
        EXPECT_EQ(p.m_material.m_res, 0.4f);
        EXPECT_EQ(p.m_hasInverseBodyLTM, 0u);
        EXPECT_EQ(p.m_isStaticBody, 0u);
        EXPECT_EQ(e->m_hashedPartNames[i], 0u);
    }
}

TEST(AssemblyDefinition, WithoutJointsOrDrivesNamesFollowThePartDefinitions) {
    DefFixture f(3, 0, 0);
    AssemblyDefinition* d = f.def;
    const uintptr_t partsEnd = Addr(d->m_partDef + 3);
    // Rounds the end of the part definitions up to the next multiple of 16, as in (100 + 15) / 16
    // * 16 = 112.
    EXPECT_EQ(Addr(d->m_hashedPartNames), (partsEnd + 15) / 16 * 16);
    // With no joints the pointer is not null: it still names the place where the array would
    // start. Code must go by the count and not test the pointer.
    EXPECT_EQ(Addr(d->m_jointParts), partsEnd);
    EXPECT_EQ(AssemblyDefinition::GetResourceDescriptor(3, 0, 0).m_baseResourceDescriptors[0].m_size,
              Addr(d->m_hashedPartNames + 3) - Addr(d));
}

// Counts no block could hold give an empty descriptor, never a wrapped size.
TEST(AssemblyDefinition, HugeCountsGiveNoBlock) {
    EXPECT_EQ(
        AssemblyDefinition::GetResourceDescriptor(0xFFFFFFFFu, 1, 1).m_baseResourceDescriptors[0].m_size, 0u);
    // 0x40000000 times any record size that is a multiple of four is a multiple of 2^32, so a
    // 32-bit product would wrap to 0 and pass for a small block.
    EXPECT_EQ(Assembly::GetResourceDescriptor(1, 1, 0x40000000u).m_baseResourceDescriptors[0].m_size, 0u);
    EXPECT_EQ(AssemblyDefinition::Initialize(qk::Resource(), 1, 1, 1), nullptr);
    // This form of Initialize takes a starting offset and the counts in place of a definition. It
    // too must return null when given no memory.
    u32 offset = sizeof(Assembly);
    EXPECT_EQ(Assembly::Initialize(qk::Resource(), offset, 1, 1, 1), nullptr);
}

TEST(Assembly, NewAssemblyFromDefinition) {
    DefFixture f(3, 2, 1);
    // The two flags are set on different parts, so a value taken from the wrong index is caught
    // below.
    f.def->m_partDef[1].m_isStaticBody = 1;
    f.def->m_partDef[2].m_hasInverseBodyLTM = 1;
    AsmFixture g(*f.def);
    Assembly* a = g.a;
    const uintptr_t base = Addr(a);
    EXPECT_EQ(Addr(a->m_partList), base + qk::AlignOffset(sizeof(Assembly), 16));
    EXPECT_EQ(Addr(a->m_jointList), Addr(a->m_partList + 3));
    EXPECT_EQ(Addr(a->m_driveList) % 16, 0u);
    // The drive list is last, so its single entry must end exactly where the block does.
    EXPECT_EQ(Addr(a->m_driveList) + DrivenPair::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size,
              base + Assembly::GetResourceDescriptor(3, 2, 1).m_baseResourceDescriptors[0].m_size);

    EXPECT_EQ(a->m_definition, f.def);
    EXPECT_EQ(a->m_worldIndex, 0xFFFFu);
    EXPECT_EQ(a->m_groupID, 0u);
    EXPECT_EQ(a->m_flags, 0u);
    EXPECT_EQ(a->m_userFlags, 0u);
    EXPECT_EQ(a->GetNumParts(), 3u);
    EXPECT_EQ(a->GetNumJoints(), 2u);
    EXPECT_EQ(a->GetNumDrives(), 1u);
    for (u32 i = 0; i < 3; ++i) {
        const Part* p = a->Part(i);
        EXPECT_EQ(p->m_worldIndex, 0u);
        EXPECT_EQ(p->GetBody(), nullptr);
        EXPECT_EQ(p->m_inertia, &f.def->m_partDef[i].m_inertia);
        EXPECT_EQ(p->m_material, &f.def->m_partDef[i].m_material);
        // The definition's static mark becomes bit 0 of the part's internal flags, and only part 1
        // has it.
        EXPECT_EQ(p->m_internalFlags, i == 1 ? 1u : 0u);
        EXPECT_EQ(p->m_userFlags, 0u);
        EXPECT_EQ(p->m_userData, nullptr);
        // The getter gives null unless the definition says it has a body frame, so a null result
        // means that body and part share one transform.
        EXPECT_EQ(p->GetInverseBodyLTM(), i == 2 ? &f.def->m_partDef[2].m_inverseBodyLTM : nullptr);
        const Matrix44Affine m = p->GetTransform();
        ExpectVec(m.xAxis, 1, 0, 0, 0);
        ExpectVec(m.yAxis, 0, 1, 0, 0);
        ExpectVec(m.zAxis, 0, 0, 1, 0);
        ExpectVec(m.wAxis, 0, 0, 0, 0);
    }
    // Joint 1 joins parts 1 and 2, following the chain the fixture builds.
    EXPECT_EQ(a->JointedPair(1)->m_parent, a->Part(1));
    EXPECT_EQ(a->JointedPair(1)->m_child, a->Part(2));
    EXPECT_EQ(a->JointedPair(1)->m_limits, &f.def->m_jointLimits[1]);
    EXPECT_EQ(a->JointedPair(1)->m_frames, &f.def->m_jointFrames[1]);
    EXPECT_EQ(a->JointedPair(1)->m_joint, nullptr);
    const DrivenPair* dp = a->DrivenPair(0);
    EXPECT_EQ(dp->m_parent, a->Part(1));
    EXPECT_EQ(dp->m_child, a->Part(0));
    EXPECT_EQ(dp->m_dynamics.mLinear.mSpring, 1.0f);
    EXPECT_EQ(dp->m_dynamics.mAngular.mType, HARD_DRIVE);
    // The pair has its own copy of the dynamics, so a drive can be tuned in one assembly without
    // changing others made from the same definition. Joint limits and frames are shared by pointer
    // instead.
    EXPECT_NE(&dp->m_dynamics, &f.def->m_driveDynamics[0]);
    EXPECT_EQ(dp->m_drive, nullptr);
}

// ---------------------------------------------------------------- bodies

TEST(Assembly, StaticPartStaysStaticWhenActiveAndFrozenWhenFrozen) {
    DefFixture f(2, 0, 0);
    f.def->m_partDef[0].m_isStaticBody = 1;
    // Part 0 is marked static in the definition and part 1 is not. The mark overrides only a
    // request for active bodies; asking for frozen bodies freezes both parts.
    const struct {
        BodyState asked;
        u32 part0, part1;
    } cases[] = {
        {ACTIVE_BODY, STATIC_BODY, ACTIVE_BODY},
        {FROZEN_BODY, FROZEN_BODY, FROZEN_BODY},
        {STATIC_BODY, STATIC_BODY, STATIC_BODY},
    };
    for (const auto& c : cases) {
        AsmFixture g(*f.def);
        SimFixture s(2, 1, 1, 4);
        ASSERT_EQ(g.a->AddToSimulation(s.sim, c.asked), 1u);
        // The state word is masked because only the bits under STATE_FILTER are compared here.
        EXPECT_EQ(g.a->Part(0)->GetBody()->mState & STATE_FILTER, c.part0) << c.asked;
        EXPECT_EQ(g.a->Part(1)->GetBody()->mState & STATE_FILTER, c.part1) << c.asked;
        g.a->RemoveFromSimulation(s.sim);
        ExpectOut(*g.a);
        // Both bodies are back on the free list, static one included.
        EXPECT_EQ(s.sim->m_FreeRB_Count, 2u);
    }
}

TEST(Assembly, BodyTransformRoundTrip) {
    DefFixture f(2, 0, 0);
    // Part 1's body frame: a quarter turn about y, offset from the part.
    PartDefinition& pd = f.def->m_partDef[1];
    pd.m_hasInverseBodyLTM = 1;
    pd.m_inverseBodyLTM =
        Matrix44Affine(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0.5f, -0.25f, 2));
    AsmFixture g(*f.def);
    // A quarter turn about z placed at (3, 4, 5). Both parts get it, so any difference between
    // their bodies comes from the body frame alone.
    const Matrix44Affine tm(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Vector3(3, 4, 5));
    g.a->Part(0)->m_partTM = tm;
    g.a->Part(1)->m_partTM = tm;
    SimFixture s(2, 0, 0, 4);
    ASSERT_EQ(g.a->AddToSimulation(s.sim, ACTIVE_BODY), 1u);

    // Without a body frame the body sits at the part's transform.
    const Matrix44Affine b0 = g.a->Part(0)->GetBody()->GetTransform();
    ExpectVec(b0.xAxis, 0, 1, 0);
    ExpectVec(b0.wAxis, 3, 4, 5);
    // With one, the body is the inverse frame, then the part's transform.
    const Matrix44Affine want =
        qk::math::fpu::Mult(qk::math::fpu::InverseOfMatrixWithOrthonormal3x3(pd.m_inverseBodyLTM), tm);
    const Matrix44Affine b1 = g.a->Part(1)->GetBody()->GetTransform();
    ExpectVec(b1.xAxis, want.xAxis.x, want.xAxis.y, want.xAxis.z);
    // The inverse frame's origin is (2, 0.25, -0.5). Carried through the part's transform it
    // becomes (-0.25, 2, -0.5) + (3, 4, 5) = (2.75, 6, 4.5), which is where body 1 sits.
    ExpectVec(b1.wAxis, want.wAxis.x, want.wAxis.y, want.wAxis.z);
    // Reading the part's transform while it has a body must undo the body frame again and lead
    // back to the value that was set.
    ExpectVec(g.a->Part(1)->GetTransform().wAxis, 3, 4, 5);

    g.a->RemoveFromSimulation(s.sim);
    for (u32 i = 0; i < 2; ++i) {
        // The bodies are gone now, so the field itself has to hold the right transform, again
        // without the body frame mixed in.
        const Matrix44Affine& m = g.a->Part(i)->m_partTM;
        ExpectVec(m.xAxis, 0, 1, 0);
        ExpectVec(m.yAxis, -1, 0, 0);
        ExpectVec(m.zAxis, 0, 0, 1);
        ExpectVec(m.wAxis, 3, 4, 5);
    }
    // A part without a body keeps its transform and removes nothing.
    g.a->Part(0)->RemoveFromSimulation(s.sim);
    ExpectVec(g.a->Part(0)->m_partTM.wAxis, 3, 4, 5);
    // Still two: removing a part twice must not put its body on the free list a second time.
    EXPECT_EQ(s.sim->m_FreeRB_Count, 2u);
}

// ---------------------------------------------------------------- all or nothing

TEST(Assembly, TooFewBodiesLeavesNothingAndFreesInFallingOrder) {
    DefFixture f(3, 1, 1);
    AsmFixture g(*f.def);
    // Two bodies for three parts, so the third part is the one that fails. There are enough joints
    // and drives, which leaves bodies as the only cause.
    SimFixture s(2, 1, 1, 4);
    // Taken before the add, because the order in which bodies go back can only be judged against
    // the order in which they were handed out.
    const std::vector<RigidBody*> handed = FreeBodies(s.sim);
    EXPECT_EQ(g.a->AddToSimulation(s.sim, ACTIVE_BODY), 0u);
    ExpectOut(*g.a);
    EXPECT_EQ(s.sim->m_FreeRB_Count, 2u);
    EXPECT_EQ(s.sim->m_ActiveRB_Count, 0u);
    // Parts 1 then 0 went back.
    EXPECT_EQ(FreeBodies(s.sim), (std::vector<RigidBody*>{handed[1], handed[0]}));
    // Parts are added before pairs, so neither the joint nor the drive has been used up.
    EXPECT_EQ(s.sim->m_FreeJT_Count, 1u);
    EXPECT_EQ(s.sim->m_FreeDR_Count, 1u);
}

TEST(Assembly, SecondOfThreeJointsFailing) {
    DefFixture f(3, 3, 0);
    AsmFixture g(*f.def);
    // A single joint record makes joint 1 fail after joint 0 is in. The fourth body stays free
    // throughout, which shows where returned bodies join the list.
    SimFixture s(4, 1, 0, 4);
    const std::vector<RigidBody*> bodies = FreeBodies(s.sim);
    const std::vector<Joint*> joints = FreeJoints(s.sim);
    EXPECT_EQ(g.a->AddToSimulation(s.sim, ACTIVE_BODY), 0u);
    ExpectOut(*g.a);
    // Joint 0 went back, then the parts' bodies in rising order, behind the
    // body that was never handed out.
    EXPECT_EQ(FreeJoints(s.sim), joints);
    EXPECT_EQ(s.sim->m_ActiveJT_Count, 0u);
    EXPECT_EQ(FreeBodies(s.sim), (std::vector<RigidBody*>{bodies[3], bodies[0], bodies[1], bodies[2]}));
    EXPECT_EQ(s.sim->m_ActiveRB_Count, 0u);
}

TEST(Assembly, DriveFailingRollsBackDrivesPartsThenJoints) {
    DefFixture f(3, 2, 3);
    AsmFixture g(*f.def);
    // Two drive records for three drives, so the failure comes last, when the bodies and both
    // joints are already in.
    SimFixture s(3, 3, 2, 4);
    const std::vector<RigidBody*> bodies = FreeBodies(s.sim);
    const std::vector<Joint*> joints = FreeJoints(s.sim);
    const std::vector<Drive*> drives = FreeDrives(s.sim);
    EXPECT_EQ(g.a->AddToSimulation(s.sim, ACTIVE_BODY), 0u);
    ExpectOut(*g.a);
    // Both drive records had been handed out, so the list was empty and shows the rollback order
    // directly: drive 1 first, then drive 0.
    EXPECT_EQ(FreeDrives(s.sim), (std::vector<Drive*>{drives[1], drives[0]}));
    EXPECT_EQ(FreeBodies(s.sim), bodies);
    // Joint record 2 was never handed out and stays at the front. Records 0 and 1 join behind it,
    // so joints go back in rising order, unlike the drives.
    EXPECT_EQ(FreeJoints(s.sim), (std::vector<Joint*>{joints[2], joints[0], joints[1]}));
    EXPECT_EQ(s.sim->m_ActiveDR_Count, 0u);
    EXPECT_EQ(s.sim->m_ActiveJT_Count, 0u);
    EXPECT_EQ(s.sim->m_ActiveRB_Count, 0u);
}

TEST(Assembly, AddsEverythingAndRemovesPartsJointsDrivesInRisingOrder) {
    DefFixture f(2, 2, 2);
    AsmFixture g(*f.def);
    SimFixture s(2, 2, 2, 4);
    const std::vector<Joint*> joints = FreeJoints(s.sim);
    ASSERT_EQ(g.a->AddToSimulation(s.sim, ACTIVE_BODY), 1u);
    EXPECT_EQ(s.sim->m_ActiveRB_Count, 2u);
    const JointedPair* jp = g.a->JointedPair(1);
    ASSERT_NE(jp->m_joint, nullptr);
    // AddJoint keeps its first argument, the parent's body, as body B.
    EXPECT_EQ(jp->m_joint->m_bodyB, g.a->Part(1)->GetBody());
    // With two parts, joint 1 wraps round to parent 1 and child 0, so body A is that of part 0.
    EXPECT_EQ(jp->m_joint->m_bodyA, g.a->Part(0)->GetBody());
    EXPECT_EQ(jp->m_joint->m_skel, &f.def->m_jointFrames[1]);
    const DrivenPair* dp = g.a->DrivenPair(0);
    ASSERT_NE(dp->m_drive, nullptr);
    // The drive refers to the pair's own dynamics and frames, so the assembly's block must stay
    // where it is for as long as it is in the simulation.
    EXPECT_EQ(dp->m_drive->m_crtl, &dp->m_dynamics);
    EXPECT_EQ(dp->m_drive->m_skel, &dp->m_frames);
    // Saved now because the removal clears the pointers in the pairs.
    const std::vector<Joint*> handed = {g.a->JointedPair(0)->m_joint, g.a->JointedPair(1)->m_joint};
    g.a->RemoveFromSimulation(s.sim);
    ExpectOut(*g.a);
    // All the joints were in use, so the free list holds nothing but the returned ones and shows
    // them in the order they came back.
    EXPECT_EQ(FreeJoints(s.sim), handed);
    EXPECT_EQ(s.sim->m_FreeRB_Count, 2u);
    EXPECT_EQ(s.sim->m_FreeDR_Count, 2u);

    // Without joints or drives only bodies move.
    DefFixture h(2, 0, 0);
    AsmFixture k(*h.def);
    // The simulation is the one just emptied, so this add also shows that returned bodies can be
    // used again.
    ASSERT_EQ(k.a->AddToSimulation(s.sim, FROZEN_BODY), 1u);
    EXPECT_EQ(s.sim->m_FrozenRB_Count, 2u);
    EXPECT_EQ(s.sim->m_FreeJT_Count, 2u);
    k.a->RemoveFromSimulation(s.sim);
    EXPECT_EQ(s.sim->m_FreeRB_Count, 2u);
}

} // namespace
