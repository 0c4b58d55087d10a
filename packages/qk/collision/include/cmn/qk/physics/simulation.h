// The rigid-body simulation: one caller-supplied block holding the
// simulation, the per-body reaction records, the bodies, joints and drives on
// circular lists by state, and the step that builds the constraint records
// in an attached workspace, solves them and integrates the active bodies.
#pragma once

#include "qk/physics/jacobians.h"

namespace qk {
namespace physics {

// Displacement corrections of one step: m_plin and m_pang change position and
// velocity, m_vlin and m_vang position only. Each vector fills a quad whose
// last word stays 0, so the contact solve reads and writes whole quads.
struct alignas(16) ReactionForces {
    Vector3 m_plin;
    float m_pad0;
    Vector3 m_vlin;
    float m_pad1;
    Vector3 m_pang;
    float m_pad2;
    Vector3 m_vang;
    float m_pad3;

    // Its size rounded up to 32, alignment 32.
    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(AlignOffset(u32(sizeof(ReactionForces)), 32), 32);
    }
};

struct RigidBody {
    Quaternion mQuat;
    Vector3 mCom;
    u32 mId; // slot, also the index of its ReactionForces record
    Vector3 mVel;
    RigidBody* mRight;
    Vector3 mOmega;
    RigidBody* mLeft;
    Vector3 mRi;
    Simulation* mStasis;
    Vector3 mUp;
    Inertia* mInertia; // null for a static body
    Vector3 mAt;
    u32 mTag;
    Vector3 mIfull; // world inverse inertia (xx, xy, xz)
    float mInvm;
    Vector3 mIsplt; // world inverse inertia (zz, yy, yz)
    u32 mState;     // BodyState and SPY_BODY
    Vector3 mForce; // linear acceleration for the next step
    float mKine;
    Vector3 mTorque; // angular acceleration for the next step
    u32 mCool;

    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(RigidBody)), 16);
    }
    Matrix44Affine GetTransform() const { return Matrix44Affine(mRi, mUp, mAt, mCom); }
    u32 GetCoolDown() const { return mCool; }
    // Integrates this active body over its simulation's step.
    void DynamicUpdate();
};

// The host keeps pointers in joints and drives, so their alignment is at
// least a pointer's.
constexpr u32 kLinkAlignment = alignof(void*) > 4 ? u32(alignof(void*)) : 4u;

struct Joint {
    JointFrames* m_skel;
    JointLimits* m_limit;
    Joint* m_right;
    Joint* m_left;
    RigidBody* m_bodyA;
    RigidBody* m_bodyB;
    u32 m_tag;
    u32 m_spy;

    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(Joint)), kLinkAlignment);
    }
};

struct Drive {
    DriveFrames* m_skel;
    DriveDynamics* m_crtl;
    Drive* m_right;
    Drive* m_left;
    RigidBody* m_bodyA;
    RigidBody* m_bodyB;
    u32 m_tag;
    u32 m_spy;

    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(Drive)), kLinkAlignment);
    }
};

class Simulation {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 max_bodies, u32 max_joints, u32 max_drives);
    static Simulation* Initialize(const Resource& resource, u32 max_bodies, u32 max_joints, u32 max_drives);
    u32 SetWorkspace(const SimulationWorkspace* data, u32 max_joints, u32 max_drives, u32 max_contacts);
    u32 SimulationUpdate(float dt);

    RigidBody* AddRigidBody(const Matrix44Affine& transform, Inertia* inertia, BodyState state);
    void RemoveRigidBody(RigidBody* body);
    void ActivateRigidBody(RigidBody* body);
    void FreezeRigidBody(RigidBody* body);
    Joint* AddJoint(RigidBody* first, RigidBody* second, JointFrames* frames, JointLimits* limits);
    void RemoveJoint(Joint* joint);
    Drive* AddDrive(RigidBody* first, RigidBody* second, DriveFrames* frames, DriveDynamics* dynamics);
    void RemoveDrive(Drive* drive);

    // The five pipelines, by the kinds present: contacts; joints; contacts
    // and joints; drives; drives with anything else.
    void Anubis_Pipeline();
    void Osiris_Pipeline();
    void Amun_Pipeline();
    void Isis_Pipeline();
    void Horus_Pipeline();
    void SpyContactJacobians();
    void SpyJointJacobians();
    void SpyDriveJacobians();

    RigidBody* m_RB_Stack;
    Joint* m_JT_Stack;
    Drive* m_DR_Stack;
    ReactionForces* m_RF_Stack;
    ContactJacobian* m_CJ_Stack;
    JointJacobian* m_JJ_Stack;
    DriveJacobian* m_DJ_Stack;
    RigidBody* m_FreeRB_Anchor;
    RigidBody* m_StaticRB_Anchor;
    RigidBody* m_FrozenRB_Anchor;
    RigidBody* m_ActiveRB_Anchor;
    Joint* m_FreeJT_Anchor;
    Joint* m_ActiveJT_Anchor;
    Drive* m_FreeDR_Anchor;
    Drive* m_ActiveDR_Anchor;
    u32 m_FreeRB_Count;
    u32 m_StaticRB_Count;
    u32 m_FrozenRB_Count;
    u32 m_ActiveRB_Count;
    u32 m_FreeJT_Count;
    u32 m_ActiveJT_Count;
    u32 m_FreeDR_Count;
    u32 m_ActiveDR_Count;
    u32 m_JT_Stride;
    u32 m_DR_Stride;
    u32 m_CT_Count;
    u32 m_CS_Count;
    u32 m_JS_Count;
    u32 m_DS_Count;
    u32 m_JT_Count;
    u32 m_DR_Count;
    u32 m_CT_Max;
    u32 m_JT_Max;
    u32 m_DR_Max;
    u32 m_RF_Max;
    Vector3 m_Gravity;
    float m_TimeStep;
    float m_Frequency;
    u32 m_CoolDown;
    float m_MinEnergy;
    u32 m_MaxIteration;
    u32 m_SpyFlag; // SpyingFlag bits
    u32 m_simulationSize;
    u32 m_workspaceSize;
    SimulationWorkspace* m_workspace;
};

// The symmetric world inverse inertia sum over k of inv[k] * a_k a_k^T for the
// axes a_0..a_2, stored as full = (xx, xy, xz) and split = (zz, yy, yz).
void WorldInverseInertia(const Vector3& inv, const Vector3& ri, const Vector3& up, const Vector3& at,
                         Vector3* full, Vector3* split);

} // namespace physics
} // namespace qk
