/*
 * Holds the cached schedule counts and percentages and fills the schedule from the calendar.
 * All-ones values mean not yet computed, since 0 is a valid count. AddAllSeriesAsUninvited copies
 * calendar rows into 'DHCS' and then empties the caches, which SeasonMgrGetPctComplete would
 * otherwise keep answering from.
 */
#include "SeasonSchedule.h"

#include "V3DbStmt.h"

u32 SeasonScheduleC::s_uCachedNumRacesAttended = 0xFFFFFFFFu;
u32 SeasonScheduleC::s_uCachedTotalNumAppointments = 0xFFFFFFFFu;
u8 SeasonScheduleC::s_uCachedPctComplete = 0xFF;
u32 SeasonScheduleC::s_uCachedNumRacesAttendedArray[kNumSeries] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                                   0xFFFFFFFFu, 0xFFFFFFFFu};
u32 SeasonScheduleC::s_uCachedNumCompleteAppointmentsArray[kNumSeries] = {
    0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
u32 SeasonScheduleC::s_uCachedTotalNumAppointmentsArray[kNumSeries] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                                       0xFFFFFFFFu, 0xFFFFFFFFu};
u8 SeasonScheduleC::s_uCachedPctCompleteForVLArray[kNumSeries] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
u8 SeasonScheduleC::s_uCachedPctCompleteArray[kNumSeries] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Resets the totals and the per-series arrays together, so that neither outlives the other. Has to
// follow a change to the schedule rows.
void SeasonScheduleC::InvalidateCaches() {
    s_uCachedNumRacesAttended = 0xFFFFFFFFu;
    s_uCachedTotalNumAppointments = 0xFFFFFFFFu;
    s_uCachedPctComplete = 0xFF;
    for (u32 i = 0; i < kNumSeries; ++i) {
        s_uCachedNumRacesAttendedArray[i] = 0xFFFFFFFFu;
        s_uCachedNumCompleteAppointmentsArray[i] = 0xFFFFFFFFu;
        s_uCachedTotalNumAppointmentsArray[i] = 0xFFFFFFFFu;
        s_uCachedPctCompleteForVLArray[i] = 0xFF;
        s_uCachedPctCompleteArray[i] = 0xFF;
    }
}

// Walks the calendar through a cursor from the given week and day on. The inner join leaves out
// calendar rows whose race has no row in 'ECAR'.
void SeasonScheduleC::AddAllSeriesAsUninvited(u8 uWeek, DayE eDay) {
    VDbExprCursor_t cursor = {};
    bool added = false;
    if (VDbCompilePerformOp(
            nullptr,
            "declare \x8a cursor for select 'DTSS'.'KEEW' and 'DTSS'.'YYAD' and 'DTSS'.'DIAR' and "
            "'DTSS'.'SCAR' from 'DTSS' inner join 'ECAR' on 'ECAR'.'DIAR' = 'DTSS'.'DIAR' where "
            "('DTSS'.'KEEW' > \x83 or ('DTSS'.'KEEW' = \x83 and 'DTSS'.'YYAD' >= \x83))\n",
            &cursor, u32(uWeek), u32(uWeek), u32(u8(eDay))) == VDB_ERROR_NONE) {
        for (;;) {
            u8 week = 0, day = 0;
            u16 race = 0, cars = 0;
            if (VDbCompilePerformOp(nullptr,
                                    "fetch from \x8a 'DTSS'.'KEEW' into \x83 and 'DTSS'.'YYAD' into \x83 and "
                                    "'DTSS'.'DIAR' into \x84 and 'DTSS'.'SCAR' into \x84\n",
                                    &cursor, &week, &day, &race, &cars) != VDB_ERROR_NONE)
                break;
            // Counts calendar rows of the same race on an earlier date, including dates before the
            // given start. With a race in weeks 3 and 10 and a start in week 5, the week 10 row
            // finds week 3 and is skipped.
            s16 earlier = 0;
            VDbCompilePerformOp(
                nullptr,
                "select count(*) into \x81 from 'DTSS' where ('KEEW' < \x83 or ('KEEW' = \x83 and "
                "'YYAD' < \x83)) and ('DIAR' = \x84)\n",
                &earlier, u32(week), u32(week), u32(day), u32(race));
            if (earlier != 0) continue;
            VDbCompilePerformOp(
                nullptr,
                "insert into 'DHCS' set 'KEEW' = \x83 and 'YYAD' = \x83 and 'DIAR' = \x84 and 'SCAR' = "
                "\x84 and 'ETTA' = \x82\n",
                u32(week), u32(day), u32(race), u32(cars), 4);
            added = true;
        }
    }
    VDbSQLDestroyCursor(&cursor);
    // New rows in state 4 raise the total but not the number done, so a percentage cached earlier
    // would be too high.
    if (added) InvalidateCaches();
}
