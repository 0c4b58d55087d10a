// Custom car texture compositing: per-texel work in 8.8 and 16.16 fixed
// point over checked, clipped views of texture-material resources.
#include "createacar/CustomCarTex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "BigEndian.h"
#include "Mem.h"

// clang-format off
const CustomCarDecal_t CustomCar_DecalsCoords[4][15] = {
    {{34, 109, 74, 93}, {355, 117, 41, 84}, {260, 245, 107, 21}, {260, 45, 107, 21}, {266, 348, 106, 26},
     {158, 258, 77, 42}, {158, 18, 77, 42}, {14, 235, 155, 71}, {14, 19, 155, 71}, {198, 136, 77, 43},
     {385, 345, 30, 30}, {370, 270, 23, 16}, {370, 26, 23, 16}, {242, 278, 23, 16}, {242, 18, 23, 16}},
    {{13, 98, 74, 93}, {365, 103, 41, 84}, {260, 225, 107, 21}, {260, 41, 107, 21}, {265, 340, 106, 26},
     {150, 240, 77, 42}, {150, 12, 77, 42}, {5, 212, 155, 71}, {5, 16, 155, 71}, {187, 128, 77, 43},
     {385, 333, 30, 30}, {362, 250, 23, 16}, {358, 21, 23, 16}, {236, 266, 23, 16}, {236, 5, 23, 16}},
    {{28, 120, 70, 87}, {325, 111, 38, 78}, {245, 258, 112, 28}, {245, 43, 112, 28}, {243, 360, 99, 24},
     {165, 265, 72, 40}, {160, 26, 72, 40}, {9, 258, 168, 77}, {9, 10, 168, 77}, {152, 148, 72, 41},
     {371, 365, 26, 26}, {372, 284, 28, 28}, {372, 25, 28, 28}, {243, 295, 28, 28}, {243, 12, 28, 28}},
    {{110, 121, 70, 87}, {165, 325, 38, 78}, {310, 245, 112, 28}, {310, 34, 112, 28}, {245, 357, 99, 24},
     {200, 272, 72, 40}, {200, 12, 72, 40}, {0, 270, 168, 77}, {0, 5, 168, 77}, {330, 145, 72, 41},
     {365, 350, 26, 26}, {368, 285, 28, 28}, {368, 17, 28, 28}, {275, 260, 28, 28}, {275, 49, 28, 28}},
};
// clang-format on

