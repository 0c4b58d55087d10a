// The physics manager: what creation sets, the step's order around the
// contact road, the box refresh, insertion and removal, and creation and
// destruction over the game heap, whole or with any block refused.
#include "support.h"

#include "AllocManager/AllocManager.h"
#include "Mem.h"
#include "qk/collision/volume.h"

using namespace physicstest;

namespace {

// Asks the allocation manager for allocator 1, the heap both lifecycle tests hand to
// CreateInstance. They call HostUp before they ask for it.
Zo::Allocator::ICoreAllocator* HighHeap() {
    return Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1);
}

} // namespace

TEST_F(ManagerTest, ParametersAfterCreation) {
    const PhysicsManager* m = Manager();
    const qk::physics::Simulation* sim = World()->m_simulation;
    EXPECT_EQ(sim->m_Gravity.x, 0.0f);
    EXPECT_EQ(sim->m_Gravity.y, -40.0f);
    EXPECT_EQ(sim->m_Gravity.z, 0.0f);
    // The solver's limits must agree with the manager's own: 5 iterations here and in
    // m_numSolverIterations, and a contact maximum of 1500 here and in the world parameters.
    EXPECT_EQ(sim->m_MinEnergy, 0.036f);
    EXPECT_EQ(sim->m_MaxIteration, 5u);
    EXPECT_EQ(sim->m_SpyFlag, 4u);
    EXPECT_EQ(sim->m_CT_Max, 1500u);
    EXPECT_EQ(m->m_numSolverIterations, 5u);
    EXPECT_EQ(m->m_resourceAllocator.GetHeapId(), 0x80000000u);
    EXPECT_EQ(qk::ResourceAllocatorRegistry::GetDefaultAllocator(), &m->m_resourceAllocator);
    const PhysicsWorldParameters& p = m->m_worldParams;
    EXPECT_EQ(p.maxAssembly, 300u);
    EXPECT_EQ(p.maxPart, 300u);
    EXPECT_EQ(p.maxRigidBody, 300u);
    EXPECT_EQ(p.maxPair, 750u);
    EXPECT_EQ(p.maxContact, 1500u);
    EXPECT_EQ(p.maxJoint, 100u);
    EXPECT_EQ(p.maxDrive, 0u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.extent.m_min[k], -4000.0f);
        EXPECT_EQ(p.extent.m_max[k], 4000.0f);
        // The world keeps an extent of its own, so it is checked apart from the parameters it was
        // created from.
        EXPECT_EQ(World()->m_extent.m_max[k], 4000.0f);
    }
    ASSERT_NE(World()->m_worldWorkspace, nullptr);
    EXPECT_NE(m->m_volumeLineQuery, nullptr);
    ASSERT_NE(m->m_alloc.m_ptr, nullptr);
    // The manager is the only holder, and the count block names both the object and the allocator
    // it came from.
    EXPECT_EQ(m->m_alloc.m_count->m_count, 1u);
    EXPECT_EQ(m->m_alloc.m_count->m_objectPtr, m->m_alloc.m_ptr);
    EXPECT_EQ(m->m_alloc.m_count->m_allocator, &m->m_resourceAllocator);
    EXPECT_NE(World()->m_contactGenerator->m_pairs, nullptr);
}

TEST_F(ManagerTest, UpdateFrameSolvesTheStepsContacts) {
    PhysicsAssemblyFactory* box = Factory(BoxDefinition({{}}));
    PhysicsAssemblyFactory* floor = Factory(BoxDefinition({{5, 0.5f, 5, true}}));
    // The floor's top is at y 0.5 and the box's base at 0.9 - 0.5 = 0.4, which gives the overlap
    // of 0.1 m.
    qk::physics::Assembly* a = Insert(box, 0, 0.9f, 0, qk::physics::ACTIVE_BODY);
    ASSERT_TRUE(a);
    ASSERT_TRUE(Insert(floor, 0, 0, 0, qk::physics::STATIC_BODY));
    // An impossible step is planted, so the check on m_TimeStep below passes only if UpdateFrame
    // writes the value itself.
    World()->m_simulation->m_TimeStep = -1.0f;
    Manager()->UpdateFrame();
    // The box sinks 0.1 m into the floor: its contacts were handed to the
    // solver, which pushed it up and ran with the manager's step.
    EXPECT_GT(Manager()->mContactDataCount, 0u);
    EXPECT_EQ(World()->m_simulation->m_CT_Count, Manager()->mContactDataCount);
    // Gravity is -40 on y, so a velocity above zero has to come from the contacts.
    EXPECT_GT(a->Part(0)->m_body->mVel.y, 0.0f);
    EXPECT_EQ(World()->m_simulation->m_TimeStep, PhysicsManager::PHYSICS_TIMESTEP);
    // Compared exactly: this is the float just below 60, and 60.0f would fail.
    EXPECT_EQ(World()->m_simulation->m_Frequency, 59.999996f);
}

TEST_F(ManagerTest, UpdateOctreeLeavesTheContactRoadAlone) {
    PhysicsAssemblyFactory* floor = Factory(BoxDefinition({{5, 0.5f, 5, true}}));
    qk::physics::Assembly* track = Insert(floor, 0, 0, 0, qk::physics::STATIC_BODY);
    ASSERT_TRUE(track);
    // A frame sets this count to the number of contacts it handed over. The planted 7 survives
    // only if the refresh leaves the solver's contacts alone.
    World()->m_simulation->m_CT_Count = 7;
    Manager()->UpdateOctree();
    EXPECT_EQ(World()->m_simulation->m_CT_Count, 7u);
    EXPECT_TRUE(World()->m_hasBBox.GetBit(track->Part(0)->m_worldIndex));
    EXPECT_TRUE(World()->m_assemblyHasBBox.GetBit(track->m_worldIndex));
    // The floor is 5 m to each side of the origin, so the box reaches exactly 5 with no padding
    // added.
    EXPECT_EQ(World()->m_assemblyBBox[track->m_worldIndex].m_max.x, 5.0f);
}

