// The gameplay settings of the mode.
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"

// Switches the game manager to its gameplay settings at the start; the stop does not switch them
// back.
GS_FLOW_MODULE(FlowModuleGameSettingsC, FMGameSettings, "Game Settings", &FMDB)

u8 FlowModuleGameSettingsC::GSStart() {
    GameManagerUseGameplaySettings();
    return 1;
}

u8 FlowModuleGameSettingsC::GSStop() {
    return 1;
}
