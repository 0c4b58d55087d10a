// The contact road: manifolds and aggregate results into solver contacts,
// the representations' callbacks that keep contacts out, and the supported
// pass after the solver.
#include "contact_support.h"

#include <algorithm>

#include "qk/physics/jacobians.h"

using namespace physicstest;
using qk::collision::GPInstance;
using qk::physics::Contact;

namespace {

// Feeds the physics manager hand-made manifolds, direct collision calls and whole frames, and
// checks what reaches the solver. A manifold first becomes a question to the entities on both
// sides; if nobody drops it, its points become contacts on the simulation's stack, with a matching
// record in mContactData that mTag points to. After the solver, UpdateSupported follows the same
// tag back from a contact to its record. Slot reads the stack as contacts, and several tests set
// the counters by hand, so stack, records and counts must agree.
Contact& Slot(qk::physics::Simulation* sim, u32 i) {
    return *reinterpret_cast<Contact*>(&sim->m_CJ_Stack[i]);
}

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A manifold whose point pairs lie at the given depths along n.
GPInstance::ContactPoints Manifold(const Vector3& n, std::initializer_list<float> depths) {
    // Zeroed, so numPoints starts at 0 and can serve as both the x coordinate and the write index
    // of the next point.
    GPInstance::ContactPoints m{};
    m.volumeTag1 = 11;
    m.volumeTag2 = 22;
    m.userTag1 = 3;
    m.userTag2 = 5;
    m.normal = n;
    for (float d : depths) {
        // Successive points lie at x 0, 1, 2 so that a test can tell from a coordinate which pair
        // was used. A depth of -0.01 puts the second point 0.01 further along n than the first.
        const Vector3 p(float(m.numPoints), 1.0f, 2.0f);
        m.pointPairs[m.numPoints++] = {p, p - n * d};
    }
    return m;
}

} // namespace

