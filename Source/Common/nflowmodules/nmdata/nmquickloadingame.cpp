// The race's quickload index (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleQuickloadInGameC, FMQuickloadInGame, "QuickloadInGame", &FMResource)

u8 FlowModuleQuickloadInGameC::GSStart() {
    return 1;
}

u8 FlowModuleQuickloadInGameC::GSStop() {
    return 1;
}
