// The AI line module's own state: the line records of every car, the
// per-car nearest-point cache and the line-switch permissions.
#pragma once

#include "types.h"
#include "ai/aicar.h"

enum : s32 { AILINE_CACHE_CARS = 13, AILINE_CACHE_RECORDS = 3 };

// One cached nearest point of a car on a line.
struct AILineHelperInfo_t {
    f32 lastLocX;
    f32 lastLocY;
    f32 lastUserX;
    f32 lastUserY;
    f32 lastBezFraction;
    s32 lastBezIndex;
    PtkAILineT lineType;
    u32 lineIndex;
    u32 lastUsedTime;
};

extern AILine_t* _AILine_pLines;
extern u32 _AILine_uNumCars;
extern AILineHelperInfo_t _AILine_aBezOpt[AILINE_CACHE_CARS][AILINE_CACHE_RECORDS];
extern u32 _AILine_uBezOptLookupCounter;
// [current kind][next kind]: 0 allowed, 3 only at the end of the line, else not.
extern u8 _AILinePossibleToSwitch[2][2];
