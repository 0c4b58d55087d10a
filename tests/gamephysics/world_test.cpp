// The physics world: its blocks laid out from the limits, assembly
// insertion with its index reuse and marks, iteration, part transforms and
// the refusals that leave everything as it was.
#include "support.h"

#include <cstring>

using namespace physicstest;
using qk::physics::Assembly;

namespace {

// Rounds o up to the next multiple of a. The mask only works when a is a power of two: Round(130,
// 128) is 257 with the low seven bits cleared, 256, and a value already on a multiple comes back
// unchanged.
u32 Round(u32 o, u32 a) {
    return (o + a - 1) & ~(a - 1);
}

// Everything insertion may change.
struct WorldState {
    u32 assemblies, parts, joints, drives, activeBodies, staticBodies, frozenBodies, freeBodies;
    // The counts alone would miss an index bit left set by a refused insertion, so the words of
    // both allocation bit sets are compared as well.
    std::vector<u32> assemblyAlloc, alloc;
    bool operator==(const WorldState&) const = default;
};

// Takes a copy by value, so that a snapshot made before an insertion can be compared with one made
// after it. The initialiser below is positional and must follow the order of WorldState's members.
WorldState Snapshot(const PhysicsWorld* w) {
    const qk::physics::Simulation* s = w->m_simulation;
    WorldState st{w->m_assemblyCount,
                  w->m_partCount,
                  w->m_jointCount,
                  w->m_driveCount,
                  s->m_ActiveRB_Count,
                  s->m_StaticRB_Count,
                  s->m_FrozenRB_Count,
                  s->m_FreeRB_Count,
                  {},
                  {}};
    // The words are copied out of the world's block. Keeping the pointer instead would make both
    // snapshots read the same live bits and always compare equal.
    st.assemblyAlloc.assign(w->m_assemblyAlloc.m_data,
                            w->m_assemblyAlloc.m_data + w->m_assemblyAlloc.m_sizeInWords);
    st.alloc.assign(w->m_alloc.m_data, w->m_alloc.m_data + w->m_alloc.m_sizeInWords);
    return st;
}

} // namespace

TEST(PhysicsWorldLayout, BlocksFollowTheLimits) {
    PhysicsWorldParameters p(300, 300, 750, 1500, 100, 1.0f);
    EXPECT_EQ(p.maxRigidBody, 300u);
    EXPECT_EQ(p.maxDrive, 0u);
    EXPECT_EQ(p.maxQueryStackDepth, 128u);
    EXPECT_EQ(p.maxQueryResults, 128u);
    EXPECT_EQ(p.contactCachingMode, qk::physics::CACHING_NONE);
    EXPECT_EQ(p.extent.m_min.x, -1000.0f);
    EXPECT_EQ(p.extent.m_max.z, 1000.0f);

    // The expected offsets are worked out here by hand from the limit of 300, each block starting
    // where the one before it ends. A new or resized block therefore shifts each check after it.
    const WorldMemoryLayout l = GetWorldMemoryLayout(p);
    const u32 box = sizeof(PhysicsWorldBox), ptr = sizeof(void*);
    EXPECT_EQ(l.partBBox, Round(sizeof(PhysicsWorld), 128));
    EXPECT_EQ(l.assemblyBBox, l.partBBox + 300 * box);
    EXPECT_EQ(l.simulation, Round(l.assemblyBBox + 300 * box, l.simulationAlign));
    EXPECT_EQ(l.contactGenerator, Round(l.simulation + l.simulationSize, l.cgAlign));
    // The pair sets' sizes are not worked out here, so only their order and a lower bound are
    // checked. Exact offsets resume at the 128-aligned assembly table.
    EXPECT_GE(l.jointPairs, l.contactGenerator + l.cgSize);
    EXPECT_LT(l.jointPairs, l.overlapPairs);
    EXPECT_LT(l.overlapPairs, l.drivePairs);
    EXPECT_EQ(l.assembly % 128, 0u);
    EXPECT_EQ(l.part, l.assembly + 300 * ptr);
    EXPECT_EQ(l.partToAssemblyIndex, l.part + 300 * ptr);
    EXPECT_EQ(l.nextIndex, l.partToAssemblyIndex + 300 * 4);
    EXPECT_EQ(l.tempPartList, l.nextIndex + 300 * 4);
    // The list holds two-byte entries while the bit sets are made of four-byte words, hence the
    // rounding. 300 entries take 600 bytes and need no padding, but 301 would take 602 and be
    // padded to 604.
    EXPECT_EQ(l.assemblyBits, Round(l.tempPartList + 300 * 2, 4));
    // One bit for each of 300 entries needs 10 words of 32 bits, since 9 words hold only 288. A
    // set is thus 40 bytes, with four sets for assemblies followed by seven for parts.
    EXPECT_EQ(l.partBits, l.assemblyBits + 4 * 10 * 4);
    EXPECT_EQ(l.total, l.partBits + 7 * 10 * 4);
    const qk::ResourceDescriptor d = PhysicsWorld::GetResourceDescriptor(p);
    // The whole world lives in one block of the first resource type, so the total must cover it
    // all. The block's alignment must be 128 because the offsets are rounded relative to its
    // start.
    EXPECT_EQ(d.m_baseResourceDescriptors[0].m_size, l.total);
    EXPECT_EQ(d.m_baseResourceDescriptors[0].m_alignment, 128u);
    EXPECT_EQ(d.m_baseResourceDescriptors[1].m_size, 0u);

    const WorldWorkspaceMemoryLayout wl = GetWorldWorkspaceMemoryLayout(p);
    EXPECT_EQ(wl.simulationWorkspaceOffset,
              Round(sizeof(PhysicsWorldWorkspace), wl.simulationWorkspaceAlign));
    EXPECT_EQ(
        wl.contactGeneratorWorkspaceOffset,
        Round(wl.simulationWorkspaceOffset + wl.simulationWorkspaceSize, wl.contactGeneratorWorkspaceAlign));
    EXPECT_EQ(wl.total, wl.contactGeneratorWorkspaceOffset + wl.contactGeneratorWorkspaceSize);
    EXPECT_EQ(PhysicsWorldWorkspace::GetResourceDescriptor(p).m_baseResourceDescriptors[0].m_alignment, 128u);

    // Each Initialize answers null for a null block.
    EXPECT_EQ(PhysicsWorld::Initialize(qk::Resource(), p), nullptr);
    EXPECT_EQ(PhysicsWorldWorkspace::Initialize(qk::Resource(), p), nullptr);
}

