// The clustered mesh: units decoded into triangle volumes on demand, runs of
// units walked from the kd-tree's leaves. The run position lives in the
// query's scratch area next to the traversal, so a full buffer suspends the
// walk at the exact triangle it reached.
#include <cmath>
#include <cstring>
#include <new>

#include "../../query/queryutil.h"
#include "qk/collision/clusteredmesh.h"
#include "qk/collision/trianglevolume.h"

namespace qk {
namespace collision {

// Stores a triangle mesh as clusters of packed units in one block and turns units into triangle
// volumes only when a query reaches them. The kd-tree's leaves name runs of units; NextUnit takes
// a run from the traversal, SettleRun carries it across cluster ends and StepUnit moves it past a
// finished unit. Triangles the queries report are written to the query's instance pool, as the
// mesh itself keeps no volumes. ClusteredMeshBuildLineTree adds quantised child boxes that speed
// up line queries; it needs the clusters and the tree complete.
u32 ClusteredMeshCluster::VertexDataSize(u32 mode, u32 vertexCount) {
    return mode == 1 ? 12 + 6 * vertexCount : 12 * vertexCount;
}

namespace {

struct MeshLayout {
    // Byte offsets from the start of the block, in the order the parts lie, then the total. They
    // are 64 bits wide so that a sum too large for a block can be noticed.
    u64 tree, bounds, table, data, size;
};

// Layout and ClusteredMeshBuildLineTree both use this size to find the line tree's room, so it has
// to match the size of the tree itself.
u64 TreeSize(u32 numBranchNodes) {
    const u64 size = AlignOffset(u32(sizeof(KDTree)), 16) + u64(numBranchNodes) * sizeof(KDTree::BranchNode);
    return (size + 15) & ~u64(15);
}

// The line tree's header, then its branches at the next 64.
u64 LineTreeRoom(u32 numBranchNodes) {
    // The room starts at a multiple of 16, so aligning the branches to 64 costs at most 48 bytes:
    // a start 16 past a multiple of 64 needs all of them.
    return numBranchNodes ? 64 + 48 + u64(numBranchNodes) * sizeof(KDTree::LineBranch) : 0;
}

MeshLayout Layout(u32 maxClusters, u32 clusterDataSize, u32 numBranchNodes, u32 classSize) {
    MeshLayout l;
    l.tree = (u64(classSize) + 15) & ~u64(15);
    l.bounds = l.tree + TreeSize(numBranchNodes);
    l.table = l.bounds + LineTreeRoom(numBranchNodes);
    // The table has one 4-byte entry per cluster, rounded up to 16: five clusters take 20 bytes
    // and get 32.
    l.data = l.table + ((u64(maxClusters) * 4 + 15) & ~u64(15));
    l.size = l.data + clusterDataSize;
    return l;
}

// Moves a run past exhausted clusters; false once it leaves the mesh.
bool SettleRun(const ClusteredMesh& m, ClusteredMeshRun& r) {
    // An offset equal to the data size already counts as exhausted, and clusters without units are
    // skipped in the same loop. The cluster number is tested first, so GetCluster is not called
    // past the last one.
    while (r.cluster < m.mNumClusters && r.offset >= m.GetCluster(r.cluster).unitDataSize) {
        ++r.cluster;
        r.offset = 0;
    }
    return r.cluster < m.mNumClusters;
}

// The corners of triangle k of a unit: A = (P0, P1, P2), B = (P3, P2, P1).
// Inlined: the line query decodes every triangle it tests.
[[gnu::always_inline]] inline void TriangleCorners(const ClusteredMeshCluster& c, const ClusteredMeshUnit& u,
                                                   u32 k, float g, Vector3* p) {
    if (k == 0) {
        p[0] = c.GetVertex(u.indices[0], g);
        p[1] = c.GetVertex(u.indices[1], g);
        p[2] = c.GetVertex(u.indices[2], g);
    } else {
        // The diagonal runs from P1 to P2 in A and from P2 to P1 in B, which gives both triangles
        // the same winding and makes it edge 1 of each.
        p[0] = c.GetVertex(u.indices[3], g);
        p[1] = c.GetVertex(u.indices[2], g);
        p[2] = c.GetVertex(u.indices[1], g);
    }
}

// A type-3 unit with a count the queries cannot make into triangles.
bool Undecodable(const ClusteredMeshUnit& u) {
    // One or two triangles mean 3 or 4 corners, as many as the loops over numTriangles + 2 indices
    // may read.
    return u.numTriangles == 0 || u.numTriangles > 2;
}

} // namespace

ResourceDescriptor ClusteredMesh::GetResourceDescriptor(u32 maxClusters, u32 clusterDataSize,
                                                        u32 numBranchNodes, u32, const AABBox&, float,
                                                        u32 classSize) {
    const MeshLayout l = Layout(maxClusters, clusterDataSize, numBranchNodes, classSize);
    // A size beyond 32 bits cannot be a block: no block.
    return ResourceDescriptor(l.size > 0xFFFFFFF0ull ? 0 : u32(l.size), 16);
}

ClusteredMesh* ClusteredMesh::Initialize(const Resource& resource, u32 maxClusters, u32 clusterDataSize,
                                         u32 numBranchNodes, u32 maxUnits, const AABBox& bbox,
                                         float vertexCompressionGranularity, u32 classSize) {
    u8* block = static_cast<u8*>(resource.m_baseResources[0]);
    if (!block) return nullptr;
    const MeshLayout l = Layout(maxClusters, clusterDataSize, numBranchNodes, classSize);
    ClusteredMesh* m = new (block) ClusteredMesh;
    m->m_vTable = &sm_vTable;
    m->m_numTagBits = BitLength(u64(maxUnits) + 1);
    m->m_numVolumes = maxUnits;
    m->m_AABB = bbox;
    m->mKDTree = KDTree::Initialize(block + l.tree, numBranchNodes, maxUnits, bbox);
    m->mCluster = reinterpret_cast<u32*>(block + l.table);
    // Table entries are byte offsets from the start of the block. Only the first is known now, and
    // with no clusters the table has no entry to write.
    if (maxClusters) m->mCluster[0] = u32(l.data);
    m->mClusterParams.mVertexCompressionGranularity = vertexCompressionGranularity;
    m->mClusterParams.mFlags = ClusterParams::FLAG_ONE_SIDED;
    if (maxClusters > 65536) m->mClusterParams.mFlags |= ClusterParams::FLAG_20BIT_UNIT_OFFSETS;
    m->mClusterParams.mGroupIdSize = 1;
    m->mClusterParams.mSurfaceIdSize = 1;
    // The mesh starts empty. The walks stop at mNumClusters, so they find nothing until clusters
    // are added and counted.
    m->mNumClusters = 0;
    m->mMaxClusters = maxClusters;
    m->mNumUnits = 0;
    m->mMaxUnits = maxUnits;
    m->mSizeOfThis = GetResourceDescriptor(maxClusters, clusterDataSize, numBranchNodes, maxUnits, bbox,
                                           vertexCompressionGranularity, classSize)
                         .m_baseResourceDescriptors[0]
                         .m_size;
    m->mDefaultGroupId = 0;
    m->mDefaultSurfaceId = 0;
    m->mDefaultEdgeAngle = 128;
    return m;
}

void ClusteredMesh::MakeTriangle(const ClusteredMeshCluster& c, const ClusteredMeshUnit& u, u32 k,
                                 Volume& out) const {
    Vector3 p[3];
    TriangleCorners(c, u, k, mClusterParams.mVertexCompressionGranularity, p);
    // The corners take the place of the transform's first three rows, still in mesh space; the
    // mesh's own transform is passed along separately.
    out.transform = Matrix44(p[0], p[1], p[2], Vector3(0.0f, 0.0f, 0.0f));
    out.vTable = &globalTriangleVTable;
    out.radius = 0.0f;
    out.groupID = u.groupID;
    out.surfaceID = u.surfaceID;
    float* cosines = &out.triangleData.edgeCos0;
    cosines[0] = cosines[1] = cosines[2] = -1.0f;
    if (u.type == 0) {
        // The upper four bits of the unit byte go straight into the flags: a byte of 0xA5 gives
        // 0xA3.
        out.m_flags = 0x3u | (u.unitByte & 0xF0u);
        return;
    }
    if (!u.edgeCodes) {
        // Without edge codes the cosines stay at -1 and all three edges are marked convex: 0x1E3
        // is 0x103 with 0x20, 0x40 and 0x80 added.
        out.m_flags = 0x1E3u;
        return;
    }
    // The one-sided bit is copied as it is, so the mesh flag and the volume flag must keep the
    // same value.
    u32 flags = 0x103u | (mClusterParams.mFlags & ClusterParams::FLAG_ONE_SIDED);
    const u8* e = u.edgeCodes;
    if (u.numTriangles == 1) {
        // Code j describes edge j and the corner it leaves: for j = 2 the convex bit is 0x80 and
        // the corner bit 0x800.
        for (u32 j = 0; j < 3; ++j) {
            cosines[j] = EdgeCodeCosine(e[j]);
            if (e[j] & EDGE_CONVEX) flags |= 0x20u << j;
            if (e[j] & EDGE_CORNER_DISABLED) flags |= 0x200u << j;
        }
        out.m_flags = flags;
        return;
    }
    // A quad: the diagonal P1-P2 is edge 1 of both triangles.
    const float g = mClusterParams.mVertexCompressionGranularity;
    const Vector3 P0 = c.GetVertex(u.indices[0], g), P1 = c.GetVertex(u.indices[1], g);
    const Vector3 P2 = c.GetVertex(u.indices[2], g), P3 = c.GetVertex(u.indices[3], g);
    // A quad has codes for its four outline edges only, so the diagonal's cosine and convexity are
    // worked out from the two normals. If a triangle has almost no area its normal cannot be
    // scaled, and the cosine is taken as 1, as for a flat quad.
    const Vector3 nA = Cross(P1 - P0, P2 - P0);
    const Vector3 nB = Cross(P2 - P3, P1 - P3);
    const float la = Dot(nA, nA), lb = Dot(nB, nB);
    const float shared = (la <= kSmallestNormal || lb <= kSmallestNormal)
                             ? 1.0f
                             : Dot(nA, nB) / (std::sqrt(la) * std::sqrt(lb));
    // With P0 (0,0,0), P1 (1,0,0), P2 (0,1,0) and P3 (1,1,-1) the normals are (0,0,1) and (1,1,1),
    // and the product is 2: P3 bends away behind A, so the edge is convex. A flat quad gives 0 and
    // is not marked.
    const bool diagonalConvex = Dot(P2 - P1, Cross(nA, nB)) > 0.0f;
    // Outline edges: e0 P0->P1, e1 P1->P3, e2 P2->P0, e3 P3->P2.
    const u8 first = k == 0 ? e[0] : e[3];   // edge 0
    const u8 last = k == 0 ? e[2] : e[1];    // edge 2
    const u8 corner1 = k == 0 ? e[1] : e[2]; // the outline edge leaving corner 1
    cosines[0] = EdgeCodeCosine(first);
    cosines[1] = shared;
    cosines[2] = EdgeCodeCosine(last);
    if (first & EDGE_CONVEX) flags |= 0x20u;
    if (diagonalConvex) flags |= 0x40u;
    if (last & EDGE_CONVEX) flags |= 0x80u;
    if (first & EDGE_CORNER_DISABLED) flags |= 0x200u;
    // The corner bit belongs to the outline edge leaving the corner. Edge 1 is the diagonal and
    // has no code, so corner 1 takes its bit from the next outline edge: e1 leaves P1 in A, e2
    // leaves P2 in B.
    if (corner1 & EDGE_CORNER_DISABLED) flags |= 0x400u;
    if (last & EDGE_CORNER_DISABLED) flags |= 0x800u;
    out.m_flags = flags;
}

// Returns the unit's size in bytes, so a caller can step to the next unit. The volumes array needs
// room for two.
u32 ClusteredMesh::GetUnitVolumes(u32 cluster, u32 unitOffset, Volume* volumes, u32& count) const {
    const ClusteredMeshCluster& c = GetCluster(cluster);
    ClusteredMeshUnit u;
    ReadUnit(c.UnitData() + unitOffset, u);
    // The count is handed back as stored. If it is 0 or above 2, no volume is written.
    count = u.numTriangles;
    if (!Undecodable(u))
        for (u32 k = 0; k < u.numTriangles; ++k)
            MakeTriangle(c, u, k, volumes[k]);
    return u.size;
}

// Puts the cluster above the offset, which is that of the unit's end counted in words of 4 bytes.
// With 10 tag bits of which 3 are for clusters, cluster 2 and offset 32 give (2 << 7) + 8 = 264.
u32 ClusteredMesh::UnitTagValue(u32 cluster, u32 offsetAfter) const {
    const u32 b = BitLength(mMaxClusters);
    const u32 shift = m_numTagBits > b ? m_numTagBits - b : 0;
    // Shifting a 32-bit value by 32 or more is undefined, hence the test.
    return (shift >= 32 ? 0 : cluster << shift) + offsetAfter / 4;
}

// With 16 offset bits, entry 0x00030010 is cluster 3, byte offset 16.
void ClusteredMesh::SplitEntry(u32 entry, u32& cluster, u32& offset) const {
    const u32 b = (mClusterParams.mFlags & ClusterParams::FLAG_20BIT_UNIT_OFFSETS) ? 20 : 16;
    cluster = entry >> b;
    offset = entry & ((1u << b) - 1);
}

// The stored size is returned because the cluster data size that went into it is not kept and it
// could not be computed again.
u32 ClusteredMesh::GetSizeThis(const Aggregate& agg) {
    return static_cast<const ClusteredMesh&>(agg).mSizeOfThis;
}

// The box comes from the tree and not from the units, so the tree's box has to be right before
// this is called.
void ClusteredMesh::UpdateThis(Aggregate& agg) {
    ClusteredMesh& m = static_cast<ClusteredMesh&>(agg);
    m.m_AABB = m.mKDTree->m_bbox;
}

namespace {

// The next unit of the walk (taking a new run from the traversal when the
// current one is done); false when the traversal is over.
template <class Traversal>
bool NextUnit(const ClusteredMesh& m, Traversal& t, ClusteredMeshRun& r, ClusteredMeshUnit& u) {
    for (;;) {
        if (r.unitsLeft == 0) {
            u32 first, count;
            if (!t.GetNextRange(first, count)) return false;
            m.SplitEntry(first, r.cluster, r.offset);
            // The count is in units and may run on into later clusters. When the box traversal
            // merges two sibling leaves, the right leaf's units must therefore directly follow the
            // left's.
            r.unitsLeft = count;
            r.triangle = 0;
            continue;
        }
        // A run that leaves the mesh gives up its remaining units, and the loop asks for the next
        // run.
        if (!SettleRun(m, r)) {
            r.unitsLeft = 0;
            continue;
        }
        // The unit is decoded again on every call, since only the run survives a suspended query.
        // Until StepUnit is called the same unit comes back, with r.triangle still at the triangle
        // to resume.
        m.ReadUnit(m.GetCluster(r.cluster).UnitData() + r.offset, u);
        return true;
    }
}

// Needs the unit that lies at the run's current offset, since its size leads to the next one.
void StepUnit(ClusteredMeshRun& r, const ClusteredMeshUnit& u) {
    r.offset += u.size;
    --r.unitsLeft;
    r.triangle = 0;
}

} // namespace

u32 ClusteredMesh::BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* q, const Matrix44* tm) {
    const ClusteredMesh& m = static_cast<const ClusteredMesh&>(agg);
    const float g = m.mClusterParams.mVertexCompressionGranularity;
    if (!q->m_curSpatialMapQuery) {
        const AABBox box = BoxIntoSpace(q->m_aabb, tm);
        // The box grows by two granularity steps on each side, which leaves room for decoded
        // corners lying slightly off the tree's planes: 0.02 for a granularity of 0.01.
        const Vector3 grow(2.0f * g, 2.0f * g, 2.0f * g);
        q->m_curSpatialMapQuery = new (q->m_spatialMapQueryMem)
            ClusteredMeshBBoxState(m.mKDTree, AABBox(box.m_min - grow, box.m_max + grow));
    }
    ClusteredMeshBBoxState& s = *static_cast<ClusteredMeshBBoxState*>(q->m_curSpatialMapQuery);
    ClusteredMeshRun& r = s.run;
    const u8 bits = ChildTagBits(q->m_numTagBits, m.m_numTagBits);
    // With no buffer or no pool at all, returning 0 would have the caller repeat the call without
    // progress. The triangles are counted as lost instead and the walk runs to its end.
    const bool noRoomEver = q->m_primBufferSize == 0 || q->m_instVolMax == 0;
    ClusteredMeshUnit u;
    while (NextUnit(m, s.traversal, r, u)) {
        const ClusteredMeshCluster& c = m.GetCluster(r.cluster);
        if (Undecodable(u)) {
            StepUnit(r, u);
            continue;
        }
        // A unit resumed at its second triangle has already passed the box test. The test is made
        // in mesh space against the grown box, so nothing is transformed for a unit that misses.
        if (r.triangle == 0) {
            const u32 corners = u.numTriangles + 2;
            Vector3 lo = c.GetVertex(u.indices[0], g), hi = lo;
            for (u32 i = 1; i < corners; ++i) {
                const Vector3 p = c.GetVertex(u.indices[i], g);
                lo = Min(lo, p);
                hi = Max(hi, p);
            }
            if (!AABBox(lo, hi).Overlaps(s.traversal.m_bbox)) {
                StepUnit(r, u);
                continue;
            }
        }
        // The tag names the unit and not the triangle, so both triangles of a quad carry the same
        // one.
        const u32 tag = ChildTag(q->m_tag, q->m_numTagBits, m.UnitTagValue(r.cluster, r.offset + u.size));
        for (; r.triangle < u.numTriangles; ++r.triangle) {
            if (noRoomEver) {
                q->m_lostPrimitives += u.numTriangles - r.triangle;
                break;
            }
            // Both limits are checked before anything is taken, and r.triangle still names this
            // triangle, so the next call starts with it.
            if (q->m_primNext >= q->m_primBufferSize || q->m_instVolCount >= q->m_instVolMax) return 0;
            Volume& v = q->m_instVolPool[q->m_instVolCount++];
            m.MakeTriangle(c, u, r.triangle, v);
            AABBox b;
            TriangleVolume::GetBBox(v, tm, 1, b);
            // The result needs no check, as the room for it was tested just above.
            PushPrimitive(*q, &v, tm, &b, tag, bits);
        }
        StepUnit(r, u);
    }
    return 1;
}

u32 ClusteredMesh::LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* q, const Matrix44* tm) {
    const ClusteredMesh& m = static_cast<const ClusteredMesh&>(agg);
    const float g = m.mClusterParams.mVertexCompressionGranularity;
    if (!q->m_curSpatialMapQuery) {
        // The line is tested in mesh space, so the triangles need no transform. Only the traversal
        // gets the fatness widened by two granularity steps; the triangle test below uses the
        // query's own.
        const Matrix44 inv = InverseOfMatrixWithOrthonormal3x3(*tm);
        q->m_curSpatialMapQuery = new (q->m_spatialMapQueryMem) ClusteredMeshLineState(
            m.mKDTree, TransformPoint(q->m_pt1, inv), TransformPoint(q->m_pt2, inv), q->m_fatness + 2.0f * g);
    }
    ClusteredMeshLineState& s = *static_cast<ClusteredMeshLineState*>(q->m_curSpatialMapQuery);
    const bool clip = q->m_resultsSet != ALLLINEINTERSECTIONS;
    if (clip) s.traversal.ClipEnd(q->m_endClipVal);
    ClusteredMeshRun& r = s.run;
    const u8 bits = ChildTagBits(q->m_numTagBits, m.m_numTagBits);
    ClusteredMeshUnit u;
    while (NextUnit(m, s.traversal, r, u)) {
        if (Undecodable(u)) {
            StepUnit(r, u);
            continue;
        }
        const ClusteredMeshCluster& c = m.GetCluster(r.cluster);
        for (; r.triangle < u.numTriangles; ++r.triangle) {
            // Room is needed before the test, because the intersection writes straight into the
            // next result slot. A miss leaves m_resCount alone and the slot is used again.
            if (q->m_resCount >= q->m_resMax || q->m_instVolCount >= q->m_instVolMax) return 0;
            Vector3 p[3];
            TriangleCorners(c, u, r.triangle, g, p);
            VolumeLineSegIntersectResult& rec = q->m_resBuffer[q->m_resCount];
            if (!TriangleLineSegIntersect(rec, s.start, s.delta, p[0], p[1], p[2], q->m_fatness, 0.0f))
                continue;
            // Only a hit takes a volume from the pool.
            Volume& v = q->m_instVolPool[q->m_instVolCount++];
            m.MakeTriangle(c, u, r.triangle, v);
            ++q->m_resCount;
            rec.v = q->m_currVRef.owner;
            FillRef(rec.vRef, &v, tm, nullptr,
                    ChildTag(q->m_tag, q->m_numTagBits, m.UnitTagValue(r.cluster, r.offset + u.size)), bits,
                    q->m_currVRef.owner);
            // The hit was computed in mesh space; position and normal are brought into the query's
            // space, while the line parameter is the same in both.
            rec.position = TransformPoint(rec.position, *tm);
            TriangleVolume::GetNormal(v, rec.normal, tm);
            // A nearer hit shortens the rest of the traversal. The current run is still tested
            // over the whole segment, so the buffer may also receive hits farther away.
            if (clip && rec.lineParam < q->m_endClipVal) {
                q->m_endClipVal = rec.lineParam;
                s.traversal.ClipEnd(q->m_endClipVal);
            }
        }
        StepUnit(r, u);
    }
    return 1;
}

