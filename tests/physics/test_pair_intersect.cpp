// Primitive pair intersection, single and batched: the distance test, the
// record it fills, the triangle veto, and how the batches pack results and
// report the pairs they could not test.
#include <cstring>

#include <gtest/gtest.h>

#include "narrowphase_fixtures.h"
#include "qk/collision/primitivepairintersect.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

typedef qk::math::fpu::Vector4Template<float> Vector4;

TEST(PairIntersect, DisabledVolumeLeavesTheRecordUntouched) {
    // The centres are 0.5 apart and the radii add up to 2, so the pair would hit if both volumes
    // took part. A return of 0 can therefore come only from the cleared flag.
    Volume a = Sphere(Vector3(0, 0, 0), 1), b = Sphere(Vector3(0.5f, 0, 0), 1);
    // Each pass switches off one volume and sets its flag again at the end, so the second pass has
    // b off and a back on. Either side alone must be enough to reject the pair.
    for (Volume* off : {&a, &b}) {
        off->m_flags &= ~u32(Volume::FLAG_ENABLED);
        PrimitivePairIntersectResult res, before;
        // The record is filled with a recognisable byte and compared whole, so a write to any
        // field shows up, even one made before the call gives up.
        std::memset(&res, 0xab, sizeof res);
        std::memcpy(&before, &res, sizeof res);
        EXPECT_EQ(PrimitivePairIntersect(res, &a, nullptr, &b, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(std::memcmp(&res, &before, sizeof res), 0);
        off->m_flags |= Volume::FLAG_ENABLED;
    }
}

TEST(PairIntersect, TwoSpheres) {
    struct Case {
        const char* name;
        float x2, padding;
        u32 hit;
    };
    // The centres are 3 apart and the radii sum to 2, leaving a gap of 1. A padding of exactly 1
    // still hits, so the limit is inclusive. In the second row nextafter gives the float just
    // below 3; less 2, the padding is just under 1, and radii plus padding fall one float short of
    // 3.
    const Case cases[] = {
        {"gap exactly the radii and padding", 3, 1, 1},
        {"gap one float beyond", 3, std::nextafter(3.0f, 0.0f) - 2.0f, 0},
        {"3 apart, padding 1.5", 3, 1.5f, 1},
        {"3 apart, padding 0.5", 3, 0.5f, 0},
    };
    for (const Case& c : cases) {
        const Volume a = Sphere(Vector3(0, 0, 0), 1), b = Sphere(Vector3(c.x2, 0, 0), 1);
        PrimitivePairIntersectResult res;
        EXPECT_EQ(PrimitivePairIntersect(res, &a, nullptr, &b, nullptr, c.padding, nullptr), c.hit) << c.name;
    }
    // The record keeps two different lengths for spheres. sepDist is the centre distance, 3, while
    // distance is the surface gap, 3 - 1 - 1 = 1. The contact points lie on the surfaces at x = 1
    // and x = 2, and distances[0] repeats the gap for the single point.
    const Volume a = Sphere(Vector3(0, 0, 0), 1), b = Sphere(Vector3(3, 0, 0), 1);
    PrimitivePairIntersectResult res;
    ASSERT_EQ(PrimitivePairIntersect(res, &a, nullptr, &b, nullptr, 1.5f, nullptr), 1u);
    EXPECT_EQ(res.v1, &a);
    EXPECT_EQ(res.v2, &b);
    EXPECT_EQ(res.tag1, 0u);
    EXPECT_EQ(res.tag2, 0u);
    ExpectNear(Vector3(1, 0, 0), res.sepDir, 1e-6f, "sepDir");
    EXPECT_FLOAT_EQ(res.sepDist, 3.0f);
    ExpectNear(Vector3(1, 0, 0), res.normal, 1e-6f, "normal");
    ASSERT_EQ(res.numPoints, 1u);
    ExpectNear(Vector3(1, 0, 0), res.pointOn1, 1e-6f, "pointOn1");
    ExpectNear(Vector3(2, 0, 0), res.pointOn2, 1e-6f, "pointOn2");
    EXPECT_FLOAT_EQ(res.distance, 1.0f);
    EXPECT_FLOAT_EQ(res.distances[0], 1.0f);
}

TEST(PairIntersect, GivenDirection) {
    // Overlapping now, but the direction kept from before says apart: no search.
    const Volume a = Sphere(Vector3(0, 0, 0), 1), b = Sphere(Vector3(0.5f, 0, 0), 1);
    PrimitivePairIntersectResult res;
    // The radii plus padding reach 2 + 0.4 = 2.4, short of the 2.5 in w, so the pair is rejected
    // although the real centres are only 0.5 apart.
    const Vector4 apart(1, 0, 0, 2.5f);
    EXPECT_EQ(PrimitivePairIntersect(res, &a, nullptr, &b, nullptr, 0.4f, &apart), 0u);
    // A given direction replaces the search: its w is the separation.
    const Vector4 along(0, 1, 0, 0.25f);
    // Here w is 0.25, well inside the radii sum of 2, so the pair hits. The true direction is +x
    // at distance 0.5, yet the record must hold +y and 0.25 exactly, which proves that nothing was
    // recomputed.
    ASSERT_EQ(PrimitivePairIntersect(res, &a, nullptr, &b, nullptr, 0, &along), 1u);
    ExpectNear(Vector3(0, 1, 0), res.sepDir, 0, "sepDir as given");
    EXPECT_EQ(res.sepDist, 0.25f);
}

// With equal centres there is no direction to normalise, and dividing by the zero length would
// give NaN. The result must be the unit vector +z, used for both sepDir and normal, with a
// distance of 0 - 1 - 0.5 = -1.5.
TEST(PairIntersect, CoincidentSinglePairKeepsTheDirection) {
    const Volume a = Sphere(Vector3(1, 2, 3), 1), b = Sphere(Vector3(1, 2, 3), 0.5f);
    PrimitivePairIntersectResult res;
    ASSERT_EQ(PrimitivePairIntersect(res, &a, nullptr, &b, nullptr, 0, nullptr), 1u);
    ExpectNear(Vector3(0, 0, 1), res.sepDir, 0, "the fixed direction");
    ExpectNear(res.sepDir, res.normal, 0, "normal");
    EXPECT_FLOAT_EQ(res.distance, -1.5f);
}

TEST(PairIntersect, BoxOnBoxFaceToFace) {
    // The lower box has its top face at z = 1. The upper one is centred at 1.4 with half extent
    // 0.5, so its bottom face is at 0.9 and the two overlap by 0.1. For these boxes, which have no
    // radius, sepDist is that signed face gap, not a centre distance as with spheres.
    const Volume a = Box(Identity(), Vector3(1, 1, 1), 0);
    const Volume b = Box(Translation(Vector3(0, 0, 1.4f)), Vector3(0.5f, 0.5f, 0.5f), 0);
    PrimitivePairIntersectResult res;
    ASSERT_EQ(PrimitivePairIntersect(res, &a, nullptr, &b, nullptr, 0, nullptr), 1u);
    ExpectNear(Vector3(0, 0, 1), res.normal, 1e-6f, "normal");
    EXPECT_NEAR(res.sepDist, -0.1f, 1e-6f);
    ASSERT_EQ(res.numPoints, 4u);
    // The contact patch is the smaller box's bottom face, so its four corners sit at x = 0.5 or
    // -0.5, each paired with a point on the plane z = 1. Their x and y cancel in the mean, which
    // is why pointOn1 and pointOn2 land on the z axis.
    for (u32 i = 0; i < res.numPoints; ++i) {
        EXPECT_NEAR(res.distances[i], -0.1f, 1e-6f);
        EXPECT_NEAR(std::fabs(res.pointsOn2[i].x), 0.5f, 1e-6f);
        EXPECT_NEAR(res.pointsOn1[i].z, 1.0f, 1e-6f);
    }
    ExpectNear(Vector3(0, 0, 1), res.pointOn1, 1e-6f, "mean on 1");
    ExpectNear(Vector3(0, 0, 0.9f), res.pointOn2, 1e-6f, "mean on 2");
    EXPECT_EQ(res.f1.numedges, 4);
    EXPECT_EQ(res.f2.numedges, 4);
}

TEST(PairIntersect, CylinderAsSecondVolumePointsFromTheFirst) {
    const Volume s = Sphere(Vector3(3, 0, 0), 0.5f);
    const Volume c = Cylinder(Identity(), 1, 1, 0.1f);
    PrimitivePairIntersectResult res;
    // The direction must run from the first volume to the second, from the sphere at x = 3 back
    // towards the origin, hence -x. If the cylinder were handled first without turning the result
    // round, the sign would be wrong. The gap is 3 - 1 = 2, less the sphere's 0.5 and the
    // cylinder's extra 0.1, and the padding of 2 covers it.
    ASSERT_EQ(PrimitivePairIntersect(res, &s, nullptr, &c, nullptr, 2, nullptr), 1u);
    ExpectNear(Vector3(-1, 0, 0), res.sepDir, 1e-6f, "sepDir");
    ExpectNear(Vector3(-1, 0, 0), res.normal, 1e-6f, "normal");
    EXPECT_NEAR(res.distance, 2.0f - 0.6f, 1e-5f);
}

TEST(PairIntersect, SphereAgainstOneSidedTriangle) {
    Volume tri = Triangle(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)); // normal +y
    tri.m_flags |= Volume::FLAG_TRIANGLE_ONE_SIDED;
    struct Case {
        const char* name;
        float y;
        u32 hit;
    };
    // Both spheres are 0.5 from the triangle's plane with radius 0.6, and (0.25, 0.25) projects
    // inside the triangle, so distance alone would accept both. Only the side differs. The test
    // runs in both argument orders because the veto must work whichever volume is the triangle.
    const Case cases[] = {{"in front", 0.5f, 1}, {"behind", -0.5f, 0}};
    for (const Case& c : cases) {
        const Volume s = Sphere(Vector3(0.25f, c.y, 0.25f), 0.6f);
        PrimitivePairIntersectResult res;
        EXPECT_EQ(PrimitivePairIntersect(res, &s, nullptr, &tri, nullptr, 0, nullptr), c.hit) << c.name;
        EXPECT_EQ(PrimitivePairIntersect(res, &tri, nullptr, &s, nullptr, 0, nullptr), c.hit) << c.name;
    }
}

// Spheres of radius 0.5 strung along x; hits[i] puts partner i touching the
// single unit sphere at the origin.
std::vector<Volume> Partners(const std::vector<bool>& hits) {
    std::vector<Volume> v;
    for (size_t i = 0; i < hits.size(); ++i) {
        // Partner i is turned by i radians in the z = 0 plane, so each one has its own centre and
        // its own contact direction.
        const float angle = float(i);
        // The radii sum to 1.5, so a centre at 1.2 overlaps the unit sphere by 0.3, while one at 5
        // stays 3.5 clear.
        const float r = hits[i] ? 1.2f : 5.0f;
        v.push_back(Sphere(Vector3(r * std::cos(angle), r * std::sin(angle), 0), 0.5f));
    }
    return v;
}

std::vector<GPInstance> Instances(const std::vector<Volume>& volumes) {
    std::vector<GPInstance> g;
    for (size_t i = 0; i < volumes.size(); ++i) {
        // Results are expected to point at the caller's own volumes, so the vector passed in must
        // outlive the instances and must not reallocate while they are in use.
        g.push_back(Instance(volumes[i]));
        g.back().mUserTag = 100 + i;
    }
    return g;
}

TEST(PairBatch, OneAgainstN) {
    const Volume single = Sphere(Vector3(0, 0, 0), 1);
    GPInstance g1 = Instance(single);
    g1.mUserTag = 7;
    const std::vector<Volume> partners = Partners({true, false, true});
    const std::vector<GPInstance> g2 = Instances(partners);
    PrimitivePairIntersectResult buf[3];
    // A starting value of 99 shows that the batch writes the count even when it is 0.
    u32 untested = 99;
    ASSERT_EQ(GPInstanceBatchIntersect1xN(buf, 3, g1, g2.data(), 3, 0, &untested), 2);
    EXPECT_EQ(untested, 0u);
    // Hits are packed without gaps. Partner 1 misses, so slot 1 of the buffer holds partner 2, and
    // vNindex is the way back to the partner's place in the input.
    const s32 idx[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(buf[k].vNindex, idx[k]);
        EXPECT_EQ(buf[k].v1, &single);
        EXPECT_EQ(buf[k].tag1, 7u);
        EXPECT_EQ(buf[k].v2, &partners[idx[k]]);
        EXPECT_EQ(buf[k].tag2, 100u + idx[k]);
        EXPECT_EQ(buf[k].numPoints, 1u);
        EXPECT_NEAR(buf[k].distance, 1.2f - 1.5f, 1e-5f);
        EXPECT_NEAR(buf[k].sepDist, 1.2f, 1e-5f);
    }
    // N against one: the partners come first in every record.
    ASSERT_EQ(GPInstanceBatchIntersectNx1(buf, 3, g2.data(), 3, g1, 0, nullptr), 2);
    // vNindex still counts within the N side, although that side now fills v1.
    EXPECT_EQ(buf[1].v1, &partners[2]);
    EXPECT_EQ(buf[1].v2, &single);
    EXPECT_EQ(buf[1].vNindex, 2);
}

TEST(PairBatch, PartnersBeyondTheRoomAreStillTested) {
    const Volume single = Sphere(Vector3(0, 0, 0), 1);
    struct Case {
        const char* name;
        std::vector<int> hits;
        s32 room;
        std::vector<int> found;
        u32 untested;
    };
    // Testing goes on until the buffer is full, and the partners after that point are counted as
    // untested whether or not they would hit. With hits at 3, 9, 12 and 19 and room for 2, partner
    // 9 fills the buffer and 10 to 19 remain, so the count is 10. The lone hit at 15 never fills
    // its room, so all twenty are tested.
    const Case cases[] = {
        {"a lone hit at 15 with room for 10", {15}, 10, {15}, 0},
        {"hits at 3, 9, 12 and 19", {3, 9, 12, 19}, 2, {3, 9}, 10},
        {"all twenty with room for 10",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         10,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         10},
        {"no room", {1}, 0, {}, 20},
    };
    for (const Case& c : cases) {
        std::vector<bool> hit(20, false);
        for (int i : c.hits)
            hit[i] = true;
        const std::vector<Volume> partners = Partners(hit);
        const std::vector<GPInstance> g2 = Instances(partners);
        // The spare element keeps data() pointing at real storage when the room is 0.
        std::vector<PrimitivePairIntersectResult> buf(c.room + 1);
        u32 untested = 99;
        const s32 n =
            GPInstanceBatchIntersect1xN(buf.data(), c.room, Instance(single), g2.data(), 20, 0, &untested);
        ASSERT_EQ(n, s32(c.found.size())) << c.name;
        for (s32 k = 0; k < n; ++k)
            EXPECT_EQ(buf[k].vNindex, c.found[k]) << c.name;
        EXPECT_EQ(untested, c.untested) << c.name;
    }
}

// VolRef1xN records laid out word by word, as the volume-volume query writes them.
struct PairBuffer {
    // A record is three words, the single reference, the partner count and the swapped flag,
    // followed by one pointer per partner. Records therefore vary in length and must be walked in
    // order.
    void Add(VolRef* one, std::vector<VolRef*> n, u32 swapped) {
        words.push_back(reinterpret_cast<uptr>(one));
        words.push_back(n.size());
        words.push_back(swapped);
        for (VolRef* r : n)
            words.push_back(reinterpret_cast<uptr>(r));
        ++count;
    }
    // Another Add may reallocate words, so take this pointer after the last one.
    const VolRef1xN* Records() const { return reinterpret_cast<const VolRef1xN*>(words.data()); }
    std::vector<uptr> words;
    s32 count = 0;
};

VolRef Ref(const Volume& v, u32 tag) {
    VolRef r;
    // The address is kept, so the volume must outlive the reference.
    r.volume = &v;
    r.tag = tag;
    return r;
}

TEST(PairBatch, QueryRecords) {
    const Volume single = Sphere(Vector3(0, 0, 0), 1);
    const std::vector<Volume> partners = Partners({true, false, true, true, false});
    VolRef one = Ref(single, 1);
    std::vector<VolRef> refs;
    for (size_t i = 0; i < partners.size(); ++i)
        refs.push_back(Ref(partners[i], u32(10 + i)));
    struct Case {
        const char* name;
        u32 swapped;
        u32 instancing; // room in the instancing buffer
        s32 room;
        s32 results;
        u32 untested;
    };
    // The two records hold 5 + 2 = 7 partners, of which 4 hit. One instancing slot goes to the
    // single volume, so a room of 3 leaves two partners per turn. In that case partners 0 and 1
    // give one hit, then 2 and 3 give two and fill the results. Partner 4 and the second record's
    // two stay untested, which makes 3. A room of 1 leaves no partner slot, so all 7 wait.
    const Case cases[] = {
        {"input first", 0, 8, 16, 4, 0},
        {"query first", 1, 8, 16, 4, 0},
        {"one partner per turn", 0, 2, 16, 4, 0},
        {"two per turn, room for 3: the last partner and the next record wait", 1, 3, 3, 3, 3},
        {"no room for a partner", 0, 1, 16, 0, 7},
    };
    for (const Case& c : cases) {
        PairBuffer pairs;
        pairs.Add(&one, {&refs[0], &refs[1], &refs[2], &refs[3], &refs[4]}, c.swapped);
        pairs.Add(&one, {&refs[3], &refs[4]}, c.swapped);
        std::vector<PrimitivePairIntersectResult> buf(16);
        // One instance more than the call is told about serves as a guard. Its bytes are set to
        // 0x5a and checked afterwards, so a write past the stated room is caught.
        std::vector<GPInstance> inst(c.instancing + 1);
        std::memset(static_cast<void*>(&inst.back()), 0x5a, sizeof(GPInstance));
        u32 untested = 99;
        const s32 n = PrimitiveBatchIntersect(buf.data(), c.room, inst.data(), c.instancing, pairs.Records(),
                                              pairs.count, 0, &untested);
        ASSERT_EQ(n, c.results) << c.name;
        EXPECT_EQ(untested, c.untested) << c.name;
        const u8* guard = reinterpret_cast<const u8*>(&inst.back());
        for (size_t b = 0; b < sizeof(GPInstance); ++b)
            ASSERT_EQ(guard[b], 0x5a) << c.name << ": instancing buffer overrun";
        // vNindex restarts with each record. The fourth hit is the second record's first partner,
        // which is partners[3] again, but with index 0.
        const s32 expectIndex[4] = {0, 2, 3, 0};
        const Volume* expectPartner[4] = {&partners[0], &partners[2], &partners[3], &partners[3]};
        for (s32 k = 0; k < n; ++k) {
            EXPECT_EQ(buf[k].vNindex, expectIndex[k]) << c.name;
            const Volume* first = c.swapped ? expectPartner[k] : &single;
            const Volume* second = c.swapped ? &single : expectPartner[k];
            EXPECT_EQ(buf[k].v1, first) << c.name;
            EXPECT_EQ(buf[k].v2, second) << c.name;
            EXPECT_EQ(c.swapped ? buf[k].tag2 : buf[k].tag1, 1u) << c.name;
            // The point on the unit sphere lies along the line to the partner's centre at distance
            // 1. It moves to pointOn2 when the record is swapped.
            ExpectNear(c.swapped ? buf[k].pointOn2 : buf[k].pointOn1,
                       Unit(expectPartner[k]->transform.wAxis) * 1.0f, 1e-5f, c.name);
        }
    }
}

} // namespace