TEST_F(ManagerTest, WorldIsLaidOutInItsBlock) {
    const PhysicsWorld* w = World();
    const u8* base = reinterpret_cast<const u8*>(w);
    const WorldMemoryLayout l = GetWorldMemoryLayout(Manager()->m_worldParams);
    // The offsets are only aligned within the block. They give aligned addresses only if the block
    // itself starts on a multiple of 128.
    EXPECT_EQ(uptr(base) % 128, 0u);
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_partBBox), base + l.partBBox);
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_simulation), base + l.simulation);
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_contactGenerator), base + l.contactGenerator);
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_overlapPairs), base + l.overlapPairs);
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_tempPartList), base + l.tempPartList);
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_assemblyAlloc.m_data), base + l.assemblyBits);
    // The fourth assembly set and the seventh part set are the last of their groups, so checking
    // them also fixes the 40-byte stride of the sets before them.
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_assemblyFound.m_data), base + l.assemblyBits + 3 * 40);
    EXPECT_EQ(reinterpret_cast<const u8*>(w->m_seen.m_data), base + l.partBits + 6 * 40);
    EXPECT_EQ(w->m_seen.m_sizeInWords, 10u);
    EXPECT_EQ(w->m_maxDepth, 100u);
    EXPECT_EQ(w->m_needThaw, PhysicsWorld::kNone);
    EXPECT_EQ(w->m_active, PhysicsWorld::kNone);
    EXPECT_FLOAT_EQ(w->m_persistencePadding, 0.05f);
    EXPECT_FLOAT_EQ(w->m_contactGenerator->m_minPadding, 0.01f);
    EXPECT_EQ(w->m_contactGenerator->m_stasis, w->m_simulation);
    EXPECT_EQ(w->m_groupCullingTable, nullptr);
}

TEST_F(ManagerTest, IndicesAreReusedLowestFirst) {
    PhysicsAssemblyFactory* one = Factory(BoxDefinition({{}}));
    PhysicsAssemblyFactory* two = Factory(BoxDefinition({{}, {}}));
    // Assemblies and parts are numbered separately: a takes assembly 0 and part 0, b assembly 1
    // and parts 1 and 2, c assembly 2 and part 3. Removing b leaves a gap in both ranges, which d
    // then fills exactly.
    Assembly* a = Insert(one, 0, 0, 0, qk::physics::ACTIVE_BODY);
    Assembly* b = Insert(two, 10, 0, 0, qk::physics::ACTIVE_BODY);
    Assembly* c = Insert(one, 20, 0, 0, qk::physics::ACTIVE_BODY);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->m_worldIndex, 1u);
    EXPECT_EQ(b->Part(1)->m_worldIndex, 2u);
    EXPECT_EQ(c->Part(0)->m_worldIndex, 3u);
    Remove(b);
    Assembly* d = Insert(two, 30, 0, 0, qk::physics::ACTIVE_BODY);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_worldIndex, 1u);
    EXPECT_EQ(d->Part(0)->m_worldIndex, 1u);
    EXPECT_EQ(d->Part(1)->m_worldIndex, 2u);
    // The body's tag carries the part's world index, and the table below leads from that index to
    // the assembly. Both must be rewritten when an index is reused, or they would still describe
    // the previous owner.
    EXPECT_EQ(d->Part(1)->m_body->mTag, 2u);
    EXPECT_EQ(World()->m_partToAssemblyIndex[2], 1u);
    EXPECT_EQ(World()->GetAssembly(1), d);
    EXPECT_EQ(World()->m_assemblyCount, 3u);
    EXPECT_EQ(World()->m_partCount, 4u);
}

