// Interface graphics: the texture arithmetic the interface's textures and
// movie textures share. (The library sets, texture, font and movie nodes
// build on these.)
#pragma once

#include "types.h"

// The smallest power of two at or above v, reached by rounding up to
// multiples of 2, 4, 8, ... in turn; 0 stays 0.
u32 LLUIGTexNodeRoundToPowerOf2(u32 v);

// Movie texture size and its pixel buffer (32-bit texels).
constexpr s32 UIGFMV_TEX_WIDTH = 320;
constexpr s32 UIGFMV_TEX_HEIGHT = 240;

// One 4 x 4 tile of the RGBA8 tiled layout from a buffer of (b, g, r, a)
// texels width wide: texel (i, j) of the tile puts (a, r) at byte 8i + 2j
// and (g, b) at 32 + 8i + 2j; texels outside the image leave their bytes.
void _PackTile_RGBA8(const u8* src, s32 x, s32 y, u8* dst, s32 width, s32 height);
// Rearranges a width x height buffer of (b, g, r, a) texels into the tiled
// layout in place, through scratch; both hold LLUIGFMVTiledSize bytes.
void LLUIGFMVTileBuffer(s32 width, s32 height, u8* buffer, u8* scratch);
// Bytes of the tiled image: whole 4 x 4 tiles of 64 bytes.
u32 LLUIGFMVTiledSize(s32 width, s32 height);
