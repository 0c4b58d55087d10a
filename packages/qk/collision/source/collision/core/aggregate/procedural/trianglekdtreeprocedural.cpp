// The triangle kd-tree procedural: triangles of an indexed list made into
// volumes in the query's pool as the kd traversal reaches them.
#include <new>

#include "../../query/queryutil.h"
#include "qk/collision/trianglekdtreeprocedural.h"
#include "qk/collision/trianglevolume.h"

namespace qk {
namespace collision {

// Sizes one block holding the object, 12 bytes a vertex, the triangles, one 32-bit word per
// started group of eight triangles (9 triangles take 8 bytes) and last the tree. The two unnamed
// arguments play no part.
ResourceDescriptor TriangleKDTreeProcedural::GetResourceDescriptor(u32 numVerts, u32 numTris,
                                                                   u32 numBranchNodes, const AABBox& bbox,
                                                                   const Aggregate::VTable*, u32) {
    const u32 body = AlignOffset(u32(sizeof(TriangleKDTreeProcedural)), 16) + numVerts * 12 +
                     numTris * u32(sizeof(Triangle)) + (numTris + 7) / 8 * 4;
    const u32 tree =
        KDTree::GetResourceDescriptor(numBranchNodes, numTris, bbox).m_baseResourceDescriptors[0].m_size;
    // The body is rounded up first so that the tree starts on a 16-byte boundary: a body of 100
    // bytes puts it at 112.
    return ResourceDescriptor(AlignOffset(body, 16) + tree, 16);
}

// Recomputes the size from the stored counts, so m_map must already be set.
u32 TriangleKDTreeProcedural::GetSizeThis(const Aggregate& agg) {
    const TriangleKDTreeProcedural& p = static_cast<const TriangleKDTreeProcedural&>(agg);
    return GetResourceDescriptor(p.m_numVerts, p.m_numVolumes, p.m_map->m_numBranchNodes, p.m_AABB,
                                 &sm_vTable, sizeof(TriangleKDTreeProcedural))
        .m_baseResourceDescriptors[0]
        .m_size;
}

// Copies the tree's own bounds and reads no vertices, so moved vertices don't show here until the
// tree's box changes.
void TriangleKDTreeProcedural::UpdateThis(Aggregate& agg) {
    TriangleKDTreeProcedural& p = static_cast<TriangleKDTreeProcedural&>(agg);
    p.m_AABB = p.m_map->m_bbox;
}

// Builds triangle t in place over out, in the mesh's own space; callers hand the transform on
// separately. One id serves as both group and surface, and t isn't range-checked.
void TriangleKDTreeProcedural::MakeTriangle(u32 t, Volume& out) const {
    const Triangle& tri = m_tris[t];
    TriangleVolume::Initialize(Resource(&out), m_verts[tri.indices[0]], m_verts[tri.indices[1]],
                               m_verts[tri.indices[2]]);
    out.groupID = tri.id;
    out.surfaceID = tri.id;
    out.m_flags = GetTriangleFlags(t);
}

// Resumable: 1 means the tree is exhausted, 0 that a buffer filled. The traversal stays in q, so
// the next call goes on from the following triangle.
u32 TriangleKDTreeProcedural::BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* q, const Matrix44* tm) {
    const TriangleKDTreeProcedural& p = static_cast<const TriangleKDTreeProcedural&>(agg);
    if (!q->m_curSpatialMapQuery)
        q->m_curSpatialMapQuery =
            new (q->m_spatialMapQueryMem) KDTreeBBoxQuery(p.m_map, BoxIntoSpace(q->m_aabb, tm));
    KDTreeBBoxQuery& traversal = *static_cast<KDTreeBBoxQuery*>(q->m_curSpatialMapQuery);
    const u8 bits = ChildTagBits(q->m_numTagBits, p.m_numTagBits);
    // Room is tested before GetNext because a triangle once fetched would be lost if it couldn't
    // be stored.
    while (q->m_instVolCount < q->m_instVolMax && q->m_primNext < q->m_primBufferSize) {
        u32 t;
        if (!traversal.GetNext(t)) return 1;
        Volume& v = q->m_instVolPool[q->m_instVolCount++];
        p.MakeTriangle(t, v);
        Vector3 c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = p.m_verts[p.m_tris[t].indices[k]];
            if (tm) c[k] = TransformPoint(c[k], *tm);
        }
        // Bounds come from the transformed corners, which fits tighter than transforming a
        // mesh-space box.
        const AABBox b(Min(Min(c[0], c[1]), c[2]), Max(Max(c[0], c[1]), c[2]));
        q->AddPrimitiveRef(&v, tm, b, ChildTag(q->m_tag, q->m_numTagBits, t + 1), bits);
    }
    return 0;
}

