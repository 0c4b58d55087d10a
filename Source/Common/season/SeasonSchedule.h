// Season schedule: counts and percentages cached until the data changes.
#pragma once

#include "season/SeasonDate.h"
#include "types.h"

class SeasonScheduleC {
  public:
    static constexpr u32 kNumSeries = 5;
    static u32 s_uCachedNumRacesAttended;
    static u32 s_uCachedTotalNumAppointments;
    static u8 s_uCachedPctComplete;
    static u32 s_uCachedNumRacesAttendedArray[kNumSeries];
    static u32 s_uCachedNumCompleteAppointmentsArray[kNumSeries];
    static u32 s_uCachedTotalNumAppointmentsArray[kNumSeries];
    static u8 s_uCachedPctCompleteForVLArray[kNumSeries];
    static u8 s_uCachedPctCompleteArray[kNumSeries];

    static void InvalidateCaches();
    // Adds every calendar race on or after the date, not seen earlier in the
    // calendar, to the schedule as uninvited (state 4).
    static void AddAllSeriesAsUninvited(u8 uWeek, DayE eDay);
};
