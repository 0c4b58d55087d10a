// Teams and zones.
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"

GS_FLOW_MODULE(FlowModuleTeamManagerC, FMTeamManager, "TeamIGMgr", &FMAnimTexLib)

u8 FlowModuleTeamManagerC::GSStart() {
    TeamManager::GetInstance()->Init(GameGetNumRacers());
    ZoneManager::CreateInstance();
    ZoneManager::GetInstance()->Init();
    return 1;
}

u8 FlowModuleTeamManagerC::GSStop() {
    ZoneManager::GetInstance()->Shutdown();
    ZoneManager::DestroyInstance();
    TeamManager::GetInstance()->Shutdown();
    return 1;
}

u8 FlowModuleTeamManagerC::GSReset() {
    // A module no stage holds has nothing to reset (and must not start).
    if (!IsStarted()) return 1;
    GSStop();
    GSStart();
    return 1;
}