TEST_F(ContactTest, PrimitiveRoadFillsContactsFromTheDeepestPair) {
    TestCar car;
    PhysRep* a = Rigid(Factory(BoxText(0.5f, 0.5f, 0.5f, 0, 0.2f, 0.1f, 0.8f)), &car, Vector3(0, 5, 0));
    // No entity, so this representation is never bound; the collision call below must then report
    // a null other side.
    PhysRep* b = Rigid(Factory(BoxText(0.5f, 0.5f, 0.5f, 0, 0.6f, 0.4f, 0.3f)), nullptr, Vector3(0, 0, 0),
                       qk::physics::STATIC_BODY);
    const qk::physics::Pair pair{a->mPhysRep->Part(0), b->mPhysRep->Part(0), 0, 0};
    // In the last row (0,0,0) - (0,0,2) is (0,0,-2), and crossed with the normal (0,1,0) it gives
    // (2,0,0), which has the unit vector (1,0,0). The first two rows have no sliding, so the cross
    // product is zero and a fixed tangent has to be chosen from the normal.
    const struct {
        Vector3 n;
        Vector3 velA; // body A's velocity
        Vector3 t;    // the tangent expected
    } cases[] = {
        {{0, 1, 0}, {0, 0, 0}, {0, 0, 1}},  // fallback for a normal off X
        {{1, 0, 0}, {0, 0, 0}, {0, -1, 0}}, // fallback for a normal along X
        {{0, 1, 0}, {0, 0, 2}, {1, 0, 0}},  // across the sliding: (vB - vA) x n
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n.x);
        // New contacts are appended after the count. Without this reset the second row would land
        // in slots 3 to 5 while the checks read slots 0 to 2.
        Sim()->m_CT_Count = 0;
        Manager()->mContactDataCount = 0;
        EntityCollisions().clear();
        Body(a)->mVel = c.velA;
        // Two pairs share the greatest depth, so the row also shows which of them wins the tie.
        GPInstance::ContactPoints m = Manifold(c.n, {-0.01f, -0.03f, -0.03f});
        ASSERT_EQ(Manager()->AddContactsToSimulation(pair, &m, 1), 1);
        ASSERT_EQ(Sim()->m_CT_Count, 3u);
        ASSERT_EQ(Manager()->mContactDataCount, 3u);
        for (u32 j = 0; j < 3; ++j) {
            const Contact& s = Slot(Sim(), j);
            // The tag is the index of the contact's record in mContactData.
            EXPECT_EQ(s.mTag, j);
            EXPECT_EQ(s.mBodyA, Body(a));
            EXPECT_EQ(s.mBodyB, Body(b));
            ExpectNear(s.mPosA, m.pointPairs[j].p1);
            ExpectNear(s.mPosB, m.pointPairs[j].p2);
            // The restitutions 0.8 and 0.3 of the boxes do not reach the contact, whereas the
            // friction values are those of B, here the larger of the two.
            EXPECT_EQ(s.mRes, 0.0f);
            EXPECT_EQ(s.mMus, 0.6f);
            EXPECT_EQ(s.mMud, 0.4f);
            ExpectNear(s.mRi, c.n);
            ExpectNear(s.mUp, c.t);
            // Normal, tangent and their cross product form the contact's frame, in that order.
            ExpectNear(s.mAt, qk::math::fpu::Cross(c.n, c.t));
            // Relative velocity is B minus A, and B stands still.
            ExpectNear(s.mVel, -c.velA);
            const ContactDataInfo& d = Manager()->mContactData[j];
            EXPECT_EQ(d.v1, 11u);
            EXPECT_EQ(d.v2, 22u);
            // The records share the depth of the deepest pair, even the first, whose own depth is
            // -0.01.
            EXPECT_NEAR(d.distance, -0.03f, 1e-6f);
            EXPECT_EQ(d.userDataOn1, 3);
            EXPECT_EQ(d.userDataOn2, 5);
        }
        // One question for the manifold, at the first of the two deepest
        // pairs, in feet.
        ASSERT_EQ(EntityCollisions().size(), 1u);
        const EntityCollisionCall& call = EntityCollisions()[0];
        EXPECT_EQ(call.self, &car);
        EXPECT_EQ(call.other, nullptr);
        EXPECT_EQ(call.tag, 5) << "an unbound representation is not found: its surface id goes";
        EXPECT_NEAR(call.distance, -0.03f, 1e-6f);
        // The factor turns metres into feet. The chosen pair has x 1, so 3.28084 is expected; the
        // third pair would give twice that and the first pair zero.
        EXPECT_FLOAT_EQ(call.point.vx, 3.28084f * m.pointPairs[1].p1.x);
        EXPECT_FLOAT_EQ(call.point.vy, 3.28084f * m.pointPairs[1].p1.y);
        EXPECT_FLOAT_EQ(call.point.vz, 3.28084f * m.pointPairs[1].p1.z);
    }
}

TEST_F(ContactTest, PrimitiveRoadStopsAtAFullArrayAndSkipsDroppedManifolds) {
    TestCar car;
    PhysRep* a = Rigid(Factory(BoxText(0.5f, 0.5f, 0.5f)), &car, Vector3(0, 5, 0));
    qk::physics::Assembly* floor = Insert(Factory(BoxText(5, 0.5f, 5, 4)), 0, 0, 0, qk::physics::STATIC_BODY);
    const qk::physics::Pair pair{a->mPhysRep->Part(0), floor->Part(0), 0, 0};

    // One slot short of a two-point manifold: the first point is written.
    const u32 max = Sim()->m_CT_Max;
    // Count and record count differ on purpose: the contact goes to slot max - 1 while its record
    // goes to index 0.
    Sim()->m_CT_Count = max - 1;
    Manager()->mContactDataCount = 0;
    GPInstance::ContactPoints m = Manifold(Vector3(0, 1, 0), {-0.01f, -0.02f});
    // Returns 0 because the array filled up before the second point. The first point stays, with
    // its record, so a cut manifold may be left half written.
    EXPECT_EQ(Manager()->AddContactsToSimulation(pair, &m, 1), 0);
    EXPECT_EQ(Sim()->m_CT_Count, max);
    EXPECT_EQ(Manager()->mContactDataCount, 1u);
    // The tag is 0 and not max - 1, since it counts records rather than stack slots.
    EXPECT_EQ(Slot(Sim(), max - 1).mTag, 0u);
    // The track side has no representation: its surface id is passed.
    ASSERT_EQ(EntityCollisions().size(), 1u);
    EXPECT_EQ(EntityCollisions()[0].tag, 5);

    // An entity that answers 1 keeps the whole manifold out.
    Sim()->m_CT_Count = 0;
    Manager()->mContactDataCount = 0;
    EntityDoublesSetCollisionAnswer(&car, 1);
    // Built again because the call takes the manifold by pointer and may change it, as the check
    // on numPoints below shows.
    m = Manifold(Vector3(0, 1, 0), {-0.01f, -0.02f});
    // A dropped manifold still answers 1. The return value tells whether there was room, not
    // whether contacts were added.
    EXPECT_EQ(Manager()->AddContactsToSimulation(pair, &m, 1), 1);
    EXPECT_EQ(m.numPoints, 0u);
    EXPECT_EQ(Sim()->m_CT_Count, 0u);
    EXPECT_EQ(Manager()->mContactDataCount, 0u);
}

