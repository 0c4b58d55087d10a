// Animated textures: 37 objects.
#include "AnimTexLib.h"
#include "nflowmodules/nflowmodules.h"

// Starts and stops the animated texture library.
GS_FLOW_MODULE(FlowModuleAnimTexLibC, FMAnimTexLib, "AnimTexLib")

u8 FlowModuleAnimTexLibC::GSStart() {
    // Static, so the parameters stay valid after the start returns.
    static AnimTexInitParms s_parms = {37, 0, {}};
    AnimTexLibInit(&s_parms);
    return 1;
}

u8 FlowModuleAnimTexLibC::GSStop() {
    AnimTexLibShutdown();
    return 1;
}
