// Line queries in game units over a small world: the road, a death plane
// above part of it, a wall strip, boxes of entities and plain boxes.
#include "contact_support.h"

#include <cfloat>

#include "physics/PhysicsWorldLineQuery.h"

using namespace physicstest;

namespace {

// Road at y 0 (50 m around the origin), a death plane 3 m up over x 10..20,
// a wall strip of surface 9 at x -30 facing the origin.
std::vector<Tri> Scene() {
    std::vector<Tri> s;
    AddQuad(s, Vector3(-50, 0, -50), Vector3(-50, 0, 50), Vector3(50, 0, 50), Vector3(50, 0, -50), 0);
    AddQuad(s, Vector3(10, 3, -5), Vector3(10, 3, 5), Vector3(20, 3, 5), Vector3(20, 3, -5), 1);
    AddQuad(s, Vector3(-30, -1, -5), Vector3(-30, 5, -5), Vector3(-30, 5, 5), Vector3(-30, -1, 5), 9);
    return s;
}

// A game point over the physics point (x, -, z) at game height h.
Vec3_t Over(float x, float z, float h) {
    return Vec3_t{x / 0.3048f, -z / 0.3048f, h};
}

class LineQueryTest : public ContactTest {
  public:
    void SetUp() override {
        ContactTest::SetUp();
        track = Insert(Track(Scene()), 0, 0, 0, qk::physics::STATIC_BODY);
        ASSERT_NE(track, nullptr);
    }
    u8 Query(Vec3_t from, Vec3_t to, std::vector<qk::physics::Assembly*> exclude = {}, u8 entities = 0,
             u8 death = 0, u8 walls = 0) {
        Manager()->UpdateOctree();
        r = LineQueryResult{{-1, -1, -1}, {-1, -1, -1}, -1, 77};
        return Manager()->LineQuery(&from, &to, &r, u32(exclude.size()), exclude.data(), entities, death,
                                    walls);
    }
    qk::physics::Assembly* track = nullptr;
    LineQueryResult r;
};

} // namespace

TEST_F(LineQueryTest, VerticalProbeOverTheRoad) {
    ASSERT_EQ(Query(Vec3_t{0, 0, 200}, Vec3_t{0, 0, -300}), 1);
    EXPECT_NEAR(r.mPercent, 0.4f, 1e-6f);
    EXPECT_NEAR(r.mPosition.vx, 0.0f, 1e-4f);
    EXPECT_NEAR(r.mPosition.vy, 0.0f, 1e-4f);
    EXPECT_NEAR(r.mPosition.vz, 0.0f, 1e-4f);
    EXPECT_NEAR(r.mNormal.vx, 0.0f, 1e-6f);
    EXPECT_NEAR(r.mNormal.vy, 0.0f, 1e-6f);
    EXPECT_NEAR(r.mNormal.vz, 1.0f, 1e-6f);
    EXPECT_EQ(r.mSurfaceId, 0u);
}

TEST_F(LineQueryTest, DeathPlaneAndWallsCanBeLookedThrough) {
    const Vec3_t above = Over(15, 0, 200), below = Over(15, 0, -300);
    ASSERT_EQ(Query(above, below), 1);
    EXPECT_EQ(r.mSurfaceId, 1u);
    EXPECT_NEAR(r.mPosition.vz, 3.0f / 0.3048f, 1e-3f);
    // Looked through, or started on, it hides nothing below it on its part.
    ASSERT_EQ(Query(above, below, {}, 0, 1), 1);
    EXPECT_EQ(r.mSurfaceId, 0u);
    EXPECT_NEAR(r.mPosition.vz, 0.0f, 1e-3f);
    ASSERT_EQ(Query(Over(15, 0, 3 / 0.3048f), below), 1);
    EXPECT_EQ(r.mSurfaceId, 0u);

    // Level with the wall's middle, towards it.
    const Vec3_t from = Over(0, 0, 1 / 0.3048f), to = Over(-45, 0, 1 / 0.3048f);
    ASSERT_EQ(Query(from, to), 1);
    EXPECT_EQ(r.mSurfaceId, 9u);
    EXPECT_NEAR(r.mPosition.vx, -30 / 0.3048f, 1e-3f);
    EXPECT_NEAR(r.mNormal.vx, 1.0f, 1e-6f);
    EXPECT_EQ(Query(from, to, {}, 0, 0, 1), 0);
}

