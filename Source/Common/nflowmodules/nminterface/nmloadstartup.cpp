// The start-up loading group lives as long as its interface stage.
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleLoadStartupC, FMLoadStartup, "LoadStartup", &FMAdaptLoadStartup)

u8 FlowModuleLoadStartupC::GSStart() {
    flowManager.StartGroup(FLOW_GROUP_LOAD_STARTUP, -1);
    return 1;
}

u8 FlowModuleLoadStartupC::GSStop() {
    if (flowManager.IsGroupStarted(FLOW_GROUP_LOAD_STARTUP)) flowManager.StopGroup(FLOW_GROUP_LOAD_STARTUP);
    return 1;
}
