// Season group: the season mode (nothing starts it).
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

// Describes the season flow as tables of stages, permitted stage changes and modules per stage.
// GSProcess moves Init on to Management and stops the group once Shutdown is active. It queues no
// other change, so entering or leaving a race has to be requested from elsewhere.
FlowStageT s_stages[] = {
    {FLOW_STAGE_SEASON_INIT, "Season Init"},         {FLOW_STAGE_SEASON_MANAGEMENT, "Season Management"},
    {FLOW_STAGE_SEASON_RACE, "Season Race"},         {FLOW_STAGE_SEASON_IDLE, "Season Idle"},
    {FLOW_STAGE_SEASON_SHUTDOWN, "Season Shutdown"}, {-1, nullptr}};
// Management is the hub: a race returns there, so a season in Race reaches Shutdown in two steps,
// Race to Management to Shutdown.
FlowStageTransitionT s_transitions[] = {{FLOW_STAGE_SEASON_INIT, FLOW_STAGE_SEASON_MANAGEMENT},
                                        {FLOW_STAGE_SEASON_MANAGEMENT, FLOW_STAGE_SEASON_RACE},
                                        {FLOW_STAGE_SEASON_RACE, FLOW_STAGE_SEASON_MANAGEMENT},
                                        {FLOW_STAGE_SEASON_MANAGEMENT, FLOW_STAGE_SEASON_SHUTDOWN},
                                        {FLOW_STAGE_SEASON_IDLE, FLOW_STAGE_SEASON_SHUTDOWN},
                                        {-1, -1}};
FlowModuleListEntryT s_modules[] = {
    {&FMSeasonStatMgr}, {&FMSeason}, {&FMResource}, {&FMGameSettings}, {nullptr}};
// Repeats s_modules and adds FMPlayerManager, so a module meant for the whole season must be added
// to both lists.
FlowModuleListEntryT s_raceModules[] = {{&FMSeasonStatMgr}, {&FMSeason},        {&FMResource},
                                        {&FMGameSettings},  {&FMPlayerManager}, {nullptr}};
FlowModuleListEntryT s_noModules[] = {{nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGSeasonC, "Season Group", s_stages, s_transitions)

FlowModuleListEntryT* FGSeasonC::GSGetStageModuleList(s32 stageId) const {
    switch (stageId) {
    case FLOW_STAGE_SEASON_INIT:
    case FLOW_STAGE_SEASON_MANAGEMENT:
        return s_modules;
    case FLOW_STAGE_SEASON_RACE:
        return s_raceModules;
    // Idle, Shutdown and unknown ids get a list holding just the terminator, not a null pointer.
    default:
        return s_noModules;
    }
}

void FGSeasonC::GSProcess() {
    if (GetActiveStage() == FLOW_STAGE_SEASON_INIT)
        flowManager.QueueTransition(FLOW_GROUP_SEASON, FLOW_STAGE_SEASON_MANAGEMENT);
    else if (GetActiveStage() == FLOW_STAGE_SEASON_SHUTDOWN)
        flowManager.StopGroup(FLOW_GROUP_SEASON);
}

// Both stage ids are ignored, so the result is the same for each pair.
u8 FGSeasonC::GSTransition(s32, s32) {
    return 1;
}
