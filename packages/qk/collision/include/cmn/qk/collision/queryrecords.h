// Records the queries share: the resumable line and box queries, the
// references they keep, and the pair record the volume-volume query writes
// and the narrow phase reads.
#pragma once

#include <cstddef>

#include "qk/collision/volumelinesegintersectresult.h"
#include "qk/core/resource/resource.h"

namespace qk {
namespace collision {

enum QueryResultsSet : u32 {
    ALLLINEINTERSECTIONS = 0,
    ANYLINEINTERSECTION = 1,
    NEARESTLINEINTERSECTION = 2,
};

// Bytes of the scratch area: the largest traversal state any aggregate
// keeps there.
u32 SpatialMapQueryMemSize();

// Pending aggregates, pending primitives, a pool for volumes that procedural
// aggregates make, and an aggregate's resume position and traversal state.
// What a query drops rather than suspends is counted, so the caller sees it.
class VolumeBBoxQuery {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 stackSize, u32 resBufferSize);
    static VolumeBBoxQuery* Initialize(const Resource& resource, u32 stackSize, u32 resBufferSize);
    // Prepares a query of the box over the inputs (matrices may be null).
    void InitQuery(const Volume* const* inputVols, const Matrix44* const* inputMats, u32 numInputs,
                   const AABBox& aabb);
    u32 IsFinished() const {
        return m_currInput >= m_numInputs && !m_currVRef.volume && m_stackNext == 0 && m_primNext == 0;
    }
    // The primitives whose boxes overlap, in the primitive buffer.
    u32 GetOverlaps();
    // An aggregate to the stack, any other volume to the primitive buffer;
    // 0 (nothing written) when that one is full.
    u32 AddVolumeRef(const Volume* volume, const Matrix44* tm, const AABBox& bbox, u32 tag, u8 numTagBits);
    u32 AddPrimitiveRef(const Volume* volume, const Matrix44* tm, const AABBox& bbox, u32 tag, u8 numTagBits);

    const Volume* const* m_inputVols;
    const Matrix44* const* m_inputMats;
    u32 m_numInputs;
    u32 m_currInput;
    AABBox m_aabb;
    VolRef* m_stackVRefBuffer;
    VolRef m_currVRef;
    u32 m_stackNext, m_stackMax;
    VolRef* m_primVRefBuffer;
    u32 m_primNext, m_primBufferSize;
    Volume* m_instVolPool;
    u32 m_instVolCount, m_instVolMax;
    u32 m_aggIndex;
    void* m_spatialMapQueryMem;
    void* m_curSpatialMapQuery;
    u32 m_tag;
    u8 m_numTagBits;
    // Since InitQuery: nested aggregates dropped on a full stack, and
    // primitives a buffer too small could never take.
    u32 m_lostAggregates;
    u32 m_lostPrimitives;
};

class VolumeLineQuery {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 stackSize, u32 resBufferSize);
    static VolumeLineQuery* Initialize(const Resource& resource, u32 stackSize, u32 resBufferSize);
    void InitQuery(const Volume* const* inputVols, const Matrix44* const* inputMats, u32 numInputs,
                   const Vector3& pt1, const Vector3& pt2, float fatness);
    u32 IsFinished() const {
        return m_currInput >= m_numInputs && !m_currVRef.volume && m_stackNext == 0 && m_primNext == 0;
    }
    // The hits of this call, from record 0.
    u32 GetIntersections();
    // Record 0 holding the nearest hit, or null.
    VolumeLineSegIntersectResult* GetNearestIntersection();

    const Volume* const* m_inputVols;
    const Matrix44* const* m_inputMats;
    u32 m_numInputs;
    u32 m_currInput;
    VolumeLineSegIntersectResult* m_resBuffer;
    u32 m_resCount;
    u32 m_resMax;
    u32 m_resBufferSize;
    Vector3 m_pt1, m_pt2;
    float m_fatness;
    VolRef* m_stackVRefBuffer;
    VolRef m_currVRef;
    u32 m_stackNext, m_stackMax;
    VolRef* m_primVRefBuffer;
    u32 m_primNext, m_primBufferSize;
    Volume* m_instVolPool;
    u32 m_instVolCount, m_instVolMax;
    u32 m_aggIndex;
    void* m_spatialMapQueryMem;
    void* m_curSpatialMapQuery;
    float m_endClipVal;
    QueryResultsSet m_resultsSet;
    u32 m_tag;
    u8 m_numTagBits;
    u32 m_lostAggregates; // since InitQuery, dropped on a full stack
    // The nearest hit's triangle, kept apart from the pool that the next
    // call reuses.
    Volume m_nearestVolume;
};

// One primitive against N: variable length, 3 + N pointer-sized words, the
// next record right after the last of the N references. The two counts each
// take a whole word so that a record stays 3 + N words on the host.
struct VolRef1xN {
    VolRef* vRef1;
    u32 vRefsNCount; // N, at least 1
    u32 pad0;
    u32 volumesSwapped; // 0: vRef1 from the input volume, the N from the query volume; 1: reverse
    u32 pad1;
    VolRef* vRefsN[1]; // the first of N

    static constexpr size_t kWordSize = sizeof(uptr);
    static constexpr size_t NumWords(u32 n) { return 3 + size_t(n); }

    VolRef* const* RefsN() const {
        return reinterpret_cast<VolRef* const*>(reinterpret_cast<const char*>(this) +
                                                offsetof(VolRef1xN, vRefsN));
    }
    VolRef** RefsN() {
        return reinterpret_cast<VolRef**>(reinterpret_cast<char*>(this) + offsetof(VolRef1xN, vRefsN));
    }
    const VolRef1xN* Next() const {
        return reinterpret_cast<const VolRef1xN*>(reinterpret_cast<const char*>(this) +
                                                  NumWords(vRefsNCount) * kWordSize);
    }
};
static_assert(offsetof(VolRef1xN, vRefsNCount) == 1 * sizeof(uptr), "one word per field");
static_assert(offsetof(VolRef1xN, volumesSwapped) == 2 * sizeof(uptr), "one word per field");
static_assert(offsetof(VolRef1xN, vRefsN) == 3 * sizeof(uptr), "references follow three words");

// The declared element type of the volume-volume query's record buffer.
struct VolRefPair {
    VolRef* vRef1;
    VolRef* vRef2;
};

} // namespace collision
} // namespace qk
