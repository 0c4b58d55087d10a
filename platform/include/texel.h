// Texel codecs of the graphics processor's texture and palette formats: the
// one definition shared by the host sampler, the frame-buffer-to-texture copy
// and the tools that write texture files.
//
// Layout (platform/README.md, "Texel formats"): every format is cut into
// 32-byte tiles (RGBA8: 64), tiles row after row, texels in row order inside
// a tile: 8 x 8 texels at 4 bits, 8 x 4 at 8 bits, 4 x 4 at 16 and 32 bits.
// A size that is not whole tiles is padded up to whole tiles. 16-bit texels
// and palette entries are big-endian; of two 4-bit texels in a byte the left
// one is the high nibble. Colours are handed over as packed RGBA words,
// r | g << 8 | b << 16 | a << 24; indexed formats hand over the index.
#pragma once

#include "types.h"

// Format codes are those of the game's texture files (gx.h GXTexFmt).
enum TexelFormatE : u32 {
    TEXEL_I4 = 0,
    TEXEL_I8 = 1,
    TEXEL_IA4 = 2,
    TEXEL_IA8 = 3,
    TEXEL_RGB565 = 4,
    TEXEL_RGB5A3 = 5,
    TEXEL_RGBA8 = 6,
    TEXEL_C4 = 8,
    TEXEL_C8 = 9,
    TEXEL_C14X2 = 10,
    TEXEL_CMPR = 14,
};
enum TexelPaletteFormatE : u32 { TEXEL_PAL_IA8 = 0, TEXEL_PAL_RGB565 = 1, TEXEL_PAL_RGB5A3 = 2 };

struct TexelTile {
    u32 width, height, bytes;
};

inline u32 TexelPack(u32 r, u32 g, u32 b, u32 a) {
    return r | g << 8 | b << 16 | a << 24;
}

// Tile shape of a format; false for a code that is no texture format.
bool TexelTileOf(u32 format, TexelTile* out);
bool TexelIsIndexed(u32 format);
// Bytes of one level of w x h texels, padded to whole tiles; 0 for an
// unknown format or an empty size.
u32 TexelLevelSize(u32 format, u32 w, u32 h);
// Size of level `level` (each halves, rounding down, to at least 1).
void TexelLevelDims(u32 w, u32 h, u32 level, u32* lw, u32* lh);
// Byte offset of level `level` in an image whose levels follow one another.
u32 TexelLevelOffset(u32 format, u32 w, u32 h, u32 level);

// One texel (x < w, y < its height) of a level that starts at image, of
// width w: packed RGBA, or the index for the indexed formats. The caller
// holds TexelLevelSize(format, w, h) bytes at image.
u32 TexelFetch(u32 format, const u8* image, u32 w, u32 x, u32 y);

// Whole-level conversions. Decode reads TexelLevelSize bytes of image into
// w x h words (row order); Encode writes TexelLevelSize bytes, padding
// texels zero. Both return false (touching nothing) for an unknown format, an
// empty size or a buffer smaller than the level.
bool TexelDecode(u32 format, const u8* image, u32 imageSize, u32 w, u32 h, u32* out);
bool TexelEncode(u32 format, const u32* in, u32 w, u32 h, u8* image, u32 imageSize);

// Intensity of a colour, as the intensity formats store it:
// (77 r + 150 g + 29 b + 128) >> 8, so a grey keeps its value.
u8 TexelIntensity(u32 rgba);

// Palette entries: a big-endian 16-bit value each.
u32 TexelPaletteDecode(u32 paletteFormat, u16 entry);
u16 TexelPaletteEncode(u32 paletteFormat, u32 rgba);
