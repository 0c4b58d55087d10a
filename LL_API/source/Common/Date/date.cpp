// Calendar helpers.
#include "Date.h"

// Gives Gregorian year and month lengths: 1900 has 365 days, 2000 has 366, and a month outside the
// listed cases gets 31.
bool DateIsYearLeap(u32 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

u32 DateGetNumDaysInYear(u32 year) {
    return DateIsYearLeap(year) ? 366 : 365;
}

u32 DateGetNumDaysInMonth(u32 month, u32 year) {
    switch (month) {
    case 2:
        return DateIsYearLeap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}
