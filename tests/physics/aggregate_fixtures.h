// Aggregates, trees, meshes and queries built in test-owned blocks.
#pragma once

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qk/collision/clusteredmesh.h"
#include "qk/collision/queryrecords.h"
#include "qk/collision/trianglekdtreeprocedural.h"
#include "volume_fixtures.h"

namespace fixtures {

using qk::collision::AABBox;
using qk::collision::ClusteredMesh;
using qk::collision::KDTree;

// A 16-aligned block freed with its owner.
struct Block {
    // A size of zero becomes 16, so p is a real block. aligned_alloc wants a multiple of the
    // alignment, hence the rounding: 20 bytes reserve 32. bytes must stay declared before p, whose
    // initialiser reads it.
    explicit Block(size_t size)
        : bytes(size ? size : 16), p(static_cast<u8*>(std::aligned_alloc(16, (bytes + 15) & ~size_t(15)))) {
        // Filled with a non-zero pattern so that a field nobody sets is not mistaken for a proper
        // zero.
        std::memset(p, 0xCD, bytes);
    }
    ~Block() { std::free(p); }
    // A copy would free the same memory twice.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    size_t bytes;
    u8* p;
};

inline AABBox Box3(const Vector3& lo, const Vector3& hi) {
    return AABBox(lo, hi);
}

// The volume holds just a pointer, so the aggregate must live as long as the volume is used.
inline Volume AggregateOf(qk::collision::Aggregate* agg, const Matrix44& transform = Identity()) {
    Volume v = Make(qk::collision::globalAggregateVolumeVTable, transform, 0.0f);
    v.aggregateData.agg = agg;
    return v;
}

// The parent is 0 whatever the node's place in the tree; a test that needs the real one sets it
// afterwards.
inline KDTree::BranchNode Branch(u32 axis, KDTree::NodeRef left, KDTree::NodeRef right, float e0, float e1) {
    KDTree::BranchNode n;
    n.m_parent = 0;
    n.m_axis = axis;
    n.m_childRefs[0] = left;
    n.m_childRefs[1] = right;
    n.m_extents[0] = e0;
    n.m_extents[1] = e1;
    return n;
}
// The count comes first in a NodeRef, the reverse of the arguments: Leaf(4, 2) is {2, 4}.
inline KDTree::NodeRef Leaf(u32 first, u32 count) {
    return {count, first};
}
// BRANCH_NODE stands where a leaf has its count, which is how the two kinds are told apart. The
// index is the node's place in the list given to the tree.
inline KDTree::NodeRef Node(u32 index) {
    return {KDTree::BRANCH_NODE, index};
}

// A simple mapped array over copies of the given volumes.
struct SimpleArray {
    // The array is laid out inside block, so block is sized first, from the same child count that
    // Initialize gets. The volumes must be in place before UpdateThis runs over them.
    explicit SimpleArray(const std::vector<Volume>& children)
        : block(qk::collision::SimpleMappedArray::GetResourceDescriptor(u32(children.size()), nullptr, 0)
                    .m_baseResourceDescriptors[0]
                    .m_size) {
        array = qk::collision::SimpleMappedArray::Initialize(qk::Resource(block.p), u32(children.size()),
                                                             &qk::collision::SimpleMappedArray::sm_vTable,
                                                             sizeof(qk::collision::SimpleMappedArray));
        for (size_t i = 0; i < children.size(); ++i)
            array->m_volumes[i] = children[i];
        array->m_AABB = AABBox(Vector3(0, 0, 0), Vector3(0, 0, 0));
        qk::collision::SimpleMappedArray::UpdateThis(*array);
        volume = AggregateOf(array);
    }
    Block block;
    qk::collision::SimpleMappedArray* array;
    Volume volume;
};

// A kd-tree mapped array over copies of the volumes with the given nodes.
struct KDArray {
    // The same counts and box go to the size query and to Initialize, or the layout could outgrow
    // the block. The nodes are copied as given, so their leaf ranges must fit the children.
    KDArray(const std::vector<Volume>& children, const std::vector<KDTree::BranchNode>& nodes,
            const AABBox& box)
        : block(qk::collision::KDTreeMappedArray::GetResourceDescriptor(u32(children.size()),
                                                                        u32(nodes.size()), box, nullptr, 0)
                    .m_baseResourceDescriptors[0]
                    .m_size) {
        array = qk::collision::KDTreeMappedArray::Initialize(
            qk::Resource(block.p), u32(children.size()), u32(nodes.size()), box,
            &qk::collision::KDTreeMappedArray::sm_vTable, sizeof(qk::collision::KDTreeMappedArray));
        for (size_t i = 0; i < children.size(); ++i)
            array->m_volumes[i] = children[i];
        for (size_t i = 0; i < nodes.size(); ++i)
            array->m_map->m_branchNodes[i] = nodes[i];
        qk::collision::KDTreeMappedArray::UpdateThis(*array);
        volume = AggregateOf(array);
    }
    Block block;
    qk::collision::KDTreeMappedArray* array;
    Volume volume;
};

// A cluster: float (mode 0) or quantised vertices and a unit stream.
struct MeshCluster {
    u8 mode = 0;
    std::vector<Vector3> verts;        // mode 0
    std::vector<s32> base;             // mode 1: three bases
    std::vector<std::array<s32, 3>> q; // modes 1 (offsets) and 2 (integers)
    std::vector<u8> units;
    u16 unitCount = 0;

