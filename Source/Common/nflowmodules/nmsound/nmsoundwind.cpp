// Wind and draft noise.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Runs the wind sounds between start and stop; the in-race sound module does not list this one.
GS_FLOW_MODULE(FlowModuleSoundWindC, FMSoundWind, "Sound (Wind noise)", &FMFileIO, &FMResource, &FMSound)

u8 FlowModuleSoundWindC::GSStart() {
    NSndWindInit();
    return 1;
}

u8 FlowModuleSoundWindC::GSStop() {
    NSndWindShutdown();
    return 1;
}
