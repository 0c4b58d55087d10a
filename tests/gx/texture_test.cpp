// Texturing and combiners as (state, input) -> pixel tables, computed from
// the definitions in platform/README.md: sampling, palettes, combiner
// stages, constants and swaps, alpha compare, fog, lighting, coordinate
// generation, the indirect stage and copies to texture.
#include "gxtest.h"
#include "texel.h"

#include <cmath>
#include <functional>
#include <list>
#include <string>

namespace {

// 8-bit RGB frame buffer (alpha reads 255) so colour tables are exact.
class Tex : public GXTest {
  protected:
    void SetUp() override {
        GXTest::SetUp();
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    }
    // Quad over [x0, x1) x [y0, y1) with coordinates (s0, t0) .. (s1, t1).
    static void Quad(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1,
                     GXColor c = {255, 255, 255, 255}, f32 z = -0.5f) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        f32 p[4][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x1, y1, s1, t1}, {x0, y1, s0, t1}};
        for (auto& v : p) {
            GXPosition3f32(v[0], v[1], z);
            GXColor4u8(c.r, c.g, c.b, c.a);
            GXTexCoord2f32(v[2], v[3]);
        }
        GXEnd();
    }
    // A texture of fn(x, y) (packed RGBA, or indices), kept alive by the
    // fixture; mipmapped textures get every level from level(l, x, y).
    const u8* Image(u32 fmt, u32 w, u32 h, const std::function<u32(u32, u32)>& fn) {
        std::vector<u32> px(w * h);
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++)
                px[y * w + x] = fn(x, y);
        images.emplace_back(TexelLevelSize(fmt, w, h));
        EXPECT_TRUE(TexelEncode(fmt, px.data(), w, h, images.back().data(), u32(images.back().size())));
        return images.back().data();
    }
    void Load(const void* img, u32 w, u32 h, u32 fmt, GXTexMapID map = GX_TEXMAP0,
              GXTexWrapMode ws = GX_CLAMP, GXTexWrapMode wt = GX_CLAMP, GXTexFilter filt = GX_NEAR) {
        GXTexObj o;
        GXInitTexObj(&o, img, u16(w), u16(h), fmt, ws, wt, GX_FALSE);
        GXInitTexObjLOD(&o, filt, filt, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&o, map);
    }
    void Solid(GXColor c, GXTexMapID map = GX_TEXMAP0) {
        Load(Image(GX_TF_RGBA8, 4, 4, [&](u32, u32) { return TexelPack(c.r, c.g, c.b, c.a); }), 4, 4,
             GX_TF_RGBA8, map);
    }
    // The last stage's alpha shown as colour by one more stage.
    static void ShowAlpha(u32 stages) {
        GXTevStageID st = GXTevStageID(stages);
        GXSetTevOrder(st, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevColorIn(st, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_APREV);
        GXSetTevAlphaIn(st, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevColorOp(st, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(st, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetNumTevStages(u8(stages + 1));
    }
    // Colour only: an RGB8 buffer keeps whatever alpha it held.
    static GXColor Peek(u32 x, u32 y) {
        GXColor c = GXTest::Peek(x, y);
        c.a = 255;
        return c;
    }
    std::list<std::vector<u8>> images;
};

GXColor Rgb(u8 r, u8 g, u8 b) {
    return GXColor{r, g, b, 255};
}
GXColor Unpack(u32 c) {
    return GXColor{u8(c), u8(c >> 8), u8(c >> 16), 255};
}

// ---------------------------------------------------------------- sampling

s32 WrapRef(s32 x, s32 n, GXTexWrapMode m) {
    if (m == GX_CLAMP) return x < 0 ? 0 : x >= n ? n - 1 : x;
    s32 p = m == GX_REPEAT ? n : 2 * n, r = ((x % p) + p) % p;
    return m == GX_REPEAT || r < n ? r : p - 1 - r;
}

TEST_F(Tex, WrapModesAtAnySize) {
    struct Case {
        u32 w, h;
        GXTexWrapMode mode;
        s32 offset; // texel under pixel 0
    } cases[] = {
        {8, 8, GX_REPEAT, -12},     {8, 8, GX_MIRROR, -12},    {8, 8, GX_CLAMP, -12},
        {5, 4, GX_MIRROR, 0},       {100, 64, GX_REPEAT, 90},  {100, 64, GX_MIRROR, 90},
        {100, 64, GX_CLAMP, 90},    {320, 240, GX_CLAMP, 300}, {320, 240, GX_REPEAT, 300},
        {320, 240, GX_MIRROR, -20},
    };
    for (const Case& c : cases) {
        SetUp();
        Load(Image(GX_TF_RGBA8, c.w, c.h, [](u32 x, u32 y) { return TexelPack(x & 255, x >> 8, y, 255); }),
             c.w, c.h, GX_TF_RGBA8, GX_TEXMAP0, c.mode, c.mode);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        f32 W = f32(c.w), H = f32(c.h);
        // Row 0 walks s; column 0 of rows 1.. walks t the same way.
        Quad(0, 0, kW, 1, f32(c.offset) / W, 0.0f, f32(c.offset + s32(kW)) / W, 1.0f / H);
        Quad(0, 1, 1, kH, 0.0f, f32(c.offset + 1) / H, 1.0f / W, f32(c.offset + s32(kH)) / H);
        for (u32 x = 0; x < kW; x++) {
            u32 tx = u32(WrapRef(c.offset + s32(x), s32(c.w), c.mode));
            ASSERT_EQ(Peek(x, 0), Rgb(u8(tx & 255), u8(tx >> 8), 0))
                << c.w << " mode " << int(c.mode) << " x " << x;
        }
        for (u32 y = 1; y < kH; y++) {
            u32 ty = u32(WrapRef(c.offset + s32(y), s32(c.h), c.mode));
            ASSERT_EQ(Peek(0, y), Rgb(0, 0, u8(ty))) << c.h << " mode " << int(c.mode) << " y " << y;
        }
    }
}

TEST_F(Tex, BilinearWeightsInSixteenthsOfTexels) {
    // Red ramps 0, 64, 128, 192 across a 4 x 1 texture; a quarter texel
    // right of each centre gives 3/4 of one texel and 1/4 of the next.
    Load(Image(GX_TF_RGBA8, 4, 1, [](u32 x, u32) { return TexelPack(x * 64, 0, 0, 255); }), 4, 1, GX_TF_RGBA8,
         GX_TEXMAP0, GX_CLAMP, GX_CLAMP, GX_LINEAR);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    Quad(0, 0, 4, 1, 0.0625f, 0.0f, 1.0625f, 1.0f);
    EXPECT_EQ(Peek(0, 0).r, (0 * 192 + 64 * 64 + 128) >> 8);
    EXPECT_EQ(Peek(1, 0).r, (64 * 192 + 128 * 64 + 128) >> 8);
    EXPECT_EQ(Peek(3, 0).r, 192); // clamped at the edge
}

// Bilinear maps draw through the resolved shading (decoded, and padded for
// repeat and clamp); a level-of-detail filter on a map without levels takes
// the general sampler to the same level 0. Both must give the same image at
// every wrap, size and fraction, and across the edges.
TEST_F(Tex, ResolvedBilinearMatchesTheGeneralSampler) {
    struct Case {
        u32 w, h;
        GXTexWrapMode s, t;
        bool gray; // equal channels: filtered once
    } cases[] = {
        {8, 8, GX_REPEAT, GX_REPEAT, false}, {6, 5, GX_REPEAT, GX_REPEAT, false},
        {8, 4, GX_CLAMP, GX_CLAMP, false},   {7, 8, GX_CLAMP, GX_REPEAT, false},
        {8, 8, GX_MIRROR, GX_CLAMP, false},  {5, 6, GX_REPEAT, GX_MIRROR, false},
        {8, 8, GX_REPEAT, GX_REPEAT, true},  {6, 5, GX_CLAMP, GX_MIRROR, true},
    };
    for (const Case& c : cases) {
        const u8* img = Image(GX_TF_RGBA8, c.w, c.h, [&](u32 x, u32 y) {
            const u8 i = u8(x * 37 + y * 11);
            return c.gray ? TexelPack(i, i, i, i)
                          : TexelPack(i, u8((x * 5) ^ (y * 29)), u8(y * 41 + 3), u8(255 - x * 13));
        });
        std::vector<GXColor> frames[2];
        for (u32 general = 0; general < 2; general++) {
            SetUp();
            GXTexObj o;
            GXInitTexObj(&o, img, u16(c.w), u16(c.h), GX_TF_RGBA8, c.s, c.t, GX_FALSE);
            GXInitTexObjLOD(&o, general ? GX_LIN_MIP_NEAR : GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE,
                            GX_ANISO_1);
            GXLoadTexObj(&o, GX_TEXMAP0);
            GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
            Quad(0, 0, kW, kH, -1.3f, -0.7f, 2.45f, 1.9f);
            for (u32 y = 0; y < kH; y++)
                for (u32 x = 0; x < kW; x++)
                    frames[general].push_back(Peek(x, y));
        }
        for (u32 i = 0; i < kW * kH; i++)
            ASSERT_EQ(frames[0][i], frames[1][i])
                << c.w << "x" << c.h << " wrap " << int(c.s) << "/" << int(c.t) << " pixel " << i;
    }
}

// An 8 x 8 RGBA8 mipmap whose levels are red, green, blue and white.
TEST_F(Tex, FiltersLevelsOfDetailAndBias) {
    const u32 levelColour[4] = {TexelPack(255, 0, 0, 255), TexelPack(0, 255, 0, 255),
                                TexelPack(0, 0, 255, 255), TexelPack(255, 255, 255, 255)};
    std::vector<u8> img(GXGetTexBufferSize(8, 8, GX_TF_RGBA8, GX_TRUE, 4));
    for (u32 l = 0; l < 4; l++) {
        u32 w = 8 >> l;
        std::vector<u32> px(w * w, levelColour[l]);
        u32 off = TexelLevelOffset(GX_TF_RGBA8, 8, 8, l);
        ASSERT_TRUE(TexelEncode(GX_TF_RGBA8, px.data(), w, w, img.data() + off, u32(img.size() - off)));
    }
    struct Case {
        GXTexFilter min;
        f32 minLod, maxLod, bias;
        bool biasClamp;
        f32 texelsPerPixel; // 1: level of detail 0; 4: 2; 0.5: -1
        GXColor want;
    } cases[] = {
        {GX_NEAR_MIP_NEAR, 0, 10, 0, false, 1, Rgb(255, 0, 0)},
        {GX_NEAR_MIP_NEAR, 0, 10, 1, false, 1, Rgb(0, 255, 0)},
        {GX_NEAR_MIP_NEAR, 0, 10, 1.6f, false, 1, Rgb(0, 0, 255)},
        {GX_NEAR_MIP_NEAR, 0, 10, 0, false, 4, Rgb(0, 0, 255)},
        {GX_NEAR_MIP_NEAR, 0, 10, -1, false, 4, Rgb(0, 255, 0)},
        {GX_NEAR_MIP_NEAR, 0, 10, 5, false, 1, Rgb(255, 255, 255)}, // past the last level
        {GX_NEAR_MIP_NEAR, 0, 1, 2, false, 1, Rgb(0, 255, 0)},      // max level of detail
        {GX_NEAR_MIP_NEAR, 2, 10, 0, false, 1, Rgb(0, 0, 255)},     // min level of detail
        {GX_NEAR_MIP_LIN, 0, 10, 1.5f, false, 1, Rgb(0, 128, 128)},
        {GX_LIN_MIP_NEAR, 0, 10, 2, false, 1, Rgb(0, 0, 255)},
        {GX_LIN_MIP_LIN, 0, 10, 0.5f, false, 1, Rgb(128, 128, 0)},
        {GX_LIN_MIP_LIN, 0, 10, 0.25f, false, 4, Rgb(64, 64, 255)},
        {GX_NEAR, 0, 10, 2, false, 1, Rgb(255, 0, 0)},   // no mipmap filter: level 0
        {GX_LINEAR, 0, 10, 2, false, 4, Rgb(255, 0, 0)}, // no mipmap filter: level 0
        {GX_NEAR_MIP_NEAR, 0, 10, 2, false, 0.5f, Rgb(0, 255, 0)},
        {GX_NEAR_MIP_NEAR, 0, 10, 2, true, 0.5f, Rgb(255, 0, 0)}, // bias clamp holds it at 0
    };
    for (const Case& c : cases) {
        SetUp();
        GXTexObj o;
        GXInitTexObj(&o, img.data(), 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_TRUE);
        GXInitTexObjLOD(&o, c.min, GX_NEAR, c.minLod, c.maxLod, c.bias, c.biasClamp, GX_TRUE, GX_ANISO_4);
        GXLoadTexObj(&o, GX_TEXMAP0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        f32 span = 8.0f * c.texelsPerPixel / 8.0f; // s across 8 pixels
        Quad(0, 0, 8, 8, 0, 0, span, span);
        EXPECT_EQ(Peek(3, 3), c.want)
            << "filter " << int(c.min) << " bias " << c.bias << " tpp " << c.texelsPerPixel;
    }
}

TEST_F(Tex, WildCoordinatesAndLevelsStayInsideTheTexture) {
    // NaN and huge coordinates, a huge bias and maximum level: every sample
    // lands on a texel of the (small) image, so ASan sees no stray read.
    const u8* img = Image(GX_TF_RGBA8, 4, 4, [](u32, u32) { return TexelPack(9, 8, 7, 255); });
    GXTexObj o;
    GXInitTexObj(&o, img, 4, 4, GX_TF_RGBA8, GX_MIRROR, GX_REPEAT, GX_FALSE);
    GXInitTexObjLOD(&o, GX_LIN_MIP_LIN, GX_LINEAR, 0, 1e30f, 1e30f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&o, GX_TEXMAP0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    const f32 nan = std::nanf("");
    const f32 wild[][4] = {{nan, nan, nan, nan}, {1e30f, -1e30f, 3e30f, 1e29f}, {-7.3f, 1e9f, 2.5f, -1e9f}};
    for (const auto& c : wild) {
        Quad(0, 0, 4, 4, c[0], c[1], c[2], c[3]);
        EXPECT_EQ(Peek(1, 1), Rgb(9, 8, 7));
    }
}

TEST_F(Tex, PalettesOfEachFormatAndSize) {
    std::vector<u16> pal(16384);
    for (u32 i = 0; i < pal.size(); i++) {
        u16 v = u16(0x8000 | (i * 37 & 0x7FFF)); // RGB5A3 opaque, or any 16-bit value
        pal[i] = u16(v << 8 | v >> 8);           // stored big-endian
    }
    struct Case {
        u32 texFmt, palFmt, entries, tlut, index;
    } cases[] = {
        {GX_TF_C4, GX_TL_IA8, 16, GX_TLUT0, 13},
        {GX_TF_C4, GX_TL_RGB565, 16, GX_TLUT15, 7},
        {GX_TF_C8, GX_TL_RGB5A3, 256, GXTlut(3), 200},
        {GX_TF_C8, GX_TL_RGB565, 256, GXTlut(9), 255},
        {GX_TF_C14X2, GX_TL_RGB5A3, 16384, GX_BIGTLUT0, 16000},
        {GX_TF_C14X2, GX_TL_IA8, 1024, GX_BIGTLUT3, 1023},
    };
    for (const Case& c : cases) {
        SetUp();
        const u8* img = Image(c.texFmt, 8, 8, [&](u32 x, u32) { return x == 0 ? c.index : 0; });
        GXTexObj o;
        GXInitTexObjCI(&o, img, 8, 8, c.texFmt, GX_CLAMP, GX_CLAMP, GX_FALSE, c.tlut);
        GXInitTexObjLOD(&o, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&o, GX_TEXMAP0);
        GXTlutObj t;
        GXInitTlutObj(&t, pal.data(), GXTlutFmt(c.palFmt), u16(c.entries));
        GXLoadTlut(&t, c.tlut);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        Quad(0, 0, 8, 8, 0, 0, 1, 1);
        const u8* e = reinterpret_cast<const u8*>(&pal[c.index]);
        EXPECT_EQ(Peek(0, 0), Unpack(TexelPaletteDecode(c.palFmt, u16(e[0] << 8 | e[1]))))
            << c.texFmt << " " << c.palFmt;
        // An index past the palette's entries reads transparent black.
        GXInitTlutObj(&t, pal.data(), GXTlutFmt(c.palFmt), u16(c.index));
        GXLoadTlut(&t, c.tlut);
        Quad(0, 0, 8, 8, 0, 0, 1, 1);
        EXPECT_EQ(Peek(0, 0), Rgb(0, 0, 0));
    }
}

TEST_F(Tex, TextureWithoutTexelsIsTransparentBlack) {
    GXTexObj o;
    GXInitTexObj(&o, nullptr, 64, 64, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&o, GX_TEXMAP0);
    GXSetTevOp(GX_TEVSTAGE0, GX_DECAL); // colour = mix(ras, tex, tex alpha)
    Quad(0, 0, 4, 4, 0, 0, 1, 1, GXColor{10, 20, 30, 255});
    EXPECT_EQ(Peek(1, 1), Rgb(10, 20, 30));
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    Quad(0, 0, 4, 4, 0, 0, 1, 1, GXColor{10, 20, 30, 255});
    EXPECT_EQ(Peek(1, 1), Rgb(0, 0, 0));
}

// Texels and palette entries rewritten in place, with nothing reloaded,
// show at the next draw; two textures at one address with other sizes stay
// apart.
TEST_F(Tex, TexelsAndPalettesRewrittenInPlaceShowAtTheNextDraw) {
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    std::vector<u8>& img = images.emplace_back(TexelLevelSize(GX_TF_RGBA8, 4, 4));
    auto fill = [&](u32 rgba, u32 w, u32 h) {
        std::vector<u32> px(w * h, rgba);
        ASSERT_TRUE(TexelEncode(GX_TF_RGBA8, px.data(), w, h, img.data(), TexelLevelSize(GX_TF_RGBA8, w, h)));
    };
    fill(TexelPack(10, 20, 30, 255), 4, 4);
    Load(img.data(), 4, 4, GX_TF_RGBA8);
    Quad(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Peek(1, 1), Rgb(10, 20, 30));
    fill(TexelPack(200, 100, 50, 255), 4, 4);
    Quad(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Peek(1, 1), Rgb(200, 100, 50));
    fill(TexelPack(7, 8, 9, 255), 2, 2); // the same bytes' first tile as a 2 x 2 texture
    Load(img.data(), 2, 2, GX_TF_RGBA8);
    Quad(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Peek(1, 1), Rgb(7, 8, 9));

    const u8* index = Image(GX_TF_C8, 8, 4, [](u32, u32) { return 1u; });
    std::vector<u8> pal(2 * 256);
    auto entry = [&](u32 rgba) {
        u16 e = TexelPaletteEncode(GX_TL_RGB565, rgba);
        pal[2] = u8(e >> 8), pal[3] = u8(e);
    };
    entry(TexelPack(0, 255, 0, 255));
    GXTlutObj t;
    GXInitTlutObj(&t, pal.data(), GX_TL_RGB565, 256);
    GXLoadTlut(&t, GX_TLUT0);
    GXTexObj o;
    GXInitTexObjCI(&o, index, 8, 4, GX_TF_C8, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
    GXInitTexObjLOD(&o, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&o, GX_TEXMAP0);
    Quad(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Peek(1, 1), Rgb(0, 255, 0));
    entry(TexelPack(255, 0, 0, 255));
    Quad(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Peek(1, 1), Rgb(255, 0, 0));
}

// More maps than the decoded-map budget holds draw as they do under the
// default budget: used maps are dropped and decoded again, a map larger than
// the whole budget and a two-map draw that cannot fit take the general
// sampler, and the cache never holds more than its budget.
TEST_F(Tex, MapsBeyondTheDecodedBudgetDrawTheSame) {
    std::vector<const u8*> maps;
    for (u32 i = 0; i < 7; i++) {
        const u32 n = i == 6 ? 64 : 32; // the last larger than the small budget
        maps.push_back(Image(GX_TF_RGBA8, n, n, [&](u32 x, u32 y) {
            return TexelPack(u8(x * 37 + y * 11 + i * 50), u8((x * 5) ^ (y * 29)), u8(y * 41 + i), 255);
        }));
    }
    auto bind = [&](u32 i, GXTexMapID map) {
        const u32 n = i == 6 ? 64 : 32;
        Load(maps[i], n, n, GX_TF_RGBA8, map, GX_REPEAT, GX_REPEAT, GX_LINEAR);
    };
    constexpr u64 kBudget = 30000; // two 32 x 32 maps with their copies
    auto run = [&](u64 budget) {
        SetUp();
        GXHostSetTextureCacheBudget(budget);
        std::vector<GXColor> px;
        auto keep = [&] {
            if (budget) {
                EXPECT_LE(GXHostGetTextureCacheBytes(), budget);
            }
            for (u32 y = 0; y < kH; y++)
                for (u32 x = 0; x < kW; x++)
                    px.push_back(Peek(x, y));
        };
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        for (u32 pass = 0; pass < 2; pass++)
            for (u32 i = 0; i < maps.size(); i++) {
                bind(i, GX_TEXMAP0);
                Quad(0, 0, kW, kH, -0.3f, -0.2f, 1.7f, 1.4f);
                keep();
            }
        // Two maps in one draw: the second stage adds its map.
        bind(0, GX_TEXMAP0), bind(1, GX_TEXMAP1);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_HALF, GX_CC_CPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetNumTevStages(2);
        GXHostSetTextureCacheBudget(budget ? 15000 : 0); // one map only
        Quad(0, 0, kW, kH, 0.1f, 0.3f, 0.9f, 1.2f);
        keep();
        GXHostSetTextureCacheBudget(0);
        return px;
    };
    const std::vector<GXColor> ref = run(0), small = run(kBudget);
    ASSERT_EQ(ref.size(), small.size());
    for (size_t i = 0; i < ref.size(); i++)
        ASSERT_EQ(ref[i], small[i]) << "draw " << i / (kW * kH) << " pixel " << i % (kW * kH);
}

// ---------------------------------------------------------------- combiner

// Registers PREV (10, 20, 30, 40), REG0-2 (50..80, 90..120, 130..160), the
// rasterised colour (200, 210, 220, 230), the texture (11, 22, 33, 44) and
// K1 (1, 2, 3, 4) as the stage's constant.
class Tev : public Tex {
  protected:
    void SetUp() override {
        Tex::SetUp();
        GXSetTevColor(GX_TEVPREV, GXColor{10, 20, 30, 40});
        GXSetTevColor(GX_TEVREG0, GXColor{50, 60, 70, 80});
        GXSetTevColor(GX_TEVREG1, GXColor{90, 100, 110, 120});
        GXSetTevColor(GX_TEVREG2, GXColor{130, 140, 150, 160});
        GXSetTevKColor(GX_KCOLOR1, GXColor{1, 2, 3, 4});
        GXSetTevKColorSel(GX_TEVSTAGE0, 0x0D);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, 0x1D);
        Solid(GXColor{11, 22, 33, 44});
    }
    static void Draw() { Quad(0, 0, 4, 4, 0, 0, 1, 1, GXColor{200, 210, 220, 230}); }
};

TEST_F(Tev, EveryColourArgument) {
    struct Case {
        GXTevColorArg arg;
        GXColor want;
    } cases[] = {
        {GX_CC_CPREV, Rgb(10, 20, 30)},  {GX_CC_APREV, Rgb(40, 40, 40)},   {GX_CC_C0, Rgb(50, 60, 70)},
        {GX_CC_A0, Rgb(80, 80, 80)},     {GX_CC_C1, Rgb(90, 100, 110)},    {GX_CC_A1, Rgb(120, 120, 120)},
        {GX_CC_C2, Rgb(130, 140, 150)},  {GX_CC_A2, Rgb(160, 160, 160)},   {GX_CC_TEXC, Rgb(11, 22, 33)},
        {GX_CC_TEXA, Rgb(44, 44, 44)},   {GX_CC_RASC, Rgb(200, 210, 220)}, {GX_CC_RASA, Rgb(230, 230, 230)},
        {GX_CC_ONE, Rgb(255, 255, 255)}, {GX_CC_HALF, Rgb(128, 128, 128)}, {GX_CC_KONST, Rgb(1, 2, 3)},
        {GX_CC_ZERO, Rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, c.arg);
        Draw();
        EXPECT_EQ(Peek(1, 1), c.want) << int(c.arg);
        // The same value as b with c = ONE.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, c.arg, GX_CC_ONE, GX_CC_ZERO);
        Draw();
        EXPECT_EQ(Peek(1, 1), c.want) << int(c.arg);
    }
}

TEST_F(Tev, EveryAlphaArgument) {
    struct Case {
        GXTevAlphaArg arg;
        u8 want;
    } cases[] = {
        {GX_CA_APREV, 40}, {GX_CA_A0, 80},    {GX_CA_A1, 120},  {GX_CA_A2, 160},
        {GX_CA_TEXA, 44},  {GX_CA_RASA, 230}, {GX_CA_KONST, 4}, {GX_CA_ZERO, 0},
    };
    ShowAlpha(1);
    for (const Case& c : cases) {
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, c.arg);
        Draw();
        EXPECT_EQ(Peek(1, 1), Rgb(c.want, c.want, c.want)) << int(c.arg);
    }
}

TEST_F(Tev, OperationsBiasScaleAndClamp) {
    // a = REG0, b = REG1, c = REG2, d = PREV, all channels alike.
    struct Case {
        s16 a, b, c, d;
        GXTevOp op;
        GXTevBias bias;
        GXTevScale scale;
        u8 want;
    } cases[] = {
        {100, 200, 0, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 100},   // c = 0 gives a
        {100, 200, 255, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 200}, // c = 255 gives b
        {100, 200, 128, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 150}, // a true half
        {0, 137, 255, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 137},   // modulating by white
        {0, 200, 64, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 50},     // (200 x 64 + 128) >> 8
        {100, 200, 0, 30, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 130},  // + d
        {0, 20, 255, 50, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 30},    // d - lerp
        {0, 200, 255, 50, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 0},    // clamped at 0
        {100, 0, 0, 0, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, 228},
        {100, 0, 0, 0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1, 0},
        {200, 0, 0, 0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1, 72},
        {100, 0, 0, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 200},
        {100, 0, 0, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, 255}, // clamped at 255
        {101, 0, 0, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, 50},
        {100, 0, 0, 0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_2, 0},    // (100 - 128) x 2
        {0, 0, 0, 300, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, 150},    // d keeps 11 bits
        {-50, 300, 255, 0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 255}, // a, b, c read 0..255
    };
    for (const Case& c : cases) {
        GXSetTevColorS10(GX_TEVREG0, GXColorS10{c.a, c.a, c.a, c.a});
        GXSetTevColorS10(GX_TEVREG1, GXColorS10{c.b, c.b, c.b, c.b});
        GXSetTevColorS10(GX_TEVREG2, GXColorS10{c.c, c.c, c.c, c.c});
        GXSetTevColorS10(GX_TEVPREV, GXColorS10{c.d, c.d, c.d, c.d});
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_C1, GX_CC_C2, GX_CC_CPREV);
        GXSetTevColorOp(GX_TEVSTAGE0, c.op, c.bias, c.scale, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_A0, GX_CA_A1, GX_CA_A2, GX_CA_APREV);
        GXSetTevAlphaOp(GX_TEVSTAGE0, c.op, c.bias, c.scale, GX_TRUE, GX_TEVPREV);
        ShowAlpha(1);
        Draw();
        EXPECT_EQ(Peek(1, 1), Rgb(c.want, c.want, c.want)) << "alpha " << c.a << " " << c.b << " " << c.c;
        GXSetNumTevStages(1);
        Draw();
        EXPECT_EQ(Peek(1, 1), Rgb(c.want, c.want, c.want)) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
}

TEST_F(Tev, UnclampedRegistersCarryToTheNextStageAndOutputsPickRegisters) {
    // Stage 0: REG1 = 0 - 200 unclamped; stage 1: REG1 + 255. Clamped, stage 0
    // would have left 0 and stage 1 would give 255.
    GXSetTevColorS10(GX_TEVREG1, GXColorS10{200, 200, 200, 200});
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_C1, GX_CC_ONE, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVREG1);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ONE, GX_CC_ONE, GX_CC_C1);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG2);
    GXSetNumTevStages(2);
    Draw();
    EXPECT_EQ(Peek(1, 1), Rgb(55, 55, 55));
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG1);
    Draw();
    EXPECT_EQ(Peek(1, 1), Rgb(255, 255, 255));
    // Far below the 11-bit range: held at -1024.
    GXSetTevColorS10(GX_TEVREG1, GXColorS10{255, 255, 255, 255});
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_SUBHALF, GX_CS_SCALE_4, GX_FALSE, GX_TEVREG1);
    Draw();
    EXPECT_EQ(Peek(1, 1), Rgb(0, 0, 0));
}

