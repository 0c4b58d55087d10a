// The car and tracks of the built disc in the real physics world: cars
// dropped on the grid settle on the road and stay supported; the fixture
// soup's steep, wall and death surfaces never hold a car up; line queries
// agree with a brute-force test over the cooked triangles.
#include "contact_support.h"

#include <cmath>
#include <filesystem>
#include <random>

#include "Resource.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "qkmeshlib.h"
#include "track/ptrack.h"

using namespace physicstest;

namespace {

// Feet per metre. Game positions are in feet with z up, physics positions in metres with y up, so
// a physics point (x, y, z) is the game point (x, -z, y) times this factor.
constexpr float kFt = 3.28084f;

// The caller closes the returned file. Overwriting lets one test open the same disc file more than
// once.
void* OpenDiscFile(const std::string& name) {
    std::filesystem::copy_file(std::string(GAME_DISC_DIR) + "/" + name, ScratchDir() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    return ResOpenDevice(name.c_str(), 44);
}

// Keeps one car factory for all cars of a test. Tests place cars through Car and drive them with
// Tick, which uses each entity's read-back as the state carried from one tick to the next.
class DiscWorld : public ContactTest {
  public:
    // The base set-up comes first because the manager is used right after it. A failed ASSERT in
    // here keeps the test body from running, so tests may use the car factory unchecked.
    void SetUp() override {
        ContactTest::SetUp();
        void* cars = OpenDiscFile("cardata.dat");
        ASSERT_NE(cars, nullptr);
        car = Manager()->CreatePhysicsAssemblyFactoryFromResource(cars, 8);
        ResClose(cars);
        m_factories.push_back(car);
        ASSERT_NE(car->mpaAssemblyDefinition, nullptr);
    }
    // The sample track's collision entry, added static, boxes refreshed.
    qk::physics::Assembly* AddTrack(u32 id) {
        // The id is the resource index in the collision file. Null comes back when the assembly
        // cannot be made or added, so callers must check the result before querying the track.
        void* file = OpenDiscFile("tk_collision.dat");
        EXPECT_NE(file, nullptr);
        PhysicsAssemblyFactory* f = Manager()->CreatePhysicsAssemblyFactoryFromResource(file, s32(id));
        ResClose(file);
        m_factories.push_back(f);
        qk::physics::Assembly* t = f->CreatePhysicsAssembly();
        EXPECT_NE(t, nullptr);
        if (!t || !Manager()->AddPhysRep(t, qk::physics::STATIC_BODY)) return nullptr;
        m_assemblies.push_back(t);
        // Without this the line queries that follow directly would run against boxes from before
        // the track was added.
        Manager()->UpdateOctree();
        return t;
    }
    // A car bound to its entity with its base at the game point p.
    PhysRep* Car(TestCar& entity, const Vec3_t& p) {
        // The representation is made at the origin and is not moved here. The start point goes
        // into the entity's read-back, and the first Tick pushes it into the physics.
        PhysRep* rep = Rigid(car, nullptr, Vector3(0, 0, 0));
        entity.rep = rep;
        rep->Reset();
        rep->Bind(&entity);
        EntityReadBack& rb = EntityReadBackOf(&entity);
        rb.pos = Vec4_t{p.vx, p.vy, p.vz, 1};
        rb.orient = Orient3_t{0, 0, 0};
        rb.vel = Vec4_t{0, 0, 0, 1};
        return rep;
    }
    // One race tick: each car's state pushed as the car update pushes it
    // (extra velocity in game units added), supported flags cleared, the
    // step, then the entities' read-back.
    void Tick(std::vector<TestCar*> cars, std::vector<Vec4_t> push = {}) {
        // Cars and pushes are paired by index; a car past the end of the push list gets no extra
        // velocity.
        for (size_t i = 0; i < cars.size(); ++i) {
            PhysRep* rep = cars[i]->rep;
            EntityReadBack& rb = EntityReadBackOf(cars[i]);
            // A copy, so the push is not written into the read-back directly. It still carries
            // over, because the velocity after the step is read back and the next tick adds the
            // push again.
            Vec4_t v = rb.vel;
            if (i < push.size()) {
                v.vx += push[i].vx;
                v.vy += push[i].vy;
                v.vz += push[i].vz;
            }
            // Spin is set to zero on every tick, so only the orientation carries a car's turning
            // over to the next one.
            const Vec4_t w{0, 0, 0, 1};
            rep->SetPos(&rb.pos);
            rep->SetOrientCar(rb.orient);
            rep->SetLinearVel(&v);
            rep->SetAngularVel(&w);
            // Cleared before the step, so that a set flag afterwards comes from this tick and not
            // from an earlier landing.
            rep->SetIsSupported(0);
        }
        Manager()->UpdateFrame();
        // Must follow the step: Process copies position, orientation and velocity out of the
        // representation, and the next Tick starts from those copies.
        for (TestCar* c : cars)
            c->Process(1, GameEntity::PROCESS_PHYSICS);
    }
    // The car box's lowest point, game feet.
    float Base(PhysRep* rep) {
        // Takes the bounding box of the part's volume under its current transform, so a tilted car
        // is measured at its lowest corner. Physics y is up, hence min.y, turned into feet.
        const qk::physics::Part* part = rep->mPhysRep->Part(0);
        const qk::physics::Matrix44Affine t = part->GetTransform();
        qk::collision::AABBox box;
        EXPECT_TRUE(part->GetVolume()->GetBBox(&t, 1, box));
        return box.m_min.y * kFt;
    }
    PhysicsAssemblyFactory* car = nullptr;
};

// Leaves out the fourth component, which the cars' start state sets to 1 and which would otherwise
// count as motion.
float Speed(const Vec4_t& v) {
    return std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
}

} // namespace

TEST_F(DiscWorld, CarsDroppedOnTheGridSettleSupported) {
    std::vector<mkdisc::Bytes> entries;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &entries, &err)) << err;
    mktrack::Decoded oval;
    ASSERT_TRUE(mktrack::Decode(entries[0], false, &oval, &err)) << err;
    // Slot 11 is used below, so at least twelve grid positions must exist.
    ASSERT_GE(oval.hdr->NumIntroPos, 12u);
    ASSERT_TRUE(AddTrack(0));
    TestCar cars[2];
    PhysRep* reps[2];
    const u32 slots[2] = {0, 11};
    for (int i = 0; i < 2; ++i) {
        Vec3_t p = oval.hdr->pCarIntroPos[slots[i]].Pos;
        // A vertical segment of 200 ft around the grid position finds the road height, so the drop
        // does not depend on how high the stored position lies.
        Vec3_t from{p.vx, p.vy, p.vz + 100}, to{p.vx, p.vy, p.vz - 100};
        LineQueryResult ground;
        ASSERT_TRUE(Manager()->LineQuery(&from, &to, &ground, 0, nullptr, 1, 0, 1));
        // kFt feet are one metre, so each car's base starts 1 m over the road found beneath it.
        reps[i] = Car(cars[i], Vec3_t{p.vx, p.vy, ground.mPosition.vz + kFt});
    }
    for (int tick = 1; tick <= 120; ++tick) {
        Tick({&cars[0], &cars[1]});
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("slot " + std::to_string(slots[i]) + " tick " + std::to_string(tick));
            // The first 39 ticks are left for falling and landing. From tick 40 to 120 support is
            // required on every tick, so a car that bounces or flickers for a single tick fails.
            if (tick >= 40) {
                ASSERT_EQ(reps[i]->IsSupported(), 1);
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(slots[i]);
        const Vec4_t v = EntityReadBackOf(&cars[i]).vel;
        // The factor turns metres per second into the game's velocity unit, which puts the limit
        // at about 0.00055 units.
        EXPECT_LT(Speed(v), 0.01f * 0.054680664f) << "under 1 cm/s";
        const Vec4_t p = reps[i]->GetPos();
        // The road is looked up again at the final position, since the car may have moved a little
        // while settling.
        Vec3_t from{p.vx, p.vy, p.vz + 50}, to{p.vx, p.vy, p.vz - 50};
        LineQueryResult road;
        ASSERT_TRUE(Manager()->LineQuery(&from, &to, &road, 0, nullptr, 1, 0, 1));
        // The lowest point of the box must be within 1 cm of the road, which is about 0.033 ft, so
        // both sinking in and hovering are caught.
        EXPECT_NEAR(Base(reps[i]), road.mPosition.vz, 0.01f * kFt);
        // One read-back per tick shows that the state above comes from the last step.
        EXPECT_EQ(EntityReadBackOf(&cars[i]).steps, 120u);
    }
}

