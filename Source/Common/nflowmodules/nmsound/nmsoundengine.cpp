// The player and AI engine sounds.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Starts the player's engine sounds before the AI cars' and stops them in the opposite order, over
// file, resource and sound modules.
GS_FLOW_MODULE(FlowModuleSoundEngineC, FMSoundEngine, "Sound (Engine)", &FMFileIO, &FMResource, &FMSound)

u8 FlowModuleSoundEngineC::GSStart() {
    NSndEngineInit();
    NSndAIEngineInit();
    return 1;
}

u8 FlowModuleSoundEngineC::GSStop() {
    NSndAIEngineShutdown();
    NSndEngineShutdown();
    return 1;
}