TEST_F(Tev, ConstantSelectors) {
    GXSetTevKColor(GX_KCOLOR0, GXColor{10, 11, 12, 13});
    GXSetTevKColor(GX_KCOLOR1, GXColor{20, 21, 22, 23});
    GXSetTevKColor(GX_KCOLOR2, GXColor{30, 31, 32, 33});
    GXSetTevKColor(GX_KCOLOR3, GXColor{40, 41, 42, 43});
    struct Case {
        u8 sel;
        GXColor want;
    } cases[] = {
        {0x00, Rgb(255, 255, 255)}, {0x01, Rgb(223, 223, 223)}, {0x02, Rgb(191, 191, 191)},
        {0x03, Rgb(159, 159, 159)}, {0x04, Rgb(128, 128, 128)}, {0x05, Rgb(96, 96, 96)},
        {0x06, Rgb(64, 64, 64)},    {0x07, Rgb(32, 32, 32)},    {0x0C, Rgb(10, 11, 12)},
        {0x0F, Rgb(40, 41, 42)},    {0x10, Rgb(10, 10, 10)},    {0x13, Rgb(40, 40, 40)},
        {0x15, Rgb(21, 21, 21)},    {0x1A, Rgb(32, 32, 32)},    {0x1C, Rgb(13, 13, 13)},
        {0x1F, Rgb(43, 43, 43)},
    };
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    for (const Case& c : cases) {
        GXSetTevKColorSel(GX_TEVSTAGE0, c.sel);
        Draw();
        EXPECT_EQ(Peek(1, 1), c.want) << std::hex << int(c.sel);
    }
    ShowAlpha(1);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    const std::pair<u8, u8> alphaCases[] = {{0x00, 255}, {0x04, 128}, {0x07, 32}, {0x12, 30}, {0x1E, 33}};
    for (auto [sel, want] : alphaCases) {
        GXSetTevKAlphaSel(GX_TEVSTAGE0, sel);
        Draw();
        EXPECT_EQ(Peek(1, 1), Rgb(want, want, want)) << std::hex << int(sel);
    }
}