namespace {

constexpr float kLargest = 3.4028235e38f;
constexpr u32 kMaxStep = 65535;

// Each decodable unit's corners, as the queries decode them.
template <class F> void ForEachCorner(const ClusteredMesh& m, u32 entry, u32 count, F&& f) {
    const float g = m.mClusterParams.mVertexCompressionGranularity;
    ClusteredMeshRun r{0, 0, count, 0};
    m.SplitEntry(entry, r.cluster, r.offset);
    ClusteredMeshUnit u;
    // The step sits in the loop header so that the continue for an undecodable unit still moves
    // on.
    for (; r.unitsLeft > 0 && SettleRun(m, r); StepUnit(r, u)) {
        const ClusteredMeshCluster& c = m.GetCluster(r.cluster);
        m.ReadUnit(c.UnitData() + r.offset, u);
        if (Undecodable(u)) continue;
        for (u32 i = 0; i < u.numTriangles + 2; ++i)
            f(c.GetVertex(u.indices[i], g));
    }
}

// Copies the kd-tree into line branches depth first, adding each child's quantised box. next is
// the free slot, and ok turns false once a bound cannot be held, which makes the caller discard
// the result.
struct LineTreeBuild {
    const ClusteredMesh& m;
    KDTree::LineTree& tree;
    KDTree::LineBranch* out;
    u32 next;
    bool ok;

