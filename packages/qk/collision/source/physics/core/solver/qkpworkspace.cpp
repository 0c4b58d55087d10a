// The solver workspace: one block holding the joint, drive and contact
// jacobian stacks one after another.
#include "qk/physics/simulation.h"

namespace qk {
namespace physics {

ResourceDescriptor SimulationWorkspace::GetResourceDescriptor(u32 max_joints, u32 max_drives,
                                                              u32 max_contacts) {
    const u32 align = JointJacobian::GetResourceDescriptor().m_baseResourceDescriptors[0].m_alignment;
    const u32 size =
        max_contacts * ContactJacobian::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size +
        max_joints * JointJacobian::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size +
        max_drives * DriveJacobian::GetResourceDescriptor().m_baseResourceDescriptors[0].m_size;
    return ResourceDescriptor(AlignOffset(size, align), align);
}

SimulationWorkspace* SimulationWorkspace::Initialize(const Resource& resource, u32, u32, u32) {
    return static_cast<SimulationWorkspace*>(resource.GetBlock());
}

} // namespace physics
} // namespace qk