TEST_F(Tev, SwapTablesForTextureAndRasterisedColour) {
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_RED);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_RED, GX_CH_GREEN, GX_CH_GREEN);
    struct Case {
        GXTevSwapSel ras, tex;
        GXColor texWant, rasWant, alphaWant; // alpha shown as grey
    } cases[] = {
        {GX_TEV_SWAP0, GX_TEV_SWAP0, Rgb(11, 22, 33), Rgb(200, 210, 220), Rgb(44, 44, 44)},
        {GX_TEV_SWAP1, GX_TEV_SWAP1, Rgb(22, 33, 11), Rgb(210, 220, 200), Rgb(44, 44, 44)},
        {GX_TEV_SWAP2, GX_TEV_SWAP2, Rgb(44, 44, 44), Rgb(230, 230, 230), Rgb(11, 11, 11)},
        {GX_TEV_SWAP3, GX_TEV_SWAP3, Rgb(33, 11, 22), Rgb(220, 200, 210), Rgb(22, 22, 22)},
    };
    for (const Case& c : cases) {
        GXSetTevSwapMode(GX_TEVSTAGE0, c.ras, c.tex);
        GXSetNumTevStages(1);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        Draw();
        EXPECT_EQ(Peek(1, 1), c.texWant) << int(c.tex);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        Draw();
        EXPECT_EQ(Peek(1, 1), c.rasWant) << int(c.ras);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        ShowAlpha(1);
        Draw();
        EXPECT_EQ(Peek(1, 1), c.alphaWant) << int(c.tex);
    }
}

