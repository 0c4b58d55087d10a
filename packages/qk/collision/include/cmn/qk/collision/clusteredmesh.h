// The clustered mesh: a large static triangle mesh kept compressed in
// clusters of vertices and byte streams of units (a triangle or a quad), with
// a kd-tree over runs of units. Triangle volumes exist only in a query's pool.
#pragma once

#include <cstring>

#include "qk/collision/kdtree.h"

namespace qk {
namespace collision {

struct ClusterParams {
    enum : u16 {
        FLAG_20BIT_UNIT_OFFSETS = 0x4, // tree entries carry 20 bits of unit offset
        FLAG_ONE_SIDED = 0x10,         // triangles with edge codes are one-sided
    };
    float mVertexCompressionGranularity;
    u16 mFlags;
    u8 mGroupIdSize;   // 1 or 2
    u8 mSurfaceIdSize; // 1 or 2
};

// A cluster in the host's byte order: this header, then the vertex data at
// 16, the unit data at 16 + 16 * unitDataStart.
struct ClusteredMeshCluster {
    enum : u32 { kHeaderSize = 16 };
    u16 unitCount;
    u16 unitDataSize;
    u16 unitDataStart;
    u16 normalStart;
    u16 totalSize;
    u8 vertexCount;
    u8 normalCount;
    u8 compressionMode; // 0 floats, 1 bases and 16-bit offsets, 2 32-bit integers
    u8 pad[3];

    // Bytes of vertex data a cluster of this mode and count needs.
    static u32 VertexDataSize(u32 mode, u32 vertexCount);
    Vector3 GetVertex(u32 i, float granularity) const;
    const u8* UnitData() const {
        return reinterpret_cast<const u8*>(this) + kHeaderSize + 16u * unitDataStart;
    }
};
static_assert(sizeof(ClusteredMeshCluster) == 16, "cluster header");

// Unit byte bits.
enum : u8 {
    UNIT_TYPE_MASK = 0x0F,
    UNIT_HAS_EDGE_CODES = 0x20,
    UNIT_HAS_GROUP_ID = 0x40,
    UNIT_HAS_SURFACE_ID = 0x80,
};
// Edge code bits.
enum : u8 {
    EDGE_ANGLE_MASK = 0x1F,
    EDGE_CONVEX = 0x20,
    EDGE_CORNER_DISABLED = 0x40,
};

namespace detail {
// The cosine of each edge angle code, worked out once at compile time with the
// same float steps as at run time: every triangle a mesh query builds reads
// three of them.
struct EdgeCodeCosines {
    float value[EDGE_ANGLE_MASK + 1];
    constexpr EdgeCodeCosines() : value() {
        for (u32 c = 0; c <= EDGE_ANGLE_MASK; ++c) {
            float divisor = 8.0f;
            for (u32 i = 0; i < c; ++i)
                divisor *= 2.0f;
            value[c] = 1.0f - 9.869605f / divisor;
        }
    }
};
inline constexpr EdgeCodeCosines kEdgeCodeCosines{};
} // namespace detail

// The cosine of an edge code's angle, 1 - pi^2 / (8 * 2^c); the divisor is
// formed in float so that every code of five bits has a value.
inline float EdgeCodeCosine(u8 code) {
    return detail::kEdgeCodeCosines.value[code & EDGE_ANGLE_MASK];
}

// One unit as read from its bytes.
struct ClusteredMeshUnit {
    u32 type;
    u32 numTriangles;    // 1, 2, or a type-3 unit's count
    u32 size;            // bytes
    const u8* indices;   // numTriangles + 2 vertex indices
    const u8* edgeCodes; // null when absent
    u32 groupID, surfaceID;
    u8 unitByte;
};

class ClusteredMesh : public Procedural {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 maxClusters, u32 clusterDataSize, u32 numBranchNodes,
                                                    u32 maxUnits, const AABBox& bbox,
                                                    float vertexCompressionGranularity, u32 classSize);
    static ClusteredMesh* Initialize(const Resource& resource, u32 maxClusters, u32 clusterDataSize,
                                     u32 numBranchNodes, u32 maxUnits, const AABBox& bbox,
                                     float vertexCompressionGranularity, u32 classSize);

    // Decodes a unit into count triangle volumes (one for types 0 and 1, two
    // for a quad; a type-3 unit sets count and writes only counts 1 and 2);
    // returns its size in bytes.
    u32 GetUnitVolumes(u32 cluster, u32 unitOffset, Volume* volumes, u32& count) const;
    // Reads the unit's header fields and size.
    void ReadUnit(const u8* p, ClusteredMeshUnit& unit) const;
    // Triangle k (0 or 1) of a read unit as a volume.
    void MakeTriangle(const ClusteredMeshCluster& cluster, const ClusteredMeshUnit& unit, u32 k,
                      Volume& out) const;
    const ClusteredMeshCluster& GetCluster(u32 i) const {
        return *reinterpret_cast<const ClusteredMeshCluster*>(reinterpret_cast<const u8*>(this) +
                                                              mCluster[i]);
    }
    // The tag value of the unit ending at offsetAfter in the cluster.
    u32 UnitTagValue(u32 cluster, u32 offsetAfter) const;
    // A tree entry split into cluster and unit offset.
    void SplitEntry(u32 entry, u32& cluster, u32& offset) const;

