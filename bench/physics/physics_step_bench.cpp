// One simulation step of 64 boxes on a cooked mesh of about 20k triangles,
// 600 steps at 60 Hz: half the boxes resting on a flat field, half sliding
// down a 20 degree slope at friction 0.3. Ours: every box-track pair and
// every box-box pair from a simple box overlap through
// PairAggregatesCollisionQuery, each pair's points reduced to the four a
// persistent manifold would keep and written as contacts, then
// SimulationUpdate. Bullet: btDiscreteDynamicsWorld over a
// btBvhTriangleMeshShape of the same triangles (its internal-edge fix on)
// and btBoxShape boxes. Both with gravity (0, -40, 0), 5 iterations,
// restitution 0, no sleeping, and the same rounded box: our box core 0.46
// with radius 0.04, Bullet's 0.5 with its 0.04 margin inside. Outcomes are
// compared before timing; a resting box off its height stops the run.
#include <benchmark/benchmark.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "qk/collision/boxvolume.h"
#include "qk/physics/contactgenerator.h"
#include "qkmeshlib.h"

namespace {

using namespace qk::physics;
using qk::collision::PrimitivePairIntersectResult;
using qk::collision::Volume;
namespace fpu = qk::math::fpu;

constexpr float kDt = 1.0f / 60;
constexpr u32 kSteps = 600;
constexpr u32 kBoxes = 64;
constexpr float kHalf = 0.5f;
constexpr float kMargin = 0.04f;
constexpr float kFriction = 0.3f;
constexpr float kSlopeDegrees = 20.0f;
// The field gives 110 x 64 x 2 = 14080 triangles and the slope 150 x 20 x 2 = 6000, so the soup
// holds 20080.
constexpr u32 kFlatX = 110, kFlatZ = 64;   // 1 m cells at y = 0
constexpr u32 kSlopeX = 150, kSlopeZ = 20; // 1 m cells (horizontal), z from 70
constexpr float kSlopeZ0 = 70.0f;
constexpr u32 kMaxContacts = 2048;
constexpr u32 kResults = 64;

// Read by Fill for each contact and set at most once, in main, before a world is built, so every
// run in a process uses the same tangent choice.
bool g_velocityTangents = false;

const float kTan = std::tan(kSlopeDegrees * 3.14159265f / 180.0f);
const float kSin = std::sin(kSlopeDegrees * 3.14159265f / 180.0f);
const float kCos = std::cos(kSlopeDegrees * 3.14159265f / 180.0f);

// Height of the slope at x: 0 at its foot, x = 150, rising to 150 x tan 20, about 54.6 m, at x =
// 0, so downhill is towards larger x.
float SlopeY(float x) {
    return (float(kSlopeX) - x) * kTan;
}

void Die(const char* what) {
    std::fprintf(stderr, "physics_step_bench: %s\n", what);
    std::exit(1);
}

// Two triangles per cell, normals up.
qkmesh::Soup MakeSoup() {
    qkmesh::Soup soup;
    // Corners come in the order a, b, c, d round the cell and both triangles share the diagonal
    // a-c. For a flat cell (b - a) x (c - a) = (0, 0, 1) x (1, 0, 1) = (0, 1, 0); another corner
    // order could turn the normals down.
    auto quad = [&](const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, u8 s) {
        soup.push_back({{a, b, c}, s});
        soup.push_back({{a, c, d}, s});
    };
    for (u32 i = 0; i < kFlatX; ++i)
        for (u32 j = 0; j < kFlatZ; ++j) {
            const float x = float(i), z = float(j);
            quad(Vector3(x, 0, z), Vector3(x, 0, z + 1), Vector3(x + 1, 0, z + 1), Vector3(x + 1, 0, z), 1);
        }
    for (u32 i = 0; i < kSlopeX; ++i)
        for (u32 j = 0; j < kSlopeZ; ++j) {
            const float x = float(i), z = kSlopeZ0 + float(j);
            quad(Vector3(x, SlopeY(x), z), Vector3(x, SlopeY(x), z + 1), Vector3(x + 1, SlopeY(x + 1), z + 1),
                 Vector3(x + 1, SlopeY(x + 1), z), 2);
        }
    return soup;
}

// Where the boxes start: 32 resting on the field, 32 on the slope turned to
// lie flat on it.
struct Start {
    Matrix44Affine tm;
    bool sliding;
};

// Both worlds and Compare take their boxes from here, so index i means the same box on each side:
// 0 to 31 rest, 32 to 63 slide.
std::vector<Start> Starts() {
    std::vector<Start> s;
    for (u32 i = 0; i < kBoxes / 2; ++i) {
        // Rows of eight, 3 m apart. The centres lie over mesh corners, so each resting box
        // straddles four cells and has to cope with seams.
        const float x = 10.0f + 3.0f * float(i % 8), z = 10.0f + 3.0f * float(i / 8);
        s.push_back({Matrix44Affine(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1),
                                    Vector3(x, kHalf + 0.001f, z)),
                     false});
    }
    // The slope's unit normal and its downhill direction. They are perpendicular, and down x n =
    // +z, so with (0, 0, 1) they form a right-handed rotation.
    const Vector3 n(kSin, kCos, 0), down(kCos, -kSin, 0);
    for (u32 i = 0; i < kBoxes / 2; ++i) {
        const float x = 5.0f + 3.0f * float(i / 8), z = kSlopeZ0 + 2.5f + 2.0f * float(i % 8);
        // The offset runs along the normal rather than straight up, which leaves the whole bottom
        // face 1 mm clear of the slope.
        const Vector3 at = Vector3(x, SlopeY(x), z) + n * (kHalf + 0.001f);
        s.push_back({Matrix44Affine(down, n, Vector3(0, 0, 1), at), true});
    }
    return s;
}