TEST_F(ContactTest, CallbacksAskSideAFirstAndPhantomsDropEverything) {
    PhysicsAssemblyFactory* box = Factory(BoxText(0.5f, 0.5f, 0.5f));
    TestCar carA, carB, pickup;
    enum Kind { TRACK, RB, UNBOUND, PHANTOM };
    struct Case {
        const char* name;
        Kind a, b;
        u8 answerA, answerB;
        u8 result;
        // Calls as (self, other): 'A' side A's entity, 'B' side B's, '-' none.
        std::vector<std::pair<char, char>> calls;
        // These follow the order of the calls, not the sides: in the row with the track first,
        // tagA holds the 3 that side B's car is given. An entity hears the surface id of the
        // opposite side, or -1 where that side is a bound representation.
        s32 tagA, tagB; // iOtherTag of the calls, in order
    };
    // A result of 1 means that the contact is dropped. Side A is asked first, and B is asked only
    // if A let the contact through and is no phantom. A phantom drops the contact whatever its
    // entity answers, and its entity is called just when the opposite side is bound as well.
    const Case cases[] = {
        {"car on track answers 0", RB, TRACK, 0, 0, 0, {{'A', '-'}}, 7, 0},
        {"car on track answers 1", RB, TRACK, 1, 0, 1, {{'A', '-'}}, 7, 0},
        {"track first, car asked", TRACK, RB, 0, 1, 1, {{'B', '-'}}, 3, 0},
        {"car lets it through, the other is asked", RB, RB, 0, 1, 1, {{'A', 'B'}, {'B', 'A'}}, -1, -1},
        {"car drops it, the other is not asked", RB, RB, 1, 0, 1, {{'A', 'B'}}, -1, 0},
        {"unbound body answers 0", UNBOUND, TRACK, 0, 0, 0, {}, 0, 0},
        {"phantom first: entity called once, dropped", PHANTOM, RB, 0, 0, 1, {{'A', 'B'}}, -1, 0},
        {"car first, then phantom", RB, PHANTOM, 0, 0, 1, {{'A', 'B'}, {'B', 'A'}}, -1, -1},
        {"car drops it before the phantom", RB, PHANTOM, 1, 0, 1, {{'A', 'B'}}, -1, 0},
        {"phantom on track: nothing called", PHANTOM, TRACK, 0, 0, 1, {}, 0, 0},
        {"phantom touched by an unbound body", UNBOUND, PHANTOM, 0, 0, 1, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers and logged calls would otherwise carry over from the row before, as would its
        // representations.
        EntityDoublesReset();
        m_reps.clear();
        // The same pickup can serve either side because no row has a phantom on both.
        GameEntity* entA = c.a == PHANTOM ? static_cast<GameEntity*>(&pickup) : &carA;
        GameEntity* entB = c.b == PHANTOM ? static_cast<GameEntity*>(&pickup) : &carB;
        const auto make = [&](Kind k, GameEntity* e, float x) -> const qk::physics::RigidBody* {
            switch (k) {
            case TRACK: {
                // Inserted straight into the world, so the body has no representation to be found
                // and its side counts as having no entity.
                qk::physics::Assembly* t = Insert(box, x, 0, 0, qk::physics::STATIC_BODY);
                return t->Part(0)->m_body;
            }
            case RB:
                return Body(Rigid(box, e, Vector3(x, 0, 0)));
            case UNBOUND:
                return Body(Rigid(box, nullptr, Vector3(x, 0, 0)));
            case PHANTOM:
                return Body(Phantom(box, e, Vector3(x, 0, 0)));
            }
            return nullptr;
        };
        const qk::physics::RigidBody* A = make(c.a, entA, 0);
        // Three metres apart, so the boxes do not touch. The collision is reported by hand below
        // and no frame is run.
        const qk::physics::RigidBody* B = make(c.b, entB, 3);
        EntityDoublesSetCollisionAnswer(entA, c.answerA);
        EntityDoublesSetCollisionAnswer(entB, c.answerB);
        const Vec3_t pa{1, 2, 3}, pb{4, 5, 6};
        EXPECT_EQ(Manager()->HandleCollision(A, B, 3, 7, -0.25f, pa, pb), c.result);
        const auto who = [&](char w) -> GameEntity* { return w == 'A' ? entA : w == 'B' ? entB : nullptr; };
        ASSERT_EQ(EntityCollisions().size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const EntityCollisionCall& call = EntityCollisions()[i];
            EXPECT_EQ(call.self, who(c.calls[i].first));
            EXPECT_EQ(call.other, who(c.calls[i].second));
            // A first call gets tagA and a second one tagB, whichever side it went to.
            EXPECT_EQ(call.tag, i == 0 ? c.tagA : c.tagB);
            EXPECT_EQ(call.distance, -0.25f);
            // An entity is given the point on its own side: x is 1 for A and 4 for B.
            EXPECT_EQ(call.point.vx, c.calls[i].first == 'A' ? pa.vx : pb.vx);
        }
        // Track assemblies are not owned by m_reps, so clearing that does not take them away; they
        // are removed here before the next row inserts its own.
        for (qk::physics::Assembly*& t : m_assemblies)
            if (t) Remove(t);
    }
}

TEST_F(ContactTest, MappedArrayObjectTakesTheAggregateRoad) {
    // A mapped array holding one box of surface 7, static, under a bound box.
    const std::string map =
        std::string("version 2\nrecord 0x80002 1 1 \"map\"\nwrapper 1\ndescriptor 1 1\nid 1\n") +
        "object 1\nMappedArray 1\naggregate 1 0 1\nm_AABB 1 1 -3 -1 -3 1 3 1 3\nvolumes 1\n"
        "groupID 0\nsurfaceID 7\nm_flags 1\nradius 0\ntransform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 "
        "0 0\nvTable 4\nboxData 3 0.5 3\n";
    std::string text = BoxText(0.5f, 0.5f, 0.5f);
    // Keeps the stock text from the part definition on and leaves out the box volume before it,
    // which the aggregate volume replaces.
    const std::string def = text.substr(text.find("record 0x40007"));
    // Volume 2 refers to aggregate 1, the mapped array, and the part below is pointed at volume 2.
    // The three pieces are then joined in that order, so what is referred to comes first.
    std::string volume = "record 0x80001 1 1 \"aggvol\"\nwrapper 1\ndescriptor 1\nid 2\nobject 1\ngroupID 0\n"
                         "surfaceID 0\nm_flags 1\nradius 0\ntransform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\n"
                         "vTable 6\naggregate 1\n";
    std::string agg = def;
    // The counts 17 and 21 are the lengths of the searched texts. If the stock definition changes
    // and a text is not found, replace throws out_of_range and the test stops there.
    agg.replace(agg.find("part.m_volume 10\n"), 17, "part.m_volume 2\n");
    agg.replace(agg.find("part.m_isStaticBody 0"), 21, "part.m_isStaticBody 1");
    PhysicsAssemblyFactory* mapped = Factory(map + volume + agg);
    TestCar car;
    qk::physics::Assembly* ground = Insert(mapped, 0, 0, 0, qk::physics::STATIC_BODY);
    ASSERT_NE(ground, nullptr);
    // The lower face of the box is at 0.99 - 0.5 = 0.49, low enough to dip into the array's box
    // and make contact in the first frame.
    PhysRep* rep = Rigid(Factory(BoxText(0.5f, 0.5f, 0.5f, 2)), &car, Vector3(0, 0.99f, 0));
    Manager()->UpdateFrame();
    ASSERT_GT(Manager()->mContactDataCount, 0u);
    // The results run from part A's volume to part B's; the contact's side A
    // is part B's body, and the record's volumes and surfaces follow it.
    const qk::physics::Pair& pair = World()->m_contactGenerator->m_pairs[0];
    // The order of the parts in the pair is not fixed by this test, so the checks below work for
    // both.
    const bool boxIsA = pair.m_partA == rep->mPhysRep->Part(0);
    const uptr boxVolume = uptr(rep->mPhysRep->Part(0)->GetVolume());
    const ContactDataInfo& d = Manager()->mContactData[0];
    // If the box is part A, side A of the contact is the array: surface 7 is then on side 1, and
    // the box's volume and surface 2 are on side 2. Otherwise the two sides change places.
    EXPECT_EQ(d.bodyA, pair.m_partB->m_body);
    EXPECT_EQ(boxIsA ? d.v2 : d.v1, boxVolume);
    EXPECT_NE(boxIsA ? d.v1 : d.v2, boxVolume);
    EXPECT_EQ(d.userDataOn1, boxIsA ? 7 : 2);
    EXPECT_EQ(d.userDataOn2, boxIsA ? 2 : 7);
    // The box's entity hears the array's surface, with no entity on that side.
    ASSERT_FALSE(EntityCollisions().empty());
    EXPECT_EQ(EntityCollisions()[0].tag, 7);
    EXPECT_EQ(EntityCollisions()[0].other, nullptr);
    // The solver held the box up, and it stands on the array.
    EXPECT_GT(Body(rep)->mVel.y, -0.5f);
    // Set during UpdateFrame; the test makes no separate call to the supported pass.
    EXPECT_EQ(rep->IsSupported(), 1);
}

TEST_F(ContactTest, SupportedPassMarksBodiesRestingOnGroundThatIsNotAWall) {
    PhysicsAssemblyFactory* box = Factory(BoxText(0.5f, 0.5f, 0.5f));
    TestCar car, other;
    PhysRep* carRep = Rigid(box, &car, Vector3(0, 0, 0));
    PhysRep* otherRep = Rigid(box, &other, Vector3(3, 0, 0));
    qk::physics::RigidBody* track = Insert(box, 6, 0, 0, qk::physics::STATIC_BODY)->Part(0)->m_body;
    qk::physics::RigidBody* c = Body(carRep);
    qk::physics::RigidBody* o = Body(otherRep);
    // The slope limit lies between 0.67 and 0.69 in the normal's y. The sign depends on the order
    // of the bodies: a positive y holds up body a, a negative one body b. Resting on a body that
    // has an entity does not count, from either side.
    const struct {
        const char* name;
        float ny;
        qk::physics::RigidBody *a, *b; // the report's bodies
        // Tells to which body on1 belongs. In the last two rows it is the track although the
        // report lists the car first, so on1 is the surface to judge: 9 there refuses support,
        // while 9 in on2 belongs to the car and does no harm.
        const void* contactA;          // the contact's side A
        s32 on1, on2;
        u8 carSupported, otherSupported;
    } cases[] = {
        {"on the road", 0.69f, c, track, c, 0, 0, 1, 0},
        {"too steep", 0.67f, c, track, c, 0, 0, 0, 0},
        {"from below, car second", -0.69f, track, c, track, 0, 0, 1, 0},
        {"on a wall surface", 0.69f, c, track, c, 0, 9, 0, 0},
        {"wall with properties", 0.69f, c, track, c, 0, 9 | 0x40, 0, 0},
        {"on another entity", 0.69f, c, o, c, 0, 0, 0, 0},
        {"under another entity", -0.69f, c, o, c, 0, 0, 0, 0},
        {"track above the car", -0.69f, c, track, c, 0, 0, 0, 0},
        {"report exchanged: the track's side is a wall", 0.69f, c, track, track, 9, 0, 0, 0},
        {"report exchanged: the track's side is road", 0.69f, c, track, track, 0, 9, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared so that a row expecting 0 cannot read the 1 left by the row before.
        carRep->mIsSupported = otherRep->mIsSupported = 0;
        // The report is read from the same stack that held the contacts, so it is written over the
        // first slot.
        qk::physics::ContactSpy& s = *reinterpret_cast<qk::physics::ContactSpy*>(Sim()->m_CJ_Stack);
        // The frame's first axis is the contact normal. It is not of unit length here; the rows
        // vary its y alone.
        s.mFrame = qk::physics::Matrix44Affine(Vector3(0, k.ny, 0), Vector3(1, 0, 0), Vector3(0, 0, 1),
                                               Vector3(0, 0, 0));
        s.mBodyA = k.a;
        s.mBodyB = k.b;
        // Leads the pass to record 0, which is filled in next. Both counts are set to 1 to match.
        s.mTag = 0;
        Manager()->mContactData[0] = ContactDataInfo{0, 0, -0.01f, k.on1, k.on2, k.contactA};
        Manager()->mContactDataCount = 1;
        Sim()->m_CS_Count = 1;
        Manager()->UpdateSupported();
        EXPECT_EQ(carRep->IsSupported(), k.carSupported);
        EXPECT_EQ(otherRep->IsSupported(), k.otherSupported);
    }
}

TEST_F(ContactTest, FullContactArrayCutsTheEarliestPairsAndCountsThem) {
    // Three boxes sinking into one floor: three pairs, four contacts each.
    PhysicsAssemblyFactory* box = Factory(BoxText(0.5f, 0.5f, 0.5f));
    PhysicsAssemblyFactory* floor = Factory(BoxText(20, 0.5f, 20));
    ASSERT_TRUE(Insert(floor, 0, 0, 0, qk::physics::STATIC_BODY));
    std::vector<qk::physics::Assembly*> boxes;
    for (int i = 0; i < 3; ++i) {
        // The boxes stand at x -4, 0 and 4, with their lower faces at 0.98 - 0.5 = 0.48, which is
        // 0.02 below the top of the floor.
        boxes.push_back(Insert(box, -4.0f + 4.0f * float(i), 0.98f, 0, qk::physics::ACTIVE_BODY));
        ASSERT_TRUE(boxes.back());
    }
    Manager()->UpdateFrame();
    const u32 all = Manager()->mContactDataCount;
    // The first frame must fit completely, or the total would be no measure for the limit set
    // later.
    ASSERT_EQ(Manager()->GetStepRecord().pairsCutByFullContacts, 0u);
    ASSERT_EQ(World()->m_contactGenerator->m_paircount, 3u);
    const u32 perPair = all / 3;
    // Shows that the division left no remainder, as expected when the three pairs give equal
    // numbers of contacts.
    ASSERT_EQ(all, 3 * perPair);

    for (int i = 0; i < 3; ++i) {
        // The first frame may have moved the boxes. Putting them back at rest lets the second
        // frame start from the same overlap.
        PlaceAt(boxes[i], Vector3(-4.0f + 4.0f * float(i), 0.98f, 0));
        boxes[i]->Part(0)->m_body->mVel = Vector3(0, 0, 0);
    }
    // Room for the last pair and one point of the middle one.
    Sim()->m_CT_Max = perPair + 1;
    Manager()->UpdateFrame();
    // With four contacts a pair the limit is 5: the last pair takes four, the middle one gets one,
    // and the first finds no room.
    EXPECT_EQ(Manager()->mContactDataCount, perPair + 1);
    // A pair that lost some of its points counts as cut just like one that lost them all, so the
    // middle and the first make two.
    EXPECT_EQ(Manager()->GetStepRecord().pairsCutByFullContacts, 2u);
}
