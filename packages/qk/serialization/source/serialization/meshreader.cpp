// The k-d tree and clustered-mesh bodies: every value read big-endian
// straight into the native object, every place written checked against the
// block, and the finished mesh validated before anyone queries it.
#include <cstring>

#include "serialization/archive/meshreader.h"

namespace Zo {
namespace Physics {

using qk::collision::ClusteredMesh;
using qk::collision::ClusteredMeshCluster;
using qk::collision::KDTree;
using Serialization::basic_binary_stream_iarchive;

bool ReadKDTree(basic_binary_stream_iarchive& ar, KDTree& tree, u32 maxNodes) {
    ar.ReadVersion();
    ar.SkipIptr();
    const u32 numNodes = ar.ReadU32();
    const u32 numEntries = ar.ReadU32();
    if (!ar.Good()) return false;
    // maxNodes is the capacity of m_branchNodes, so this must come before the loop that writes
    // into it.
    if (numNodes > maxNodes) {
        ar.Fail();
        return false;
    }
    tree.m_numBranchNodes = numNodes;
    tree.m_numEntries = numEntries;
    ar.ReadVersion();
    for (u32 i = 0; i < numNodes && ar.Good(); ++i) {
        KDTree::BranchNode& n = tree.m_branchNodes[i];
        n.m_parent = ar.ReadU32();
        n.m_axis = ar.ReadU32();
        ar.ReadVersion();
        for (KDTree::NodeRef& r : n.m_childRefs) {
            r.m_content = ar.ReadU32();
            r.m_index = ar.ReadU32();
        }
        n.m_extents[0] = ar.ReadF32();
        n.m_extents[1] = ar.ReadF32();
    }
    tree.m_bbox = ar.ReadBBox();
    // The nodes' parents, axes and child indices are stored as read; judging them is left to the
    // validity checks the callers run.
    return ar.Good();
}

namespace {

// Bytes a k-d tree's branch node takes in the file.
constexpr u32 kFileBranchNodeSize = 36;

struct MeshWriter {
    u8* block;
    u32 dataStart, dataEnd;