TEST_F(ManagerTest, StaticAndActiveMarks) {
    PhysicsAssemblyFactory* mixed =
        Factory(BoxDefinition({{0.5f, 0.5f, 0.5f, false}, {0.5f, 0.5f, 0.5f, true}}));
    const struct {
        qk::physics::BodyState state;
        bool part0Static, part1Static;
    } cases[] = {{qk::physics::STATIC_BODY, true, true},
                 {qk::physics::FROZEN_BODY, false, false},
                 // A static part asked active stays static.
                 {qk::physics::ACTIVE_BODY, false, true}};
    // The cases share one world and reuse the same part indices, since each assembly is removed
    // before the next. The static case comes first, so a static mark left behind would show up in
    // the frozen case.
    for (const auto& c : cases) {
        Assembly* a = Insert(mixed, 0, 0, 0, c.state);
        ASSERT_TRUE(a);
        EXPECT_EQ(World()->m_isStatic.GetBit(a->Part(0)->m_worldIndex), c.part0Static) << c.state;
        EXPECT_EQ(World()->m_isStatic.GetBit(a->Part(1)->m_worldIndex), c.part1Static) << c.state;
        // Insertion computes no bounding box: the part is left marked dirty and without a box.
        EXPECT_TRUE(World()->m_dirty.GetBit(a->Part(0)->m_worldIndex));
        EXPECT_FALSE(World()->m_hasBBox.GetBit(a->Part(0)->m_worldIndex));
        Remove(a);
    }
}

TEST_F(ManagerTest, NextAssembly) {
    // Null asks for the first assembly, and a null answer ends the walk, so a loop over an empty
    // world runs zero times.
    EXPECT_EQ(World()->NextAssembly(nullptr), nullptr);
    PhysicsAssemblyFactory* one = Factory(BoxDefinition({{}}));
    Assembly* a = Insert(one, 0, 0, 0, qk::physics::ACTIVE_BODY);
    Assembly* b = Insert(one, 5, 0, 0, qk::physics::ACTIVE_BODY);
    Assembly* c = Insert(one, 9, 0, 0, qk::physics::ACTIVE_BODY);
    Remove(b);
    EXPECT_EQ(World()->NextAssembly(nullptr), a);
    // The walk goes by index and must step over the free slot 1 that b left between a and c.
    EXPECT_EQ(World()->NextAssembly(a), c);
    EXPECT_EQ(World()->NextAssembly(c), nullptr);
}

TEST_F(ManagerTest, JointPairHasFlagsZeroAndNoOverlap) {
    Assembly* a = Insert(Factory(BoxDefinition({{}, {}}, true)), 0, 0, 0, qk::physics::ACTIVE_BODY);
    ASSERT_TRUE(a);
    EXPECT_EQ(World()->m_jointCount, 1u);
    const qk::physics::PairSet* joints = World()->m_jointPairs;
    // A joint's two links sit side by side at an even index and the odd one after it. Clearing the
    // low bit finds the link with the pair's flags, and flipping it finds the other part's link:
    // from 5, these are both 4; from 4, they are 4 and 5.
    const u32 l = joints->m_linkLists[a->Part(0)->m_worldIndex];
    ASSERT_NE(l, qk::physics::PairSet::kNone);
    EXPECT_EQ(joints->m_links[l & ~1u].flags, 0u);
    EXPECT_EQ(joints->m_links[l ^ 1].partIndex, a->Part(1)->m_worldIndex);
    Manager()->UpdateOctree();
    // The jointed parts must not be entered as an overlap too, even after the update has run.
    EXPECT_EQ(World()->m_overlapPairs->m_linkLists[a->Part(0)->m_worldIndex], qk::physics::PairSet::kNone);
    // Removal lowers the joint count by the pairs it unlinks.
    Remove(a);
    EXPECT_EQ(World()->m_jointCount, 0u);
}

