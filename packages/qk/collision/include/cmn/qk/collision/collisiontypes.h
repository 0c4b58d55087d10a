// Types every collision unit shares.
#pragma once

#include "types.h"
#include "qk/math/fpu/fpu.h"

namespace qk {
namespace collision {

typedef math::fpu::Vector3Template<float> Vector3;
typedef math::fpu::Matrix44AffineTemplate<float> Matrix44;

// The bounding box's policy carries no data.
struct AABBoxMemoryDumpPolicy {};
typedef math::fpu::AABBoxTemplate<Matrix44, Vector3, AABBoxMemoryDumpPolicy> AABBox;

// Tolerances shared by the collision units.
constexpr float kEpsilon = 1.1920929e-07f;        // lengths, parallelism, identity
constexpr float kDivisionGuard = 2.938736e-39f;   // 2^-128, before dividing
constexpr float kSmallestNormal = 1.1754944e-38f; // before normalising

} // namespace collision
} // namespace qk