    // An inverted box: the first corner replaces both bounds, and a minimum above the maximum
    // later shows that no corner came in.
    static AABBox Empty() {
        return AABBox(Vector3(kLargest, kLargest, kLargest), Vector3(-kLargest, -kLargest, -kLargest));
    }

    AABBox Run(u32 entry, u32 count) const {
        AABBox box = Empty();
        ForEachCorner(m, entry, count, [&](const Vector3& p) {
            box.m_min = Min(box.m_min, p);
            box.m_max = Max(box.m_max, p);
        });
        return box;
    }

    float Decode(u32 q, int i) const { return tree.m_base[i] + float(q) * tree.m_step[i]; }

    // A step count at or below v (at or above with up), one step further
    // out than needed for the rounding of the traversal's own arithmetic.
    u32 Quantise(float v, int i, bool up) {
        const double x = (double(v) - tree.m_base[i]) / tree.m_step[i];
        // A corner or a base that is not finite (a damaged archive's
        // vertices) has no step count.
        if (!std::isfinite(x)) {
            ok = false;
            return 0;
        }
        // With base 0 and step 1, a value of 2.5 becomes 1 as a lower bound and 4 as an upper one.
        // Clamping comes before the cast so that the result fits 16 bits.
        double q = up ? std::ceil(x) + 1.0 : std::floor(x) - 1.0;
        q = q < 0.0 ? 0.0 : (q > kMaxStep ? kMaxStep : q);
        u32 n = u32(q);
        // Decode rounds in float, so the count is moved outwards until the decoded bound really
        // encloses v. If the end of the range is reached first, the test below clears ok.
        while (up ? (n < kMaxStep && Decode(n, i) < v) : (n > 0 && Decode(n, i) > v))
            n = up ? n + 1 : n - 1;
        if (up ? !(Decode(n, i) >= v) : !(Decode(n, i) <= v)) ok = false;
        return n;
    }

