// The quick-race mode: a race as the settings race type.
#include "V3DbStmt.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "race/qualify.h"
#include "race/racemanager.h"
#include "race/racestate.h"

GS_FLOW_MODULE(FlowModuleQuickRaceC, FMQuickRace, "Quick Race", &FMDB)

u8 FlowModuleQuickRaceC::GSStart() {
    GameSetGameMode(GAMEMODE_QUICKRACE);
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'PYTR' = \x82\n", s32(RS_RACETYPE_RACE));
    return 1;
}

u8 FlowModuleQuickRaceC::GSStop() {
    QualifyClearAllStats();
    RaceManagerTimeCriticalSet(0);
    // A season's statistics still running keep their mode.
    if (!FMSeasonStatMgr.IsStarted()) GameSetGameMode(GAMEMODE_INVALID);
    return 1;
}
