// Load front-end group: the loading screen back to the front end.
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

// Steps through begin, show and end of the loading screen on the way back to the front end. One
// module list serves all three stages, and each frame hands the work to GSLoadScreenProcess, which
// the start-up loading group shares.
FlowStageT s_stages[] = {{FLOW_STAGE_LOAD_FRONTEND_BEGIN, "Load Frontend Begin"},
                         {FLOW_STAGE_LOAD_FRONTEND_SHOWSCREENS, "Load Frontend Show Screens"},
                         {FLOW_STAGE_LOAD_FRONTEND_END, "Load Frontend End"},
                         {-1, nullptr}};
FlowStageTransitionT s_transitions[] = {
    {FLOW_STAGE_LOAD_FRONTEND_BEGIN, FLOW_STAGE_LOAD_FRONTEND_SHOWSCREENS},
    {FLOW_STAGE_LOAD_FRONTEND_SHOWSCREENS, FLOW_STAGE_LOAD_FRONTEND_END},
    {-1, -1}};
FlowModuleListEntryT s_modules[] = {{&FMGlib}, {&FMGlibRender}, {&FMAdaptLoadFrontend}, {nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGLoadFrontendC, "Load_Frontend_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGLoadFrontendC::GSGetStageModuleList(s32) const {
    return s_modules;
}

void FGLoadFrontendC::GSProcess() {
    // Subtracting the first stage turns the stage id into a step counted from zero: the begin
    // stage gives 0. The last argument names the interface stage that belongs to this load.
    GSLoadScreenProcess(FLOW_GROUP_LOAD_FRONTEND, GetActiveStage() - FLOW_STAGE_LOAD_FRONTEND_BEGIN,
                        FLOW_STAGE_INTERFACE_LOADINGFRONTEND);
}

u8 FGLoadFrontendC::GSTransition(s32, s32) {
    return 1;
}
