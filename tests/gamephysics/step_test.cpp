// The world's step before contacts, over small scenes of box assemblies:
// fat boxes and their margin, overlaps seen from above, the active-set
// closure with its rings and limits, and waking and freezing.
#include "support.h"

#include <functional>

using namespace physicstest;
using qk::physics::Assembly;
using qk::physics::PairSet;

namespace {

// Holds one factory for moving boxes and one for static boxes, with helpers that look into the
// world's tables. The members are public because the scenes reach them through a StepTest
// reference, which a derived test could not do with protected ones.
class StepTest : public ManagerTest {
  public:
    void SetUp() override {
        ManagerTest::SetUp();
        // The factories are made anew on each SetUp because the base's TearDown deletes them, and
        // after the base's SetUp because they need the manager's heap.
        m_box = Factory(BoxDefinition({{}}));
        m_static = Factory(BoxDefinition({{0.5f, 0.5f, 0.5f, true}}));
    }
    Assembly* Box(float x, float y, float z, qk::physics::BodyState s) { return Insert(m_box, x, y, z, s); }
    Assembly* Static(float x, float y, float z) {
        return Insert(m_static, x, y, z, qk::physics::STATIC_BODY);
    }

    // The world index of a part, which subscripts the world's per-part boxes, bits and lists.
    static u32 P(const Assembly* a, u32 j = 0) { return a->Part(j)->m_worldIndex; }
    static qk::physics::RigidBody* Body(const Assembly* a, u32 j = 0) { return a->Part(j)->m_body; }
    bool Paired(const Assembly* a, const Assembly* b) const {
        // Each overlap has two links stored side by side, one in each part's list, so l ^ 1 is the
        // other end: from link 6 it is 7, and from 7 it is 6. The walk follows the first part of a
        // and looks for the first part of b at the far ends.
        const PairSet& s = *World()->m_overlapPairs;
        for (u32 l = s.m_linkLists[P(a)]; l != PairSet::kNone; l = s.m_links[l].next)
            if (s.m_links[l ^ 1].partIndex == P(b)) return true;
        return false;
    }
    // Puts the counter at the simulation's limit, so the body counts as cooled at the next step
    // without running many steps first.
    void Cool(const Assembly* a) { Body(a)->mCool = World()->m_simulation->m_CoolDown; }
    static u32 State(const Assembly* a) { return Body(a)->mState & qk::physics::STATE_FILTER; }
    // These are the pairs handed to the contact generator by the closure. Paired reads the overlap
    // set instead, where two parts can be linked without reaching this list.
    u32 Pairs() const { return World()->m_contactGenerator->m_paircount; }
    const qk::physics::Pair& PairAt(u32 i) const { return World()->m_contactGenerator->m_pairs[i]; }

    // The step's world operations before contacts.
    void Broadphase() {
        PhysicsWorld* w = World();
        // The order matters: the simulation's states give the list of active parts, the octree
        // update brings boxes and overlaps up to date, the closure walks those overlaps from the
        // active parts, and waking and freezing act on what the walk reached.
        w->QuerySimulationToSetFlags();
        Manager()->UpdateOctree();
        w->ActiveSetClosure(w->m_maxDepth, w->m_maxPair, w->m_maxPart);
        w->ActivateAndFreezeAsNeeded();
    }

    PhysicsAssemblyFactory* m_box = nullptr;
    PhysicsAssemblyFactory* m_static = nullptr;
};

} // namespace

