// Collision padding from the bodies' predicted motion over one step.
#include "qk/collision/volume.h"
#include "qk/physics/pair.h"

namespace qk {
namespace physics {

namespace {

using math::fpu::Abs;
using math::fpu::Max;
using math::fpu::Min;

// Never less than the true length, and needs no root: (3,4,0) gives 7 where the length is 5.
float AbsSum(const Vector3& v) {
    return Abs(v.x) + Abs(v.y) + Abs(v.z);
}

// The inertia record is required because both terms read their speed limits from it.
bool Contributes(const RigidBody* body) {
    return body && (body->mState & STATE_FILTER) == ACTIVE_BODY && body->mInertia;
}

float LinearTerm(const RigidBody* body, float dt) {
    if (!Contributes(body)) return 0.0f;
    const Vector3 dx = (body->mVel + body->mForce * dt) * dt;
    // Bounded by the distance the body can cover at its maximum speed.
    return Min(AbsSum(dx), dt * body->mInertia->mMaxVelocity);
}

// Half the box diagonal's extent times the rotation, the rotation capped at
// one radian's worth.
float AngularTerm(const RigidBody* body, const collision::Volume* volume, float dt) {
    if (!Contributes(body)) return 0.0f;
    const Vector3 dTheta = (body->mOmega + body->mTorque * dt) * dt;
    // A box diagonal of (2,2,2) sums to 6, so a rotation of 0.1 gives 0.5 * 6 * 0.1 = 0.3.
    const float rot = Min(Min(AbsSum(dTheta), dt * body->mInertia->mMaxOmega), 1.0f);
    return 0.5f * AbsSum(volume->GetBBoxDiag()) * rot;
}

} // namespace

float ComputePadding(const RigidBody* a, const RigidBody* b, const collision::Volume* va,
                     const collision::Volume* vb, const float& minPadding, const float& timeStep) {
    const float lin = LinearTerm(a, timeStep) + LinearTerm(b, timeStep);
    const float ang = AngularTerm(a, va, timeStep) + AngularTerm(b, vb, timeStep);
    // The larger term wins; they aren't added. Linear terms of 0.1 and 0.2 with an angular sum of
    // 0.05 give 0.3, unless minPadding is larger.
    return Max(Max(lin, ang), minPadding);
}

float ComputePaddingForPart(const physics::Part& part, const float& minPadding, const float& timeStep) {
    const RigidBody* body = part.GetBody();
    // A part without a body gets minPadding, or zero if that is negative.
    return Max(Max(LinearTerm(body, timeStep), AngularTerm(body, part.GetVolume(), timeStep)), minPadding);
}

} // namespace physics
} // namespace qk
