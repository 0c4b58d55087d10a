// Resource files: 255 open at once, no asynchronous slots.
#include "Resource.h"
#include "nflowmodules/nflowmodules.h"

// Starts resource loading, then quickload over it, and stops them in reverse. The memory flag is
// ORed in so that flags already set are kept.
GS_FLOW_MODULE(FlowModuleResourceC, FMResource, "Resource")

u8 FlowModuleResourceC::GSStart() {
    static ResInitParmsT s_parms = {255, 0};
    ResSetMemFlags(ResGetMemAllocFlags() | 0x20);
    ResInit(&s_parms);
    ResQuickloadInit(1);
    return 1;
}

u8 FlowModuleResourceC::GSStop() {
    ResQuickloadShutdown();
    ResShutdown();
    return 1;
}
