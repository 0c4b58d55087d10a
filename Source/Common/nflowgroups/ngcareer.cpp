// Career group (nothing starts it): prepares a new career's database or
// restores a continued one, then the management stages.
#include "V3DbStmt.h"
#include "career/CareerUpgradeMgr.h"
#include "career/EconomyManager.h"
#include "career/PhoneMgr.h"
#include "createacar/CreateADriver.h"
#include "db/dbuserfile.h"
#include "db/dbutil.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "season/SeasonDate.h"
#include "season/SeasonSchedule.h"

namespace {

FlowStageT s_stages[] = {{FLOW_STAGE_CAREER_INIT, "Career Init"},
                         {FLOW_STAGE_CAREER_MANAGEMENT, "Career Management"},
                         {FLOW_STAGE_CAREER_SERIES_MANAGEMENT, "Career Series Management"},
                         {FLOW_STAGE_CAREER_RACE, "Career Race"},
                         {FLOW_STAGE_CAREER_SHUTDOWN, "Career Shutdown"},
                         {-1, nullptr}};
FlowStageTransitionT s_transitions[] = {{44, 45}, {45, 46}, {46, 45}, {45, 47}, {47, 45}, {45, 48}, {-1, -1}};

#define CAREER_MODULES                                                                                       \
    {&FMSeasonStatMgr}, {&FMCareer}, {&FMResource}, {&FMGameSettings}, {&FMPlayerManager}, {                 \
        nullptr                                                                                              \
    }
FlowModuleListEntryT s_setupModules[] = {CAREER_MODULES};
FlowModuleListEntryT s_seriesModules[] = {CAREER_MODULES};
FlowModuleListEntryT s_managementModules[] = {CAREER_MODULES};
FlowModuleListEntryT s_noModules[] = {{nullptr}};

// Every car's upgrade level applied to its engine, aero and suspension.
void _RestoreCarUpgradeSettingsFromContinue() {
    VDbExprCursor_t cursor = {};
    VDbCompilePerformOp(nullptr, "declare \x8a cursor for select 'DIRC' from 'RMTC'\n", &cursor);
    s32 car = -1;
    while (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRC' into \x82\n", &cursor, &car) ==
           VDB_ERROR_NONE) {
        const u8 level = CareerUpgradeMgr_GetCarUpgradeLevel(car);
        CareerUpgradeMgr_SetCarEngineUpgradeLevel(car, level);
        CareerUpgradeMgr_SetCarAeroUpgradeLevel(car, level);
        CareerUpgradeMgr_SetCarSuspensionUpgradeLevel(car, level);
    }
    VDbSQLDestroyCursor(&cursor);
}

void StartNewCareer() {
    DbUtilResetStoryDB();
    VDbCompilePerformOp(nullptr, "update 'DOMG' set 'RTSC' = 1\n");
    for (s32 series = 0; series < 4; series++)
        CreateADriverGearClearSeries(SeriesE(series));
    SeasonScheduleC::AddAllSeriesAsUninvited(0, DAY_MONDAY);
    CareerUpgradeMgr_SetDBPopulatedFlag(0);
    CareerUpgradeMgr_SetDBPopulatedFlag(1);
    EconomyManagerC::SetBalance(0);
    SeasonDateC::SetCurYear(1);
    SeasonDateC::SetCurWeek(0);
    SeasonDateC::SetCurDay(DAY_MONDAY);
    SeasonDateC::SetNewGenBreachYear(-1);
}

} // namespace

GS_FLOW_GROUP_TABLES(FGCareerC, "Career Group", s_stages, s_transitions)

FlowModuleListEntryT* FGCareerC::GSGetStageModuleList(s32 stageId) const {
    switch (stageId) {
    case FLOW_STAGE_CAREER_INIT:
        return s_setupModules;
    case FLOW_STAGE_CAREER_MANAGEMENT:
        return s_seriesModules;
    case FLOW_STAGE_CAREER_SERIES_MANAGEMENT:
    case FLOW_STAGE_CAREER_RACE:
        return s_managementModules;
    default:
        return s_noModules;
    }
}

void FGCareerC::GSProcess() {
    switch (GetActiveStage()) {
    case FLOW_STAGE_CAREER_INIT: {
        u8 inProgress = 0;
        VDbCompilePerformOp(nullptr, "select 'RTSC' into \x83 from 'DOMG'\n", &inProgress);
        if (inProgress) {
            DbUtilRestoreData(FLOW_GROUP_CAREER, 0);
            CareerUpgradeMgr_SetDBPopulatedFlag(1);
            _RestoreCarUpgradeSettingsFromContinue();
        } else {
            StartNewCareer();
        }
        DbUserFileCalculateCRC(DbUserFileGetFile(), 0);
        if (PhoneMgr::m_pSingleton) PhoneMgr::m_pSingleton->NotifyCareerModeStarting(inProgress);
        flowManager.QueueTransition(FLOW_GROUP_CAREER, FLOW_STAGE_CAREER_MANAGEMENT);
        break;
    }
    case FLOW_STAGE_CAREER_SHUTDOWN:
        if (PhoneMgr::m_pSingleton) PhoneMgr::m_pSingleton->NotifyCareerModeStopping();
        flowManager.StopGroup(FLOW_GROUP_CAREER);
        break;
    default:
        break;
    }
}

u8 FGCareerC::GSTransition(s32, s32) {
    return 1;
}