// The renderer's five modes (preset inputs, any scale) at stage 0, where
// "previous" is the rasterised colour, and at stage 1 after a pass stage.
TEST_F(Tev, RendererModesWithScale) {
    auto lerp = [](s32 a, s32 b, s32 c) {
        return (a * (256 - (c == 255 ? 256 : c)) + b * (c == 255 ? 256 : c) + 128) >> 8;
    };
    const s32 tex[4] = {11, 22, 33, 44}, ras[4] = {200, 210, 220, 230};
    struct Case {
        GXTevMode mode;
        GXTevScale scale;
    } cases[] = {{GX_MODULATE, GX_CS_SCALE_1}, {GX_MODULATE, GX_CS_SCALE_2}, {GX_DECAL, GX_CS_SCALE_1},
                 {GX_BLEND, GX_CS_SCALE_4},    {GX_REPLACE, GX_CS_SCALE_2},  {GX_PASSCLR, GX_CS_DIVIDE_2}};
    for (const Case& c : cases) {
        for (u32 stage = 0; stage < 2; stage++) {
            SetUp();
            GXTevStageID st = GXTevStageID(stage);
            if (stage == 1) {
                GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
                GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            }
            GXSetTevOp(st, c.mode);
            GXSetTevColorOp(st, GX_TEV_ADD, GX_TB_ZERO, c.scale, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(st, GX_TEV_ADD, GX_TB_ZERO, c.scale, GX_TRUE, GX_TEVPREV);
            GXSetNumTevStages(u8(stage + 1));
            s32 want[4];
            for (u32 i = 0; i < 4; i++) {
                s32 t = tex[i], p = ras[i], ta = tex[3];
                switch (c.mode) {
                case GX_MODULATE:
                    want[i] = lerp(0, t, p);
                    break;
                case GX_DECAL:
                    want[i] = i < 3 ? lerp(p, t, ta) : p;
                    break;
                case GX_BLEND:
                    want[i] = i < 3 ? lerp(p, 255, t) : lerp(0, t, p);
                    break;
                case GX_REPLACE:
                    want[i] = t;
                    break;
                default:
                    want[i] = p;
                    break;
                }
                want[i] = c.scale == GX_CS_SCALE_2    ? want[i] * 2
                          : c.scale == GX_CS_SCALE_4  ? want[i] * 4
                          : c.scale == GX_CS_DIVIDE_2 ? want[i] >> 1
                                                      : want[i];
                want[i] = std::min(want[i], 255);
            }
            Draw();
            EXPECT_EQ(Peek(1, 1), Rgb(u8(want[0]), u8(want[1]), u8(want[2])))
                << "mode " << int(c.mode) << " stage " << stage;
            ShowAlpha(stage + 1);
            Draw();
            EXPECT_EQ(Peek(1, 1), Rgb(u8(want[3]), u8(want[3]), u8(want[3])))
                << "alpha, mode " << int(c.mode) << " stage " << stage;
        }
    }
}

// ---------------------------------------------------------------- pixel tail

TEST_F(Tex, AlphaCompareFunctionsAndOpsWithEarlyAndLateDepth) {
    struct Case {
        GXCompare c0;
        u8 r0;
        GXAlphaOp op;
        GXCompare c1;
        u8 r1;
        u8 alpha;
        bool pass;
    } cases[] = {
        {GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0, 101, true},
        {GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0, 100, false},
        {GX_GEQUAL, 100, GX_AOP_AND, GX_LESS, 200, 100, true},
        {GX_GEQUAL, 100, GX_AOP_AND, GX_LESS, 200, 200, false},
        {GX_LESS, 50, GX_AOP_OR, GX_GREATER, 200, 30, true},
        {GX_LESS, 50, GX_AOP_OR, GX_GREATER, 200, 100, false},
        {GX_EQUAL, 80, GX_AOP_XOR, GX_LEQUAL, 80, 80, false},
        {GX_EQUAL, 80, GX_AOP_XOR, GX_LEQUAL, 80, 70, true},
        {GX_NEQUAL, 80, GX_AOP_XNOR, GX_NEVER, 0, 80, true},
        {GX_NEQUAL, 80, GX_AOP_XNOR, GX_NEVER, 0, 81, false},
    };
    for (const Case& c : cases) {
        for (GXBool early : {GX_TRUE, GX_FALSE}) {
            SetUp();
            Solid(GXColor{200, 100, 50, c.alpha});
            GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
            GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
            GXSetZCompLoc(early);
            GXSetAlphaCompare(c.c0, c.r0, c.op, c.c1, c.r1);
            Quad(0, 0, 4, 4, 0, 0, 1, 1, GXColor{255, 255, 255, 255}, -0.5f);
            bool drawn = PeekZ(1, 1) != 0xFFFFFFu;
            EXPECT_EQ(Peek(1, 1) == Rgb(200, 100, 50), c.pass) << int(c.c0) << " alpha " << int(c.alpha);
            // Early depth writes even when alpha then fails.
            EXPECT_EQ(drawn, c.pass || early)
                << int(c.c0) << " alpha " << int(c.alpha) << " early " << int(early);
        }
    }
}

// Orthographic fog over eye depth near 0 .. far 100: a quad at clip z holds
// depth d = 1 + z and eye distance 100 d.
TEST_F(Tex, FogRampsAndRangeAdjustment) {
    Solid(GXColor{0, 0, 0, 255});
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    auto fogAt = [&](GXFogType type, f32 z, u32 x = 1) {
        GXSetFog(type, 20.0f, 80.0f, 0.0f, 100.0f, GXColor{255, 255, 255, 255});
        Quad(0, 0, kW, 4, 0, 0, 1, 1, GXColor{255, 255, 255, 255}, z);
        return Peek(x, 1).r;
    };
    auto weight = [](f64 f) { return u8((255 * u32(f * 256.0 + 0.5) + 128) >> 8); };
    struct Case {
        GXFogType type;
        f32 z;
        f64 f; // the curve at this depth
    } cases[] = {
        {GX_FOG_ORTHO_LIN, -0.9f, 0.0},
        {GX_FOG_ORTHO_LIN, -0.5f, 0.5},
        {GX_FOG_ORTHO_LIN, -0.35f, 0.75},
        {GX_FOG_ORTHO_LIN, -0.1f, 1.0},
        {GX_FOG_ORTHO_EXP, -0.5f, 1.0 - std::exp2(-4.0)},
        {GX_FOG_ORTHO_EXP2, -0.5f, 1.0 - std::exp2(-2.0)},
        {GX_FOG_ORTHO_REVEXP, -0.5f, std::exp2(-4.0)},
        {GX_FOG_ORTHO_REVEXP2, -0.5f, std::exp2(-2.0)},
        {GX_FOG_ORTHO_REVEXP, -0.1f, 1.0},
        {GX_FOG_NONE, -0.1f, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fogAt(c.type, c.z), weight(c.f)) << int(c.type) << " z " << c.z;
    // Perspective: eye distance near x far / (far - d (far - near)).
    GXSetFog(GX_FOG_PERSP_LIN, 0.0f, 100.0f, 10.0f, 1000.0f, GXColor{255, 255, 255, 255});
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    Quad(0, 0, kW, 4, 0, 0, 1, 1, GXColor{255, 255, 255, 255}, -0.5f);
    u32 z = PeekZ(1, 1);
    f64 ze = 10.0 * 1000.0 / (1000.0 - (f64(z) / 16777215.0) * 990.0);
    EXPECT_EQ(Peek(1, 1).r, weight(ze / 100.0));

    // Range adjustment: band k (32-pixel steps from the centre) scales the
    // distance by 256 / table[k - 1]; band 0 is left alone.
    GXFogAdjTable table;
    for (u32 i = 0; i < 10; i++)
        table.r[i] = u16(256 - 16 * (i + 1));
    GXSetFogRangeAdj(GX_TRUE, 100, &table);
    // Pixel 1 lies 99.5 from the centre: band 3, table[2] = 208.
    EXPECT_EQ(fogAt(GX_FOG_ORTHO_LIN, -0.5f, 1), weight((50.0 * 256.0 / 208.0 - 20.0) / 60.0));
    GXSetFogRangeAdj(GX_TRUE, 10, &table);
    EXPECT_EQ(fogAt(GX_FOG_ORTHO_LIN, -0.5f, 1), weight(0.5));  // 8.5 from the centre
    EXPECT_EQ(fogAt(GX_FOG_ORTHO_LIN, -0.5f, 31), weight(0.5)); // 21.5 from the centre
    // The table of a projection: wider angles give larger distances.
    Mtx44 proj = {{1.0f, 0, 0, 0}, {0, 1.0f, 0, 0}, {0, 0, -1, -1}, {0, 0, -1, 0}};
    GXInitFogAdjTable(&table, 640, proj);
    for (u32 i = 1; i < 10; i++)
        EXPECT_LT(table.r[i], table.r[i - 1]);
}

// ---------------------------------------------------------------- lighting

// Quad corners at (16 +- 2, 16 +- 2, z = -0.5), normal (0, 0, nz); a light 3
// above the centre makes N.L, the distance (sqrt(8 + 9)) and the spot cosine
// the same at every corner, so the quad shows one colour.
class Light : public Tex {
  protected:
    void SetUp() override {
        Tex::SetUp();
        GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    }
    static void LitQuad(f32 nz) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 p[4][2] = {{14, 14}, {18, 14}, {18, 18}, {14, 18}};
        for (auto& v : p) {
            GXPosition3f32(v[0], v[1], -0.5f);
            GXNormal3f32(0, 0, nz);
            GXColor4u8(255, 255, 255, 255);
        }
        GXEnd();
    }
    static u8 Byte(f32 v) { return u8(std::clamp(v, 0.0f, 255.0f) + 0.5f); }
};

TEST_F(Light, DiffuseAndAttenuation) {
    const f32 d = std::sqrt(17.0f), nl = 3.0f / d;
    GXLightObj lt{};
    GXInitLightColor(&lt, GXColor{255, 255, 255, 255});
    GXInitLightPos(&lt, 16, 16, 2.5f);
    GXInitLightDir(&lt, 0, 0, -1); // pointing down at the quad
    struct Case {
        GXDiffuseFn diff;
        GXAttnFn attn;
        f32 nz;
        f32 a[3], k[3];
        u8 amb;
        f32 want; // 0..1 before the material
    } cases[] = {
        {GX_DF_NONE, GX_AF_NONE, 1, {1, 0, 0}, {1, 0, 0}, 0, 1.0f},
        {GX_DF_CLAMP, GX_AF_NONE, 1, {1, 0, 0}, {1, 0, 0}, 0, nl},
        {GX_DF_CLAMP, GX_AF_NONE, -1, {1, 0, 0}, {1, 0, 0}, 200, 200 / 255.0f},
        {GX_DF_SIGN, GX_AF_NONE, -1, {1, 0, 0}, {1, 0, 0}, 200, 200 / 255.0f - nl},
        {GX_DF_SIGN, GX_AF_NONE, 1, {1, 0, 0}, {1, 0, 0}, 200, 1.0f},
        {GX_DF_CLAMP, GX_AF_SPOT, 1, {0, 1, 0}, {1, 0, 0}, 0, nl * nl},                   // spot c = L.dir
        {GX_DF_CLAMP, GX_AF_SPOT, 1, {-1, 1, 0}, {1, 0, 0}, 0, 0.0f},                     // outside: 0
        {GX_DF_CLAMP, GX_AF_SPOT, 1, {1, 0, 0}, {0.5f, 0, 0.5f / 17.0f}, 0, nl},          // 1 / (0.5 + 0.5)
        {GX_DF_CLAMP, GX_AF_SPOT, 1, {1, 0, 0}, {1, 1 / std::sqrt(17.0f), 0}, 0, nl / 2}, // 1 / (1 + 1)
    };
    for (const Case& c : cases) {
        SetUp();
        GXInitLightAttn(&lt, c.a[0], c.a[1], c.a[2], c.k[0], c.k[1], c.k[2]);
        GXLoadLightObjImm(&lt, GX_LIGHT3);
        GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT3, c.diff, c.attn);
        GXSetChanAmbColor(GX_COLOR0A0, GXColor{c.amb, c.amb, c.amb, c.amb});
        GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 128, 255, 255});
        LitQuad(c.nz);
        f32 v = std::clamp(c.want, 0.0f, 1.0f);
        GXColor got = Peek(16, 16);
        EXPECT_NEAR(got.r, Byte(255 * v), 1) << int(c.diff) << " " << int(c.attn) << " " << c.want;
        EXPECT_NEAR(got.g, Byte(128 * v), 1) << int(c.diff) << " " << int(c.attn) << " " << c.want;
    }
}

