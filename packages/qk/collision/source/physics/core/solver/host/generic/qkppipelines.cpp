// The other four pipelines: each solves only the kinds of constraint present
// in the step, in the order contacts, joints, drives.
#include "qkpblocksolve.h"

namespace qk {
namespace physics {

void Simulation::Anubis_Pipeline() {
    const solver::Runs runs = solver::SplitByBodies(m_CJ_Stack, m_CT_Count);
    if (runs.count == 1) {
        for (u32 it = 0; it < m_MaxIteration; ++it)
            solver::SweepContacts(this);
        return;
    }
    for (u32 it = 0; it < m_MaxIteration; ++it) {
        u32 at[solver::kRuns];
        for (u32 k = 0; k < runs.count; ++k)
            at[k] = runs.begin[k];
        for (bool more = true; more;) {
            more = false;
            for (u32 k = 0; k < runs.count; ++k)
                if (at[k] < runs.end[k]) {
                    solver::ContactBlockSolve(m_CJ_Stack[at[k]++], m_RF_Stack);
                    more = true;
                }
        }
    }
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
