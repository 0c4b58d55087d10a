// The track's swap objects patched for the race.
#include "nflowmodules/nflowmodules.h"
#include "track/ptrack.h"

GS_FLOW_MODULE(FlowModuleSwapObjC, FMSwapObj, "SwapObject (Render)", &FMRenderTrack)

u8 FlowModuleSwapObjC::GSStart() {
    TrackSwapObjPatch();
    return 1;
}

u8 FlowModuleSwapObjC::GSStop() {
    return 1;
}
