// Physics representations: the conversions between the game's frame and the
// middleware's, the flags and state bits they touch, binding, and the
// concrete classes' construction, destruction and answers.
#include "contact_support.h"

#include <cmath>

#include "Maths.h"
#include "Matrix.h"
#include "Mem.h"

using namespace physicstest;
using qk::physics::RigidBody;

namespace {

// Angles are integers with 2^24 units to a full turn, so a quarter turn is 2^22 and a half turn
// 2^23.
constexpr s32 kQuarter = 4194304;
constexpr s32 kHalf = 8388608;

// An assembly of the text placed at the origin, inserted active (or not
// inserted: no body), wrapped in a representation that owns nothing.
class Wrapped : public PhysRep {
  public:
    // Writes the base's pointer directly instead of going through Bind, so no entity is attached.
    // The caller keeps the assembly and frees it after the wrapper is gone.
    explicit Wrapped(qk::physics::Assembly* a) { mPhysRep = a; }
    u8 HandleCollision(PhysRep*, s32, float, Vec3_t) override { return 0; }
};

// Rotation of a quaternion applied to v.
Vector3 Rotate(const qk::physics::Quaternion& q, const Vector3& v) {
    // Expands the product of quaternion, vector and conjugate, which needs a unit quaternion. With
    // q = (0, 0, 1, 0) and v = (1, 0, 0), t is (0, 2, 0), the w term vanishes and Cross(u, t) is
    // (-2, 0, 0), giving (-1, 0, 0): a half turn about Z.
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t = qk::math::fpu::Cross(u, v) * 2.0f;
    return v + t * q.w + qk::math::fpu::Cross(u, t);
}

// Adds the engine's maths and matrix set-up to the contact fixture, because the representations
// convert angles through it. TearDown undoes the two in the reverse order.
class PhysRepTest : public ContactTest {
  public:
    void SetUp() override {
        ContactTest::SetUp();
        MathInit();
        MatInit(1);
        MatNewStack(0, 8);
        MatSetStack(0);
    }
    void TearDown() override {
        MatShutdown();
        ContactTest::TearDown();
    }
    // A box whose part sits 0.5 m below its body's centre when offset.
    PhysicsAssemblyFactory* BoxFactory(bool offset) {
        // The half sizes are 1, 0.5 and 2 m on the middleware's axes. They differ so that a
        // swapped axis shows up in the box test.
        std::string s = BoxText(1, 0.5f, 2);
        if (offset) {
            const std::string from = "part.m_hasInverseBodyLTM 0";
            // The search text must match the archive text exactly. On a miss find returns npos and
            // replace throws, so a change of format stops the test instead of leaving the box
            // without its offset.
            s.replace(s.find(from), from.size(), "part.m_hasInverseBodyLTM 1");
            const std::string ltm = "part.m_inverseBodyLTM 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0";
            // The last three numbers are the translation; its Y goes from 0 to -0.5. The rotation
            // stays the identity.
            s.replace(s.find(ltm), ltm.size(), "part.m_inverseBodyLTM 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 -0.5 0");
        }
        return Factory(s);
    }
};

} // namespace

