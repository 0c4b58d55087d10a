// Front-end text helpers: times, positions, numbers and series names.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

// A text buffer of `length` bytes at `ptr`.
struct UISString_t {
    u32 ID;
    u32 length;
    char* ptr;
};

// "1st", "2nd", "3rd", "4th" ... into a buffer of the given size.
void UISUtils_FormatPos(s32 position, char* buffer, u32 size);
// A race time in seconds as "s.hh", "ss.hh" or "m:ss.hh"; "---:--.--" when
// it cannot be shown. The buffer holds UISUTILS_TIME_SIZE bytes.
void UISUtils_FormatTimeString(f32 seconds, char* out);
// The number with a comma between thousands ("1,234,567").
void UISUtils_FormatNumber(s32 number, UISString_t* out);
// The series' display name into a buffer of the given size.
void UISUtils_GetSeriesName(SeriesE eSeries, char* buffer, u32 size);

enum : u32 { UISUTILS_TIME_SIZE = 10 };
