// The kd-tree mapped array: child volumes indexed by a kd-tree, handed to
// the queries leaf by leaf; the traversal lives in the query's scratch area
// so that a full buffer suspends the walk without loss.
#include "../../query/queryutil.h"
#include "qk/collision/kdtree.h"

namespace qk {
namespace collision {

namespace {

// Places the array object, its child volumes and the kd-tree in one block, and answers line and
// box queries through the tree. The tree's entry numbers are indexes into m_volumes, so volumes
// and leaves have to be kept in the same order. A query's first call builds the traversal in the
// array's own space, and later calls find it through m_curSpatialMapQuery and go on from there.
// Both queries return 1 when the walk is over and 0 when the buffer is full and they must be
// called again.
u32 TreeOffset(u32 numVolumes, u32 classSize) {
    return AlignOffset(AlignOffset(classSize, 4) + numVolumes * u32(sizeof(Volume)), 16);
}

} // namespace

ResourceDescriptor KDTreeMappedArray::GetResourceDescriptor(u32 numVolumes, u32 numBranchNodes,
                                                            const AABBox& bbox, const Aggregate::VTable*,
                                                            u32) {
    const u32 tree =
        KDTree::GetResourceDescriptor(numBranchNodes, numVolumes, bbox).m_baseResourceDescriptors[0].m_size;
    return ResourceDescriptor(TreeOffset(numVolumes, u32(sizeof(KDTreeMappedArray))) + tree, 16);
}

KDTreeMappedArray* KDTreeMappedArray::Initialize(const Resource& resource, u32 numVolumes, u32 numBranchNodes,
                                                 const AABBox& bbox, const Aggregate::VTable* vTable,
                                                 u32 classSize) {
    void* block = resource.m_baseResources[0];
    if (!block) return nullptr;
    KDTreeMappedArray* a = new (block) KDTreeMappedArray;
    // Sets up the part shared with the simple array. The volumes and the tree's branch nodes are
    // still to be filled by the caller.
    MappedArrayInitialize(*a, block, numVolumes, vTable, classSize);
    a->m_map = KDTree::Initialize(static_cast<u8*>(block) + TreeOffset(numVolumes, classSize), numBranchNodes,
                                  numVolumes, bbox);
    return a;
}

u32 KDTreeMappedArray::GetSizeThis(const Aggregate& agg) {
    const KDTreeMappedArray& a = static_cast<const KDTreeMappedArray&>(agg);
    return GetResourceDescriptor(a.m_numVolumes, a.m_map->m_numBranchNodes, a.m_AABB, &sm_vTable,
                                 sizeof(KDTreeMappedArray))
        .m_baseResourceDescriptors[0]
        .m_size;
}

// Only m_AABB is refreshed from the children. The tree keeps its planes and its own box, so
// children that move out of them need the tree redone as well.
void KDTreeMappedArray::UpdateThis(Aggregate& agg) {
    MappedArrayUpdate(static_cast<MappedArray&>(agg));
}

u32 KDTreeMappedArray::LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* q, const Matrix44* tm) {
    KDTreeMappedArray& a = static_cast<KDTreeMappedArray&>(agg);
    if (!q->m_curSpatialMapQuery) {
        // The inverse is that of a rotation and translation, so lengths are kept: the fatness and
        // the positions along the line hold in both spaces.
        const Matrix44 inv = InverseOfMatrixWithOrthonormal3x3(*tm);
        q->m_curSpatialMapQuery = new (q->m_spatialMapQueryMem) KDTreeLineQuery(
            a.m_map, TransformPoint(q->m_pt1, inv), TransformPoint(q->m_pt2, inv), q->m_fatness);
    }
    KDTreeLineQuery* traversal = static_cast<KDTreeLineQuery*>(q->m_curSpatialMapQuery);
    // A hit taken since the last call may have lowered m_endClipVal, so the stacked intervals are
    // cut again before the walk resumes.
    if (q->m_resultsSet != ALLLINEINTERSECTIONS) traversal->ClipEnd(q->m_endClipVal);
    const u8 bits = ChildTagBits(q->m_numTagBits, a.m_numTagBits);
    // Room is checked before GetNext, because an entry once taken is not handed out again. If the
    // last entry fills the buffer, this call returns 0 and the next one returns 1 with nothing
    // added.
    while (q->m_primNext < q->m_primBufferSize) {
        u32 e;
        if (!traversal->GetNext(e)) return 1;
        const Volume* child = &a.m_volumes[e];
        const u32 tag = ChildTag(q->m_tag, q->m_numTagBits, e + 1);
        if (IsAggregate(child))
            PushAggregate(*q, child, tm, nullptr, tag, bits);
        else
            PushPrimitive(*q, child, tm, nullptr, tag, bits);
    }
    return 0;
}

u32 KDTreeMappedArray::BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* q, const Matrix44* tm) {
    KDTreeMappedArray& a = static_cast<KDTreeMappedArray&>(agg);
    if (!q->m_curSpatialMapQuery)
        q->m_curSpatialMapQuery =
            new (q->m_spatialMapQueryMem) KDTreeBBoxQuery(a.m_map, BoxIntoSpace(q->m_aabb, tm));
    KDTreeBBoxQuery* traversal = static_cast<KDTreeBBoxQuery*>(q->m_curSpatialMapQuery);
    const u8 bits = ChildTagBits(q->m_numTagBits, a.m_numTagBits);
    while (q->m_primNext < q->m_primBufferSize) {
        u32 e;
        if (!traversal->GetNext(e)) return 1;
        const Volume* child = &a.m_volumes[e];
        if (!child->IsEnabled()) continue;
        AABBox b;
        // A leaf only says that its children may be near, so each child's own box, in the query's
        // space, decides.
        child->GetBBox(tm, 0, b);
        if (b.Overlaps(q->m_aabb))
            q->AddVolumeRef(child, tm, b, ChildTag(q->m_tag, q->m_numTagBits, e + 1), bits);
    }
    return 0;
}

// constinit has the table ready before any dynamic initialisation runs. The 16 equals the
// alignment GetResourceDescriptor asks for.
constinit const Aggregate::VTable KDTreeMappedArray::sm_vTable = {
    QKCOBJECTTYPE_KDTREEMAPPEDARRAY,
    KDTreeMappedArray::GetSizeThis,
    16,
    0,
    KDTreeMappedArray::UpdateThis,
    KDTreeMappedArray::LineIntersectionQueryThis,
    KDTreeMappedArray::BBoxOverlapQueryThis,
};

} // namespace collision
} // namespace qk
