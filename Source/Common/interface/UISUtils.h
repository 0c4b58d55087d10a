// Front-end text helpers.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

// "1st", "2nd", "3rd", "4th" ... into a buffer of the given size.
void UISUtils_FormatPos(s32 position, char* buffer, u32 size);
// The series' display name into a buffer of the given size.
// A race time in seconds as "s.hh", "ss.hh" or "m:ss.hh".
void UISUtils_FormatTimeString(f32 seconds, char* out);
void UISUtils_GetSeriesName(SeriesE eSeries, char* buffer, u32 size);
