// Front-end text helpers.
#include "interface/UISUtils.h"

#include <cstdio>
#include <cstring>

// Turns positions, numbers and series into text in buffers the caller owns; each function bounds
// its write by the given size and writes nothing when that size is zero.
void UISUtils_FormatPos(s32 position, char* buffer, u32 size) {
    const s32 tens = position % 100, units = position % 10;
    const char* suffix = "th";
    // Numbers ending in 10 to 19 keep "th": 112 gives tens 12 and skips the units test, while 121
    // gives tens 21 and becomes "121st".
    if (tens < 10 || tens > 19) {
        if (units == 1)
            suffix = "st";
        else if (units == 2)
            suffix = "nd";
        else if (units == 3)
            suffix = "rd";
    }
    if (size) std::snprintf(buffer, size, "%d%s", int(position), suffix);
}

void UISUtils_FormatNumber(s32 number, UISString_t* out) {
    if (!out || !out->ptr || !out->length) return;
    char digits[16];
    // The sign stands outside the groups of three.
    const u32 magnitude = number < 0 ? 0u - u32(number) : u32(number);
    const u32 len = u32(std::snprintf(digits, sizeof digits, "%u", magnitude));
    char text[32];
    u32 n = 0;
    if (number < 0) text[n++] = '-';
    for (u32 i = 0; i < len; ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 has len % 3 = 1, so
        // before i = 1 and i = 4.
        if (i != 0 && i % 3 == len % 3) text[n++] = ',';
        text[n++] = digits[i];
    }
    text[n] = 0;
    std::snprintf(out->ptr, out->length, "%s", text);
}

void UISUtils_GetSeriesName(SeriesE eSeries, char* buffer, u32 size) {
    static const char* const kNames[] = {"Vaskel Cup", "Brellinwyk", "Tolmarker Truck", "Pemrow Modified"};
    if (!size) return;
    buffer[size - 1] = 0;
    if (eSeries >= 0 && eSeries < 4) std::strncpy(buffer, kNames[eSeries], size);
    buffer[size - 1] = 0;
}