// Works in mesh space. Here tm must not be null, and its 3x3 part must be orthonormal: without
// scale, fatness and line parameters hold in both spaces.
u32 TriangleKDTreeProcedural::LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* q,
                                                        const Matrix44* tm) {
    const TriangleKDTreeProcedural& p = static_cast<const TriangleKDTreeProcedural&>(agg);
    const Matrix44 inv = InverseOfMatrixWithOrthonormal3x3(*tm);
    const Vector3 start = TransformPoint(q->m_pt1, inv);
    const Vector3 end = TransformPoint(q->m_pt2, inv);
    const Vector3 delta = end - start;
    // Built on the first call only; later calls recompute start and end for the triangle test, so
    // tm and the line must stay the same until the query finishes.
    if (!q->m_curSpatialMapQuery)
        q->m_curSpatialMapQuery =
            new (q->m_spatialMapQueryMem) TriangleKDTreeLineState(p.m_map, start, end, q->m_fatness);
    KDTreeLineQuery& traversal = static_cast<TriangleKDTreeLineState*>(q->m_curSpatialMapQuery)->traversal;
    const bool clip = q->m_resultsSet != ALLLINEINTERSECTIONS;
    // Applied on every call, since the clip value lives in the query and may have dropped since
    // this traversal last ran.
    if (clip) traversal.ClipEnd(q->m_endClipVal);
    const u8 bits = ChildTagBits(q->m_numTagBits, p.m_numTagBits);
    while (q->m_resCount < q->m_resMax && q->m_instVolCount < q->m_instVolMax) {
        u32 t;
        if (!traversal.GetNext(t)) return 1;
        const Triangle& tri = p.m_tris[t];
        // The next free slot serves as scratch: a miss leaves the count alone and the next
        // triangle overwrites it.
        VolumeLineSegIntersectResult& rec = q->m_resBuffer[q->m_resCount];
        if (!TriangleLineSegIntersect(rec, start, delta, p.m_verts[tri.indices[0]], p.m_verts[tri.indices[1]],
                                      p.m_verts[tri.indices[2]], q->m_fatness, 0.0f))
            continue;
        ++q->m_resCount;
        Volume& v = q->m_instVolPool[q->m_instVolCount++];
        p.MakeTriangle(t, v);
        // A hit at 0.4 cuts a clip of 1.0 to 0.4. Triangles are tested against the full segment,
        // so a later hit at 0.6 can still be recorded, but doesn't raise the clip.
        if (clip && rec.lineParam < q->m_endClipVal) {
            q->m_endClipVal = rec.lineParam;
            traversal.ClipEnd(q->m_endClipVal);
        }
        // rec.v names the owning volume, while vRef points at the pooled triangle and is good only
        // as long as that pool entry.
        rec.v = q->m_currVRef.owner;
        FillRef(rec.vRef, &v, tm, nullptr, ChildTag(q->m_tag, q->m_numTagBits, t + 1), bits,
                q->m_currVRef.owner);
        rec.position = TransformPoint(rec.position, *tm);
        TriangleVolume::GetNormal(v, rec.normal, tm);
    }
    return q->m_resCount < q->m_resMax ? 1 : 0;
}

// Entries match the VTable fields by position, line query before box query. constinit has the
// table ready before any dynamic initialiser runs.
constinit const Aggregate::VTable TriangleKDTreeProcedural::sm_vTable = {
    QKCOBJECTTYPE_TRIANGLEKDTREEPROCEDURAL,
    TriangleKDTreeProcedural::GetSizeThis,
    16,
    1,
    TriangleKDTreeProcedural::UpdateThis,
    TriangleKDTreeProcedural::LineIntersectionQueryThis,
    TriangleKDTreeProcedural::BBoxOverlapQueryThis,
};

} // namespace collision
} // namespace qk
