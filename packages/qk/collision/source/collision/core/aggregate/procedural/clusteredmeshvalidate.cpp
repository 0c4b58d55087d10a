// The check of a clustered mesh from outside, made once before any query
// walks it: the queries then decode units without per-byte checks.
#include "qk/collision/clusteredmesh.h"

#include <algorithm>
#include <cmath>

namespace qk {
namespace collision {

namespace {

struct MeshCheck {
    const ClusteredMesh& m;
    u32 blockSize;

    // Reads the unit at off within the cluster's unit data, with bounds.
    bool Unit(const ClusteredMeshCluster& c, u32 off, u32& size) const {
        const u8* data = c.UnitData();
        const u32 end = c.unitDataSize;
        if (off >= end) return false;
        const u8 unitByte = data[off];
        const u32 type = unitByte & UNIT_TYPE_MASK;
        if (type > 3) return false;
        u32 at = off + 1;
        u32 n = type == 2 ? 2 : 1;
        if (type == 3) {
            if (at >= end) return false;
            n = data[at++];
        }
        const u32 indices = at;
        at += n + 2;
        if (unitByte & UNIT_HAS_EDGE_CODES) at += n + 2;
        if (unitByte & UNIT_HAS_GROUP_ID) at += m.mClusterParams.mGroupIdSize;
        if (unitByte & UNIT_HAS_SURFACE_ID) at += m.mClusterParams.mSurfaceIdSize;
        if (at > end) return false;
        for (u32 i = 0; i < n + 2; ++i)
            if (data[indices + i] >= c.vertexCount) return false;
        size = at - off;
        return true;
    }

    bool Cluster(u32 i, u32 dataStart) const {
        const u32 o = m.mCluster[i];
        if (o < dataStart || o % 4 != 0 || u64(o) + ClusteredMeshCluster::kHeaderSize > blockSize)
            return false;
        const ClusteredMeshCluster& c = m.GetCluster(i);
        if (c.compressionMode > 2) return false;
        const u64 unitStart = ClusteredMeshCluster::kHeaderSize + 16ull * c.unitDataStart;
        if (unitStart < ClusteredMeshCluster::kHeaderSize +
                            ClusteredMeshCluster::VertexDataSize(c.compressionMode, c.vertexCount))
            return false;
        if (o + unitStart + c.unitDataSize > blockSize) return false;
        for (u32 off = 0, size = 0; off < c.unitDataSize; off += size)
            if (!Unit(c, off, size)) return false;
        return true;
    }

    // A run of count units from a tree entry: its start on a unit, every
    // unit inside the mesh.
    bool Run(u32 entry, u32 count) const {
        u32 cluster, off;
        m.SplitEntry(entry, cluster, off);
        if (count == 0) return true;
        if (cluster >= m.mNumClusters) return false;
        {
            const ClusteredMeshCluster& c = m.GetCluster(cluster);
            u32 at = 0, size = 0;
            while (at < off && at < c.unitDataSize && Unit(c, at, size))
                at += size;
            if (at != off && !(off >= c.unitDataSize && at == c.unitDataSize)) return false;
        }
        for (u32 k = 0; k < count; ++k) {
            while (cluster < m.mNumClusters && off >= m.GetCluster(cluster).unitDataSize) {
                ++cluster;
                off = 0;
            }
            if (cluster >= m.mNumClusters) return false;
            u32 size;
            if (!Unit(m.GetCluster(cluster), off, size)) return false;
            off += size;
        }
        return true;
    }

