/*
 * Switches the season state on and off and works out how much of the schedule is done. Shutdown
 * resets the database, then puts the calendar date back to its defaults. The percentage is
 * computed on demand and kept in the caches of SeasonScheduleC, so code that changes 'DHCS' has to
 * invalidate them.
 */
#include "SeasonMgr.h"

#include "SeasonDate.h"
#include "SeasonSchedule.h"
#include "V3DbStmt.h"
#include "db/dbutil.h"

SeasonAppointmentT _SeasonMgr_CurAppt = {0xFFFF, 0, 0, 0, false, 0};
SeasonAppointmentT _SeasonMgr_NextAppt = {0xFFFF, 0, 0, 0, false, 0};
u8 _SeasonMgr_Active = 0;

void SeasonMgrInit(void) {
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'DILP' = \x82\n", -1);
    _SeasonMgr_Active = 1;
}

void SeasonMgrShutdown(void) {
    _SeasonMgr_Active = 0;
    DbUtilResetDB();
    SeasonDateC::SetCurYear(2008);
    SeasonDateC::SetCurWeek(0);
    SeasonDateC::SetCurDay(DAY_MONDAY);
    SeasonDateC::SetNewGenBreachYear(-1);
    _SeasonMgr_CurAppt.uRaceId = 0xFFFF;
}

u8 SeasonMgrGetPctComplete(void) {
    // 0xFF marks an empty cache; a real percentage stops at 100.
    if (SeasonScheduleC::s_uCachedPctComplete != 0xFF) return SeasonScheduleC::s_uCachedPctComplete;
    if (SeasonScheduleC::s_uCachedTotalNumAppointments == 0xFFFFFFFFu) {
        u32 total = 0;
        VDbCompilePerformOp(nullptr, "select count(*) into \x85 from 'DHCS'\n", &total);
        SeasonScheduleC::s_uCachedTotalNumAppointments = total;
    }
    const u32 total = SeasonScheduleC::s_uCachedTotalNumAppointments;
    u32 done = 0;
    VDbCompilePerformOp(
        nullptr,
        "select count(*) into \x85 from 'DHCS' where 'DHCS'.'ETTA' != \x82 and 'DHCS'.'ETTA' != \x82 "
        "and 'DHCS'.'ETTA' != \x82\n",
        &done, 0, 1, 4);
    // The cast drops the fraction: 1 of 3 gives 33. An empty schedule gives 0 instead of a
    // division by zero.
    const u8 pct = total == 0 ? 0 : u8(100.0 * f64(done) / f64(total));
    SeasonScheduleC::s_uCachedPctComplete = pct;
    return pct;
}

void SeasonMgrGetCurrentAppt(SeasonAppointmentT* pAppt) {
    *pAppt = _SeasonMgr_CurAppt;
}