TEST_F(DiscWorld, OnlyLevelEnoughGroundThatIsNotAWallHoldsACarUp) {
    // The quads lie apart from one another, so each car below meets only the surface it was placed
    // at. The last argument of AddQuad is the surface id.
    std::vector<Tri> soup;
    // The corner order decides the facing: the cross product of the first two edges, (0, 0, 40)
    // and (40, 0, 0), is (0, 1600, 0), so this ground faces up.
    AddQuad(soup, Vector3(-20, 0, -20), Vector3(-20, 0, 20), Vector3(20, 0, 20), Vector3(20, 0, -20), 0);
    // A ramp 10 m long rises 10 * tan: about 8.4 m at 40 degrees and 11.9 m at 50. The two angles
    // enclose the slope limit for support.
    const float t40 = std::tan(40.0f * 3.14159265f / 180.0f), t50 = std::tan(50.0f * 3.14159265f / 180.0f);
    AddQuad(soup, Vector3(30, 0, -5), Vector3(30, 0, 5), Vector3(40, 10 * t40, 5), Vector3(40, 10 * t40, -5),
            0);
    AddQuad(soup, Vector3(50, 0, -5), Vector3(50, 0, 5), Vector3(60, 10 * t50, 5), Vector3(60, 10 * t50, -5),
            0);
    AddQuad(soup, Vector3(-40, 0, -5), Vector3(-40, 0, 5), Vector3(-30, 0, 5), Vector3(-30, 0, -5), 9);
    // The strip faces the car at smaller z and reaches from 10 m down to -50 m, so a falling car
    // stays in front of it. The ground quad ends at z = 20, so nothing lies under that car.
    AddQuad(soup, Vector3(-10, -50, 30), Vector3(-10, 10, 30), Vector3(10, 10, 30), Vector3(10, -50, 30), 9);
    AddQuad(soup, Vector3(5, 5, 5), Vector3(5, 5, 15), Vector3(15, 5, 15), Vector3(15, 5, 5), 1);
    ASSERT_TRUE(Insert(Track(soup, "fixture"), 0, 0, 0, qk::physics::STATIC_BODY));
    Manager()->UpdateOctree();
    // Game points over the physics (x, z), the base at physics height y.
    const auto over = [](float x, float y, float z) { return Vec3_t{x * kFt, -z * kFt, y * kFt}; };
    // Ramp cars start over the middle of the slope: at x = 35 the 40-degree surface is 5 * t40,
    // about 4.2 m high, and the base is put 1.5 m above that.
    const struct {
        const char* name;
        Vec3_t at;
        bool supports;
    } cases[] = {
        {"road", over(-10, 0.3f, -10), true},
        {"40-degree ramp", over(35, 5 * t40 + 1.5f, 0), true},
        {"50-degree ramp", over(55, 5 * t50 + 1.5f, 0), false},
        {"level wall patch", over(-35, 0.3f, 0), false},
        {"wall strip, pressed in the air", over(0, 5, 27.5f), false},
    };
    const size_t n = std::size(cases);
    // Sized once and not grown afterwards, because the list and the representations keep pointers
    // to its elements.
    std::vector<TestCar> cars(n);
    std::vector<TestCar*> list;
    std::vector<PhysRep*> reps;
    for (size_t i = 0; i < n; ++i) {
        reps.push_back(Car(cars[i], cases[i].at));
        list.push_back(&cars[i]);
    }
    // The wall car is pushed at 5 m/s towards the wall (physics +Z is game -y).
    std::vector<Vec4_t> push(n, Vec4_t{0, 0, 0, 0});
    // Index n - 1 is the wall strip case, which therefore has to stay the last row of the table.
    push[n - 1].vy = -5 * 0.054680664f;
    // Remembers support on any tick. For the surfaces that must not hold a car, even one supported
    // tick is a failure.
    std::vector<bool> ever(n, false);
    for (int tick = 1; tick <= 45; ++tick) {
        Tick(list, push);
        for (size_t i = 0; i < n; ++i)
            if (reps[i]->IsSupported()) ever[i] = true;
    }
    // A car that missed the wall would also be unsupported, so the wall case means something only
    // if a wall contact was reported for it.
    bool heardWall = false;
    for (const EntityCollisionCall& c : EntityCollisions())
        if (c.self == &cars[n - 1] && SurfaceTypeFromSurfaceId(u32(c.tag)) == SURFACE_TYPE_WALL)
            heardWall = true;
    EXPECT_TRUE(heardWall);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(ever[i], cases[i].supports) << cases[i].name;
}

