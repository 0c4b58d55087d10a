// The front-end sound set: kept apart from the in-race data banks.
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE_ANTI(FlowModuleSoundFrontendC, FMSoundFrontend, "Sound (Frontend)",
                    (&FMSoundData, &FMSoundOnline), &FMSound)

u8 FlowModuleSoundFrontendC::GSStart() {
    return 1;
}

u8 FlowModuleSoundFrontendC::GSStop() {
    return 1;
}
