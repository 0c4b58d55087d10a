// Separating-direction candidates for pairs with a cylinder. The rims and the
// side are curved, so beside the axis and the other volume's face normals
// the list holds directions found by short searches: along an edge for the
// point nearest a rim, around a rim for the point nearest another rim. Each
// search stops after 10 steps, so a cylinder pair costs a bounded amount.
#include "qk/collision/cylindercandidates.h"

#include "qk/collision/cylindervolume.h"
#include "qk/collision/separatingdirection.h"
#include "../primitive/primitiveutil.h"

namespace qk {
namespace collision {

using namespace narrowphase;

namespace {

const int kSearchSteps = 10;

// The false-position estimate fa / (fa - fb), pulled towards the middle by
// w; the middle itself when the two values are too close to divide by.
float PulledFalsePosition(float fa, float fb, float w) {
    // With values of opposite sign the estimate lies between 0 and 1. For fa = 3, fb = -1 it is
    // 0.75; w = 1 pulls that to (0.75 + 0.5) / 2 = 0.625, w = 0.5 only to about 0.667. Both
    // searches halve w at each step, so they start close to bisection and end close to plain false
    // position.
    const float den = fa - fb;
    float t = 0.5f;
    if (Abs(den) > kSmallestNormal) {
        const float q = fa / den;
        if (Abs(q) <= FLT_MAX) t = q;
    }
    return (t + 0.5f * w) / (1.0f + w);
}

Vector3 TopCentre(const GPInstance& cyl) {
    return cyl.mPos + GPCylinder::Axis(cyl) * GPCylinder::HalfHeight(cyl);
}
Vector3 BottomCentre(const GPInstance& cyl) {
    return cyl.mPos - GPCylinder::Axis(cyl) * GPCylinder::HalfHeight(cyl);
}

} // namespace

void Swap(float& a, float& b) {
    const float t = a;
    a = b;
    b = t;
}

void Swap(Vector3& a, Vector3& b) {
    const Vector3 t = a;
    a = b;
    b = t;
}

// Measures how far b lies to one side of the half-plane through the axis and a; zero means a, b
// and the axis share a plane. With center at the origin, normal +Z and a = (2, 0, 0), b = (0, 1,
// 0) gives 2 and b = (0, -1, 0) gives -2. RimToRim searches for the sign change.
float ObjectiveFunction(const Vector3& a, const Vector3& b, const Vector3& center, const Vector3& normal) {
    return Dot(b - center, Cross(normal, a - center));
}

// The point is taken relative to center, so callers subtract it first, but the result is a
// position in the same space as center. The normal must be of unit length. With center at the
// origin, normal +Z and radius 2, (3, 4, 7) flattens to (3, 4, 0) and lands on (1.2, 1.6, 0).
Vector3 ProjectOntoRim(const Vector3& point, const Vector3& center, const Vector3& normal,
                       const float& radius) {
    const Vector3 q = point - normal * Dot(normal, point);
    Vector3 dir;
    // Every rim point is equally near a point on the axis: take any.
    if (!Unit(q, dir)) dir = AnyPerpendicular(normal);
    return center + dir * radius;
}

// Gives the unit direction from the rim point to the other point. The searches often end on
// touching points, where that difference has no direction, so two fall-backs follow.
Vector3 NormalSeparation(const Vector3& rimPoint, const Vector3& otherPoint, const Vector3& center,
                         const Vector3& normal, const Vector3& otherTangent) {
    Vector3 out;
    if (Unit(otherPoint - rimPoint, out)) return out;
    // Coincident: across the rim's tangent and the other feature's direction.
    if (Unit(Cross(Cross(rimPoint - center, normal), otherTangent), out)) return out;
    // Unit leaves its output alone when it fails, so n starts as the normal itself and is returned
    // as given if it cannot be normalised.
    Vector3 n = normal;
    Unit(normal, n);
    return n;
}

// Finds where the line from an edge point P to its nearest rim point Q is perpendicular to the
// edge, which makes the distance stationary. The value driven to zero is Dot(Q - P, D): positive
// when the rim point lies further along D than P, negative when it lies behind.
Vector3 RimToEdge(const Vector3& center, const Vector3& normal, const float& radius, const Vector3& edgeStart,
                  const Vector3& edgeEnd) {
    const Vector3 D = edgeEnd - edgeStart;
    Vector3 A = edgeStart, B = edgeEnd;
    Vector3 QA = ProjectOntoRim(A - center, center, normal, radius);
    Vector3 QB = ProjectOntoRim(B - center, center, normal, radius);
    float fA = Dot(QA - A, D), fB = Dot(QB - B, D);
    // The loop replaces B on a negative value and A otherwise, so A has to start as the end with
    // the larger value. Point, rim point and value must be swapped together; D keeps its
    // direction, as the signs depend on it.
    if (fB > fA) {
        Swap(A, B);
        Swap(QA, QB);
        Swap(fA, fB);
    }
    float w = 1.0f;
    for (int i = 0; i < kSearchSteps; ++i) {
        const float t = PulledFalsePosition(fA, fB, w);
        const Vector3 P = A * (1.0f - t) + B * t;
        const Vector3 Q = ProjectOntoRim(P - center, center, normal, radius);
        const float f = Dot(Q - P, D);
        if (f < 0.0f) {
            B = P;
            QB = Q;
            fB = f;
        } else {
            A = P;
            QA = Q;
            fA = f;
        }
        w *= 0.5f;
    }
    // Takes the end whose value is nearer zero when the two straddle it.
    if (-fB < fA) return NormalSeparation(QB, B, center, normal, D);
    return NormalSeparation(QA, A, center, normal, D);
}

// Expects unit normals and lineDir as the unit vector along normal0 x normal1, the direction of
// the line in which the rim planes meet. On false sepdir holds no candidate, and the caller must
// not count it.
bool RimToRim(const Vector3& center0, const Vector3& normal0, const float& radius0, const Vector3& center1,
              const Vector3& normal1, const float& radius1, const Vector3& lineDir, Vector3& sepdir) {
    const Vector3 &c0 = center0, &N0 = normal0, &c1 = center1, &N1 = normal1, &L = lineDir;
    const float r0 = radius0, r1 = radius1;
    const float eps = 1e-07f * (r0 < r1 ? r0 : r1);
    // A zero radius stops here, which also keeps the later division by r0 away from zero.
    if (!(eps >= kSmallestNormal)) return false;

    // L is perpendicular to both normals, so these offsets stay in the rim planes. Each start
    // point is the one on its rim furthest back against the other rim's normal; a lineDir of the
    // wrong sign would pick the opposite points.
    Vector3 p1 = c1 + Cross(L, N1) * r1;
    Vector3 p0 = c0 - Cross(L, N0) * r0;
    const Vector3 d01 = p0 - c1;
    // The double cross product strips the part of d01 along N1, so this asks whether p0 lies over
    // the inside of disc 1. The test below asks the same of p1 and disc 0; either one ends the
    // search without a rim candidate.
    if (MagnitudeSquared(Cross(N1, Cross(d01, N1))) < r1 * r1) return false;
    const Vector3 d10 = p1 - c0;
    if (MagnitudeSquared(Cross(N0, Cross(d10, N0))) < r0 * r0) return false;

    // With the centres level along L, both start points and both centres lie in one plane across
    // L, so the answer comes directly from them without a search.
    if (Abs(Dot(c0 - c1, L)) < eps) {
        p0 = ProjectOntoRim(p1 - c0, c0, N0, r0);
        p1 = ProjectOntoRim(p0 - c1, c1, N1, r1);
        if (Unit(p1 - p0, sepdir)) return true;
        return Unit(Cross(N0 + N1, L), sepdir);
    }

    // Start the second bracket end at the height of the triangle of the
    // centre distance and the two radii, where the rims would meet.
    Vector3 q0 = c0;
    // The height comes from Heron's formula. For radii 3 and 4 at distance 5, s = 6, the product
    // is 36 and H = 2 * 6 / 5 = 2.4, so q0 moves 0.8 of the way from c0 to p0.
    const float d2 = MagnitudeSquared(c0 - c1);
    if (d2 < (r0 + r1) * (r0 + r1) && d2 > kSmallestNormal) {
        const float d = Sqrt(d2);
        const float s = (d + r0 + r1) * 0.5f;
        const float product = s * (s - d) * (s - r0) * (s - r1);
        // A centre distance below the radii's difference has no such triangle.
        if (product > 0.0f) {
            const float H = 2.0f * Sqrt(product) / d;
            q0 = c0 + (p0 - c0) * (H / r0);
        }
    }
    // From here on p0 and q0 are the rim 0 points nearest to p1 and q1. The order matters: q1 is
    // found from the provisional q0, and only then is q0 put back on its rim.
    Vector3 q1 = ProjectOntoRim(q0 - c1, c1, N1, r1);
    p0 = ProjectOntoRim(p1 - c0, c0, N0, r0);
    q0 = ProjectOntoRim(q1 - c0, c0, N0, r0);
    float fP = ObjectiveFunction(p0, p1, c1, N1);
    float fQ = ObjectiveFunction(q0, q1, c1, N1);
    // Without a sign change there is no bracket, so the p end is retried from the diametrically
    // opposite point of rim 1 before giving up.
    if (fP * fQ > 0.0f) {
        p1 = c1 * 2.0f - p1;
        p0 = ProjectOntoRim(p1 - c0, c0, N0, r0);
        fP = ObjectiveFunction(p0, p1, c1, N1);
        if (fP * fQ > 0.0f) return false;
    }
    // Makes p the negative end and q the positive one, as the updates in the loop assume.
    if (fP > fQ) {
        Swap(p0, q0);
        Swap(p1, q1);
        Swap(fP, fQ);
    }

    float w = 1.0f;
    // Each pass looks at the end nearer zero and accepts it within eps. The step limit is tested
    // in both branches, so the loop ends after at most kSearchSteps updates.
    for (int steps = 0;; ++steps) {
        if (-fP < fQ) {
            if (fP > -eps || steps >= kSearchSteps) {
                sepdir = NormalSeparation(p0, p1, c0, N0, Cross(p1 - c1, N1));
                return true;
            }
        } else if (fQ < eps || steps >= kSearchSteps) {
            sepdir = NormalSeparation(q0, q1, c0, N0, Cross(q1 - c1, N1));
            return true;
        }
        // t runs from q1 towards p1. The interpolated point lies on a chord inside rim 1, so it is
        // projected back onto the rim before its partner on rim 0 is found.
        const float t = PulledFalsePosition(fQ, fP, w);
        const Vector3 X = ProjectOntoRim(q1 * (1.0f - t) + p1 * t - c1, c1, N1, r1);
        const Vector3 Y = ProjectOntoRim(X - c0, c0, N0, r0);
        const float f = ObjectiveFunction(Y, X, c1, N1);
        if (f < 0.0f) {
            p1 = X;
            p0 = Y;
            fP = f;
        } else {
            q1 = X;
            q0 = Y;
            fQ = f;
        }
        w *= 0.5f;
    }
}

// The edge runs from offset - halfLength to offset + halfLength along edgeDir, measured from
// edgeMid, so edgeMid need not be the middle: box corners are passed with an offset.
void AddRimToEdgeCandidate(const Vector3& center, const Vector3& normal, const float& radius,
                           const Vector3& edgeMid, const Vector3& edgeDir, float offset, float halfLength,
                           Vector3* candidateList, u32& nextCandidate) {
    candidateList[nextCandidate++] =
        RimToEdge(center, normal, radius, edgeMid + edgeDir * (offset + halfLength),
                  edgeMid + edgeDir * (offset - halfLength));
}

// Adds exactly one direction on every path. For an axis along Z through the origin and an edge
// along Y through (3, 2, 0), s = -2. A half-length of 5 reaches that point and gives the common
// perpendicular (-1, 0, 0); a half-length of 1 stops at (3, 1, 0), and the direction points there.
void AddLineToEdgeCandidate(const Vector3& linePoint, const Vector3& lineDir, const Vector3& edgeMid,
                            const Vector3& edgeDir, float offset, float halfLength, Vector3* candidateList,
                            u32& nextCandidate) {
    const Vector3& e = lineDir;
    const Vector3& u = edgeDir;
    const Vector3 c = Cross(e, u);
    Vector3& out = candidateList[nextCandidate++];
    if (MagnitudeSquared(c) < kSmallestNormal) {
        // Edge parallel to the axis: across the axis between the two lines.
        if (!Unit(Cross(Cross(e, linePoint - edgeMid), e), out)) out = e;
        return;
    }
    // m is perpendicular to both the axis and c, so s is the place along u, from edgeMid, where
    // the edge's line comes nearest the axis line.
    const Vector3 m = Cross(e, c);
    const float s = Dot(m, linePoint - edgeMid) / Dot(m, u);
    Vector3 X;
    if (s - offset > halfLength)
        X = edgeMid + u * (offset + halfLength);
    else if (s - offset < -halfLength)
        X = edgeMid + u * (offset - halfLength);
    else {
        Unit(c, out);
        return;
    }
    // Across the axis towards the end beyond; the common perpendicular when
    // that end lies on the axis line.
    if (!Unit(Cross(e, Cross(X - linePoint, e)), out)) Unit(c, out);
}

void AddRimToRimCandidates(const GPInstance& gpCylinder, const GPInstance& gpCylinder2,
                           Vector3* candidateList, u32& nextCandidate) {
    const Vector3& a1 = GPCylinder::Axis(gpCylinder);
    const Vector3& a2 = GPCylinder::Axis(gpCylinder2);
    Vector3 L = Cross(a1, a2);
    // Parallel axes leave no line between the rim planes, so they add no rim pairs.
    if (!(MagnitudeSquared(L) > kSmallestNormal) || !Unit(L, L)) return;
    const Vector3 T1 = TopCentre(gpCylinder), B1 = BottomCentre(gpCylinder);
    const Vector3 T2 = TopCentre(gpCylinder2), B2 = BottomCentre(gpCylinder2);
    const float r1 = GPCylinder::Radius(gpCylinder), r2 = GPCylinder::Radius(gpCylinder2);
    const Vector3 na1 = -a1, na2 = -a2, nL = -L;
    struct Rims {
        const Vector3 *c0, *n0, *c1, *n1, *line;
    };
    // Normals point out of their caps. Reversing one of them reverses normal0 x normal1, so the
    // line flips for the mixed pairs and keeps its sign when both are reversed.
    const Rims pairs[4] = {{&T1, &a1, &T2, &a2, &L},
                           {&B1, &na1, &T2, &a2, &nL},
                           {&T1, &a1, &B2, &na2, &nL},
                           {&B1, &na1, &B2, &na2, &L}};
    for (const Rims& p : pairs) {
        if (RimToRim(*p.c0, *p.n0, r1, *p.c1, *p.n1, r2, *p.line, candidateList[nextCandidate]))
            ++nextCandidate;
    }
}

// Returns the number of directions written; candidate must have room for them. A box with three
// face normals and no single edge fills 1 + 3 + 6 + 6 = 16 slots. Signs are free, because
// ChooseBestCandidate can reverse the winner.
u32 GetCandidates(Vector3* candidate, const GPInstance& gpCylinder, const GPInstance& gpOther) {
    const Vector3& A = GPCylinder::Axis(gpCylinder);
    const float r = GPCylinder::Radius(gpCylinder);
    const Vector3 top = TopCentre(gpCylinder), bottom = BottomCentre(gpCylinder);
    u32 n = 0;
    candidate[n++] = A;
    const u32 numFaces = gpOther.mNumFaceNormals < 3 ? gpOther.mNumFaceNormals : 3;
    for (u32 i = 0; i < numFaces; ++i)
        candidate[n++] = gpOther.FaceNormal(i);

    const GPInstance::VolumeType type = gpOther.Type();
    if (type == GPInstance::SPHERE) {
        // Across the axis, in the plane of the axis and the centre.
        Vector3 c = Cross(A, gpOther.mPos - gpCylinder.mPos);
        // A sphere centre on the axis line leaves no plane to pick, so any direction across the
        // axis serves.
        if (MagnitudeSquared(c) < kSmallestNormal) {
            c = Cross(A, A.x > 0.5f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f));
            // An axis along -X gives nothing with the X axis.
            if (MagnitudeSquared(c) < kSmallestNormal) c = Cross(A, Vector3(0.0f, 1.0f, 0.0f));
        }
        Unit(c, c);
        candidate[n++] = Cross(A, c);
    }
    if (type == GPInstance::CYLINDER) {
        const Vector3& A2 = GPCylinder::Axis(gpOther);
        const float r2 = GPCylinder::Radius(gpOther);
        const float hh = GPCylinder::HalfHeight(gpCylinder);
        // The other cylinder's rims are tried against this one's axis, treated as an edge of
        // half-length hh.
        AddRimToEdgeCandidate(TopCentre(gpOther), A2, r2, gpCylinder.mPos, A, 0.0f, hh, candidate, n);
        AddRimToEdgeCandidate(BottomCentre(gpOther), A2, r2, gpCylinder.mPos, A, 0.0f, hh, candidate, n);
        AddRimToRimCandidates(gpCylinder, gpOther, candidate, n);
    }
    // This test comes before the box and triangle branches, so one edge direction decides the
    // route whatever the type, and mDimensions.x is read as that edge's half-length.
    if (gpOther.mNumEdgeDirections == 1) {
        const Vector3& E = gpOther.EdgeDirection(0);
        const float h = gpOther.mDimensions.x;
        AddRimToEdgeCandidate(top, A, r, gpOther.mPos, E, 0.0f, h, candidate, n);
        AddRimToEdgeCandidate(bottom, -A, r, gpOther.mPos, E, 0.0f, h, candidate, n);
        AddLineToEdgeCandidate(gpCylinder.mPos, A, gpOther.mPos, E, 0.0f, h, candidate, n);
    } else if (type == GPInstance::BOX) {
        const Vector3& P = gpOther.mPos;
        const Vector3* E = gpOther.mEdgeDirections;
        const Vector3& D = gpOther.mDimensions;
        // Rims against the three box edges through the corner on the rim's side.
        const Vector3 rims[2] = {top, bottom};
        for (const Vector3& R : rims) {
            float s[3];
            for (int i = 0; i < 3; ++i)
                s[i] = Dot(R - P, E[i]) < 0.0f ? -D[i] : D[i];
            // K is the box corner on the rim's side. An offset of -s[i] leads back to each edge's
            // middle: for D[i] = 2 and s[i] = 2 the ends lie at 0 and -4 from K.
            const Vector3 K = P + E[0] * s[0] + E[1] * s[1] + E[2] * s[2];
            for (int i = 0; i < 3; ++i)
                AddRimToEdgeCandidate(R, A, r, K, E[i], -s[i], D[i], candidate, n);
        }
        // The side line against the edges of the box's outline along the axis.
        float s[3];
        // These signs pick the corner furthest along the axis. KA, KB and KC each reverse one of
        // them, and the six edges listed form the ring that touches neither that corner nor the
        // one opposite.
        for (int i = 0; i < 3; ++i)
            s[i] = Dot(A, E[i]) < 0.0f ? -D[i] : D[i];
        const Vector3 KA = P - E[0] * s[0] + E[1] * s[1] + E[2] * s[2];
        const Vector3 KB = P + E[0] * s[0] - E[1] * s[1] + E[2] * s[2];
        const Vector3 KC = P + E[0] * s[0] + E[1] * s[1] - E[2] * s[2];
        const struct {
            const Vector3* K;
            int axis;
        } outline[6] = {{&KA, 1}, {&KA, 2}, {&KB, 2}, {&KB, 0}, {&KC, 0}, {&KC, 1}};
        for (const auto& o : outline)
            AddLineToEdgeCandidate(gpCylinder.mPos, A, *o.K, E[o.axis], -s[o.axis], D[o.axis], candidate, n);
    } else if (type == GPInstance::TRIANGLE) {
        // Entries 1 and 2 of the triangle's face normals are read as corner positions here, not as
        // directions.
        const Vector3 V[3] = {gpOther.mPos, gpOther.FaceNormal(1), gpOther.FaceNormal(2)};
        const Vector3 rims[2] = {top, bottom};
        for (const Vector3& R : rims) {
            candidate[n++] = RimToEdge(R, A, r, V[0], V[1]);
            candidate[n++] = RimToEdge(R, A, r, V[1], V[2]);
            candidate[n++] = RimToEdge(R, A, r, V[2], V[0]);
        }
        // The side line against each whole edge; the instance's edge k runs
        // from v0, v2 and v1 in turn.
        const Vector3* start[3] = {&V[0], &V[2], &V[1]};
        for (int i = 0; i < 3; ++i) {
            // mDimensions[i] is the full edge length, so passing half as both offset and
            // half-length spans the edge from its start: a length of 6 gives 0 to 6.
            const float half = gpOther.mDimensions[i] * 0.5f;
            AddLineToEdgeCandidate(gpCylinder.mPos, A, *start[i], gpOther.EdgeDirection(i), half, half,
                                   candidate, n);
        }
    }
    return n;
}

float ChooseBestCandidate(Vector3& bestSepDir, Vector3* candidate, u32 numCandidate,
                          const GPInstance& gpCylinder, const GPInstance& gpOther) {
    // The interval arrays have a fixed size, so candidates beyond it are left unscored.
    const u32 count = numCandidate < kMaxCylinderCandidates ? numCandidate : kMaxCylinderCandidates;
    Interval ic[kMaxCylinderCandidates], io[kMaxCylinderCandidates];
    GPCylinder::GetIntervals(gpCylinder, candidate, count, ic);
    gpOther.mVolumeMethods.mGetIntervals(gpOther, candidate, count, io);
    SepDirBest best;
    best.Take(ic, io, 0, count);
    // A flipped winner scored best with its sign reversed, so the direction returned always
    // matches the score.
    bestSepDir = best.flipped ? -candidate[best.index] : candidate[best.index];
    return best.score;
}

// The cylinder's axis is always in the list, so there is at least one direction to score and no
// default is needed.
float FindBestSepDirWithCylinder(Vector3& bestSepDir, const GPInstance& gpCylinder,
                                 const GPInstance& gpOther) {
    Vector3 candidates[kMaxCylinderCandidates];
    const u32 n = GetCandidates(candidates, gpCylinder, gpOther);
    return ChooseBestCandidate(bestSepDir, candidates, n, gpCylinder, gpOther);
}

} // namespace collision
} // namespace qk