// The one geometry both worlds share. The volume points at the cooked mesh, the Bullet array at
// verts and indices, and the shape at the array and edgeInfo, so a filled Mesh must stay in place,
// unchanged, for as long as a world uses it.
struct Mesh {
    qkmesh::Soup soup;
    qkmesh::CookedMesh cooked;
    Volume volume{};
    std::vector<btScalar> verts;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btTriangleInfoMap edgeInfo;
};

// Bullet's own fix for contacts on internal mesh edges, so its boxes slide
// over seams as ours do.
bool AdjustInternalEdges(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int partA, int indexA,
                         const btCollisionObjectWrapper* b, int partB, int indexB) {
    // The mesh's triangle is on either side.
    if (b->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, b, a, partB, indexB);
    else if (a->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, a, b, partA, indexA);
    return false;
}

void SetUpMesh(Mesh& m) {
    Volume::InitializeVTable();
    m.soup = MakeSoup();
    qkmesh::CookOptions o;
    std::string error;
    if (!qkmesh::Cook(m.soup, o, m.cooked, error)) Die(error.c_str());
    m.volume.transform = fpu::GetMatrix44Affine_Identity();
    m.volume.vTable = &qk::collision::globalAggregateVolumeVTable;
    m.volume.aggregateData.agg = m.cooked.mesh;
    m.volume.m_flags = Volume::FLAG_ENABLED;

    // Vertices are merged by exact float equality. That suffices because neighbouring cells
    // compute a shared corner to the same value: x + 1 is exact for these whole numbers and SlopeY
    // gets the same argument. The 20080 triangles come down to 111 x 65 + 151 x 21 = 10386
    // vertices.
    std::map<std::tuple<float, float, float>, int> ids;
    for (const auto& t : m.soup)
        for (const Vector3& v : t.v) {
            auto key = std::make_tuple(v.x, v.y, v.z);
            auto it = ids.find(key);
            if (it == ids.end()) {
                // The new id is the vertex count before the insert below, so these two statements
                // must keep their order.
                it = ids.emplace(key, int(m.verts.size() / 3)).first;
                m.verts.insert(m.verts.end(), {v.x, v.y, v.z});
            }
            m.indices.push_back(it->second);
        }
    // Bullet keeps these raw pointers instead of copying the data, so both vectors must be
    // complete by now; a later push_back could move their storage.
    m.array = std::make_unique<btTriangleIndexVertexArray>(int(m.soup.size()), m.indices.data(),
                                                           3 * int(sizeof(int)), int(m.verts.size() / 3),
                                                           m.verts.data(), 3 * int(sizeof(btScalar)));
    m.shape = std::make_unique<btBvhTriangleMeshShape>(m.array.get(), true, true);
    m.shape->setMargin(0.0f);
    // Stores edgeInfo's address in the shape, where the contact callback looks it up; without this
    // call the callback would have no edge data to correct with.
    btGenerateInternalEdgeInfo(m.shape.get(), &m.edgeInfo);
    // Both callbacks are Bullet globals, so setting them once here covers each Bullet world built
    // later. This one runs only for pairs in which a body has CF_CUSTOM_MATERIAL_CALLBACK, which
    // here is the ground alone.
    gContactAddedCallback = AdjustInternalEdges;
    // Every pair at the boxes' friction, box-box included, as on our side.
    gCalculateCombinedFrictionCallback = [](const btCollisionObject* a, const btCollisionObject* b) {
        // Bullet's default multiplies the two values, which would leave box on box at 0.3 x 0.3 =
        // 0.09. The minimum gives 0.3 there, and also 0.3 for a box against the ground's 1.0.
        return std::min(a->getFriction(), b->getFriction());
    };
}

