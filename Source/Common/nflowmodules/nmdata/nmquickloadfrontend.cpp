// The front end's quickload index (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleQuickloadFrontendC, FMQuickloadFrontend, "QuickloadFrontend", &FMResource)

u8 FlowModuleQuickloadFrontendC::GSStart() {
    return 1;
}

u8 FlowModuleQuickloadFrontendC::GSStop() {
    return 1;
}
