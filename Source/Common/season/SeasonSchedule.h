// Season schedule: counts and percentages cached until the data changes.
#pragma once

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
};
