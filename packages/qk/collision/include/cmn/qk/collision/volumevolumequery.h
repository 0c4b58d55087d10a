// The volume-volume query: candidate primitive pairs between a query volume
// and the inputs by two box queries, then the narrow phase over them.
#pragma once

#include "qk/arena/bittable.h"
#include "qk/collision/primitivepairintersect.h"

namespace qk {
namespace collision {

class VolumeVolumeQuery {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 stackSize, u32 resBufferSize);
    static VolumeVolumeQuery* Initialize(const Resource& resource, u32 stackSize, u32 resBufferSize);
    void InitQuery(const Volume* const* inputVols, const Matrix44* const* inputMats, u32 numInputs,
                   const Volume* queryVol, const Matrix44* queryMtx, const BitTable* cullTable,
                   float padding);
    u32 GetPrimitiveBBoxOverlaps();
    s32 GetPrimitiveIntersections();
    PrimitivePairIntersectResult* GetIntersectionResultsBuffer() { return m_intersectionBuffer; }
    const VolRef1xN* GetVolRef1xNRecords() const {
        return reinterpret_cast<const VolRef1xN*>(m_volRefPairBuffer);
    }

    const Volume* const* m_inputVols;
    const Matrix44* const* m_inputMats;
    u32 m_numInputs;
    u32 m_currInput;
    const BitTable* m_cullTable;
    float m_padding;
    VolRefPair* m_volRefPairBuffer;
    u32 m_volRefPairCount;
    u32 m_volRefPairBufferSize;
    VolRef1xN* m_volRef1xNBuffer;
    u32 m_volRef1xNCount;
    GPInstance* m_instancingSPR;
    PrimitivePairIntersectResult* m_intersectionBuffer;
    s32 m_intersectionBufferMaxSize;
    const Volume* m_queryVol;
    const Matrix44* m_queryMtx;
    VolumeBBoxQuery* m_bBoxQueryAtoB;
    VolumeBBoxQuery* m_bBoxQueryBtoA;
    // Losses of the last call, each bound kept: box-query walks cut short by
    // a full primitive buffer (their remaining primitives go unpaired),
    // candidate pairs left out when the record buffer ran out, pairs the
    // narrow phase left untested on a full result buffer, and nested
    // aggregates dropped by the box queries.
    u32 m_truncatedBoxQueries;
    u32 m_unrecordedPairs;
    u32 m_untestedPairs;
    u32 m_lostAggregates;
};

} // namespace collision
} // namespace qk
