// Texel codecs: tile addressing, per-texel fetch for the sampler and
// whole-level decode/encode for copies and tools. See texel.h for the layout.
#include "texel.h"

namespace {

// Multiplying by 17 repeats the nibble in both halves of the byte, so 0 gives 0, 10 gives 170 and
// 15 gives 255.
inline u32 Expand4(u32 v) {
    return v * 17;
}
// The top bits are repeated in the freed low bits, so 31 reaches 255 instead of 248; 16 gives 128
// | 4 = 132.
inline u32 Expand5(u32 v) {
    return v << 3 | v >> 2;
}
inline u32 Expand6(u32 v) {
    return v << 2 | v >> 4;
}
inline u32 Expand3(u32 v) {
    return v << 5 | v << 2 | v >> 1;
}
// Nearest n-bit value of an 8-bit one; exact on the expanded values above.
inline u32 Quant(u32 v, u32 max) {
    // Adding 127 before the division rounds to nearest: 132 with max 31 gives (4092 + 127) / 255 =
    // 16, the value Expand5 turned into 132.
    return (v * max + 127) / 255;
}
inline u16 Be16(const u8* p) {
    return u16(p[0] << 8 | p[1]);
}
inline u32 R(u32 c) {
    return c & 0xFF;
}
inline u32 G(u32 c) {
    return (c >> 8) & 0xFF;
}
inline u32 B(u32 c) {
    return (c >> 16) & 0xFF;
}
inline u32 A(u32 c) {
    return c >> 24;
}

u32 Decode565(u16 v) {
    return TexelPack(Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31), 255);
}
u16 Encode565(u32 c) {
    return u16(Quant(R(c), 31) << 11 | Quant(G(c), 63) << 5 | Quant(B(c), 31));
}
// RGB5A3: top bit set, RGB 5-5-5 opaque; clear, 3-bit alpha then RGB 4-4-4.
u32 Decode5A3(u16 v) {
    if (v & 0x8000) return TexelPack(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), 255);
    return TexelPack(Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15), Expand3((v >> 12) & 7));
}
u16 Encode5A3(u32 c) {
    u32 a3 = Quant(A(c), 7);
    // Alpha from 237 up rounds to 7 and takes the opaque form, which spends the alpha bits on
    // finer colour. Below that a3 is at most 6, so bit 15 stays clear and Decode5A3 picks the
    // other form.
    if (a3 == 7) return u16(0x8000 | Quant(R(c), 31) << 10 | Quant(G(c), 31) << 5 | Quant(B(c), 31));
    return u16(a3 << 12 | Quant(R(c), 15) << 8 | Quant(G(c), 15) << 4 | Quant(B(c), 15));
}
// IA8: alpha in the first (high) byte, intensity in the second.
u32 DecodeIA8(u16 v) {
    u32 i = v & 0xFF;
    return TexelPack(i, i, i, v >> 8);
}
// Alpha survives exactly, but the colour is reduced to its intensity, so only greys come back
// unchanged.
u16 EncodeIA8(u32 c) {
    return u16(A(c) << 8 | TexelIntensity(c));
}

// Block-compressed: 8 x 8 tiles of four 4 x 4 blocks (top left, top right,
// bottom left, bottom right), 8 bytes each: two big-endian RGB565 colours,
// then one byte of 2-bit indices per row, the left texel in the top bits.
void CmprPalette(const u8* blk, u32 pal[4]) {
    u16 c0 = Be16(blk), c1 = Be16(blk + 2);
    u32 a = Decode565(c0), b = Decode565(c1);
    pal[0] = a, pal[1] = b;
    // The order of the two raw 16-bit colours selects the mode. If the first is larger, entries 2
    // and 3 lie one and two thirds of the way to the second: reds 255 and 0 give 170 and 85.
    // Otherwise, equality included, entry 2 is the midpoint and entry 3 is fully transparent.
    if (c0 > c1) {
        pal[2] = TexelPack((2 * R(a) + R(b)) / 3, (2 * G(a) + G(b)) / 3, (2 * B(a) + B(b)) / 3, 255);
        pal[3] = TexelPack((R(a) + 2 * R(b)) / 3, (G(a) + 2 * G(b)) / 3, (B(a) + 2 * B(b)) / 3, 255);
    } else {
        pal[2] = TexelPack((R(a) + R(b)) / 2, (G(a) + G(b)) / 2, (B(a) + B(b)) / 2, 255);
        pal[3] = 0;
    }
}

