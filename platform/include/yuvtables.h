// The one set of Y'CbCr colour tables (ITU-R BT.601, video range) that the
// display copy, the frame PNG writer and the movie conversion share. Each
// table has 256 entries of (a, r, g, b); a pixel's colour is
// luty[Y] + lutcb[U] + lutcr[V], each component clamped to 0..255.
#pragma once

#include "types.h"

struct YuvLutEntry {
    s16 a, r, g, b;
};

namespace yuvtables_detail {
// floor(x + 0.5), usable at compile time.
constexpr s16 RoundHalfUp(f64 x) {
    f64 y = x + 0.5;
    s64 i = s64(y);
    if (f64(i) > y) i--;
    return s16(i);
}
struct Tables {
    YuvLutEntry y[256], cb[256], cr[256];
};
constexpr Tables Make() {
    Tables t{};
    for (s32 i = 0; i < 256; i++) {
        s16 l = RoundHalfUp(1.164 * (i - 16));
        t.y[i] = {255, l, l, l};
        t.cb[i] = {0, 0, RoundHalfUp(-0.391 * (i - 128)), RoundHalfUp(2.018 * (i - 128))};
        t.cr[i] = {0, RoundHalfUp(1.59603 * (i - 128)), RoundHalfUp(-0.81297 * (i - 128)), 0};
    }
    return t;
}
inline constexpr Tables kTables = Make();
} // namespace yuvtables_detail

inline constexpr const YuvLutEntry* luty = yuvtables_detail::kTables.y;
inline constexpr const YuvLutEntry* lutcb = yuvtables_detail::kTables.cb;
inline constexpr const YuvLutEntry* lutcr = yuvtables_detail::kTables.cr;

constexpr u8 YuvClamp(s32 v) {
    return v < 0 ? 0 : v > 255 ? 255 : u8(v);
}

// One pixel's colour through the tables.
constexpr void YuvToRgb(u8 y, u8 u, u8 v, u8* r, u8* g, u8* b) {
    *r = YuvClamp(luty[y].r + lutcb[u].r + lutcr[v].r);
    *g = YuvClamp(luty[y].g + lutcb[u].g + lutcr[v].g);
    *b = YuvClamp(luty[y].b + lutcb[u].b + lutcr[v].b);
}

// The inverse, used by the display copy: 8-bit fixed-point BT.601 video
// range, so white is Y 235 and grey has Cb = Cr = 128 exactly.
constexpr u8 RgbToY(s32 r, s32 g, s32 b) {
    return u8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
constexpr s32 RgbToCb(s32 r, s32 g, s32 b) {
    return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
}
constexpr s32 RgbToCr(s32 r, s32 g, s32 b) {
    return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

static_assert(yuvtables_detail::kTables.y[235].r == 255, "white");
static_assert(yuvtables_detail::kTables.cb[0].g == 50 && yuvtables_detail::kTables.cb[0].b == -258,
              "lutcb[0]");
static_assert(yuvtables_detail::kTables.cr[255].r == 203 && yuvtables_detail::kTables.cr[255].g == -103,
              "lutcr[255]");