// ---------------------------------------------------------------- ours

struct Aligned {
    // The size is rounded up to a multiple of 16, as aligned_alloc asks of it: 20 bytes become (20
    // + 15) / 16 * 16 = 32. The object owns the block, so it must not be copied, or p would be
    // freed twice.
    explicit Aligned(const qk::ResourceDescriptor& d)
        : p(std::aligned_alloc(16, (d.m_baseResourceDescriptors[0].m_size + 15) / 16 * 16)) {}
    ~Aligned() { std::free(p); }
    void* p;
};

// Our world. The simulation, the generator and their workspaces live inside the four Aligned
// blocks, and parts point at the members box, inertia, material and track, so an Ours must not be
// copied or moved once built.
struct Ours {
    explicit Ours(Mesh& mesh)
        : simBlock(Simulation::GetResourceDescriptor(kBoxes + 1, 0, 0)),
          wsBlock(SimulationWorkspace::GetResourceDescriptor(0, 0, kMaxContacts)),
          genBlock(ContactGenerator::GetResourceDescriptor(kBoxes * kBoxes, 16, kResults, CACHING_NONE)),
          genWsBlock(ContactGeneratorWorkspace::GetResourceDescriptor(kBoxes * kBoxes, 16, kResults)) {
        // The counts given to each Initialize and SetWorkspace must match those its block was
        // sized with in the initializer list. The 65 bodies are the 64 boxes and the static track.
        sim = Simulation::Initialize(qk::Resource(simBlock.p), kBoxes + 1, 0, 0);
        sim->SetWorkspace(SimulationWorkspace::Initialize(qk::Resource(wsBlock.p), 0, 0, kMaxContacts), 0, 0,
                          kMaxContacts);
        sim->m_Gravity = Vector3(0.0f, -40.0f, 0.0f);
        sim->m_MaxIteration = 5;
        sim->m_MinEnergy = 0.036f;
        sim->m_CoolDown = 30;
        gen = ContactGenerator::Initialize(qk::Resource(genBlock.p), kBoxes * kBoxes, 16, kResults,
                                           CACHING_NONE);
        gen->SetWorkspace(qk::Resource(genWsBlock.p));
        gen->m_stasis = sim;
        gen->m_minPadding = 0.01f;

        material = Material{kFriction, kFriction, 0.0f};
        // A 1 m cube of mass 1 has inertia 1 x (1 + 1) / 12 = 1/6 about each axis, hence an
        // inverse of 6. Bullet computes the same from its box shape.
        inertia.mInvTens = Vector3(6, 6, 6);
        inertia.mInvMass = 1.0f;
        inertia.mSpherical = 1.0f;
        inertia.mMaxVelocity = 1000.0f;
        inertia.mMaxOmega = 1000.0f;
        inertia.mLinearDrag = inertia.mAngularDrag = 0.0f;
        box = qk::collision::Volume{};
        box.transform = fpu::GetMatrix44Affine_Identity();
        box.vTable = &qk::collision::globalBoxVTable;
        box.boxData.hx = box.boxData.hy = box.boxData.hz = kHalf - kMargin;
        box.radius = kMargin;
        box.m_flags = Volume::FLAG_ENABLED;

        track = Part{};
        track.m_partTM = fpu::GetMatrix44Affine_Identity();
        track.m_volume = &mesh.volume;
        track.m_material = &material;
        track.m_body = sim->AddRigidBody(track.m_partTM, nullptr, STATIC_BODY);
        // The parts differ only in pose and body; volume, inertia and material are shared, so
        // changing one of those changes all 64 boxes.
        for (const Start& s : Starts()) {
            Part p{};
            p.m_partTM = s.tm;
            p.m_volume = &box;
            p.m_inertia = &inertia;
            p.m_material = &material;
            p.m_body = sim->AddRigidBody(s.tm, &inertia, ACTIVE_BODY);
            boxes.push_back(p);
        }
    }