    static u32 GetSizeThis(const Aggregate& agg);
    static void UpdateThis(Aggregate& agg);
    static u32 LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* query, const Matrix44* tm);
    static u32 BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* query, const Matrix44* tm);

    static const Aggregate::VTable sm_vTable;

    KDTree* mKDTree;
    u32* mCluster; // byte offsets of the clusters from this object
    ClusterParams mClusterParams;
    u32 mNumClusters;
    u32 mMaxClusters;
    u32 mNumUnits;
    u32 mMaxUnits;
    u32 mSizeOfThis;
    u16 mDefaultGroupId;
    u16 mDefaultSurfaceId;
    u8 mDefaultEdgeAngle;
};

// Decoding on the query path, inline.

inline Vector3 ClusteredMeshCluster::GetVertex(u32 i, float g) const {
    const u8* d = reinterpret_cast<const u8*>(this) + kHeaderSize;
    if (compressionMode == 0) {
        float f[3];
        std::memcpy(f, d + 12 * i, sizeof f);
        return Vector3(f[0], f[1], f[2]);
    }
    s32 v[3];
    if (compressionMode == 1) {
        s32 base[3];
        u16 off[3];
        std::memcpy(base, d, sizeof base);
        std::memcpy(off, d + 12 + 6 * i, sizeof off);
        for (int k = 0; k < 3; ++k)
            v[k] = s32(u32(base[k]) + off[k]);
    } else {
        std::memcpy(v, d + 12 * i, sizeof v);
    }
    return Vector3(float(v[0]) * g, float(v[1]) * g, float(v[2]) * g);
}

inline void ClusteredMesh::ReadUnit(const u8* p, ClusteredMeshUnit& u) const {
    const u8* q = p;
    u.unitByte = *q++;
    u.type = u.unitByte & UNIT_TYPE_MASK;
    if (u.type == 3)
        u.numTriangles = *q++;
    else
        u.numTriangles = u.type == 2 ? 2 : 1;
    u.indices = q;
    q += u.numTriangles + 2;
    u.edgeCodes = nullptr;
    if (u.unitByte & UNIT_HAS_EDGE_CODES) {
        u.edgeCodes = q;
        q += u.numTriangles + 2;
    }
    u.groupID = u.surfaceID = 0;
    if (u.unitByte & UNIT_HAS_GROUP_ID) {
        u.groupID = q[0] | (mClusterParams.mGroupIdSize == 2 ? u32(q[1]) << 8 : 0);
        q += mClusterParams.mGroupIdSize;
    }
    if (u.unitByte & UNIT_HAS_SURFACE_ID) {
        u.surfaceID = q[0] | (mClusterParams.mSurfaceIdSize == 2 ? u32(q[1]) << 8 : 0);
        q += mClusterParams.mSurfaceIdSize;
    }
    u.size = u32(q - p);
}

// What a mesh from outside must keep before a query may walk it: the tree
// (depth, indices), cluster offsets and sizes inside the block, modes,
// units inside their unit data with known types and vertex indices below
// the vertex count, parameters 1 or 2 bytes, and every tree leaf (and each
// pair of sibling leaves the box traversal merges) a run of whole units
// inside the mesh. blockSize is the host block's length.
bool ClusteredMeshIsValid(const ClusteredMesh& mesh, u32 blockSize);

// Lays out the tree's line tree (its branches with each child's box) in
// the room the block keeps after the tree, for the segment traversal. Once
// per mesh, after it validated.
void ClusteredMeshBuildLineTree(ClusteredMesh& mesh);

// The state the mesh keeps in a query's scratch area: the traversal and the
// exact position inside the run it is walking.
struct ClusteredMeshRun {
    u32 cluster;
    u32 offset;
    u32 unitsLeft;
    u32 triangle; // next triangle of the unit at offset
};
struct ClusteredMeshBBoxState {
    ClusteredMeshBBoxState(const KDTree* tree, const AABBox& box) : traversal(tree, box), run{0, 0, 0, 0} {}
    KDTreeBBoxQuery traversal;
    ClusteredMeshRun run;
};
struct ClusteredMeshLineState {
    ClusteredMeshLineState(const KDTree* tree, const Vector3& s, const Vector3& e, float pad)
        : traversal(tree, s, e, pad), run{0, 0, 0, 0}, start(s), delta(e - s) {}
    KDTreeLineQuery traversal;
    ClusteredMeshRun run;
    Vector3 start, delta;
};

} // namespace collision
} // namespace qk
