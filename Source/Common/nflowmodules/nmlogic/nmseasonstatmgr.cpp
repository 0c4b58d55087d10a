// The season statistics, backed up into the mode's tables on stop.
#include "db/dbutil.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"
#include "nflowmodules/nflowmodules.h"
#include "season/SeasonStatMgr.h"

// Runs the season statistics; the stop picks the career or the season group for the backup from
// the current game mode.
GS_FLOW_MODULE(FlowModuleSeasonStatMgrC, FMSeasonStatMgr, "Season Stat Manager", &FMDB)

u8 FlowModuleSeasonStatMgrC::GSStart() {
    SeasonStatMgrInit();
    return 1;
}

u8 FlowModuleSeasonStatMgrC::GSStop() {
    // The mode must still be set here: with any other value nothing is backed up.
    if (GameGetGameMode() == GAMEMODE_CAREER)
        DbUtilBackupData(FLOW_GROUP_CAREER, 0);
    else if (GameGetGameMode() == GAMEMODE_SEASON)
        DbUtilBackupData(FLOW_GROUP_SEASON, 0);
    SeasonStatMgrShutdown();
    return 1;
}
