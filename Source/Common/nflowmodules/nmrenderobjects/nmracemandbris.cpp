// The race manager's debris: a place in the race stages' start order after
// the render track; it starts and stops nothing of its own.
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleRaceManagerDebrisC, FMRaceManagerDebris, "Race Manager-Debris", &FMRenderTrack)

u8 FlowModuleRaceManagerDebrisC::GSStart() {
    return 1;
}

u8 FlowModuleRaceManagerDebrisC::GSStop() {
    return 1;
}