TEST(PartTransform, ThreeCases) {
    qk::physics::Part part{};
    part.m_partTM = qk::math::fpu::GetMatrix44Affine_Identity();
    part.m_partTM.wAxis = qk::physics::Vector3(1, 2, 3);
    part.m_body = nullptr;
    part.m_inverseBodyLTM = nullptr;
    // With no body, the part's own matrix is the answer.
    EXPECT_EQ(part.GetTransform().wAxis.x, 1.0f);

    qk::physics::RigidBody body{};
    body.mRi = qk::physics::Vector3(0, 1, 0); // a quarter turn about Z
    body.mUp = qk::physics::Vector3(-1, 0, 0);
    body.mAt = qk::physics::Vector3(0, 0, 1);
    body.mCom = qk::physics::Vector3(10, 0, 0);
    part.m_body = &body;
    qk::physics::Matrix44Affine t = part.GetTransform();
    EXPECT_EQ(t.xAxis.y, 1.0f);
    // The part's own matrix still holds (1, 2, 3) but no longer counts once there is a body.
    // Turned and added it would give 8 here, not 10.
    EXPECT_EQ(t.wAxis.x, 10.0f);

    // The part's offset first, then the body: offset (0, -0.5, 0) turns to (0.5, 0, 0).
    qk::physics::Matrix44Affine b = qk::math::fpu::GetMatrix44Affine_Identity();
    b.wAxis = qk::physics::Vector3(0, -0.5f, 0);
    part.m_inverseBodyLTM = &b;
    t = part.GetTransform();
    // This tells the two orders apart: -0.5 times the body's up axis (-1, 0, 0) adds 0.5 to the
    // centre at 10, while an offset added without the turn would give (10, -0.5, 0).
    EXPECT_FLOAT_EQ(t.wAxis.x, 10.5f);
    EXPECT_FLOAT_EQ(t.wAxis.y, 0.0f);
    EXPECT_EQ(t.xAxis.y, 1.0f);
}

TEST_F(ManagerTest, RefusedAssembliesChangeNothing) {
    PhysicsAssemblyFactory* one = Factory(BoxDefinition({{}}));
    PhysicsAssemblyFactory* two = Factory(BoxDefinition({{}, {}}));
    PhysicsAssemblyFactory* driven = Factory(BoxDefinition({{}, {}}, false, true));

    // A drive: the simulation has no drive slots.
    WorldState before = Snapshot(World());
    Assembly* d = driven->CreatePhysicsAssembly();
    ASSERT_TRUE(d);
    EXPECT_FALSE(Manager()->AddPhysRep(d, qk::physics::ACTIVE_BODY));
    EXPECT_EQ(Snapshot(World()), before);
    // A refused assembly is not taken over by the world, so the test still owns it and frees it.
    MemFree(d);

    // Bodies used up outside the world.
    std::vector<qk::physics::RigidBody*> extra;
    qk::physics::Simulation* sim = World()->m_simulation;
    qk::physics::Inertia inertia = one->mpaAssemblyDefinition->m_partDef[0].m_inertia;
    // Takes bodies straight from the simulation until it returns null. The world's own counts do
    // not move, so its assembly and part indices are still free and only the lack of a body can
    // cause the refusal.
    while (qk::physics::RigidBody* b = sim->AddRigidBody(qk::math::fpu::GetMatrix44Affine_Identity(),
                                                         &inertia, qk::physics::FROZEN_BODY))
        extra.push_back(b);
    // Taken again because the extra bodies have changed the simulation's counts, which are part of
    // the snapshot.
    before = Snapshot(World());
    Assembly* e = one->CreatePhysicsAssembly();
    EXPECT_FALSE(Manager()->AddPhysRep(e, qk::physics::ACTIVE_BODY));
    EXPECT_EQ(Snapshot(World()), before);
    MemFree(e);
    // The bodies must go back first, or the insertions below would run out of bodies before
    // reaching the part limit.
    for (qk::physics::RigidBody* b : extra)
        sim->RemoveRigidBody(b);

    // 299 parts: a two-part assembly is one part too many.
    for (int i = 0; i < 299; ++i)
        ASSERT_TRUE(Insert(one, float(i), 0, 0, qk::physics::FROZEN_BODY));
    before = Snapshot(World());
    // One assembly slot and one part index are still free, so the first of the two parts would
    // fit. The refusal must leave neither of them taken.
    EXPECT_EQ(Insert(two, 0, 0, 0, qk::physics::FROZEN_BODY), nullptr);
    EXPECT_EQ(Snapshot(World()), before);

    // 300 assemblies: the 301st finds no slot.
    ASSERT_TRUE(Insert(one, 400, 0, 0, qk::physics::FROZEN_BODY));
    before = Snapshot(World());
    EXPECT_EQ(Insert(one, 0, 0, 0, qk::physics::FROZEN_BODY), nullptr);
    EXPECT_EQ(Snapshot(World()), before);
    // Equal snapshots only show that nothing changed. This count shows that the world really was
    // full when the last insertion was refused.
    EXPECT_EQ(World()->m_assemblyCount, 300u);
}
