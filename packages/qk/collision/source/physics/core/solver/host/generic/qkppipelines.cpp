// The other four pipelines: each solves only the kinds of constraint present
// in the step, in the order contacts, joints, drives.
#include "qkpblocksolve.h"

namespace qk {
namespace physics {

void Simulation::Anubis_Pipeline() {
    for (u32 it = 0; it < m_MaxIteration; ++it)
        solver::SweepContacts(this);
}

void Simulation::Osiris_Pipeline() {
    for (u32 it = 0; it < m_MaxIteration; ++it)
        solver::SweepJoints(this);
}

void Simulation::Isis_Pipeline() {
    for (u32 it = 0; it < m_MaxIteration; ++it)
        solver::SweepDrives(this);
}

// Drives with contacts, joints or both; an empty kind's loop is skipped.
void Simulation::Horus_Pipeline() {
    for (u32 it = 0; it < m_MaxIteration; ++it) {
        solver::SweepContacts(this);
        solver::SweepJoints(this);
        solver::SweepDrives(this);
    }
}

} // namespace physics
} // namespace qk
