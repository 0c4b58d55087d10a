// Translucent geometry collected by the track passes and drawn back to front
// at the end of a viewport's pass, in a vector of fixed capacity that lives
// inside the race renderer: collecting never allocates.
#pragma once

#include "types.h"

struct TMGeom_T;

struct AlphaGeometry_t {
    const TMGeom_T* pGeom;
    f32 fZDist;      // view-space z of the geometry's bounding-sphere centre
    u32 eGxClipMode; // 0 clipping on, 1 off
    u32 uAlpha;      // 0 to 255
};

class AlphaGeometryVector {
  public:
    static constexpr u32 kCapacity = 128;

    u32 size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    bool full() const { return mCount == kCapacity; }
    u32 capacity() const { return kCapacity; }
    void clear() { mCount = 0; }
    // False, and nothing stored, when the vector is full.
    bool push_back(const AlphaGeometry_t& item) {
        if (mCount == kCapacity) return false;
        mItems[mCount++] = item;
        return true;
    }
    AlphaGeometry_t* begin() { return mItems; }
    AlphaGeometry_t* end() { return mItems + mCount; }
    AlphaGeometry_t& operator[](u32 i) { return mItems[i]; }

  private:
    AlphaGeometry_t mItems[kCapacity] = {};
    u32 mCount = 0;
};
