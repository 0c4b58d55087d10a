// The resumable line and box queries: their blocks, preparation, the
// gathering of inputs through the aggregates' tables, and the hand-over of
// references by box traversals.
#include "qk/collision/clusteredmesh.h"
#include "qk/collision/trianglekdtreeprocedural.h"
#include "queryutil.h"

namespace qk {
namespace collision {

// Returns the size of the largest of the five traversal states, rounded up to a multiple of 16.
// One slot of this size serves any of them, because Gather finishes one aggregate's traversal
// before it opens the next. A further state type kept in this memory has to join the list, or it
// could overrun the slot.
u32 SpatialMapQueryMemSize() {
    size_t s = sizeof(KDTreeBBoxQuery);
    const size_t others[] = {sizeof(KDTreeLineQuery), sizeof(ClusteredMeshBBoxState),
                             sizeof(ClusteredMeshLineState), sizeof(TriangleKDTreeLineState)};
    for (size_t o : others)
        s = o > s ? o : s;
    return AlignOffset(u32(s), 16);
}

namespace {

// Block layout: the object, then arrays each at the next multiple of 16.
struct Layout {
    // End of the last array added, not yet rounded; the next Add or the final AlignOffset does the
    // rounding.
    u32 size = 0;
    // Returns the offset of the new array. On an empty layout, Add(20) returns 0 and leaves size
    // at 20; a following Add(8) returns 32 and leaves size at 40.
    u32 Add(u32 bytes) {
        const u32 at = AlignOffset(size, 16);
        size = at + bytes;
        return at;
    }
};

// Byte offsets from the start of the block, except size, which is the whole block's length.
struct QueryLayout {
    u32 stack, prims, pool, results, scratch, size;
};

// Used both to size the block and to place the arrays in it, so the descriptor and Initialize must
// be given the same two counts.
QueryLayout LineLayout(u32 stackSize, u32 resBufferSize) {
    Layout l;
    QueryLayout q;
    // The offset is dropped because the query object itself sits at offset 0.
    l.Add(u32(sizeof(VolumeLineQuery)));
    q.stack = l.Add(stackSize * u32(sizeof(VolRef)));
    q.prims = l.Add(resBufferSize * u32(sizeof(VolRef)));
    q.pool = l.Add(resBufferSize * u32(sizeof(Volume)));
    q.results = l.Add(resBufferSize * u32(sizeof(VolumeLineSegIntersectResult)));
    q.scratch = l.Add(SpatialMapQueryMemSize());
    q.size = AlignOffset(l.size, 16);
    return q;
}

QueryLayout BoxLayout(u32 stackSize, u32 resBufferSize) {
    Layout l;
    QueryLayout q;
    l.Add(u32(sizeof(VolumeBBoxQuery)));
    q.stack = l.Add(stackSize * u32(sizeof(VolRef)));
    q.pool = l.Add(resBufferSize * u32(sizeof(Volume)));
    q.prims = l.Add(resBufferSize * u32(sizeof(VolRef)));
    // A box query reports plain references from prims, so it has no result records.
    q.results = 0;
    q.scratch = l.Add(SpatialMapQueryMemSize());
    q.size = AlignOffset(l.size, 16);
    return q;
}

template <class T> T* At(void* block, u32 offset) {
    return reinterpret_cast<T*>(static_cast<u8*>(block) + offset);
}

// Looks only at two diagonal terms and the squared length of the translation. That is enough for a
// proper rotation, where x.x and y.y both equal to 1 fix all three axes; a matrix that scales or
// mirrors z would pass as well.
bool IsIdentity(const Matrix44& m) {
    return math::fpu::Abs(m.xAxis.x - 1.0f) < kEpsilon && math::fpu::Abs(m.yAxis.y - 1.0f) < kEpsilon &&
           Dot(m.wAxis, m.wAxis) < kDivisionGuard;
}

// Takes inputs, pops the stack and opens aggregates until a buffer is full
// (true) or nothing is left (false). The box query tests each input's box.
template <class Q, bool kBox> bool Gather(Q& q) {
    // All progress lives in the query: the reference in hand (m_currVRef), the stack and
    // m_currInput. A return of true can therefore happen at any stage, and the next call carries
    // on from there.
    for (;;) {
        if (!q.m_currVRef.volume) {
            // The next input is looked at only once the stack is empty, so everything pushed for
            // one input is worked off first.
            if (q.m_stackNext == 0) {
                if (q.m_currInput >= q.m_numInputs) return false;
                const u32 i = q.m_currInput;
                const Volume* v = q.m_inputVols[i];
                const Matrix44* tm = q.m_inputMats ? q.m_inputMats[i] : nullptr;
                if (!v->IsEnabled()) {
                    ++q.m_currInput;
                    continue;
                }
                AABBox box;
                const AABBox* pbox = nullptr;
                if constexpr (kBox) {
                    v->GetBBox(tm, 0, box);
                    if (!box.Overlaps(q.m_aabb)) {
                        ++q.m_currInput;
                        continue;
                    }
                    pbox = &box;
                }
                // GetIntersections later reports a reference's owner as the hit volume, so it must
                // name the input before anything is pushed for it.
                q.m_currVRef.owner = v;
                if (IsAggregate(v)) {
                    PushAggregate(q, v, tm, pbox, 0, 0);
                } else if (!PushPrimitive(q, v, tm, pbox, 0, 0)) {
                    // m_currInput is not advanced here, so the refused input is tried again on the
                    // next call.
                    return true;
                }
                ++q.m_currInput;
                continue;
            }
            q.m_currVRef = q.m_stackVRefBuffer[--q.m_stackNext];
        }
        // Needed on a resume too: the public calls clear the tag bits before they gather, and the
        // reference in hand brings its own values back.
        q.m_tag = q.m_currVRef.tag;
        q.m_numTagBits = q.m_currVRef.numTagBits;
        const Volume* v = q.m_currVRef.volume;
        if (IsAggregate(v)) {
            Matrix44 m = v->transform;
            const Matrix44* pm = &m;
            // The aggregate's own transform is combined with the one its reference carries;
            // without the latter, its own is used alone.
            if (q.m_currVRef.tm)
                m = Mult(v->transform, *q.m_currVRef.tm);
            else if (kBox && IsIdentity(v->transform))
                pm = nullptr;
            Aggregate* agg = v->aggregateData.agg;
            u32 done;
            if constexpr (kBox)
                done = agg->BBoxOverlapQuery(&q, pm);
            else
                done = agg->LineIntersectionQuery(&q, pm);
            // m_currVRef and m_curSpatialMapQuery stay set, so the next call re-enters this same
            // aggregate.
            if (!done) return true;
            // Cleared so that the next aggregate does not take over this one's traversal state or
            // index.
            q.m_curSpatialMapQuery = nullptr;
            q.m_aggIndex = 0;
            q.m_currVRef.volume = nullptr;
        } else {
            // Tested before the write; the reference stays in m_currVRef and is stored first on
            // the next call.
            if (q.m_primNext >= q.m_primBufferSize) return true;
            q.m_primVRefBuffer[q.m_primNext++] = q.m_currVRef;
            q.m_currVRef.volume = nullptr;
        }
    }
}

} // namespace

// Box query.

ResourceDescriptor VolumeBBoxQuery::GetResourceDescriptor(u32 stackSize, u32 resBufferSize) {
    return ResourceDescriptor(BoxLayout(stackSize, resBufferSize).size, 16);
}

// Builds the query inside the caller's block and allocates nothing, so the block must outlive it.
// A null block gives null.
VolumeBBoxQuery* VolumeBBoxQuery::Initialize(const Resource& resource, u32 stackSize, u32 resBufferSize) {
    void* block = resource.m_baseResources[0];
    if (!block) return nullptr;
    const QueryLayout l = BoxLayout(stackSize, resBufferSize);
    VolumeBBoxQuery* q = new (block) VolumeBBoxQuery;
    q->m_stackVRefBuffer = At<VolRef>(block, l.stack);
    q->m_stackMax = stackSize;
    q->m_primVRefBuffer = At<VolRef>(block, l.prims);
    q->m_primBufferSize = resBufferSize;
    q->m_instVolPool = At<Volume>(block, l.pool);
    q->m_instVolMax = resBufferSize;
    q->m_spatialMapQueryMem = At<void>(block, l.scratch);
    // Zero inputs make the query valid but empty until the caller sets a real one.
    q->InitQuery(nullptr, nullptr, 0, AABBox(Vector3(0, 0, 0), Vector3(0, 0, 0)));
    return q;
}

// Keeps the pointers to the input arrays rather than copying them, so they must stay valid until
// the query is finished. inputMats may be null, which means no matrix for any input.
void VolumeBBoxQuery::InitQuery(const Volume* const* inputVols, const Matrix44* const* inputMats,
                                u32 numInputs, const AABBox& aabb) {
    m_inputVols = inputVols;
    m_inputMats = inputMats;
    m_numInputs = numInputs;
    m_aabb = aabb;
    m_currInput = 0;
    m_stackNext = 0;
    m_primNext = 0;
    // A null volume tells Gather that no reference is in hand.
    m_currVRef.volume = nullptr;
    m_currVRef.owner = nullptr;
    m_aggIndex = 0;
    m_curSpatialMapQuery = nullptr;
    m_instVolCount = 0;
    m_tag = 0;
    m_numTagBits = 0;
    m_lostAggregates = 0;
    m_lostPrimitives = 0;
}

// Each call restarts the reference buffer and the volume pool, so the caller must use up one batch
// before asking for the next.
u32 VolumeBBoxQuery::GetOverlaps() {
    m_primNext = 0;
    m_instVolCount = 0;
    m_numTagBits = 0;
    Gather<VolumeBBoxQuery, true>(*this);
    return m_primNext;
}

u32 VolumeBBoxQuery::AddVolumeRef(const Volume* volume, const Matrix44* tm, const AABBox& bbox, u32 tag,
                                  u8 numTagBits) {
    if (IsAggregate(volume)) return PushAggregate(*this, volume, tm, &bbox, tag, numTagBits) ? 1 : 0;
    return PushPrimitive(*this, volume, tm, &bbox, tag, numTagBits) ? 1 : 0;
}

u32 VolumeBBoxQuery::AddPrimitiveRef(const Volume* volume, const Matrix44* tm, const AABBox& bbox, u32 tag,
                                     u8 numTagBits) {
    // Skips the aggregate test that AddVolumeRef makes, so the caller must already know the volume
    // is a primitive.
    return PushPrimitive(*this, volume, tm, &bbox, tag, numTagBits) ? 1 : 0;
}

// Line query.

ResourceDescriptor VolumeLineQuery::GetResourceDescriptor(u32 stackSize, u32 resBufferSize) {
    return ResourceDescriptor(LineLayout(stackSize, resBufferSize).size, 16);
}

VolumeLineQuery* VolumeLineQuery::Initialize(const Resource& resource, u32 stackSize, u32 resBufferSize) {
    void* block = resource.m_baseResources[0];
    if (!block) return nullptr;
    const QueryLayout l = LineLayout(stackSize, resBufferSize);
    VolumeLineQuery* q = new (block) VolumeLineQuery;
    q->m_stackVRefBuffer = At<VolRef>(block, l.stack);
    q->m_stackMax = stackSize;
    q->m_primVRefBuffer = At<VolRef>(block, l.prims);
    q->m_primBufferSize = resBufferSize;
    q->m_instVolPool = At<Volume>(block, l.pool);
    q->m_instVolMax = resBufferSize;
    q->m_resBuffer = At<VolumeLineSegIntersectResult>(block, l.results);
    // The block is raw memory, so the elements are constructed before anything is assigned to
    // them.
    for (u32 i = 0; i < resBufferSize; ++i)
        new (&q->m_resBuffer[i]) VolumeLineSegIntersectResult;
    for (u32 i = 0; i < resBufferSize; ++i) {
        new (&q->m_primVRefBuffer[i]) VolRef;
    }
    for (u32 i = 0; i < stackSize; ++i)
        new (&q->m_stackVRefBuffer[i]) VolRef;
    // Must be set before InitQuery, which copies it into m_resMax.
    q->m_resBufferSize = resBufferSize;
    q->m_spatialMapQueryMem = At<void>(block, l.scratch);
    q->InitQuery(nullptr, nullptr, 0, Vector3(0, 0, 0), Vector3(0, 0, 0), 0.0f);
    return q;
}

void VolumeLineQuery::InitQuery(const Volume* const* inputVols, const Matrix44* const* inputMats,
                                u32 numInputs, const Vector3& pt1, const Vector3& pt2, float fatness) {
    m_inputVols = inputVols;
    m_inputMats = inputMats;
    m_numInputs = numInputs;
    m_pt1 = pt1;
    m_pt2 = pt2;
    m_fatness = fatness;
    m_currInput = 0;
    m_stackNext = 0;
    m_primNext = 0;
    m_currVRef.volume = nullptr;
    m_currVRef.owner = nullptr;
    m_aggIndex = 0;
    m_curSpatialMapQuery = nullptr;
    m_resCount = 0;
    m_instVolCount = 0;
    m_tag = 0;
    m_numTagBits = 0;
    // Starts at the full segment. This and the next two lines also undo what
    // GetNearestIntersection changes, so a reused query reports all hits again.
    m_endClipVal = 1.0f;
    m_resultsSet = ALLLINEINTERSECTIONS;
    m_resMax = m_resBufferSize;
    m_lostAggregates = 0;
}

// Alternates between gathering references and testing them until the result buffer is full or the
// query is finished. References are taken from the end of the buffer, so hits do not come in input
// order.
u32 VolumeLineQuery::GetIntersections() {
    m_resCount = 0;
    m_instVolCount = 0;
    m_tag = 0;
    m_numTagBits = 0;
    // No room for a result: no progress is possible.
    if (m_resMax == 0) return 0;
    while (!IsFinished() && m_resCount < m_resMax) {
        Gather<VolumeLineQuery, false>(*this);
        while (m_primNext > 0 && m_resCount < m_resMax) {
            const VolRef& ref = m_primVRefBuffer[--m_primNext];
            if (!ref.volume->IsEnabled()) continue;
            // The slot is claimed only by the increment below; after a miss the next candidate
            // writes over it.
            VolumeLineSegIntersectResult& rec = m_resBuffer[m_resCount];
            if (!ref.volume->LineSegIntersect(m_pt1, m_pt2, ref.tm, rec, m_fatness)) continue;
            // In nearest mode a hit at 0.4 lowers the clip value from 1 to 0.4, and a later hit at
            // 0.7 leaves it there. When all hits are wanted it must stay untouched.
            if (m_resultsSet != ALLLINEINTERSECTIONS && rec.lineParam < m_endClipVal)
                m_endClipVal = rec.lineParam;
            rec.v = ref.owner;
            rec.vRef = ref;
            ++m_resCount;
        }
    }
    return m_resCount;
}

// Runs the query to its end in small batches and keeps the best hit across them; returns null when
// nothing is hit.
VolumeLineSegIntersectResult* VolumeLineQuery::GetNearestIntersection() {
    if (m_resBufferSize == 0) return nullptr;
    m_resultsSet = NEARESTLINEINTERSECTION;
    // A buffer of 64 gives batches of 5, a buffer of 3 gives batches of 3.
    m_resMax = m_resBufferSize < 5 ? m_resBufferSize : 5;
    VolumeLineSegIntersectResult best;
    bool have = false;
    while (!IsFinished()) {
        const u32 n = GetIntersections();
        for (u32 i = 0; i < n; ++i) {
            const VolumeLineSegIntersectResult& r = m_resBuffer[i];
            // Only a strictly smaller parameter replaces the best, so of two hits at 0.3 the first
            // one found stays.
            if (have && !(r.lineParam < best.lineParam)) continue;
            best = r;
            have = true;
            m_endClipVal = r.lineParam;
            // A pool volume is overwritten by the next call: keep a copy.
            if (best.vRef.volume >= m_instVolPool && best.vRef.volume < m_instVolPool + m_instVolMax) {
                m_nearestVolume = *best.vRef.volume;
                best.vRef.volume = &m_nearestVolume;
            }
        }
    }
    if (!have) return nullptr;
    // Slot 0 is free to reuse now that the search is over. The returned record lives in the
    // query's own buffer, so it lasts only until the query is run again.
    m_resBuffer[0] = best;
    return &m_resBuffer[0];
}

} // namespace collision
} // namespace qk