    // One point pair as a contact: A = the second part's body at its point,
    // B = the first part's, the normal from the first towards the second.
    void Fill(const Vector3& on1, const Vector3& on2, const Vector3& n, RigidBody* first, RigidBody* second) {
        // Once the stack is full a further point is dropped without a message. The box-track pairs
        // alone need at most 64 x 4 = 256 of the 2048 places.
        if (sim->m_CT_Count < sim->m_CT_Max) {
            Contact* c = reinterpret_cast<Contact*>(&sim->m_CJ_Stack[sim->m_CT_Count++]);
            const Vector3 a = on2, b = on1;
            c->mPosA = a;
            c->mBodyA = second;
            c->mPosB = b;
            c->mBodyB = first;
            // Velocity of the first body's point relative to the second's, spin included. A box
            // moving at (1, 0, 0) without spin over the still track gives (1, 0, 0).
            c->mVel = (first->mVel + fpu::Cross(first->mOmega, b - first->mCom)) -
                      (second->mVel + fpu::Cross(second->mOmega, a - second->mCom));
            // The tangent from the normal alone; with --velocity-tangents the
            // game's choice (relative velocity x normal) instead.
            Vector3 t = fpu::Cross(c->mVel, n);
            float t2 = fpu::MagnitudeSquared(t);
            // The cross product vanishes when the bodies are at relative rest or move straight
            // along the normal. Below the smallest normal float it cannot be normalised, so the
            // normal-based tangent stands in even with the flag set.
            if (!g_velocityTangents || t2 < 1.1754944e-38f) {
                // Picks the construction that cannot degenerate: for a unit normal the squared
                // length t2 is at least 0.5 either way. On the slope n is (0.34, 0.94, 0) up to
                // sign, n.x squared is 0.12, and the second form gives a tangent along z, which
                // leaves mAt along the line of steepest descent.
                if (n.x * n.x > 0.5f) {
                    t = Vector3(n.y, -n.x, 0.0f);
                    t2 = n.x * n.x + n.y * n.y;
                } else {
                    t = Vector3(0.0f, -n.z, n.y);
                    t2 = 1.0f - n.x * n.x;
                }
            }
            t = t / fpu::Sqrt(t2);
            c->mRi = n;
            c->mUp = t;
            c->mAt = fpu::Cross(n, t);
            c->mRes = 0.0f;
            c->mMus = kFriction;
            c->mMud = kFriction;
            // The count was raised when the slot was taken, so count - 1 is this contact's own
            // index in the stack.
            c->mTag = sim->m_CT_Count - 1;
        }
    }