// Game positions are in feet with Z up, the middleware's in metres with Y up: (x, y, z) becomes
// (x, z, -y) times 0.3048. So 200 on game Y lands at -60.96 on Z, and 5 on game Z at 1.524 on Y.
TEST_F(PhysRepTest, PositionsConvertBetweenFrames) {
    PhysRep* rep = Rigid(BoxFactory(false), nullptr, Vector3(0, 0, 0));
    const Vec4_t p{100, 200, 5, 9};
    rep->SetPos(&p);
    const Vector3 w = rep->mPhysRep->Part(0)->m_partTM.wAxis;
    EXPECT_FLOAT_EQ(w.x, 30.48f);
    EXPECT_FLOAT_EQ(w.y, 1.524f);
    EXPECT_FLOAT_EQ(w.z, -60.96f);
    // Exact equality holds because this box has no offset between part and body, so the centre of
    // mass gets the same number as the part's transform.
    EXPECT_EQ(Body(rep)->mCom.x, w.x);
    const Vec4_t back = rep->GetPos();
    EXPECT_NEAR(back.vx, 100, 1e-4f);
    EXPECT_NEAR(back.vy, 200, 1e-4f);
    EXPECT_NEAR(back.vz, 5, 1e-4f);
    // The 9 passed in as the fourth component is dropped; reading back gives 1.
    EXPECT_EQ(back.vw, 1.0f);
    const Vec4_t yUp{1, 2, 3, 0};
    rep->SetPosFromYUp(&yUp);
    const Vec4_t y = rep->GetPosInYUp();
    EXPECT_NEAR(y.vx, 1, 1e-5f);
    EXPECT_NEAR(y.vy, 2, 1e-5f);
    EXPECT_NEAR(y.vz, 3, 1e-5f);

    // A part without a body keeps the position in its own transform.
    qk::physics::Assembly* loose = BoxFactory(false)->CreatePhysicsAssembly();
    ASSERT_NE(loose, nullptr);
    {
        // The inner scope ends the wrapper before MemFree releases the assembly it points to.
        Wrapped w2(loose);
        w2.SetPos(&p);
        EXPECT_FLOAT_EQ(loose->Part(0)->m_partTM.wAxis.z, -60.96f);
        EXPECT_NEAR(w2.GetPos().vy, 200, 1e-4f);
        // Velocity and spying live on the body, so without one the velocity reads as zero and
        // SetSpy answers 0 for nothing done.
        EXPECT_EQ(w2.GetLinearVel().vx, 0.0f);
        EXPECT_EQ(w2.SetSpy(1), 0);
    }
    MemFree(loose);
}

TEST_F(PhysRepTest, InverseBodyTransformKeepsThePartWhereItIsPut) {
    PhysRep* rep = Rigid(BoxFactory(true), nullptr, Vector3(0, 0, 0));
    const Vec4_t p{10, -20, 3, 1};
    Orient3_t o{1000000, -2000000, 3000000};
    // The rotation goes in first, so SetPos has to place the body with the offset already turned.
    // GetPos must still return the part's position, not the body's centre.
    rep->SetOrientYUp(o);
    rep->SetPos(&p);
    const Vec4_t back = rep->GetPos();
    EXPECT_NEAR(back.vx, 10, 1e-4f);
    EXPECT_NEAR(back.vy, -20, 1e-4f);
    EXPECT_NEAR(back.vz, 3, 1e-4f);
    // The part is its body's transform after its offset: the body's centre
    // lies 0.5 m along the part's up axis.
    const RigidBody* b = Body(rep);
    const Vector3 part = rep->mPhysRep->Part(0)->GetTransform().wAxis;
    const Vector3 d = b->mCom - part;
    // The distance is measured along the body's own up axis because the box is tilted. Without
    // rotation, a part at height 0 would have its centre at height 0.5.
    EXPECT_NEAR(qk::math::fpu::Dot(d, b->mUp), 0.5f, 1e-5f);
    const Orient3_t got = rep->GetOrientYUp();
    // Two units of 2^24 are about 7.5e-7 radians, which leaves room for single precision rounding.
    EXPECT_NEAR(got.vx, o.vx, 2);
    EXPECT_NEAR(got.vy, o.vy, 2);
    EXPECT_NEAR(got.vz, o.vz, 2);
    // The body's axes and inverse inertia follow the rotation.
    EXPECT_NEAR(qk::math::fpu::Dot(b->mRi, b->mUp), 0.0f, 1e-6f);
    EXPECT_NE(b->mIfull.y, 0.0f);
}