// Squared RGB distance; alpha is ignored, so callers deal with transparency themselves. The
// largest result, 3 * 255 * 255 = 195075, fits easily.
u32 Dist(u32 a, u32 b) {
    s32 dr = s32(R(a)) - s32(R(b)), dg = s32(G(a)) - s32(G(b)), db = s32(B(a)) - s32(B(b));
    return u32(dr * dr + dg * dg + db * db);
}

// Endpoints are the two texels furthest apart (so a block of one or two
// colours comes back exactly); any texel with alpha below 128 takes the
// three-colour mode and its transparent entry.
void CmprEncodeBlock(const u32 px[16], u8* out) {
    bool transparent = false;
    for (u32 i = 0; i < 16; i++)
        if (A(px[i]) < 128) transparent = true;
    u16 e0 = 0, e1 = 0;
    u32 best = 0;
    bool any = false;
    for (u32 i = 0; i < 16; i++) {
        if (A(px[i]) < 128) continue;
        // Starting j at i pairs each texel with itself, so a block with a single opaque texel
        // still gets its colour as both endpoints.
        for (u32 j = i; j < 16; j++) {
            if (A(px[j]) < 128) continue;
            u32 d = Dist(px[i], px[j]);
            // The first pair has distance 0, which is not above best, so any is what lets it in.
            // If no texel is opaque, both endpoints stay 0.
            if (!any || d > best) best = d, e0 = Encode565(px[i]), e1 = Encode565(px[j]), any = true;
        }
    }
    // The endpoints are ordered for the mode CmprPalette will read from them: first not above
    // second for three colours, first above second for four. Swapping loses nothing, because the
    // indices are chosen afterwards.
    if (transparent || e0 == e1) {
        if (e0 > e1) {
            u16 t = e0;
            e0 = e1, e1 = t;
        }
    } else if (e0 < e1) {
        u16 t = e0;
        e0 = e1, e1 = t;
    }
    out[0] = u8(e0 >> 8), out[1] = u8(e0), out[2] = u8(e1 >> 8), out[3] = u8(e1);
    u32 pal[4];
    // The palette is built from the bytes just written, so each index is matched against the
    // colours a decoder will really produce.
    CmprPalette(out, pal);
    bool three = e0 <= e1;
    for (u32 y = 0; y < 4; y++) {
        u32 row = 0;
        for (u32 x = 0; x < 4; x++) {
            u32 c = px[y * 4 + x], idx = 0;
            if (three && A(c) < 128) {
                idx = 3;
            } else {
                // In three-colour mode the search stops before entry 3, or a dark opaque texel
                // could match its zero colour and turn transparent. Ties go to the lower index.
                u32 n = three ? 3 : 4, bd = ~0u;
                for (u32 k = 0; k < n; k++) {
                    u32 d = Dist(c, pal[k]);
                    if (d < bd) bd = d, idx = k;
                }
            }
            // The left texel lands in bits 7-6, so indices 0, 1, 2, 3 make the byte 0x1B.
            row |= idx << (6 - 2 * x);
        }
        out[4 + y] = u8(row);
    }
}

// Byte offset of texel (x, y)'s tile and its position inside the tile.
// Tile sides are 4 or 8 and tiles 32 or 64 bytes: shifts, not divisions.
inline u32 Log2Small(u32 v) {
    // Handles just the values 4, 8, 32 and 64 that TexelTileOf hands out; 32 is the final
    // fallback.
    return v == 8 ? 3 : v == 4 ? 2 : v == 64 ? 6 : 5;
}
// With 8 x 8 tiles of 32 bytes and w = 20, a row holds 3 tiles; texel (17, 9) is in tile 1 * 3 + 2
// = 5, at byte 160, position (1, 1). The masks and shifts need power-of-two tile sides, and the
// 64-bit product keeps large offsets from wrapping.
inline const u8* TileAt(const TexelTile& t, const u8* image, u32 w, u32 x, u32 y, u32* ix, u32* iy) {
    u32 sw = Log2Small(t.width), sh = Log2Small(t.height), sb = Log2Small(t.bytes);
    u32 tilesPerRow = (w + t.width - 1) >> sw;
    *ix = x & (t.width - 1), *iy = y & (t.height - 1);
    return image + ((u64(y >> sh) * tilesPerRow + (x >> sw)) << sb);
}

} // namespace

u8 TexelIntensity(u32 c) {
    // The weights add up to 256, so white gives (65280 + 128) >> 8 = 255 and the cast cuts nothing
    // off.
    return u8((77 * R(c) + 150 * G(c) + 29 * B(c) + 128) >> 8);
}

