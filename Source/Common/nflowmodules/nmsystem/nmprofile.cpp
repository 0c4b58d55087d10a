// Profiling (none).
#include "nflowmodules/nflowmodules.h"

// Holds a named place in the flow; both steps just return 1.
GS_FLOW_MODULE(FlowModuleProfileC, FMProfile, "Profile")

u8 FlowModuleProfileC::GSStart() {
    return 1;
}

u8 FlowModuleProfileC::GSStop() {
    return 1;
}