// The bottle rocket rides 6 ft over the ground and hits the car it follows
// only by touching it (a contact closer than 0.1 m): the disc's missile
// over a car on the ground touches its roof; beside it, nothing.
TEST_F(DiscWorld, TheDiscsRocketAtItsRideHeightTouchesTheCarBelow) {
    void* items = OpenDiscFile("item_objects.dat");
    ASSERT_NE(items, nullptr);
    PhysicsAssemblyFactory* missile = Manager()->CreatePhysicsAssemblyFactoryFromResource(items, 9);
    ResClose(items);
    ASSERT_NE(missile, nullptr);
    m_factories.push_back(missile);
    // The car is 2 m wide, so its side is about 3.28 ft from the middle: a rocket 3 ft out is
    // still over the roof, one 9 ft out is well clear.
    const struct {
        const char* name;
        float side; // feet beside the car
        bool touches;
    } cases[] = {
        {"over the car", 0.0f, true}, {"over the car's edge", 3.0f, true}, {"beside it", 9.0f, false}};
    for (const auto& c : cases) {
        // Comes before the two entities are made: it drops the contacts of the previous row, which
        // would otherwise count for this one, and replaces the entity manager.
        EntityDoublesReset();
        TestCar carEntity, rocket;
        Car(carEntity, Vec3_t{0, 0, 0});
        // Placed directly in physics metres. The rocket is not passed to Tick, so its state is
        // neither pushed nor read back, and the single step tests it where it was put.
        rocket.rep = Rigid(missile, &rocket, Vector3(c.side / kFt, 6.0f / kFt, 0));
        Tick({&carEntity});
        bool touched = false;
        // Either of the two may be the one that receives the call. Contacts reported at 0.1 m or
        // more are near misses and do not count as touching.
        for (const EntityCollisionCall& call : EntityCollisions())
            if (((call.self == &rocket && call.other == &carEntity) ||
                 (call.self == &carEntity && call.other == &rocket)) &&
                call.distance < 0.1f)
                touched = true;
        EXPECT_EQ(touched, c.touches) << c.name;
        m_reps.pop_back(); // out of the world before their entities go
        m_reps.pop_back();
    }
}