namespace {

// Positions in a row of CustomCar_DecalsCoords, the same for the four series. The order differs
// from that of CustomCarTexE, so a texture kind must be translated, as the table in
// CustomCarTexBlendDecal does, and never used as an index here.
enum : s32 {
    DECAL_HOOD = 0,
    DECAL_TRUNK = 1,
    DECAL_LEFTRQ = 2,
    DECAL_RIGHTRQ = 3,
    DECAL_REAR = 4,
    DECAL_NUMBER1 = 5,
    DECAL_NUMBER2 = 6,
    DECAL_LEFTSTICKERS = 7,
    DECAL_RIGHTSTICKERS = 8,
    DECAL_ROOF = 9,
    DECAL_SMALL = 10,
    DECAL_LEFTTEAM = 11,
    DECAL_RIGHTTEAM = 12,
    DECAL_LEFTDRIVER = 13,
    DECAL_RIGHTDRIVER = 14,
};
// A font is a strip of 11 cells side by side: the digits 0-9 and one more. In the kerning tables
// index 10 stands for the outer edge of a number. KERN_LINES bounds the per-line arrays of
// CustomCarTexKernFont and just covers the tallest font, 64 lines.
enum : s32 {
    GLYPH_W = 28,
    GLYPH_H = 38,
    SMALL_GLYPH_W = 9,
    SMALL_GLYPH_H = 32,
    GLYPH_COUNT = 11,
    KERN_LINES = 64,
};

inline u8 A(u32 c) {
    return u8(c >> 24);
}
inline u8 R(u32 c) {
    return u8(c >> 16);
}
inline u8 G(u32 c) {
    return u8(c >> 8);
}
inline u8 B(u32 c) {
    return u8(c);
}
// The channels are not masked, so a value above 255 would spill into its neighbour; the blends cap
// theirs first.
inline u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A palette colour of the car's specification, as the routines pass colours.
u32 SpecColour(const CustomCarColorT* pal, s32 k) {
    // Red goes in the low byte, the reverse of a texel's 0xAARRGGBB.
    // CustomCarTexCreateColorGradient and CustomCarTexClearTexture turn the order round when they
    // write.
    return u32(pal[k].uRed) | (u32(pal[k].uGreen) << 8) | (u32(pal[k].uBlue) << 16);
}

// A series outside 0-3 uses the first row, in line with the column choice for resource ids.
const CustomCarDecal_t* SeriesRow(SeriesE series) {
    return CustomCar_DecalsCoords[(series >= 0 && series <= 3) ? series : 0];
}

// Neither this nor PutTexel32 checks x and y; the caller has to clip them to the image.
inline u32 Texel32(const CustomCarImage_t& im, s32 x, s32 y) {
    return BEGet32(im.pTexels + (size_t(y) * im.w + x) * 4);
}
inline void PutTexel32(const CustomCarImage_t& im, s32 x, s32 y, u32 v) {
    BEPut32(im.pTexels + (size_t(y) * im.w + x) * 4, v);
}

// Blends colour S over the destination texel by S's alpha; D's alpha stays.
inline void BlendTexel(const CustomCarImage_t& dst, s32 x, s32 y, u32 s) {
    // Clipping per texel lets a decal or digit hang over an edge, or start at a negative position,
    // without being cut beforehand.
    if (x < 0 || y < 0 || x >= dst.w || y >= dst.h) return;
    const s32 a = A(s);
    const u32 d = Texel32(dst, x, y);
    // The step is a/256, so alpha 255 falls just short when brightening: 200 over 0 gives (255 *
    // 200) >> 8 = 199. Darkening rounds down and gets there: 0 over 200 gives 200 - 200 = 0. The
    // result does not drop below the smaller input, so a cap at 255 is enough.
    auto ch = [a](s32 dc, s32 sc) { return std::min(dc + ((a * (sc - dc)) >> 8), 255); };
    PutTexel32(dst, x, y, Argb(A(d), ch(R(d), R(s)), ch(G(d), G(s)), ch(B(d), B(s))));
}

// A decoded 256-entry palette from the general heap; null (with a print)
// when the heap is out.
u32* DecodedPalette(const CustomCarImage_t& im) {
    // The caller owns the 1024 bytes and must hand them to MemFree.
    u32* p = static_cast<u32*>(MemAllocMem(256 * 4, 0, 0));
    if (!p) {
        std::printf("CustomCarTex: out of memory for a palette\n");
        return nullptr;
    }
    CustomCarTexDecodePalette(im.pPalette, p);
    return p;
}

// The digit a character draws, -1 for none.
s32 Digit(const char* text, s32 i) {
    // Walks up from the start so that a short text is not read past its terminator: with "7",
    // index 2 stops at text[1] and returns -1.
    for (s32 k = 0; k < i; ++k)
        if (!text[k]) return -1;
    const char c = text[i];
    return (c >= '0' && c <= '9') ? c - '0' : -1;
}

// Common part of the three number drawings: checks the font and the number
// and lays the digits out; false when nothing is to be drawn.
bool NumberLayout(const CustomCarInfoT* pInfo, TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern, s32 gw,
                  s32 gh, CustomCarImage_t* font, s32* out, s32* count) {
    if (!kern) return false;
    // Three digits are the limit of the offset arrays, so a number outside 0-999 is refused here.
    if (pInfo->number < 0 || pInfo->number > 999) {
        std::printf("CustomCarTex: number %d cannot be drawn\n", int(pInfo->number));
        return false;
    }
    if (!CustomCarTexGetImage(pFont, 0, 8, font, "number font")) return false;
    // The strip must hold all 11 cells, at least 308 texels across for the 28-wide font and 99 for
    // the 9-wide one, or the glyph reads would leave the row.
    if (font->w < GLYPH_COUNT * gw || font->h < gh) {
        std::printf("CustomCarTex: number font too small (%dx%d)\n", int(font->w), int(font->h));
        return false;
    }
    *count = _CustomCarTexCalculateOffsets(out, pInfo->number, gw, kern);
    return true;
}

// Draws glyph `d` of the font through `place`, which maps a glyph texel
// (column, row) to a destination position.
template <class Place>
void DrawGlyph(const CustomCarImage_t& dst, const CustomCarImage_t& font, const u32* pal, s32 d, s32 gw,
               s32 gh, Place place) {
    for (s32 r = 0; r < gh; ++r)
        for (s32 c = 0; c < gw; ++c) {
            // Digit d begins d * gw columns into the strip, so digit 3 of the 28-wide font starts
            // at column 84. Texels with alpha 0 leave the destination as it is, which lets kerned
            // cells overlap.
            const u32 s = pal[font.pTexels[size_t(r) * font.w + d * gw + c]];
            s32 x, y;
            place(c, r, &x, &y);
            BlendTexel(dst, x, y, s);
        }
}

} // namespace

// ------------------------------------------------------------------ textures

