// The box: half extents hx, hy, hz about the volume's origin, rounded by
// radius.
#pragma once

#include "qk/collision/primitiveentries.h"

namespace qk {
namespace collision {

struct BoxVolume {
    QKC_VOLUME_TABLE_ENTRIES;
};

// A box instance: mPos the centre, mFaceNormals and mEdgeDirections the three
// axes, mDimensions the half extents, mFatness the rounding.
struct GPBox {
    // The face, edge or corner of the core box furthest along dir; ccw picks
    // the winding of a face's sides.
    QKC_INSTANCE_METHODS;
};

extern const Volume::VTable globalBoxVTable;

} // namespace collision
} // namespace qk
