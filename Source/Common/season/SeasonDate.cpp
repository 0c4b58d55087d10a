/*
 * Reads and writes the season's current year, week and day as single fields of the database table
 * 'TDES', holding no copy here. Selects pass the address of a local, updates pass the value
 * itself, and the placeholder byte in each statement goes with the field's type: \x84 with u16,
 * \x83 with u8, \x81 with s16.
 */
#include "SeasonDate.h"

#include "V3DbStmt.h"
#include "nflowman/gsflowman.h"

u16 SeasonDateC::GetCurYear() {
    // The table is queried only while a season or career flow group is started; otherwise the year
    // is fixed.
    if (!flowManager.IsGroupStarted(FLOW_GROUP_SEASON) && !flowManager.IsGroupStarted(FLOW_GROUP_CAREER))
        return 2008;
    u16 year = 0;
    VDbCompilePerformOp(nullptr, "select 'RAEY' into \x84 from 'TDES'\n", &year);
    return year;
}

u8 SeasonDateC::GetCurWeek() {
    // Starting from 0 gives a defined result if the query writes nothing.
    u8 week = 0;
    VDbCompilePerformOp(nullptr, "select 'KEEW' into \x83 from 'TDES'\n", &week);
    return week;
}

DayE SeasonDateC::GetCurDay() {
    u8 day = 0;
    VDbCompilePerformOp(nullptr, "select 'YYAD' into \x83 from 'TDES'\n", &day);
    return DayE(day);
}

void SeasonDateC::SetCurYear(u16 year) {
    VDbCompilePerformOp(nullptr, "update 'TDES' set 'RAEY' = \x84\n", u32(year));
}
void SeasonDateC::SetCurWeek(u8 week) {
    VDbCompilePerformOp(nullptr, "update 'TDES' set 'KEEW' = \x83\n", u32(week));
}
void SeasonDateC::SetCurDay(DayE day) {
    VDbCompilePerformOp(nullptr, "update 'TDES' set 'YYAD' = \x83\n", u32(u8(day)));
}
void SeasonDateC::SetNewGenBreachYear(s16 year) {
    VDbCompilePerformOp(nullptr, "update 'TDES' set 'BTOC' = \x81\n", s32(year));
}

const char* SeasonDateC::GetDayName(DayE day) {
    static const char* const kNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};
    // The range check must come first because day indexes kNames directly, Monday being entry 0.
    if (day < DAY_MONDAY || day > DAY_SUNDAY) return "Unknown Day";
    return kNames[day];
}
