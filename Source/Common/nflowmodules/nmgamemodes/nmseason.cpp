// Season mode.
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "season/SeasonMgr.h"

// Starts and stops the season manager; the game mode is reset only once the manager is down.
GS_FLOW_MODULE(FlowModuleSeasonC, FMSeason, "Season")

u8 FlowModuleSeasonC::GSStart() {
    SeasonMgrInit();
    return 1;
}

u8 FlowModuleSeasonC::GSStop() {
    SeasonMgrShutdown();
    GameSetGameMode(GAMEMODE_INVALID);
    return 1;
}
