// What a line-segment test reports, and the reference to the volume hit.
#pragma once

#include "qk/collision/volume.h"

namespace qk {
namespace collision {

class VolRef {
  public:
    VolRef() : volume(nullptr), tm(nullptr), tmContents(), bBox(), tag(0), numTagBits(0), owner(nullptr) {}
    VolRef(const VolRef& other) { *this = other; }
    // Copied whole, the matrix pointer aimed at this record's own copy.
    VolRef& operator=(const VolRef& other) {
        volume = other.volume;
        tmContents = other.tmContents;
        tm = other.tm ? &tmContents : nullptr;
        bBox = other.bBox;
        tag = other.tag;
        numTagBits = other.numTagBits;
        owner = other.owner;
        return *this;
    }

    const Volume* volume;
    const Matrix44* tm; // null or &tmContents
    Matrix44 tmContents;
    AABBox bBox;
    u32 tag;
    u8 numTagBits;
    // The input volume the reference descends from, so a line result names
    // its owner even when a later input was taken meanwhile.
    const Volume* owner;
};

class VolumeLineSegIntersectResult {
  public:
    const Volume* v;
    Vector3 position; // on the volume's surface, the segment's fatness taken off
    Vector3 normal;   // unit, facing where the segment came from
    Vector3 volParam;
    float lineParam; // fraction of the whole segment, 0 at its start
    VolRef vRef;
};

} // namespace collision
} // namespace qk
