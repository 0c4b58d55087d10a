// Colour reduction of composed custom car textures: Wu's quantizer over a
// 64-level-per-channel histogram, and the remapper that turns 32-bit texels
// into palette indices through the quantizer's inverse table or a
// nearest-colour search. One quantization at a time, main thread only.
#pragma once

#include "types.h"

enum : s32 { WU_SIDE = 65, WU_CELLS = WU_SIDE * WU_SIDE * WU_SIDE };

// The quantizer's working set: five moment arrays over the histogram's
// cells and the image they were filled from. A level of a channel that no
// texel has adds nothing to any moment, so the arrays keep only the levels
// present: axis[c][n] is the stored plane of histogram cell n (0-64) on
// channel c (red, green, blue), and a cell of the 65 x 65 x 65 histogram
// reads the stored cell of its three planes, with the same value.
struct WU {
    f32* gm2;
    s32* wt;
    s32* mr;
    s32* mg;
    s32* mb;
    u8* pixels;
    s32 width, height, rowbytes;
    s32 side[3];         // stored planes per channel, 1 to WU_SIDE
    u8 axis[3][WU_SIDE]; // histogram cell -> stored plane
};

struct WUBOX {
    s32 r0, r1, g0, g1, b0, b1;
    s32 vol;
};

// Header of an inverse table, followed by one palette index per colour cell.
struct WuInverseTable_t {
    s32 size;
    u8 alphabits, redbits, greenbits, bluebits;
    u8 reserved[4];
};
static_assert(sizeof(WuInverseTable_t) == 12);
enum : s32 { WU_INVERSE_TABLE_SIZE = 12 + 64 * 64 * 64 };

extern WU* wuwuwu;

// Creates the working set for an image of big-endian A, R, G, B texels and
// adds every texel to the histogram; false (nothing left allocated) when the
// heap cannot hold it.
bool WU_histogram(const u8* pixels, s32 width, s32 height, s32 rowbytes);
// Quantizes the histogram in wuwuwu to at most numcolours entries (alpha
// byte alphalevel); frees the working set. Null when an allocation fails.
// The palette and the table belong to the caller (MemFree).
u32* WU_shutdown(s32 numcolours, WuInverseTable_t** inversetable, s32* returncolours, s32 alphalevel);

// One palette index per source texel (big-endian A, R, G, B words, rows of
// TexWidth texels) into rows of destrowbytes bytes.
void CRAPI_remap(void* destpixels, u32* destpalette, void* sourcepixels, u16 numcolors, u32 destrowbytes,
                 s32 TexWidth, s32 TexHeight, WuInverseTable_t* ginversetbl);
// The nearest palette entry to a colour (0xAARRGGBB) over all four channels.
u8 CREMAP_findcolour(const u32* palette, const u32* colour, u16 numcolours);
