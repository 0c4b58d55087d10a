// One articulated object made from a definition: its parts (one rigid body
// each while simulated), jointed pairs and driven pairs in one block, moved
// into and out of a simulation as one unit.
#pragma once

#include "qk/physics/assemblydefinition.h"
#include "qk/physics/simulation.h"

namespace qk {
namespace physics {

class Part {
  public:
    static ResourceDescriptor GetResourceDescriptor() { return ResourceDescriptor(u32(sizeof(Part)), 16); }
    static Part* Initialize(const Resource& resource, const PartDefinition& definition);

    // A body at the part's pose (a static part asked active stays static);
    // 1, or 0 when the simulation has no free body.
    u32 AddToSimulation(Simulation* stasis, BodyState state);
    // Keeps the body's last pose in m_partTM and gives the body back.
    void RemoveFromSimulation(Simulation* stasis);

    collision::Volume* Volume() const { return m_volume; }
    collision::Volume* GetVolume() const { return m_volume; }
    RigidBody* GetBody() const { return m_body; }
    Matrix44Affine* GetInverseBodyLTM() const { return m_inverseBodyLTM; }
    Matrix44Affine GetTransform() const;

    Matrix44Affine m_partTM;
    collision::Volume* m_volume;
    Matrix44Affine* m_inverseBodyLTM;
    Inertia* m_inertia;
    RigidBody* m_body;
    Material* m_material;
    u32 m_worldIndex;
    u16 m_internalFlags; // bit 0: static body
    u16 m_userFlags;
    void* m_userData;
};

// Pointer members need more than the 4-byte alignment of the 32-bit layout.
constexpr u32 kPairAlignment = alignof(void*) > 4 ? u32(alignof(void*)) : 4u;

class JointedPair {
  public:
    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(JointedPair)), kPairAlignment);
    }
    static JointedPair* Initialize(const Resource& resource, const Part& parent, const Part& child,
                                   const JointLimits& limits, const JointFrames& frames);
    u32 AddToSimulation(Simulation* stasis);
    void RemoveFromSimulation(Simulation* stasis);

    Part* m_parent;
    Part* m_child;
    JointFrames* m_frames; // the definition's
    JointLimits* m_limits; // the definition's
    Joint* m_joint;
};

class DrivenPair {
  public:
    static ResourceDescriptor GetResourceDescriptor() { return ElementDescriptor16<DrivenPair>(); }
    static DrivenPair* Initialize(const Resource& resource, const Part* parent, const Part* child,
                                  const DriveDynamics& dynamics, const DriveFrames& frames);
    u32 AddToSimulation(Simulation* stasis);
    void RemoveFromSimulation(Simulation* stasis);

    Part* m_parent;
    Part* m_child;
    DriveFrames m_frames;     // private copy
    DriveDynamics m_dynamics; // private copy
    Drive* m_drive;
};

class Assembly {
  public:
    struct ObjectDescriptor {
        u32 m_numParts;
        u32 m_numJoints;
        u32 m_numDrives;
    };

    static ResourceDescriptor GetResourceDescriptor(u32 nParts, u32 nJoints, u32 nDrives);
    static ResourceDescriptor GetResourceDescriptor(const ObjectDescriptor& d, u32 = 0) {
        return GetResourceDescriptor(d.m_numParts, d.m_numJoints, d.m_numDrives);
    }
    static ResourceDescriptor GetResourceDescriptor(const AssemblyDefinition& d) {
        return GetResourceDescriptor(d.m_numParts, d.m_numJoints, d.m_numDrives);
    }
    // An empty assembly from bare counts; dataOffset is where the arrays may
    // start on entry and just past them on return. Null for a null block.
    static Assembly* Initialize(const Resource& resource, u32& dataOffset, u32 numParts, u32 numJoints,
                                u32 numDrives);
    // The same for an archive's descriptor: dataOffset is the record's size.
    static Assembly* Initialize(const Resource& resource, const ObjectDescriptor& d, u32 dataOffset) {
        return Initialize(resource, dataOffset, d.m_numParts, d.m_numJoints, d.m_numDrives);
    }
    // An assembly whose parts and pairs come from the definition.
    static Assembly* Initialize(const Resource& resource, const AssemblyDefinition& definition);
    void InitializeDataBlockPointers(u32& dataOffset, u32 numParts, u32 numJoints, u32 numDrives);
    void InitializeComponentsFromDefinition();
    void Release() {}

    physics::Part* Part(u32 index) const { return m_partList + index; }
    physics::JointedPair* JointedPair(u32 index) const { return m_jointList + index; }
    physics::DrivenPair* DrivenPair(u32 index) const { return m_driveList + index; }
    u32 GetNumParts() const { return m_numParts; }
    u32 GetNumJoints() const { return m_numJoints; }
    u32 GetNumDrives() const { return m_numDrives; }
    void* GetUserData() const { return m_userData; }

    // Every body, joint and drive, or none: 1, or 0 after undoing what was
    // added.
    u32 AddToSimulation(Simulation* stasis, BodyState state);
    // Parts, then jointed pairs, then driven pairs, each in rising order.
    void RemoveFromSimulation(Simulation* stasis);

    BitTable* m_cullingTable;
    AssemblyDefinition* m_definition;
    physics::Part* m_partList;
    physics::JointedPair* m_jointList;
    physics::DrivenPair* m_driveList;
    u32 m_worldIndex;
    u32 m_groupID;
    u32 m_numParts;
    u32 m_numJoints;
    u32 m_numDrives;
    void* m_userData;
    u16 m_flags;
    u16 m_userFlags;
};

} // namespace physics
} // namespace qk
