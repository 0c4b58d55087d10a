// Buffer resize from the front end to a race (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleDMAResizeFEToRaceC, FMDMAResizeFEToRace, "DMAResizeFEToRace", &FMGlibRender)

u8 FlowModuleDMAResizeFEToRaceC::GSStart() {
    return 1;
}

u8 FlowModuleDMAResizeFEToRaceC::GSStop() {
    return 1;
}