    // One pair's points over all its results, at most four kept: the
    // deepest and the extremes along two tangents, as a persistent manifold
    // keeps them. A box over a mesh touches several triangles, each with its
    // own manifold over the same face; left whole, those overlapping sets
    // make friction uneven (a sliding box drifts sideways).
    struct Point {
        Vector3 on1, on2, normal;
        // Signed distance as the generator reports it; the smaller the value, the deeper the
        // point.
        float depth;
    };
    // Collides one pair, merges the points of all its results and writes up to four contacts. The
    // order of a and b matters: Fill takes a's body as first and b's as second.
    void Query(Part& a, Part& b, u32 index) {
        const Pair pair{&a, &b, index, 0};
        gen->PairAggregatesCollisionQuery(&pair, kDt);
        PrimitivePairIntersectResult* r = gen->GetIntersectionResultsBuffer();
        // The buffer is a member so that its capacity carries over from query to query; it must be
        // emptied here or the previous pair's points would be written again for this one.
        points.clear();
        for (u32 i = 0; i < gen->m_numIntersections; ++i)
            for (u32 j = 0; j < r[i].numPoints; ++j)
                points.push_back({r[i].pointsOn1[j], r[i].pointsOn2[j], r[i].normal, r[i].distances[j]});
        if (points.empty()) return;
        // The deepest point, the one farthest from it, then the farthest
        // from their line on either side: the largest area four points span.
        const u32 none = ~0u;
        // Slot 0 may start at point 0 because the list is not empty. The others stay at none if no
        // point qualifies, so a pair may yield one, two or three contacts.
        u32 taken[4] = {0, none, none, none};
        for (u32 i = 1; i < points.size(); ++i)
            if (points[i].depth < points[taken[0]].depth) taken[0] = i;
        const Vector3 p0 = points[taken[0]].on1, n = points[taken[0]].normal;
        // A squared distance: a point within 1 mm of the deepest one does not count as a second
        // point, and then a single contact is written.
        float best = 1e-6f;
        for (u32 i = 0; i < points.size(); ++i) {
            const float d = fpu::MagnitudeSquared(points[i].on1 - p0);
            if (d > best) best = d, taken[1] = i;
        }
        if (taken[1] != none) {
            const Vector3 e = points[taken[1]].on1 - p0;
            float hi = 1e-6f, lo = -1e-6f;
            for (u32 i = 0; i < points.size(); ++i) {
                // Twice the signed area of the triangle formed with the first two points. With
                // corners p0 = (0, 0, 0), e = (1, 0, 1) and n = (0, 1, 0), corner (1, 0, 0) gives
                // +1 and (0, 0, 1) gives -1, so all four corners are kept. Points on the line give
                // about 0 and stay out, the first two among them.
                const float side = fpu::Dot(fpu::Cross(e, points[i].on1 - p0), n);
                if (side > hi) hi = side, taken[2] = i;
                if (side < lo) lo = side, taken[3] = i;
            }
        }
        for (u32 k = 0; k < 4; ++k) {
            if (taken[k] == none) continue;
            const Point& p = points[taken[k]];
            // The first point's normal served only to measure sides; each kept point is written
            // with the normal of its own result.
            Fill(p.on1, p.on2, p.normal, a.GetBody(), b.GetBody());
        }
    }

    void Step() {
        // Contacts are rebuilt from nothing on every step, so the count has to be cleared before
        // the first Query, and all queries must come before SimulationUpdate, which consumes them.
        sim->m_CT_Count = 0;
        for (u32 i = 0; i < kBoxes; ++i)
            Query(boxes[i], track, i);
        // Box-box candidates: centres closer than the boxes' bounding
        // diameter plus a margin on every axis.
        const float reach = 2.0f * 0.867f + 0.1f;
        // Box-track pairs used indices 0 to 63, so box pairs go on from 64 and no index repeats
        // within a step. Even with all 2016 pairs the last is 2079, below the 4096 the generator
        // was sized for.
        u32 k = kBoxes;
        for (u32 i = 0; i < kBoxes; ++i)
            for (u32 j = i + 1; j < kBoxes; ++j) {
                const Vector3 d = boxes[i].GetBody()->mCom - boxes[j].GetBody()->mCom;
                if (std::fabs(d.x) < reach && std::fabs(d.y) < reach && std::fabs(d.z) < reach)
                    Query(boxes[i], boxes[j], k++);
            }
        sim->SimulationUpdate(kDt);
    }

    Vector3 Position(u32 i) const { return boxes[i].GetBody()->mCom; }