    // The host place of [offset, offset + size), or null outside the data.
    u8* At(u64 offset, u64 size) const {
        // The end is exclusive: with data from 256 to 1024, 24 bytes at 1000 fit exactly and 25 do
        // not. Offsets are u64, so sums of 32-bit values cannot wrap past the test.
        if (offset < dataStart || offset + size > dataEnd) return nullptr;
        return block + offset;
    }
};

void ReadFloats(basic_binary_stream_iarchive& ar, u8* out, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const f32 f = ar.ReadF32();
        // Copied as bytes, since the target is a plain byte pointer with no promise of alignment.
        std::memcpy(out + 4 * i, &f, 4);
    }
}

// Reads one cluster from the current archive position and lays it out at offset at in the block.
// Each section asks MeshWriter for its place before writing, so a bad count or start ends in false
// and not in a write outside the data.
bool ReadCluster(basic_binary_stream_iarchive& ar, const MeshWriter& w, u64 at, u32 version) {
    u8* base = w.At(at, ClusteredMeshCluster::kHeaderSize);
    if (!base) return false;
    ClusteredMeshCluster h{};
    h.unitCount = ar.ReadU16();
    h.unitDataSize = ar.ReadU16();
    h.unitDataStart = ar.ReadU16();
    h.normalStart = ar.ReadU16();
    h.totalSize = ar.ReadU16();
    h.compressionMode = ar.ReadU8();
    h.vertexCount = ar.ReadU8();
    h.normalCount = ar.ReadU8();
    if (!ar.Good()) return false;
    std::memcpy(base, &h, sizeof h);
    const u64 vertices = at + ClusteredMeshCluster::kHeaderSize;
    if (h.compressionMode == 1) {
        // Three base words, then three 16-bit offsets per vertex: 10 vertices take 12 + 60 = 72
        // bytes.
        u8* p = w.At(vertices, 12 + 6ull * h.vertexCount);
        if (!p) return false;
        for (u32 k = 0; k < 3; ++k) {
            const u32 b = ar.ReadU32();
            std::memcpy(p + 4 * k, &b, 4);
        }
        for (u32 k = 0; k < 3u * h.vertexCount; ++k) {
            const u16 o = ar.ReadU16();
            std::memcpy(p + 12 + 2 * k, &o, 2);
        }
    } else if (h.compressionMode == 2) {
        u8* p = w.At(vertices, 12ull * h.vertexCount);
        if (!p) return false;
        for (u32 k = 0; k < 3u * h.vertexCount; ++k) {
            // Components are moved as raw 32-bit words, three per vertex, so only their byte order
            // changes.
            const u32 v = ar.ReadU32();
            std::memcpy(p + 4 * k, &v, 4);
        }
    } else {
        // In version 1 the normals follow the vertices in the same run. 10 vertices and 4 normals
        // are read as 14 vectors, 168 bytes; later versions store only the 10 here.
        const u32 count = version == 1 ? h.vertexCount + h.normalCount : h.vertexCount;
        ar.ReadVersion();
        u8* p = w.At(vertices, 12ull * count);
        if (!p) return false;
        ReadFloats(ar, p, 3 * count);
    }
    // Skipped just for version 1 with mode 0, whose normals were already read above.
    if (h.compressionMode != 0 || version >= 2) {
        ar.ReadVersion();
        // Starts are counted in steps of 16 bytes from the end of the 16-byte header, so a
        // normalStart of 3 means 64 bytes after the cluster's beginning. unitDataStart works the
        // same way.
        u8* p = w.At(at + 16 + 16ull * h.normalStart, 12ull * h.normalCount);
        if (!p) return false;
        ReadFloats(ar, p, 3u * h.normalCount);
    }
    u8* units = w.At(at + 16 + 16ull * h.unitDataStart, h.unitDataSize);
    if (!units) return false;
    ar.ReadBytes(units, h.unitDataSize);
    return ar.Good();
}

bool ReadMeshObject(basic_binary_stream_iarchive& ar, ClusteredMesh& m, u32 numBranchNodes, u32 blockSize,
                    u32& version) {
    version = ar.ReadVersion(2);
    ar.ReadVersion(); // Procedural
    ar.ReadVersion(); // Aggregate
    m.m_numTagBits = ar.ReadU32();
    m.m_numVolumes = ar.ReadU32();
    m.m_AABB = ar.ReadBBox();
    m.mNumClusters = ar.ReadU32();
    const u32 maxClusters = ar.ReadU32();
    m.mNumUnits = ar.ReadU32();
    m.mMaxUnits = ar.ReadU32();
    m.mClusterParams.mVertexCompressionGranularity = ar.ReadF32();
    ar.ReadU32(); // the console's size; the host block has its own
    m.mClusterParams.mFlags = ar.ReadU16();
    m.mDefaultGroupId = ar.ReadU16();
    m.mDefaultSurfaceId = ar.ReadU16();
    m.mDefaultEdgeAngle = ar.ReadU8();
    m.mClusterParams.mGroupIdSize = ar.ReadU8();
    m.mClusterParams.mSurfaceIdSize = ar.ReadU8();
    if (!ar.Good()) return false;
    // The offset table holds the descriptor's capacity; the stored one may
    // not claim more.
    if (maxClusters > m.mMaxClusters || m.mNumClusters > m.mMaxClusters) return false;
    // Lowered to the stored value only after the comparison, which needs the capacity the mesh was
    // created with.
    m.mMaxClusters = maxClusters;
    ar.SkipIptr();
    if (!ReadKDTree(ar, *m.mKDTree, numBranchNodes)) return false;
    ar.SkipIptr();
    u8* block = reinterpret_cast<u8*>(&m);
    // The first entry of the new mesh's offset table tells where cluster data begins in this
    // block. It must be taken now, because the loop below overwrites the table.
    const u32 hostDataStart = m.mNumClusters ? m.mCluster[0] : 0;
    const MeshWriter w{block, hostDataStart, blockSize};
    u32 first = 0;
    for (u32 i = 0; i < m.mNumClusters; ++i) {
        const u32 o = ar.ReadU32();
        if (i == 0) first = o;
        // Stored offsets are kept relative to the first one and moved to the host's start. With a
        // host start of 400, stored offsets 352 and 608 become 400 and 656. An offset below the
        // first would make the subtraction wrap.
        if (!ar.Good() || o < first) return false;
        const u64 host = u64(hostDataStart) + (o - first);
        if (host >= blockSize) return false;
        m.mCluster[i] = u32(host);
    }
    // Cluster bodies are read in table order after all offsets are known; the stream is not
    // repositioned, only the place of writing follows the offsets.
    for (u32 i = 0; i < m.mNumClusters; ++i)
        if (!ReadCluster(ar, w, m.mCluster[i], version)) return false;
    return ar.Good();
}

} // namespace

bool ReadClusteredMesh(basic_binary_stream_iarchive& ar, qk::IResourceAllocator& allocator,
                       ClusteredMeshRecord& out) {
    out = ClusteredMeshRecord{nullptr, qk::Resource(), 0, 0, 0};
    ar.ReadVersion();
    ar.ReadVersion();
    const u32 maxClusters = ar.ReadU32();
    const u32 clusterDataSize = ar.ReadU32();
    const u32 numBranchNodes = ar.ReadU32();
    const u32 maxUnits = ar.ReadU32();
    const qk::collision::AABBox bbox = ar.ReadBBox();
    out.id = ar.ReadU32();
    if (!ar.Good()) return false;
    // Limits the rest of the file cannot justify are refused before any
    // memory is taken: every node, offset and cluster byte is stored.
    const u64 left = ar.Remaining();
    // With 1000 bytes left this allows at most 27 nodes, 250 clusters and 2064 bytes of cluster
    // data.
    if (u64(numBranchNodes) * kFileBranchNodeSize > left || u64(maxClusters) * 4 > left ||
        clusterDataSize > 2 * left + 64) {
        ar.Fail();
        return false;
    }
    const qk::ResourceDescriptor d = ClusteredMesh::GetResourceDescriptor(
        maxClusters, clusterDataSize, numBranchNodes, maxUnits, bbox, 0.01f, sizeof(ClusteredMesh));
    const u32 size = d.m_baseResourceDescriptors[0].m_size;
    if (size == 0) {
        ar.Fail();
        return false;
    }
    qk::Resource r = allocator.DoAllocate(d, "ClusteredMesh");
    ClusteredMesh* m = ClusteredMesh::Initialize(r, maxClusters, clusterDataSize, numBranchNodes, maxUnits,
                                                 bbox, 0.01f, sizeof(ClusteredMesh));
    // Returns with the archive still good, which the caller takes to mean that memory ran out.
    if (!m) return false;
    bool ok = ReadMeshObject(ar, *m, numBranchNodes, size, out.objectVersion);
    // The table and the block size come from the host and not from the stored data, and are in
    // place before the mesh is validated.
    m->m_vTable = &ClusteredMesh::sm_vTable;
    m->mSizeOfThis = size;
    ok = ok && qk::collision::ClusteredMeshIsValid(*m, size);
    if (!ok) {
        // A mesh that fails validation may have been read without error, so the archive is failed
        // here to let the caller tell damage from lack of memory.
        if (ar.Good()) ar.Fail();
        allocator.DoFree(r);
        return false;
    }
    // Built only from a mesh that has passed validation, and before the caller receives it.
    qk::collision::ClusteredMeshBuildLineTree(*m);
    out.mesh = m;
    out.resource = r;
    out.blockSize = size;
    return true;
}

} // namespace Physics
} // namespace Zo