    u32 VertexCount() const { return u32(mode == 0 ? verts.size() : q.size()); }
    // Lays out a 16-byte header, the vertices, padding to the next multiple of 16, then the units.
    // Three float vertices of 36 bytes end at 52, so the units start at 64. The header holds sizes
    // in 16 bits and the vertex count in 8, so a cluster must stay below 65536 bytes and 256
    // vertices.
    std::vector<u8> Bytes() const {
        const u32 vsize = qk::collision::ClusteredMeshCluster::VertexDataSize(mode, VertexCount());
        const u32 unitStart = (16 + vsize + 15) & ~15u;
        std::vector<u8> b(unitStart + units.size(), 0);
        qk::collision::ClusteredMeshCluster h{};
        h.unitCount = unitCount;
        h.unitDataSize = u16(units.size());
        // Counted in steps of 16 bytes from the end of the header: (64 - 16) / 16 = 3 in the
        // example above.
        h.unitDataStart = u16((unitStart - 16) / 16);
        h.normalStart = 0;
        h.totalSize = u16(b.size());
        h.vertexCount = u8(VertexCount());
        h.compressionMode = mode;
        std::memcpy(b.data(), &h, 16);
        u8* d = b.data() + 16;
        if (mode == 0) {
            for (size_t i = 0; i < verts.size(); ++i) {
                // Copied through three floats so that the 12-byte spacing does not depend on the
                // size of Vector3.
                const float f[3] = {verts[i].x, verts[i].y, verts[i].z};
                std::memcpy(d + 12 * i, f, 12);
            }
        } else if (mode == 1) {
            // base must hold three values, which take the first 12 bytes. The offsets follow at
            // six bytes per vertex.
            std::memcpy(d, base.data(), 12);
            for (size_t i = 0; i < q.size(); ++i)
                for (int k = 0; k < 3; ++k) {
                    // Offsets are kept in 16 bits without a sign, so they must be from 0 to 65535.
                    const u16 o = u16(q[i][k]);
                    std::memcpy(d + 12 + 6 * i + 2 * k, &o, 2);
                }
        } else {
            for (size_t i = 0; i < q.size(); ++i)
                std::memcpy(d + 12 * i, q[i].data(), 12);
        }
        std::memcpy(b.data() + unitStart, units.data(), units.size());
        return b;
    }
};

// A native clustered mesh over the clusters, with the given tree (no
// nodes: one run of numUnits from cluster 0).
struct Mesh {
    // Sizes the block, lets Initialize lay out an empty mesh, then fills in clusters, counts,
    // flags and nodes. maxClusters of 0 means room for exactly the given clusters; a larger value
    // leaves spare entries in the table.
    Mesh(const std::vector<MeshCluster>& clusters, const std::vector<KDTree::BranchNode>& nodes, u32 numUnits,
         const AABBox& box, float g = 1.0f, u16 flags = qk::collision::ClusterParams::FLAG_ONE_SIDED,
         u32 maxClusters = 0)
        : block(Size(clusters, nodes, numUnits, box, g, maxClusters)) {
        std::vector<std::vector<u8>> bytes;
        u32 dataSize = 0;
        for (const MeshCluster& c : clusters) {
            bytes.push_back(c.Bytes());
            dataSize += (u32(bytes.back().size()) + 15) & ~15u;
        }
        const u32 mc = maxClusters ? maxClusters : u32(clusters.size());
        mesh = ClusteredMesh::Initialize(qk::Resource(block.p), mc, dataSize, u32(nodes.size()), numUnits,
                                         box, g, sizeof(ClusteredMesh));
        // Initialize leaves the offset of the cluster data in the first entry, measured from the
        // start of the block. It has to be read before the loop overwrites the table. Each cluster
        // then starts on a multiple of 16: one of 70 bytes puts the next 80 further on.
        u32 at = mesh->mCluster[0];
        for (size_t i = 0; i < clusters.size(); ++i) {
            mesh->mCluster[i] = at;
            std::memcpy(block.p + at, bytes[i].data(), bytes[i].size());
            at += (u32(bytes[i].size()) + 15) & ~15u;
        }
        // Set to the real number, since the table may have been made for more.
        mesh->mNumClusters = u32(clusters.size());
        mesh->mNumUnits = numUnits;
        mesh->mClusterParams.mFlags = flags;
        for (size_t i = 0; i < nodes.size(); ++i)
            mesh->mKDTree->m_branchNodes[i] = nodes[i];
        volume = AggregateOf(mesh);
    }
    // Static because it runs before any member exists. It has to round cluster sizes just as the
    // constructor does, or the copies there would not fit the block.
    static size_t Size(const std::vector<MeshCluster>& clusters, const std::vector<KDTree::BranchNode>& nodes,
                       u32 numUnits, const AABBox& box, float g, u32 maxClusters) {
        u32 dataSize = 0;
        for (const MeshCluster& c : clusters)
            dataSize += (u32(c.Bytes().size()) + 15) & ~15u;
        return ClusteredMesh::GetResourceDescriptor(maxClusters ? maxClusters : u32(clusters.size()),
                                                    dataSize, u32(nodes.size()), numUnits, box, g,
                                                    sizeof(ClusteredMesh))
            .m_baseResourceDescriptors[0]
            .m_size;
    }
    Block block;
    ClusteredMesh* mesh;
    Volume volume;
};

// A triangle unit (type 1) with optional codes, group and surface.
inline std::vector<u8> TriUnit(u8 a, u8 b, u8 c, std::vector<u8> codes = {}, int surface = -1) {
    // The head byte is written last, once its bits are known: 0x20 for codes, 0x80 for a surface.
    // Codes come before the surface: TriUnit(0, 1, 2, {5, 6, 7}, 9) gives A1 00 01 02 05 06 07 09
    // in hex. A negative surface means none.
    u8 head = 1;
    std::vector<u8> u = {0, a, b, c};
    if (!codes.empty()) {
        head |= 0x20;
        u.insert(u.end(), codes.begin(), codes.end());
    }
    if (surface >= 0) {
        head |= 0x80;
        u.push_back(u8(surface));
    }
    u[0] = head;
    return u;
}

// Joins units into one stream. It does not count them, so the caller sets unitCount to match.
inline void Append(std::vector<u8>& to, const std::vector<u8>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A query block of the given sizes, laid out.
template <class Q> struct QueryBlock {
    // Both calls need the same two sizes, since the query and its buffers are laid out inside
    // block. q is valid for as long as this object lives.
    QueryBlock(u32 stackSize, u32 resBufferSize)
        : block(Q::GetResourceDescriptor(stackSize, resBufferSize).m_baseResourceDescriptors[0].m_size) {
        q = Q::Initialize(qk::Resource(block.p), stackSize, resBufferSize);
    }
    Block block;
    Q* q;
};

} // namespace fixtures
