// Contact manifolds of one pair of parts that is not an aggregate pair: two
// primitives through the middleware's primitive routine, or a primitive
// against the track's clustered mesh through the game's own fast path,
// which sweeps the primitive's box over the step, walks the mesh's k-d tree
// and builds each triangle's instance straight from the packed cluster
// bytes. The fast path reads the track subset the assembly factory admits
// (float clusters, triangle units with edge codes and one-byte surface ids)
// and takes the mesh's vertices as world coordinates: the caller sends it
// only meshes placed at the identity.
#pragma once

#include "qk/collision/clusteredmesh.h"
#include "qk/collision/contactpoints.h"
#include "qk/physics/pair.h"
#include "types.h"

class PhysicsCollisionUtils {
  public:
    typedef qk::collision::GPInstance::ContactPoints ContactPoints;

    // Manifolds written from the start of the array. A pair whose part A is
    // the mesh is exchanged in place. Triangles that touch after the array
    // is full are added to *lostManifolds when it is given.
    static u32 ComputeContactPoints(qk::physics::Pair& pair, ContactPoints* contactPointsArray,
                                    u32 contactPointsArraySize, float minPadding, float bouncePaddingFraction,
                                    float timeStep, u32* lostManifolds = nullptr);
    // Part A the primitive, part B the mesh.
    static u32 ComputeContactPointsForPrimitiveVsClusteredMesh(
        const qk::physics::Pair& pair, ContactPoints* contactPointsArray, u32 contactPointsArraySize,
        float isotropicPadding, const qk::collision::Vector3& directionalPadding,
        u32* lostManifolds = nullptr);

    // The triangle instance of the unit at the given bytes of a cluster; false
    // (nothing usable) for a unit with no area or a zero-length edge.
    static bool MakeTriangleInstance(const qk::collision::ClusteredMesh& mesh,
                                     const qk::collision::ClusteredMeshCluster& cluster, const u8* unit,
                                     qk::collision::GPInstance& out);
};