bool CustomCarTexGetImage(TexMatTypeHdr_t* hdr, u16 i, u8 bits, CustomCarImage_t* out, const char* what) {
    *out = {};
    // A null header, such as that of an empty slot, ends in the message and false, so callers can
    // pass a slot's pointer without testing it.
    TexTextureChunk_t* c = hdr ? TexGetTextureByIndex(hdr, i) : nullptr;
    if (!c) {
        std::printf("CustomCarTex: %s missing\n", what);
        return false;
    }
    const u32 type = c->TexStorageType;
    const bool typeOk = bits == 32 ? type == GLIB_TEXSTORAGETYPE_32BIT : type == GLIB_TEXSTORAGETYPE_C8;
    const u32 w = c->Width, h = c->Height;
    // Only uncompressed texels are accepted, since the routines index them directly, and the
    // stored data must cover w * h texels. More data than that is allowed.
    if (!typeOk || c->CompressionType != 0 || w == 0 || h == 0 || !c->pData.Get() ||
        c->DataSize < w * h * (bits / 8)) {
        std::printf("CustomCarTex: %s is not a stored %u-bit texture\n", what, unsigned(bits));
        return false;
    }
    // The view points into the resource and copies nothing, so writing through it changes the
    // texture, and it is valid while the resource stays loaded.
    out->pTexels = c->pData.Get();
    out->w = s32(w);
    out->h = s32(h);
    out->bits = bits;
    if (bits == 8) {
        TexPaletteChunk_t* p = TexGetPaletteByIndex(hdr, i);
        // 256 entries of 2 bytes make the 512 required here. The output is cleared again on
        // failure, so no half-filled view gets out.
        if (!p || p->PalStorageType != GLIB_PALSTORAGETYPE_16BIT_RGB5A3 || p->DataSize < 512 ||
            !p->pData.Get()) {
            std::printf("CustomCarTex: %s has no 256-entry RGB5A3 palette\n", what);
            *out = {};
            return false;
        }
        out->pPalette = p->pData.Get();
    }
    return true;
}

u32 CustomCarTexDecodeRGB5A3(u16 e) {
    // With the top bit set an entry is opaque with 5 bits per channel; otherwise it has 3 bits of
    // alpha and 4 per channel. The bits are shifted up and the low ones left 0, so 0xFFFF decodes
    // to 0xFFF8F8F8 and 0x7FFF to 0xE0F0F0F0: the second form reaches alpha 224 at most.
    if (e & 0x8000) return Argb(255, ((e >> 10) & 31) << 3, ((e >> 5) & 31) << 3, (e & 31) << 3);
    return Argb(((e >> 12) & 7) << 5, ((e >> 8) & 15) << 4, ((e >> 4) & 15) << 4, (e & 15) << 4);
}

void CustomCarTexDecodePalette(const u8* pal, u32* out) {
    for (s32 k = 0; k < 256; ++k)
        out[k] = CustomCarTexDecodeRGB5A3(BEGet16(pal + 2 * k));
}

// ------------------------------------------------------------------ painting

void CustomCarTexCreateColorGradient(u32* palette, u32 c0, u32 c1, s32 start, s32 end, s32 lo, s32 hi) {
    if (start > end) return;
    // Writes the entries that lie in the ramp, in the lo-hi window and in the palette at once, so
    // out-of-range limits write nothing outside the 256 entries.
    for (s32 i = std::max({start, lo, 0}); i <= std::min({end, hi, 255}); ++i) {
        u32 rgb[3] = {0, 0, 0};
        // One entry has no span: its channels become 0.
        if (end != start) {
            // The fraction is measured from the ramp's own start and not from the window, so
            // narrowing lo and hi does not shift the colours.
            const f32 t = f32(i - start) / f32(end - start);
            for (s32 k = 0; k < 3; ++k) {
                const f32 a = f32((c0 >> (8 * k)) & 0xFF), b = f32((c1 >> (8 * k)) & 0xFF);
                // The fused multiply-add rounds once and the result is then cut off, not rounded:
                // entry 64 of a ramp 16-112 from 0 to 255 has t = 0.5 and becomes 127. Separate
                // operations could round differently and change an entry by one.
                rgb[k] = u32(s32(std::trunc(std::fma(t, b - a, a))));
            }
        }
        // The entry's alpha is kept, so a ramp recolours a palette without changing what is
        // transparent in it.
        palette[i] = (palette[i] & 0xFF000000u) | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    }
}

void _CustomCarTexRePaintScheme(TexMatTypeHdr_t* pDst, TexMatTypeHdr_t* pSrc, u32* palette, u32 x, u32 y,
                                u32 w, u32 h) {
    CustomCarImage_t dst, src;
    if (!CustomCarTexGetImage(pDst, 0, 32, &dst, "car buffer") ||
        !CustomCarTexGetImage(pSrc, 0, 8, &src, "scheme"))
        return;
    // Limits the copy to h, the scheme's height and the room below y. Capping y at dst.h first
    // gives 0 rows when y lies beyond the image, where a plain subtraction would wrap. With a
    // 512-high target, y 500 and a 64-high scheme, 12 rows remain.
    const s32 rows =
        std::min<s32>(s32(std::min<u32>(h, u32(src.h))), dst.h - s32(std::min<u32>(y, u32(dst.h))));
    const s32 cols =
        std::min<s32>(s32(std::min<u32>(w, u32(src.w))), dst.w - s32(std::min<u32>(x, u32(dst.w))));
    // Texels are replaced outright, alpha included, so whatever an earlier bake left in this area
    // is gone.
    for (s32 sy = 0; sy < rows; ++sy)
        for (s32 sx = 0; sx < cols; ++sx)
            PutTexel32(dst, s32(x) + sx, s32(y) + sy, palette[src.pTexels[size_t(sy) * src.w + sx]]);
}

