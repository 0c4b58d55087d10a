// The contact generator: turns a pair of overlapping parts into contact
// results in the volume-volume query's result buffer, padded by the bodies'
// motion, optionally reusing per-pair results of resting pairs and looking
// ahead over the step for fast ones.
#pragma once

#include "qk/collision/volumevolumequery.h"
#include "qk/physics/pair.h"

namespace qk {
namespace physics {

typedef math::fpu::Vector4Template<float> Vector4;

enum CachingMode : u32 {
    CACHING_NONE = 0,
    CACHING_FRAMES = 1,
    CACHING_CONTACTS = 2,
};

// Red in the low byte, then green, blue, and alpha in the high byte.
struct RGBA {
    RGBA(u8 r, u8 g, u8 b, u8 a) : m_value(u32(r) | u32(g) << 8 | u32(b) << 16 | u32(a) << 24) {}
    u32 m_value;
};

constexpr u32 kMaxCachedPoints = 16;

// A resting pair's contact points in the two parts' local frames.
struct PairCachedContactData {
    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(AlignOffset(u32(sizeof(PairCachedContactData)), 16), 16);
    }
    Vector3 pointsOnA[kMaxCachedPoints];
    Vector3 pointsOnB[kMaxCachedPoints];
    Vector4 separatingNormal; // direction, separation in w
    RigidBody* bodyA;
    RigidBody* bodyB;
    u32 numPoints;
    u32 valid;
};

// A resting pair's frames, whose separating normal starts the next test.
struct PairCachedFrameData {
    // The contact record's size: one block serves either mode.
    static ResourceDescriptor GetResourceDescriptor() {
        return PairCachedContactData::GetResourceDescriptor();
    }
    Matrix44Affine frameA;
    Matrix44Affine frameB;
    Vector4 separatingNormal;
    RigidBody* bodyA;
    RigidBody* bodyB;
    u32 numPoints; // not written
    u32 valid;
};

// The query's block, then the pair array; nothing of its own is laid out.
class ContactGeneratorWorkspace {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 maxPairs, u32 maxQueryStackDepth,
                                                    u32 maxQueryResults);
    static ContactGeneratorWorkspace* Initialize(const Resource& resource, u32 maxPairs,
                                                 u32 maxQueryStackDepth, u32 maxQueryResults);
};

// True when the rotation's x and y diagonal elements are 1 and there is no
// translation; nothing else is looked at.
u32 IsIdentity(const Matrix44Affine& m);

// 1 when the body is not null and active.
u32 IsBodyMoving(const RigidBody* body);
// The rotation vector of the coming step.
Vector3 GetBodyNewAngularDisplacement(const RigidBody* body, const float& timeStep);

class ContactGenerator {
  public:
    typedef void (*AddDebugLineHook)(const Vector3& from, const Vector3& to, RGBA colour);

    static constexpr float DEFAULT_MAXANGDISPPERLOOKAHEAD = 0.2f;
    static constexpr float DEFAULT_MINIMUMLOOKAHEADSTEP = 0.02f;

    // No block (size 0) for an unknown caching mode.
    static ResourceDescriptor GetResourceDescriptor(u32 maxPairs, u32 maxQueryStackDepth, u32 maxQueryResults,
                                                    CachingMode cachingMode);
    // Null for a null block or an unknown caching mode.
    static ContactGenerator* Initialize(const Resource& resource, u32 maxPairs, u32 maxQueryStackDepth,
                                        u32 maxQueryResults, CachingMode cachingMode);
    void SetWorkspace(const Resource& resource);
    u32 Release() { return 1; }

    // One query of two volumes in the given frames; the bodies may be null.
    void CollisionQuery(RigidBody* bodyA, RigidBody* bodyB, const collision::Volume* volumeA,
                        const collision::Volume* volumeB, const Matrix44Affine& partFrameA,
                        const Matrix44Affine& partFrameB, u32 pairIndex, u32 pairFlags, float timeStep);
    // The query of a pair of parts in their current frames.
    void CollisionQuery(const Pair* pair, float timeStep);
    // The query, then the look-ahead over the step: the physics world's entry.
    void PairAggregatesCollisionQuery(const Pair* pair, float timeStep);

    collision::PrimitivePairIntersectResult* GetIntersectionResultsBuffer() {
        return m_vvq->GetIntersectionResultsBuffer();
    }
    void AddDebugLine(const Vector3& from, const Vector3& to, RGBA colour) const {
        if (m_addDebugLineHook) m_addDebugLineHook(from, to, colour);
    }

    // Look-ahead helpers.
    float EstimateTimeOfImpact(collision::PrimitivePairIntersectResult* result, const RigidBody* a,
                               const RigidBody* b, const Vector3& posA, const Vector3& posB, float timeStep);
    Matrix44Affine IntegrateBodyTransform(const RigidBody* body, float t, float timeStep);
    void RewindIntersection(collision::PrimitivePairIntersectResult* result, float t, const RigidBody* a,
                            const RigidBody* b, float timeStep);

    collision::VolumeVolumeQuery* m_vvq;
    u32 m_numIntersections;
    void* m_queryMemory;
    Simulation* m_stasis;
    Pair* m_pairs;
    union {
        PairCachedContactData* m_pairCachedContactData;
        PairCachedFrameData* m_pairCachedFrameData;
    };
    u32 m_maxQueryStackDepth;
    u32 m_maxQueryResults;
    u32 m_maxpairs;
    u32 m_paircount;
    BitTable* m_volumeCullingTable;
    CachingMode m_cachingMode;
    CachingMode m_initCachingMode;
    AddDebugLineHook m_addDebugLineHook;
    float m_maxAngDispPerLookAhead;
    float m_minimumLookAheadStep;
    u32 m_maxLookAheadIterations;
    float m_minPadding;

  private:
    void LookAhead(const Pair* pair, float timeStep);
    void QueryAt(const Pair* pair, RigidBody* a, RigidBody* b, float t, float timeStep);
};

} // namespace physics
} // namespace qk