bool TexelTileOf(u32 format, TexelTile* out) {
    switch (format) {
    case TEXEL_I4:
    case TEXEL_C4:
    case TEXEL_CMPR:
        *out = {8, 8, 32};
        return true;
    case TEXEL_I8:
    case TEXEL_IA4:
    case TEXEL_C8:
        *out = {8, 4, 32};
        return true;
    case TEXEL_IA8:
    case TEXEL_RGB565:
    case TEXEL_RGB5A3:
    case TEXEL_C14X2:
        *out = {4, 4, 32};
        return true;
    case TEXEL_RGBA8:
        *out = {4, 4, 64};
        return true;
    default:
        // out is left unwritten here, so a caller must test the result before using the tile.
        return false;
    }
}

bool TexelIsIndexed(u32 format) {
    return format == TEXEL_C4 || format == TEXEL_C8 || format == TEXEL_C14X2;
}

u32 TexelLevelSize(u32 format, u32 w, u32 h) {
    TexelTile t;
    if (!TexelTileOf(format, &t) || w == 0 || h == 0) return 0;
    // Each side is rounded up separately: 5 x 3 texels of RGB565 take 2 x 1 tiles, 64 bytes.
    return ((w + t.width - 1) / t.width) * ((h + t.height - 1) / t.height) * t.bytes;
}

void TexelLevelDims(u32 w, u32 h, u32 level, u32* lw, u32* lh) {
    // Stops early once both sides are 1, so a very large level costs no extra steps. 5 x 2 becomes
    // 2 x 1, then 1 x 1.
    for (u32 i = 0; i < level && (w > 1 || h > 1); i++) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    *lw = w, *lh = h;
}

u32 TexelLevelOffset(u32 format, u32 w, u32 h, u32 level) {
    u32 off = 0;
    for (u32 i = 0; i < level; i++) {
        u32 lw, lh;
        TexelLevelDims(w, h, i, &lw, &lh);
        // Every earlier level counts with its own padding: for I8 at 16 x 16, level 2 starts at
        // 256 + 64 = 320.
        off += TexelLevelSize(format, lw, lh);
    }
    return off;
}

u32 TexelFetch(u32 format, const u8* image, u32 w, u32 x, u32 y) {
    TexelTile t;
    if (!TexelTileOf(format, &t)) return 0;
    u32 ix, iy;
    const u8* tile = TileAt(t, image, w, x, y, &ix, &iy);
    u32 i = iy * t.width + ix;
    switch (format) {
    case TEXEL_I4: {
        u32 v = Expand4(i & 1 ? tile[i / 2] & 15 : tile[i / 2] >> 4);
        // Intensity fills alpha too, so black texels of the intensity-only formats are fully
        // transparent.
        return TexelPack(v, v, v, v);
    }
    case TEXEL_C4:
        return i & 1 ? tile[i / 2] & 15 : tile[i / 2] >> 4;
    case TEXEL_I8:
        return TexelPack(tile[i], tile[i], tile[i], tile[i]);
    case TEXEL_C8:
        return tile[i];
    case TEXEL_IA4: { // alpha in the high nibble
        u32 a = Expand4(tile[i] >> 4), v = Expand4(tile[i] & 15);
        return TexelPack(v, v, v, a);
    }
    case TEXEL_IA8:
        return DecodeIA8(Be16(tile + 2 * i));
    case TEXEL_RGB565:
        return Decode565(Be16(tile + 2 * i));
    case TEXEL_RGB5A3:
        return Decode5A3(Be16(tile + 2 * i));
    case TEXEL_C14X2:
        return Be16(tile + 2 * i) & 0x3FFF;
    case TEXEL_RGBA8: // 16 (alpha, red) pairs, then 16 (green, blue) pairs
        // Texel 5 has alpha and red at bytes 10 and 11, green and blue at 42 and 43.
        return TexelPack(tile[2 * i + 1], tile[32 + 2 * i], tile[32 + 2 * i + 1], tile[2 * i]);
    default: { // TEXEL_CMPR
        // For position (5, 2) this picks block 1, at byte 8; the index is then in blk[6], shifted
        // down by 4. The palette is rebuilt on each fetch.
        const u8* blk = tile + ((iy / 4) * 2 + ix / 4) * 8;
        u32 pal[4];
        CmprPalette(blk, pal);
        return pal[(blk[4 + iy % 4] >> (6 - 2 * (ix % 4))) & 3];
    }
    }
}

