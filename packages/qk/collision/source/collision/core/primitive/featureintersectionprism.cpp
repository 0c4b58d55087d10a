// Feature intersection prisms: paired contact points from the two maximum
// features of a pair. Every path writes at least one pair; degenerate
// geometry falls into the nearest of the cases below rather than failing.
#include "qk/collision/featureintersectionprism.h"

#include "primitiveutil.h"

namespace qk {
namespace collision {

using namespace narrowphase;

namespace {

const float kParallelDot = 0.05f; // an edge along a side plane, or two sides parallel
const float kIgnoreSide = 0.001f; // a side running along the prism direction; a clipped edge that is a point

Vector3 FarEnd(const FeatureEdge& e) {
    return e.base + e.dir * e.length;
}

// The point of the edge nearest to X along its direction: code 1 at the
// base, 3 at the far end, 2 between.
u32 ClampedProjection(const FeatureEdge& e, const Vector3& X, Vector3& out) {
    const float t = Dot(e.dir, X - e.base);
    if (t < 0.0f) {
        out = e.base;
        return 1;
    }
    if (t > e.length) {
        out = FarEnd(e);
        return 3;
    }
    out = e.base + e.dir * t;
    return 2;
}

// What the closest-point cases add to an edge's region.
u32 EdgeRegionStep(u32 code) {
    return u32(2 - s32(code));
}

// X moved along sepDir onto the plane through b0 with normal N; onto the
// plane through b0 across sepDir when the face runs along sepDir, so the
// division cannot blow up.
Vector3 AlongDirOntoPlane(const Vector3& X, const Vector3& sepDir, const Vector3& b0, const Vector3& N) {
    const float den = Dot(sepDir, N);
    if (Abs(den) > kEpsilon) return X + sepDir * (Dot(b0 - X, N) / den);
    return X + sepDir * Dot(sepDir, b0 - X);
}

// X moved along the face's own normal onto its plane.
Vector3 OntoPlane(const Vector3& X, const Feature& face) {
    const Vector3& N = face.ownNormal;
    return X - N * Dot(N, X - face.edges[0].base);
}

// A point of a parallel edge at coordinate x along u: moved along sepDir onto
// the plane through the edge that faces sepDir, then onto the edge's line.
// Where sepDir runs along the edge there is no such plane and the point goes
// straight onto the line.
Vector3 ParallelEdgePoint(const FeatureEdge& e, const Vector3& u, float x, const Vector3& sepDir) {
    Vector3 X = u * x;
    Vector3 n;
    if (Unit(Cross(Cross(sepDir, e.dir), e.dir), n, kEpsilon)) {
        const float den = Dot(sepDir, n);
        if (Abs(den) > kEpsilon) X = X + sepDir * (Dot(e.base - X, n) / den);
    }
    return e.base + e.dir * Dot(e.dir, X - e.base);
}

struct PairWriter {
    Vector3* p1;
    Vector3* p2;
    s32 count;
    // Two convex polygons of up to 8 corners overlap in at most 16; touching
    // corners counted twice in degenerate input stop at the capacity.
    void Add(const Vector3& a, const Vector3& b) {
        if (count >= kMaxPrismPoints) return;
        p1[count] = a;
        p2[count] = b;
        ++count;
    }
};

const u32 kFace2CornerOutside = 1u << 29;
const u32 kFace1CornerOutside = 1u << 30;

// Face against face: corners of each inside the other's prism and the
// crossings of their sides; the nearest corner or side when they do not
// overlap.
void FaceFacePrism(qkc_FeatureIntersectionPrism& res, Feature& f1, Feature& f2) {
    const s32 n1 = f1.numedges < 8 ? f1.numedges : 8;
    const s32 n2 = f2.numedges < 8 ? f2.numedges : 8;
    u32 flags[8] = {};
    float best = -3.4028235e+38f;
    bool bestOnFace1 = true;
    s32 bestPlane = 0, bestCorner = 0;
    PairWriter w{res.m_ptsOn1, res.m_ptsOn2, 0};

    for (s32 i = 0; i < n1; ++i) {
        const FeatureEdge& side = f1.edges[i];
        s32 prev = n2 - 1;
        float dPrev = Dot(side.pn, f2.edges[prev].base - side.base);
        float minD = dPrev;
        s32 minJ = prev;
        for (s32 j = 0; j < n2; ++j) {
            const float d = Dot(side.pn, f2.edges[j].base - side.base);
            if (d < minD) {
                minD = d;
                minJ = j;
            }
            if (d > 0.0f) flags[j] |= kFace2CornerOutside;
            if (d * dPrev <= 0.0f) flags[prev] |= 1u << i;
            prev = j;
            dPrev = d;
        }
        if (minD > best) {
            best = minD;
            bestOnFace1 = true;
            bestPlane = i;
            bestCorner = minJ;
        }
    }

    for (s32 j = 0; j < n2; ++j) {
        if (!(flags[j] & kFace2CornerOutside)) w.Add(OntoPlane(f2.edges[j].base, f1), f2.edges[j].base);
    }
    if (w.count == n2) {
        res.m_numpts = w.count;
        return;
    }

    for (s32 j = 0; j < n2; ++j) {
        const FeatureEdge& side = f2.edges[j];
        s32 prev = n1 - 1;
        float dPrev = Dot(side.pn, f1.edges[prev].base - side.base);
        float minD = dPrev;
        s32 minK = prev;
        for (s32 k = 0; k < n1; ++k) {
            const float d = Dot(side.pn, f1.edges[k].base - side.base);
            if (d < minD) {
                minD = d;
                minK = k;
            }
            if (d > 0.0f) flags[k] |= kFace1CornerOutside;
            if (d * dPrev <= 0.0f && (flags[j] & (1u << prev)) && Abs(dPrev - d) > kSmallestNormal) {
                const FeatureEdge& e = f1.edges[prev];
                const Vector3 X = e.base + e.dir * (dPrev * e.length / (dPrev - d));
                w.Add(X, OntoPlane(X, f2));
            }
            prev = k;
            dPrev = d;
        }
        if (minD > best) {
            best = minD;
            bestOnFace1 = false;
            bestPlane = j;
            bestCorner = minK;
        }
    }

    for (s32 k = 0; k < n1; ++k) {
        if (!(flags[k] & kFace1CornerOutside)) w.Add(f1.edges[k].base, OntoPlane(f1.edges[k].base, f2));
    }
    res.m_numpts = w.count;
    if (w.count > 0) return;

    // Apart: the nearest corner of one face against the separating side of the other.
    if (bestOnFace1)
        res.m_numpts = FindFaceFaceNonOverlapPrism(res.m_ptsOn2, res.m_ptsOn1, f2, f1, bestCorner, bestPlane);
    else
        res.m_numpts = FindFaceFaceNonOverlapPrism(res.m_ptsOn1, res.m_ptsOn2, f1, f2, bestCorner, bestPlane);
    const Vector3 e = res.m_ptsOn2[0] - res.m_ptsOn1[0];
    const float len = Sqrt(MagnitudeSquared(e));
    if (len > kSmallestNormal) {
        res.normalOverride = 1;
        res.normal = e / len;
    }
}

} // namespace

u32 FindFeatureIntersectionPrism(qkc_FeatureIntersectionPrism& res, Feature& f1, Feature& f2,
                                 const Vector3& sepDir) {
    const s32 c1 = f1.numedges, c2 = f2.numedges;
    if (c1 == 0 && c2 == 0) {
        res.m_ptsOn1[0] = f1.pt;
        res.m_ptsOn2[0] = f2.pt;
        res.m_numpts = 1;
    } else if (c1 == 0 && c2 == 1) {
        res.m_ptsOn1[0] = f1.pt;
        f2.region += EdgeRegionStep(ClampedProjection(f2.edges[0], f1.pt, res.m_ptsOn2[0]));
        res.m_numpts = 1;
    } else if (c1 == 1 && c2 == 0) {
        res.m_ptsOn2[0] = f2.pt;
        f1.region += EdgeRegionStep(ClampedProjection(f1.edges[0], f2.pt, res.m_ptsOn1[0]));
        res.m_numpts = 1;
    } else if (c1 == 0) {
        FindFacePointPrism(res, res.m_ptsOn2, res.m_ptsOn1, f2, f1, sepDir);
    } else if (c2 == 0) {
        FindFacePointPrism(res, res.m_ptsOn1, res.m_ptsOn2, f1, f2, sepDir);
    } else if (c1 == 1 && c2 == 1) {
        FindEdgeEdgePrism(res, res.m_ptsOn1, res.m_ptsOn2, f1, f2, sepDir);
    } else if (c1 == 1) {
        FindFaceEdgePrism(res, res.m_ptsOn2, res.m_ptsOn1, f2, f1, sepDir);
    } else if (c2 == 1) {
        FindFaceEdgePrism(res, res.m_ptsOn1, res.m_ptsOn2, f1, f2, sepDir);
    } else {
        FaceFacePrism(res, f1, f2);
    }
    return 1;
}

u32 FindFacePointPrism(qkc_FeatureIntersectionPrism& res, Vector3* ptsOnF, Vector3* ptsOnP, Feature& ff,
                       Feature& pf, const Vector3& sepDir) {
    res.m_numpts = 1;
    const Vector3& P = pf.pt;
    Vector3 Q = P + sepDir * Dot(sepDir, ff.edges[0].base - P);
    s32 side = 0;
    float dMax = 0.0f;
    for (s32 k = 0; k < ff.numedges; ++k) {
        const float d = Dot(ff.edges[k].pn, Q - ff.edges[k].base);
        if (k == 0 || d > dMax) {
            dMax = d;
            side = k;
        }
    }
    if (dMax > 0.0f) {
        // Outside the face: onto the side it is furthest beyond, within that side.
        const FeatureEdge& e = ff.edges[side];
        const u32 code = ClampedProjection(e, Q - e.pn * dMax, Q);
        ff.region += u32(2 * side) + code;
    }
    ptsOnF[0] = Q;
    ptsOnP[0] = P;
    return 1;
}

u32 FindEdgeEdgePrism(qkc_FeatureIntersectionPrism& res, Vector3* ptsOn1, Vector3* ptsOn2, Feature& f1,
                      Feature& f2, const Vector3& sepDir) {
    const FeatureEdge& A = f1.edges[0];
    const FeatureEdge& B = f2.edges[0];
    const Vector3 cross = Cross(A.dir, B.dir);
    if (MagnitudeSquared(cross) > kEpsilon) {
        // Crossing: the point of A nearest line B, then back and forth with clamps.
        const Vector3 n = cross * InvSqrt(MagnitudeSquared(cross));
        const Vector3 m = Cross(n, B.dir);
        float s = Dot(m, B.base - A.base) / Dot(m, A.dir);
        s = s > A.length ? A.length : s;
        s = s > 0.0f ? s : 0.0f; // NaN clamps to the base
        const Vector3 P = A.base + A.dir * s;
        f2.region += EdgeRegionStep(ClampedProjection(B, P, ptsOn2[0]));
        f1.region += EdgeRegionStep(ClampedProjection(A, ptsOn2[0], ptsOn1[0]));
        res.m_numpts = 1;
        return 1;
    }

    // Parallel: measured along the edge that runs more across sepDir.
    const Vector3& u = Abs(Dot(sepDir, A.dir)) < Abs(Dot(sepDir, B.dir)) ? A.dir : B.dir;
    const Vector3 aFar = FarEnd(A), bFar = FarEnd(B);
    const float pa0 = Dot(u, A.base), pa1 = Dot(u, aFar);
    const float pb0 = Dot(u, B.base), pb1 = Dot(u, bFar);
    const float a0 = pa0 < pa1 ? pa0 : pa1, a1 = pa0 < pa1 ? pa1 : pa0;
    const float b0 = pb0 < pb1 ? pb0 : pb1, b1 = pb0 < pb1 ? pb1 : pb0;
    const float lo = a0 > b0 ? a0 : b0;
    const float hi = a1 < b1 ? a1 : b1;
    if (lo < hi) {
        // Overlapping: the two ends of the overlap.
        ptsOn1[0] = ParallelEdgePoint(A, u, lo, sepDir);
        ptsOn2[0] = ParallelEdgePoint(B, u, lo, sepDir);
        ptsOn1[1] = ParallelEdgePoint(A, u, hi, sepDir);
        ptsOn2[1] = ParallelEdgePoint(B, u, hi, sepDir);
        res.m_numpts = 2;
        return 1;
    }

    // Apart: the facing ends; an edge whose ends project equally gives its far end.
    bool aFarEnd, bFarEnd;
    if (a0 < b0) {
        aFarEnd = pa1 >= pa0; // A's highest
        bFarEnd = pb1 <= pb0; // B's lowest
    } else {
        aFarEnd = pa1 <= pa0;
        bFarEnd = pb1 >= pb0;
    }
    ptsOn1[0] = aFarEnd ? aFar : A.base;
    ptsOn2[0] = bFarEnd ? bFar : B.base;
    f1.region += aFarEnd ? 1u : u32(-1);
    f2.region += bFarEnd ? 1u : u32(-1);
    res.m_numpts = 1;
    return 1;
}

u32 ClipEdgeWithFacePrism(const Feature& ff, const Feature& ef, const Vector3& prismDir, float& t_beg,
                          float& t_end, Vector3& constrainingBase, Vector3& constrainingDir) {
    const FeatureEdge& E = ef.edges[0];
    t_beg = 0.0f;
    t_end = E.length;
    bool constrained = false;
    for (s32 k = 0; k < ff.numedges; ++k) {
        const FeatureEdge& side = ff.edges[k];
        Vector3 w = Cross(prismDir, side.dir);
        if (Sqrt(MagnitudeSquared(w)) < kIgnoreSide) continue;
        w = w * InvSqrt(MagnitudeSquared(w));
        const float den = Dot(w, E.dir);
        const float num = Dot(w, side.base - E.base);
        if (Abs(den) < kParallelDot) {
            if (num > 0.0f) {
                // The whole edge lies outside this side.
                constrainingBase = side.base;
                constrainingDir = w;
                constrained = true;
            }
            continue;
        }
        const float t = num / den;
        if (den > 0.0f) {
            t_beg = t_beg > t ? t_beg : t;
            if (t_beg > t_end) {
                t_beg = t_end;
                constrained = true;
                break;
            }
        } else {
            t_end = t_end < t ? t_end : t;
            if (t_end < t_beg) {
                t_end = t_beg;
                constrained = true;
                break;
            }
        }
    }
    return constrained ? 0 : 1;
}

u32 FaceConstrainPoint(const Feature& ff, const Vector3& prismDir, Vector3& point) {
    s32 side = 0;
    float dMin = 0.0f;
    Vector3 wMin(0.0f, 0.0f, 0.0f);
    for (s32 k = 0; k < ff.numedges; ++k) {
        Vector3 w = Cross(prismDir, ff.edges[k].dir);
        const float l2 = MagnitudeSquared(w);
        if (l2 > kEpsilon) w = w * InvSqrt(l2);
        const float d = Dot(w, point - ff.edges[k].base);
        if (k == 0 || d < dMin) {
            dMin = d;
            side = k;
            wMin = w;
        }
    }
    if (!(dMin < 0.0f)) return 0;
    const u32 code = ClampedProjection(ff.edges[side], point - wMin * dMin, point);
    return u32(2 * side) + code;
}

u32 FindFaceEdgePrism(qkc_FeatureIntersectionPrism& res, Vector3* ptsOnF, Vector3* ptsOnE, Feature& ff,
                      Feature& ef, const Vector3& sepDir) {
    const FeatureEdge& E = ef.edges[0];
    const Vector3& b0 = ff.edges[0].base;
    const Vector3& N = ff.ownNormal;
    float tBeg, tEnd;
    Vector3 cBase(0.0f, 0.0f, 0.0f), cDir(0.0f, 0.0f, 0.0f);
    if (ClipEdgeWithFacePrism(ff, ef, sepDir, tBeg, tEnd, cBase, cDir)) {
        // Across the face: where the edge enters and leaves its prism.
        res.m_numpts = 2;
        ptsOnE[0] = E.base + E.dir * tBeg;
        ptsOnE[1] = E.base + E.dir * tEnd;
        ptsOnF[0] = AlongDirOntoPlane(ptsOnE[0], sepDir, b0, N);
        ptsOnF[1] = AlongDirOntoPlane(ptsOnE[1], sepDir, b0, N);
    } else if (tEnd - tBeg > kIgnoreSide) {
        // Beside the face, along a side it lies outside of: on that side.
        res.m_numpts = 2;
        const Vector3 Q = E.base + sepDir * Dot(sepDir, b0 - E.base);
        const Vector3 Qs = Q + cDir * Dot(cDir, cBase - Q);
        ptsOnF[0] = Qs + E.dir * tBeg;
        ptsOnF[1] = Qs + E.dir * tEnd;
        const u32 code0 = FaceConstrainPoint(ff, sepDir, ptsOnF[0]);
        const u32 code1 = FaceConstrainPoint(ff, sepDir, ptsOnF[1]);
        ff.region += (code0 > code1 ? code0 : code1) & ~1u;
        ClampedProjection(E, ptsOnF[0], ptsOnE[0]);
        ClampedProjection(E, ptsOnF[1], ptsOnE[1]);
        const Vector3 gap = ptsOnF[0] - ptsOnE[0];
        if (Sqrt(MagnitudeSquared(gap)) > kSmallestNormal &&
            Unit(gap - E.dir * Dot(gap, E.dir), res.normal)) {
            res.normalOverride = 1;
        }
    } else {
        // Clipped to a point.
        res.m_numpts = 1;
        const Vector3 Pe = E.base + E.dir * tBeg;
        ptsOnF[0] = Pe + sepDir * Dot(sepDir, b0 - Pe);
        ff.region += FaceConstrainPoint(ff, sepDir, ptsOnF[0]);
        ef.region += EdgeRegionStep(ClampedProjection(E, ptsOnF[0], ptsOnE[0]));
    }
    return 1;
}

s32 FindFaceFaceNonOverlapPrism(Vector3* ptsA, Vector3* ptsB, Feature& fA, Feature& fB, s32 vIdx,
                                s32 planeIdx) {
    const FeatureEdge& eB = fB.edges[planeIdx];
    const s32 prev = vIdx == 0 ? fA.numedges - 1 : vIdx - 1;
    s32 side = -1;
    if (Abs(Dot(fA.edges[prev].pn, eB.dir)) < kParallelDot)
        side = prev;
    else if (Abs(Dot(fA.edges[vIdx].pn, eB.dir)) < kParallelDot)
        side = vIdx;

    fB.region = u32(2 * (planeIdx + 1));
    if (side < 0) {
        // The corner against the side.
        fA.region = u32(2 * vIdx + 1);
        const Vector3& corner = fA.edges[vIdx].base;
        float t = Dot(eB.dir, corner - eB.base);
        if (t < kSmallestNormal) {
            t = 0.0f;
            fB.region -= 1;
        } else if (t > eB.length) {
            t = eB.length;
            fB.region += 1;
        }
        ptsA[0] = corner;
        ptsB[0] = eB.base + eB.dir * t;
        return 1;
    }

    // Two parallel sides: their common stretch.
    const FeatureEdge& eA = fA.edges[side];
    fA.region = u32(2 * (side + 1));
    const float s = Dot(eA.dir, eB.base - eA.base);
    if (s < kSmallestNormal) {
        ptsA[0] = eA.base;
        ptsB[0] = eB.base;
        fA.region -= 1;
        fB.region -= 1;
        return 1;
    }
    if (eA.length + eB.length - s < kSmallestNormal) {
        ptsA[0] = FarEnd(eA);
        ptsB[0] = FarEnd(eB);
        fA.region += 1;
        fB.region += 1;
        return 1;
    }
    if (eA.length - s < kSmallestNormal) {
        ptsA[0] = FarEnd(eA);
        ptsB[0] = eB.base - eB.dir * (eA.length - s);
    } else {
        ptsA[0] = eA.base + eA.dir * s;
        ptsB[0] = eB.base;
    }
    if (eB.length - s < kSmallestNormal) {
        ptsA[1] = eA.base - eA.dir * (eB.length - s);
        ptsB[1] = FarEnd(eB);
    } else {
        ptsA[1] = eA.base;
        ptsB[1] = eB.base + eB.dir * s;
    }
    return 2;
}

} // namespace collision
} // namespace qk
