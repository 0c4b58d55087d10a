// The volume-volume query: the larger volume searched with the smaller's
// box, the smaller with the union of what was found, pairs recorded as
// one-against-N records, then the narrow phase. Every pair the bounds leave
// out is counted on the query.
#include <new>

#include "qk/collision/volumevolumequery.h"
#include "queryutil.h"

namespace qk {
namespace collision {

namespace {

// Carves one supplied block into the query object, two box queries and three work arrays, then
// turns input volumes into one-against-N records of primitives whose boxes overlap. The order is
// Initialize, InitQuery, then GetPrimitiveBBoxOverlaps or GetPrimitiveIntersections repeatedly:
// m_currInput survives between calls, and a call stops after the first input that yields a record.
// Records hold pointers into the box queries' buffers, so they last only until the next call. The
// loss counters start again from zero on each of those calls.
struct VVLayout {
    u32 boxA, boxB, records, results, instances, size;
};

// GetResourceDescriptor and Initialize both take their numbers from here, so they must be given
// the same two sizes, or the offsets would run past the block. A part ending at offset 100 puts
// the next one at 112.
VVLayout Layout(u32 stackSize, u32 resBufferSize) {
    VVLayout l;
    const u32 box =
        VolumeBBoxQuery::GetResourceDescriptor(stackSize, resBufferSize).m_baseResourceDescriptors[0].m_size;
    u32 at = AlignOffset(u32(sizeof(VolumeVolumeQuery)), 16);
    l.boxA = at;
    at = AlignOffset(at + box, 16);
    l.boxB = at;
    at = AlignOffset(at + box, 16);
    l.records = at;
    at = AlignOffset(at + resBufferSize * u32(sizeof(VolRefPair)), 16);
    l.results = at;
    at = AlignOffset(at + resBufferSize * u32(sizeof(PrimitivePairIntersectResult)), 16);
    l.instances = at;
    // One instance more than there are pairs; GetPrimitiveIntersections passes the same count plus
    // one as this array's length.
    at = AlignOffset(at + (resBufferSize + 1) * u32(sizeof(GPInstance)), 16);
    l.size = at;
    return l;
}

float BoxVolume(const AABBox& b) {
    const Vector3 e = b.m_max - b.m_min;
    return e.x * e.y * e.z;
}

AABBox Grow(const AABBox& b, float d) {
    const Vector3 g(d, d, d);
    return AABBox(b.m_min - g, b.m_max + g);
}

// True when a box query stopped with inputs unopened, a volume in hand or aggregates on its stack.
// Both box queries are set up afresh for the next input, so that remainder is not searched later,
// only counted.
bool MoreToCome(const VolumeBBoxQuery& q) {
    return q.m_currInput < q.m_numInputs || q.m_currVRef.volume || q.m_stackNext;
}

} // namespace

ResourceDescriptor VolumeVolumeQuery::GetResourceDescriptor(u32 stackSize, u32 resBufferSize) {
    return ResourceDescriptor(Layout(stackSize, resBufferSize).size, 16);
}

VolumeVolumeQuery* VolumeVolumeQuery::Initialize(const Resource& resource, u32 stackSize, u32 resBufferSize) {
    u8* block = static_cast<u8*>(resource.m_baseResources[0]);
    if (!block) return nullptr;
    const VVLayout l = Layout(stackSize, resBufferSize);
    VolumeVolumeQuery* q = new (block) VolumeVolumeQuery;
    q->m_bBoxQueryAtoB = VolumeBBoxQuery::Initialize(Resource(block + l.boxA), stackSize, resBufferSize);
    q->m_bBoxQueryBtoA = VolumeBBoxQuery::Initialize(Resource(block + l.boxB), stackSize, resBufferSize);
    q->m_volRefPairBuffer = reinterpret_cast<VolRefPair*>(block + l.records);
    q->m_volRefPairBufferSize = resBufferSize;
    q->m_volRef1xNBuffer = nullptr;
    q->m_intersectionBuffer = reinterpret_cast<PrimitivePairIntersectResult*>(block + l.results);
    q->m_intersectionBufferMaxSize = s32(resBufferSize);
    q->m_instancingSPR = reinterpret_cast<GPInstance*>(block + l.instances);
    // With no query volume set, an overlap call returns 0 until InitQuery is called again.
    // InitQuery leaves the record count and the loss counters alone, which is why they are cleared
    // separately below.
    q->InitQuery(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0.0f);
    q->m_volRef1xNCount = 0;
    q->m_truncatedBoxQueries = q->m_unrecordedPairs = q->m_untestedPairs = q->m_lostAggregates = 0;
    return q;
}

// Keeps pointers, not copies: the arrays, matrices and cull table must stay alive until the last
// overlap call. A null inputMats gives each input a null matrix.
void VolumeVolumeQuery::InitQuery(const Volume* const* inputVols, const Matrix44* const* inputMats,
                                  u32 numInputs, const Volume* queryVol, const Matrix44* queryMtx,
                                  const BitTable* cullTable, float padding) {
    m_inputVols = inputVols;
    m_inputMats = inputMats;
    m_numInputs = numInputs;
    m_queryVol = queryVol;
    m_queryMtx = queryMtx;
    m_cullTable = cullTable;
    m_padding = padding;
    m_currInput = 0;
    m_volRefPairCount = 0;
}

// Returns pairs, not records. Given a query volume and a buffer of at least two pairs, zero means
// the inputs are used up; with a smaller buffer no input is taken at all.
u32 VolumeVolumeQuery::GetPrimitiveBBoxOverlaps() {
    m_volRefPairCount = 0;
    m_volRef1xNCount = 0;
    m_truncatedBoxQueries = m_unrecordedPairs = m_untestedPairs = m_lostAggregates = 0;
    if (!m_queryVol) return 0;
    AABBox q;
    m_queryVol->GetBBox(m_queryMtx, 0, q);
    // Measured before the padding goes on, so padding has no say in which volume counts as the
    // larger.
    const float qVolume = BoxVolume(q);
    q = Grow(q, m_padding);
    uptr* words = reinterpret_cast<uptr*>(m_volRefPairBuffer);
    // The pair buffer is used as plain words, two per pair. A record takes three header words and
    // one per reference, so 8 pairs give 16 words: one record of 13 references, or four records of
    // one.
    const u32 capacity = 2 * m_volRefPairBufferSize;
    u32 used = 0;
    while (capacity - used >= 4 && m_currInput < m_numInputs) {
        const Volume* input = m_inputVols[m_currInput];
        const Matrix44* inputTm = m_inputMats ? m_inputMats[m_currInput] : nullptr;
        ++m_currInput;
        AABBox in;
        input->GetBBox(inputTm, 0, in);
        const float inVolume = BoxVolume(in);
        in = Grow(in, m_padding);
        // When 1, the references come from the input and vRef1 from the query volume; when 0, the
        // other way round. Equal volumes give 0.
        const u32 swapped = qVolume < inVolume ? 1 : 0;
        const Volume* larger = swapped ? input : m_queryVol;
        const Matrix44* largerTm = swapped ? inputTm : m_queryMtx;
        const Volume* smaller = swapped ? m_queryVol : input;
        const Matrix44* smallerTm = swapped ? m_queryMtx : inputTm;

        VolumeBBoxQuery& aToB = *m_bBoxQueryAtoB;
        aToB.InitQuery(&larger, &largerTm, 1, swapped ? q : in);
        const u32 na = aToB.GetOverlaps();
        m_lostAggregates += aToB.m_lostAggregates;
        if (MoreToCome(aToB)) ++m_truncatedBoxQueries;
        if (na == 0) continue;
        AABBox u = aToB.m_primVRefBuffer[0].bBox;
        for (u32 i = 1; i < na; ++i) {
            u.m_min = Min(u.m_min, aToB.m_primVRefBuffer[i].bBox.m_min);
            u.m_max = Max(u.m_max, aToB.m_primVRefBuffer[i].bBox.m_max);
        }
        VolumeBBoxQuery& bToA = *m_bBoxQueryBtoA;
        bToA.InitQuery(&smaller, &smallerTm, 1, Grow(u, m_padding));
        const u32 nb = bToA.GetOverlaps();
        m_lostAggregates += bToA.m_lostAggregates;
        if (MoreToCome(bToA)) ++m_truncatedBoxQueries;

        const u32 recordsBefore = m_volRef1xNCount;
        for (u32 bi = 0; bi < nb; ++bi) {
            VolRef& b = bToA.m_primVRefBuffer[bi];
            const AABBox bGrown = Grow(b.bBox, m_padding);
            const bool room = capacity - used >= 4;
            VolRef1xN* rec = reinterpret_cast<VolRef1xN*>(words + used);
            u32 n = 0;
            // The header is written before any overlap is known. If none follows, used does not
            // move and the next primitive overwrites it.
            if (room) {
                rec->vRef1 = &b;
                rec->volumesSwapped = swapped;
                rec->pad0 = rec->pad1 = 0;
            }
            for (u32 ai = 0; ai < na; ++ai) {
                VolRef& a = aToB.m_primVRefBuffer[ai];
                // Culled pairs are skipped ahead of the counter, so m_unrecordedPairs holds only
                // overlaps that found no free word.
                if (m_cullTable && m_cullTable->GetBit(b.volume->groupID, a.volume->groupID)) continue;
                if (!bGrown.Overlaps(a.bBox)) continue;
                // Testing room first keeps the unsigned subtraction from wrapping. With 16 words
                // and used at 0, n = 12 leaves one word and n = 13 leaves none.
                if (room && capacity - used - 3 - n >= 1) {
                    rec->RefsN()[n++] = &a;
                } else {
                    ++m_unrecordedPairs;
                }
            }
            if (n == 0) continue;
            rec->vRefsNCount = n;
            used += 3 + n;
            ++m_volRef1xNCount;
            m_volRefPairCount += n;
        }
        // The records point into the two box queries' buffers, which the
        // next input would overwrite: it waits for the next call.
        if (m_volRef1xNCount > recordsBefore) break;
    }
    return m_volRefPairCount;
}

// The overlap pass must come first: it clears m_untestedPairs and fills the records the batch
// reads. Since it stops at one productive input, a call without contacts does not mean the inputs
// are finished; a zero m_volRefPairCount is the sign to look for.
s32 VolumeVolumeQuery::GetPrimitiveIntersections() {
    GetPrimitiveBBoxOverlaps();
    return PrimitiveBatchIntersect(m_intersectionBuffer, m_intersectionBufferMaxSize, m_instancingSPR,
                                   m_volRefPairBufferSize + 1,
                                   reinterpret_cast<const VolRef1xN*>(m_volRefPairBuffer),
                                   s32(m_volRef1xNCount), m_padding, &m_untestedPairs);
}

} // namespace collision
} // namespace qk
