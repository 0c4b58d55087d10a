// Direct memory access (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleDMAC, FMDMA, "DMA", &FMObject)

u8 FlowModuleDMAC::GSStart() {
    return 1;
}

u8 FlowModuleDMAC::GSStop() {
    return 1;
}
