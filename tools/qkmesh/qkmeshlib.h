// The mesh cooker: a triangle soup with surface ids into a clustered mesh
// (kd-tree over the triangles, units in leaf order, clusters of at most 255
// vertices), written as a physics archive; and the reading back of one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qkarchivelib.h"
#include "serialization/archive/meshreader.h"

namespace qkmesh {

using qk::collision::Vector3;

struct Triangle {
    Vector3 v[3];
    u8 surface;
};
using Soup = std::vector<Triangle>;

struct CookOptions {
    u32 fileVersion = 2;
    u32 vertexMode = 0; // 0 floats, 1 bases and 16-bit offsets, 2 integers
    float granularity = 0.01f;
    bool twoSided = false;
    bool quads = false; // pair near-coplanar neighbours into quad units
    u32 objectVersion = 2;
    u32 leafSize = 8;
};

// A native mesh in its own block.
struct CookedMesh {
    std::vector<u8> storage; // 16-aligned inside
    qk::collision::ClusteredMesh* mesh = nullptr;
    u32 blockSize = 0;
    std::vector<u32> decodedToTriangle; // triangle number in Decode's order -> soup index
    u32 treeDepth = 0;
};

// Parses OBJ text: v, f (triangulated as a fan, negative indices allowed),
// usemtl naming a number 0-255 sets the surface of the faces after it.
bool ParseObj(const std::string& text, Soup& out, std::string& error);

// Cooks the soup; false with a reason when it cannot be represented.
bool Cook(const Soup& soup, const CookOptions& options, CookedMesh& out, std::string& error);
// The archive bytes of a cooked mesh.
std::vector<u8> WriteArchive(const CookedMesh& cooked, const CookOptions& options);
// Reads the first clustered mesh of an archive into out (checked).
bool ReadArchive(const std::vector<u8>& bytes, CookedMesh& out, std::string& error);

// The edge code of a dihedral cosine: the largest code whose cosine is not
// above it (0 when none is).
u8 EdgeCodeFor(float cosine);

// Seeded soups: a flat grid, a ramp with a crest, a valley, a banked oval
// track with walls (about 2 * segments * (across + 2 * wallRows) triangles).
Soup GridSoup(u32 n, float cell, u32 seed);
Soup CrestSoup(u32 n, float cell, float angleDegrees);
Soup ValleySoup(u32 n, float cell, float angleDegrees);
Soup OvalSoup(u32 segments, u32 across, u32 seed);

// Every triangle of a cooked mesh as a soup, in unit order.
Soup Decode(const CookedMesh& cooked);

} // namespace qkmesh
