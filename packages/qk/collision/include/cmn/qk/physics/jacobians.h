// Constraint records of one simulation step. Every record is a run of quads
// (a three-vector and one 32-bit word, or a host pointer where the record
// keeps an address); the field order is the format. A contact slot first
// holds the Contact the producer writes and is then rebuilt in place into a
// ContactJacobian; after the step the spies write their reports over the
// front of each stack.
#pragma once

#include "qk/physics/physicstypes.h"

namespace qk {
namespace physics {

// A contact point as the producer writes it into a slot of the contact stack.
// mRi points from body B towards body A, mAt = mRi x mUp, and
// (mPosB - mPosA) . mRi is the penetration depth.
struct alignas(16) Contact {
    Vector3 mPosA;
    RigidBody* mBodyA;
    Vector3 mPosB;
    RigidBody* mBodyB;
    Vector3 mRi;
    float mRes;
    Vector3 mUp;
    float mMus;
    Vector3 mAt;
    float mMud;
    Vector3 mVel; // point on B minus point on A
    u32 mTag;
    float m_pad[40]; // the room of the jacobian built over it
};

// Three rows (normal, two friction axes) between slot a (active) and slot b.
struct alignas(16) ContactJacobian {
    Vector3 m_ra;
    u32 m_ia;
    Vector3 m_rb;
    u32 m_ib;
    Vector3 m_CT_ri;
    u32 m_nb; // bit 0: slot b takes part; bit 3: a body carries SPY_BODY
    Vector3 m_CT_up;
    float m_mus;
    Vector3 m_CT_at;
    float m_mud;
    Vector3 m_Pos_Imp;
    float m_Pst_Imp;
    Vector3 m_Pos_Lim;
    float m_dist;
    Vector3 m_C_ri;
    u32 m_tag;
    Vector3 m_C_up;
    RigidBody* m_bodya;
    Vector3 m_C_at;
    RigidBody* m_bodyb;
    Vector3 m_IRAC_ri;
    float m_ima;
    Vector3 m_IRAC_up;
    u32 m_pad0;
    Vector3 m_IRAC_at;
    u32 m_pad1;
    Vector3 m_IRBC_ri;
    float m_imb;
    Vector3 m_IRBC_up;
    u32 m_pad2;
    Vector3 m_IRBC_at;
    u32 m_pad3;

    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(ContactJacobian)), 16);
    }
    // Rewrites the Contact held in this slot into the jacobian.
    void Build(Simulation* sim);
};

// Three linear rows along the limit frame and three angular rows (twist,
// swing, neutral), each with an upper and a lower measure.
struct alignas(16) JointJacobian {
    Vector3 m_ra;
    u32 m_ia;
    Vector3 m_rb;
    u32 m_ib;
    Vector3 m_LT_ri;
    float m_Pos_X_Max;
    Vector3 m_TT_ri;
    float m_Pos_X_Min;
    Vector3 m_LT_up;
    float m_Pos_Y_Max;
    Vector3 m_TT_up;
    float m_Pos_Y_Min;
    Vector3 m_LT_at;
    float m_Pos_Z_Max;
    Vector3 m_TT_at;
    float m_Pos_Z_Min;
    Vector3 m_Pos_Imp;
    float m_Ang_X_Min;
    Vector3 m_Ang_Imp;
    float m_Ang_Y_Min;
    float m_Ang_X_Max;
    float m_Ang_Y_Max;
    float m_Ang_Z_Max;
    float m_Ang_Z_Min;
    Vector3 m_L_ri;
    u32 m_nb; // bit 0: second body takes part; bit 1: spied
    Vector3 m_L_up;
    Joint* m_joint;
    Vector3 m_L_at;
    float m_ima;
    Vector3 m_T_ri;
    u32 m_pad0;
    Vector3 m_T_up;
    u32 m_pad1;
    Vector3 m_T_at;
    u32 m_pad2;
    Vector3 m_InvInA_ri;
    u32 m_pad3;
    Vector3 m_InvInA_up;
    u32 m_pad4;
    Vector3 m_InvInA_at;
    u32 m_pad5;
    Vector3 m_InvInB_ri;
    float m_imb;
    Vector3 m_InvInB_up;
    u32 m_pad6;
    Vector3 m_InvInB_at;
    u32 m_pad7;

    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(JointJacobian)), 16);
    }
    void Build(const Joint& jtx, Simulation* sim);
};

