// Championship group: holds the championship mode while it runs.
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

// Runs a single stage with one module, FMChampionship, for as long as the group is up; its
// transition table holds only the closing pair and its frame does nothing, so the module carries
// the mode.
FlowStageT s_stages[] = {{FLOW_STAGE_CHAMPIONSHIP_ACTIVE, "Championship Active"}, {-1, nullptr}};
FlowStageTransitionT s_transitions[] = {{-1, -1}};
FlowModuleListEntryT s_modules[] = {{&FMChampionship}, {nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGChampionshipC, "Championship_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGChampionshipC::GSGetStageModuleList(s32) const {
    return s_modules;
}

void FGChampionshipC::GSProcess() {}

u8 FGChampionshipC::GSTransition(s32, s32) {
    return 1;
}