TEST_F(StepTest, Scenes) {
    using qk::physics::ACTIVE_BODY;
    using qk::physics::FROZEN_BODY;
    const struct Scene {
        const char* name;
        std::function<void(StepTest&)> run;
    } scenes[] = {
        {"a part keeps its box within the margin, then is relinked",
         [](StepTest& t) {
             Assembly* car = t.Box(0, 0, 0, ACTIVE_BODY);
             Assembly* floor = t.Static(0, -1, 0);
             t.Broadphase();
             ASSERT_TRUE(t.Paired(car, floor));
             const PhysicsWorldBox stored = t.World()->m_partBBox[t.P(car)];
             // Half a metre of box plus 0.01 and 0.05 of margin puts the stored edge at 0.56.
             EXPECT_NEAR(stored.m_max.x, 0.5f + 0.01f + 0.05f, 3e-3f);
             // A move of 0.03 takes the real edge to 0.53, still inside 0.56, so neither the box
             // nor its links are rebuilt.
             t.Body(car)->mCom.x += 0.03f;
             t.Broadphase();
             EXPECT_EQ(t.World()->m_partBBox[t.P(car)].m_max.x, stored.m_max.x);
             EXPECT_TRUE(t.Paired(car, floor));
             // A further 0.1 takes the edge to 0.63, past the stored 0.56, so the part must be
             // refitted.
             t.Body(car)->mCom.x += 0.1f;
             t.World()->QuerySimulationToSetFlags();
             // The two halves of the octree update are called apart to see the state between them:
             // the first refits the box, unlinks the part and marks it dirty, the second links it
             // again from the dirty marks.
             t.World()->RecomputeBBoxesForDirtyParts(PhysicsManager::PHYSICS_TIMESTEP);
             EXPECT_FALSE(t.Paired(car, floor));
             EXPECT_TRUE(t.World()->m_dirty.GetBit(t.P(car)));
             EXPECT_TRUE(t.World()->m_assemblyDirty.GetBit(car->m_worldIndex));
             t.World()->RecomputeOverlapsForDirty();
             EXPECT_TRUE(t.Paired(car, floor));
             EXPECT_GT(t.World()->m_partBBox[t.P(car)].m_max.x, stored.m_max.x);
         }},
        {"boxes stacked far apart on Y overlap; an X face touch overlaps",
         [](StepTest& t) {
             Assembly* low = t.Static(0, 0, 0);
             Assembly* high = t.Static(0, 50, 0);
             // The first box ends at 0.5 where this one begins, and touching counts as overlap.
             // The one at 2.001 begins at 1.501, a gap of 0.001 from this one's end at 1.5; it
             // stays unpaired, so static boxes do not carry the margin of moving ones.
             Assembly* side = t.Static(1, 0, 0);
             Assembly* apart = t.Static(2.001f, 0, 0);
             t.Broadphase();
             EXPECT_TRUE(t.Paired(low, high));
             EXPECT_TRUE(t.Paired(low, side));
             EXPECT_FALSE(t.Paired(side, apart));
             EXPECT_FALSE(t.Paired(low, apart));
         }},
        {"a warm car wakes a frozen crate and the crate's frozen neighbour",
         [](StepTest& t) {
             Assembly* car = t.Box(0, 0, 0, ACTIVE_BODY);
             // Each box overlaps just the next one: the car's fat edge is at 0.56 and the
             // neighbour begins near 1.24. The neighbour can therefore be woken only through the
             // crate, in the walk's second ring.
             Assembly* crate = t.Box(0.9f, 0, 0, FROZEN_BODY);
             Assembly* neighbour = t.Box(1.8f, 0, 0, FROZEN_BODY);
             t.Broadphase();
             EXPECT_FALSE(t.Paired(car, neighbour));
             ASSERT_EQ(t.Pairs(), 2u);
             // The pairs come in the order of the walk, with the part being expanded as m_partA
             // and the one it reached as m_partB.
             EXPECT_EQ(t.PairAt(0).m_partA, car->Part(0));
             EXPECT_EQ(t.PairAt(0).m_partB, crate->Part(0));
             EXPECT_EQ(t.PairAt(1).m_partA, crate->Part(0));
             EXPECT_EQ(t.PairAt(1).m_partB, neighbour->Part(0));
             EXPECT_EQ(t.State(crate), ACTIVE_BODY);
             EXPECT_EQ(t.State(neighbour), ACTIVE_BODY);
         }},
        {"two frozen crates touching pair nothing and stay frozen",
         [](StepTest& t) {
             Assembly* a = t.Box(0, 0, 0, FROZEN_BODY);
             Assembly* b = t.Box(0.9f, 0, 0, FROZEN_BODY);
             t.Broadphase();
             // The overlap is known, but the walk starts from active parts and there are none, so
             // nothing reaches the contact generator.
             EXPECT_TRUE(t.Paired(a, b));
             EXPECT_EQ(t.Pairs(), 0u);
             EXPECT_EQ(t.State(a), FROZEN_BODY);
             EXPECT_EQ(t.State(b), FROZEN_BODY);
         }},
        {"a cooled body freezes unless a warm one touches it",
         [](StepTest& t) {
             Assembly* alone = t.Box(0, 0, 0, ACTIVE_BODY);
             // This one is as cooled as the first, but the box at 10.9 overlaps it and is still
             // warm, which keeps it awake.
             Assembly* cooled = t.Box(10, 0, 0, ACTIVE_BODY);
             Assembly* warm = t.Box(10.9f, 0, 0, ACTIVE_BODY);
             t.Cool(alone);
             t.Cool(cooled);
             t.Broadphase();
             EXPECT_EQ(t.State(alone), FROZEN_BODY);
             EXPECT_EQ(t.State(cooled), ACTIVE_BODY);
             EXPECT_EQ(t.State(warm), ACTIVE_BODY);
         }},
        {"static parts are paired, never expanded",
         [](StepTest& t) {
             Assembly* car = t.Box(0, 0, 0, ACTIVE_BODY);
             // The static box bridges car and crate. The walk pairs it with the car and stops
             // there, so one floor does not wake everything resting on it.
             Assembly* floor = t.Static(0.9f, 0, 0);
             Assembly* crate = t.Box(1.8f, 0, 0, FROZEN_BODY);
             t.Broadphase();
             EXPECT_TRUE(t.Paired(floor, crate));
             ASSERT_EQ(t.Pairs(), 1u);
             EXPECT_EQ(t.PairAt(0).m_partB, floor->Part(0));
             EXPECT_EQ(t.State(crate), FROZEN_BODY);
             EXPECT_EQ(t.State(car), ACTIVE_BODY);
         }},
        {"joints expand without a pair",
         [](StepTest& t) {
             Assembly* car = t.Box(-0.9f, 0, 0, ACTIVE_BODY);
             // Insert puts the second part 3 m from the first, out of the car's reach. Only the
             // joint can lead the walk to it, which wakes its body but adds no pair.
             Assembly* jointed = t.Insert(t.Factory(BoxDefinition({{}, {}}, true)), 0, 0, 0, FROZEN_BODY);
             ASSERT_TRUE(jointed);
             t.Broadphase();
             ASSERT_EQ(t.Pairs(), 1u);
             EXPECT_EQ(t.PairAt(0).m_partB, jointed->Part(0));
             EXPECT_EQ(t.State(jointed), ACTIVE_BODY);
             EXPECT_EQ(t.Body(jointed, 1)->mState & qk::physics::STATE_FILTER, u32(ACTIVE_BODY));
             (void)car;
         }},
        {"a new pair's flag goes out once",
         [](StepTest& t) {
             t.Box(0, 0, 0, ACTIVE_BODY);
             t.Static(0, -0.9f, 0);
             t.Broadphase();
             ASSERT_EQ(t.Pairs(), 1u);
             // The flag is 1 in the step where the overlap appears and 0 in the next, though the
             // pair itself is still listed.
             EXPECT_EQ(t.PairAt(0).m_flags, 1u);
             t.Broadphase();
             ASSERT_EQ(t.Pairs(), 1u);
             EXPECT_EQ(t.PairAt(0).m_flags, 0u);
         }},
        {"a part without a box is not paired",
         [](StepTest& t) {
             Assembly* car = t.Box(0, 0, 0, ACTIVE_BODY);
             // Copies the box's function table so that just getBBox changes, returning 0 for no
             // box. The copies are static because the ghost stays in the world until teardown,
             // after this function has returned.
             static qk::collision::Volume::VTable noBox = *car->Part(0)->m_volume->vTable;
             noBox.getBBox = [](const qk::collision::Volume&, const qk::collision::Matrix44*, u32,
                                qk::collision::AABBox&) -> u32 { return 0; };
             static qk::collision::Volume empty = *car->Part(0)->m_volume;
             empty.vTable = &noBox;
             Assembly* ghost = t.m_box->CreatePhysicsAssembly();
             // The volume is swapped before the assembly is added, so the world never sees the
             // ordinary box.
             ghost->Part(0)->m_volume = &empty;
             ASSERT_TRUE(t.Manager()->AddPhysRep(ghost, FROZEN_BODY));
             // Insert is bypassed here, so the assembly is listed by hand for the teardown to
             // remove and free.
             t.m_assemblies.push_back(ghost);
             // Leftovers in its stored box would overlap the car.
             t.World()->m_partBBox[t.P(ghost)] = t.World()->m_extent;
             t.Broadphase();
             EXPECT_FALSE(t.World()->m_hasBBox.GetBit(t.P(ghost)));
             EXPECT_FALSE(t.Paired(car, ghost));
             EXPECT_EQ(t.Pairs(), 0u);
         }},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        // The framework has already set the fixture up once; that world is dropped so that each
        // scene starts with a fresh one. The last scene's world is left for the framework to tear
        // down. A failed ASSERT leaves just its own scene, and the others still run.
        TearDown();
        SetUp();
        s.run(*this);
    }
}

