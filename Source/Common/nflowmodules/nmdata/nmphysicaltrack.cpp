// The physical track.
#include "nflowmodules/nflowmodules.h"
#include "track/ptrack.h"

GS_FLOW_MODULE(FlowModulePhysicalTrackC, FMPhysicalTrack, "Track(Physical)", &FMPhysics)

// A track that did not load refuses the start: nothing that reads it
// (render track, race monitor, cars) starts after it.
u8 FlowModulePhysicalTrackC::GSStart() {
    return PTrackLoad() == 1 ? 1 : 0;
}

u8 FlowModulePhysicalTrackC::GSStop() {
    PTrackUnload();
    return 1;
}