TEST_F(PhysRepTest, OrientationEdgeCases) {
    PhysRep* rep = Rigid(BoxFactory(false), nullptr, Vector3(0, 0, 0));
    RigidBody* b = Body(rep);
    Orient3_t zero{0, 0, 0};
    rep->SetOrientYUp(zero);
    EXPECT_EQ(b->mRi.x, 1.0f);
    EXPECT_EQ(b->mUp.y, 1.0f);
    Orient3_t got = rep->GetOrientYUp();
    EXPECT_EQ(got.vx, 0);
    EXPECT_EQ(got.vy, 0);
    EXPECT_EQ(got.vz, 0);

    // A half turn about Z.
    b->mQuat = qk::physics::Quaternion(0, 0, 1, 0);
    got = rep->GetOrientYUp();
    EXPECT_EQ(got.vx, 0);
    EXPECT_EQ(got.vy, 0);
    EXPECT_EQ(got.vz, kHalf);
    // The stored quaternion is read, not the axes.
    EXPECT_EQ(b->mRi.x, 1.0f);

    // A quarter-turn pitch: heading and roll come back together in x.
    Orient3_t pitched{1000000, kQuarter, 0};
    rep->SetOrientYUp(pitched);
    got = rep->GetOrientYUp();
    EXPECT_EQ(got.vz, 0);
    EXPECT_NEAR(got.vy, kQuarter, 64);

    // The car's convention turns a half turn about game Z first.
    Orient3_t car{0, 0, 0};
    rep->SetOrientCar(car);
    // Zero car angles do not give the identity but (0, 1, 0, 0), a half turn about the
    // middleware's vertical Y. GetOrientCar has to take that turn out again to answer zeros.
    EXPECT_NEAR(b->mQuat.y, 1.0f, 1e-6f);
    EXPECT_NEAR(b->mQuat.w, 0.0f, 1e-6f);
    got = rep->GetOrientCar();
    EXPECT_EQ(got.vx, 0);
    EXPECT_EQ(got.vy, 0);
    EXPECT_EQ(got.vz, 0);
    // The quarter turn adds to the built-in half turn, making 270 degrees, whose quaternion is (0,
    // 0.7071, 0, -0.7071). Its negative is the same rotation, so the checks compare the size of y
    // and the relation w = -y, which hold for both signs.
    Orient3_t quarter{0, 0, kQuarter};
    rep->SetOrientCar(quarter);
    // (0, 0.7071, 0, -0.7071) up to sign: the body keeps the trace form's w >= 0.
    EXPECT_NEAR(std::fabs(b->mQuat.y), 0.7071068f, 1e-6f);
    EXPECT_NEAR(b->mQuat.w, -b->mQuat.y, 1e-6f);
    EXPECT_NEAR(b->mQuat.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b->mQuat.z, 0.0f, 1e-6f);
    got = rep->GetOrientCar();
    EXPECT_NEAR(got.vz, kQuarter, 1);

    // A NaN rotation reads back as zero angles.
    b->mQuat = qk::physics::Quaternion(NAN, NAN, NAN, NAN);
    got = rep->GetOrientYUp();
    EXPECT_EQ(got.vx, 0);
    EXPECT_EQ(got.vy, 0);
    EXPECT_EQ(got.vz, 0);
}

TEST_F(PhysRepTest, AnglesRoundTripInTheThreeConventions) {
    PhysRep* rep = Rigid(BoxFactory(true), nullptr, Vector3(0, 0, 0));
    const RigidBody* b = Body(rep);
    const s32 step = 1 << 21; // an eighth of a turn
    // The grid visits x and z from -3 to 3 eighths of a turn and y from -1 to 1 eighth: 7 * 3 * 7
    // = 147 orientations, each in three conventions. Stopping y short of a quarter turn keeps the
    // angles unique, so they can be compared directly.
    for (s32 x = -kHalf + step; x < kHalf; x += step)
        for (s32 y = -kQuarter + step; y < kQuarter; y += step)
            for (s32 z = -kHalf + step; z < kHalf; z += step)
                for (int convention = 0; convention < 3; ++convention) {
                    // The ASSERTs leave the test at the first failure, and the trace says which
                    // angles and convention it was.
                    SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
                                 std::to_string(convention));
                    // The small offsets move the angles off exact eighths, where sines and cosines
                    // take special values that could hide an error.
                    Orient3_t o{x + 12345, y - 321, z + 777};
                    Orient3_t got;
                    if (convention == 0) {
                        rep->SetOrientYUp(o);
                        got = rep->GetOrientYUp();
                    } else if (convention == 1) {
                        rep->SetOrientCar(o);
                        got = rep->GetOrientCar();
                    } else {
                        rep->SetOrient(&o);
                        got = rep->GetOrient();
                    }
                    // The same rotation...
                    const qk::physics::Quaternion q = b->mQuat;
                    if (convention == 0) {
                        rep->SetOrientYUp(got);
                    } else if (convention == 1) {
                        rep->SetOrientCar(got);
                    } else {
                        rep->SetOrient(&got);
                    }
                    const qk::physics::Quaternion p = b->mQuat;
                    // Rotated vectors are compared because q and -q are different numbers for the
                    // same rotation. Two axes are enough, since the third is their cross product.
                    for (const Vector3& v : {Vector3(1, 0, 0), Vector3(0, 1, 0)}) {
                        const Vector3 d = Rotate(q, v) - Rotate(p, v);
                        // The Z-up conversion goes through the engine's table trigonometry.
                        ASSERT_LT(qk::math::fpu::MagnitudeSquared(d), convention == 2 ? 1e-6f : 1e-10f);
                    }
                    // ...and, away from a quarter-turn pitch, the same angles, to
                    // the few units single precision keeps near a half turn.
                    if (convention != 2) {
                        ASSERT_NEAR(got.vx, o.vx, 4);
                        ASSERT_NEAR(got.vy, o.vy, 4);
                        ASSERT_NEAR(got.vz, o.vz, 4);
                    }
                }
}

