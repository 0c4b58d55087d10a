// Buffer resize from a race to the front end (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleDMAResizeRaceToFEC, FMDMAResizeRaceToFE, "DMAResizeRaceToFE", &FMGlibRender)

u8 FlowModuleDMAResizeRaceToFEC::GSStart() {
    return 1;
}

u8 FlowModuleDMAResizeRaceToFEC::GSStop() {
    return 1;
}
