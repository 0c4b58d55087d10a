// Records shared by the simulation, the jacobian builders and the assembly
// definitions: body states, inertia, joint and drive frames, limits and
// dynamics. The caller owns every one of them; bodies, joints and drives keep
// pointers to them.
#pragma once

#include "qk/core/resource/resource.h"
#include "qk/math/fpu/fpu.h"
#include "types.h"

namespace qk {
namespace physics {

typedef math::fpu::Vector3Template<float> Vector3;
typedef math::fpu::QuaternionTemplate<float> Quaternion;
typedef math::fpu::Matrix33Template<float> Matrix33;
typedef math::fpu::Matrix44AffineTemplate<float> Matrix44Affine;

class Simulation;
struct RigidBody;
struct Joint;
struct Drive;

// A body's list and its spy flag.
enum BodyState : u32 {
    FREE_BODY = 0,
    STATIC_BODY = 1,
    FROZEN_BODY = 2,
    ACTIVE_BODY = 4,
    STATE_FILTER = 7,
    SPY_BODY = 8,
};

// Which constraint kinds are reported after a step.
enum SpyingFlag : u32 {
    SPY_NOTHING = 0,
    SPY_JOINTS = 0x1,
    SPY_DRIVES = 0x2,
    SPY_CONTACTS = 0x4,
};

// Mass properties in the body frame.
struct Inertia {
    Vector3 mInvTens; // inverse principal moments
    float mInvMass;
    float mSpherical; // weight of the angular term of the energy measure
    float mMaxVelocity;
    float mMaxOmega;
    float mLinearDrag; // per second
    float mAngularDrag;
};

enum SwingType : u32 {
    SWING_LOCKED = 0,
    SWING_CONE = 1,
    SWING_HINGE = 2,
    SWING_AXLE = 3,
    SWING_FREE = 4,
};

enum TwistType : u32 {
    TWIST_LOCKED = 0,
    TWIST_ARC = 1,
    TWIST_FREE = 2,
};

enum DriveType : u32 {
    NO_DRIVE = 0,
    SOFT_DRIVE = 1,
    HARD_DRIVE = 2,
};

// Size rounded up to 16 with alignment 16, the element rule of the assembly
// and archive arrays.
template <typename T> inline ResourceDescriptor ElementDescriptor16() {
    return ResourceDescriptor(AlignOffset(u32(sizeof(T)), 16), 16);
}

// Joint frame on each body (orientation and anchor in the body's frame) and
// the limit frame on body B.
struct JointFrames {
    Quaternion mQuatA;
    Vector3 mPosA;
    Quaternion mQuatB;
    Vector3 mPosB;
    Quaternion mQuatL;

    static ResourceDescriptor GetResourceDescriptor() { return ElementDescriptor16<JointFrames>(); }
};

struct JointLimits {
    Vector3 mPprism; // half-widths of the allowed anchor offset, limit-frame axes
    Vector3 mVprism; // largest relative anchor speed per axis
    float mVtwist;
    float mVswing;
    float mSwinga;
    float mTwista;
    float mSwingc; // cosine of the swing limit
    float mTwistc; // cosine of the twist limit
    SwingType mSwingf;
    TwistType mTwistf;

    static ResourceDescriptor GetResourceDescriptor() { return ElementDescriptor16<JointLimits>(); }
};

struct DriveFrames {
    Quaternion mQuatA;
    Vector3 mPosA;
    Quaternion mQuatB;
    Vector3 mPosB;

    static ResourceDescriptor GetResourceDescriptor() { return ElementDescriptor16<DriveFrames>(); }
};

struct DriveDynamics {
    struct Params {
        float mSpring;
        float mDamping;
        float mStrength;
        DriveType mType;
    };
    Params mLinear;
    Params mAngular;

    // Its own size, not rounded.
    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(DriveDynamics)), 16);
    }
};

} // namespace physics
} // namespace qk
