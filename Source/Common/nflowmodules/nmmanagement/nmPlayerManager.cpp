// The players of the race.
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "player/player.h"

#include <cstdio>

// Starts the player layer, then assigns a numbered name to each player the game manager counts.
GS_FLOW_MODULE(FlowModulePlayerManagerC, FMPlayerManager, "Player Manager")

u8 FlowModulePlayerManagerC::GSStart() {
    PlayerStartup();
    for (s32 i = 0; i < GameGetNumPlayers(); i++) {
        char name[24];
        // Indices start at 0 but names at 1, so i = 0 gives "Player 1".
        std::snprintf(name, sizeof(name), "Player %i", i + 1);
        PlayerAssign(i, i, name);
    }
    return 1;
}

u8 FlowModulePlayerManagerC::GSStop() {
    PlayerShutdown();
    return 1;
}
