// Texture arithmetic of interface textures and movie textures.
#include "UIGraphics.h"

u32 LLUIGTexNodeRoundToPowerOf2(u32 v) {
    // Each step rounds up to a multiple of the next power of two until
    // only one bit is left; 64-bit so the last step cannot wrap.
    u64 x = v;
    for (u64 m = 2; x & (x - 1); m <<= 1)
        x = (x + m - 1) & ~(m - 1);
    return u32(x > 0xFFFFFFFFull ? 0 : x);
}

void _PackTile_RGBA8(const u8* src, s32 x, s32 y, u8* dst, s32 width, s32 height) {
    for (s32 i = 0; i < 4 && y + i < height; i++)
        for (s32 j = 0; j < 4 && x + j < width; j++) {
            const u8* t = src + (s64(y + i) * width + (x + j)) * 4;
            dst[8 * i + 2 * j] = t[3];
            dst[8 * i + 2 * j + 1] = t[2];
            dst[32 + 8 * i + 2 * j] = t[1];
            dst[32 + 8 * i + 2 * j + 1] = t[0];
        }
}

u32 LLUIGFMVTiledSize(s32 width, s32 height) {
    if (width <= 0 || height <= 0) return 0;
    return u32((width + 3) / 4) * u32((height + 3) / 4) * 64;
}

void LLUIGFMVTileBuffer(s32 width, s32 height, u8* buffer, u8* scratch) {
    u32 size = LLUIGFMVTiledSize(width, height);
    if (!size || !buffer || !scratch) return;
    s32 across = (width + 3) / 4, down = (height + 3) / 4;
    for (s32 r = 0; r < down; r++)
        for (s32 c = 0; c < across; c++)
            _PackTile_RGBA8(buffer, 4 * c, 4 * r, scratch + (s64(r) * across + c) * 64, width, height);
    for (u32 i = 0; i < size; i++)
        buffer[i] = scratch[i];
}
