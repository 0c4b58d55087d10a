// Championship mode.
#include "championship/championship.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"

// Starts the championship through its init alone, while the stop also resets the game mode, and
// does so before the shutdown.
GS_FLOW_MODULE(FlowModuleChampionshipC, FMChampionship, "Championship")

u8 FlowModuleChampionshipC::GSStart() {
    ChampionshipInit();
    return 1;
}

u8 FlowModuleChampionshipC::GSStop() {
    GameSetGameMode(GAMEMODE_INVALID);
    ChampionshipShutdown();
    return 1;
}