    // Lays the branch out at the next line slot; returns its box.
    AABBox Branch(u32 index, u32& line) {
        const KDTree::BranchNode& n = m.mKDTree->m_branchNodes[index];
        // The slot is taken before the children are laid out, so the root gets slot 0, where the
        // traversal starts, and a left child that is a branch directly follows its parent.
        line = next++;
        KDTree::LineBranch& b = out[line];
        b = KDTree::LineBranch{};
        b.m_extents[0] = n.m_extents[0];
        b.m_extents[1] = n.m_extents[1];
        b.m_axis = n.m_axis;
        AABBox whole = Empty();
        for (u32 side = 0; side < 2; ++side) {
            const KDTree::NodeRef& c = n.m_childRefs[side];
            // A leaf's reference is kept as it is. For a branch, the call below overwrites the
            // copied index with the child's slot among the line branches.
            b.m_childRefs[side] = c;
            const AABBox box = c.m_content == KDTree::BRANCH_NODE
                                   ? Branch(c.m_index, b.m_childRefs[side].m_index)
                                   : Run(c.m_index, c.m_content);
            if (box.m_min.x > box.m_max.x) {
                // The child's bounds stay 0 and are not read, because NarrowToChild rejects a
                // child with this bit at once.
                b.m_axis |= KDTree::LineBranch::CHILD0_EMPTY << side;
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                b.m_min[side][i] = u16(Quantise(box.m_min[i], i, false));
                b.m_max[side][i] = u16(Quantise(box.m_max[i], i, true));
            }
            // Parents are built from the exact boxes, not the quantised ones, so the outward
            // rounding does not add up from level to level.
            whole = AABBox(Min(whole.m_min, box.m_min), Max(whole.m_max, box.m_max));
        }
        return whole;
    }
};

} // namespace

