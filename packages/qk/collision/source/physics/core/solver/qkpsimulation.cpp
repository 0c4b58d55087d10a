// The simulation's block, its lists of bodies, joints and drives, the
// workspace hand-over and the step: build every constraint record, run the
// one pipeline that fits the kinds present, integrate the active bodies and
// run the spies.
#include "qk/physics/simulation.h"

#include <cstring>

#include "solverutil.h"

namespace qk {
namespace physics {

namespace {

// Byte offsets from the start of the simulation's block, where the Simulation object itself sits:
// reaction forces, then body, joint and drive records, with end as the total size.
struct Layout {
    u32 rf, rb, jt, dr, end;
};

// GetResourceDescriptor and Initialize both use this, so the size asked for matches the places
// used as long as both get the same limits. Each offset is rounded up to its record type's
// alignment first; offset 200 with alignment 16 becomes 208.
Layout ComputeLayout(u32 max_bodies, u32 max_joints, u32 max_drives) {
    Layout l;
    const ResourceDescriptor rf = ReactionForces::GetResourceDescriptor();
    const ResourceDescriptor rb = RigidBody::GetResourceDescriptor();
    const ResourceDescriptor jt = Joint::GetResourceDescriptor();
    const ResourceDescriptor dr = Drive::GetResourceDescriptor();
    u32 o = u32(sizeof(Simulation));
    l.rf = AlignOffset(o, rf.m_baseResourceDescriptors[0].m_alignment);
    o = l.rf + max_bodies * rf.m_baseResourceDescriptors[0].m_size;
    l.rb = AlignOffset(o, rb.m_baseResourceDescriptors[0].m_alignment);
    // The 4 extra body records are the list anchors; the 2 extra joint and drive records below
    // serve the same purpose.
    o = l.rb + (max_bodies + 4) * rb.m_baseResourceDescriptors[0].m_size;
    l.jt = AlignOffset(o, jt.m_baseResourceDescriptors[0].m_alignment);
    o = l.jt + (max_joints + 2) * jt.m_baseResourceDescriptors[0].m_size;
    l.dr = AlignOffset(o, dr.m_baseResourceDescriptors[0].m_alignment);
    l.end = l.dr + (max_drives + 2) * dr.m_baseResourceDescriptors[0].m_size;
    return l;
}

// Circular doubly linked lists with an anchor record as head; records join
// at the tail, before the anchor.
template <typename T, T* T::*Right, T* T::*Left> struct Links {
    // An empty list is an anchor linked to itself, so linking needs no null checks and a walk ends
    // when it is back at the anchor.
    static void MakeEmpty(T* anchor) {
        anchor->*Right = anchor;
        anchor->*Left = anchor;
    }
    // Needs no knowledge of which list r is in. The links of r itself stay stale, so callers
    // append r to another list afterwards, and they adjust the list counts themselves.
    static void Unlink(T* r) {
        (r->*Left)->*Right = r->*Right;
        (r->*Right)->*Left = r->*Left;
    }
    // On an empty list, last is the anchor itself, so the final two writes point both of its links
    // at r.
    static void Append(T* anchor, T* r) {
        T* last = anchor->*Left;
        r->*Left = last;
        r->*Right = anchor;
        last->*Right = r;
        anchor->*Left = r;
    }
};
typedef Links<RigidBody, &RigidBody::mRight, &RigidBody::mLeft> BodyLinks;
typedef Links<Joint, &Joint::m_right, &Joint::m_left> JointLinks;
typedef Links<Drive, &Drive::m_right, &Drive::m_left> DriveLinks;

u32 Round16(u32 n) {
    return AlignOffset(n, 16);
}

} // namespace

// Rotates the diagonal body-space inverse inertia into world axes by summing inv times the outer
// product of each axis with itself. The result is symmetric, so six values are enough: full takes
// xx, xy, xz and split takes zz, yy, yz, the order InvInertiaMul reads. With identity axes, full
// is (inv.x, 0, 0) and split is (inv.z, inv.y, 0).
void WorldInverseInertia(const Vector3& inv, const Vector3& ri, const Vector3& up, const Vector3& at,
                         Vector3* full, Vector3* split) {
    const float xx = inv.x * ri.x * ri.x + inv.y * up.x * up.x + inv.z * at.x * at.x;
    const float xy = inv.x * ri.x * ri.y + inv.y * up.x * up.y + inv.z * at.x * at.y;
    const float xz = inv.x * ri.x * ri.z + inv.y * up.x * up.z + inv.z * at.x * at.z;
    const float yy = inv.x * ri.y * ri.y + inv.y * up.y * up.y + inv.z * at.y * at.y;
    const float yz = inv.x * ri.y * ri.z + inv.y * up.y * up.z + inv.z * at.y * at.z;
    const float zz = inv.x * ri.z * ri.z + inv.y * up.z * up.z + inv.z * at.z * at.z;
    *full = Vector3(xx, xy, xz);
    *split = Vector3(zz, yy, yz);
}

ResourceDescriptor Simulation::GetResourceDescriptor(u32 max_bodies, u32 max_joints, u32 max_drives) {
    return ResourceDescriptor(ComputeLayout(max_bodies, max_joints, max_drives).end, 128);
}

// Returns null for a null block. The limits must equal those given to GetResourceDescriptor,
// because the records are placed by recomputing the same layout.
Simulation* Simulation::Initialize(const Resource& resource, u32 max_bodies, u32 max_joints, u32 max_drives) {
    u8* block = static_cast<u8*>(resource.GetBlock());
    if (!block) return nullptr;
    const Layout l = ComputeLayout(max_bodies, max_joints, max_drives);
    Simulation* s = reinterpret_cast<Simulation*>(block);
    // Zeroing leaves every active, static and frozen count at 0, and the workspace capacities too,
    // so only the free counts need a value below.
    std::memset(static_cast<void*>(s), 0, sizeof(Simulation));

    s->m_RF_Stack = reinterpret_cast<ReactionForces*>(block + l.rf);
    s->m_RF_Max = max_bodies;
    std::memset(static_cast<void*>(s->m_RF_Stack), 0, sizeof(ReactionForces) * max_bodies);

    // Body records start zeroed so no field of a fresh record is left to
    // whatever the block held.
    RigidBody* rb = reinterpret_cast<RigidBody*>(block + l.rb);
    std::memset(static_cast<void*>(rb), 0, sizeof(RigidBody) * (max_bodies + 4));
    s->m_FreeRB_Anchor = rb + 0;
    s->m_StaticRB_Anchor = rb + 1;
    s->m_FrozenRB_Anchor = rb + 2;
    s->m_ActiveRB_Anchor = rb + 3;
    s->m_RB_Stack = rb + 4;
    for (int i = 0; i < 4; ++i)
        BodyLinks::MakeEmpty(rb + i);
    s->m_FreeRB_Count = max_bodies;
    for (u32 i = 0; i < max_bodies; ++i) {
        RigidBody* b = s->m_RB_Stack + i;
        b->mState = FREE_BODY;
        // The id is the record's index in m_RB_Stack. Adding and removing bodies leave it alone,
        // so it survives reuse of the record.
        b->mId = i;
        b->mStasis = s;
        // Appending in index order while AddRigidBody takes from the head means the first body
        // added gets id 0. Removed records go to the tail and are reused last.
        BodyLinks::Append(s->m_FreeRB_Anchor, b);
    }

    Joint* jt = reinterpret_cast<Joint*>(block + l.jt);
    std::memset(static_cast<void*>(jt), 0, sizeof(Joint) * (max_joints + 2));
    s->m_FreeJT_Anchor = jt + 0;
    s->m_ActiveJT_Anchor = jt + 1;
    s->m_JT_Stack = jt + 2;
    JointLinks::MakeEmpty(jt + 0);
    JointLinks::MakeEmpty(jt + 1);
    s->m_FreeJT_Count = max_joints;
    for (u32 i = 0; i < max_joints; ++i)
        JointLinks::Append(s->m_FreeJT_Anchor, s->m_JT_Stack + i);

    Drive* dr = reinterpret_cast<Drive*>(block + l.dr);
    std::memset(static_cast<void*>(dr), 0, sizeof(Drive) * (max_drives + 2));
    s->m_FreeDR_Anchor = dr + 0;
    s->m_ActiveDR_Anchor = dr + 1;
    s->m_DR_Stack = dr + 2;
    DriveLinks::MakeEmpty(dr + 0);
    DriveLinks::MakeEmpty(dr + 1);
    s->m_FreeDR_Count = max_drives;
    for (u32 i = 0; i < max_drives; ++i)
        DriveLinks::Append(s->m_FreeDR_Anchor, s->m_DR_Stack + i);

    s->m_Gravity = Vector3(0.0f, -600.0f, 0.0f);
    s->m_CoolDown = 30;
    s->m_MinEnergy = 1.0f;
    s->m_MaxIteration = 50;
    s->m_SpyFlag = SPY_NOTHING;
    s->m_simulationSize = l.end;
    return s;
}

// Splits the workspace into joint, drive and contact stacks, in that order, each rounded up to 16
// bytes so the next one starts on a 16-byte offset. All constraint counts restart at 0, so
// contacts have to be counted after this call.
u32 Simulation::SetWorkspace(const SimulationWorkspace* data, u32 max_joints, u32 max_drives,
                             u32 max_contacts) {
    u8* base = reinterpret_cast<u8*>(const_cast<SimulationWorkspace*>(data));
    const u32 jt = Round16(max_joints * u32(sizeof(JointJacobian)));
    const u32 dr = Round16(max_drives * u32(sizeof(DriveJacobian)));
    const u32 ct = Round16(max_contacts * u32(sizeof(ContactJacobian)));
    m_JJ_Stack = reinterpret_cast<JointJacobian*>(base);
    m_DJ_Stack = reinterpret_cast<DriveJacobian*>(base + jt);
    m_CJ_Stack = reinterpret_cast<ContactJacobian*>(base + jt + dr);
    m_JT_Max = max_joints;
    m_DR_Max = max_drives;
    m_CT_Max = max_contacts;
    m_JT_Stride = u32(sizeof(JointJacobian));
    m_DR_Stride = u32(sizeof(DriveJacobian));
    m_CT_Count = m_CS_Count = m_JT_Count = m_JS_Count = m_DR_Count = m_DS_Count = 0;
    m_workspace = const_cast<SimulationWorkspace*>(data);
    m_workspaceSize = jt + dr + ct;
    return 1;
}

RigidBody* Simulation::AddRigidBody(const Matrix44Affine& transform, Inertia* inertia, BodyState state) {
    // With no free record the anchor's right link is the anchor itself, which must not be handed
    // out.
    if (m_FreeRB_Count == 0) return nullptr;
    RigidBody* b = m_FreeRB_Anchor->mRight;
    BodyLinks::Unlink(b);
    m_FreeRB_Count -= 1;
    const u32 kind = u32(state);
    if (kind == STATIC_BODY) {
        BodyLinks::Append(m_StaticRB_Anchor, b);
        b->mCool = m_CoolDown;
        b->mInertia = nullptr;
        b->mState = STATIC_BODY;
    } else if (kind == FROZEN_BODY) {
        BodyLinks::Append(m_FrozenRB_Anchor, b);
        b->mCool = m_CoolDown;
        b->mInertia = inertia;
        // States other than static and frozen fall through to the active list below.
        b->mState = FROZEN_BODY;
    } else {
        BodyLinks::Append(m_ActiveRB_Anchor, b);
        b->mCool = 0;
        b->mInertia = inertia;
        b->mState = ACTIVE_BODY;
    }
    b->mRi = transform.xAxis;
    b->mUp = transform.yAxis;
    b->mAt = transform.zAxis;
    b->mCom = transform.wAxis;
    // The quaternion and the three axes hold the same rotation, so both are set from the
    // transform.
    b->mQuat = math::fpu::QuaternionFromMatrix33(Matrix33(b->mRi, b->mUp, b->mAt), 0.0f);
    // Static bodies had their inertia set to null above, so they skip this.
    if (b->mInertia) {
        WorldInverseInertia(b->mInertia->mInvTens, b->mRi, b->mUp, b->mAt, &b->mIfull, &b->mIsplt);
        b->mInvm = b->mInertia->mInvMass;
    }
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    b->mVel = b->mOmega = b->mTorque = zero;
    if (b->mState == STATIC_BODY) {
        b->mForce = zero;
        b->mKine = 0.0f;
        m_StaticRB_Count += 1;
    } else {
        b->mForce = m_Gravity;
        b->mKine = solver::kFmax;
        if (b->mState == FROZEN_BODY)
            m_FrozenRB_Count += 1;
        else
            m_ActiveRB_Count += 1;
    }
    return b;
}

// Joints and drives that point at the body are not touched here; the caller has to remove them.
void Simulation::RemoveRigidBody(RigidBody* body) {
    BodyLinks::Unlink(body);
    BodyLinks::Append(m_FreeRB_Anchor, body);
    // mState can carry the SPY_BODY flag beside the state, so it is filtered before comparing, and
    // read before FREE_BODY overwrites it.
    const u32 kind = body->mState & STATE_FILTER;
    if (kind == STATIC_BODY)
        m_StaticRB_Count -= 1;
    else if (kind == FROZEN_BODY)
        m_FrozenRB_Count -= 1;
    else
        m_ActiveRB_Count -= 1;
    body->mState = FREE_BODY;
    m_FreeRB_Count += 1;
}

// The body must be frozen, since the frozen count is lowered unconditionally. The spy flag
// survives the change. With the default cool-down of 30, mCool becomes 29, one below the value a
// frozen body gets.
void Simulation::ActivateRigidBody(RigidBody* body) {
    BodyLinks::Unlink(body);
    BodyLinks::Append(m_ActiveRB_Anchor, body);
    body->mState = (body->mState & SPY_BODY) | ACTIVE_BODY;
    body->mCool = m_CoolDown - 1;
    m_FrozenRB_Count -= 1;
    m_ActiveRB_Count += 1;
}

// The reverse of ActivateRigidBody: the body must be active, and mCool is set to the full
// cool-down.
void Simulation::FreezeRigidBody(RigidBody* body) {
    BodyLinks::Unlink(body);
    BodyLinks::Append(m_FrozenRB_Anchor, body);
    body->mState = (body->mState & SPY_BODY) | FROZEN_BODY;
    body->mCool = m_CoolDown;
    m_ActiveRB_Count -= 1;
    m_FrozenRB_Count += 1;
}

// Returns null when no joint is free. The record keeps the frames and limits pointers, so both
// must outlive the joint.
Joint* Simulation::AddJoint(RigidBody* first, RigidBody* second, JointFrames* frames, JointLimits* limits) {
    if (m_FreeJT_Count == 0) return nullptr;
    Joint* j = m_FreeJT_Anchor->m_right;
    JointLinks::Unlink(j);
    JointLinks::Append(m_ActiveJT_Anchor, j);
    j->m_skel = frames;
    j->m_limit = limits;
    // The first body is stored as B and the second as A; AddDrive does the same.
    j->m_bodyB = first;
    j->m_bodyA = second;
    j->m_spy = 0;
    m_FreeJT_Count -= 1;
    m_ActiveJT_Count += 1;
    return j;
}

void Simulation::RemoveJoint(Joint* joint) {
    JointLinks::Unlink(joint);
    JointLinks::Append(m_FreeJT_Anchor, joint);
    m_ActiveJT_Count -= 1;
    m_FreeJT_Count += 1;
}

Drive* Simulation::AddDrive(RigidBody* first, RigidBody* second, DriveFrames* frames,
                            DriveDynamics* dynamics) {
    if (m_FreeDR_Count == 0) return nullptr;
    Drive* d = m_FreeDR_Anchor->m_right;
    DriveLinks::Unlink(d);
    DriveLinks::Append(m_ActiveDR_Anchor, d);
    d->m_skel = frames;
    d->m_crtl = dynamics;
    d->m_bodyB = first;
    d->m_bodyA = second;
    d->m_spy = 0;
    m_FreeDR_Count -= 1;
    m_ActiveDR_Count += 1;
    return d;
}

void Simulation::RemoveDrive(Drive* drive) {
    DriveLinks::Unlink(drive);
    DriveLinks::Append(m_FreeDR_Anchor, drive);
    m_ActiveDR_Count -= 1;
    m_FreeDR_Count += 1;
}

// Returns 0 without building or integrating anything when no body is active, otherwise 1.
u32 Simulation::SimulationUpdate(float dt) {
    m_TimeStep = dt;
    // A dt of 0.02 gives 50; dt must not be 0, or the frequency becomes infinite.
    m_Frequency = 1.0f / dt;
    m_DS_Count = m_JS_Count = m_CS_Count = 0;
    if (m_ActiveRB_Count == 0) return 0;

    // The counts never reach past the workspace: a contact count above its
    // capacity, or more active joints or drives than the workspace was laid
    // out for, would otherwise build records beyond the block's end.
    if (m_CT_Count > m_CT_Max) m_CT_Count = m_CT_Max;
    for (u32 i = 0; i < m_CT_Count; ++i)
        m_CJ_Stack[i].Build(this);

    m_JT_Count = 0;
    if (m_ActiveJT_Count != 0) {
        // Joints without an active body are skipped and the rest are packed without gaps. Of three
        // joints whose second links two frozen bodies, the first and third fill records 0 and 1
        // and the count ends at 2. Drives follow the same rule.
        for (Joint* j = m_ActiveJT_Anchor->m_right; j != m_ActiveJT_Anchor; j = j->m_right)
            if (m_JT_Count < m_JT_Max && (solver::IsActive(j->m_bodyA) || solver::IsActive(j->m_bodyB))) {
                m_JJ_Stack[m_JT_Count].Build(*j, this);
                m_JT_Count += 1;
            }
    }
    m_DR_Count = 0;
    if (m_ActiveDR_Count != 0) {
        for (Drive* d = m_ActiveDR_Anchor->m_right; d != m_ActiveDR_Anchor; d = d->m_right)
            if (m_DR_Count < m_DR_Max && (solver::IsActive(d->m_bodyA) || solver::IsActive(d->m_bodyB))) {
                m_DJ_Stack[m_DR_Count].Build(*d, this);
                m_DR_Count += 1;
            }
    }

    // Bit 0 stands for contacts, bit 1 for joints and bit 2 for drives. The built counts are used,
    // so a joint between two inactive bodies does not influence the choice.
    const u32 mask = (m_CT_Count != 0 ? 1u : 0u) | (m_JT_Count != 0 ? 2u : 0u) | (m_DR_Count != 0 ? 4u : 0u);
    switch (mask) {
    // Without constraints the active bodies go straight to integration.
    case 0:
        break;
    case 1:
        Anubis_Pipeline();
        break;
    case 2:
        Osiris_Pipeline();
        break;
    case 3:
        Amun_Pipeline();
        break;
    case 4:
        Isis_Pipeline();
        break;
    // Masks 5, 6 and 7: drives together with contacts, joints or both.
    default:
        Horus_Pipeline();
        break;
    }

    // The next link is read after DynamicUpdate returns, so the walk relies on the body still
    // being in the active list.
    for (RigidBody* b = m_ActiveRB_Anchor->mRight; b != m_ActiveRB_Anchor; b = b->mRight)
        b->DynamicUpdate();

    // Spies run after integration, and only for kinds that are both flagged and present in this
    // step.
    if (m_SpyFlag != 0) {
        if (m_JT_Count != 0 && (m_SpyFlag & SPY_JOINTS)) SpyJointJacobians();
        if (m_DR_Count != 0 && (m_SpyFlag & SPY_DRIVES)) SpyDriveJacobians();
        if (m_CT_Count != 0 && (m_SpyFlag & SPY_CONTACTS)) SpyContactJacobians();
    }
    return 1;
}

} // namespace physics
} // namespace qk