TEST_F(StepTest, FullOverlapSetCountsWhatItRefuses) {
    // 40 boxes in one place: 780 overlaps for 750 pairs.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Box(0, float(i) * 2.0f, 0, qk::physics::ACTIVE_BODY));
    // The boxes are 2 m apart in height, which does not count for overlaps, so 40 * 39 / 2 = 780
    // pairs are found. The set takes 750, counts the other 30 as refused and has no free pair
    // left.
    Manager()->UpdateOctree();
    EXPECT_EQ(Manager()->GetStepRecord().overlapPairsRefused, 30u);
    EXPECT_EQ(World()->m_overlapPairs->m_freePair, PairSet::kNone);
}

TEST_F(StepTest, CutWalkFreezesNothingAndKeepsWhatItWoke) {
    Assembly* car = Box(0, 0, 0, qk::physics::ACTIVE_BODY);
    Assembly* crate = Box(0.9f, 0, 0, qk::physics::FROZEN_BODY);
    Assembly* other = Box(0.9f, 0, 0.9f, qk::physics::FROZEN_BODY);
    Assembly* cooled = Box(20, 0, 0, qk::physics::ACTIVE_BODY);
    Cool(cooled);
    PhysicsWorld* w = World();
    w->QuerySimulationToSetFlags();
    Manager()->UpdateOctree();
    // The car's pairs: crate and other; a limit of one pair cuts the walk.
    w->ActiveSetClosure(100, 1, 300);
    EXPECT_EQ(Manager()->GetStepRecord().closureStopped, 1u);
    EXPECT_EQ(Pairs(), 1u);
    w->ActivateAndFreezeAsNeeded();
    // This body is cooled and touches nothing, yet it must stay active: a walk cut short cannot
    // tell which bodies a warm one would have reached.
    EXPECT_EQ(State(cooled), qk::physics::ACTIVE_BODY);
    (void)car;
    (void)crate;
    (void)other;

    // A whole walk freezes it.
    w->QuerySimulationToSetFlags();
    Manager()->UpdateOctree();
    w->ActiveSetClosure(100, 750, 300);
    EXPECT_EQ(Manager()->GetStepRecord().closureStopped, 0u);
    w->ActivateAndFreezeAsNeeded();
    EXPECT_EQ(State(cooled), qk::physics::FROZEN_BODY);
}