    Aligned simBlock, wsBlock, genBlock, genWsBlock;
    Simulation* sim;
    ContactGenerator* gen;
    Material material;
    Inertia inertia;
    Volume box;
    Part track;
    std::vector<Part> boxes;
    std::vector<Point> points;
};

// ---------------------------------------------------------------- Bullet

struct Bullet {
    explicit Bullet(Mesh& mesh)
        : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config),
          boxShape(btVector3(kHalf, kHalf, kHalf)) {
        world.setGravity(btVector3(0, -40, 0));
        world.getSolverInfo().m_numIterations = 5;
        boxShape.setMargin(kMargin);
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, mesh.shape.get());
        ground->setFriction(1.0f); // the smaller friction of a pair counts
        ground->setRestitution(0.0f);
        // Without this flag Bullet would not call AdjustInternalEdges for contacts with the mesh.
        ground->setCollisionFlags(ground->getCollisionFlags() |
                                  btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        world.addRigidBody(ground.get());
        btVector3 inertia;
        boxShape.calculateLocalInertia(1.0f, inertia);
        for (const Start& s : Starts()) {
            const Matrix44Affine& m = s.tm;
            // btMatrix3x3 takes its elements row by row while the pose stores axes as columns, so
            // each row gathers one component of all three axes.
            btTransform t(btMatrix3x3(m.xAxis.x, m.yAxis.x, m.zAxis.x, m.xAxis.y, m.yAxis.y, m.zAxis.y,
                                      m.xAxis.z, m.yAxis.z, m.zAxis.z),
                          btVector3(m.wAxis.x, m.wAxis.y, m.wAxis.z));
            // The body reads its starting pose from the motion state and keeps the pointer.
            // Holding each state by unique_ptr keeps its address fixed while the vector grows.
            motions.push_back(std::make_unique<btDefaultMotionState>(t));
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, motions.back().get(), &boxShape, inertia);
            info.m_friction = kFriction;
            info.m_restitution = 0.0f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies.back().get());
        }
    }
    // The bodies are declared after the world and so are destroyed before it; taking them out
    // first keeps the world from holding pointers to dead bodies.
    ~Bullet() {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        world.removeRigidBody(ground.get());
    }
    // With zero substeps allowed Bullet advances by exactly kDt in one step, without its time
    // accumulator, so one call here matches one of ours.
    void Step() { world.stepSimulation(kDt, 0); }
    Vector3 Position(u32 i) const {
        const btVector3& p = bodies[i]->getCenterOfMassPosition();
        return Vector3(p.x(), p.y(), p.z());
    }

    // Declaration order matters: the dispatcher is built from config, and the world from the four
    // members above it, which must also outlive it.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape boxShape;
    std::unique_ptr<btRigidBody> ground;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// ---------------------------------------------------------------- outcomes and timing

Mesh* g_mesh;

