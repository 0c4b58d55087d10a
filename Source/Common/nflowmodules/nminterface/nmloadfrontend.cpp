// The front-end loading group lives as long as its interface stage.
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleLoadFrontendC, FMLoadFrontend, "LoadFrontend", &FMAdaptLoadFrontend)

u8 FlowModuleLoadFrontendC::GSStart() {
    flowManager.StartGroup(FLOW_GROUP_LOAD_FRONTEND, -1);
    return 1;
}

u8 FlowModuleLoadFrontendC::GSStop() {
    if (flowManager.IsGroupStarted(FLOW_GROUP_LOAD_FRONTEND)) flowManager.StopGroup(FLOW_GROUP_LOAD_FRONTEND);
    return 1;
}