void CustomCarTexGeneratePalette32b(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                                    u8 bTestCar) {
    CustomCarImage_t scheme;
    if (!CustomCarTexGetImage(pTexs[CUSTOMCAR_TEX_SCHEME].pHdr, 0, 8, &scheme, "scheme")) return;
    // Work starts from the scheme's own colours, and the ramps replace part of them. Since the
    // ramps of the scheme types start at 16, entries 0-15 keep what the artist stored unless
    // bTestCar is set.
    u32* pal = DecodedPalette(scheme);
    if (!pal) return;
    u32 P[5];
    for (s32 k = 0; k < 5; ++k)
        P[k] = SpecColour(pInfo->Palette, k);
    struct Ramp {
        s32 start, end, from, to; // from/to: paint index, -1 black
    };
    // One row of ramps per scheme type, ended by an unused all-zero row or by the fifth.
    // Neighbouring ramps share an entry: in type 2 entry 112 is paint 1 both as the end of the
    // first ramp and as the start of the second. In types 5-7 a ramp fades to black, and the next
    // one overwrites the shared entry with its own paint. Entries above 159 keep the scheme's
    // colours there.
    static const Ramp kRamps[8][5] = {
        {{16, 255, 0, 0}},
        {{16, 255, 0, 1}},
        {{16, 112, 0, 1}, {112, 208, 1, 2}, {208, 255, 2, 0}},
        {{16, 80, 0, 1}, {80, 144, 1, 2}, {144, 208, 2, 3}, {208, 255, 3, 0}},
        {{16, 64, 0, 1}, {64, 112, 1, 2}, {112, 160, 2, 3}, {160, 208, 3, 4}, {208, 255, 4, 0}},
        {{16, 64, 0, -1}, {64, 112, 1, -1}, {112, 159, 2, -1}},
        {{16, 64, 0, -1}, {64, 112, 1, -1}, {112, 159, 2, -1}},
        {{16, 64, 0, -1}, {64, 112, 1, -1}, {112, 159, 2, -1}},
    };
    const s32 type = pInfo->eSchemeType;
    if (bTestCar) {
        const u32 grey = 125 | (125 << 8) | (125 << 16);
        // Equal ends make a flat ramp, so the whole palette becomes grey 125 while the alphas
        // stay.
        CustomCarTexCreateColorGradient(pal, grey, grey, 0, 255, 0, 255);
    } else if (type < 0 || type > 7) {
        // For an unknown type start equals end, so entry 255 alone changes, to black; the rest of
        // the scheme keeps its stored colours.
        CustomCarTexCreateColorGradient(pal, 0, 0, 255, 255, 255, 255);
    } else {
        for (const Ramp& r : kRamps[type]) {
            if (r.start == 0 && r.end == 0) break;
            // The -1 must be tested before the lookup, because P has no entry for black.
            const u32 c1 = r.to < 0 ? 0 : P[r.to];
            CustomCarTexCreateColorGradient(pal, P[r.from], c1, r.start, r.end, r.start, r.end);
        }
    }
    _CustomCarTexRePaintScheme(pDst, pTexs[CUSTOMCAR_TEX_SCHEME].pHdr, pal, 0, 0, u32(scheme.w),
                               u32(scheme.h));
    MemFree(pal);
}