TEST_F(Light, SpecularAttenuationAndColourAlphaApart) {
    GXLightObj lt{};
    GXInitLightColor(&lt, GXColor{255, 255, 255, 255});
    GXInitSpecularDir(&lt, 0, -0.6f, -0.8f);
    GXInitLightAttn(&lt, 0, 0, 1, 1, 0, 0); // c^2
    GXLoadLightObjImm(&lt, GX_LIGHT0);
    // Colour: specular; alpha: unlit register material.
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_SPEC);
    GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 90});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
    // Half-angle (0, 0.6, 1.8) normalised; N = (0, 0, 1).
    f32 c = 1.8f / std::sqrt(0.36f + 3.24f);
    LitQuad(1);
    EXPECT_NEAR(Peek(16, 16).r, Byte(255 * c * c), 1);
    ShowAlpha(1);
    LitQuad(1);
    EXPECT_EQ(Peek(16, 16), Rgb(90, 90, 90));
    // Facing away from the light: no highlight.
    GXSetNumTevStages(1);
    LitQuad(-1);
    EXPECT_EQ(Peek(16, 16), Rgb(0, 0, 0));
    // Ambient and material from the vertex colour.
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    LitQuad(1);
    EXPECT_EQ(Peek(16, 16), Rgb(255, 255, 255));
}

