// The online sound set (nothing lists it).
#include "nflowmodules/nflowmodules.h"

// Marks the online set as excluding the front-end and race data sets; its start and stop do no
// work of their own.
static std::array FMSoundOnline_AntiDependencies = GSModuleList(&FMSoundFrontend, &FMSoundData);
GS_FLOW_MODULE_EXCLUDING(FlowModuleSoundOnlineC, FMSoundOnline, "Sound (Online)",
                         FMSoundOnline_AntiDependencies, &FMSound)

u8 FlowModuleSoundOnlineC::GSStart() {
    return 1;
}

u8 FlowModuleSoundOnlineC::GSStop() {
    return 1;
}
