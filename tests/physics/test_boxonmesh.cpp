// End to end: a box assembly and a track over a cooked grid and ramp, both
// from one archive text, loaded with every middleware object in one general
// resource allocator, stepped at 60 Hz with the game's settings. Each step
// the contact generator queries the box-track pair and a filler here writes
// its results into the contact stack as the game's contact code does.
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "qk/collision/volume.h"
#include "qk/core/resource/qkgeneralresourceallocator.h"
#include "qk/physics/contactgenerator.h"
#include "qkarchivetext.h"
#include "zo/physics/objectarray.h"

namespace {

using namespace qk::physics;
using qk::collision::PrimitivePairIntersectResult;
namespace math = qk::math;

constexpr float kDt = 1.0f / 60;

// Writes one result's points as contacts: A = the track's body at the
// points on the track, B = the box's body at the points on the box, the
// normal from the box towards the track.
u32 FillContacts(Simulation* sim, const PrimitivePairIntersectResult& r, RigidBody* track, RigidBody* box,
                 const Material& m) {
    for (u32 j = 0; j < r.numPoints; ++j) {
        if (sim->m_CT_Count >= sim->m_CT_Max) return 0;
        Contact* c = reinterpret_cast<Contact*>(&sim->m_CJ_Stack[sim->m_CT_Count++]);
        const Vector3 a = r.pointsOn2[j], b = r.pointsOn1[j], n = r.normal;
        c->mPosA = a;
        c->mBodyA = track;
        c->mPosB = b;
        c->mBodyB = box;
        const Vector3 va = track->mVel + math::fpu::Cross(track->mOmega, a - track->mCom);
        const Vector3 vb = box->mVel + math::fpu::Cross(box->mOmega, b - box->mCom);
        c->mVel = vb - va;
        Vector3 t = math::fpu::Cross(c->mVel, n);
        float t2 = math::fpu::MagnitudeSquared(t);
        if (t2 < 1.1754944e-38f) {
            if (n.x * n.x > 0.5f) {
                t = Vector3(n.y, -n.x, 0.0f);
                t2 = n.x * n.x + n.y * n.y;
            } else {
                t = Vector3(0.0f, -n.z, n.y);
                t2 = 1.0f - n.x * n.x;
            }
        }
        t = t / math::fpu::Sqrt(t2);
        c->mRi = n;
        c->mUp = t;
        c->mAt = math::fpu::Cross(n, t);
        c->mRes = 0.0f;
        c->mMus = m.m_mus;
        c->mMud = m.m_mud;
        c->mTag = sim->m_CT_Count - 1;
    }
    return 1;
}

struct World {
    World() {
        qk::collision::Volume::InitializeVTable();
        std::ifstream in(std::string(QKARCHIVE_FIXTURES) + "/boxtrack.txt");
        std::stringstream s;
        s << in.rdbuf();
        std::string error;
        EXPECT_TRUE(qkarchive::BuildArchive(s.str(), archive, error, 2, QKARCHIVE_FIXTURES)) << error;

        // One heap for everything the middleware makes.
        const qk::ResourceDescriptor capacity(4u << 20, 16);
        const qk::ResourceDescriptor d = qk::core::GeneralResourceAllocator::GetResourceDescriptor(capacity);
        heap = std::aligned_alloc(16, d.m_baseResourceDescriptors[0].m_size);
        alloc = qk::core::GeneralResourceAllocator::Initialize(qk::Resource(heap), capacity);

        Zo::Physics::LoadError why;
        EXPECT_TRUE(
            Zo::Physics::LoadObjectArray(archive.data(), u32(archive.size()), *alloc, objects, count, &why))
            << (why.reason ? why.reason : "");
        for (u32 i = 0; i < count; ++i)
            if (objects[i].m_type == Zo::Physics::QKPOBJECTTYPE_ASSEMBLY)
                (box ? track : box) = static_cast<Assembly*>(objects[i].m_pointer);

        simRes = alloc->DoAllocate(Simulation::GetResourceDescriptor(4, 0, 0), "sim");
        sim = Simulation::Initialize(simRes, 4, 0, 0);
        wsRes = alloc->DoAllocate(SimulationWorkspace::GetResourceDescriptor(0, 0, 64), "ws");
        sim->SetWorkspace(SimulationWorkspace::Initialize(wsRes, 0, 0, 64), 0, 0, 64);
        sim->m_Gravity = Vector3(0.0f, -40.0f, 0.0f);
        sim->m_MaxIteration = 5;
        sim->m_MinEnergy = 0.036f;
        sim->m_CoolDown = 30;

        genRes = alloc->DoAllocate(ContactGenerator::GetResourceDescriptor(4, 16, 64, CACHING_NONE), "gen");
        gen = ContactGenerator::Initialize(genRes, 4, 16, 64, CACHING_NONE);
        genWsRes = alloc->DoAllocate(ContactGeneratorWorkspace::GetResourceDescriptor(4, 16, 64), "genws");
        gen->SetWorkspace(genWsRes);
        gen->m_stasis = sim;
        gen->m_minPadding = 0.01f;
    }
    ~World() {
        for (const qk::Resource* r : {&genWsRes, &genRes, &wsRes, &simRes})
            alloc->DoFree(*r);
        Zo::Physics::ReleaseObjectArray(objects, count, *alloc);
        alloc->Release();
        std::free(heap);
    }

