// The track's properties.
#include "nflowmodules/nflowmodules.h"
#include "track/ptrack.h"

// Starts and stops the track's property layer; it lists no other module as a dependency.
GS_FLOW_MODULE(FlowModuleLogicalTrackC, FMLogicalTrack, "Track(Logical)")

u8 FlowModuleLogicalTrackC::GSStart() {
    TrackInit();
    return 1;
}

u8 FlowModuleLogicalTrackC::GSStop() {
    TrackShutdown();
    return 1;
}