// The car environment map: normals through texture matrix 3, s = 0.5 nx +
// 0.5, t = 0.5 - 0.5 ny, into a 4 x 4 texture of distinct texels.
TEST_F(Light, CoordinatesFromNormalsThroughTextureMatrix3) {
    Load(Image(GX_TF_RGBA8, 4, 4, [](u32 x, u32 y) { return TexelPack(x * 60, y * 60, 7, 255); }), 4, 4,
         GX_TF_RGBA8);
    Mtx m = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 0, 1}};
    GXLoadTexMtxImm(m, GX_TEXMTX3, GX_MTX2x4);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_NRM, GX_TEXMTX3);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    struct Case {
        f32 nx, ny;
        u32 tx, ty;
    } cases[] = {{0, 0, 2, 2}, {0.6f, -0.6f, 3, 3}, {-0.6f, 0.6f, 0, 0}, {-0.3f, -0.9f, 1, 3}};
    for (const Case& c : cases) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 p[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        for (auto& v : p) {
            GXPosition3f32(v[0], v[1], -0.5f);
            GXNormal3f32(c.nx, c.ny, 0.5f);
            GXColor4u8(255, 255, 255, 255);
        }
        GXEnd();
        EXPECT_EQ(Peek(1, 1), Rgb(u8(c.tx * 60), u8(c.ty * 60), 7)) << c.nx << " " << c.ny;
    }
    // A 3x4 matrix divides by q; positions as the source.
    Mtx q = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 16}};
    GXLoadTexMtxImm(q, GX_TEXMTX5, GX_MTX3x4);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX5);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 p[4][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    for (auto& v : p) {
        GXPosition3f32(v[0], v[1], -0.5f);
        GXNormal3f32(0, 0, 1);
        GXColor4u8(255, 255, 255, 255);
    }
    GXEnd();
    // Pixel (5, 1): s = 5.5 / 16 x 4 texels = texel 1; t = 1.5 / 16 x 4 = 0.
    EXPECT_EQ(Peek(5, 1), Rgb(60, 0, 7));
    // Normalisation divides (s, t, q) by its length: normal (3, 0, 4) through
    // the identity gives (0.6, 0, 0.8), then s / q = 0.75: texel 3, t texel 0.
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_IDENTITY, GX_TRUE, GX_PTIDENTITY);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (auto& v : p) {
        GXPosition3f32(v[0], v[1], -0.5f);
        GXNormal3f32(3, 0, 4);
        GXColor4u8(255, 255, 255, 255);
    }
    GXEnd();
    EXPECT_EQ(Peek(5, 1), Rgb(180, 0, 7));
}

// ---------------------------------------------------------------- indirect

// The interface route for 32-bit palettes: indices as an IA4 texture on map
// 0, the 16 x 16 RGBA8 palette on map 1, indirect matrix 1 = 2^-10 with
// exponent 10, wraps to 0: each pixel shows palette entry = its index.
TEST_F(Tex, IndirectPaletteRouteSamplesTheIndexedEntry) {
    const u32 kIdx[3] = {0, 17, 255};
    const u8* idx = Image(GX_TF_IA4, 8, 4, [&](u32 x, u32 y) {
        u32 k = y == 0 && x < 3 ? kIdx[x] : (x * 31 + y * 7) & 255; // IA4: alpha = high nibble
        return TexelPack((k & 15) * 17, (k & 15) * 17, (k & 15) * 17, (k >> 4) * 17);
    });
    auto entry = [](u32 k) { return TexelPack(k, 255 - k, (k * 7) & 255, 255); };
    const u8* pal = Image(GX_TF_RGBA8, 16, 16, [&](u32 x, u32 y) { return entry(y * 16 + x); });
    Load(idx, 8, 4, GX_TF_IA4, GX_TEXMAP0);
    Load(pal, 16, 16, GX_TF_RGBA8, GX_TEXMAP1);
    GXSetNumIndStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
    const f32 m[2][3] = {{1.0f / 1024, 0, 0}, {0, 1.0f / 1024, 0}};
    GXSetIndTexMtx(GX_ITM_0, m, 10);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_4, GX_ITB_NONE, GX_ITM_0, GX_ITW_0, GX_ITW_0,
                     GX_FALSE, GX_FALSE, 0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    Quad(0, 0, 8, 4, 0, 0, 1, 1);
    for (u32 x = 0; x < 3; x++)
        EXPECT_EQ(Peek(x, 0), Unpack(entry(kIdx[x]))) << kIdx[x];
    for (u32 y = 1; y < 4; y++)
        for (u32 x = 0; x < 8; x++)
            ASSERT_EQ(Peek(x, y), Unpack(entry((x * 31 + y * 7) & 255))) << x << "," << y;
    // Back to direct: the stage samples map 1 at the coordinate itself.
    GXSetTevDirect(GX_TEVSTAGE0);
    Quad(0, 0, 8, 4, 0, 0, 0.5f, 0.25f);
    EXPECT_EQ(Peek(0, 0), Unpack(entry(0)));
    EXPECT_EQ(Peek(7, 3), Unpack(entry(3 * 16 + 7)));
}

