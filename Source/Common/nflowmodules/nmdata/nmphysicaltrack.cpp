// The physical track.
#include "nflowmodules/nflowmodules.h"
#include "track/ptrack.h"

GS_FLOW_MODULE(FlowModulePhysicalTrackC, FMPhysicalTrack, "Track(Physical)", &FMPhysics)

u8 FlowModulePhysicalTrackC::GSStart() {
    PTrackLoad();
    return 1;
}

u8 FlowModulePhysicalTrackC::GSStop() {
    PTrackUnload();
    return 1;
}