TEST_F(DiscWorld, CarPushedIntoTheOvalsOuterWallStaysOnTheRoad) {
    std::vector<mkdisc::Bytes> entries;
    std::vector<std::vector<mktrack::Triangle>> soups;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &entries, &err, nullptr, &soups)) << err;
    // Track 0 must be the same oval as soups[0], because the wall is chosen from the soup and then
    // met in the world.
    ASSERT_TRUE(AddTrack(0));
    // The wall triangle farthest from the oval's middle, at its lowest.
    const mktrack::Triangle* wall = nullptr;
    float best = -1;
    for (const mktrack::Triangle& t : soups[0]) {
        if (SurfaceTypeFromSurfaceId(t.surface) != SURFACE_TYPE_WALL) continue;
        // The distance along z decides, and the small height term only breaks ties: of two walls
        // equally far out, one whose first corner is 4 m lower scores 0.004 more and wins.
        const float d = std::fabs(t.v[0].vz) + 1e-3f * -t.v[0].vy;
        if (d > best) {
            best = d;
            wall = &t;
        }
    }
    ASSERT_NE(wall, nullptr);
    const Vector3 a(wall->v[0].vx, wall->v[0].vy, wall->v[0].vz),
        b(wall->v[1].vx, wall->v[1].vy, wall->v[1].vz), c(wall->v[2].vx, wall->v[2].vy, wall->v[2].vz);
    // The height part is dropped before normalizing, so that a leaning wall still gives a level
    // direction of length 1.
    Vector3 n = qk::math::fpu::Cross(b - a, c - b);
    n.y = 0;
    n = qk::math::fpu::Normalize(n);
    const Vector3 mid = (a + b + c) / 3.0f;
    // Facing the road: towards the oval's middle.
    if (qk::math::fpu::Dot(n, Vector3(-mid.x, 0, -mid.z)) < 0) n = -n;
    // Three metres from the wall on its road side, where the segment below has to find the road.
    const Vector3 at = mid + n * 3.0f;
    Vec3_t from{at.x * kFt, -at.z * kFt, 100}, to{at.x * kFt, -at.z * kFt, -100};
    LineQueryResult road;
    ASSERT_TRUE(Manager()->LineQuery(&from, &to, &road, 0, nullptr, 1, 0, 1));
    TestCar entity;
    // The base starts 10 cm over the road, so the car lands soon after it begins to be pushed.
    PhysRep* rep = Car(entity, Vec3_t{from.vx, from.vy, road.mPosition.vz + 0.1f * kFt});
    // 3 m/s into the wall, every tick.
    const Vec4_t push{-n.x * 3 * 0.054680664f, n.z * 3 * 0.054680664f, 0, 0};
    bool heardWall = false;
    for (int tick = 1; tick <= 90; ++tick) {
        Tick({&entity}, {push});
        if (tick >= 40) {
            ASSERT_EQ(rep->IsSupported(), 1) << tick;
        }
    }
    // Negative tags are passed over before the conversion to unsigned, which would turn -1 into a
    // huge surface id.
    for (const EntityCollisionCall& call : EntityCollisions())
        if (call.tag >= 0 && SurfaceTypeFromSurfaceId(u32(call.tag)) == SURFACE_TYPE_WALL) heardWall = true;
    // Staying supported proves nothing about the wall unless the car reached it.
    EXPECT_TRUE(heardWall);
}

