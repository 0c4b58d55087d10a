// The uncompressed sibling of the clustered mesh: an indexed triangle list
// with four flag bits per triangle under a kd-tree of triangle numbers.
#pragma once

#include "qk/collision/kdtree.h"

namespace qk {
namespace collision {

class TriangleKDTreeProcedural : public Procedural {
  public:
    struct Triangle {
        u32 indices[3];
        u32 id; // group and surface id of the triangle's volume
    };

    static ResourceDescriptor GetResourceDescriptor(u32 numVerts, u32 numTris, u32 numBranchNodes,
                                                    const AABBox& bbox, const Aggregate::VTable* vTable,
                                                    u32 classSize);
    // Enabled, normal pending and the triangle's four bits as 0x10..0x80.
    u32 GetTriangleFlags(u32 t) const { return ((m_flags[t / 8] >> (4 * (t % 8))) & 0xF) << 4 | 0x3; }
    void MakeTriangle(u32 t, Volume& out) const;

    static u32 GetSizeThis(const Aggregate& agg);
    static void UpdateThis(Aggregate& agg);
    static u32 LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* query, const Matrix44* tm);
    static u32 BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* query, const Matrix44* tm);

    static const Aggregate::VTable sm_vTable;

    u32 m_numVerts;
    Triangle* m_tris;
    Vector3* m_verts;
    KDTree* m_map;
    u32* m_flags;
};

struct TriangleKDTreeLineState {
    TriangleKDTreeLineState(const KDTree* tree, const Vector3& s, const Vector3& e, float fatness)
        : traversal(tree, s, e, fatness) {}
    KDTreeLineQuery traversal;
};

} // namespace collision
} // namespace qk
