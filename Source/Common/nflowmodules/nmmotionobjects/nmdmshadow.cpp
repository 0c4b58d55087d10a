// The moving objects' shadows.
#include "nflowmodules/nflowmodules.h"
#include "optics/dmshadow.h"

// Starts the shadow system for moving objects and shuts it down on stop.
GS_FLOW_MODULE(FlowModuleDMShadowC, FMDMShadow, "DM Shadow")

u8 FlowModuleDMShadowC::GSStart() {
    DMSdwInit();
    return 1;
}

u8 FlowModuleDMShadowC::GSStop() {
    DMSdwShutdown();
    return 1;
}
