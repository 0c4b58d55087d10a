// The AI drivers.
#include "ai/aicar.h"
#include "nflowmodules/nflowmodules.h"

// Runs the AI drivers, listing the game manager, both track modules and the cars as dependencies.
GS_FLOW_MODULE(FlowModuleAIC, FMAI, "AI", &FMGameManager, &FMLogicalTrack, &FMPhysicalTrack, &FMLogicalCar)

u8 FlowModuleAIC::GSStart() {
    AIInit();
    return 1;
}

u8 FlowModuleAIC::GSStop() {
    AIShutdown();
    return 1;
}