// Three linear and three angular rows that pull two frames together, each
// with a target offset, a relaxation factor per group and an impulse bound.
struct alignas(16) DriveJacobian {
    Vector3 m_ra;
    u32 m_ia;
    Vector3 m_rb;
    u32 m_ib;
    Vector3 m_LT_ri;
    float m_Pos_Off_X;
    Vector3 m_TT_ri;
    float m_Ang_Off_X;
    Vector3 m_LT_up;
    float m_Pos_Off_Y;
    Vector3 m_TT_up;
    float m_Ang_Off_Y;
    Vector3 m_LT_at;
    float m_Pos_Off_Z;
    Vector3 m_TT_at;
    float m_Ang_Off_Z;
    Vector3 m_Pos_Imp;
    float m_lindyn;
    Vector3 m_Ang_Imp;
    float m_angdyn;
    float m_Pos_Lim_X;
    float m_Pos_Lim_Y;
    float m_Pos_Lim_Z;
    float m_Ang_Lim_X;
    Vector3 m_L_ri;
    u32 m_nb; // bit 0: slot b takes part; bit 1: spied
    Vector3 m_L_up;
    float m_Ang_Lim_Y;
    Vector3 m_L_at;
    float m_Ang_Lim_Z;
    Vector3 m_T_ri;
    float m_ima;
    Vector3 m_T_up;
    u32 m_pad0;
    Vector3 m_T_at;
    Drive* m_drive;
    Vector3 m_InvInA_ri;
    u32 m_pad1;
    Vector3 m_InvInA_up;
    u32 m_pad2;
    Vector3 m_InvInA_at;
    u32 m_pad3;
    Vector3 m_InvInB_ri;
    float m_imb;
    Vector3 m_InvInB_up;
    u32 m_pad4;
    Vector3 m_InvInB_at;
    u32 m_pad5[5];

    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(DriveJacobian)), 16);
    }
    void Build(const Drive& drv, Simulation* sim);
};

// Spy reports, written over the front of their stacks after a step. Forces
// are position impulses times the step frequency squared.
struct ContactSpy {
    Matrix44Affine mFrame; // normal, friction axes, contact point
    Vector3 mNimp;
    Vector3 mFric;
    RigidBody* mBodyA;
    RigidBody* mBodyB;
    u32 mTag;
};

struct JointSpy {
    Vector3 mLstress;
    Vector3 mAstress;
    Joint* mJoint;
    u32 mTag;
};

struct DriveSpy {
    Vector3 mLstress;
    Vector3 mAstress;
    float mLindst; // distance between the two anchors
    float mAngdst; // |1 - qa . qb|
    Drive* mDrive;
    u32 mTag;
};

// A contact is rebuilt in its own slot, and report i only ever covers bytes of
// records 0..i, which the spy has read before writing it.
static_assert(sizeof(Contact) <= sizeof(ContactJacobian), "a contact fits its jacobian slot");
static_assert(sizeof(ContactSpy) <= sizeof(ContactJacobian), "contact report within its record");
static_assert(sizeof(JointSpy) <= sizeof(JointJacobian), "joint report within its record");
static_assert(sizeof(DriveSpy) <= sizeof(DriveJacobian), "drive report within its record");
static_assert(sizeof(ContactJacobian) % 16 == 0 && sizeof(JointJacobian) % 16 == 0 &&
                  sizeof(DriveJacobian) % 16 == 0,
              "records are whole quads");

// The block that holds the joint, drive and contact stacks, in that order.
class SimulationWorkspace {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 max_joints, u32 max_drives, u32 max_contacts);
    static SimulationWorkspace* Initialize(const Resource& resource, u32 max_joints, u32 max_drives,
                                           u32 max_contacts);
};

} // namespace physics
} // namespace qk