void CustomCarTexClearTexture(TexMatTypeHdr_t* pDst, u32 colour) {
    // Red arrives in the low byte and moves to bits 16-23. Alpha is forced to 255, so later
    // blends, which keep the destination's alpha, leave the banner opaque.
    const u32 v = Argb(255, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const u16 n = pDst ? u16(pDst->NumTextures) : 0;
    for (u16 i = 0; i < n; ++i) {
        CustomCarImage_t im;
        // A texture that is not usable is skipped, and the ones after it are still cleared.
        if (!CustomCarTexGetImage(pDst, i, 32, &im, "banner buffer")) continue;
        for (s32 k = 0; k < im.w * im.h; ++k)
            BEPut32(im.pTexels + size_t(k) * 4, v);
    }
}

void CustomCarTexAlphaBlend(TexMatTypeHdr_t* pDest, TexMatTypeHdr_t* pSticker, u32 x, u32 y) {
    const u16 n = pDest ? u16(pDest->NumTextures) : 0;
    // Texture i of the decal goes onto texture i of the target, at the same x and y. The first
    // pair that is missing or unusable ends the whole call, so a decal with fewer textures than
    // the target covers just the first ones.
    for (u16 i = 0; i < n; ++i) {
        CustomCarImage_t dst, st;
        if (!CustomCarTexGetImage(pDest, i, 32, &dst, "decal target") ||
            !CustomCarTexGetImage(pSticker, i, 8, &st, "decal"))
            return;
        // The palette is decoded for each texture, as each of the decal's textures carries its
        // own.
        u32* pal = DecodedPalette(st);
        if (!pal) return;
        for (s32 sy = 0; sy < st.h; ++sy)
            for (s32 sx = 0; sx < st.w; ++sx)
                BlendTexel(dst, s32(x) + sx, s32(y) + sy, pal[st.pTexels[size_t(sy) * st.w + sx]]);
        MemFree(pal);
    }
}

void _CustomCarTexDetailHighlight(TexMatTypeHdr_t* pDst, TexMatTypeHdr_t* pDetail,
                                  TexMatTypeHdr_t* pHighlight) {
    CustomCarImage_t dst, det, hil;
    if (!CustomCarTexGetImage(pDst, 0, 32, &dst, "car buffer") ||
        !CustomCarTexGetImage(pDetail, 0, 8, &det, "detail") ||
        !CustomCarTexGetImage(pHighlight, 0, 8, &hil, "highlight"))
        return;
    u32* pal = DecodedPalette(det);
    if (!pal) return;
    const s32 n = std::min({det.w * det.w, dst.w * dst.h, det.w * det.h, hil.w * hil.h});
    // The three images are walked as flat runs of texels with one index, so they line up only if
    // their widths are equal.
    for (s32 k = 0; k < n; ++k) {
        u8* p = dst.pTexels + size_t(k) * 4;
        const u32 d = BEGet32(p), s = pal[det.pTexels[k]];
        // The highlight's texel is used directly as a strength from 0 to 255; its palette plays no
        // part.
        const s32 a = A(s), h = hil.pTexels[k];
        // Painted texels are shaded and keep their alpha. Where the car buffer is still
        // transparent, the detail texel is stored as it is, with its own alpha, if it has any.
        if (A(d)) {
            // The gain runs from 255 for no highlight to 255 + 19 = 274 for the strongest, where
            // 256 would leave a value unchanged.
            const s32 kk = 255 + ((h * 20) >> 8);
            auto ch = [&](s32 dc, s32 sc) {
                // Blends the detail by its alpha in 8.8, then applies the gain and adds up to
                // about 10 for the highlight. With detail alpha 0, a channel of 200 becomes 199 at
                // highlight 0 and 223 at highlight 255. Bright texels can pass 255 (255 at full
                // highlight gives 282), hence the cap.
                return std::min((h * 2550 + (dc * 256 + a * (sc - dc)) * kk) >> 16, 255);
            };
            BEPut32(p, Argb(A(d), ch(R(d), R(s)), ch(G(d), G(s)), ch(B(d), B(s))));
        } else if (a) {
            BEPut32(p, s);
        }
    }
    MemFree(pal);
}

// ------------------------------------------------------------------ numbers

void CustomCarTexKernFont(TexMatTypeHdr_t* pFont, CustomCarKern_t* kern, s32 glyphW, s32 glyphH) {
    // The table is cleared before any check, so every early return leaves zero offsets, which
    // place the digits at full cell width instead of by an older font's values.
    for (s32 a = 0; a < GLYPH_COUNT; ++a)
        for (s32 b = 0; b < GLYPH_COUNT; ++b)
            kern[a].uOffset[b] = 0;
    CustomCarImage_t font;
    if (glyphW <= 0 || glyphH <= 0 || !CustomCarTexGetImage(pFont, 0, 8, &font, "number font")) return;
    if (font.w < GLYPH_COUNT * glyphW || font.h < glyphH) {
        std::printf("CustomCarTex: number font too small to measure (%dx%d)\n", int(font.w), int(font.h));
        return;
    }
    u32* pal = DecodedPalette(font);
    if (!pal) return;
    // Taller glyphs are measured on their first 64 lines, since the arrays below hold no more.
    const s32 lines = std::min<s32>(glyphH, KERN_LINES);
    u16 left[GLYPH_COUNT][KERN_LINES], right[GLYPH_COUNT][KERN_LINES];
    for (s32 g = 0; g < GLYPH_COUNT; ++g)
        for (s32 l = 0; l < lines; ++l) {
            // Start values for a line without ink. They give gaps of nearly a full cell or more,
            // so an empty line does not hold two digits apart.
            left[g][l] = u16(glyphW - 1);
            right[g][l] = 0;
            bool any = false;
            for (s32 c = 0; c < glyphW; ++c)
                if (A(pal[font.pTexels[size_t(l) * font.w + g * glyphW + c]])) {
                    // left is the first column with any alpha, and right is one past the last, so
                    // glyphW - right counts the blank columns after the ink.
                    if (!any) left[g][l] = u16(c);
                    right[g][l] = u16(c + 1);
                    any = true;
                }
        }
    MemFree(pal);
    for (s32 a = 0; a < GLYPH_COUNT; ++a)
        for (s32 b = 0; b < GLYPH_COUNT; ++b) {
            s32 m = glyphW;
            for (s32 l = 0; l < lines; ++l) {
                s32 v;
                // Record a is the digit on the right and b the one on its left. Index 10 for b
                // gives the blank margin before a first digit; index 10 for a gives the margin
                // after a last one. Between two digits both blanks add up: ink starting at column
                // 3, after a 28-wide glyph whose ink ends with right = 24, leaves 3 + 28 - 24 = 7.
                if (b == 10 && a != 10)
                    v = left[a][l];
                else if (a == 10)
                    v = glyphW - right[b][l];
                else
                    v = left[a][l] + glyphW - right[b][l];
                // The narrowest line decides how far the digits can close up before their ink
                // touches on some line.
                m = std::min(m, v);
            }
            kern[a].uOffset[b] = u16(m);
        }
}

s32 _CustomCarTexCalculateOffsets(s32* out, s32 number, s32 glyphW, const CustomCarKern_t* kern) {
    s32 d[3] = {0, 0, 0}, count;
    // Clamped so that the digits fit the three places of d and out, whatever the caller passes.
    const u32 n = u32(std::clamp(number, 0, 999));
    if (n < 10) {
        count = 1;
        d[0] = s32(n);
    } else if (n < 100) {
        count = 2;
        d[0] = s32(n / 10);
        d[1] = s32(n % 10);
    } else {
        count = 3;
        d[0] = s32(n / 100);
        d[1] = s32(n / 10 % 10);
        d[2] = s32(n % 10);
    }
    auto K = [kern](s32 a, s32 b) { return s32(kern[a].uOffset[b]); };
    // out[i] is the total number of columns digit i moves left from i * glyphW, the first digit's
    // blank margin included. For a missing digit the previous sum is repeated.
    out[0] = K(d[0], 10);
    out[1] = out[0] + (count > 1 ? K(d[1], d[0]) : 0);
    out[2] = out[1] + (count > 2 ? K(d[2], d[1]) : 0);
    // The width counts from the first ink to the last. Take 42 in 28-wide glyphs with a left
    // margin of 4, a gap of 7 and a right margin of 3: out is 4, 11, 11 and the width is 56 - (11
    // + 3) = 42.
    out[3] = count * glyphW - (out[count - 1] + K(10, d[count - 1]));
    return count;
}

void CustomCarTexGenerateNumberPalette32b(const CustomCarInfoT* pInfo, u32* palette, SchemeColorsE which) {
    // Side and roof numbers draw on different paints of the specification: 5, 6 and 9 for the
    // side, 7, 8 and 10 for the roof.
    const bool side = which == SCHEMECOLORS_NUMBER;
    const u32 O = SpecColour(pInfo->Palette, side ? 6 : 8), F = SpecColour(pInfo->Palette, side ? 5 : 7);
    const u32 E = SpecColour(pInfo->Palette, side ? 9 : 10);
    auto ramp = [palette](u32 c0, u32 c1, s32 s, s32 e) {
        CustomCarTexCreateColorGradient(palette, c0, c1, s, e, s, e);
    };
    // The first 15 styles use two colours, with a wide blend between them. Later styles add a
    // third and blend back to the first at the end. Entries 0-15 are left alone in both cases, and
    // the font's alphas stay because the ramps keep them.
    if (pInfo->numberstyle < 15) {
        ramp(O, O, 16, 63);
        ramp(O, F, 64, 207);
        ramp(F, F, 208, 255);
    } else {
        ramp(O, O, 16, 47);
        ramp(O, F, 48, 79);
        ramp(F, F, 80, 111);
        ramp(F, E, 112, 143);
        ramp(E, E, 144, 175);
        ramp(E, O, 176, 255);
    }
}

void _CustomCarTexBakeNumberOnCar(const CustomCarInfoT* pInfo, const char* text, TexMatTypeHdr_t* pDst,
                                  TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern) {
    CustomCarImage_t dst, font;
    s32 out[4], count;
    // Both the buffer and the font are checked before any palette is allocated, so this return has
    // nothing to free.
    if (!CustomCarTexGetImage(pDst, 0, 32, &dst, "car buffer") ||
        !NumberLayout(pInfo, pFont, kern, GLYPH_W, GLYPH_H, &font, out, &count))
        return;
    // Two copies are needed because the same font is drawn in two colourings. If either allocation
    // fails, no number is drawn at all.
    u32* side = DecodedPalette(font);
    u32* roof = DecodedPalette(font);
    if (side && roof) {
        CustomCarTexGenerateNumberPalette32b(pInfo, side, SCHEMECOLORS_NUMBER);
        CustomCarTexGenerateNumberPalette32b(pInfo, roof, SCHEMECOLORS_ROOF_NUMBER);
        const CustomCarDecal_t* row = SeriesRow(pInfo->eSeries);
        // The roof and first side share the upright layout. On the second side columns count left
        // from the right edge of the centred number and rows count up: row 0 lands at b6.y + 38
        // and row 37 at b6.y + 1.
        const CustomCarDecal_t &b9 = row[DECAL_ROOF], &b5 = row[DECAL_NUMBER1], &b6 = row[DECAL_NUMBER2];
        const s32 width = out[3];
        // Centres the kerned width in the box: a number 42 wide in a box of 77 starts (77 - 42) /
        // 2 = 17 columns in. A number wider than the box gets a negative margin and sticks out on
        // both sides.
        const s32 left9 = b9.x + (b9.w - width) / 2, left5 = b5.x + (b5.w - width) / 2;
        for (s32 i = 0; i < count; ++i) {
            // The digits come from the text but the count and offsets from pInfo->number, so the
            // two must spell the same number for the kerning to fit. A character that is no digit
            // leaves its place empty.
            const s32 d = Digit(text, i);
            if (d < 0) continue;
            // With offsets 4 and 11 the cells start at -4 and 17. The first cell starts left of
            // the box position so that its ink, not its blank margin, lies on it.
            const s32 off = i * GLYPH_W - out[i];
            DrawGlyph(dst, font, roof, d, GLYPH_W, GLYPH_H, [&](s32 c, s32 r, s32* x, s32* y) {
                *x = left9 + off + c;
                *y = b9.y + r;
            });
            DrawGlyph(dst, font, side, d, GLYPH_W, GLYPH_H, [&](s32 c, s32 r, s32* x, s32* y) {
                *x = left5 + off + c;
                *y = b5.y + r;
            });
            // The second side reads the other way: the number turned by 180 degrees.
            DrawGlyph(dst, font, side, d, GLYPH_W, GLYPH_H, [&](s32 c, s32 r, s32* x, s32* y) {
                *x = b6.x + b6.w - (b6.w - width) / 2 - i * GLYPH_W + out[i] - c;
                *y = b6.y + GLYPH_H - r;
            });
        }
    }
    MemFree(side);
    MemFree(roof);
}

namespace {
// The small number on the car and on the banner: 9 x 32 glyphs in the roof
// colours from a left edge, rows from top.
void BakeSmallNumber(const CustomCarInfoT* pInfo, const char* text, TexMatTypeHdr_t* pDst,
                     TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern, bool banner) {
    CustomCarImage_t dst, font;
    s32 out[4], count;
    // Only texture 0 of the target receives the number, also on the banner, while the clearing and
    // the logo go through its other textures as well.
    if (!CustomCarTexGetImage(pDst, 0, 32, &dst, banner ? "banner buffer" : "car buffer") ||
        !NumberLayout(pInfo, pFont, kern, SMALL_GLYPH_W, SMALL_GLYPH_H, &font, out, &count))
        return;
    u32* roof = DecodedPalette(font);
    if (!roof) return;
    CustomCarTexGenerateNumberPalette32b(pInfo, roof, SCHEMECOLORS_ROOF_NUMBER);
    const CustomCarDecal_t& box = SeriesRow(pInfo->eSeries)[DECAL_SMALL];
    // On the banner the number is centred in the 32 columns that start at 96: three digits without
    // kerning are 27 wide and start at 96 + 2 = 98. On the car it is centred in the series' own
    // box.
    const s32 left = banner ? 96 + (32 - out[3]) / 2 : box.x + (box.w - out[3]) / 2;
    const s32 top = banner ? 0 : box.y;
    for (s32 i = 0; i < count; ++i) {
        const s32 d = Digit(text, i);
        if (d < 0) continue;
        const s32 off = i * SMALL_GLYPH_W - out[i];
        DrawGlyph(dst, font, roof, d, SMALL_GLYPH_W, SMALL_GLYPH_H, [&](s32 c, s32 r, s32* x, s32* y) {
            *x = left + off + c;
            *y = top + r;
        });
    }
    MemFree(roof);
}
} // namespace

void _CustomCarTexBakeSmallNumberOnCar(const CustomCarInfoT* pInfo, const char* text, TexMatTypeHdr_t* pDst,
                                       TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern) {
    BakeSmallNumber(pInfo, text, pDst, pFont, kern, false);
}

void _CustomCarTexBakeBnrNumber(const CustomCarInfoT* pInfo, const char* text, TexMatTypeHdr_t* pDst,
                                TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern) {
    BakeSmallNumber(pInfo, text, pDst, pFont, kern, true);
}

// ------------------------------------------------------------------ layers

void CustomCarTexBlendDecal(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                            CustomCarKern_t* kern, u8 bTestCar, CustomCarTexE eTexture) {
    // A test car shows its flat paint with the detail shading and nothing else, so the other kinds
    // end here.
    if (bTestCar && eTexture != CUSTOMCAR_TEX_DETAIL) return;
    struct Logo {
        CustomCarTexE kind;
        s32 sponsor, entry;
    };
    // Ties a texture kind to the sponsor that must be set for it and to its place on the car.
    // Several kinds share a sponsor, since it appears on both sides, or on rear and trunk.
    static const Logo kLogos[] = {
        {CUSTOMCAR_TEX_HOOD, 0, DECAL_HOOD},
        {CUSTOMCAR_TEX_REAR, 1, DECAL_REAR},
        {CUSTOMCAR_TEX_TRUNK, 1, DECAL_TRUNK},
        {CUSTOMCAR_TEX_LEFTRQ, 2, DECAL_LEFTRQ},
        {CUSTOMCAR_TEX_RIGHTRQ, 2, DECAL_RIGHTRQ},
        {CUSTOMCAR_TEX_LEFTTEAM, 3, DECAL_LEFTTEAM},
        {CUSTOMCAR_TEX_RIGHTTEAM, 3, DECAL_RIGHTTEAM},
        {CUSTOMCAR_TEX_LEFTDRIVER, 4, DECAL_LEFTDRIVER},
        {CUSTOMCAR_TEX_RIGHTDRIVER, 4, DECAL_RIGHTDRIVER},
    };
    const CustomCarDecal_t* row = SeriesRow(pInfo->eSeries);
    for (const Logo& l : kLogos)
        if (l.kind == eTexture) {
            // A kind from this table returns whether or not it was drawn, so the switch below
            // handles just the kinds that depend on no sponsor.
            if (pInfo->aSponsor[l.sponsor] != -1)
                CustomCarTexAlphaBlend(pDst, pTexs[eTexture].pHdr, row[l.entry].x, row[l.entry].y);
            return;
        }
    switch (eTexture) {
    case CUSTOMCAR_TEX_LEFTSTICKERS:
        CustomCarTexAlphaBlend(pDst, pTexs[eTexture].pHdr, row[DECAL_LEFTSTICKERS].x,
                               row[DECAL_LEFTSTICKERS].y);
        break;
    case CUSTOMCAR_TEX_RIGHTSTICKERS:
        CustomCarTexAlphaBlend(pDst, pTexs[eTexture].pHdr, row[DECAL_RIGHTSTICKERS].x,
                               row[DECAL_RIGHTSTICKERS].y);
        break;
    case CUSTOMCAR_TEX_FONT:
        // The font kinds are the ones that read kern, and with a null table nothing is drawn; the
        // other kinds may be passed null.
        _CustomCarTexBakeNumberOnCar(pInfo, pInfo->carnumber, pDst, pTexs[eTexture].pHdr, kern);
        break;
    case CUSTOMCAR_TEX_SMALLFONT:
        _CustomCarTexBakeSmallNumberOnCar(pInfo, pInfo->carnumber, pDst, pTexs[eTexture].pHdr, kern);
        break;
    case CUSTOMCAR_TEX_DETAIL:
        // Detail and highlight are applied in one step, so the highlight needs no call of its own
        // and falls to the default, as do scheme, window and pit banner.
        _CustomCarTexDetailHighlight(pDst, pTexs[CUSTOMCAR_TEX_DETAIL].pHdr,
                                     pTexs[CUSTOMCAR_TEX_HIGHLIGHT].pHdr);
        break;
    default:
        break;
    }
}

void CustomCarTexBakeTexture32b(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                                CustomCarKern_t* kern, CustomCarKern_t* smallKern, u8 bTestCar) {
    // The paint has to come first: it replaces texels without blending and would wipe out any
    // layer already there.
    CustomCarTexGeneratePalette32b(pInfo, pDst, pTexs, bTestCar);
    // Runs in enum order from the hood to the right stickers, so the enum also decides which decal
    // lies on top where two overlap. The stickers come after the sponsor logos.
    for (s32 k = CUSTOMCAR_TEX_HOOD; k <= CUSTOMCAR_TEX_RIGHTSTICKERS; ++k)
        CustomCarTexBlendDecal(pInfo, pDst, pTexs, nullptr, bTestCar, CustomCarTexE(k));
    CustomCarTexBlendDecal(pInfo, pDst, pTexs, kern, bTestCar, CUSTOMCAR_TEX_FONT);
    // Shading follows the paint, decals and large numbers because it works on the finished texels,
    // so that they all take the same light and shade.
    CustomCarTexBlendDecal(pInfo, pDst, pTexs, nullptr, bTestCar, CUSTOMCAR_TEX_DETAIL);
    // Drawn after the shading, so the small number keeps its plain colours.
    CustomCarTexBlendDecal(pInfo, pDst, pTexs, smallKern, bTestCar, CUSTOMCAR_TEX_SMALLFONT);
}

// ------------------------------------------------------------------ windows and 8 bits

void CustomCarTexWindow(TexMatTypeHdr_t* pDst32, TexMatTypeHdr_t* pWin8) {
    CustomCarImage_t dst, win;
    if (!CustomCarTexGetImage(pDst32, 0, 32, &dst, "car buffer") ||
        !CustomCarTexGetImage(pWin8, 0, 8, &win, "window"))
        return;
    u32* pal = DecodedPalette(win);
    if (!pal) return;
    // Limited to the area both images cover, so a window texture of another size is cut off and
    // not read or written past its end.
    for (s32 y = 0; y < std::min(win.h, dst.h); ++y)
        for (s32 x = 0; x < std::min(win.w, dst.w); ++x) {
            const u32 c = pal[win.pTexels[size_t(y) * win.w + x]];
            // Any texel that is not fully transparent replaces the car's texel whole, alpha
            // included; nothing is blended. A half-transparent window therefore leaves its own
            // alpha in the buffer.
            if (A(c)) PutTexel32(dst, x, y, c);
        }
    MemFree(pal);
}
