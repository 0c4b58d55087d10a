// The voice-over banks of the race's drivers.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Sets up the drivers' voice-overs once the main sound module is there and shuts them down at the
// stop.
GS_FLOW_MODULE(FlowModuleSoundDriverVoiceoverC, FMSoundDriverVoiceover, "SoundDriverVoiceover", &FMSound)

u8 FlowModuleSoundDriverVoiceoverC::GSStart() {
    NSndDriverVoiceoversInit();
    return 1;
}

u8 FlowModuleSoundDriverVoiceoverC::GSStop() {
    NSndDriverVoiceoversShutdown();
    return 1;
}
