// The pipeline for contacts together with joints.
#include "qkpblocksolve.h"

namespace qk {
namespace physics {

void Simulation::Amun_Pipeline() {
    for (u32 it = 0; it < m_MaxIteration; ++it) {
        solver::SweepContacts(this);
        solver::SweepJoints(this);
    }
}

} // namespace physics
} // namespace qk