// Has to run again whenever corners or tree change, since the boxes are derived from both. The old
// line tree is dropped first, so queries use the plain branches if the new one fails.
void ClusteredMeshBuildLineTree(ClusteredMesh& m) {
    KDTree& t = *m.mKDTree;
    t.m_lineTree = nullptr;
    if (t.m_numBranchNodes == 0) return;
    // The room after the tree; a tree read with fewer branches than the
    // block holds has room to spare.
    u8* at = reinterpret_cast<u8*>(&t) + TreeSize(t.m_numBranchNodes);
    KDTree::LineTree* tree = reinterpret_cast<KDTree::LineTree*>(at);
    KDTree::LineBranch* branches =
        reinterpret_cast<KDTree::LineBranch*>((reinterpret_cast<uptr>(at) + 64 + 63) & ~uptr(63));
    // The steps span every corner of the mesh.
    AABBox all = LineTreeBuild::Empty();
    const float g = m.mClusterParams.mVertexCompressionGranularity;
    for (u32 i = 0; i < m.mNumClusters; ++i) {
        const ClusteredMeshCluster& c = m.GetCluster(i);
        ClusteredMeshUnit u;
        for (u32 off = 0; off < c.unitDataSize; off += u.size) {
            m.ReadUnit(c.UnitData() + off, u);
            if (Undecodable(u)) continue;
            for (u32 k = 0; k < u.numTriangles + 2; ++k) {
                const Vector3 p = c.GetVertex(u.indices[k], g);
                all.m_min = Min(all.m_min, p);
                all.m_max = Max(all.m_max, p);
            }
        }
    }
    // With no corners at all the box is still inverted; a zero box gives a usable base and step.
    if (all.m_min.x > all.m_max.x) all = AABBox(Vector3(0, 0, 0), Vector3(0, 0, 0));
    for (int i = 0; i < 3; ++i) {
        tree->m_base[i] = all.m_min[i];
        // Dividing by 65000 and not 65535 leaves steps to spare for the outward rounding: an
        // extent of 130 gives a step of about 0.002, with the far side near step 65000.
        const float step = (all.m_max[i] - all.m_min[i]) / 65000.0f;
        // A mesh flat along an axis would give a step of 0, by which Quantise divides; 1 serves
        // there, as every corner lies at the base.
        tree->m_step[i] = step > kSmallestNormal ? step : 1.0f;
    }
    tree->m_branches = branches;
    LineTreeBuild build{m, *tree, branches, 0, true};
    // Receives the root's slot, which is 0 and needs no keeping.
    u32 root;
    build.Branch(0, root);
    // A mesh whose corners the steps cannot hold keeps the plain walk.
    if (build.ok) t.m_lineTree = tree;
}

// The 16 equals the alignment GetResourceDescriptor asks for.
constinit const Aggregate::VTable ClusteredMesh::sm_vTable = {
    QKCOBJECTTYPE_CLUSTEREDMESH,
    ClusteredMesh::GetSizeThis,
    16,
    1,
    ClusteredMesh::UpdateThis,
    ClusteredMesh::LineIntersectionQueryThis,
    ClusteredMesh::BBoxOverlapQueryThis,
};

} // namespace collision
} // namespace qk
