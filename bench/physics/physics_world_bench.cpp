// The game's world step against Bullet's: the sample oval's triangle soup,
// each triangle split in four until there are at least 20k, cooked as the
// track's collision archive, and 13 car boxes from the disc's car archive.
// They spend 60 ticks on the grid (12 grid slots and the pace slot), then
// 600 running round the oval as a pack at scripted speeds. Every tick each
// car is pushed as the car update pushes it: pose read back and set, a
// velocity along the oval at its lane and a yaw rate towards the oval's
// heading, the supported flag cleared; after the step, Activate.
//
// Ours: PhysicsManager::UpdateFrame over PhysRepRB cars, bound with no
// entity behind them. Bullet: btDiscreteDynamicsWorld, btDbvtBroadphase,
// btSequentialImpulseConstraintSolver at 5 iterations, a
// btBvhTriangleMeshShape over the same triangles (with Bullet's own
// internal-edge fix, and several points per box and triangle each step as
// our manifolds have), btBoxShape boxes of the car's size and mass (margin
// below), gravity -40, dt 1/60, friction and restitution 0, no
// deactivation. One script computes the pushes from each side's own state.
//
// Before timing both worlds run the scenario side by side. Timing means
// something only when both sides do the step's contact work on every tick,
// so on both sides every box, once landed, must touch the road on every
// tick (ours: supported; Bullet: a contact point with the road), its base
// may not rise more than 5 cm above the road (higher, it has left it) nor
// sink into it deeper than Bullet's box margin (within the margin Bullet
// takes the contact from the margin's rounding, as it is built to; deeper,
// from its penetration solver instead). Ours must also record no loss. The
// worst gaps each way are printed, and the contact points each side solves
// a step: ours keeps several points per box and road triangle (some 800 a
// step), Bullet's manifolds about 45, so the figures compare the same
// scenario stepped, with that much more contact work on our side. Then each side
// runs the scenario alone, the two taking turns for eight rounds, each step
// timed in thread CPU time; medians and 99th percentiles over every step
// are printed with the ratio (Bullet time / our time).
//
// Built without Bullet, the program says so and times our side alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AllocManager/AllocManager.h"
#include "Mem.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"
#include "qk/physics/simulation.h"
#include "terflib.h"

