// Contact manifolds of primitive pairs and of a primitive against the track
// mesh (the fast path over the packed clusters).
#include "physics/PhysicsCollisionUtils.h"

#include "qk/collision/aggregate.h"
#include "qk/math/fpu/invsqrt4.h"
#include "qk/physics/simulation.h"

namespace {

using qk::collision::AABBox;
using qk::collision::ClusteredMesh;
using qk::collision::ClusteredMeshCluster;
using qk::collision::GPInstance;
using qk::collision::KDTree;
using qk::collision::Vector3;
using qk::collision::Volume;

// A null volume answers false, which lets the mesh routine below reject a missing mesh volume
// without a test of its own.
bool IsAggregateVolume(const Volume* v) {
    return v && v->GetType() == qk::collision::VOLUMETYPEAGGREGATE;
}

float Max(float a, float b) {
    return a > b ? a : b;
}
float Min(float a, float b) {
    return a < b ? a : b;
}

// The walk's position in the mesh: cluster and byte offset of a unit.
struct UnitCursor {
    u32 cluster;
    // Counted in bytes because units are 7 or 8 bytes long, so a unit's number alone does not give
    // its place.
    u32 offset;
};

// Bytes of a track unit: flags, three vertex indices, three edge codes and
// the surface byte when flagged.
u32 UnitSize(const u8* unit) {
    // Holds only for the layout that TrackSubsetViolation accepts; a group id would make the unit
    // longer than this answers.
    return (unit[0] & qk::collision::UNIT_HAS_SURFACE_ID) ? 8u : 7u;
}

} // namespace

// Builds the triangle in the mesh's own coordinates. A degenerate triangle returns false before
// anything is written to out, so the caller must skip it.
bool PhysicsCollisionUtils::MakeTriangleInstance(const ClusteredMesh& mesh,
                                                 const ClusteredMeshCluster& cluster, const u8* unit,
                                                 GPInstance& out) {
    const float g = mesh.mClusterParams.mVertexCompressionGranularity;
    const Vector3 a = cluster.GetVertex(unit[1], g);
    const Vector3 b = cluster.GetVertex(unit[2], g);
    const Vector3 c = cluster.GetVertex(unit[3], g);
    // The vertex order decides which side the normal faces: a (0,0,0), b (1,0,0), c (0,1,0) gives
    // (1,0,0) x (-1,1,0) = (0,0,1).
    const Vector3 n = qk::math::fpu::Cross(b - a, c - b);
    // These run a to c, c to b, b to a, against the winding. Slot k must stay in step with
    // mEdgeData[k], which is filled from unit[4 + k].
    const Vector3 edges[3] = {c - a, b - c, a - b};
    const float n2 = qk::math::fpu::MagnitudeSquared(n);
    float len2[3];
    for (int k = 0; k < 3; ++k)
        len2[k] = qk::math::fpu::MagnitudeSquared(edges[k]);
    // A zero vector would normalise to NaNs that reach the bodies.
    if (!(n2 > 0.0f) || !(len2[0] > 0.0f) || !(len2[1] > 0.0f) || !(len2[2] > 0.0f)) return false;
    // The four reciprocal roots together; each edge's serves its direction
    // and its length, which for a positive square is that square times its
    // reciprocal root, as Magnitude forms it.
    const float squares[4] = {n2, len2[0], len2[1], len2[2]};
    float r[4];
    qk::math::fpu::InvSqrt4(squares, r);
    out.mPos = a;
    out.mFaceNormals[0] = n * r[0];
    // The second and third normal slots carry the other two vertices; mNumFaceNormals stays 1, so
    // they are not counted as normals.
    out.mFaceNormals[1] = b;
    out.mFaceNormals[2] = c;
    for (int k = 0; k < 3; ++k) {
        out.mEdgeDirections[k] = edges[k] * r[k + 1];
        // A squared length of 9 has the reciprocal root 1/3, so the length comes out as 9 * 1/3 =
        // 3.
        out.mDimensions[k] = len2[k] * r[k + 1];
    }
    out.mFatness = 0.0f;
    out.mVolumeTag = 0;
    out.mUserTag = 0;
    out.mNumFaceNormals = 1;
    out.mNumEdgeDirections = 3;
    out.mVolumeType = GPInstance::TRIANGLE;
    const u32 e0 = unit[4], e1 = unit[5], e2 = unit[6];
    // Bit 0x20 of the three edge codes lands in 0x20, 0x40 and 0x80, and bit 0x40 in 0x200, 0x400
    // and 0x800, so no two collide. Codes 0x20, 0x40 and 0x60 give 0xDA1 with the constant, before
    // the mesh's own 0x10 is added.
    out.mFlags = 0x101u | (e0 & 0x20u) | ((e1 & 0x20u) * 2u) | ((e2 & 0x20u) * 4u) | ((e0 & 0x40u) * 8u) |
                 ((e1 & 0x40u) * 16u) | ((e2 & 0x40u) * 32u) | (mesh.mClusterParams.mFlags & 0x10u);
    out.mEdgeData[0] = qk::collision::EdgeCodeCosine(u8(e0));
    out.mEdgeData[1] = qk::collision::EdgeCodeCosine(u8(e1));
    out.mEdgeData[2] = qk::collision::EdgeCodeCosine(u8(e2));
    out.mVolumeMethods = GPInstance::sVolumeMethods[GPInstance::TRIANGLE];
    return true;
}

