// Load start-up group: the start-up loading screen.
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

// Steps through begin, show and end of the start-up loading screen. The stages share one module
// list, which differs from the front-end loading group's only in its adapt module, and each frame
// passes the current step to GSLoadScreenProcess.
FlowStageT s_stages[] = {{FLOW_STAGE_LOAD_STARTUP_BEGIN, "Load Startup Begin"},
                         {FLOW_STAGE_LOAD_STARTUP_SHOWSCREENS, "Load Startup Show Screens"},
                         {FLOW_STAGE_LOAD_STARTUP_END, "Load Startup End"},
                         {-1, nullptr}};
FlowStageTransitionT s_transitions[] = {{FLOW_STAGE_LOAD_STARTUP_BEGIN, FLOW_STAGE_LOAD_STARTUP_SHOWSCREENS},
                                        {FLOW_STAGE_LOAD_STARTUP_SHOWSCREENS, FLOW_STAGE_LOAD_STARTUP_END},
                                        {-1, -1}};
FlowModuleListEntryT s_modules[] = {{&FMGlib}, {&FMGlibRender}, {&FMAdaptLoadStartup}, {nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGLoadStartupC, "Load_Startup_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGLoadStartupC::GSGetStageModuleList(s32) const {
    return s_modules;
}

void FGLoadStartupC::GSProcess() {
    // The helper takes a step counted from this group's first stage, so the begin stage gives 0,
    // and the interface's main loading stage as the one this load belongs to.
    GSLoadScreenProcess(FLOW_GROUP_LOAD_STARTUP, GetActiveStage() - FLOW_STAGE_LOAD_STARTUP_BEGIN,
                        FLOW_STAGE_INTERFACE_MAINLOADING);
}

u8 FGLoadStartupC::GSTransition(s32, s32) {
    return 1;
}
