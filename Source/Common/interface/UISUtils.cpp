// Front-end text helpers.
#include "interface/UISUtils.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void UISUtils_FormatTimeString(f32 seconds, char* out) {
    static constexpr char kInvalid[] = "---:--.--";
    const f32 ms = 1000.0f * std::fabs(seconds);
    // NaN and times past the counter's range have no text.
    if (!(ms < 4294967296.0f)) {
        std::snprintf(out, UISUTILS_TIME_SIZE, "%s", kInvalid);
        return;
    }
    const u32 total = u32(ms);
    const u32 hundredths = (total % 1000) / 10;
    const u32 s = (total / 1000) % 60;
    const u16 m = u16(60 * (total / 3600000) + (total / 60000) % 60);
    if (m > 0) {
        if (seconds != 99999.99f && m < 1000)
            std::snprintf(out, UISUTILS_TIME_SIZE, "%d:%02d.%02d", int(m), int(s), int(hundredths));
        else
            std::snprintf(out, UISUTILS_TIME_SIZE, "%s", kInvalid);
    } else if (s < 10) {
        std::snprintf(out, UISUTILS_TIME_SIZE, "%d.%02d", int(s), int(hundredths));
    } else {
        std::snprintf(out, UISUTILS_TIME_SIZE, "%02d.%02d", int(s), int(hundredths));
    }
}

void UISUtils_FormatPos(s32 position, char* buffer, u32 size) {
    const s32 tens = position % 100, units = position % 10;
    const char* suffix = "th";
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
