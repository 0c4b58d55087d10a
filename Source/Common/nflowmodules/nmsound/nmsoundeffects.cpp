// The effect table and its instances.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndfx.h"

// Keeps the sound effects layer up between start and stop, on top of the main sound module.
GS_FLOW_MODULE(FlowModuleSoundEffectsC, FMSoundEffects, "Sound (Effects)", &FMSound)

u8 FlowModuleSoundEffectsC::GSStart() {
    NSndFXInit();
    return 1;
}

u8 FlowModuleSoundEffectsC::GSStop() {
    NSndFXShutdown();
    return 1;
}
