// The front-end sound set: kept apart from the in-race data banks.
#include "nflowmodules/nflowmodules.h"

static std::array FMSoundFrontend_AntiDependencies = GSModuleList(&FMSoundData, &FMSoundOnline);
GS_FLOW_MODULE_EXCLUDING(FlowModuleSoundFrontendC, FMSoundFrontend, "Sound (Frontend)",
                         FMSoundFrontend_AntiDependencies, &FMSound)

u8 FlowModuleSoundFrontendC::GSStart() {
    return 1;
}

u8 FlowModuleSoundFrontendC::GSStop() {
    return 1;
}
