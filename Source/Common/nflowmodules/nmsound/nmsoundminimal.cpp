// The sound module in stereo, from the branding movie onward.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

GS_FLOW_MODULE(FlowModuleSoundMinimalC, FMSoundMinimal, "Sound (Minimal)", &FMFileIO, &FMResource)

u8 FlowModuleSoundMinimalC::GSStart() {
    NSndInitMinimal(NSND_MODE_STEREO);
    return 1;
}

u8 FlowModuleSoundMinimalC::GSStop() {
    NSndShutdownMinimal();
    return 1;
}