// Runs both worlds for the full 600 steps and judges only the final positions. A bad resting
// height ends the program, while differences in sliding distance are just printed.
void Compare(Mesh& mesh) {
    Ours ours(mesh);
    Bullet bullet(mesh);
    const std::vector<Start> starts = Starts();
    for (u32 s = 0; s < kSteps; ++s) {
        ours.Step();
        bullet.Step();
    }
    u32 badRest = 0;
    double sumOurs = 0, sumBullet = 0, worstGap = 0;
    for (u32 i = 0; i < kBoxes; ++i) {
        const Vector3 o = ours.Position(i), b = bullet.Position(i), s = starts[i].tm.wAxis;
        if (!starts[i].sliding) {
            if (std::fabs(o.y - kHalf) > 0.01f || std::fabs(b.y - kHalf) > 0.01f) {
                std::fprintf(stderr, "resting box %u: height ours %.4f, Bullet %.4f\n", i, double(o.y),
                             double(b.y));
                ++badRest;
            }
            continue;
        }
        const double dOurs = std::sqrt(double(fpu::MagnitudeSquared(o - s)));
        const double dBullet = std::sqrt(double(fpu::MagnitudeSquared(b - s)));
        std::printf("  sliding box %2u: ours %7.2f m (end y %7.2f), Bullet %7.2f m (end y %7.2f)\n", i, dOurs,
                    double(o.y), dBullet, double(b.y));
        sumOurs += dOurs;
        sumBullet += dBullet;
        // The gap is relative to Bullet's distance, so 110 m against 100 m counts as 10%. The
        // floor of 1e-6 avoids a division by zero if Bullet's box has not moved.
        worstGap = std::max(worstGap, std::fabs(dOurs - dBullet) / std::max(dBullet, 1e-6));
    }
    // Distance under constant acceleration, g (sin - mu cos) t^2 / 2: 20 x (0.342 - 0.282) x 10^2
    // is about 120 m. From the lowest starting row, x = 14, about 145 m of slope remain, so such a
    // slide ends before the foot.
    const double free = 0.5 * 40.0 * (kSin - kFriction * kCos) * double(kSteps * kDt) * double(kSteps * kDt);
    std::printf("resting boxes off their height by more than 1 cm: %u of %u\n", badRest, kBoxes / 2);
    std::printf(
        "sliding distance over %u steps (mean): ours %.2f m, Bullet %.2f m, frictional slide %.2f m\n",
        kSteps, sumOurs / (kBoxes / 2), sumBullet / (kBoxes / 2), free);
    std::printf("largest per-box gap in sliding distance: %.1f%%%s\n", 100.0 * worstGap,
                worstGap > 0.25 ? " (above 25%)" : "");
    if (badRest) Die("a resting box left its resting height");
}

// Returns the seconds for 600 steps of a fresh world. The clock starts after construction, so
// building the world is not in the returned figure.
double TimeOurs(Mesh& mesh) {
    Ours w(mesh);
    const auto t0 = std::chrono::steady_clock::now();
    for (u32 s = 0; s < kSteps; ++s)
        w.Step();
    benchmark::DoNotOptimize(w.Position(0));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double TimeBullet(Mesh& mesh) {
    Bullet w(mesh);
    const auto t0 = std::chrono::steady_clock::now();
    for (u32 s = 0; s < kSteps; ++s)
        w.Step();
    benchmark::DoNotOptimize(w.Position(0));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OursStep(benchmark::State& state) {
    for (auto _ : state)
        TimeOurs(*g_mesh);
    // One iteration is a full 600-step run, so items per second reads as steps per second. The
    // library times the whole call, including the world's construction, unlike the table main
    // prints.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
}
BENCHMARK(BM_OursStep)->Unit(benchmark::kMillisecond);

void BM_BulletStep(benchmark::State& state) {
    for (auto _ : state)
        TimeBullet(*g_mesh);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
}
BENCHMARK(BM_BulletStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--velocity-tangents") {
            g_velocityTangents = true;
            // Closes the gap so that the benchmark library does not see the flag: {prog,
            // --velocity-tangents, x} becomes {prog, x} and argc drops from 3 to 2.
            for (int k = i; k + 1 < argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            break;
        }
    Mesh mesh;
    g_mesh = &mesh;
    SetUpMesh(mesh);
    std::printf("mesh: %zu triangles, %u clusters; %u boxes, %u steps; friction tangents from the %s\n",
                mesh.soup.size(), mesh.cooked.mesh->mNumClusters, kBoxes, kSteps,
                g_velocityTangents ? "relative velocity" : "normal");
    // Comes before any timing, so a failed height check exits without printing speed figures.
    Compare(mesh);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The fastest of three runs per side counts, as the one least disturbed by other load, and the
    // sides alternate so that a slow spell is less likely to hit just one.
    double ours = 1e30, theirs = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        ours = std::min(ours, TimeOurs(mesh));
        theirs = std::min(theirs, TimeBullet(mesh));
    }
    std::printf("\n%-8s %14s\n", "", "steps/s");
    std::printf("%-8s %14.0f\n", "ours", kSteps / ours);
    std::printf("%-8s %14.0f\n", "Bullet", kSteps / theirs);
    // Above 1 means our side is faster: 2 s for Bullet against 1 s for ours prints 2.00x.
    std::printf("ratio (Bullet time / our time): %.2fx\n", theirs / ours);
    return 0;
}
