// Debug services (none).
#include "nflowmodules/nflowmodules.h"

// Holds a named place in the flow; both steps just return 1.
GS_FLOW_MODULE(FlowModuleDebugC, FMDebug, "Debug")

u8 FlowModuleDebugC::GSStart() {
    return 1;
}

u8 FlowModuleDebugC::GSStop() {
    return 1;
}
