// The pit manager.
#include "nflowmodules/nflowmodules.h"
#include "race/pitmanager.h"

// Runs the pit manager, with the game manager, the two Glib modules and the cars listed as
// dependencies.
GS_FLOW_MODULE(FlowModulePitManagerC, FMPitManager, "Pit Manager", &FMGameManager, &FMGlib, &FMGlibRender,
               &FMLogicalCar)

u8 FlowModulePitManagerC::GSStart() {
    PitManagerInit();
    return 1;
}

u8 FlowModulePitManagerC::GSStop() {
    PitManagerExit();
    return 1;
}