TEST_F(StepTest, KeptAsWritten) {
    // m_active runs in the reverse of the simulation's order.
    Assembly* a = Box(0, 0, 0, qk::physics::ACTIVE_BODY);
    Assembly* b = Box(10, 0, 0, qk::physics::ACTIVE_BODY);
    Assembly* c = Box(20, 0, 0, qk::physics::ACTIVE_BODY);
    PhysicsWorld* w = World();
    // The list is read from its head m_active through m_nextIndex until kNone. With a, b and c
    // inserted in turn it gives c, b, a, and code that depends on the pair order depends on this
    // too.
    w->QuerySimulationToSetFlags();
    EXPECT_EQ(w->m_active, P(c));
    EXPECT_EQ(w->m_nextIndex[P(c)], P(b));
    EXPECT_EQ(w->m_nextIndex[P(b)], P(a));
    EXPECT_EQ(w->m_nextIndex[P(a)], PhysicsWorld::kNone);

    // The body limit spares the first ring: all three are walked.
    Manager()->UpdateOctree();
    w->ActiveSetClosure(100, 750, 1);
    for (Assembly* x : {a, b, c})
        EXPECT_TRUE(w->m_done.GetBit(P(x)));
    EXPECT_EQ(w->m_closureStopped, 0u);

    // Removal leaves the part's box and static bits.
    Assembly* s = Static(40, 0, 0);
    Manager()->UpdateOctree();
    // The index is read before Remove frees the assembly.
    const u32 p = P(s);
    ASSERT_TRUE(w->m_hasBBox.GetBit(p));
    Remove(s);
    // A freed slot keeps these old bits, so m_alloc has to be consulted before they mean anything.
    EXPECT_TRUE(w->m_hasBBox.GetBit(p));
    EXPECT_TRUE(w->m_isStatic.GetBit(p));
    EXPECT_FALSE(w->m_alloc.GetBit(p));
}
