// The k-d tree and clustered-mesh bodies of a physics archive, read into
// native objects (host byte order, host pointers) and checked before use.
#pragma once

#include "qk/collision/clusteredmesh.h"
#include "qk/core/resource/resourceallocator.h"
#include "serialization/archive/binaryarchive.h"

namespace Zo {
namespace Physics {

// A k-d tree body into tree, whose branch array holds maxNodes nodes.
bool ReadKDTree(Serialization::basic_binary_stream_iarchive& ar, qk::collision::KDTree& tree, u32 maxNodes);

struct ClusteredMeshRecord {
    qk::collision::ClusteredMesh* mesh; // null when refused
    qk::Resource resource;              // its block (free with the allocator)
    u32 blockSize;
    u32 id;
    u32 objectVersion;
};

// A clustered-mesh body (after its record header): wrapper ver, descriptor,
// id, object of version 0 to 2. The mesh is created through the allocator
// with the descriptor's limits; offsets of clusters, given in the console's
// layout, are rebased on the first into the host block and checked, and the
// whole mesh is validated. A refused body frees its block and answers false.
bool ReadClusteredMesh(Serialization::basic_binary_stream_iarchive& ar, qk::IResourceAllocator& allocator,
                       ClusteredMeshRecord& out);

} // namespace Physics
} // namespace Zo
