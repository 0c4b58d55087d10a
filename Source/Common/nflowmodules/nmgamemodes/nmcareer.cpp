// Career mode.
#include "career/CareerMgr.h"
#include "createacar/BakeableCar.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "season/SeasonMgr.h"

// Sets the career game mode before starting the season manager and then the career manager, and
// stops them in reverse, clearing the mode last.
GS_FLOW_MODULE(FlowModuleCareerC, FMCareer, "Career")

u8 FlowModuleCareerC::GSStart() {
    GameSetGameMode(GAMEMODE_CAREER);
    SeasonMgrInit();
    CareerMgrInit();
    return 1;
}

u8 FlowModuleCareerC::GSStop() {
    CustomCarMemFEUnLoadAllTexs(PlayerIdE(0));
    CareerMgrShutdown();
    SeasonMgrShutdown();
    GameSetGameMode(GAMEMODE_INVALID);
    return 1;
}