// Returns the number of manifolds written. Two primitives make at most one, put in array[0]
// without consulting size, so the array needs room for one. Against a mesh the pair may come back
// with its parts swapped, and the caller must read it in that order.
u32 PhysicsCollisionUtils::ComputeContactPoints(qk::physics::Pair& pair, ContactPoints* array, u32 size,
                                                float minPadding, float fraction, float timeStep,
                                                u32* lostManifolds) {
    const Volume* va = pair.m_partA->GetVolume();
    const Volume* vb = pair.m_partB->GetVolume();
    if (!va || !vb) return 0;
    if (!IsAggregateVolume(va) && !IsAggregateVolume(vb)) {
        const qk::physics::Matrix44Affine ta = pair.m_partA->GetTransform();
        const qk::physics::Matrix44Affine tb = pair.m_partB->GetTransform();
        GPInstance ia, ib;
        va->CreateGPInstance(ia, &ta);
        vb->CreateGPInstance(ib, &tb);
        ia.mUserTag = va->GetSurface();
        ib.mUserTag = vb->GetSurface();
        const float pad = qk::physics::ComputePadding(pair.m_partA->m_body, pair.m_partB->m_body, va, vb,
                                                      minPadding, timeStep);
        return qk::collision::ComputeContactPoints(ia, ib, pad, array[0], -1.0f, 0.0f) > 0 ? 1u : 0u;
    }
    // The primitive is part A from here on, in the generator's array too.
    if (IsAggregateVolume(va)) {
        qk::physics::Part* t = pair.m_partA;
        pair.m_partA = pair.m_partB;
        pair.m_partB = t;
    }
    // The primitive's expected travel in this step; it stays zero without a body. mForce is scaled
    // by time only, with no mass term.
    Vector3 d(0.0f, 0.0f, 0.0f);
    if (const qk::physics::RigidBody* body = pair.m_partA->m_body)
        d = (body->mVel + body->mForce * timeStep) * timeStep;
    // With minPadding 0.05, fraction 0.25 and a travel of 0.4 this is 0.1; a body at rest falls
    // back to minPadding.
    const float iso = Max(minPadding, fraction * qk::math::fpu::Magnitude(d));
    return ComputeContactPointsForPrimitiveVsClusteredMesh(pair, array, size, iso, d, lostManifolds);
}

