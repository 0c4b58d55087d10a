// The track's objects.
#include "nflowmodules/nflowmodules.h"
#include "track/ptrack.h"

// Creates the track's objects after the four modules it lists and shuts them down at the stop.
GS_FLOW_MODULE(FlowModuleRenderTrackC, FMRenderTrack, "Track(Render)", &FMEffectResource, &FMEnvMgr,
               &FMLogicalTrack, &FMPhysicalTrack)

u8 FlowModuleRenderTrackC::GSStart() {
    TrackObjInit();
    return 1;
}

u8 FlowModuleRenderTrackC::GSStop() {
    TrackObjShutdown();
    return 1;
}
