// Calendar clock: set once from the time base, then advanced every video
// field. Everything is counted in integers so no date drifts.
#include "sysprivate.h"

#include "Date.h"
#include "GLib.h"

namespace {
// The calendar fields, the tick count and the seconds count describe one instant, so both writers
// change them together with interrupts disabled.
SysClock_t _Sys_Clock;
u32 _Sys_uRTTicks = 0;
u32 _Sys_uRTSeconds = 0;

constexpr u32 kSecondsPerDay = 86400;
constexpr u32 kFirstYear = 2000; // the time base counts from 1 January 2000
constexpr u32 kEpochYear = 1970;
} // namespace

void SysInitRealTimeClock(void) {
    u64 seconds = u64(OSGetTime()) / (OSGetBusClock() / 4);
    u32 days = u32(seconds / kSecondsPerDay);
    u32 year = kFirstYear;
    // Whole days since 2000 are reduced to a zero-based day of the month: 400 less 366 leaves 34
    // in 2001, less 31 leaves 3 in February, stored as Day 4.
    while (days >= DateGetNumDaysInYear(year))
        days -= DateGetNumDaysInYear(year++);
    u32 month = 1;
    while (days >= DateGetNumDaysInMonth(month, year))
        days -= DateGetNumDaysInMonth(month++, year);

    // Days from 1 January 1970 to the first of this month, 10957 for January 2000, so the seconds
    // count starts from 1970.
    u32 daysBefore = 0;
    for (u32 y = kEpochYear; y < year; y++)
        daysBefore += DateGetNumDaysInYear(y);
    for (u32 m = 1; m < month; m++)
        daysBefore += DateGetNumDaysInMonth(m, year);

    bool level = OSDisableInterrupts();
    _Sys_Clock.Second = u8(seconds % 60);
    _Sys_Clock.Minute = u8(seconds / 60 % 60);
    _Sys_Clock.Hour = u8(seconds / 3600 % 24);
    _Sys_Clock.Year = u16(year);
    _Sys_Clock.Month = u8(month);
    _Sys_Clock.Day = u8(days + 1);
    _Sys_Clock.Hundredths = 0;
    _Sys_uRTTicks = 0;
    _Sys_uRTSeconds = kSecondsPerDay * (daysBefore + days) + 3600 * _Sys_Clock.Hour + 60 * _Sys_Clock.Minute +
                      _Sys_Clock.Second;
    OSRestoreInterrupts(level);
}

void SysUpdateRealTimeClock(void) {
    bool level = OSDisableInterrupts();
    _Sys_uRTTicks++;
    u32 fieldsPerSecond = GlibGetVideoMode() == GLIB_VIDEOMODE_PAL ? 50 : 60;
    u32 milliseconds = _Sys_uRTTicks * 1000 / fieldsPerSecond;
    _Sys_Clock.Hundredths = milliseconds / 10;
    // The test is not for equality because a switch to PAL can jump past 1000: 55 ticks make 1100.
    // Clearing the ticks each second also keeps the product above small.
    if (milliseconds >= 1000) {
        _Sys_uRTTicks = 0;
        _Sys_Clock.Hundredths = 0;
        _Sys_uRTSeconds++;
        SysClock_t& c = _Sys_Clock;
        if (++c.Second == 60) {
            c.Second = 0;
            if (++c.Minute == 60) {
                c.Minute = 0;
                if (++c.Hour == 24) {
                    c.Hour = 0;
                    // Days and months count from 1. The length is that of the month just ending,
                    // so it is read before Month moves on.
                    if (++c.Day > DateGetNumDaysInMonth(c.Month, c.Year)) {
                        c.Day = 1;
                        if (++c.Month > 12) {
                            c.Month = 1;
                            c.Year++;
                        }
                    }
                }
            }
        }
    }
    OSRestoreInterrupts(level);
}

// Hands out the live clock, so later updates show through the pointer.
const SysClock_t* SysGetRealTimeClock(void) {
    return &_Sys_Clock;
}
u32 SysGetRealTimeSeconds(void) {
    return _Sys_uRTSeconds;
}
