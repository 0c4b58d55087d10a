// The online sound set (nothing lists it).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE_ANTI(FlowModuleSoundOnlineC, FMSoundOnline, "Sound (Online)", (&FMSoundFrontend, &FMSoundData),
                    &FMSound)

u8 FlowModuleSoundOnlineC::GSStart() {
    return 1;
}

u8 FlowModuleSoundOnlineC::GSStop() {
    return 1;
}