#ifdef HAVE_BULLET
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace {

using qk::physics::Vector3;
namespace fpu = qk::math::fpu;

constexpr u32 kCars = 13;
constexpr u32 kGridTicks = 60;
constexpr u32 kRunTicks = 600;
constexpr u32 kTicks = kGridTicks + kRunTicks;
constexpr u32 kMinTriangles = 20000;
constexpr u32 kRepeats = 5; // runs of each side under Google Benchmark
constexpr u32 kRounds = 8;  // rounds of one run of each side, for the per-step figures
constexpr float kFt = 3.28084f;
constexpr float kMpsToFtPerTick = 0.054680664f;
constexpr float kDt = 1.0f / 60;
// The car's box: half extents and mass terms as in the disc's car archive.
constexpr float kHalf[3] = {1.0f, 0.5f, 2.0f};
constexpr float kMass = 43.0f;
constexpr float kInvInertia[3] = {0.0164158687f, 0.0139534884f, 0.0558139535f};
// Bullet's box margin. It lies inside the box's half extents, so it only
// rounds the box's edges; at 1 cm, our contact padding, Bullet's boxes
// bounce off the mesh and leave the road band, at 10 cm they keep it.
// --bullet-margin M chooses another.
float g_margin = 0.1f;
constexpr float kRoadTolerance = 0.05f; // above the road
// Into the road: Bullet's box margin, no less than the band above.
float IntoTolerance() {
    return std::max(kRoadTolerance, g_margin);
}

void Die(const std::string& what) {
    std::fprintf(stderr, "physics_world_bench: %s\n", what.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------- the scene

// The oval as a stadium in physics metres: centre, long axis, half the
// straight; derived from the road triangles' box.
struct Stadium {
    Vector3 centre;
    Vector3 axis;
    float halfStraight = 0;
    float sense = 1; // the travel direction: +1 turns from +Y x r
};

struct Scene {
    std::vector<mktrack::Triangle> soup; // subdivided, physics metres
    std::vector<u8> trackArchive;
    std::vector<u8> carArchive;
    Vector3 grid[kCars]; // box centres at rest, 1 cm above the road
    Stadium oval;
    float lane[kCars];    // distance from the stadium's spine at the start
    float heading[kCars]; // the grid's yaw about +Y: the box's Z axis along the way round
};

Vector3 V(const Vec3_t& v) {
    return Vector3(v.vx, v.vy, v.vz);
}

// Splits every triangle into four at its edge midpoints; a shared edge
// splits at the same point on both sides.
std::vector<mktrack::Triangle> Subdivide(const std::vector<mktrack::Triangle>& in) {
    std::vector<mktrack::Triangle> out;
    out.reserve(in.size() * 4);
    const auto mid = [](const Vec3_t& a, const Vec3_t& b) {
        return Vec3_t{(a.vx + b.vx) * 0.5f, (a.vy + b.vy) * 0.5f, (a.vz + b.vz) * 0.5f};
    };
    for (const mktrack::Triangle& t : in) {
        const Vec3_t ab = mid(t.v[0], t.v[1]), bc = mid(t.v[1], t.v[2]), ca = mid(t.v[2], t.v[0]);
        out.push_back({{t.v[0], ab, ca}, t.surface});
        out.push_back({{ab, t.v[1], bc}, t.surface});
        out.push_back({{ca, bc, t.v[2]}, t.surface});
        out.push_back({{ab, bc, ca}, t.surface});
    }
    return out;
}

// The ground height under (x, z) over the road triangles, by brute force.
bool RoadHeight(const std::vector<mktrack::Triangle>& soup, float x, float z, float* y) {
    bool found = false;
    for (const mktrack::Triangle& t : soup) {
        const Vector3 a = V(t.v[0]), b = V(t.v[1]), c = V(t.v[2]);
        const float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        if (std::fabs(d) < 1e-9f) continue;
        const float u = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        const float v = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        if (u < 0 || v < 0 || u + v > 1) continue;
        const float h = u * a.y + v * b.y + (1 - u - v) * c.y;
        if (!found || h > *y) *y = h;
        found = true;
    }
    return found;
}

// The stadium's tangent (travel direction) and outward radial at p.
void Frame(const Stadium& s, const Vector3& p, Vector3* tangent, Vector3* radial, float* distance) {
    const Vector3 q = p - s.centre;
    const float along = std::clamp(fpu::Dot(q, s.axis), -s.halfStraight, s.halfStraight);
    Vector3 r = q - s.axis * along;
    r.y = 0;
    *distance = std::sqrt(r.x * r.x + r.z * r.z);
    *radial = *distance > 0 ? r / *distance : Vector3(1, 0, 0);
    *tangent = Vector3(radial->z, 0, -radial->x) * s.sense;
}

void BuildScene(Scene& s) {
    std::vector<mkdisc::Bytes> entries, collision;
    std::vector<std::vector<mktrack::Triangle>> soups;
    std::string err;
    if (!mkdisc::ReadTracks(DATA_DIR, &entries, &err, &collision, &soups)) Die(err);
    s.soup = soups[0];
    while (s.soup.size() < kMinTriangles)
        s.soup = Subdivide(s.soup);
    if (!mktrack::CollisionArchive(s.soup, &s.trackArchive, &err)) Die(err);
    if (!mkdisc::ReadCarArchive(DATA_DIR, &s.carArchive, &err)) Die(err);

    // The road's box gives the stadium.
    Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    std::vector<mktrack::Triangle> road;
    for (const mktrack::Triangle& t : s.soup) {
        const Vector3 n = fpu::Cross(V(t.v[1]) - V(t.v[0]), V(t.v[2]) - V(t.v[0]));
        if (n.y < 0.7f * std::sqrt(fpu::MagnitudeSquared(n))) continue;
        road.push_back(t);
        for (const Vec3_t& v : t.v) {
            lo = Vector3(std::min(lo.x, v.vx), std::min(lo.y, v.vy), std::min(lo.z, v.vz));
            hi = Vector3(std::max(hi.x, v.vx), std::max(hi.y, v.vy), std::max(hi.z, v.vz));
        }
    }
    const float ex = hi.x - lo.x, ez = hi.z - lo.z;
    s.oval.centre = Vector3((lo.x + hi.x) * 0.5f, 0, (lo.z + hi.z) * 0.5f);
    s.oval.axis = ex >= ez ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
    s.oval.halfStraight = std::fabs(ex - ez) * 0.5f;

    mktrack::Decoded oval;
    if (!mktrack::Decode(entries[0], false, &oval, &err)) Die(err);
    if (oval.hdr->NumIntroPos + oval.hdr->NumPaceIntroPos < kCars) Die("the oval has fewer than 13 slots");
    for (u32 i = 0; i < kCars; ++i) {
        const ptrack_car_pos_t& slot =
            i < oval.hdr->NumIntroPos ? oval.hdr->pCarIntroPos[i] : oval.hdr->pPaceIntroPos[0];
        const float x = slot.Pos.vx / kFt, z = -slot.Pos.vy / kFt;
        float y = 0;
        if (!RoadHeight(road, x, z, &y)) Die("a grid slot is off the road");
        s.grid[i] = Vector3(x, y + kHalf[1] + 0.01f, z);
        if (i == 0) {
            // The way the grid faces is the way round.
            Vector3 t, r;
            float d;
            Frame(s.oval, s.grid[0], &t, &r, &d);
            const Vector3 forward(slot.OrientY.vx, 0, -slot.OrientY.vy);
            s.oval.sense = fpu::Dot(t, forward) >= 0 ? 1.0f : -1.0f;
        }
        Vector3 t, r;
        Frame(s.oval, s.grid[i], &t, &r, &s.lane[i]);
        s.heading[i] = std::atan2(t.x, t.z);
    }
}

// What the script asks of one car at a tick, in physics units.
struct Command {
    Vector3 vel;
    float yawRate;
};

// On the grid the cars stand and turn to face the way round; then each
// runs up to its speed (30 m/s with a slow wave of half a metre per second,
// out of phase between cars) along the oval at its starting lane.
Command Script(const Scene& s, u32 tick, u32 car, const Vector3& pos, const Vector3& forward,
               const Vector3& vel) {
    Vector3 t, r;
    float d;
    Frame(s.oval, pos, &t, &r, &d);
    Vector3 f(forward.x, 0, forward.z);
    if (fpu::Dot(f, t) < 0) f = -f; // the box is the same turned half round
    const float err = std::atan2(f.z * t.x - f.x * t.z, f.x * t.x + f.z * t.z);
    Command p{vel, std::clamp(err * 10.0f, -2.0f, 2.0f)};
    if (tick < kGridTicks) return p;
    const float k = float(tick - kGridTicks);
    const float speed =
        std::min(1.0f, k / 120.0f) * (30.0f + 0.5f * std::sin(6.2831853f * k / 240.0f + float(car)));
    p.vel = t * speed + r * ((s.lane[car] - d) * 2.0f);
    p.vel.y = vel.y;
    return p;
}

// The middle of a box's bottom face: centre less half its height along
// its up axis.
Vector3 BaseOf(const Vector3& centre, const Vector3& up) {
    return centre - up * kHalf[1];
}

// ---------------------------------------------------------------- ours

struct Ours {
    explicit Ours(const Scene& s) : scene(s) {
        PhysicsManager::CreateInstance(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
        PhysicsManager* m = PhysicsManager::GetInstance();
        if (!m || !m->m_world) Die("no physics world");
        track = Factory(s.trackArchive);
        car = Factory(s.carArchive);
        trackAssembly = track->CreatePhysicsAssembly();
        if (!trackAssembly || !m->AddPhysRep(trackAssembly, qk::physics::STATIC_BODY)) Die("track refused");
        m->UpdateOctree();
        for (u32 i = 0; i < kCars; ++i) {
            reps[i] = new PhysRepRB(car, qk::physics::ACTIVE_BODY);
            if (!reps[i]->mPhysRep) Die("car refused");
            // Bound as an entity receiving it binds it, with no entity
            // behind it: contacts reach the solver and the supported pass.
            reps[i]->Reset();
            reps[i]->Bind(nullptr);
            const Vector3 base = s.grid[i] - Vector3(0, kHalf[1], 0);
            const Vec4_t at{base.x * kFt, -base.z * kFt, base.y * kFt, 1};
            reps[i]->SetPos(&at);
            Orient3_t yaw{0, s32(std::lround(s.heading[i] / 6.2831853f * 16777216.0f)), 0};
            reps[i]->SetOrientYUp(yaw);
            cars[i] = reps[i]->mPhysRep;
        }
        m->UpdateOctree();
    }
    ~Ours() {
        for (PhysRep* r : reps)
            delete r;
        PhysicsManager* m = PhysicsManager::GetInstance();
        m->RemovePhysRep(trackAssembly);
        MemFree(trackAssembly);
        PhysicsManager::DestroyInstance();
        for (PhysicsAssemblyFactory* f : {track, car}) {
            f->~PhysicsAssemblyFactory();
            MemFree(f);
        }
    }
    PhysicsAssemblyFactory* Factory(const std::vector<u8>& bytes) {
        PhysicsManager* m = PhysicsManager::GetInstance();
        PhysicsAssemblyFactory* f = new (MemHAllocMem(0, sizeof(PhysicsAssemblyFactory), 0, 0))
            PhysicsAssemblyFactory(m->m_resourceAllocator.GetHeapId());
        const char* why = nullptr;
        if (!f->LoadFromMemory(bytes.data(), u32(bytes.size()), &why))
            Die(std::string("archive refused: ") + (why ? why : "?"));
        return f;
    }
    qk::physics::RigidBody* Body(u32 i) const { return cars[i]->Part(0)->m_body; }

    // The car update's push: pose read back and set again, the script's
    // velocities, the supported flag cleared.
    void Push(u32 tick) {
        for (u32 i = 0; i < kCars; ++i) {
            const qk::physics::RigidBody* b = Body(i);
            const Command p = Script(scene, tick, i, b->mCom, b->mAt, b->mVel);
            PhysRep* rep = reps[i];
            const Vec4_t pos = rep->GetPos();
            Orient3_t orient = rep->GetOrientCar();
            const Vec4_t vel{p.vel.x * kMpsToFtPerTick, -p.vel.z * kMpsToFtPerTick, p.vel.y * kMpsToFtPerTick,
                             1};
            // Pitch and roll rates kept, the yaw rate the script's; handed
            // over as (-x, z, y).
            const Vec4_t w{-b->mOmega.x, b->mOmega.z, p.yawRate, 1};
            rep->SetPos(&pos);
            rep->SetOrientCar(orient);
            rep->SetLinearVel(&vel);
            rep->SetAngularVel(&w);
            rep->SetIsSupported(0);
        }
    }
    void Step() { PhysicsManager::GetInstance()->UpdateFrame(); }
    void After() {
        for (PhysRep* rep : reps)
            rep->Activate();
    }
    u32 Contacts() const { return PhysicsManager::GetInstance()->mContactDataCount; }
    Vector3 Base(u32 i) const { return BaseOf(Body(i)->mCom, Body(i)->mUp); }

    const Scene& scene;
    PhysicsAssemblyFactory* track = nullptr;
    PhysicsAssemblyFactory* car = nullptr;
    qk::physics::Assembly* trackAssembly = nullptr;
    PhysRep* reps[kCars] = {};
    qk::physics::Assembly* cars[kCars] = {};
};

// ---------------------------------------------------------------- Bullet

#ifdef HAVE_BULLET
struct BulletMesh {
    explicit BulletMesh(const Scene& s) {
        std::map<std::tuple<float, float, float>, int> ids;
        for (const mktrack::Triangle& t : s.soup)
            for (const Vec3_t& v : t.v) {
                auto key = std::make_tuple(v.vx, v.vy, v.vz);
                auto it = ids.find(key);
                if (it == ids.end()) {
                    it = ids.emplace(key, int(verts.size() / 3)).first;
                    verts.insert(verts.end(), {v.vx, v.vy, v.vz});
                }
                indices.push_back(it->second);
            }
        array = std::make_unique<btTriangleIndexVertexArray>(int(s.soup.size()), indices.data(),
                                                             3 * int(sizeof(int)), int(verts.size() / 3),
                                                             verts.data(), 3 * int(sizeof(btScalar)));
        shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
        shape->setMargin(0.0f);
        btGenerateInternalEdgeInfo(shape.get(), &edgeInfo);
        gContactAddedCallback = AdjustInternalEdges;
    }
    // Bullet's own fix for contacts on the mesh's internal edges, so its
    // boxes slide over seams as ours do.
    static bool AdjustInternalEdges(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int partA,
                                    int indexA, const btCollisionObjectWrapper* b, int partB, int indexB) {
        if (b->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
            btAdjustInternalEdgeContacts(cp, b, a, partB, indexB);
        else if (a->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
            btAdjustInternalEdgeContacts(cp, a, b, partA, indexA);
        return false;
    }
    std::vector<btScalar> verts;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btTriangleInfoMap edgeInfo;
};

struct Bullet {
    Bullet(const Scene& s, BulletMesh& mesh)
        : scene(s), dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config),
          boxShape(btVector3(kHalf[0], kHalf[1], kHalf[2])) {
        // Several points per box and triangle in each step, as our
        // manifolds give, rather than one point a step gathered over frames.
        config.setConvexConvexMultipointIterations();
        world.setGravity(btVector3(0, -40, 0));
        world.getSolverInfo().m_numIterations = 5;
        boxShape.setMargin(g_margin);
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, mesh.shape.get());
        ground->setFriction(0.0f);
        ground->setRestitution(0.0f);
        ground->setCollisionFlags(ground->getCollisionFlags() |
                                  btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        world.addRigidBody(ground.get());
        const btVector3 inertia(1.0f / kInvInertia[0], 1.0f / kInvInertia[1], 1.0f / kInvInertia[2]);
        for (u32 i = 0; i < kCars; ++i) {
            btTransform t;
            t.setIdentity();
            t.setRotation(btQuaternion(btVector3(0, 1, 0), s.heading[i]));
            t.setOrigin(btVector3(s.grid[i].x, s.grid[i].y, s.grid[i].z));
            motions[i] = std::make_unique<btDefaultMotionState>(t);
            btRigidBody::btRigidBodyConstructionInfo info(kMass, motions[i].get(), &boxShape, inertia);
            info.m_friction = 0.0f;
            info.m_restitution = 0.0f;
            bodies[i] = std::make_unique<btRigidBody>(info);
            bodies[i]->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies[i].get());
        }
    }
    ~Bullet() {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        world.removeRigidBody(ground.get());
    }
    static Vector3 V3(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
    void Push(u32 tick) {
        for (u32 i = 0; i < kCars; ++i) {
            btRigidBody& b = *bodies[i];
            const btTransform& t = b.getCenterOfMassTransform();
            const Command p = Script(scene, tick, i, V3(t.getOrigin()), V3(t.getBasis().getColumn(2)),
                                     V3(b.getLinearVelocity()));
            b.setLinearVelocity(btVector3(p.vel.x, p.vel.y, p.vel.z));
            const btVector3 w = b.getAngularVelocity();
            b.setAngularVelocity(btVector3(w.x(), p.yawRate, w.z()));
        }
    }
    void Step() { world.stepSimulation(kDt, 0); }
    void After() {
        for (auto& b : bodies)
            b->activate(true);
    }
    // Whether box i has a contact point with the road this step.
    bool OnRoad(u32 i) {
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
            const btPersistentManifold* pm = dispatcher.getManifoldByIndexInternal(m);
            if (pm->getNumContacts() == 0) continue;
            const btCollisionObject *a = pm->getBody0(), *b = pm->getBody1();
            if ((a == bodies[i].get() && b == ground.get()) || (b == bodies[i].get() && a == ground.get()))
                return true;
        }
        return false;
    }
    u32 Contacts() {
        u32 n = 0;
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
            n += u32(dispatcher.getManifoldByIndexInternal(i)->getNumContacts());
        return n;
    }
    Vector3 Base(u32 i) const {
        const btTransform& t = bodies[i]->getCenterOfMassTransform();
        return BaseOf(V3(t.getOrigin()), V3(t.getBasis().getColumn(1)));
    }

    const Scene& scene;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape boxShape;
    std::unique_ptr<btRigidBody> ground;
    std::unique_ptr<btDefaultMotionState> motions[kCars];
    std::unique_ptr<btRigidBody> bodies[kCars];
};
#endif

// ---------------------------------------------------------------- outcomes

Scene* g_scene;
#ifdef HAVE_BULLET
BulletMesh* g_mesh;
#endif

// The road height under p from our world's line query, the cars excluded.
float RoadUnder(Ours& ours, const Vector3& p) {
    Vec3_t from{p.x * kFt, -p.z * kFt, (p.y + 5) * kFt}, to{p.x * kFt, -p.z * kFt, (p.y - 5) * kFt};
    LineQueryResult r;
    if (!PhysicsManager::GetInstance()->LineQuery(&from, &to, &r, kCars, ours.cars, 0, 0, 0)) return -1e30f;
    return r.mPosition.vz / kFt;
}

// How far the boxes' bases strayed from the road: the worst gap, and the
// box-ticks outside the band.
struct RoadRecord {
    float worst = 0;
    float above = 0, below = 0; // the worst gap each way
    u32 outside = 0;
    u32 firstTick = 0, firstCar = 0;
    u32 unsupported = 0; // box-ticks with no contact with the road after landing
};

template <class W> void CheckRoad(Ours& ours, W& w, u32 tick, RoadRecord& rec) {
    for (u32 i = 0; i < kCars; ++i) {
        const Vector3 c = w.Base(i);
        const float signedGap = c.y - RoadUnder(ours, c), gap = std::fabs(signedGap);
        rec.worst = std::max(rec.worst, gap);
        rec.above = std::max(rec.above, signedGap);
        rec.below = std::max(rec.below, -signedGap);
        if (signedGap <= kRoadTolerance && -signedGap <= IntoTolerance()) continue;
        if (!rec.outside++) rec.firstTick = tick, rec.firstCar = i;
    }
}

void Report(const char* side, const RoadRecord& rec) {
    std::printf("%s bases: worst %.1f cm from the road (%.1f cm above, %.1f cm into it); %u box-ticks "
                "without a road contact after landing",
                side, double(rec.worst * 100), double(rec.above * 100), double(rec.below * 100),
                rec.unsupported);
    if (rec.outside)
        std::printf(
            "; OUTSIDE the band (%.0f cm above, %.0f cm into the road) on %u box-ticks, first car %u at "
            "tick %u",
            double(kRoadTolerance * 100), double(IntoTolerance() * 100), rec.outside, rec.firstCar,
            rec.firstTick);
    std::printf("\n");
}

// Both worlds side by side over the whole scenario, every outcome checked.
void Compare(Scene& s) {
    Ours ours(s);
#ifdef HAVE_BULLET
    Bullet bullet(s, *g_mesh);
    u64 theirContacts = 0;
    bool theirLanded[kCars] = {};
#endif
    bool landed[kCars] = {};
    u64 ourContacts = 0;
    RoadRecord ourRoad, theirRoad;
    for (u32 tick = 0; tick < kTicks; ++tick) {
        ours.Push(tick);
        ours.Step();
        ours.After();
        ourContacts += ours.Contacts();
        const PhysicsStepRecord& rec = PhysicsManager::GetInstance()->GetStepRecord();
        if (rec.closureStopped || rec.overlapPairsRefused || rec.pairsCutByFullContacts || rec.manifoldsLost)
            Die("our step recorded a loss at tick " + std::to_string(tick));
        for (u32 i = 0; i < kCars; ++i) {
            const bool supported = ours.reps[i]->IsSupported();
            if (landed[i] && !supported)
                Die("our car " + std::to_string(i) + " lost its support at tick " + std::to_string(tick));
            landed[i] = landed[i] || supported;
        }
        CheckRoad(ours, ours, tick, ourRoad);
#ifdef HAVE_BULLET
        bullet.Push(tick);
        bullet.Step();
        bullet.After();
        theirContacts += bullet.Contacts();
        CheckRoad(ours, bullet, tick, theirRoad);
        for (u32 i = 0; i < kCars; ++i) {
            const bool on = bullet.OnRoad(i);
            if (theirLanded[i] && !on) theirRoad.unsupported++;
            theirLanded[i] = theirLanded[i] || on;
        }
#endif
    }
    for (u32 i = 0; i < kCars; ++i)
        if (!landed[i]) Die("our car " + std::to_string(i) + " never landed");
    // How far the pack got, and how far apart the two sides' cars ended.
    double travelled = 0, apart = 0;
    for (u32 i = 0; i < kCars; ++i) {
        const Vector3 p = ours.Body(i)->mCom;
        travelled += std::sqrt(double(fpu::MagnitudeSquared(p - s.grid[i])));
#ifdef HAVE_BULLET
        const btVector3& q = bullet.bodies[i]->getCenterOfMassPosition();
        apart = std::max(apart, std::sqrt(double(fpu::MagnitudeSquared(p - Vector3(q.x(), q.y(), q.z())))));
#endif
    }
    Report("our", ourRoad);
#ifdef HAVE_BULLET
    Report("Bullet's", theirRoad);
#endif
    // Timing means nothing unless both sides did the same work.
    if (ourRoad.outside) Die("our boxes left the road");
#ifdef HAVE_BULLET
    if (theirRoad.outside) Die("Bullet's boxes left the road");
    if (theirRoad.unsupported) Die("Bullet's boxes lost their road contacts");
#endif
    std::printf("checked: %u ticks, both sides' boxes on the road from landing, ours with no loss recorded\n",
                kTicks);
    std::printf(
        "pack end point: %.0f m from the grid on average; largest gap between the sides' cars %.3f m\n",
        travelled / kCars, apart);
    std::printf("work: contact points solved per step: ours %.1f", double(ourContacts) / kTicks);
#ifdef HAVE_BULLET
    std::printf(", Bullet %.1f (ours solves %.1f times as many)", double(theirContacts) / kTicks,
                double(ourContacts) / double(std::max<u64>(1, theirContacts)));
#endif
    std::printf("\n");
}

// ---------------------------------------------------------------- timing

std::vector<double> g_ours, g_bullet; // ns per step, every step of the rounds

// This thread's CPU time: the machine is shared, and a step preempted
// half-way would otherwise count another program's work.
double ThreadNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

template <class W> double Run(W& w, std::vector<double>& samples) {
    double total = 0;
    for (u32 tick = 0; tick < kTicks; ++tick) {
        w.Push(tick);
        const double t0 = ThreadNs();
        w.Step();
        const double ns = ThreadNs() - t0;
        w.After();
        samples.push_back(ns);
        total += ns;
    }
    return total * 1e-9;
}

void BM_OursWorldStep(benchmark::State& state) {
    for (auto _ : state) {
        Ours w(*g_scene);
        std::vector<double> samples;
        state.SetIterationTime(Run(w, samples));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTicks);
}
BENCHMARK(BM_OursWorldStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRepeats);

#ifdef HAVE_BULLET
void BM_BulletWorldStep(benchmark::State& state) {
    for (auto _ : state) {
        Bullet w(*g_scene, *g_mesh);
        std::vector<double> samples;
        state.SetIterationTime(Run(w, samples));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTicks);
}
BENCHMARK(BM_BulletWorldStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRepeats);
#endif

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--bullet-margin") {
            g_margin = std::strtof(argv[i + 1], nullptr);
            if (!(g_margin >= 0.0f && g_margin < 0.5f)) Die("--bullet-margin wants metres from 0 to 0.5");
            for (int k = i; k + 2 < argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    if (!terf::HostHeaps()) Die("no heaps");
    Scene scene;
    g_scene = &scene;
    BuildScene(scene);
    std::printf(
        "scene: the sample oval, %zu triangles cooked; %u car boxes, %u ticks on the grid, %u running\n",
        scene.soup.size(), kCars, kGridTicks, kRunTicks);
#ifdef HAVE_BULLET
    std::printf("Bullet's box margin: %.3f m\n", double(g_margin));
    BulletMesh mesh(scene);
    g_mesh = &mesh;
#else
    std::printf("Bullet was not found when this was built: timing our world step alone\n");
#endif
    Compare(scene);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The sides take turns, so a change in the machine's load falls on both.
    for (u32 round = 0; round < kRounds; ++round) {
        {
            Ours w(scene);
            Run(w, g_ours);
        }
#ifdef HAVE_BULLET
        Bullet w(scene, mesh);
        Run(w, g_bullet);
#endif
    }
    std::printf("\n%-8s %14s %14s\n", "", "median ns", "p99 ns");
    std::printf("%-8s %14.0f %14.0f\n", "ours", Percentile(g_ours, 0.5), Percentile(g_ours, 0.99));
#ifdef HAVE_BULLET
    std::printf("%-8s %14.0f %14.0f\n", "Bullet", Percentile(g_bullet, 0.5), Percentile(g_bullet, 0.99));
    if (!g_ours.empty() && !g_bullet.empty())
        std::printf("ratio (Bullet time / our time) per step of the same scenario, our side solving the "
                    "contact points counted above: median %.2fx, p99 %.2fx\n",
                    Percentile(g_bullet, 0.5) / Percentile(g_ours, 0.5),
                    Percentile(g_bullet, 0.99) / Percentile(g_ours, 0.99));
#endif
    return 0;
}
