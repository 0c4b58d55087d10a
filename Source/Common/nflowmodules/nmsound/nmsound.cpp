// The full sound layer: resource files, resident banks, settings, streams.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

GS_FLOW_MODULE(FlowModuleSoundC, FMSound, "Sound", &FMFileIO, &FMResource, &FMSoundMinimal)

u8 FlowModuleSoundC::GSStart() {
    NSndInit();
    return 1;
}

u8 FlowModuleSoundC::GSStop() {
    NSndShutdown();
    return 1;
}