TEST_F(PhysRepTest, BoxFlagsVelocitiesAndBodyState) {
    std::string two = BoxDefinition({{}, {}});
    PhysRep* rep = Rigid(Factory(two), nullptr, Vector3(0, 0, 0));
    // The update gives the parts their boxes and clears the dirty bits, so a bit found later comes
    // from the setter just called. It is repeated between setters for the same reason.
    Manager()->UpdateOctree();
    // A moved part must be marked dirty and lose its box bit too, so that its box is computed
    // anew.
    const auto flagged = [&](u32 j) {
        const u32 p = rep->mPhysRep->Part(j)->m_worldIndex;
        return World()->m_dirty.GetBit(p) && !World()->m_hasBBox.GetBit(p);
    };
    Orient3_t o{0, 0, 1000};
    // The car setter changes the rotation without touching the flags, unlike SetOrient,
    // SetOrientYUp and SetPos below, which mark both parts of the assembly.
    rep->SetOrientCar(o);
    EXPECT_FALSE(flagged(0) || flagged(1));
    rep->SetOrient(&o);
    EXPECT_TRUE(flagged(0) && flagged(1));
    Manager()->UpdateOctree();
    rep->SetOrientYUp(o);
    EXPECT_TRUE(flagged(0) && flagged(1));
    Manager()->UpdateOctree();
    const Vec4_t p{1, 2, 3, 1};
    rep->SetPos(&p);
    EXPECT_TRUE(flagged(0) && flagged(1));

    RigidBody* b = Body(rep);
    const Vec4_t w{1, 2, 3, 0};
    // Angular velocity is not scaled and has its own mapping: (x, y, z) becomes (-x, z, y). The
    // signs on X and Z are the opposite of those for positions.
    rep->SetAngularVel(&w);
    EXPECT_EQ(b->mOmega.x, -1.0f);
    EXPECT_EQ(b->mOmega.y, 3.0f);
    EXPECT_EQ(b->mOmega.z, 2.0f);
    rep->SetLinearVel(&w);
    // The factor 18.288 is 60 times the 0.3048 used for positions, on the same axes: (1, 2, 3)
    // becomes (1, 3, -2) times 18.288.
    EXPECT_FLOAT_EQ(b->mVel.x, 18.288f);
    EXPECT_FLOAT_EQ(b->mVel.y, 3 * 18.288f);
    EXPECT_FLOAT_EQ(b->mVel.z, -2 * 18.288f);
    const Vec4_t v = rep->GetLinearVel();
    EXPECT_NEAR(v.vx, 1, 1e-5f);
    EXPECT_NEAR(v.vy, 2, 1e-5f);
    EXPECT_NEAR(v.vz, 3, 1e-5f);
    rep->Reset();
    EXPECT_EQ(b->mVel.y, 0.0f);
    EXPECT_EQ(b->mOmega.y, 0.0f);

    b->mForce = Vector3(1, 2, 3);
    b->mTorque = Vector3(4, 5, 6);
    // Clears the force and leaves the torque, so its 5 is still there.
    rep->ZeroAllForces();
    EXPECT_EQ(b->mForce.y, 0.0f);
    EXPECT_EQ(b->mTorque.y, 5.0f);

    // Spying keeps the state; Activate wakes a frozen body and always cools it.
    const u32 state = b->mState & qk::physics::STATE_FILTER;
    EXPECT_EQ(rep->SetSpy(1), 1);
    EXPECT_EQ(b->mState, state | qk::physics::SPY_BODY);
    EXPECT_EQ(rep->SetSpy(0), 1);
    EXPECT_EQ(b->mState, state);
    // The 9 is just a nonzero mark. The counter must go back to 0 even when the body is already
    // active, or it would carry on cooling towards a freeze.
    b->mCool = 9;
    rep->Activate();
    EXPECT_EQ(b->mState & qk::physics::STATE_FILTER, u32(qk::physics::ACTIVE_BODY));
    EXPECT_EQ(b->mCool, 0u);
    Sim()->FreezeRigidBody(b);
    ASSERT_EQ(b->mState & qk::physics::STATE_FILTER, u32(qk::physics::FROZEN_BODY));
    b->mCool = 9;
    rep->Activate();
    EXPECT_EQ(b->mState & qk::physics::STATE_FILTER, u32(qk::physics::ACTIVE_BODY));
    EXPECT_EQ(b->mCool, 0u);
}

