// Debris sounds.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Runs the debris sounds between start and stop, with the main sound module as their base.
GS_FLOW_MODULE(FlowModuleSoundDebrisC, FMSoundDebris, "Sound (Debris)", &FMSound)

u8 FlowModuleSoundDebrisC::GSStart() {
    NSndDebrisInit();
    return 1;
}

u8 FlowModuleSoundDebrisC::GSStop() {
    NSndDebrisShutdown();
    return 1;
}
