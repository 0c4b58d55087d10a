// The pit banners' custom-car banners.
#include "nflowmodules/nflowmodules.h"
#include "track/ptrack.h"

// Prepares the custom banners at the start, with the render track listed first; the stop undoes
// nothing.
GS_FLOW_MODULE(FlowModuleCustomPitBnrC, FMCustomPitBnr, "Custom PitBanner (Render)", &FMRenderTrack)

u8 FlowModuleCustomPitBnrC::GSStart() {
    PitBnrSetupCustomBanners();
    return 1;
}

u8 FlowModuleCustomPitBnrC::GSStop() {
    return 1;
}