TEST_F(LineQueryTest, ExclusionsAndEntities) {
    TestCar car;
    PhysRep* rep = Rigid(Factory(BoxText(0.5f, 0.5f, 0.5f, 4)), &car, Vector3(0, 5, 0));
    PhysRep* unbound = Rigid(Factory(BoxText(0.5f, 0.5f, 0.5f, 6)), nullptr, Vector3(5, 5, 0));
    const Vec3_t top{0, 0, 200}, bottom{0, 0, -300};
    const struct {
        const char* name;
        Vec3_t from;
        std::vector<qk::physics::Assembly*> exclude;
        u8 entities;
        u8 hit;
        u32 surface;
    } cases[] = {
        {"the car's box first", top, {}, 0, 1, 4},
        {"car excluded", top, {rep->mPhysRep}, 0, 1, 0},
        {"entities ignored", top, {}, 1, 1, 0},
        {"every entry compared", top, {unbound->mPhysRep, track, rep->mPhysRep}, 0, 0, 0},
        {"a body without an entity is kept", Over(5, 0, 200), {}, 1, 1, 6},
        {"the only hit excluded", Over(5, 0, 200), {unbound->mPhysRep, track}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3_t to{c.from.vx, c.from.vy, bottom.vz};
        ASSERT_EQ(Query(c.from, to, c.exclude, c.entities), c.hit);
        if (c.hit) {
            EXPECT_EQ(r.mSurfaceId, c.surface);
        }
    }
}

TEST_F(LineQueryTest, EqualDistancesGoToTheLowerAssemblyThenTheEarlierPart) {
    // Two plain boxes in one place: the first inserted has the lower index.
    qk::physics::Assembly* first =
        Insert(Factory(BoxText(0.5f, 0.5f, 0.5f, 3)), 20, 5, 20, qk::physics::STATIC_BODY);
    qk::physics::Assembly* second =
        Insert(Factory(BoxText(0.5f, 0.5f, 0.5f, 2)), 20, 5, 20, qk::physics::STATIC_BODY);
    ASSERT_TRUE(first && second);
    ASSERT_LT(first->m_worldIndex, second->m_worldIndex);
    ASSERT_EQ(Query(Over(20, 20, 200), Over(20, 20, -300)), 1);
    EXPECT_EQ(r.mSurfaceId, 3u);

    // Two parts of one assembly in one place: the first part.
    std::string text = BoxDefinition({{}, {}});
    text.replace(text.find("surfaceID 0"), 11, "surfaceID 5");
    text.replace(text.find("surfaceID 0"), 11, "surfaceID 8");
    qk::physics::Assembly* pair = Insert(Factory(text), -20, 5, 20, qk::physics::STATIC_BODY);
    ASSERT_TRUE(pair);
    pair->Part(1)->m_partTM.wAxis = pair->Part(0)->m_partTM.wAxis;
    pair->Part(1)->m_body->mCom = pair->Part(0)->m_body->mCom;
    World()->m_dirty.SetBit(pair->Part(1)->m_worldIndex);
    ASSERT_EQ(Query(Over(-20, 20, 200), Over(-20, 20, -300)), 1);
    EXPECT_EQ(r.mSurfaceId, 5u);
}

// The mesh's own volume carries a surface id too: a triangle of surface 0
// reports the volume's id, yet the death and wall filters judged the
// triangle's 0 and let it through.
TEST_F(LineQueryTest, SurfaceIdZeroIsReportedAsTheVolumesId) {
    const struct {
        u32 volume;
        u8 ignoreDeath, ignoreWalls;
    } cases[] = {{9, 0, 1}, {1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        std::string text = TrackText(Scene(), "tagged");
        text.replace(text.find("surfaceID 0"), 11, "surfaceID " + std::to_string(c.volume));
        qk::physics::Assembly* tagged =
            Insert(Factory(text, ScratchDir()), 0, 0, 0, qk::physics::STATIC_BODY);
        ASSERT_NE(tagged, nullptr);
        // Over the road (surface 0), the first track left out: the tagged one answers.
        ASSERT_EQ(Query(Over(0, 0, 200), Over(0, 0, -300), {track}, 0, c.ignoreDeath, c.ignoreWalls), 1);
        EXPECT_EQ(r.mSurfaceId, c.volume);
        // A triangle with its own surface keeps it.
        ASSERT_EQ(Query(Over(15, 0, 200), Over(15, 0, -300), {track}), 1);
        EXPECT_EQ(r.mSurfaceId, 1u);
        Remove(tagged);
    }
}

TEST_F(LineQueryTest, MissesWriteOnlyThePercent) {
    const struct {
        const char* name;
        Vec3_t from, to;
    } cases[] = {
        {"beside the world", Over(100, 0, 200), Over(100, 0, -300)},
        {"a start on the road", Vec3_t{0, 0, 0}, Vec3_t{0, 0, -100}},
        {"a start on the death plane", Over(15, 0, 3 / 0.3048f), Over(15, 0, 1)},
        {"above everything", Vec3_t{0, 0, 200}, Vec3_t{0, 0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Query(c.from, c.to), 0);
        EXPECT_EQ(r.mPercent, FLT_MAX);
        EXPECT_EQ(r.mPosition.vx, -1.0f);
        EXPECT_EQ(r.mNormal.vz, -1.0f);
        EXPECT_EQ(r.mSurfaceId, 77u);
    }
    // A manager without a world answers the same way.
    PhysicsWorld* w = Manager()->m_world;
    Manager()->m_world = nullptr;
    Vec3_t from{0, 0, 200}, to{0, 0, -300};
    r = LineQueryResult{{-1, -1, -1}, {-1, -1, -1}, -1, 77};
    EXPECT_EQ(Manager()->LineQuery(&from, &to, &r, 0, nullptr, 0, 0, 0), 0);
    Manager()->m_world = w;
    EXPECT_EQ(r.mPercent, FLT_MAX);
    EXPECT_EQ(r.mSurfaceId, 77u);
}

TEST_F(LineQueryTest, VerticalSegmentGetsAClipperEightMillimetresWide) {
    const Vector3 s(1.0f, 60.0f, 2.0f), e(1.0f, -90.0f, 2.0f);
    PhysicsWorldLineQuery q(World(), s, e, 0.0f);
    for (const int k : {0, 2}) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(q.m_lineClipper.m_origin[k], s[k] - 0.004f);
        EXPECT_NEAR(q.m_lineClipper.m_delta[k], 0.008f, 1e-6f);
        EXPECT_FLOAT_EQ(q.m_lineClipper.m_padding[k], 0.004f + 1e-6f * s[k]);
    }
    EXPECT_FLOAT_EQ(q.m_lineClipper.m_origin[1], 60.0f);
    EXPECT_FLOAT_EQ(q.m_lineClipper.m_delta[1], -150.0f);
    EXPECT_EQ(q.m_endParam, 1.0f);
    EXPECT_EQ(q.m_currentAssembly, nullptr);
    // The world holds only the track, and the segment crosses its box.
    Manager()->UpdateOctree();
    u32 id = 99;
    ASSERT_TRUE(q.GetNext(id));
    EXPECT_EQ(id, track->m_worldIndex);
    EXPECT_FALSE(q.GetNext(id));
}
