// Primitive pair intersection: one pair of volumes, or one prepared instance
// against N, through the same pipeline: separating direction, distance test
// against the radii and padding, maximum features, feature prism, normal,
// points moved onto the fat surfaces, triangle fix-up.
#include "qk/collision/primitivepairintersect.h"

#include "qk/collision/contactpoints.h"
#include "../primitive/primitiveutil.h"
#include "pairsearch.h"

namespace qk {
namespace collision {

using namespace narrowphase;

namespace {

// Fills the contact part of res (normal, points, distances) from the prism,
// with d and s the pair's direction and separation, and runs the triangle
// fix-ups; 0 when a triangle rejects the contact.
u32 BuildContact(PrimitivePairIntersectResult& res, qkc_FeatureIntersectionPrism& prism, const GPInstance& g1,
                 const GPInstance& g2, const Vector3& d, float s, float r1, float r2) {
    Vector3 candidate;
    bool haveCandidate = false;
    if (prism.m_numpts == 1) {
        const Vector3 e = prism.m_ptsOn2[0] - prism.m_ptsOn1[0];
        haveCandidate = MagnitudeSquared(e) > kEpsilon && Unit(e, candidate);
    } else if (prism.normalOverride) {
        candidate = prism.normal;
        haveCandidate = true;
    }
    res.normal = d;
    if (haveCandidate) {
        // Kept only when it separates the volumes at least as well as d.
        Interval i1, i2;
        g1.mVolumeMethods.mGetInterval(g1, candidate, i1);
        g2.mVolumeMethods.mGetInterval(g2, candidate, i2);
        const float a = i2.min - i1.max, b = i1.min - i2.max;
        const float sep = a >= b ? a : b;
        if (!(sep < s)) res.normal = b > a ? -candidate : candidate;
    }

    const s32 count = prism.m_numpts < kMaxPrismPoints ? prism.m_numpts : kMaxPrismPoints;
    res.numPoints = u32(count);
    Vector3 sum1(0.0f, 0.0f, 0.0f), sum2(0.0f, 0.0f, 0.0f);
    for (s32 i = 0; i < count; ++i) {
        res.pointsOn1[i] = prism.m_ptsOn1[i];
        res.pointsOn2[i] = prism.m_ptsOn2[i];
        sum1 += prism.m_ptsOn1[i];
        sum2 += prism.m_ptsOn2[i];
    }
    if (count == 1) {
        res.pointOn1 = res.pointsOn1[0];
        res.pointOn2 = res.pointsOn2[0];
    } else {
        const float inv = 1.0f / float(count);
        res.pointOn1 = sum1 * inv;
        res.pointOn2 = sum2 * inv;
    }

    const Vector3 out1 = res.normal * r1, out2 = res.normal * r2;
    res.pointOn1 += out1;
    res.pointOn2 -= out2;
    for (s32 i = 0; i < count; ++i) {
        res.pointsOn1[i] += out1;
        res.pointsOn2[i] -= out2;
        res.distances[i] = Dot(res.pointsOn2[i] - res.pointsOn1[i], res.normal);
    }
    res.distance = Dot(res.pointOn2 - res.pointOn1, res.normal);

    // Bending is off here (threshold -1): the fix-up only accepts or rejects.
    if (g1.mVolumeType == GPInstance::TRIANGLE &&
        !FixUpTriangleResult(g1, res.normal, false, prism, -1.0f, 0.0f))
        return 0;
    if (g2.mVolumeType == GPInstance::TRIANGLE &&
        !FixUpTriangleResult(g2, res.normal, true, prism, -1.0f, 0.0f))
        return 0;
    return 1;
}

// The batch passes over one chunk of partners: base is the first partner's
// index, rec the records that serve as the chunk's scratch and, compacted,
// its results. Returns the results written from rec on.
s32 BatchChunk(PrimitivePairIntersectResult* rec, const GPInstance& single, const GPInstance* others,
               s32 base, s32 count, bool singleIsSecond, float padding) {
    // Pass 1: directions, the separation kept in distance.
    for (s32 i = 0; i < count; ++i) {
        const GPInstance& g1 = singleIsSecond ? others[base + i] : single;
        const GPInstance& g2 = singleIsSecond ? single : others[base + i];
        rec[i].distance = SearchPairDirection(rec[i].sepDir, g1, g2);
    }
    // Pass 2: the distance test and the maximum features.
    for (s32 i = 0; i < count; ++i) {
        const GPInstance& g1 = singleIsSecond ? others[base + i] : single;
        const GPInstance& g2 = singleIsSecond ? single : others[base + i];
        PrimitivePairIntersectResult& r = rec[i];
        if (r.distance <= g1.mFatness + g2.mFatness + padding) {
            r.vNindex = base + i;
            // Not every type sets region; the prism adds to it.
            r.f1.region = r.f2.region = 0;
            g1.mVolumeMethods.mGetMaximumFeature(g1, 1, r.sepDir, r.f1);
            g2.mVolumeMethods.mGetMaximumFeature(g2, 0, -r.sepDir, r.f2);
        } else {
            r.vNindex = -1;
            r.numPoints = 0;
        }
    }
    // Pass 3: prisms and contacts, packed to the front. The write slot never
    // passes the record being read, so each pair's scratch is copied out first.
    s32 written = 0;
    qkc_FeatureIntersectionPrism prism;
    for (s32 i = 0; i < count; ++i) {
        if (rec[i].vNindex < 0) continue;
        Feature f1 = rec[i].f1, f2 = rec[i].f2;
        const Vector3 d = rec[i].sepDir;
        const float s = rec[i].distance;
        prism.normalOverride = 0;
        if (!FindFeatureIntersectionPrism(prism, f1, f2, d)) continue;
        const GPInstance& g1 = singleIsSecond ? others[base + i] : single;
        const GPInstance& g2 = singleIsSecond ? single : others[base + i];
        PrimitivePairIntersectResult& W = rec[written];
        if (!BuildContact(W, prism, g1, g2, d, s, g1.mFatness, g2.mFatness)) W.numPoints = 0;
        if (W.numPoints == 0) continue;
        W.v1 = reinterpret_cast<const Volume*>(g1.mVolumeTag);
        W.tag1 = g1.mUserTag;
        W.v2 = reinterpret_cast<const Volume*>(g2.mVolumeTag);
        W.tag2 = g2.mUserTag;
        W.vNindex = base + i;
        W.sepDir = d;
        W.sepDist = s;
        W.f1 = f1;
        W.f2 = f2;
        ++written;
    }
    return written;
}

// Both batch forms: partners in chunks no larger than the room left, so that
// a partner goes untested only once the buffer is full of real results.
s32 Batch(PrimitivePairIntersectResult* resBuf, s32 resBufMaxSize, const GPInstance& single,
          const GPInstance* others, s32 num, bool singleIsSecond, float padding, u32* untested) {
    s32 written = 0, next = 0;
    if (resBuf && others) {
        while (next < num && written < resBufMaxSize) {
            const s32 room = resBufMaxSize - written;
            const s32 chunk = num - next < room ? num - next : room;
            written += BatchChunk(resBuf + written, single, others, next, chunk, singleIsSecond, padding);
            next += chunk;
        }
    }
    if (untested) *untested = num > next ? u32(num - next) : 0;
    return written;
}

} // namespace

u32 PrimitivePairIntersect(PrimitivePairIntersectResult& res, const Volume* v1, const Matrix44* tm1,
                           const Volume* v2, const Matrix44* tm2, float padding,
                           const math::fpu::Vector4Template<float>* sepDir) {
    if (!v1->IsEnabled() || !v2->IsEnabled()) return 0;
    GPInstance g1, g2;
    v1->CreateGPInstance(g1, tm1);
    v2->CreateGPInstance(g2, tm2);

    Vector3 d;
    float s;
    if (sepDir) {
        // Kept from an earlier step of the same pair: no search.
        d = Vector3(sepDir->x, sepDir->y, sepDir->z);
        s = sepDir->w;
    } else {
        s = SearchPairDirection(d, g1, g2);
    }
    const float r1 = v1->radius, r2 = v2->radius;
    if (!(s <= r1 + r2 + padding)) return 0;
    res.sepDir = d;
    res.sepDist = s;

    Feature f1, f2;
    // Not every type sets region; the prism adds to it.
    f1.region = f2.region = 0;
    g1.mVolumeMethods.mGetMaximumFeature(g1, 1, d, f1);
    g2.mVolumeMethods.mGetMaximumFeature(g2, 0, -d, f2);
    qkc_FeatureIntersectionPrism prism;
    prism.normalOverride = 0;
    const u32 ok = FindFeatureIntersectionPrism(prism, f1, f2, d);
    res.f1 = f1;
    res.f2 = f2;
    if (!ok) return 0;

    res.v1 = v1;
    res.v2 = v2;
    res.tag1 = res.tag2 = 0;
    return BuildContact(res, prism, g1, g2, d, s, r1, r2);
}

s32 GPInstanceBatchIntersect1xN(PrimitivePairIntersectResult* resBuf, s32 resBufMaxSize,
                                const GPInstance& inst1, const GPInstance* insts2, s32 num, float padding,
                                u32* untested) {
    return Batch(resBuf, resBufMaxSize, inst1, insts2, num, false, padding, untested);
}

s32 GPInstanceBatchIntersectNx1(PrimitivePairIntersectResult* resBuf, s32 resBufMaxSize,
                                const GPInstance* insts1, s32 num, const GPInstance& inst2, float padding,
                                u32* untested) {
    return Batch(resBuf, resBufMaxSize, inst2, insts1, num, true, padding, untested);
}

s32 PrimitiveBatchIntersect(PrimitivePairIntersectResult* resBuf, s32 resBufMaxSize,
                            GPInstance* instancingSPR, u32 instancingSize, const VolRef1xN* pairs,
                            s32 numPairs, float padding, u32* untested) {
    s32 c = 0;
    u32 skipped = 0;
    const VolRef1xN* rec = pairs;
    // Instance 0 is the record's single volume; the rest take its partners in turns.
    const u32 turn = instancingSize > 1 ? instancingSize - 1 : 0;
    for (s32 p = 0; p < numPairs; ++p, rec = rec->Next()) {
        const u32 n = rec->vRefsNCount;
        if (c >= resBufMaxSize || turn == 0) {
            skipped += n;
            continue;
        }
        const VolRef& ref1 = *rec->vRef1;
        GPInstance& single = instancingSPR[0];
        ref1.volume->CreateGPInstance(single, ref1.tm);
        single.mUserTag = ref1.tag;
        VolRef* const* refs = rec->RefsN();
        u32 done = 0;
        while (done < n && c < resBufMaxSize) {
            const u32 m = n - done < turn ? n - done : turn;
            for (u32 i = 0; i < m; ++i) {
                const VolRef& r = *refs[done + i];
                r.volume->CreateGPInstance(instancingSPR[1 + i], r.tm);
                instancingSPR[1 + i].mUserTag = r.tag;
            }
            u32 left = 0;
            const s32 got =
                rec->volumesSwapped
                    ? GPInstanceBatchIntersectNx1(resBuf + c, resBufMaxSize - c, instancingSPR + 1, s32(m),
                                                  single, padding, &left)
                    : GPInstanceBatchIntersect1xN(resBuf + c, resBufMaxSize - c, single, instancingSPR + 1,
                                                  s32(m), padding, &left);
            // Partner indices count within the record, not within the turn.
            for (s32 i = 0; i < got; ++i)
                resBuf[c + i].vNindex += s32(done);
            c += got;
            skipped += left;
            done += m;
        }
        skipped += n - done;
    }
    if (untested) *untested = skipped;
    return c;
}

} // namespace collision
} // namespace qk