TEST_F(ManagerTest, AddPhysRepLeavesNoUserData) {
    PhysicsAssemblyFactory* box = Factory(BoxDefinition({{}}));
    qk::physics::Assembly* a = box->CreatePhysicsAssembly();
    ASSERT_TRUE(a);
    static int marker;
    a->m_userData = &marker;
    ASSERT_TRUE(Manager()->AddPhysRep(a, qk::physics::ACTIVE_BODY));
    // Added without the Insert helper, so the test enters the assembly in the fixture's list by
    // hand.
    m_assemblies.push_back(a);
    EXPECT_EQ(a->m_userData, nullptr);
}

TEST_F(ManagerTest, RemovePhysRepCountsJointPairs) {
    PhysicsAssemblyFactory* jointed = Factory(BoxDefinition({{}, {}}, true));
    qk::physics::Assembly* a = Insert(jointed, 0, 0, 0, qk::physics::ACTIVE_BODY);
    qk::physics::Assembly* b = Insert(jointed, 0, 0, 10, qk::physics::ACTIVE_BODY);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(World()->m_jointCount, 2u);
    EXPECT_EQ(World()->m_simulation->m_ActiveJT_Count, 2u);
    // Each assembly brings two parts and one joint. Removing one of the two has to leave 1 joint,
    // 2 parts and 1 assembly, in the world's counts and in the solver's active joints.
    Remove(a);
    EXPECT_EQ(World()->m_jointCount, 1u);
    EXPECT_EQ(World()->m_simulation->m_ActiveJT_Count, 1u);
    EXPECT_EQ(World()->m_partCount, 2u);
    EXPECT_EQ(World()->m_assemblyCount, 1u);
}

TEST(PhysicsManagerLife, CreateDestroyTwice) {
    HostUp();
    qk::IResourceAllocator* before = qk::ResourceAllocatorRegistry::GetDefaultAllocator();
    for (int cycle = 0; cycle < 2; ++cycle) {
        // The recorder must stand before the manager is created to see its blocks. A fresh one
        // each cycle keeps the counts apart.
        RecordingHeap heap;
        PhysicsManager::CreateInstance(HighHeap());
        ASSERT_NE(PhysicsManager::GetInstance(), nullptr);
        EXPECT_GT(heap.Live(), 4u);
        PhysicsManager::DestroyInstance();
        EXPECT_EQ(PhysicsManager::GetInstance(), nullptr);
        EXPECT_EQ(PhysicsManager::s_pICoreAlloc, nullptr);
        EXPECT_EQ(heap.Live(), 0u) << cycle;
        EXPECT_EQ(qk::ResourceAllocatorRegistry::GetDefaultAllocator(), before);
    }
}

TEST(PhysicsManagerLife, EachCreationBlockRefusedInTurn) {
    HostUp();
    // A factory made beforehand, so its blocks are not among the ones counted.
    qk::collision::Volume::InitializeVTable();
    const std::vector<u8> bytes = Archive(BoxDefinition({{}}));
    PhysicsAssemblyFactory factory(0x80000000u);
    ASSERT_TRUE(factory.LoadFromMemory(bytes.data(), u32(bytes.size()), nullptr));
    qk::IResourceAllocator* before = qk::ResourceAllocatorRegistry::GetDefaultAllocator();
    // Each round refuses request n, counted from 0. If creation makes 20 requests, rounds 0 to 19
    // each lose one and round 20 is the first to lose none, which ends the loop.
    for (s32 n = 0;; ++n) {
        SCOPED_TRACE(n);
        RecordingHeap heap;
        heap.failAt = n;
        PhysicsManager::CreateInstance(HighHeap());
        PhysicsManager* m = PhysicsManager::GetInstance();
        // Read before the assembly below is made, so that only creation's requests are counted.
        const bool done = s32(heap.requests.size()) <= n;
        // In the last round request n has not come yet, so without this the first request after
        // creation would be the one refused.
        if (done) heap.failAt = -1;
        if (n == 0) {
            EXPECT_EQ(m, nullptr);
        } else {
            ASSERT_NE(m, nullptr);
            // Whatever is missing, the manager answers as an empty world.
            qk::physics::Assembly* a = factory.CreatePhysicsAssembly();
            ASSERT_NE(a, nullptr);
            const bool added = m->AddPhysRep(a, qk::physics::ACTIVE_BODY);
            EXPECT_EQ(added, m->m_world != nullptr);
            m->UpdateOctree();
            m->UpdateFrame();
            // Without a world nothing was added, so there is nothing to remove. The test owns the
            // assembly and frees it in both cases.
            if (added) m->RemovePhysRep(a);
            MemFree(a);
        }
        // Also called in round 0, where no manager exists, and it must cope with that.
        PhysicsManager::DestroyInstance();
        EXPECT_EQ(heap.Live(), 0u);
        EXPECT_EQ(qk::ResourceAllocatorRegistry::GetDefaultAllocator(), before);
        if (done) break;
    }
}