TEST_F(Tex, IndirectBiasWrapAndAddPrevious) {
    // An I8 texture of 8: offsets (8, 8, 8) in texels with an identity matrix.
    const u8* ind = Image(GX_TF_I8, 8, 4, [](u32, u32) { return TexelPack(8, 8, 8, 8); });
    const u8* ramp = Image(GX_TF_RGBA8, 32, 32, [](u32 x, u32 y) { return TexelPack(x * 8, y * 8, 0, 255); });
    Load(ind, 8, 4, GX_TF_I8, GX_TEXMAP2);
    Load(ramp, 32, 32, GX_TF_RGBA8, GX_TEXMAP0, GX_REPEAT, GX_REPEAT);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP2);
    const f32 id[2][3] = {{0.5f, 0, 0}, {0, 0.5f, 0}};
    GXSetIndTexMtx(GX_ITM_1, id, 1);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    struct Case {
        GXIndTexFormat fmt;
        GXIndTexBiasSel bias;
        GXIndTexWrap wrap;
        u32 wantX, wantY; // texel shown at pixel (5, 2)
    } cases[] = {
        {GX_ITF_8, GX_ITB_NONE, GX_ITW_OFF, 5 + 8, 2 + 8},
        {GX_ITF_8, GX_ITB_ST, GX_ITW_OFF, (5 + 8 - 128 + 256) % 32, (2 + 8 - 128 + 256) % 32},
        {GX_ITF_3, GX_ITB_NONE, GX_ITW_OFF, 5, 2}, // 8 keeps no low 3 bits
        {GX_ITF_4, GX_ITB_S, GX_ITW_OFF, 5 + 9, 2 + 8},
        {GX_ITF_8, GX_ITB_NONE, GX_ITW_0, 8, 8},
        {GX_ITF_8, GX_ITB_NONE, GX_ITW_16, 5 + 8, 2 + 8},
    };
    for (const Case& c : cases) {
        GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, c.fmt, c.bias, GX_ITM_1, c.wrap, c.wrap, GX_FALSE,
                         GX_FALSE, 0);
        GXSetNumTevStages(1);
        Quad(0, 0, 32, 32, 0, 0, 1, 1);
        EXPECT_EQ(Peek(5, 2), Rgb(u8(c.wantX * 8), u8(c.wantY * 8), 0)) << int(c.fmt) << " " << int(c.wrap);
    }
    // The coordinate scale divides the indirect coordinate: an I8 map of
    // value x gives pixel 13 (indirect texel 3, or 1 at half scale) that
    // offset in s and t.
    Load(Image(GX_TF_I8, 8, 4, [](u32 x, u32) { return TexelPack(x, x, x, x); }), 8, 4, GX_TF_I8, GX_TEXMAP2);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_1, GX_ITW_OFF, GX_ITW_OFF,
                     GX_FALSE, GX_FALSE, 0);
    GXSetNumTevStages(1);
    Quad(0, 0, 32, 32, 0, 0, 1, 1);
    EXPECT_EQ(Peek(13, 2), Rgb(u8(16 * 8), u8(5 * 8), 0));
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_2, GX_ITS_1);
    Quad(0, 0, 32, 32, 0, 0, 1, 1);
    EXPECT_EQ(Peek(13, 2), Rgb(u8(14 * 8), u8(3 * 8), 0));
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
    Load(ind, 8, 4, GX_TF_I8, GX_TEXMAP2);
    // Add previous: stage 1 adds its offset to stage 0's coordinate.
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_1, GX_ITW_OFF, GX_ITW_OFF,
                     GX_FALSE, GX_FALSE, 0);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE1, GX_REPLACE);
    GXSetTevIndirect(GX_TEVSTAGE1, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_1, GX_ITW_0, GX_ITW_0,
                     GX_TRUE, GX_FALSE, 0);
    GXSetNumTevStages(2);
    Quad(0, 0, 32, 32, 0, 0, 1, 1);
    EXPECT_EQ(Peek(5, 2), Rgb(u8((5 + 16) * 8), u8((2 + 16) * 8), 0));
}

// ---------------------------------------------------------------- copies

class CopyTex : public Tex {
  protected:
    void SetUp() override {
        Tex::SetUp();
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++)
                GXHostPokeColor(x, y, GXColor{u8(x * 8), u8(y * 8), u8((x + y) * 4), 255});
        GXSetCopyClear(GXColor{1, 2, 3, 255}, 0x123456);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    }
    static std::vector<u32> Decode(const std::vector<u8>& img, u32 fmt, u32 w, u32 h) {
        std::vector<u32> px(w * h);
        EXPECT_TRUE(TexelDecode(fmt, img.data(), u32(img.size()), w, h, px.data()));
        return px;
    }
};

TEST_F(CopyTex, FullAndHalfSizeWithAndWithoutClear) {
    for (GXBool clear : {GX_FALSE, GX_TRUE}) {
        SetUp();
        std::vector<u8> full(TexelLevelSize(GX_TF_RGBA8, 16, 8), 0xEE);
        GXSetTexCopySrc(4, 2, 16, 8);
        GXSetTexCopyDst(16, 8, GX_TF_RGBA8, GX_FALSE);
        GXCopyTex(full.data(), GX_FALSE);
        std::vector<u32> px = Decode(full, GX_TF_RGBA8, 16, 8);
        for (u32 y = 0; y < 8; y++)
            for (u32 x = 0; x < 16; x++)
                ASSERT_EQ(px[y * 16 + x], TexelPack((x + 4) * 8, (y + 2) * 8, (x + y + 6) * 4, 255));

        std::vector<u8> half(TexelLevelSize(GX_TF_RGBA8, 8, 4), 0xEE);
        GXSetTexCopyDst(8, 4, GX_TF_RGBA8, GX_TRUE);
        GXPixModeSync();
        GXCopyTex(half.data(), clear);
        px = Decode(half, GX_TF_RGBA8, 8, 4);
        for (u32 y = 0; y < 4; y++)
            for (u32 x = 0; x < 8; x++) {
                // The 2 x 2 box of source pixels, rounded.
                u32 sx = 4 + 2 * x, sy = 2 + 2 * y;
                u32 r = (sx * 8 * 2 + (sx + 1) * 8 * 2 + 2) >> 2,
                    g = (sy * 8 * 2 + (sy + 1) * 8 * 2 + 2) >> 2;
                u32 b = ((sx + sy) * 4 + (sx + sy + 1) * 4 * 2 + (sx + sy + 2) * 4 + 2) >> 2;
                ASSERT_EQ(px[y * 8 + x], TexelPack(r, g, b, 255)) << x << "," << y;
            }
        // The source is cleared only when asked, and only the source.
        EXPECT_EQ(Peek(5, 3), clear ? Rgb(1, 2, 3) : Rgb(40, 24, 32));
        EXPECT_EQ(PeekZ(5, 3), clear ? 0x123456u : 0xFFFFFFu);
        EXPECT_EQ(Peek(3, 3), Rgb(24, 24, 24));
    }
}

