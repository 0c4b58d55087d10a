// Direct memory access buffers (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleDMAMemC, FMDMAMem, "DMAMem", &FMObject)

u8 FlowModuleDMAMemC::GSStart() {
    return 1;
}

u8 FlowModuleDMAMemC::GSStop() {
    return 1;
}
