// Assembly definitions: the block layout of the shared template and the
// defaults of a new part definition.
#include "qk/physics/assemblydefinition.h"

#include <new>

namespace qk {
namespace physics {

namespace {

// Lays out the template that assemblies are built from as one block: an AssemblyDefinition
// followed by eight arrays for its parts, joints and drives. DefinitionLayout supplies the offsets
// both for the size request and for the pointers, so the block must be initialised with the counts
// it was sized for. Initialize stores the counts, sets the pointers and then writes defaults.
// Joint limits, joint frames, drive dynamics and drive frames get no defaults and must be filled
// in before use.
const float kLargestFloat = 3.4028235e+38f;

u64 Align64(u64 o, u32 a) {
    return a > 1 ? (o + a - 1) & ~u64(a - 1) : o;
}

// Offsets of the eight arrays and the block's end, computed in 64 bits so
// counts read from a file cannot wrap the total.
struct DefinitionLayout {
    u64 partDef, jointParts, jointLimits, jointFrames, driveParts, driveDynamics, driveFrames, names, end;

    // Most arrays start on a 16-byte boundary, so joint pairs that end at 200 put the limits at
    // 208. The two pair arrays and the names follow directly on the array before them.
    DefinitionLayout(u64 nParts, u64 nJoints, u64 nDrives) {
        partDef = Align64(sizeof(AssemblyDefinition), 16);
        jointParts = partDef + nParts * sizeof(PartDefinition);
        jointLimits = Align64(jointParts + nJoints * sizeof(AssemblyDefinition::PartPair), 16);
        jointFrames = Align64(jointLimits + nJoints * JointLimitsSize(), 16);
        driveParts = jointFrames + nJoints * JointFramesSize();
        driveDynamics = Align64(driveParts + nDrives * sizeof(AssemblyDefinition::PartPair), 16);
        driveFrames = Align64(driveDynamics + nDrives * sizeof(DriveDynamics), 16);
        names = driveFrames + nDrives * DriveFramesSize();
        end = names + nParts * sizeof(u32);
    }
    // The size comes from the type's own descriptor, while code that indexes the array steps by
    // sizeof, so the descriptor must not report less than that.
    static u64 JointLimitsSize() {
        return JointLimits::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    }
    static u64 JointFramesSize() {
        return JointFrames::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    }
    static u64 DriveFramesSize() {
        return DriveFrames::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    }
};

} // namespace

PartDefinition* PartDefinition::Initialize(const Resource& resource, collision::Volume* volume) {
    void* block = resource.GetBlock();
    if (!block) return nullptr;
    PartDefinition* d = static_cast<PartDefinition*>(block);
    d->m_volume = volume;
    d->m_inertia.mInvTens = Vector3(1.0f, 1.0f, 1.0f);
    d->m_inertia.mInvMass = 1.0f;
    d->m_inertia.mSpherical = 1.0f;
    // With the largest finite float as the maximum, the two limits amount to no cap.
    d->m_inertia.mMaxVelocity = kLargestFloat;
    d->m_inertia.mMaxOmega = kLargestFloat;
    d->m_inertia.mLinearDrag = 0.0f;
    d->m_inertia.mAngularDrag = 0.0f;
    d->m_material.m_mus = 0.5f;
    d->m_material.m_mud = 0.3f;
    d->m_material.m_res = 0.4f;
    // The matrix itself is left unwritten. Part::Initialize uses it only when this flag is
    // non-zero, so fill in m_inverseBodyLTM before setting the flag.
    d->m_hasInverseBodyLTM = 0;
    d->m_isStaticBody = 0;
    return d;
}

// A total beyond 32 bits gives an empty descriptor: no block, so Initialize
// refuses it.
ResourceDescriptor AssemblyDefinition::GetResourceDescriptor(u32 nParts, u32 nJoints, u32 nDrives) {
    const DefinitionLayout l(nParts, nJoints, nDrives);
    // The test is made on the 64-bit total, before the cast that would otherwise drop the high
    // bits.
    if (l.end > 0xFFFFFFF0u) return ResourceDescriptor(0, 16);
    return ResourceDescriptor(u32(l.end), 16);
}

AssemblyDefinition* AssemblyDefinition::Initialize(const Resource& resource, u32 nParts, u32 nJoints,
                                                   u32 nDrives) {
    void* block = resource.GetBlock();
    if (!block) return nullptr;
    AssemblyDefinition* d = static_cast<AssemblyDefinition*>(block);
    d->m_numParts = nParts;
    d->m_numJoints = nJoints;
    d->m_numDrives = nDrives;
    // Reads the three counts stored just above and sets the array pointers that the loops below
    // write through, so it has to run between the two.
    d->InitializeMemoryLayout();
    for (u32 i = 0; i < nParts; ++i) {
        PartDefinition::Initialize(Resource(d->m_partDef + i), nullptr);
        d->m_hashedPartNames[i] = 0;
    }
    // 0 is a valid part index, so -1 is what tells an unfilled pair from one that names the first
    // part.
    for (u32 i = 0; i < nJoints; ++i)
        d->m_jointParts[i] = PartPair{-1, -1};
    for (u32 i = 0; i < nDrives; ++i)
        d->m_driveParts[i] = PartPair{-1, -1};
    d->m_cullingTable = nullptr;
    return d;
}

void AssemblyDefinition::InitializeMemoryLayout() {
    // Derives each pointer from this object's address and the stored counts alone, so running it
    // again gives the same layout as long as neither has changed.
    const DefinitionLayout l(m_numParts, m_numJoints, m_numDrives);
    u8* base = reinterpret_cast<u8*>(this);
    m_partDef = reinterpret_cast<PartDefinition*>(base + l.partDef);
    m_jointParts = reinterpret_cast<PartPair*>(base + l.jointParts);
    m_jointLimits = reinterpret_cast<JointLimits*>(base + l.jointLimits);
    m_jointFrames = reinterpret_cast<JointFrames*>(base + l.jointFrames);
    m_driveParts = reinterpret_cast<PartPair*>(base + l.driveParts);
    m_driveDynamics = reinterpret_cast<DriveDynamics*>(base + l.driveDynamics);
    m_driveFrames = reinterpret_cast<DriveFrames*>(base + l.driveFrames);
    m_hashedPartNames = reinterpret_cast<u32*>(base + l.names);
}

} // namespace physics
} // namespace qk
