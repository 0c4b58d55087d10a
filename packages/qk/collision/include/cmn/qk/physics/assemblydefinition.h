// The shared template of an articulated object: part definitions (volume,
// mass, material, body frame), joint and drive definitions, a culling table
// and one name hash per part, all but the culling table in one block.
#pragma once

#include "qk/physics/physicstypes.h"

namespace qk {
class BitTable;
namespace collision {
class Volume;
}
namespace physics {

struct Material {
    float m_mus; // static friction
    float m_mud; // dynamic friction
    float m_res; // restitution
};

struct PartDefinition {
    // Its own size, not rounded.
    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(PartDefinition)), 16);
    }
    // The defaults of a new part: unit mass and tensor, no speed limits, no
    // drag, friction 0.5/0.3, restitution 0.4; the body frame is left unset.
    static PartDefinition* Initialize(const Resource& resource, collision::Volume* volume);

    collision::Volume* m_volume;
    Inertia m_inertia;
    Matrix44Affine m_inverseBodyLTM; // meaningful only when m_hasInverseBodyLTM
    Material m_material;
    u32 m_hasInverseBodyLTM;
    u32 m_isStaticBody;
};

class AssemblyDefinition {
  public:
    // Part indices of a joint or a drive; -1 in both means unset.
    struct PartPair {
        s32 m_parentIndex;
        s32 m_childIndex;
    };
    struct ObjectDescriptor {
        u32 m_numParts;
        u32 m_numJoints;
        u32 m_numDrives;
    };

    static ResourceDescriptor GetResourceDescriptor(u32 nParts, u32 nJoints, u32 nDrives);
    static ResourceDescriptor GetResourceDescriptor(const ObjectDescriptor& d) {
        return GetResourceDescriptor(d.m_numParts, d.m_numJoints, d.m_numDrives);
    }
    // Null, touching nothing, for a null block.
    static AssemblyDefinition* Initialize(const Resource& resource, u32 nParts, u32 nJoints, u32 nDrives);
    static AssemblyDefinition* Initialize(const Resource& resource, const ObjectDescriptor& d) {
        return Initialize(resource, d.m_numParts, d.m_numJoints, d.m_numDrives);
    }
    // The eight array pointers from the counts, in block order.
    void InitializeMemoryLayout();
    void Release() {}

    PartDefinition* m_partDef;
    u32 m_numParts;
    u32 m_numJoints;
    JointLimits* m_jointLimits;
    JointFrames* m_jointFrames;
    PartPair* m_jointParts;
    u32 m_numDrives;
    DriveDynamics* m_driveDynamics;
    DriveFrames* m_driveFrames;
    PartPair* m_driveParts;
    BitTable* m_cullingTable;
    u32* m_hashedPartNames;
};

} // namespace physics
} // namespace qk
