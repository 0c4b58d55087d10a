// Tire sounds.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Runs the tire sounds between start and stop, over the file, resource and sound modules.
GS_FLOW_MODULE(FlowModuleSoundTiresC, FMSoundTires, "Sound (Tires)", &FMFileIO, &FMResource, &FMSound)

u8 FlowModuleSoundTiresC::GSStart() {
    NSndTiresInit();
    return 1;
}

u8 FlowModuleSoundTiresC::GSStop() {
    NSndTiresShutdown();
    return 1;
}
