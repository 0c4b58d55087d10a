// Speed zone group (nothing starts it).
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

// Describes the speed zone flow through its stage, transition and module tables. Unlike a group
// that advances itself, it queues no stage change in GSProcess, so each move must be requested
// from outside.
FlowStageT s_stages[] = {{FLOW_STAGE_SPEEDZONE_SETUP, "SpeedZone Setup"},
                         {FLOW_STAGE_SPEEDZONE_RACE, "SpeedZone Race"},
                         {FLOW_STAGE_SPEEDZONE_PRESS_START, "SpeedZone PressStart"},
                         {FLOW_STAGE_SPEEDZONE_SHUTDOWN, "SpeedZone Shutdown"},
                         {-1, nullptr}};
// Setup reaches Race by way of PressStart, and both of those can fall back to Setup. PressStart
// has no direct row to Shutdown; it goes through Setup or Race.
FlowStageTransitionT s_transitions[] = {{FLOW_STAGE_SPEEDZONE_SETUP, FLOW_STAGE_SPEEDZONE_PRESS_START},
                                        {FLOW_STAGE_SPEEDZONE_PRESS_START, FLOW_STAGE_SPEEDZONE_RACE},
                                        {FLOW_STAGE_SPEEDZONE_PRESS_START, FLOW_STAGE_SPEEDZONE_SETUP},
                                        {FLOW_STAGE_SPEEDZONE_RACE, FLOW_STAGE_SPEEDZONE_SETUP},
                                        {FLOW_STAGE_SPEEDZONE_RACE, FLOW_STAGE_SPEEDZONE_SHUTDOWN},
                                        {FLOW_STAGE_SPEEDZONE_SETUP, FLOW_STAGE_SPEEDZONE_SHUTDOWN},
                                        {-1, -1}};
FlowModuleListEntryT s_modules[] = {{&FMPlayerManager}, {nullptr}};
FlowModuleListEntryT s_noModules[] = {{nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGSpeedZoneC, "SpeedZone_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGSpeedZoneC::GSGetStageModuleList(s32 stageId) const {
    // Any id other than Shutdown, even an unknown one, gets the player manager list.
    return stageId == FLOW_STAGE_SPEEDZONE_SHUTDOWN ? s_noModules : s_modules;
}

void FGSpeedZoneC::GSProcess() {}

u8 FGSpeedZoneC::GSTransition(s32, s32) {
    return 1;
}