    // Places the box and adds both assemblies: the track static, the box
    // active.
    bool Start(const Vector3& at) {
        if (!box || !track) return false;
        box->Part(0)->m_partTM.wAxis = at;
        return track->AddToSimulation(sim, STATIC_BODY) && box->AddToSimulation(sim, ACTIVE_BODY);
    }
    RigidBody* Box() const { return box->Part(0)->GetBody(); }

    void Step() {
        const Pair pair{box->Part(0), track->Part(0), 0, 0};
        sim->m_CT_Count = 0;
        gen->PairAggregatesCollisionQuery(&pair, kDt);
        PrimitivePairIntersectResult* r = gen->GetIntersectionResultsBuffer();
        for (u32 i = 0; i < gen->m_numIntersections; ++i)
            if (!FillContacts(sim, r[i], track->Part(0)->GetBody(), Box(), *box->Part(0)->m_material)) break;
        sim->SimulationUpdate(kDt);
    }

    std::vector<u8> archive;
    void* heap = nullptr;
    qk::core::GeneralResourceAllocator* alloc = nullptr;
    Zo::Physics::ObjectPtr objects[Zo::Physics::kMaxPhysicsObjects];
    u32 count = 0;
    Assembly* box = nullptr;
    Assembly* track = nullptr;
    qk::Resource simRes, wsRes, genRes, genWsRes;
    Simulation* sim = nullptr;
    ContactGenerator* gen = nullptr;
};

float Speed(const RigidBody* b) {
    return std::sqrt(math::fpu::MagnitudeSquared(b->mVel));
}

TEST(BoxOnMesh, DroppedBoxComesToRestOnTheGrid) {
    World w;
    ASSERT_TRUE(w.Start(Vector3(0.3f, 1.5f, -0.2f)));
    u32 restedAt = 0;
    for (u32 step = 1; step <= 180; ++step) {
        w.Step();
        const RigidBody* b = w.Box();
        if (!restedAt && b->mCool == 30) restedAt = step;
    }
    const RigidBody* b = w.Box();
    EXPECT_NEAR(b->mCom.y, 0.5f, 0.01f);
    EXPECT_LT(Speed(b), 0.01f);
    EXPECT_EQ(b->mCool, 30u);
    EXPECT_GT(restedAt, 0u);
    EXPECT_NEAR(b->mUp.y, 1.0f, 1e-3f); // still upright
}

// Pushed along x over a seam every metre (and the quads' diagonals), the box
// keeps its height: no seam kicks it upwards.
TEST(BoxOnMesh, PushedBoxKeepsALevelPathOverSeams) {
    World w;
    ASSERT_TRUE(w.Start(Vector3(-2.2f, 0.5f, 0.4f)));
    for (u32 step = 0; step < 60; ++step)
        w.Step();
    float lowest = 1e9f, highest = -1e9f, fastestUp = 0.0f;
    for (u32 step = 0; step < 60; ++step) {
        RigidBody* b = w.Box();
        b->mVel.x = 3.0f;
        w.Step();
        lowest = std::min(lowest, b->mCom.y);
        highest = std::max(highest, b->mCom.y);
        fastestUp = std::max(fastestUp, b->mVel.y);
    }
    EXPECT_GT(w.Box()->mCom.x, 0.5f); // crossed at least three seams
    EXPECT_NEAR(lowest, 0.5f, 0.01f);
    EXPECT_NEAR(highest, 0.5f, 0.01f);
    EXPECT_LT(fastestUp, 0.05f);
}

} // namespace