    // Every vertex of a run's units finite and inside box (by a rounding
    // margin). The tree's bounds are the extremes of the same vertices, so a
    // vertex moved by damage, or a bound, shows here before a query trusts
    // either. The run itself was checked by Run.
    bool RunInside(u32 entry, u32 count, const AABBox& box) const {
        const float g = m.mClusterParams.mVertexCompressionGranularity;
        u32 cluster, off;
        m.SplitEntry(entry, cluster, off);
        for (u32 k = 0; k < count; ++k) {
            while (cluster < m.mNumClusters && off >= m.GetCluster(cluster).unitDataSize) {
                ++cluster;
                off = 0;
            }
            if (cluster >= m.mNumClusters) return false;
            const ClusteredMeshCluster& c = m.GetCluster(cluster);
            u32 size;
            if (!Unit(c, off, size)) return false;
            const u8* data = c.UnitData() + off;
            const u32 type = data[0] & UNIT_TYPE_MASK;
            u32 at = 1, n = type == 2 ? 2 : 1;
            if (type == 3) n = data[at++];
            for (u32 i = 0; i < n + 2; ++i) {
                const Vector3 v = c.GetVertex(data[at + i], g);
                for (int a = 0; a < 3; ++a) {
                    const float margin =
                        1e-3f + (c.compressionMode ? std::fabs(g) : 0.0f) + 1e-5f * std::fabs(v[a]);
                    if (!(v[a] >= box.m_min[a] - margin && v[a] <= box.m_max[a] + margin)) return false;
                }
            }
            off += size;
        }
        return true;
    }

    // The subtree of a branch inside box: each child within the bound the
    // branch gives it on its axis.
    bool BranchInside(const KDTree& t, u32 node, const AABBox& box) const {
        const KDTree::BranchNode& b = t.m_branchNodes[node];
        if (!std::isfinite(b.m_extents[0]) || !std::isfinite(b.m_extents[1])) return false;
        AABBox sides[2] = {box, box};
        sides[0].m_max[b.m_axis] = std::min(box.m_max[b.m_axis], b.m_extents[0]);
        sides[1].m_min[b.m_axis] = std::max(box.m_min[b.m_axis], b.m_extents[1]);
        for (int s = 0; s < 2; ++s) {
            const KDTree::NodeRef& r = b.m_childRefs[s];
            if (r.m_content == KDTree::BRANCH_NODE ? !BranchInside(t, r.m_index, sides[s])
                                                   : !RunInside(r.m_index, r.m_content, sides[s]))
                return false;
        }
        return true;
    }
};

} // namespace

bool ClusteredMeshIsValid(const ClusteredMesh& m, u32 blockSize) {
    if (!m.mKDTree || !m.mCluster || !KDTreeIsValid(*m.mKDTree, false)) return false;
    const ClusterParams& p = m.mClusterParams;
    if (p.mGroupIdSize < 1 || p.mGroupIdSize > 2 || p.mSurfaceIdSize < 1 || p.mSurfaceIdSize > 2)
        return false;
    if (!(p.mVertexCompressionGranularity == p.mVertexCompressionGranularity)) return false;
    if (m.mNumClusters > m.mMaxClusters) return false;
    const u8* base = reinterpret_cast<const u8*>(&m);
    const u64 tableAt = u64(reinterpret_cast<const u8*>(m.mCluster) - base);
    const u64 dataStart = tableAt + 4ull * m.mMaxClusters;
    if (dataStart > blockSize) return false;
    MeshCheck check{m, blockSize};
    for (u32 i = 0; i < m.mNumClusters; ++i)
        if (!check.Cluster(i, u32(dataStart))) return false;
    const KDTree& t = *m.mKDTree;
    if (t.m_numBranchNodes == 0)
        return check.Run(0, t.m_numEntries) && check.RunInside(0, t.m_numEntries, t.m_bbox);
    for (u32 i = 0; i < t.m_numBranchNodes; ++i) {
        const KDTree::NodeRef* c = t.m_branchNodes[i].m_childRefs;
        const bool leftLeaf = c[0].m_content != KDTree::BRANCH_NODE;
        const bool rightLeaf = c[1].m_content != KDTree::BRANCH_NODE;
        if (leftLeaf && !check.Run(c[0].m_index, c[0].m_content)) return false;
        if (rightLeaf && !check.Run(c[1].m_index, c[1].m_content)) return false;
        // The box traversal walks two sibling leaves as one run.
        if (leftLeaf && rightLeaf && !check.Run(c[0].m_index, u32(u64(c[0].m_content) + c[1].m_content)))
            return false;
    }
    return check.BranchInside(t, 0, t.m_bbox);
}

} // namespace collision
} // namespace qk
