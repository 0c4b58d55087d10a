// Writing physics archives, value by value, big-endian.
#include "qkarchivelib.h"

#include <cstring>

namespace qkarchive {

using qk::collision::ClusteredMesh;
using qk::collision::ClusteredMeshCluster;
using qk::collision::KDTree;

// High byte first: 0x1234 is stored as 12 34. U32 and F32 are built on this, so the byte order of
// a value is decided here alone.
void Writer::U16(u16 v) {
    U8(u8(v >> 8));
    U8(u8(v));
}

void Writer::U32(u32 v) {
    U16(u16(v >> 16));
    U16(u16(v));
}

// Copies the bits instead of converting the value, so 1.0 is stored as 3F 80 00 00 and a NaN keeps
// its pattern.
void Writer::F32(f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

// Takes 16 bytes, as the vector has a version word of its own. BBox adds one more word around two
// of these, which makes 36.
void Writer::Vec3(const qk::collision::Vector3& v) {
    Version(1);
    F32(v.x);
    F32(v.y);
    F32(v.z);
}

void Writer::BBox(const qk::collision::AABBox& b) {
    Version(1);
    Vec3(b.m_min);
    Vec3(b.m_max);
}

void Writer::Iptr() {
    if (m_fileVersion == 1) U32(0);
}

// Has to come before any record. DumpArchive looks for the two tags at bytes 0 and 8, with the
// version between them.
void Writer::FileHeader() {
    Bytes(reinterpret_cast<const u8*>("BNRY"), 4);
    U32(m_fileVersion);
    Bytes(reinterpret_cast<const u8*>("BIGE"), 4);
}

// The name has a length before it and neither a terminator nor padding, so an empty name makes a
// header of exactly 16 bytes.
void Writer::RecordHeader(u32 type, const std::string& name) {
    Version(1);
    U32(type);
    Version(1);
    U32(u32(name.size()));
    Bytes(reinterpret_cast<const u8*>(name.data()), name.size());
}

// Follows the order that KDTreeBody walks in the text schema; a change to one needs the same
// change in the other. Each branch node takes nine words: parent, axis, version, two references of
// two words, and two extents.
void WriteKDTree(Writer& w, const KDTree& t) {
    w.Version(1);
    w.Iptr();
    w.U32(t.m_numBranchNodes);
    w.U32(t.m_numEntries);
    w.Version(1);
    for (u32 i = 0; i < t.m_numBranchNodes; ++i) {
        const KDTree::BranchNode& n = t.m_branchNodes[i];
        w.U32(n.m_parent);
        w.U32(n.m_axis);
        w.Version(1);
        for (const KDTree::NodeRef& r : n.m_childRefs) {
            w.U32(r.m_content);
            w.U32(r.m_index);
        }
        w.F32(n.m_extents[0]);
        w.F32(n.m_extents[1]);
    }
    w.BBox(t.m_bbox);
}

namespace {

// Rounds up to a multiple of 16: 17 gives 32, while 0 and 32 stay as they are.
u32 Round16(u32 v) {
    return (v + 15) & ~15u;
}

// Offset from the mesh object to its first cluster in native memory: where the offset table
// starts, plus the table's rounded size for the maximum number of clusters.
u32 HostDataStart(const ClusteredMesh& m) {
    return u32(reinterpret_cast<const u8*>(m.mCluster) - reinterpret_cast<const u8*>(&m)) +
           Round16(4 * m.mMaxClusters);
}

// Reads through memcpy, so p needs no float alignment.
void Floats(Writer& w, const u8* p, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        f32 f;
        std::memcpy(&f, p + 4 * i, 4);
        w.F32(f);
    }
}

} // namespace

// Adds three blocks, each rounded to 16: the object, the tree with its nodes, and the offset
// table. With 3 branch nodes and 5 clusters that is 96 + 144 + 32 = 272.
u32 ConsoleClusterDataStart(const ClusteredMesh& m) {
    return Round16(kConsoleClusteredMeshSize) +
           Round16(kConsoleKDTreeSize + m.mKDTree->m_numBranchNodes * kConsoleBranchNodeSize) +
           Round16(4 * m.mMaxClusters);
}

// Native and console layouts place the cluster data at different offsets, so stored offsets and
// the total size are recomputed for the console. The mesh must have a k-d tree, as it is read
// without a test.
void WriteClusteredMesh(Writer& w, const ClusteredMesh& m, u32 id, u32 V, const std::string& name) {
    const u32 hostData = HostDataStart(m);
    const u32 clusterDataSize = m.mSizeOfThis - hostData;
    const u32 consoleData = ConsoleClusterDataStart(m);
    w.RecordHeader(qk::collision::QKCOBJECTTYPE_CLUSTEREDMESH, name);
    w.Version(1);
    w.Version(1);
    w.U32(m.mMaxClusters);
    w.U32(clusterDataSize);
    w.U32(m.mKDTree->m_numBranchNodes);
    w.U32(m.mMaxUnits);
    w.BBox(m.mKDTree->m_bbox);
    w.U32(id);
    w.Version(V);
    w.Version(1);
    w.Version(1);
    w.U32(m.m_numTagBits);
    w.U32(m.m_numVolumes);
    w.BBox(m.m_AABB);
    w.U32(m.mNumClusters);
    w.U32(m.mMaxClusters);
    w.U32(m.mNumUnits);
    w.U32(m.mMaxUnits);
    w.F32(m.mClusterParams.mVertexCompressionGranularity);
    w.U32(consoleData + clusterDataSize);
    w.U16(m.mClusterParams.mFlags);
    w.U16(m.mDefaultGroupId);
    w.U16(m.mDefaultSurfaceId);
    w.U8(m.mDefaultEdgeAngle);
    w.U8(m.mClusterParams.mGroupIdSize);
    w.U8(m.mClusterParams.mSurfaceIdSize);
    w.Iptr();
    WriteKDTree(w, *m.mKDTree);
    w.Iptr();
    // Moves each offset from the native start to the console's: 400 with a native start of 320 and
    // a console start of 272 becomes 352. Only clusters in use are listed, though the space is
    // reckoned for the maximum.
    for (u32 i = 0; i < m.mNumClusters; ++i)
        w.U32(consoleData + (m.mCluster[i] - hostData));
    for (u32 i = 0; i < m.mNumClusters; ++i) {
        const ClusteredMeshCluster& c = m.GetCluster(i);
        const u8* base = reinterpret_cast<const u8*>(&c);
        w.U16(c.unitCount);
        w.U16(c.unitDataSize);
        w.U16(c.unitDataStart);
        w.U16(c.normalStart);
        w.U16(c.totalSize);
        w.U8(c.compressionMode);
        w.U8(c.vertexCount);
        w.U8(c.normalCount);
        const u8* v = base + ClusteredMeshCluster::kHeaderSize;
        const u8* normals = base + 16 + 16u * c.normalStart;
        // Values are copied one at a time because each must be turned to big-endian at its own
        // width. Mode 1 has three 32-bit base values, then three 16-bit offsets for each vertex.
        if (c.compressionMode == 1) {
            for (u32 k = 0; k < 3; ++k) {
                u32 b;
                std::memcpy(&b, v + 4 * k, 4);
                w.U32(b);
            }
            for (u32 k = 0; k < 3u * c.vertexCount; ++k) {
                u16 o;
                std::memcpy(&o, v + 12 + 2 * k, 2);
                w.U16(o);
            }
        } else if (c.compressionMode == 2) {
            for (u32 k = 0; k < 3u * c.vertexCount; ++k) {
                u32 o;
                std::memcpy(&o, v + 4 * k, 4);
                w.U32(o);
            }
        } else {
            w.Version(1);
            Floats(w, v, 3u * c.vertexCount);
            // Version 1 keeps the normals right behind the vertices.
            if (V == 1) Floats(w, normals, 3u * c.normalCount);
        }
        // Uncompressed clusters of version 1 have had their normals written above, and those of
        // version 0 get none.
        if (c.compressionMode != 0 || V >= 2) {
            w.Version(1);
            Floats(w, normals, 3u * c.normalCount);
        }
        // Unit data is a run of single bytes, so it needs no swapping.
        w.Bytes(c.UnitData(), c.unitDataSize);
    }
}

} // namespace qkarchive
