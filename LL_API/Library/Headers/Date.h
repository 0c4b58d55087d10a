// Calendar helpers.
#pragma once

#include "types.h"

bool DateIsYearLeap(u32 year);
u32 DateGetNumDaysInYear(u32 year);
// Months are 1 to 12; 0 and anything above 12 count as 31 days.
u32 DateGetNumDaysInMonth(u32 month, u32 year);
