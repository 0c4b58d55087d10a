// Assemblies: the block layout of one articulated object, its parts and
// pairs made from a definition, and adding it to a simulation all or nothing.
#include "qk/physics/assembly.h"
#include "qk/physics/pair.h"

namespace qk {
namespace physics {

namespace {

// Builds an articulated object in one memory block, an Assembly followed by its arrays of parts,
// joints and drives, and moves it in and out of a simulation. AssemblyLayout computes the offsets
// both for the size request and for the array pointers, so the two agree. Parts and joints keep
// pointers into the definition, which must therefore outlive the assembly. Parts enter the
// simulation before joints and drives, because a pair hands over the bodies its parts received; if
// one step fails, what was added before it is taken out again.
u64 Align64(u64 o, u32 a) {
    return a > 1 ? (o + a - 1) & ~u64(a - 1) : o;
}

u32 SizeOf(const ResourceDescriptor& d) {
    return d.m_baseResourceDescriptors[0].m_size;
}
u32 AlignOf(const ResourceDescriptor& d) {
    return d.m_baseResourceDescriptors[0].m_alignment;
}

// Offsets of the three arrays from the assembly's start and the end, in 64
// bits so counts read from a file cannot wrap.
struct AssemblyLayout {
    u64 parts, joints, drives, end;
    // start is the first free byte before the arrays. Each array is aligned for its own element
    // type, so a gap can precede it: joints that end at 100 with a drive alignment of 16 put the
    // drives at 112. A count of zero gives an array of no bytes.
    AssemblyLayout(u64 start, u64 nParts, u64 nJoints, u64 nDrives) {
        const ResourceDescriptor p = Part::GetResourceDescriptor();
        const ResourceDescriptor j = JointedPair::GetResourceDescriptor();
        const ResourceDescriptor d = DrivenPair::GetResourceDescriptor();
        parts = Align64(start, AlignOf(p));
        joints = Align64(parts + nParts * SizeOf(p), AlignOf(j));
        drives = Align64(joints + nJoints * SizeOf(j), AlignOf(d));
        end = drives + nDrives * SizeOf(d);
    }
};

} // namespace

// ---------------------------------------------------------------- parts

Part* Part::Initialize(const Resource& resource, const PartDefinition& definition) {
    void* block = resource.GetBlock();
    if (!block) return nullptr;
    Part* p = static_cast<Part*>(block);
    // The const is cast away because the part keeps the addresses of the inertia, material and
    // matrix inside the definition. Parts made from the same definition share these, and a later
    // change to them is seen by each such part.
    PartDefinition& def = const_cast<PartDefinition&>(definition);
    p->m_partTM = math::fpu::GetMatrix44Affine_Identity();
    p->m_volume = def.m_volume;
    // Null means the body and the part have the same frame, so the later transforms skip the
    // matrix product.
    p->m_inverseBodyLTM = def.m_hasInverseBodyLTM ? &def.m_inverseBodyLTM : nullptr;
    p->m_inertia = &def.m_inertia;
    p->m_body = nullptr;
    p->m_material = &def.m_material;
    p->m_worldIndex = 0;
    // Bit 0 marks a static part; AddToSimulation tests it.
    p->m_internalFlags = def.m_isStaticBody ? 1 : 0;
    p->m_userFlags = 0;
    p->m_userData = nullptr;
    return p;
}

u32 Part::AddToSimulation(Simulation* stasis, BodyState state) {
    // The static flag overrides a request for ACTIVE_BODY alone; other states pass through
    // unchanged.
    if (state == ACTIVE_BODY && (m_internalFlags & 1)) state = STATIC_BODY;
    Matrix44Affine transform = m_partTM;
    // The part's pose is Mult(*m_inverseBodyLTM, body), so the body's pose is found by putting the
    // inverse of that matrix in front of m_partTM. The inverse used here holds only for an
    // orthonormal 3x3, so the matrix must carry no scale.
    if (m_inverseBodyLTM)
        transform =
            math::fpu::Mult(math::fpu::InverseOfMatrixWithOrthonormal3x3(*m_inverseBodyLTM), m_partTM);
    m_body = stasis->AddRigidBody(transform, m_inertia, state);
    return m_body ? 1 : 0;
}

void Part::RemoveFromSimulation(Simulation* stasis) {
    // A part without a body has nothing to remove, and its stored pose stays as it is.
    if (!m_body) return;
    // The pose must be read before the body is removed. It is converted back to the part's frame
    // and kept in m_partTM, so a later AddToSimulation starts where the part left off.
    const Matrix44Affine w = m_body->GetTransform();
    m_partTM = m_inverseBodyLTM ? math::fpu::Mult(*m_inverseBodyLTM, w) : w;
    stasis->RemoveRigidBody(m_body);
    m_body = nullptr;
}

Matrix44Affine Part::GetTransform() const {
    // m_partTM is current only while there is no body; once added, the body holds the live pose
    // and m_partTM is not updated until removal.
    if (!m_body) return m_partTM;
    return GetPartTM(m_body->GetTransform(), m_inverseBodyLTM);
}

// ---------------------------------------------------------------- pairs

JointedPair* JointedPair::Initialize(const Resource& resource, const Part& parent, const Part& child,
                                     const JointLimits& limits, const JointFrames& frames) {
    void* block = resource.GetBlock();
    if (!block) return nullptr;
    JointedPair* p = static_cast<JointedPair*>(block);
    *p = JointedPair{};
    p->m_parent = const_cast<Part*>(&parent);
    p->m_child = const_cast<Part*>(&child);
    // Limits and frames are kept by address, so they must live as long as the joint pair.
    p->m_limits = const_cast<JointLimits*>(&limits);
    p->m_frames = const_cast<JointFrames*>(&frames);
    return p;
}

u32 JointedPair::AddToSimulation(Simulation* stasis) {
    // Both parts need their bodies by now, so they must have been added first.
    m_joint = stasis->AddJoint(m_parent->m_body, m_child->m_body, m_frames, m_limits);
    return m_joint ? 1 : 0;
}

void JointedPair::RemoveFromSimulation(Simulation* stasis) {
    stasis->RemoveJoint(m_joint);
    m_joint = nullptr;
}

DrivenPair* DrivenPair::Initialize(const Resource& resource, const Part* parent, const Part* child,
                                   const DriveDynamics& dynamics, const DriveFrames& frames) {
    void* block = resource.GetBlock();
    if (!block) return nullptr;
    DrivenPair* p = static_cast<DrivenPair*>(block);
    *p = DrivenPair{};
    p->m_parent = const_cast<Part*>(parent);
    p->m_child = const_cast<Part*>(child);
    // Dynamics and frames are held by value, unlike a joint's limits and frames, so changing them
    // on this pair leaves the definition untouched.
    p->m_dynamics = dynamics;
    p->m_frames = frames;
    return p;
}

u32 DrivenPair::AddToSimulation(Simulation* stasis) {
    m_drive = stasis->AddDrive(m_parent->m_body, m_child->m_body, &m_frames, &m_dynamics);
    return m_drive ? 1 : 0;
}

void DrivenPair::RemoveFromSimulation(Simulation* stasis) {
    stasis->RemoveDrive(m_drive);
    m_drive = nullptr;
}

// ---------------------------------------------------------------- assemblies

// A total beyond 32 bits gives an empty descriptor: no block, so Initialize
// refuses it.
ResourceDescriptor Assembly::GetResourceDescriptor(u32 nParts, u32 nJoints, u32 nDrives) {
    const AssemblyLayout l(sizeof(Assembly), nParts, nJoints, nDrives);
    // 0xFFFFFFF0 is the largest multiple of 16 that fits in 32 bits, so an accepted total can
    // still be rounded up to the alignment of 16 without wrapping.
    if (l.end > 0xFFFFFFF0u) return ResourceDescriptor(0, 16);
    return ResourceDescriptor(u32(l.end), 16);
}

Assembly* Assembly::Initialize(const Resource& resource, u32& dataOffset, u32 numParts, u32 numJoints,
                               u32 numDrives) {
    void* block = resource.GetBlock();
    if (!block) return nullptr;
    Assembly* a = static_cast<Assembly*>(block);
    a->m_definition = nullptr;
    a->m_worldIndex = 0xFFFF;
    // dataOffset comes in as the offset where the arrays may begin and goes out as the end of the
    // last one.
    a->InitializeDataBlockPointers(dataOffset, numParts, numJoints, numDrives);
    a->m_numParts = numParts;
    a->m_numJoints = numJoints;
    a->m_numDrives = numDrives;
    a->m_groupID = 0;
    a->m_flags = 0;
    a->m_userFlags = 0;
    return a;
}

Assembly* Assembly::Initialize(const Resource& resource, const AssemblyDefinition& definition) {
    u32 dataOffset = sizeof(Assembly);
    Assembly* a = Initialize(resource, dataOffset, definition.m_numParts, definition.m_numJoints,
                             definition.m_numDrives);
    if (!a) return nullptr;
    // Has to be set before the next call, which reads the definition through this member.
    a->m_definition = const_cast<AssemblyDefinition*>(&definition);
    a->InitializeComponentsFromDefinition();
    return a;
}

void Assembly::InitializeDataBlockPointers(u32& dataOffset, u32 numParts, u32 numJoints, u32 numDrives) {
    // The offsets count from the assembly itself, but the stored pointers are absolute, so a block
    // copied to another address would still point into the old one.
    const AssemblyLayout l(dataOffset, numParts, numJoints, numDrives);
    u8* base = reinterpret_cast<u8*>(this);
    m_partList = reinterpret_cast<physics::Part*>(base + l.parts);
    m_jointList = reinterpret_cast<physics::JointedPair*>(base + l.joints);
    m_driveList = reinterpret_cast<physics::DrivenPair*>(base + l.drives);
    dataOffset = u32(l.end);
}

void Assembly::InitializeComponentsFromDefinition() {
    const AssemblyDefinition& d = *m_definition;
    // Parts are made first, in place in their slots, because the pairs below take their addresses.
    for (u32 i = 0; i < m_numParts; ++i)
        physics::Part::Initialize(Resource(Part(i)), d.m_partDef[i]);
    for (u32 i = 0; i < m_numJoints; ++i) {
        // The indices are cast to u32 with no range check here, so the definition must already
        // have replaced the -1 that AssemblyDefinition::Initialize writes.
        const AssemblyDefinition::PartPair& p = d.m_jointParts[i];
        physics::JointedPair::Initialize(Resource(JointedPair(i)), *Part(u32(p.m_parentIndex)),
                                         *Part(u32(p.m_childIndex)), d.m_jointLimits[i], d.m_jointFrames[i]);
    }
    for (u32 i = 0; i < m_numDrives; ++i) {
        const AssemblyDefinition::PartPair& p = d.m_driveParts[i];
        physics::DrivenPair::Initialize(Resource(DrivenPair(i)), Part(u32(p.m_parentIndex)),
                                        Part(u32(p.m_childIndex)), d.m_driveDynamics[i], d.m_driveFrames[i]);
    }
    m_cullingTable = d.m_cullingTable;
}

u32 Assembly::AddToSimulation(Simulation* stasis, BodyState state) {
    for (u32 i = 0; i < m_numParts; ++i) {
        if (Part(i)->AddToSimulation(stasis, state)) continue;
        // i is the part that failed, and the decrement happens before the body runs: a failure at
        // part 2 removes parts 1 and 0, and one at part 0 removes nothing.
        while (i-- > 0)
            Part(i)->RemoveFromSimulation(stasis);
        return 0;
    }
    for (u32 j = 0; j < m_numJoints; ++j) {
        if (JointedPair(j)->AddToSimulation(stasis)) continue;
        // Only the joints below j were added, while the parts are all in, so the joints are undone
        // from j - 1 down and the parts over the whole list.
        while (j-- > 0)
            JointedPair(j)->RemoveFromSimulation(stasis);
        for (u32 i = 0; i < m_numParts; ++i)
            Part(i)->RemoveFromSimulation(stasis);
        return 0;
    }
    for (u32 k = 0; k < m_numDrives; ++k) {
        if (DrivenPair(k)->AddToSimulation(stasis)) continue;
        // Drives are added last, so a failure here undoes only the drives below k but the full
        // lists of parts and joints.
        while (k-- > 0)
            DrivenPair(k)->RemoveFromSimulation(stasis);
        for (u32 i = 0; i < m_numParts; ++i)
            Part(i)->RemoveFromSimulation(stasis);
        for (u32 j = 0; j < m_numJoints; ++j)
            JointedPair(j)->RemoveFromSimulation(stasis);
        return 0;
    }
    return 1;
}

void Assembly::RemoveFromSimulation(Simulation* stasis) {
    for (u32 i = 0; i < m_numParts; ++i)
        Part(i)->RemoveFromSimulation(stasis);
    for (u32 j = 0; j < m_numJoints; ++j)
        JointedPair(j)->RemoveFromSimulation(stasis);
    for (u32 k = 0; k < m_numDrives; ++k)
        DrivenPair(k)->RemoveFromSimulation(stasis);
}

} // namespace physics
} // namespace qk
