// The contact generator: blocks, culling, the two caches (hits, refusals,
// what a hit fills), aggregate pairs through the volume-volume query, and
// the look-ahead with its helpers.
#include <cmath>
#include <vector>

#include "aggregate_fixtures.h"
#include "qk/arena/bittable.h"
#include "qk/physics/contactgenerator.h"
#include "solver_fixtures.h"

using namespace qk::physics;
using solvertest::AllocBlock;
using solvertest::At;
using solvertest::Block;
using solvertest::ExpectVec;
using solvertest::UnitInertia;
typedef qk::collision::PrimitivePairIntersectResult Result;

namespace {

// A generator with its workspace; every debug line counted by colour.
struct GenFixture {
    explicit GenFixture(CachingMode mode, u32 maxPairs = 4, u32 results = 32)
        : genBlock(AllocBlock(ContactGenerator::GetResourceDescriptor(maxPairs, 8, results, mode))),
          wsBlock(AllocBlock(ContactGeneratorWorkspace::GetResourceDescriptor(maxPairs, 8, results))) {
        qk::collision::Volume::InitializeVTable();
        gen = ContactGenerator::Initialize(qk::Resource(genBlock.get()), maxPairs, 8, results, mode);
        gen->SetWorkspace(qk::Resource(wsBlock.get()));
        gen->m_minPadding = 0.01f;
        gen->m_addDebugLineHook = [](const Vector3&, const Vector3&, RGBA c) {
            s_lines.push_back(c.m_value);
        };
        s_lines.clear();
    }
    static u32 Lines(RGBA c) {
        u32 n = 0;
        for (u32 v : s_lines)
            n += v == c.m_value;
        return n;
    }
    Result& R(u32 i = 0) { return gen->GetIntersectionResultsBuffer()[i]; }
    static std::vector<u32> s_lines;
    Block genBlock, wsBlock;
    ContactGenerator* gen;
};
std::vector<u32> GenFixture::s_lines;

// A body that is at rest (cooling down) at a position.
struct Body {
    explicit Body(const Vector3& at, u32 cool = 5) : inertia(UnitInertia()) {
        std::memset(&body, 0, sizeof body);
        body.mQuat = Quaternion(0, 0, 0, 1);
        body.mRi = Vector3(1, 0, 0);
        body.mUp = Vector3(0, 1, 0);
        body.mAt = Vector3(0, 0, 1);
        body.mCom = at;
        body.mState = ACTIVE_BODY;
        body.mInertia = &inertia;
        body.mCool = cool;
    }
    Inertia inertia;
    RigidBody body;
};

// A part over a volume, on a body or standing alone at its own frame.
Part MakePart(qk::collision::Volume* v, RigidBody* body, const Matrix44Affine& tm = At(0, 0, 0)) {
    Part p{};
    p.m_partTM = tm;
    p.m_volume = v;
    p.m_body = body;
    return p;
}

const Vector3 kHalf(1, 1, 1);

TEST(ContactGenerator, BlocksAndDefaults) {
    const u32 own = qk::AlignOffset(u32(sizeof(ContactGenerator)), 16);
    const u32 rec = PairCachedContactData::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    EXPECT_EQ(PairCachedFrameData::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size, rec);
    struct Case {
        CachingMode mode;
        u32 size, align;
    };
    for (const Case& c : {Case{CACHING_NONE, own, 16}, Case{CACHING_FRAMES, own + 5 * rec, 16},
                          Case{CACHING_CONTACTS, own + 5 * rec, 16}, Case{CachingMode(3), 0, 1}}) {
        const qk::ResourceDescriptor d = ContactGenerator::GetResourceDescriptor(5, 8, 100, c.mode);
        EXPECT_EQ(d.m_baseResourceDescriptors[0].m_size, c.size) << c.mode;
        EXPECT_EQ(d.m_baseResourceDescriptors[0].m_alignment, c.align) << c.mode;
    }
    const u32 vvq =
        qk::collision::VolumeVolumeQuery::GetResourceDescriptor(8, 100).m_baseResourceDescriptors[0].m_size;
    EXPECT_EQ(ContactGeneratorWorkspace::GetResourceDescriptor(5, 8, 100).m_baseResourceDescriptors[0].m_size,
              qk::AlignOffset(u32(sizeof(ContactGeneratorWorkspace)), 16) + vvq + 5 * sizeof(Pair));

    GenFixture f(CACHING_CONTACTS, 5, 100);
    EXPECT_EQ(f.gen->m_cachingMode, CACHING_CONTACTS);
    EXPECT_EQ(f.gen->m_initCachingMode, CACHING_CONTACTS);
    EXPECT_EQ(f.gen->m_maxLookAheadIterations, 0u);
    EXPECT_FLOAT_EQ(f.gen->m_maxAngDispPerLookAhead, 0.2f);
    EXPECT_FLOAT_EQ(f.gen->m_minimumLookAheadStep, 0.02f);
    EXPECT_EQ(f.gen->m_paircount, 0u);
    EXPECT_EQ(static_cast<void*>(f.gen->m_pairCachedContactData), static_cast<u8*>(f.genBlock.get()) + own);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(f.gen->m_pairCachedContactData[i].valid, 0u);
    EXPECT_EQ(static_cast<void*>(f.gen->m_vvq), f.wsBlock.get());
    EXPECT_EQ(static_cast<void*>(f.gen->m_pairs), static_cast<u8*>(f.wsBlock.get()) + vvq);
    EXPECT_EQ(f.gen->Release(), 1u);
    EXPECT_EQ(ContactGenerator::Initialize(qk::Resource(f.genBlock.get()), 5, 8, 100, CachingMode(3)),
              nullptr);
    GenFixture none(CACHING_NONE);
    EXPECT_EQ(none.gen->m_pairCachedContactData, nullptr);
    EXPECT_EQ(RGBA(1, 2, 3, 4).m_value, 0x04030201u);
}

TEST(ContactGenerator, IsIdentityLooksAtTwoDiagonalsAndTheTranslation) {
    struct Case {
        const char* name;
        Matrix44Affine m;
        u32 expect;
    };
    Matrix44Affine offDiagonal = At(0, 0, 0);
    offDiagonal.xAxis.y = 0.5f;
    offDiagonal.zAxis.z = 7.0f;
    Matrix44Affine nearOne = At(0, 0, 0);
    nearOne.xAxis.x = std::nextafter(1.0f, 0.0f);
    const Case cases[] = {
        {"identity", At(0, 0, 0), 1},
        {"translated", At(0, 0, 1e-3f), 0},
        {"off-diagonal only", offDiagonal, 1},
        {"within epsilon", nearOne, 1},
        {"rotated", fixtures::RotationZ(90, Vector3(0, 0, 0)), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIdentity(c.m), c.expect) << c.name;
}

// Two unit boxes, B resting on A's top face: four contact points.
struct Stack {
    Stack()
        : boxA(fixtures::Box(fixtures::Identity(), kHalf, 0)),
          boxB(fixtures::Box(fixtures::Identity(), kHalf, 0)), a(Vector3(0, 0, 0)), b(Vector3(0, 1.995f, 0)) {
    }
    void Query(ContactGenerator* g, u32 flags = 0) {
        g->CollisionQuery(&a.body, &b.body, &boxA, &boxB, a.body.GetTransform(), b.body.GetTransform(), 1,
                          flags, 1.0f / 60);
    }
    qk::collision::Volume boxA, boxB;
    Body a, b;
};

TEST(ContactGenerator, NoCachingReadsNoCoolDownAndCullsGroups) {
    GenFixture f(CACHING_NONE);
    Stack s;
    // No bodies at all: nothing to read.
    f.gen->CollisionQuery(nullptr, nullptr, &s.boxA, &s.boxB, At(0, 0, 0), At(0, 1.995f, 0), 0, 0, 1.0f / 60);
    EXPECT_EQ(f.gen->m_numIntersections, 1u);
    EXPECT_EQ(f.R().numPoints, 4u);

    Block tableBlock = AllocBlock(qk::BitTable::GetResourceDescriptor(4, 4));
    qk::BitTable* table = qk::BitTable::Initialize(qk::Resource(tableBlock.get()), 4, 4);
    // Symmetric, as archives hold them: both roads read the same answer.
    table->m_array[0] |= 1u << (1 * 4 + 2) | 1u << (2 * 4 + 1); // groups (1, 2)
    f.gen->m_volumeCullingTable = table;
    s.boxA.groupID = 1;
    s.boxB.groupID = 2;
    s.Query(f.gen);
    EXPECT_EQ(f.gen->m_numIntersections, 0u);
    s.boxB.groupID = 3;
    s.Query(f.gen);
    EXPECT_EQ(f.gen->m_numIntersections, 1u);

    // Aggregate pairs hand the table to the query, which culls by each
    // primitive's group.
    qk::collision::Volume child = fixtures::Box(fixtures::Identity(), kHalf, 0);
    child.groupID = 2;
    fixtures::SimpleArray array({child});
    s.boxA.groupID = 1;
    f.gen->CollisionQuery(nullptr, nullptr, &s.boxA, &array.volume, At(0, 0, 0), At(0, 1.995f, 0), 0, 0,
                          1.0f / 60);
    EXPECT_EQ(f.gen->m_numIntersections, 0u);
    array.array->m_volumes[0].groupID = 3;
    f.gen->CollisionQuery(nullptr, nullptr, &s.boxA, &array.volume, At(0, 0, 0), At(0, 1.995f, 0), 0, 0,
                          1.0f / 60);
    ASSERT_EQ(f.gen->m_numIntersections, 1u);
    EXPECT_EQ(f.R().v1, &s.boxA);
    EXPECT_NEAR(f.R().normal.y, 1.0f, 1e-5f);
}

// A contacts hit moves the stored points with the bodies and fills the
// result whole, as the test it replaces would.
TEST(ContactGenerator, ContactsCacheHitsFillTheWholeResult) {
    GenFixture f(CACHING_CONTACTS);
    Stack s;
    const RGBA hitColour(0, 255, 127, 255);
    s.Query(f.gen); // stores
    EXPECT_EQ(f.gen->m_pairCachedContactData[1].valid, 1u);
    EXPECT_EQ(GenFixture::Lines(hitColour), 0u);

    // Both bodies move together; a fresh test is the reference.
    s.a.body.mCom = Vector3(5, 0, 0);
    s.b.body.mCom = Vector3(5, 1.995f, 0);
    GenFixture ref(CACHING_NONE);
    s.Query(ref.gen);
    // Poison what a stale hit would leave behind.
    f.R().sepDist = 99.0f;
    f.R().distance = 99.0f;
    f.R().pointOn1 = Vector3(99, 99, 99);
    f.R().distances[0] = 99.0f;
    s.Query(f.gen);
    EXPECT_EQ(GenFixture::Lines(hitColour), 4u);
    ASSERT_EQ(f.gen->m_numIntersections, 1u);
    const Result &hit = f.R(), &fresh = ref.R();
    ASSERT_EQ(hit.numPoints, fresh.numPoints);
    ExpectVec(hit.normal, fresh.normal.x, fresh.normal.y, fresh.normal.z);
    ExpectVec(hit.sepDir, fresh.sepDir.x, fresh.sepDir.y, fresh.sepDir.z);
    EXPECT_NEAR(hit.sepDist, fresh.sepDist, 1e-5f);
    EXPECT_NEAR(hit.distance, fresh.distance, 1e-5f);
    ExpectVec(hit.pointOn1, fresh.pointOn1.x, fresh.pointOn1.y, fresh.pointOn1.z);
    ExpectVec(hit.pointOn2, fresh.pointOn2.x, fresh.pointOn2.y, fresh.pointOn2.z);
    for (u32 i = 0; i < hit.numPoints; ++i)
        EXPECT_NEAR(hit.distances[i], fresh.distances[i], 1e-5f) << i;
    EXPECT_EQ(hit.v1, &s.boxA);
    EXPECT_EQ(hit.v2, &s.boxB);
}

// When a record may be reused, stored or must be dropped.
TEST(ContactGenerator, CacheDecisions) {
    const RGBA hitColour(0, 255, 127, 255);
    struct Case {
        const char* name;
        u32 flags;   // of the second query
        u32 coolA;   // A's cool-down at the second query
        bool otherB; // the second query names another body B
        bool hit;    // the second query reused the record
        u32 validAfter;
    };
    const Case cases[] = {
        {"reused", 0, 5, false, true, 1},          {"flag bit 0", 1, 5, false, false, 0},
        {"flag bit 1 only", 2, 5, false, true, 1}, {"A not cooling", 0, 0, false, false, 0},
        {"another body", 0, 5, true, false, 0},
    };
    for (const Case& c : cases) {
        GenFixture f(CACHING_CONTACTS);
        Stack s;
        Body other(Vector3(0, 1.995f, 0));
        s.Query(f.gen);
        ASSERT_EQ(f.gen->m_pairCachedContactData[1].valid, 1u) << c.name;
        s.a.body.mCool = c.coolA;
        if (c.otherB)
            f.gen->CollisionQuery(&s.a.body, &other.body, &s.boxA, &s.boxB, s.a.body.GetTransform(),
                                  s.b.body.GetTransform(), 1, c.flags, 1.0f / 60);
        else
            s.Query(f.gen, c.flags);
        EXPECT_EQ(GenFixture::Lines(hitColour) != 0, c.hit) << c.name;
        EXPECT_EQ(f.gen->m_numIntersections, 1u) << c.name;
        // A record dropped now is not stored again by the same query.
        EXPECT_EQ(f.gen->m_pairCachedContactData[1].valid, c.validAfter) << c.name;
    }
    // With flag bit 0 the pair still stores: the next query refills.
    GenFixture f(CACHING_CONTACTS);
    Stack s;
    s.Query(f.gen, 1);
    EXPECT_EQ(f.gen->m_pairCachedContactData[1].valid, 1u);
    s.Query(f.gen, 1);
    EXPECT_EQ(f.gen->m_pairCachedContactData[1].valid, 0u);
    EXPECT_EQ(GenFixture::Lines(hitColour), 0u);
}

// Fewer than three points are never stored; a body that is missing makes
// the pair use no cache and store none.
TEST(ContactGenerator, WhatIsNeverStored) {
    for (CachingMode mode : {CACHING_CONTACTS, CACHING_FRAMES}) {
        GenFixture f(mode);
        Stack s;
        // A sphere on the box gives one point, a capsule lying on it two.
        const qk::collision::Volume few[2] = {fixtures::Sphere(Vector3(0, 0, 0), 0.5f),
                                              fixtures::Capsule(fixtures::Identity(), 0.4f, 0.5f)};
        for (u32 k = 0; k < 2; ++k) {
            f.gen->CollisionQuery(&s.a.body, &s.b.body, &s.boxA, &few[k], At(0, 0, 0), At(0, 1.495f, 0), 1, 0,
                                  1.0f / 60);
            EXPECT_EQ(f.gen->m_numIntersections, 1u);
            EXPECT_EQ(f.R().numPoints, k + 1);
            EXPECT_EQ(mode == CACHING_FRAMES ? f.gen->m_pairCachedFrameData[1].valid
                                             : f.gen->m_pairCachedContactData[1].valid,
                      0u)
                << mode << " " << k;
        }

        // A static part without a body: queried, never cached.
        Part partA = MakePart(&s.boxA, nullptr);
        Part partB = MakePart(&s.boxB, &s.b.body);
        const Pair pair{&partA, &partB, 2, 0};
        f.gen->CollisionQuery(&pair, 1.0f / 60);
        f.gen->CollisionQuery(&pair, 1.0f / 60);
        EXPECT_EQ(f.gen->m_numIntersections, 1u);
        EXPECT_EQ(f.R().numPoints, 4u);
        EXPECT_EQ(mode == CACHING_FRAMES ? f.gen->m_pairCachedFrameData[2].valid
                                         : f.gen->m_pairCachedContactData[2].valid,
                  0u)
            << mode;
        EXPECT_TRUE(GenFixture::s_lines.empty()) << mode;
    }
}

// A frames hit starts from the cached direction in the cached frames and
// moves the points into the current ones.
TEST(ContactGenerator, FramesCacheHitsMovePointsToTheCurrentFrames) {
    GenFixture f(CACHING_FRAMES);
    Stack s;
    s.Query(f.gen);
    ASSERT_EQ(f.gen->m_pairCachedFrameData[1].valid, 1u);
    s.a.body.mCom = Vector3(0, 0, 3);
    s.b.body.mCom = Vector3(0, 1.995f, 3);
    GenFixture ref(CACHING_NONE);
    s.Query(ref.gen);
    s.Query(f.gen);
    EXPECT_EQ(GenFixture::Lines(RGBA(0, 127, 127, 255)), 4u);
    ASSERT_EQ(f.gen->m_numIntersections, 1u);
    ASSERT_EQ(f.R().numPoints, ref.R().numPoints);
    for (u32 i = 0; i < f.R().numPoints; ++i) {
        bool found = false;
        for (u32 j = 0; j < ref.R().numPoints; ++j)
            found |= qk::math::fpu::MagnitudeSquared(f.R().pointsOn1[i] - ref.R().pointsOn1[j]) < 1e-8f;
        EXPECT_TRUE(found) << i;
    }
    EXPECT_EQ(f.gen->m_pairCachedFrameData[1].valid, 1u);
    EXPECT_EQ(f.gen->m_pairCachedFrameData[1].frameA.wAxis.z, 0.0f); // not stored again

    // A record that no longer gives three points is dropped and the test
    // runs again in the current frames.
    f.gen->m_pairCachedFrameData[1].frameB = At(0, 5, 3);
    GenFixture::s_lines.clear();
    s.Query(f.gen);
    EXPECT_EQ(f.gen->m_pairCachedFrameData[1].valid, 0u);
    ASSERT_EQ(f.gen->m_numIntersections, 1u);
    EXPECT_EQ(f.R().numPoints, 4u);
    EXPECT_NEAR(f.R().pointsOn1[0].z, ref.R().pointsOn1[0].z, 1.001f);
    EXPECT_TRUE(GenFixture::s_lines.empty());
}

// ---------------------------------------------------------------- look-ahead

TEST(LookAhead, EstimateTimeOfImpact) {
    GenFixture f(CACHING_NONE);
    Body a(Vector3(0, 0, 0), 0);
    Result r{};
    r.normal = Vector3(0, 1, 0);
    r.numPoints = 1;
    r.distances[0] = 0.5f;
    // |d| = 2 along the normal over the step: 0.5 * 2 / 4.
    a.body.mVel = Vector3(0, 20, 0);
    EXPECT_FLOAT_EQ(
        f.gen->EstimateTimeOfImpact(&r, &a.body, nullptr, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.1f), 0.25f);
    // Moving away, or exactly at the threshold: not approaching.
    a.body.mVel = Vector3(0, 0.001f, 0);
    EXPECT_EQ(f.gen->EstimateTimeOfImpact(&r, &a.body, nullptr, Vector3(0, 0, 0), Vector3(0, 0, 0), 1.0f),
              2.0f);
    a.body.mVel = Vector3(0, -20, 0);
    EXPECT_EQ(f.gen->EstimateTimeOfImpact(&r, &a.body, nullptr, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.1f),
              2.0f);
    // B's motion counts against A's; a resting (frozen) body adds none.
    Body b(Vector3(0, 0, 0), 0);
    a.body.mVel = Vector3(0, 10, 0);
    b.body.mVel = Vector3(0, -10, 0);
    EXPECT_FLOAT_EQ(
        f.gen->EstimateTimeOfImpact(&r, &a.body, &b.body, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.1f), 0.25f);
    b.body.mState = FROZEN_BODY;
    EXPECT_FLOAT_EQ(
        f.gen->EstimateTimeOfImpact(&r, &a.body, &b.body, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.1f), 0.5f);
    // The first qualifying point stands even above 2; later smaller ones lower it.
    r.numPoints = 3;
    r.distances[0] = 100.0f;
    r.distances[1] = 50.0f;
    r.distances[2] = 0.5f;
    a.body.mVel = Vector3(0, 20, 0);
    b.body.mState = FROZEN_BODY;
    EXPECT_FLOAT_EQ(
        f.gen->EstimateTimeOfImpact(&r, &a.body, nullptr, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.1f), 0.25f);
    r.numPoints = 2;
    EXPECT_FLOAT_EQ(
        f.gen->EstimateTimeOfImpact(&r, &a.body, nullptr, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.1f), 25.0f);
    r.numPoints = 0;
    EXPECT_EQ(f.gen->EstimateTimeOfImpact(&r, &a.body, nullptr, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.1f),
              2.0f);
}

TEST(LookAhead, IntegrateAndRewind) {
    GenFixture f(CACHING_NONE);
    Body a(Vector3(1, 2, 3), 0);
    a.body.mVel = Vector3(10, 0, 0);
    a.body.mForce = Vector3(0, -40, 0);
    a.body.mOmega = Vector3(0, 0, 2);
    const Matrix44Affine m = f.gen->IntegrateBodyTransform(&a.body, 0.5f, 0.1f);
    // (v + f dt) dt t = (10, -4, 0) * 0.05
    ExpectVec(m.wAxis, 1.5f, 1.8f, 3.0f);
    // About z by 0.1 rad (first order, normalised).
    EXPECT_NEAR(std::atan2(m.xAxis.y, m.xAxis.x), 0.1f, 2e-3f);
    EXPECT_NEAR(qk::math::fpu::Dot(m.xAxis, m.yAxis), 0.0f, 1e-6f);
    a.body.mState = FROZEN_BODY;
    ExpectVec(f.gen->IntegrateBodyTransform(&a.body, 0.5f, 0.1f).wAxis, 1, 2, 3);

    Result r{};
    r.numPoints = 2;
    r.pointsOn1[0] = Vector3(1, 1, 1);
    r.pointsOn1[1] = Vector3(2, 2, 2);
    r.pointsOn2[0] = Vector3(3, 3, 3);
    a.body.mState = ACTIVE_BODY;
    a.body.mForce = Vector3(0, 0, 0);
    Body b(Vector3(0, 0, 0), 0);
    b.body.mState = STATIC_BODY;
    b.body.mVel = Vector3(10, 0, 0);
    f.gen->RewindIntersection(&r, 0.5f, &a.body, &b.body, 0.1f);
    ExpectVec(r.pointsOn1[0], 0.5f, 1, 1);
    ExpectVec(r.pointsOn1[1], 1.5f, 2, 2);
    ExpectVec(r.pointsOn2[0], 3, 3, 3);
}

// A box over a static floor box, the look-ahead's pair.
struct Drop {
    Drop()
        : floorBox(fixtures::Box(fixtures::Identity(), Vector3(5, 1, 5), 0)),
          box(fixtures::Box(fixtures::Identity(), kHalf, 0)), floor(Vector3(0, 0, 0), 0),
          fall(Vector3(0, 1.995f, 0), 0) {
        floor.body.mState = STATIC_BODY;
        floor.body.mInertia = nullptr;
        partF = MakePart(&floorBox, &floor.body);
        partB = MakePart(&box, &fall.body);
        pair = Pair{&partB, &partF, 0, 0};
    }
    qk::collision::Volume floorBox, box;
    Body floor, fall;
    Part partF, partB;
    Pair pair;
};

TEST(LookAhead, WhenItRuns) {
    const float dt = 1.0f / 60;
    struct Case {
        const char* name;
        u32 iterations;
        u32 coolFall, coolFloor;
        bool floorBody;
        Vector3 vel;
        bool changed; // the results differ from the first query
    };
    const Case cases[] = {
        {"off by default", 0, 0, 0, true, {6, 0, 0}, false},
        {"both cooling", 4, 3, 3, true, {6, 0, 0}, false},
        {"no body on one side", 4, 0, 0, false, {6, 0, 0}, false},
        {"moving, looks ahead", 4, 0, 3, true, {6, 0, 0}, true},
    };
    for (const Case& c : cases) {
        GenFixture f(CACHING_NONE);
        Drop d;
        d.fall.body.mCool = c.coolFall;
        d.floor.body.mCool = c.coolFloor;
        if (!c.floorBody) d.partF.m_body = nullptr;
        d.fall.body.mVel = c.vel;
        f.gen->CollisionQuery(&d.pair, dt);
        ASSERT_EQ(f.gen->m_numIntersections, 1u) << c.name;
        const Result first = f.R();
        f.gen->m_maxLookAheadIterations = c.iterations;
        f.gen->PairAggregatesCollisionQuery(&d.pair, dt);
        ASSERT_EQ(f.gen->m_numIntersections, 1u) << c.name;
        const Result& now = f.R();
        // The floor's points are not rewound: they show the look-ahead.
        bool same = now.numPoints == first.numPoints;
        for (u32 i = 0; same && i < now.numPoints; ++i)
            same = qk::math::fpu::MagnitudeSquared(now.pointsOn2[i] - first.pointsOn2[i]) < 1e-6f;
        EXPECT_EQ(!same, c.changed) << c.name;
    }
}

// A box leaving the floor: the look-ahead's query at 1.51 finds nothing,
// so the pair keeps the contacts of its first query.
TEST(LookAhead, KeepsTheLastContactsFound) {
    const float dt = 1.0f / 60;
    for (u32 iterations : {1u, 3u}) {
        GenFixture f(CACHING_NONE);
        Drop d;
        d.fall.body.mVel = Vector3(0, 3, 0);
        f.gen->CollisionQuery(&d.pair, dt);
        ASSERT_EQ(f.gen->m_numIntersections, 1u);
        const Result first = f.R();
        f.gen->m_maxLookAheadIterations = iterations;
        f.gen->PairAggregatesCollisionQuery(&d.pair, dt);
        ASSERT_EQ(f.gen->m_numIntersections, 1u) << iterations;
        ASSERT_EQ(f.R().numPoints, first.numPoints);
        for (u32 i = 0; i < first.numPoints; ++i)
            ExpectVec(f.R().pointsOn1[i], first.pointsOn1[i].x, first.pointsOn1[i].y, first.pointsOn1[i].z);
    }
}

} // namespace

// How far the look-ahead steps, read from the floor's point (the floor is
// static, so its points are not rewound): a sphere sliding 1 m per step
// and spinning a radians per step across the contact normal. Past the
// rotation bound (a > 0.2) a step is the larger of 0.2 / a and the rest of
// the window (1.01 - tAcc) shared over the iterations left.
TEST(LookAhead, RotationBoundAndShareOfTheWindow) {
    const float dt = 1.0f / 60;
    struct Case {
        u32 iterations;
        float a;
        float tAcc;
    };
    const Case cases[] = {
        {1, 0.1f, 1.51f}, // no bound: straight to the end
        {2, 0.1f, 1.51f}, // and no further
        {1, 0.4f, 1.01f}, // share 1.01 / 1 over 0.2 / 0.4
        {2, 0.4f, 1.01f}, // 0.505, then (1.01 - 0.505) / 1
        {3, 0.4f, 1.5f},  // 0.5 three times (shares 0.337, 0.255, 0.01)
        {3, 1.0f, 1.01f}, // shares of 0.337 each
    };
    for (const Case& c : cases) {
        GenFixture f(CACHING_NONE);
        qk::collision::Volume ball = fixtures::Sphere(Vector3(0, 0, 0), 0.5f);
        qk::collision::Volume floorBox = fixtures::Box(fixtures::Identity(), Vector3(50, 1, 5), 0);
        Body sphere(Vector3(0, 0.501f, 0), 0), floor(Vector3(0, -1, 0), 0);
        floor.body.mState = STATIC_BODY;
        floor.body.mInertia = nullptr;
        sphere.body.mVel = Vector3(1.0f / dt, 0, 0);
        sphere.body.mOmega = Vector3(0, 0, c.a / dt);
        Part ps = MakePart(&ball, &sphere.body), pf = MakePart(&floorBox, &floor.body);
        const Pair pair{&ps, &pf, 0, 0};
        f.gen->m_maxLookAheadIterations = c.iterations;
        f.gen->PairAggregatesCollisionQuery(&pair, dt);
        ASSERT_EQ(f.gen->m_numIntersections, 1u) << c.iterations << " " << c.a;
        EXPECT_NEAR(f.R().pointsOn2[0].x, c.tAcc, 2e-4f) << c.iterations << " " << c.a;
        EXPECT_NEAR(f.R().pointsOn1[0].x, 0.0f, 2e-4f) << c.iterations << " " << c.a; // rewound
    }
}