TEST_F(PhysRepTest, BoxInGameUnitsHasItsMinimumBelowItsMaximum) {
    PhysRep* rep = Rigid(BoxFactory(false), nullptr, Vector3(0, 0, 0));
    const Vec4_t p{100, 200, 5, 1};
    rep->SetPos(&p);
    AABB box;
    rep->GetAABB(&box);
    // No box yet: an empty one at the position.
    EXPECT_NEAR(box.min.vy, 200, 1e-3f);
    EXPECT_EQ(box.min.vy, box.max.vy);
    Manager()->UpdateOctree();
    rep->GetAABB(&box);
    // Feet in a metre. Game Y is the negated Z of the middleware, so the box's ends trade places:
    // -62.96 to -58.96 m becomes about 193.4 to 206.6 ft. The 0.3 ft of tolerance takes in the
    // margin added around moving boxes.
    const float ft = 3.28084f;
    EXPECT_NEAR(box.min.vx, 100 - 1 * ft, 0.3f);
    EXPECT_NEAR(box.max.vx, 100 + 1 * ft, 0.3f);
    EXPECT_NEAR(box.min.vy, 200 - 2 * ft, 0.3f);
    EXPECT_NEAR(box.max.vy, 200 + 2 * ft, 0.3f);
    EXPECT_NEAR(box.min.vz, 5 - 0.5f * ft, 0.3f);
    EXPECT_NEAR(box.max.vz, 5 + 0.5f * ft, 0.3f);
}

TEST_F(PhysRepTest, BindingAndTheConcreteAnswers) {
    PhysicsAssemblyFactory* f = BoxFactory(false);
    TestCar car;
    PhysRep* rb = Rigid(f, nullptr, Vector3(0, 0, 0));
    // Until Bind is called the assembly has no way back to its representation, and a collision is
    // answered with 0 for want of an entity.
    EXPECT_EQ(rb->mPhysRep->m_userData, nullptr);
    EXPECT_EQ(rb->HandleCollision(nullptr, 3, -0.1f, Vec3_t{}), 0);
    // Bind links three things: the assembly's user data to the representation, the representation
    // to the entity, and the spy bit on the body.
    rb->Bind(&car);
    EXPECT_EQ(rb->mPhysRep->m_userData, rb);
    EXPECT_EQ(rb->GetEntity(), &car);
    EXPECT_TRUE(Body(rb)->mState & qk::physics::SPY_BODY);
    EntityDoublesSetCollisionAnswer(&car, 1);
    // The entity's answer is passed on as the return value, and the tag and point reach it
    // unchanged.
    EXPECT_EQ(rb->HandleCollision(nullptr, 3, -0.1f, Vec3_t{1, 2, 3}), 1);
    ASSERT_EQ(EntityCollisions().size(), 1u);
    EXPECT_EQ(EntityCollisions()[0].tag, 3);
    EXPECT_EQ(EntityCollisions()[0].point.vz, 3.0f);

    PhysRep* ph = Phantom(f, nullptr, Vector3(5, 0, 0));
    EXPECT_EQ(Body(ph)->mState & qk::physics::STATE_FILTER, u32(qk::physics::STATIC_BODY));
    // The phantom answers 1 by itself. The record of entity collisions stays at one entry, so no
    // entity was asked.
    EXPECT_EQ(ph->HandleCollision(rb, -1, 0, Vec3_t{}), 1);
    EXPECT_EQ(EntityCollisions().size(), 1u);
}