namespace {

// Hits have fractions up to 1, so the initial 2 stands for no hit and also loses to any real hit
// in the comparison for the nearest.
struct BruteHit {
    double t = 2;
    u32 surface = 0;
    Vec3_t normal{};
    double edge = 0; // distance of the hit from the triangle's nearest edge, ft
};

// Segment against every triangle's front face (a thin segment sees no back
// faces), in double precision.
BruteHit Brute(const std::vector<qkmesh::Triangle>& feet, const Vec3_t& s, const Vec3_t& e) {
    BruteHit best;
    const double d[3] = {double(e.vx) - s.vx, double(e.vy) - s.vy, double(e.vz) - s.vz};
    for (const qkmesh::Triangle& t : feet) {
        double v[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                v[i][k] = t.v[i][k];
        double e1[3], e2[3], p[3], q[3], o[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = v[1][k] - v[0][k];
            e2[k] = v[2][k] - v[0][k];
        }
        const auto cross = [](const double* a, const double* b, double* r) {
            r[0] = a[1] * b[2] - a[2] * b[1];
            r[1] = a[2] * b[0] - a[0] * b[2];
            r[2] = a[0] * b[1] - a[1] * b[0];
        };
        const auto dot = [](const double* a, const double* b) {
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        };
        cross(d, e2, p);
        // Positive when the segment runs against the normal of e1 x e2. With e1 = (1, 0, 0), e2 =
        // (0, 1, 0) and d = (0, 0, -1) it is 1. Back faces give a negative value and parallel
        // segments zero, and both are skipped.
        const double det = dot(e1, p);
        if (!(det > 1e-12)) continue;
        o[0] = s.vx - v[0][0];
        o[1] = s.vy - v[0][1];
        o[2] = s.vz - v[0][2];
        // The weight of corner 1; w below is that of corner 2, and corner 0 has the rest. Points
        // exactly on an edge count as inside.
        const double u = dot(o, p) / det;
        if (u < 0 || u > 1) continue;
        cross(o, e1, q);
        const double w = dot(d, q) / det;
        if (w < 0 || u + w > 1) continue;
        const double k = dot(e2, q) / det;
        // The lower bound is single-precision epsilon, so a segment that starts on a surface does
        // not hit it there.
        if (k <= 1.1920929e-7 || k > 1 || k >= best.t) continue;
        best.t = k;
        best.surface = t.surface;
        double n[3];
        cross(e1, e2, n);
        const double len = std::sqrt(dot(n, n));
        best.normal = Vec3_t{float(n[0] / len), float(n[1] / len), float(n[2] / len)};
        const double scale = std::sqrt(std::max(dot(e1, e1), dot(e2, e2)));
        // The smallest of the three corner weights is zero on an edge. Multiplied by the longer
        // edge at corner 0 it estimates the distance: a weight of 0.1 with a 20 ft edge gives 2
        // ft.
        best.edge = std::min({u, w, 1 - u - w}) * scale;
    }
    return best;
}

} // namespace

TEST_F(DiscWorld, LineQueriesAgreeWithABruteForceTestOnEverySampleTrack) {
    std::vector<mkdisc::Bytes> entries, collision;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &entries, &err, &collision)) << err;
    // A fixed seed repeats the same probes on each run, so the index in a failure message can be
    // found again.
    std::mt19937 rng(47);
    for (u32 id = 0; id < collision.size(); ++id) {
        SCOPED_TRACE("track " + std::to_string(id));
        qkmesh::CookedMesh cooked;
        ASSERT_TRUE(qkmesh::ReadArchive(collision[id], cooked, err)) << err;
        // The reference triangles come from the cooked archive itself and not from the source
        // soup, whose floats may differ slightly.
        std::vector<qkmesh::Triangle> feet = qkmesh::Decode(cooked);
        // Turns the triangles into game feet in place. The change of axes is a pure rotation, so
        // the corner order still gives the front face.
        for (qkmesh::Triangle& t : feet)
            for (Vector3& v : t.v)
                v = Vector3(v.x * kFt, -v.z * kFt, v.y * kFt);
        qk::physics::Assembly* track = AddTrack(id);
        ASSERT_NE(track, nullptr);
        // Points over random triangles (walls and road alike), so most probes meet the track.
        std::uniform_int_distribution<size_t> pick(0, feet.size() - 1);
        std::uniform_real_distribution<float> unit(-1, 1), bary(0, 1);
        // Picks a point on a random triangle and moves it by up to 2 ft in x and y, so some probes
        // fall close to or beyond an edge. The height is returned as 0 for the caller to fill in.
        const auto somewhere = [&]() {
            const qkmesh::Triangle& t = feet[pick(rng)];
            float u = bary(rng), w = bary(rng);
            // Folds the outer half of the square back into the triangle: 0.8 and 0.7 become 0.2
            // and 0.3, and the points stay evenly spread.
            if (u + w > 1) {
                u = 1 - u;
                w = 1 - w;
            }
            const Vector3 p = t.v[0] + (t.v[1] - t.v[0]) * u + (t.v[2] - t.v[0]) * w;
            return Vec3_t{p.x + 2 * unit(rng), p.y + 2 * unit(rng), 0};
        };
        u32 hits = 0;
        for (int i = 0; i < 400; ++i) {
            Vec3_t s = somewhere(), e;
            // Even probes are long vertical drops, odd ones are short and slanted, so both steep
            // and shallow hits are compared.
            if (i % 2 == 0) {
                s.vz = 200;
                e = Vec3_t{s.vx, s.vy, -300};
            } else {
                // A 50-ft segment from just above the ground.
                Vec3_t down{s.vx, s.vy, -300}, up{s.vx, s.vy, 200};
                LineQueryResult g;
                // Starts 5 ft above the ground found there, or at height 5 when there is no ground
                // under the point.
                s.vz = Manager()->LineQuery(&up, &down, &g, 0, nullptr, 0, 0, 0) ? g.mPosition.vz + 5 : 5;
                // The shift puts the vertical part between -1.5 and 0.5, so most segments lead
                // down to the road while some climb.
                Vec3_t d{unit(rng), unit(rng), unit(rng) - 0.5f};
                const float l = std::sqrt(d.vx * d.vx + d.vy * d.vy + d.vz * d.vz);
                e = Vec3_t{s.vx + 50 * d.vx / l, s.vy + 50 * d.vy / l, s.vz + 50 * d.vz / l};
            }
            LineQueryResult r;
            const u8 hit = Manager()->LineQuery(&s, &e, &r, 0, nullptr, 0, 0, 0);
            const BruteHit want = Brute(feet, s, e);
            // Misses are compared as well as hits; a disagreement stops the track, since the
            // details below would mean nothing.
            ASSERT_EQ(hit != 0, want.t <= 1) << i;
            if (!hit) continue;
            ++hits;
            // The world is single precision: a shallow hit's fraction moves
            // with the surface by 1 / cos of its angle.
            const Vec3_t d{e.vx - s.vx, e.vy - s.vy, e.vz - s.vz};
            const float cosine =
                std::fabs(d.vx * want.normal.vx + d.vy * want.normal.vy + d.vz * want.normal.vz) /
                std::sqrt(d.vx * d.vx + d.vy * d.vy + d.vz * d.vz);
            // A head-on hit is allowed 1e-5 and the allowance grows as the angle gets shallower,
            // up to 5e-5, where the floor of 0.2 stops it.
            EXPECT_NEAR(r.mPercent, want.t, 1e-5 / std::max(cosine, 0.2f)) << i;
            EXPECT_EQ(r.mSurfaceId, want.surface) << i;
            // A normal is the cross product of single-precision edges of
            // triangles up to a kilometre from the origin: a few units in
            // the fifth decimal.
            if (want.edge > 1e-2) {
                // Compared only for hits clear of an edge, as right beside one the rounding may
                // select the neighbouring triangle with its own normal.
                EXPECT_NEAR(r.mNormal.vx, want.normal.vx, 3e-5f) << i;
                EXPECT_NEAR(r.mNormal.vy, want.normal.vy, 3e-5f) << i;
                EXPECT_NEAR(r.mNormal.vz, want.normal.vz, 3e-5f) << i;
            }
        }
        // More than a quarter of the 400 probes must hit, so the agreement cannot rest on misses
        // alone.
        EXPECT_GT(hits, 100u);
        // The next track is queried alone; a track left behind would give hits that its
        // brute-force list lacks.
        Remove(track);
    }
}