TEST_F(CopyTex, OtherFormatsAndWhatIsRefused) {
    GXSetTexCopySrc(0, 0, 8, 4);
    struct Case {
        u32 fmt;
    } cases[] = {{GX_TF_I8}, {GX_TF_I4}, {GX_TF_IA8}, {GX_TF_RGB565}, {GX_TF_RGB5A3}};
    for (const Case& c : cases) {
        std::vector<u8> out(TexelLevelSize(c.fmt, 8, 4), 0xEE);
        GXSetTexCopyDst(8, 4, c.fmt, GX_FALSE);
        GXCopyTex(out.data(), GX_FALSE);
        // The texels are the encoder's of the frame-buffer pixels.
        std::vector<u32> src(32);
        for (u32 y = 0; y < 4; y++)
            for (u32 x = 0; x < 8; x++) {
                GXColor p = Peek(x, y);
                src[y * 8 + x] = TexelPack(p.r, p.g, p.b, p.a);
            }
        std::vector<u8> want(out.size());
        TexelEncode(c.fmt, src.data(), 8, 4, want.data(), u32(want.size()));
        EXPECT_EQ(out, want) << c.fmt;
    }
    // An intensity copy of a grey keeps its value.
    GXHostPokeColor(0, 0, GXColor{165, 165, 165, 255});
    std::vector<u8> i8(TexelLevelSize(GX_TF_I8, 8, 4));
    GXSetTexCopyDst(8, 4, GX_TF_I8, GX_FALSE);
    GXCopyTex(i8.data(), GX_FALSE);
    EXPECT_EQ(i8[0], 165);
    // A destination larger than the frame buffer writes nothing.
    std::vector<u8> big(64, 0xEE);
    GXSetTexCopyDst(4096, 4096, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(big.data(), GX_FALSE);
    EXPECT_EQ(big, std::vector<u8>(64, 0xEE));
    // A format that is not a copy format writes nothing.
    std::vector<u8> none(64, 0xEE);
    GXSetTexCopyDst(4, 4, GX_TF_C8, GX_FALSE);
    GXCopyTex(none.data(), GX_FALSE);
    EXPECT_EQ(none, std::vector<u8>(64, 0xEE));
}

// The copies the post passes sample keep their decoded texels beside the
// bytes: the bytes stay the encoder's (last tiles padded with zeros), a
// draw sampling the copy shows them, and once someone else rewrites the
// bytes a draw shows what was written, not the copy.
TEST_F(CopyTex, SampledCopiesFollowTheirBytes) {
    struct Case {
        u32 fmt, w, h;
        GXBool half;
    } cases[] = {{GX_TF_I8, 6, 3, GX_FALSE},  {GX_TF_RGB565, 5, 3, GX_FALSE},  {GX_TF_RGBA8, 7, 2, GX_FALSE},
                 {GX_TF_I8, 3, 2, GX_TRUE},   {GX_TF_RGB565, 8, 4, GX_TRUE},   {GX_TF_RGBA8, 5, 3, GX_TRUE},
                 {GX_TF_I8, 37, 5, GX_FALSE}, {GX_TF_RGB565, 37, 5, GX_FALSE}, {GX_TF_RGBA8, 37, 5, GX_FALSE},
                 {GX_TF_I8, 21, 4, GX_TRUE},  {GX_TF_RGB565, 19, 4, GX_TRUE},  {GX_TF_RGBA8, 23, 3, GX_TRUE}};
    for (const Case& c : cases) {
        SetUp();
        const u32 sw = c.half ? 2 * c.w : c.w, sh = c.half ? 2 * c.h : c.h;
        // Wide copies take every level of every channel: whole tile rows
        // and the texels left over.
        if (c.w > 8) {
            // A screen 64 pixels wide, so the draw below shows every texel.
            GXSetViewport(0, 0, 64, kH, 0, 1);
            GXSetScissor(0, 0, 64, kH);
            Mtx44 p = {};
            p[0][0] = 2.0f / 64, p[0][3] = -1.0f, p[1][1] = -2.0f / kH, p[1][3] = 1.0f;
            p[2][2] = 1.0f, p[3][3] = 1.0f;
            GXSetProjection(p, GX_ORTHOGRAPHIC);
            for (u32 y = 0; y < sh; y++)
                for (u32 x = 0; x < sw; x++) {
                    const u32 v = (x * 2654435761u) ^ (y * 40503u) ^ (x * y * 977u);
                    GXHostPokeColor(1 + x, 1 + y, GXColor{u8(v), u8(v >> 8), u8(v >> 16), 255});
                }
        }
        GXSetTexCopySrc(1, 1, sw, sh);
        GXSetTexCopyDst(u16(c.w), u16(c.h), c.fmt, c.half);
        std::vector<u8> out(TexelLevelSize(c.fmt, c.w, c.h), 0xEE);
        GXCopyTex(out.data(), GX_FALSE);
        std::vector<u32> src(c.w * c.h);
        for (u32 y = 0; y < c.h; y++)
            for (u32 x = 0; x < c.w; x++) {
                u32 sum[4] = {}, n = c.half ? 2 : 1;
                for (u32 dy = 0; dy < n; dy++)
                    for (u32 dx = 0; dx < n; dx++) {
                        const GXColor p = Peek(1 + n * x + dx, 1 + n * y + dy);
                        sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
                    }
                const u32 r = n * n / 2;
                src[y * c.w + x] = TexelPack((sum[0] + r) / (n * n), (sum[1] + r) / (n * n),
                                             (sum[2] + r) / (n * n), (sum[3] + r) / (n * n));
            }
        std::vector<u8> want(out.size());
        TexelEncode(c.fmt, src.data(), c.w, c.h, want.data(), u32(want.size()));
        EXPECT_EQ(out, want) << c.fmt << " " << c.w << "x" << c.h;

        // Drawn texel for pixel at (20, 10): the copy's decoded texels.
        Load(out.data(), c.w, c.h, c.fmt);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        const std::vector<u32> dec = Decode(out, c.fmt, c.w, c.h);
        auto drawn = [&](const std::vector<u32>& texels) {
            Quad(20, 10, f32(20 + c.w), f32(10 + c.h), 0, 0, 1, 1);
            for (u32 y = 0; y < c.h; y++)
                for (u32 x = 0; x < c.w; x++) {
                    const u32 t = texels[y * c.w + x];
                    ASSERT_EQ(Peek(20 + x, 10 + y), Rgb(u8(t), u8(t >> 8), u8(t >> 16)))
                        << c.fmt << " at " << x << "," << y;
                }
        };
        drawn(dec);
        // Someone else writes the bytes: the next draw samples them.
        std::vector<u32> other(c.w * c.h);
        for (u32 i = 0; i < other.size(); i++)
            other[i] = TexelPack(255 - 9 * i, 17 * i, 200, 255);
        TexelEncode(c.fmt, other.data(), c.w, c.h, out.data(), u32(out.size()));
        drawn(Decode(out, c.fmt, c.w, c.h));
    }
}

// A copy's bytes bound on two stages of each draw (the cache compares them
// once a draw) follow every change between draws: a new copy into them, a
// store by the game, other maps over the same address. Each draw matches
// one from a fresh buffer of the same bytes, and each change shows.
TEST_F(CopyTex, AMapOnTwoStagesFollowsItsBytesFromDrawToDraw) {
    constexpr u32 kMapW = 8, kMapH = 4;
    std::vector<u8> bytes(TexelLevelSize(GX_TF_RGBA8, kMapW, kMapH), 0xEE);
    auto copy = [&](u8 tint) {
        for (u32 y = 0; y < kMapH; y++)
            for (u32 x = 0; x < kMapW; x++)
                GXHostPokeColor(1 + x, 1 + y,
                                GXColor{u8(x * 29 + tint), u8(y * 53 ^ tint), u8(tint - x * y), 255});
        GXSetTexCopySrc(1, 1, kMapW, kMapH);
        GXSetTexCopyDst(kMapW, kMapH, GX_TF_RGBA8, GX_FALSE);
        GXCopyTex(bytes.data(), GX_FALSE);
    };
    // Stage 0 takes the map, stage 1 adds half of it again.
    GXSetNumTevStages(2);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_HALF, GX_CC_CPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    // The map drawn at row y0, 16 x 4 pixels whatever its size.
    auto draw = [&](const void* img, u32 fmt, u32 w, u32 h, u32 y0) {
        Load(img, w, h, fmt, GX_TEXMAP0), Load(img, w, h, fmt, GX_TEXMAP1);
        Quad(8, f32(y0), 24, f32(y0 + 4), 0, 0, 1, 1);
        std::vector<GXColor> px;
        for (u32 y = y0; y < y0 + 4; y++)
            for (u32 x = 8; x < 24; x++)
                px.push_back(Peek(x, y));
        return px;
    };
    struct Step {
        const char* what;
        u32 fmt, w, h;
        std::function<void()> change;
    } steps[] = {
        {"first copy", GX_TF_RGBA8, kMapW, kMapH, [&] { copy(0); }},
        {"again, unchanged", GX_TF_RGBA8, kMapW, kMapH, [] {}},
        {"a new copy", GX_TF_RGBA8, kMapW, kMapH, [&] { copy(77); }},
        {"one byte stored", GX_TF_RGBA8, kMapW, kMapH, [&] { bytes[37] ^= 0x5A; }},
        {"the last byte stored", GX_TF_RGBA8, kMapW, kMapH, [&] { bytes.back() ^= 0x81; }},
        {"another format there", GX_TF_RGB565, 2 * kMapW, kMapH, [] {}},
        {"the copy's format again", GX_TF_RGBA8, kMapW, kMapH, [] {}},
        {"another copy", GX_TF_RGBA8, kMapW, kMapH, [&] { copy(160); }},
    };
    std::vector<GXColor> before;
    for (const Step& st : steps) {
        st.change();
        const std::vector<GXColor> got = draw(bytes.data(), st.fmt, st.w, st.h, 10);
        const std::vector<u8> fresh = bytes;
        EXPECT_EQ(got, draw(fresh.data(), st.fmt, st.w, st.h, 20)) << st.what;
        if (!before.empty()) {
            EXPECT_EQ(got == before, std::string(st.what) == "again, unchanged") << st.what;
        }
        before = got;
    }
}

} // namespace
