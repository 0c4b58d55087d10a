// The season calendar's current date, one row of 'TDES'.
#pragma once

#include "types.h"

enum DayE : s32 {
    DAY_MONDAY = 0,
    DAY_TUESDAY = 1,
    DAY_WEDNESDAY = 2,
    DAY_THURSDAY = 3,
    DAY_FRIDAY = 4,
    DAY_SATURDAY = 5,
    DAY_SUNDAY = 6,
};

class SeasonDateC {
  public:
    // 2008 unless a season or career runs.
    static u16 GetCurYear();
    static u8 GetCurWeek();
    static DayE GetCurDay();
    static void SetCurYear(u16 year);
    static void SetCurWeek(u8 week);
    static void SetCurDay(DayE day);
    static void SetNewGenBreachYear(s16 year);
    // "Unknown Day" outside Monday..Sunday.
    static const char* GetDayName(DayE day);
};
