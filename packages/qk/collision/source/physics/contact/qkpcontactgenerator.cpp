// The contact generator: one narrow-phase test (or a volume-volume query
// for an aggregate pair) per pair and step, the per-pair caches of resting
// pairs, and the look-ahead that steps fast pairs through the step and
// rewinds what it finds.
#include <new>

#include "LLAssert.h"
#include "qk/physics/contactgenerator.h"

// A test's points fit a pair's cache record.
static_assert(u32(qk::collision::kMaxPrismPoints) <= qk::physics::kMaxCachedPoints);

namespace qk {
namespace physics {

using collision::PrimitivePairIntersectResult;
using collision::Volume;
using math::fpu::Cross;
using math::fpu::Dot;
using math::fpu::InverseOfMatrixWithOrthonormal3x3;
using math::fpu::MagnitudeSquared;
using math::fpu::Max;
using math::fpu::Min;
using math::fpu::TransformPoint;

namespace {

// The smallest normal positive float. It serves as a squared length that counts as zero, and as a
// floor that keeps a squared limit above zero.
constexpr float kMinFloat = 1.1754944e-38f;
constexpr float kEpsilon = 1.1920929e-7f;
// Times of impact are fractions of the step, so 2 lies past its end and means that nothing is
// approaching.
constexpr float kFirstEstimate = 2.0f;
// Approach along the normal over the whole step, in length units. Points closing by this much or
// less give no time of impact.
constexpr float kApproach = 0.001f;
constexpr float kLookAheadEnd = 1.5f;
// The cap lies just above kLookAheadEnd, so a time clamped to it passes the end test on the next
// round and stops the loop.
constexpr float kLookAheadCap = 1.51f;
constexpr float kShareNumerator = 1.01f;

u32 GeneratorSize() {
    // Rounded up to 16 because the cache records start right behind the generator in the same
    // block.
    return AlignOffset(u32(sizeof(ContactGenerator)), 16);
}

u32 RecordSize(CachingMode mode) {
    return mode == CACHING_FRAMES ? u32(sizeof(PairCachedFrameData)) : u32(sizeof(PairCachedContactData));
}

Matrix44Affine PartFrame(const Part& part) {
    // A part on a body follows the body's current transform. One without a body keeps its own
    // stored frame.
    if (const RigidBody* body = part.GetBody())
        return GetPartTM(body->GetTransform(), part.GetInverseBodyLTM());
    return part.m_partTM;
}

Vector4 ToVector4(const Vector3& v, float w) {
    return Vector4(v.x, v.y, v.z, w);
}

// The motion of an active body's point over the step, or none.
Vector3 PointMotion(const RigidBody* body, const Vector3& point, const Vector3& pos, float dt) {
    // Also covers a null body, so a pair with a missing or inactive side still gets a relative
    // motion from the other side.
    if (!IsBodyMoving(body)) return Vector3(0.0f, 0.0f, 0.0f);
    // mForce is added as an acceleration, with no division by mass. With velocity 1, mForce 10 and
    // a step of 0.1, the end velocity is 2 and the motion 0.2.
    const Vector3 v = body->mVel + body->mForce * dt;
    return v * dt + Cross(GetBodyNewAngularDisplacement(body, dt), point - pos);
}

} // namespace

// Relies on orthonormal axes: once the x and y axes lie on their own coordinate axes, the third
// has no freedom left, so two diagonal entries and the translation decide. A scaled or mirrored
// matrix could pass wrongly.
u32 IsIdentity(const Matrix44Affine& m) {
    return math::fpu::Abs(m.xAxis.x - 1.0f) < kEpsilon && math::fpu::Abs(m.yAxis.y - 1.0f) < kEpsilon &&
           MagnitudeSquared(m.wAxis) < kMinFloat;
}

// Accepts null and answers 0 for it, so callers can pass a part's body unchecked.
u32 IsBodyMoving(const RigidBody* body) {
    return body && (body->mState & STATE_FILTER) == ACTIVE_BODY;
}

// The rotation vector over the whole step, using the angular velocity at the step's end. Unlike
// IsBodyMoving it reads the body unchecked, so the body must not be null.
Vector3 GetBodyNewAngularDisplacement(const RigidBody* body, const float& timeStep) {
    return (body->mOmega + body->mTorque * timeStep) * timeStep;
}

// ---------------------------------------------------------------- blocks

ResourceDescriptor ContactGeneratorWorkspace::GetResourceDescriptor(u32 maxPairs, u32 maxQueryStackDepth,
                                                                    u32 maxQueryResults) {
    const ResourceDescriptor q =
        collision::VolumeVolumeQuery::GetResourceDescriptor(maxQueryStackDepth, maxQueryResults);
    const u32 a = q.m_baseResourceDescriptors[0].m_alignment;
    // Summed in 64 bits, since the pair count times the record size can wrap in 32. For example,
    // 2^26 records of 64 bytes make 2^32, which would wrap to 0 and pass as a tiny block.
    const u64 size = u64(AlignOffset(u32(sizeof(ContactGeneratorWorkspace)), a)) +
                     q.m_baseResourceDescriptors[0].m_size +
                     u64(maxPairs) * Pair::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    if (size > 0xFFFFFFF0u) return ResourceDescriptor();
    return ResourceDescriptor(u32(size), a);
}

ContactGeneratorWorkspace* ContactGeneratorWorkspace::Initialize(const Resource& resource, u32, u32, u32) {
    // No constructor runs here. The block is only viewed as a workspace, and SetWorkspace lays out
    // the query and the pair array in it.
    return static_cast<ContactGeneratorWorkspace*>(resource.m_baseResources[0]);
}

ResourceDescriptor ContactGenerator::GetResourceDescriptor(u32 maxPairs, u32, u32, CachingMode cachingMode) {
    if (cachingMode == CACHING_NONE) return ResourceDescriptor(GeneratorSize(), 16);
    // A mode outside the known ones gets an empty descriptor, and Initialize refuses modes above
    // CACHING_CONTACTS in turn.
    if (cachingMode != CACHING_FRAMES && cachingMode != CACHING_CONTACTS) return ResourceDescriptor(0, 1);
    const u64 size =
        u64(GeneratorSize()) +
        u64(maxPairs) * PairCachedContactData::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    if (size > 0xFFFFFFF0u) return ResourceDescriptor(0, 1);
    return ResourceDescriptor(u32(size), 16);
}

// Builds the generator in the caller's block with its cache behind it, and returns null for a
// missing block or an unknown mode. The query pointers stay null until SetWorkspace runs, so that
// call has to come before any collision query.
ContactGenerator* ContactGenerator::Initialize(const Resource& resource, u32 maxPairs, u32 maxQueryStackDepth,
                                               u32 maxQueryResults, CachingMode cachingMode) {
    u8* block = static_cast<u8*>(resource.m_baseResources[0]);
    if (!block || cachingMode > CACHING_CONTACTS) return nullptr;
    ContactGenerator* g = new (block) ContactGenerator;
    g->m_pairCachedContactData = nullptr;
    if (cachingMode != CACHING_NONE) {
        u8* cache = block + GeneratorSize();
        const u32 stride = RecordSize(cachingMode);
        // The block's memory may hold anything, so each record is marked invalid before a query
        // can read it. The stride must match the record type of the mode, as CollisionQuery
        // indexes by that type.
        for (u32 i = 0; i < maxPairs; ++i) {
            u8* rec = cache + u64(i) * stride;
            if (cachingMode == CACHING_FRAMES)
                reinterpret_cast<PairCachedFrameData*>(rec)->valid = 0;
            else
                reinterpret_cast<PairCachedContactData*>(rec)->valid = 0;
        }
        g->m_pairCachedContactData = reinterpret_cast<PairCachedContactData*>(cache);
    }
    g->m_vvq = nullptr;
    g->m_numIntersections = 0;
    g->m_queryMemory = nullptr;
    g->m_stasis = nullptr;
    g->m_pairs = nullptr;
    g->m_paircount = 0;
    g->m_volumeCullingTable = nullptr;
    g->m_cachingMode = g->m_initCachingMode = cachingMode;
    g->m_addDebugLineHook = nullptr;
    g->m_maxpairs = maxPairs;
    g->m_maxQueryStackDepth = maxQueryStackDepth;
    g->m_maxQueryResults = maxQueryResults;
    g->m_maxAngDispPerLookAhead = DEFAULT_MAXANGDISPPERLOOKAHEAD;
    g->m_minimumLookAheadStep = DEFAULT_MINIMUMLOOKAHEADSTEP;
    // Zero turns the look-ahead off: LookAhead returns at once until a count is set.
    g->m_maxLookAheadIterations = 0;
    // The owner sets the real floor; a defined value until it does.
    g->m_minPadding = 0.0f;
    return g;
}

void ContactGenerator::SetWorkspace(const Resource& resource) {
    m_queryMemory = resource.m_baseResources[0];
    m_vvq = collision::VolumeVolumeQuery::Initialize(Resource(m_queryMemory), m_maxQueryStackDepth,
                                                     m_maxQueryResults);
    // The pair array starts right behind the query's own memory, so this size must come from the
    // same two limits that the query was initialized with.
    const u32 q = collision::VolumeVolumeQuery::GetResourceDescriptor(m_maxQueryStackDepth, m_maxQueryResults)
                      .m_baseResourceDescriptors[0]
                      .m_size;
    m_pairs = m_queryMemory ? reinterpret_cast<Pair*>(static_cast<u8*>(m_queryMemory) + q) : nullptr;
}

// ---------------------------------------------------------------- queries

void ContactGenerator::CollisionQuery(const Pair* pair, float timeStep) {
    const Part& a = *pair->GetPartA();
    const Part& b = *pair->GetPartB();
    CollisionQuery(a.GetBody(), b.GetBody(), a.GetVolume(), b.GetVolume(), PartFrame(a), PartFrame(b),
                   pair->GetIndex(), pair->GetFlags(), timeStep);
}

// Leaves its findings in the query's result buffer and their count in m_numIntersections. Both are
// overwritten by the next query, so a caller has to use them before then. A plain pair gives at
// most one result; an aggregate pair can give several.
void ContactGenerator::CollisionQuery(RigidBody* bodyA, RigidBody* bodyB, const Volume* volumeA,
                                      const Volume* volumeB, const Matrix44Affine& partFrameA,
                                      const Matrix44Affine& partFrameB, u32 pairIndex, u32 pairFlags,
                                      float timeStep) {
    Matrix44Affine fA = partFrameA, fB = partFrameB;
    PrimitivePairIntersectResult& R = *m_vvq->GetIntersectionResultsBuffer();

    // 1. The cache. A pair missing a body has no cool-down to read: it
    // uses no record and stores none.
    PairCachedContactData* contacts = nullptr;
    PairCachedFrameData* frames = nullptr;
    if (m_cachingMode == CACHING_CONTACTS) contacts = m_pairCachedContactData + pairIndex;
    if (m_cachingMode == CACHING_FRAMES) frames = m_pairCachedFrameData + pairIndex;
    bool use = false, store = false;
    if (contacts || frames) {
        LL_ASSERT(pairIndex < m_maxpairs);
        u32& valid = contacts ? contacts->valid : frames->valid;
        RigidBody* const recA = contacts ? contacts->bodyA : frames->bodyA;
        RigidBody* const recB = contacts ? contacts->bodyB : frames->bodyB;
        // Both bodies must be cooling down. One that is awake can move the pair's contacts, which
        // makes a kept record stale.
        const bool cooling = bodyA && bodyB && bodyA->GetCoolDown() != 0 && bodyB->GetCoolDown() != 0;
        if (valid) {
            // A record serves only the two bodies it was made for, in the same order, because a
            // pair index can be reused for other parts. Bit 0 of the pair's flags forces a fresh
            // test.
            use = !(pairFlags & 1) && recA == bodyA && recB == bodyB && cooling;
            // A rejected record is cleared but not refilled in this call, as store stays false.
            // The earliest refill is the next query of the pair, if both bodies are cooling then.
            if (!use) valid = 0;
        } else {
            store = cooling;
        }
    }

    // 2. Padding from the bodies' motion.
    const float padding = ComputePadding(bodyA, bodyB, volumeA, volumeB, m_minPadding, timeStep);

    // 8. An aggregate on either side goes through the volume-volume query.
    if (volumeA->GetType() == collision::VOLUMETYPEAGGREGATE ||
        volumeB->GetType() == collision::VOLUMETYPEAGGREGATE) {
        // An identity frame is passed as a null matrix.
        const collision::Matrix44* matA = IsIdentity(fA) ? nullptr : &fA;
        const collision::Matrix44* matB = IsIdentity(fB) ? nullptr : &fB;
        m_vvq->InitQuery(&volumeA, &matA, 1, volumeB, matB, m_volumeCullingTable, padding);
        const s32 n = m_vvq->GetPrimitiveIntersections();
        // A negative return counts as no intersections, so the unsigned count can't become huge.
        m_numIntersections = n > 0 ? u32(n) : 0;
        return;
    }

    // 4. Culled groups.
    if (m_volumeCullingTable && m_volumeCullingTable->GetBit(volumeA->GetGroup(), volumeB->GetGroup())) {
        m_numIntersections = 0;
        return;
    }

    // 5. The test, or the cached points.
    u32 hit = 0;
    bool usedFrames = false;
    // Replays the record without running a test. The points were stored in each part's own space,
    // so they follow small movements of the parts, while the normal was stored in world space and
    // is used as it stands.
    if (use && contacts) {
        // The record's points in the current frames; the result is filled
        // whole, as a test would fill it.
        const u32 n = contacts->numPoints;
        LL_ASSERT(n <= kMaxCachedPoints);
        R.v1 = volumeA;
        R.v2 = volumeB;
        R.tag1 = R.tag2 = 0;
        R.vNindex = 0;
        R.numPoints = n;
        R.normal =
            Vector3(contacts->separatingNormal.x, contacts->separatingNormal.y, contacts->separatingNormal.z);
        R.sepDir = R.normal;
        R.sepDist = contacts->separatingNormal.w;
        Vector3 sum1(0.0f, 0.0f, 0.0f), sum2(0.0f, 0.0f, 0.0f);
        for (u32 i = 0; i < n; ++i) {
            R.pointsOn1[i] = TransformPoint(contacts->pointsOnA[i], fA);
            R.pointsOn2[i] = TransformPoint(contacts->pointsOnB[i], fB);
            // Measured anew along the stored normal: positive when the points are apart, negative
            // when they overlap. With points at x = 0 and x = 0.2 and a normal along +x, the
            // distance is 0.2.
            R.distances[i] = Dot(R.pointsOn2[i] - R.pointsOn1[i], R.normal);
            sum1 += R.pointsOn1[i];
            sum2 += R.pointsOn2[i];
            AddDebugLine(R.pointsOn1[i], fA.wAxis, RGBA(0, 255, 127, 255));
            AddDebugLine(R.pointsOn2[i], fB.wAxis, RGBA(255, 0, 127, 255));
        }
        // Guards the division. Records are stored with at least three points, so zero isn't
        // expected here.
        const float inv = n ? 1.0f / float(n) : 0.0f;
        R.pointOn1 = sum1 * inv;
        R.pointOn2 = sum2 * inv;
        R.distance = Dot(R.pointOn2 - R.pointOn1, R.normal);
        hit = 1;
    } else if (use && frames) {
        // The test is repeated in the frames of the stored result, with its separating direction
        // handed over, so a resting pair gets the same input from step to step.
        const Vector4 start = frames->separatingNormal;
        hit = collision::PrimitivePairIntersect(R, volumeA, &frames->frameA, volumeB, &frames->frameB,
                                                padding, &start);
        // Fewer than three points can't span a contact area. The record is dropped and the pair
        // tested in its current frames within the same call, so the caller still gets an
        // up-to-date answer.
        if (hit && R.numPoints >= 3) {
            usedFrames = true;
        } else {
            frames->valid = 0;
            hit = collision::PrimitivePairIntersect(R, volumeA, &fA, volumeB, &fB, padding, nullptr);
        }
    } else {
        hit = collision::PrimitivePairIntersect(R, volumeA, &fA, volumeB, &fB, padding, nullptr);
    }

    // 6. Store a result worth keeping.
    if (hit && store && R.numPoints > 2) {
        LL_ASSERT(R.numPoints <= kMaxCachedPoints);
        if (contacts) {
            contacts->separatingNormal = ToVector4(R.sepDir, R.sepDist);
            contacts->numPoints = R.numPoints;
            // The inverse frames take the world points into each part's space, which the replay
            // above undoes with the frames of its own step.
            const Matrix44Affine invA = InverseOfMatrixWithOrthonormal3x3(fA);
            const Matrix44Affine invB = InverseOfMatrixWithOrthonormal3x3(fB);
            for (u32 i = 0; i < R.numPoints; ++i) {
                contacts->pointsOnA[i] = TransformPoint(R.pointsOn1[i], invA);
                contacts->pointsOnB[i] = TransformPoint(R.pointsOn2[i], invB);
            }
            contacts->bodyA = bodyA;
            contacts->bodyB = bodyB;
            // Set after the other fields, so a record marked valid is complete.
            contacts->valid = 1;
        } else {
            frames->frameA = fA;
            frames->frameB = fB;
            frames->separatingNormal = ToVector4(R.sepDir, R.sepDist);
            frames->bodyA = bodyA;
            frames->bodyB = bodyB;
            frames->valid = 1;
        }
    }

    // 7. Points found in the cached frames move to the current ones.
    if (usedFrames) {
        // The inverse of the cached frame takes a world point into the part's space, then the
        // current frame takes it back out. If a part has moved by 0.01 along x since the record
        // was made, its points move by 0.01 along x.
        const Matrix44Affine toA = math::fpu::Mult(InverseOfMatrixWithOrthonormal3x3(frames->frameA), fA);
        const Matrix44Affine toB = math::fpu::Mult(InverseOfMatrixWithOrthonormal3x3(frames->frameB), fB);
        for (u32 i = 0; i < R.numPoints; ++i) {
            const Vector3 oldA = R.pointsOn1[i], oldB = R.pointsOn2[i];
            R.pointsOn1[i] = TransformPoint(oldA, toA);
            R.pointsOn2[i] = TransformPoint(oldB, toB);
            AddDebugLine(R.pointsOn1[i], oldA, RGBA(0, 127, 127, 255));
            AddDebugLine(R.pointsOn1[i], fA.wAxis, RGBA(0, 255, 255, 255));
            AddDebugLine(R.pointsOn2[i], oldB, RGBA(127, 0, 127, 255));
            AddDebugLine(R.pointsOn2[i], fB.wAxis, RGBA(255, 0, 255, 255));
        }
    }
    m_numIntersections = hit ? 1 : 0;
}

// ---------------------------------------------------------------- look-ahead

void ContactGenerator::PairAggregatesCollisionQuery(const Pair* pair, float timeStep) {
    CollisionQuery(pair, timeStep);
    // Works on the results that the query just left in the buffer, so it must follow directly.
    LookAhead(pair, timeStep);
}

// The query of the pair with both bodies carried forward to time t of the
// step, its points moved back by the linear motion up to t.
void ContactGenerator::QueryAt(const Pair* pair, RigidBody* a, RigidBody* b, float t, float timeStep) {
    const Part& pa = *pair->GetPartA();
    const Part& pb = *pair->GetPartB();
    CollisionQuery(a, b, pa.GetVolume(), pb.GetVolume(),
                   GetPartTM(IntegrateBodyTransform(a, t, timeStep), pa.GetInverseBodyLTM()),
                   GetPartTM(IntegrateBodyTransform(b, t, timeStep), pb.GetInverseBodyLTM()),
                   pair->GetIndex(), pair->GetFlags(), timeStep);
}

// Steps both bodies through the time step by estimated times of impact, querying the pair at each
// stop, and replaces the first results with those of the last stop that found something. Times are
// fractions of the step. It does nothing when the first query found nothing.
void ContactGenerator::LookAhead(const Pair* pair, float dt) {
    if (m_maxLookAheadIterations == 0 || m_numIntersections == 0) return;
    RigidBody* A = pair->GetPartA()->GetBody();
    RigidBody* B = pair->GetPartB()->GetBody();
    // Carrying a part forward needs its body.
    if (!A || !B) return;
    // Pairs with both bodies cooling down are left to the cache. As a result, the queries made
    // further on never read or store a record at a carried-forward pose.
    if (A->GetCoolDown() != 0 && B->GetCoolDown() != 0) return;

    Matrix44Affine tA = A->GetTransform(), tB = B->GetTransform();
    // Squared, so that it compares with squared rotations without a root. The floor keeps a zero
    // setting from letting zero rotation through.
    const float limit = Max(m_maxAngDispPerLookAhead * m_maxAngDispPerLookAhead, kMinFloat);
    const Vector3 angA = GetBodyNewAngularDisplacement(A, dt);
    const Vector3 angB = GetBodyNewAngularDisplacement(B, dt);
    const bool rotA = IsBodyMoving(A) && MagnitudeSquared(angA) > limit;
    const bool rotB = IsBodyMoving(B) && MagnitudeSquared(angB) > limit;

    float tAcc = 0.0f;
    float tFound = 0.0f; // time of the last query that found something
    u32 iterations = 0;
    // Fetched once: each later query writes its results into this same buffer.
    PrimitivePairIntersectResult* results = GetIntersectionResultsBuffer();
    for (;;) {
        float toi = kFirstEstimate, rot = 0.0f;
        for (u32 i = 0; i < m_numIntersections; ++i) {
            PrimitivePairIntersectResult& R = results[i];
            toi = Min(toi, EstimateTimeOfImpact(&R, A, B, tA.wAxis, tB.wAxis, dt));
            // The cross product drops the spin about the normal, which doesn't tilt the contact.
            // What is left is the rotation that can change it.
            if (rotA) rot = Max(rot, MagnitudeSquared(Cross(angA, R.normal)));
            if (rotB) rot = Max(rot, MagnitudeSquared(Cross(angB, R.normal)));
        }
        // Stops when the iterations are used up or the next impact is too near to be worth another
        // step. If this happens on the first round, the results of the first query stand.
        if (iterations >= m_maxLookAheadIterations || toi < m_minimumLookAheadStep) break;
        // Fast rotation shortens the step to the allowed angle, but not below an even share of the
        // time left, so the iterations can still reach the step's end. At time 0 with 4 iterations
        // left, the share is 1.01 / 4 = 0.2525.
        if (rot > limit)
            toi = Min(toi, Max(m_maxAngDispPerLookAhead * math::fpu::InvSqrt(rot),
                               (kShareNumerator - tAcc) / float(m_maxLookAheadIterations - iterations)));
        if (tAcc > kLookAheadEnd) break;
        // With nothing approaching, the estimate of 2 is cut to 1.51. The pair is queried there
        // once and the next round ends the loop.
        tAcc = Min(tAcc + toi, kLookAheadCap);
        tA = IntegrateBodyTransform(A, tAcc, dt);
        tB = IntegrateBodyTransform(B, tAcc, dt);
        QueryAt(pair, A, B, tAcc, dt);
        ++iterations;
        if (m_numIntersections) tFound = tAcc;
    }
    // No further query ran, so the buffer still holds the first results at time 0, and there is
    // nothing to rewind.
    if (iterations == 0) return;
    if (m_numIntersections == 0) {
        // The last query found nothing: the pair keeps the contacts of the
        // last one that did, rather than ending the step with none.
        if (tFound == 0.0f) {
            CollisionQuery(pair, dt);
            return;
        }
        tAcc = tFound;
        QueryAt(pair, A, B, tAcc, dt);
    }
    // The points were found at the carried-forward poses and are brought back to the start of the
    // step.
    for (u32 i = 0; i < m_numIntersections; ++i)
        RewindIntersection(&results[i], tAcc, A, B, dt);
}

float ContactGenerator::EstimateTimeOfImpact(PrimitivePairIntersectResult* result, const RigidBody* a,
                                             const RigidBody* b, const Vector3& posA, const Vector3& posB,
                                             float timeStep) {
    float toi = kFirstEstimate;
    bool first = true;
    for (u32 i = 0; i < result->numPoints; ++i) {
        const Vector3 d = PointMotion(a, result->pointsOn1[i], posA, timeStep) -
                          PointMotion(b, result->pointsOn2[i], posB, timeStep);
        const float s = Dot(d, result->normal);
        // Points that separate or only slide along the surface give no time. This also keeps the
        // division below away from a zero motion.
        if (s <= kApproach) continue;
        // Equals distance / s scaled by the squared cosine between motion and normal, so for
        // separated points it is never later than the straight estimate. With distance 1, normal
        // (1,0,0) and motion (2,2,0), s is 2 and t = 1 * 2 / 8 = 0.25, against 0.5.
        const float t = result->distances[i] * s / MagnitudeSquared(d);
        if (first || t < toi) toi = t;
        first = false;
    }
    return toi;
}

Matrix44Affine ContactGenerator::IntegrateBodyTransform(const RigidBody* body, float t, float timeStep) {
    // Reads the body even when it isn't moving, so null is not allowed here.
    if (!IsBodyMoving(body)) return body->GetTransform();
    const Vector3 v = body->mVel + body->mForce * timeStep;
    const Vector3 pos = body->mCom + v * timeStep * t;
    // q' = q + 1/2 (theta, 0) (x) q, normalised.
    const Vector3 theta = GetBodyNewAngularDisplacement(body, timeStep) * t;
    const Quaternion& q = body->mQuat;
    const Vector3 qv(q.x, q.y, q.z);
    const Vector3 nv = qv + (theta * q.w + Cross(theta, qv)) * 0.5f;
    const float nw = q.w - 0.5f * Dot(theta, qv);
    const float rn = math::fpu::InvSqrt(MagnitudeSquared(nv) + nw * nw);
    const float x = nv.x * rn, y = nv.y * rn, z = nv.z * rn, w = nw * rn;
    return Matrix44Affine(
        Vector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)),
        Vector3(2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)),
        Vector3(2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)), pos);
}

void ContactGenerator::RewindIntersection(PrimitivePairIntersectResult* result, float t, const RigidBody* a,
                                          const RigidBody* b, float timeStep) {
    if (IsBodyMoving(a)) {
        // The same velocity and time as in IntegrateBodyTransform, so the linear part cancels
        // exactly up to rounding. The rotation up to t is not undone, and only the points change.
        const Vector3 back = (a->mVel + a->mForce * timeStep) * timeStep * t;
        for (u32 i = 0; i < result->numPoints; ++i)
            result->pointsOn1[i] -= back;
    }
    if (IsBodyMoving(b)) {
        const Vector3 back = (b->mVel + b->mForce * timeStep) * timeStep * t;
        for (u32 i = 0; i < result->numPoints; ++i)
            result->pointsOn2[i] -= back;
    }
}

} // namespace physics
} // namespace qk
