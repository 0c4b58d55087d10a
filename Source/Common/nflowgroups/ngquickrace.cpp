// Quick race group: the quick-race mode from its set-up to its shut-down,
// which stops the group itself.
#include "interface/loading.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

// Keeps the quick-race modules up while the mode moves between set-up and race, then lets them go
// at shut-down. Both working stages return the same list, so going from one to the other asks for
// no module change. The shut-down stage has an empty list, and its frame stops the group.
FlowStageT s_stages[] = {{FLOW_STAGE_QUICKRACE_RACESETUP, "Race Setup"},
                         {FLOW_STAGE_QUICKRACE_RACE, "Race"},
                         {FLOW_STAGE_QUICKRACE_SHUTDOWN, "Race Shutdown"},
                         {-1, nullptr}};
// Set-up and race lead to each other, and either may go to shut-down. Nothing leads out of
// shut-down, which ends with the group stopping.
FlowStageTransitionT s_transitions[] = {{FLOW_STAGE_QUICKRACE_RACESETUP, FLOW_STAGE_QUICKRACE_RACE},
                                        {FLOW_STAGE_QUICKRACE_RACE, FLOW_STAGE_QUICKRACE_RACESETUP},
                                        {FLOW_STAGE_QUICKRACE_RACESETUP, FLOW_STAGE_QUICKRACE_SHUTDOWN},
                                        {FLOW_STAGE_QUICKRACE_RACE, FLOW_STAGE_QUICKRACE_SHUTDOWN},
                                        {-1, -1}};
FlowModuleListEntryT s_modules[] = {{&FMResource},  {&FMStatMgr},      {&FMStylePointMonitor},
                                    {&FMQuickRace}, {&FMGameSettings}, {&FMPlayerManager},
                                    {nullptr}};
// An empty list, so shut-down still has a list but wants no module from it.
FlowModuleListEntryT s_noModules[] = {{nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGQuickRaceC, "Quick_Race_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGQuickRaceC::GSGetStageModuleList(s32 stageId) const {
    return stageId == FLOW_STAGE_QUICKRACE_RACESETUP || stageId == FLOW_STAGE_QUICKRACE_RACE ? s_modules
                                                                                             : s_noModules;
}

void FGQuickRaceC::GSProcess() {
    if (GetActiveStage() == FLOW_STAGE_QUICKRACE_SHUTDOWN) flowManager.StopGroup(FLOW_GROUP_QUICKRACE);
    // The loading screen still runs in the frame the group stops.
    if (QuickRaceProcessActive()) LoadingFlashLoadProcess();
}

u8 FGQuickRaceC::GSTransition(s32, s32) {
    return 1;
}