u32 PhysicsCollisionUtils::ComputeContactPointsForPrimitiveVsClusteredMesh(const qk::physics::Pair& pair,
                                                                           ContactPoints* array, u32 size,
                                                                           float iso, const Vector3& d,
                                                                           u32* lostManifolds) {
    const Volume* prim = pair.m_partA->GetVolume();
    const Volume* meshVolume = pair.m_partB->GetVolume();
    if (!prim || !IsAggregateVolume(meshVolume) || !meshVolume->aggregateData.agg ||
        meshVolume->aggregateData.agg->m_vTable->m_type != qk::collision::QKCOBJECTTYPE_CLUSTEREDMESH)
        return 0;
    const ClusteredMesh& mesh = *static_cast<const ClusteredMesh*>(meshVolume->aggregateData.agg);
    const KDTree* tree = mesh.mKDTree;
    if (!tree) return 0;

    // Only the primitive's transform is fetched. The triangles are used as stored, so the mesh's
    // part has to sit unrotated at the origin.
    const qk::physics::Matrix44Affine ta = pair.m_partA->GetTransform();
    AABBox q;
    if (!prim->GetBBox(&ta, 1, q)) return 0;
    // Each side grows by iso or by the travel towards it, whichever is larger, not by their sum.
    // With iso 0.1 and d.x 0.5, the low side moves out 0.1 and the high side 0.5.
    for (int k = 0; k < 3; ++k) {
        q.m_min[k] += Min(-iso, Min(0.0f, d[k]));
        q.m_max[k] += Max(iso, Max(0.0f, d[k]));
    }
    const float padding = Max(iso, qk::math::fpu::Magnitude(d));
    GPInstance ia;
    prim->CreateGPInstance(ia, &ta);
    const uptr primSurface = prim->GetSurface();

    u32 written = 0;
    ContactPoints spare; // where touches past the array's end are counted
    // Hands out a run of consecutive units, running on into the next cluster.
    auto walkRun = [&](u32 first, u32 count) {
        // An entry packs the cluster above a 16-bit byte offset: 0x00030015 is cluster 3, byte 21.
        // Meshes with 20-bit offsets would split wrongly here, and TrackSubsetViolation refuses
        // them.
        UnitCursor at{first >> 16, first & 0xFFFFu};
        for (u32 n = 0; n < count && at.cluster < mesh.mNumClusters; ++n) {
            const ClusteredMeshCluster& cluster = mesh.GetCluster(at.cluster);
            const u8* unit = cluster.UnitData() + at.offset;
            const u32 unitSize = UnitSize(unit);
            // The cursor moves on before the tests, so each continue below still advances; cluster
            // and unit keep pointing at the current triangle.
            at.offset += unitSize;
            if (at.offset >= cluster.unitDataSize) {
                at.cluster += 1;
                at.offset = 0;
            }
            const float g = mesh.mClusterParams.mVertexCompressionGranularity;
            const Vector3 v0 = cluster.GetVertex(unit[1], g);
            const Vector3 v1 = cluster.GetVertex(unit[2], g);
            const Vector3 v2 = cluster.GetVertex(unit[3], g);
            bool overlaps = true;
            // A cheap box test on each axis, touching included, spares most of the work for
            // triangles out of reach.
            for (int k = 0; k < 3 && overlaps; ++k) {
                const float lo = Min(v0[k], Min(v1[k], v2[k]));
                const float hi = Max(v0[k], Max(v1[k], v2[k]));
                overlaps = hi >= q.m_min[k] && lo <= q.m_max[k];
            }
            if (!overlaps) continue;
            GPInstance it;
            if (!MakeTriangleInstance(mesh, cluster, unit, it)) continue;
            // A full array does not end the walk, since later touches still have to be counted
            // when the caller asked for that.
            if (written == size) {
                if (lostManifolds &&
                    qk::collision::ComputeContactPoints(ia, it, padding, spare, -1.0f, 0.0f) > 0)
                    *lostManifolds += 1;
                continue;
            }
            // Filled in place; a miss leaves written alone, so the next triangle reuses the slot.
            ContactPoints& m = array[written];
            if (qk::collision::ComputeContactPoints(ia, it, padding, m, -1.0f, 0.0f) > 0) {
                m.userTag1 = primSurface;
                // Without the flag the unit ends at byte 6, and byte 7 would belong to whatever
                // follows it.
                m.userTag2 = (unit[0] & qk::collision::UNIT_HAS_SURFACE_ID) ? unit[7] : 0u;
                written += 1;
            }
        }
    };

    if (tree->m_numBranchNodes == 0 || !tree->m_branchNodes) {
        walkRun(0, tree->m_numEntries);
        return written;
    }
    u32 stack[KDTree::kStackSize];
    u32 top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const KDTree::BranchNode& node = tree->m_branchNodes[stack[--top]];
        const u32 k = node.m_axis;
        u32 runStart = 0, runCount = 0;
        // The two sides are tested separately, so a box may enter both, one or neither. With
        // extents 4 and 5, a box from 4.5 to 6 enters only child 1.
        if (q.m_max[k] >= node.m_extents[1]) {
            const KDTree::NodeRef& c = node.m_childRefs[1];
            if (c.m_content == KDTree::BRANCH_NODE) {
                if (top < KDTree::kStackSize) stack[top++] = c.m_index;
            } else {
                runStart = c.m_index;
                runCount = c.m_content;
            }
        }
        if (q.m_min[k] <= node.m_extents[0]) {
            const KDTree::NodeRef& c = node.m_childRefs[0];
            if (c.m_content == KDTree::BRANCH_NODE) {
                if (top < KDTree::kStackSize) stack[top++] = c.m_index;
            } else {
                // Sibling leaves hold adjacent entries: one run covers both.
                runStart = c.m_index;
                // Child 1 was handled first, so its count is already in and only the start moves
                // back. A left leaf of 3 units and a right one of 2 become one run of 5 from the
                // left's entry. This relies on the adjacency that TrackSubsetViolation checks.
                runCount += c.m_content;
            }
        }
        if (runCount) walkRun(runStart, runCount);
    }
    return written;
}