TEST_F(PhysRepTest, DestructionTakesTheAssemblyOutOfTheWorld) {
    PhysicsAssemblyFactory* f = Factory(BoxDefinition({{}, {}}));
    const u32 assemblies = World()->m_assemblyCount, parts = World()->m_partCount;
    PhysRep* rep = new PhysRepRB(f, qk::physics::ACTIVE_BODY);
    ASSERT_NE(rep->mPhysRep, nullptr);
    // The indices are read now because the assembly cannot be read after the delete; they are then
    // used to look at the slots it left.
    const u32 a = rep->mPhysRep->m_worldIndex;
    const u32 p0 = rep->mPhysRep->Part(0)->m_worldIndex, p1 = rep->mPhysRep->Part(1)->m_worldIndex;
    EXPECT_EQ(World()->m_assemblyCount, assemblies + 1);
    EXPECT_EQ(World()->m_partCount, parts + 2);
    delete rep;
    EXPECT_EQ(World()->m_assemblyCount, assemblies);
    EXPECT_EQ(World()->m_partCount, parts);
    EXPECT_FALSE(World()->m_assemblyAlloc.GetBit(a));
    for (const u32 p : {p0, p1}) {
        EXPECT_FALSE(World()->m_alloc.GetBit(p));
        EXPECT_FALSE(World()->m_dirty.GetBit(p));
    }
}

TEST_F(PhysRepTest, ConstructorsThatGetNoAssemblyLeaveAnEmptyRepresentation) {
    // Keeps the text before the definition record and adds the closing record, so the archive
    // loads with a volume but nothing to build an assembly from.
    const std::string noDefinition =
        BoxDefinition({{}}).substr(0, BoxDefinition({{}}).find("record 0x40007")) +
        "record 0x40009 1 1 \"\"\n";
    PhysicsAssemblyFactory* empty = Factory(noDefinition);
    PhysicsAssemblyFactory* good = Factory(BoxText(0.5f, 0.5f, 0.5f));
    const u32 assemblies = World()->m_assemblyCount;
    TestCar car;
    const struct {
        const char* name;
        PhysicsAssemblyFactory* factory;
        bool noWorld;
    } cases[] = {
        {"no factory", nullptr, false}, {"no definition", empty, false}, {"world refuses", good, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld* w = Manager()->m_world;
        // With the world taken out, the manager cannot insert the assembly. It is put back right
        // after the constructors, since the later checks and the teardown work with it.
        if (c.noWorld) Manager()->m_world = nullptr;
        // Owning pointers make the destructors run at the end of each case, which tests them on
        // representations without an assembly as well.
        std::unique_ptr<PhysRep> rb(new PhysRepRB(c.factory, qk::physics::ACTIVE_BODY));
        std::unique_ptr<PhysRep> ph(new PhysRepPhantom(c.factory));
        Manager()->m_world = w;
        for (PhysRep* r : {rb.get(), ph.get()}) {
            EXPECT_EQ(r->mPhysRep, nullptr);
            const Vec4_t p{1, 2, 3, 1};
            // With no assembly the setters must do nothing, and the getters answer as if at the
            // origin with no rotation.
            r->SetPos(&p);
            r->SetLinearVel(&p);
            r->SetIsSupported(1);
            r->Bind(&car);
            EXPECT_EQ(r->IsSupported(), 0);
            EXPECT_EQ(r->SetSpy(1), 0);
            const Vec4_t g = r->GetPos();
            EXPECT_EQ(g.vx, 0.0f);
            EXPECT_EQ(g.vw, 1.0f);
            EXPECT_EQ(r->GetOrientCar().vz, 0);
        }
        // Binding to the car does not help the rigid representation, which answers 0 without
        // telling the entity. The phantom's 1 does not depend on an assembly.
        EXPECT_EQ(rb->HandleCollision(nullptr, 1, 0, Vec3_t{}), 0);
        EXPECT_EQ(ph->HandleCollision(nullptr, 1, 0, Vec3_t{}), 1);
        EXPECT_EQ(World()->m_assemblyCount, assemblies);
    }
    EXPECT_TRUE(EntityCollisions().empty());
}
