// The time of day.
#include "envmgr.h"
#include "nflowmodules/nflowmodules.h"

// Sets up the time-of-day environment on start and shuts it down on stop.
GS_FLOW_MODULE(FlowModuleEnvMgrC, FMEnvMgr, "EnvMgr")

u8 FlowModuleEnvMgrC::GSStart() {
    EnvGameSetup();
    return 1;
}

u8 FlowModuleEnvMgrC::GSStop() {
    EnvShutdown();
    return 1;
}