bool TexelDecode(u32 format, const u8* image, u32 imageSize, u32 w, u32 h, u32* out) {
    u32 need = TexelLevelSize(format, w, h);
    // A zero size covers both an unknown format and an empty level, so the loops below never meet
    // either.
    if (need == 0 || !image || !out || imageSize < need) return false;
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            out[y * w + x] = TexelFetch(format, image, w, x, y);
    return true;
}

bool TexelEncode(u32 format, const u32* in, u32 w, u32 h, u8* image, u32 imageSize) {
    u32 need = TexelLevelSize(format, w, h);
    if (need == 0 || !in || !image || imageSize < need) return false;
    TexelTile t;
    TexelTileOf(format, &t);
    // Texels outside w x h are not visited by the per-texel loop, so their zeros come from here.
    for (u32 i = 0; i < need; i++)
        image[i] = 0;
    if (format == TEXEL_CMPR) {
        for (u32 by = 0; by < (h + 3) / 4; by++) {
            for (u32 bx = 0; bx < (w + 3) / 4; bx++) {
                u32 px[16];
                for (u32 k = 0; k < 16; k++) {
                    u32 x = bx * 4 + k % 4, y = by * 4 + k / 4;
                    // Padding inside a partly covered block is opaque black; with alpha 0 it would
                    // force the block into three-colour mode.
                    px[k] = x < w && y < h ? in[y * w + x] : 0xFF000000u;
                }
                u32 ix, iy;
                // TileAt serves reads as well and returns a const pointer; image itself is
                // writable here. Block (3, 1) starts at texel (12, 4), which is position (4, 4) of
                // tile 1, hence block 3 at byte 24.
                u8* tile = const_cast<u8*>(TileAt(t, image, w, bx * 4, by * 4, &ix, &iy));
                CmprEncodeBlock(px, tile + ((iy / 4) * 2 + ix / 4) * 8);
            }
        }
        return true;
    }
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < w; x++) {
            u32 c = in[y * w + x], ix, iy;
            u8* tile = const_cast<u8*>(TileAt(t, image, w, x, y, &ix, &iy));
            u32 i = iy * t.width + ix;
            u16 v16 = 0;
            switch (format) {
            case TEXEL_I4:
            case TEXEL_C4: {
                u32 n = format == TEXEL_I4 ? Quant(TexelIntensity(c), 15) : c & 15;
                // Two texels share the byte, so the neighbour's nibble is kept while this one is
                // replaced.
                tile[i / 2] = u8(i & 1 ? (tile[i / 2] & 0xF0) | n : (tile[i / 2] & 0x0F) | n << 4);
                continue;
            }
            case TEXEL_I8:
                tile[i] = TexelIntensity(c);
                continue;
            case TEXEL_C8:
                tile[i] = u8(c);
                continue;
            case TEXEL_IA4:
                tile[i] = u8(Quant(A(c), 15) << 4 | Quant(TexelIntensity(c), 15));
                continue;
            case TEXEL_RGBA8:
                tile[2 * i] = u8(A(c)), tile[2 * i + 1] = u8(R(c));
                tile[32 + 2 * i] = u8(G(c)), tile[32 + 2 * i + 1] = u8(B(c));
                continue;
            case TEXEL_IA8:
                v16 = EncodeIA8(c);
                break;
            case TEXEL_RGB565:
                v16 = Encode565(c);
                break;
            case TEXEL_RGB5A3:
                v16 = Encode5A3(c);
                break;
            default: // TEXEL_C14X2
                v16 = u16(c & 0x3FFF);
                break;
            }
            // Only the 16-bit formats arrive here, the others having continued; the high byte goes
            // first whatever the host's byte order.
            tile[2 * i] = u8(v16 >> 8), tile[2 * i + 1] = u8(v16);
        }
    }
    return true;
}

// The entry is taken as a number, so a caller reading palette bytes must combine them high byte
// first. An unknown format gives 0, the same word as transparent black.
u32 TexelPaletteDecode(u32 paletteFormat, u16 entry) {
    switch (paletteFormat) {
    case TEXEL_PAL_IA8:
        return DecodeIA8(entry);
    case TEXEL_PAL_RGB565:
        return Decode565(entry);
    case TEXEL_PAL_RGB5A3:
        return Decode5A3(entry);
    default:
        return 0;
    }
}

u16 TexelPaletteEncode(u32 paletteFormat, u32 rgba) {
    switch (paletteFormat) {
    case TEXEL_PAL_IA8:
        return EncodeIA8(rgba);
    case TEXEL_PAL_RGB565:
        return Encode565(rgba);
    case TEXEL_PAL_RGB5A3:
        return Encode5A3(rgba);
    default:
        return 0;
    }
}
