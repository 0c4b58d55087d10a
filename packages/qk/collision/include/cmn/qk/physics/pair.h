// A candidate pair of parts as the contact generator sees it, the frame of a
// part, and the collision padding that follows the bodies' motion over a
// step.
#pragma once

#include "qk/physics/assembly.h"

namespace qk {
namespace physics {

class Pair {
  public:
    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(Pair)), kPairAlignment);
    }
    physics::Part* GetPartA() const { return m_partA; }
    physics::Part* GetPartB() const { return m_partB; }
    u32 GetIndex() const { return m_index; }
    u32 GetFlags() const { return m_flags; }

    physics::Part* m_partA;
    physics::Part* m_partB;
    u32 m_index; // the pair's cache record
    u32 m_flags; // bit 0: the cache may not be reused
};

// The part's frame on a body: its offset first, then the body's transform.
inline Matrix44Affine GetPartTM(const Matrix44Affine& bodytm, const Matrix44Affine* inverseBodyLTM) {
    return inverseBodyLTM ? math::fpu::Mult(*inverseBodyLTM, bodytm) : bodytm;
}

// Sums of absolute components rather than lengths, so no square roots: the
// padding only has to cover the motion, not measure it.
float ComputePadding(const RigidBody* a, const RigidBody* b, const collision::Volume* va,
                     const collision::Volume* vb, const float& minPadding, const float& timeStep);
float ComputePaddingForPart(const physics::Part& part, const float& minPadding, const float& timeStep);

} // namespace physics
} // namespace qk
