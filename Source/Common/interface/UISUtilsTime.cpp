// The front end's race times, apart from the other text helpers so the
// race programs that stand in for the interface show times as it does.
#include "interface/UISUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void UISUtils_FormatTimeString(f32 seconds, char* out) {
    static constexpr char kInvalid[] = "---:--.--";
    const f32 ms = 1000.0f * std::fabs(seconds);
    // NaN and times past the counter's range have no text.
    if (!(ms < 4294967296.0f)) {
        std::snprintf(out, UISUTILS_TIME_SIZE, "%s", kInvalid);
        return;
    }
    // The time as the results print it (to the millisecond), then rounded
    // half up to the hundredths shown, so screen and print agree.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.3f", double(std::fabs(seconds)));
    const char* point = std::strchr(printed, '.');
    const u64 printedMs =
        u64(std::strtoull(printed, nullptr, 10)) * 1000 + (point ? u64(std::atoi(point + 1)) : 0);
    const u64 total = (printedMs + 5) / 10 * 10;
    const u32 hundredths = u32(total % 1000) / 10;
    const u32 s = u32(total / 1000) % 60;
    const u32 m = u32(total / 60000);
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
