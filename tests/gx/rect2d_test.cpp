// The screen-space rectangle loop against the general span loops: each draw
// of the table lands on a patterned frame buffer once with the loop off and
// once per instruction set it has, and the buffers must match byte for byte.
#include "gxtest.h"
#include "texel.h"

#include <cstring>
#include <string>
#include <vector>

// The draw commands of quads the host has drawn by the 2D layers' direct
// path (a host-only probe, kept out of the public header).
u32 GXHostGetQuadCommands2D(void);
// The rectangles a row kernel has shaded so far.
u32 GXHostGetRowKernelDraws2D(void);

namespace {

enum Blend { kNone, kAlpha, kAdd };
// kFade: the texel's colour, the rasterised alpha times a constant (the
// radial blur's); kLessHalf: the texel less half a constant, biased and
// doubled, alpha 0; kFadeOne: kFade over a map of one texel value (a
// cleared buffer), which no pixel samples.
enum Source { kFlat, kMap, kTwoStages, kFade, kLessHalf, kFadeOne };

// After the fixture's set-up: the frame in format fmt, the 2D loop at
// level, filled with a gradient for the draws to blend over.
void StartOverGradient(GXPixelFmt fmt, u32 level) {
    GXHostSetRectLoop(level);
    GXSetPixelFmt(fmt, GX_ZC_LINEAR);
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++)
            GXHostPokeColor(x, y, GXColor{u8(x * 8), u8(y * 8), u8((x + y) * 5), u8(255 - x * 3)});
}

struct Case {
    const char* name;
    GXPixelFmt fmt;
    Blend blend;
    Source src;
    GXTexFilter filter;
    GXTexWrapMode wrap;
    f32 x0, y0, x1, y1; // pixels
    f32 s0, t0, s1, t1; // map coordinates
    GXColor colour;
    bool loop; // the loop takes it
    bool alphaOff = false, depthAlways = false;
    bool strip = false;    // four vertices as a strip (full-screen passes)
    bool cullBack = false; // taken after the rasteriser's own set-up
};

constexpr u32 kMapW = 8, kMapH = 8;

// Two read-backs (seven bytes a pixel: colour, then depth) equal, or the
// first pixel and byte where they differ.
testing::AssertionResult SameBytes(const std::vector<u8>& a, const std::vector<u8>& b) {
    if (a.size() != b.size())
        return testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i])
            return testing::AssertionFailure() << "pixel (" << i / 7 % kW << ", " << i / 7 / kW << ") byte "
                                               << i % 7 << ": " << u32(a[i]) << " and " << u32(b[i]);
    return testing::AssertionSuccess();
}

class Rect2D : public GXTest {
  protected:
    void SetUp() override {
        GXTest::SetUp();
        // Texel (x, y): every channel differs, alpha ramps across the map.
        std::vector<u32> px;
        for (u32 y = 0; y < kMapH; y++)
            for (u32 x = 0; x < kMapW; x++)
                px.push_back(
                    TexelPack(u8(x * 31 + 7), u8(y * 29 + 3), u8((x ^ y) * 33), u8(40 + (x + y) * 15)));
        map.assign(TexelLevelSize(GX_TF_RGBA8, kMapW, kMapH), 0);
        ASSERT_TRUE(TexelEncode(GX_TF_RGBA8, px.data(), kMapW, kMapH, map.data(), u32(map.size())));
        const std::vector<u32> same(kMapW * kMapH, TexelPack(180, 70, 230, 90));
        one.assign(map.size(), 0);
        ASSERT_TRUE(TexelEncode(GX_TF_RGBA8, same.data(), kMapW, kMapH, one.data(), u32(one.size())));
        gray.assign(TexelLevelSize(GX_TF_I8, kMapW, kMapH), 0);
        ASSERT_TRUE(TexelEncode(GX_TF_I8, px.data(), kMapW, kMapH, gray.data(), u32(gray.size())));
    }
    void TearDown() override { GXHostSetRectLoop(2); }

    // The frame buffer after the case's draw over a pattern: colour and depth.
    // `extra` changes the state last.
    std::vector<u8> Draw(const Case& c, u32 level, void (*extra)() = nullptr) {
        Prepare(c, level, extra);
        const u32 before = GXHostGetRectLoopDraws();
        GXBegin(c.strip ? GX_TRIANGLESTRIP : GX_QUADS, GX_VTXFMT0, 4);
        const f32 quad[4][4] = {{c.x0, c.y0, c.s0, c.t0},
                                {c.x1, c.y0, c.s1, c.t0},
                                {c.x1, c.y1, c.s1, c.t1},
                                {c.x0, c.y1, c.s0, c.t1}};
        for (u32 k : {0u, 1u, c.strip ? 3u : 2u, c.strip ? 2u : 3u}) {
            const f32* p = quad[k];
            GXPosition3f32(p[0], p[1], -0.5f);
            GXColor4u8(c.colour.r, c.colour.g, c.colour.b, c.colour.a);
            GXTexCoord2f32(p[2], p[3]);
        }
        GXEnd();
        took = GXHostGetRectLoopDraws() != before;
        return Read();
    }

    // The state of case c (its corners unused) before a draw.
    void Prepare(const Case& c, u32 level, void (*extra)() = nullptr) {
        GXTest::SetUp();
        StartOverGradient(c.fmt, level);
        GXSetZMode(c.depthAlways, GX_ALWAYS, GX_FALSE);
        GXSetCullMode(c.cullBack ? GX_CULL_BACK : GX_CULL_NONE);
        GXSetAlphaUpdate(!c.alphaOff);
        if (c.blend == kNone) GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        if (c.blend == kAlpha) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        if (c.blend == kAdd) GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXTexObj o;
        GXInitTexObj(&o, c.src == kFadeOne ? one.data() : map.data(), kMapW, kMapH, GX_TF_RGBA8, c.wrap,
                     c.wrap, GX_FALSE);
        GXInitTexObjLOD(&o, c.filter, c.filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&o, GX_TEXMAP0);
        if (c.src == kFlat) {
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        } else {
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        }
        if (c.src == kFade || c.src == kLessHalf || c.src == kFadeOne) {
            GXSetTevKColor(GX_KCOLOR0, GXColor{90, 200, 255, 200});
            GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
            GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
            const bool fade = c.src != kLessHalf;
            GXSetTevColorIn(GX_TEVSTAGE0, fade ? GX_CC_ZERO : GX_CC_KONST, GX_CC_ZERO,
                            fade ? GX_CC_ZERO : GX_CC_HALF, GX_CC_TEXC);
            GXSetTevColorOp(GX_TEVSTAGE0, fade ? GX_TEV_ADD : GX_TEV_SUB, fade ? GX_TB_ZERO : GX_TB_ADDHALF,
                            fade ? GX_CS_SCALE_1 : GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, fade ? GX_CA_RASA : GX_CA_ZERO,
                            fade ? GX_CA_KONST : GX_CA_ZERO, GX_CA_ZERO);
            GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        }
        if (c.src == kTwoStages) { // then the texel's alpha added to its colour
            GXSetNumTevStages(2);
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
            GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
            GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
            GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        }
        if (extra) extra();
    }

    // Colour and depth bytes of every pixel.
    std::vector<u8> Read() {
        std::vector<u8> out;
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor c{};
                u32 z = 0;
                GXHostPeekColor(x, y, &c);
                GXHostPeekZ(x, y, &z);
                for (u32 b : {u32(c.r), u32(c.g), u32(c.b), u32(c.a), z & 0xFF, z >> 8 & 0xFF, z >> 16})
                    out.push_back(u8(b));
            }
        return out;
    }

    std::vector<u8> map, gray; // the same texels, RGBA8 and I8
    std::vector<u8> one;       // every texel the same, RGBA8
    bool took = false, tookKernel = false;
};

TEST_F(Rect2D, DrawsWhatTheSpanLoopsDraw) {
    const GXColor white{255, 255, 255, 255}, tint{200, 120, 255, 180};
    const f32 u = 1.0f; // the whole map
    const Case cases[] = {
        // Flat colours: every blend and pixel format, odd sizes and places.
        {"flat none rgba6", GX_PF_RGBA6_Z24, kNone, kFlat, GX_NEAR, GX_CLAMP, 3, 2, 14, 9, 0, 0, 0, 0, tint,
         true},
        {"flat alpha rgb8", GX_PF_RGB8_Z24, kAlpha, kFlat, GX_NEAR, GX_CLAMP, 1, 1, 30, 31, 0, 0, 0, 0, tint,
         true},
        {"flat add rgb565", GX_PF_RGB565_Z16, kAdd, kFlat, GX_NEAR, GX_CLAMP, 0, 0, 5, 3, 0, 0, 0, 0, tint,
         true},
        {"flat alpha off the pixel grid", GX_PF_RGBA6_Z24, kAlpha, kFlat, GX_NEAR, GX_CLAMP, 2.3f, 1.6f,
         19.7f, 7.45f, 0, 0, 0, 0, tint, true},
        {"flat alpha, alpha not written", GX_PF_RGBA6_Z24, kAlpha, kFlat, GX_NEAR, GX_CLAMP, 4, 4, 27, 12, 0,
         0, 0, 0, tint, true, true},
        {"flat alpha, depth always passing", GX_PF_RGBA6_Z24, kAlpha, kFlat, GX_NEAR, GX_CLAMP, 4, 4, 27, 12,
         0, 0, 0, 0, tint, true, false, true},
        // One map, texel for pixel: straight rows.
        {"map alpha rgb8", GX_PF_RGB8_Z24, kAlpha, kMap, GX_NEAR, GX_CLAMP, 5, 3, 13, 11, 0, 0, u, u, white,
         true},
        {"map alpha tinted", GX_PF_RGBA6_Z24, kAlpha, kMap, GX_NEAR, GX_CLAMP, 5, 3, 13, 11, 0, 0, u, u, tint,
         true},
        {"map none bilinear centred", GX_PF_RGB8_Z24, kNone, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 8, 8, 0, 0, u,
         u, white, true},
        {"map add rgb565 repeat", GX_PF_RGB565_Z16, kAdd, kMap, GX_NEAR, GX_REPEAT, 2, 2, 26, 10, 0, 0, 3, u,
         tint, true},
        // Scaled, mirrored, flipped, off centre: gathered texels or the
        // filter on the chunks.
        {"map alpha scaled nearest", GX_PF_RGB8_Z24, kAlpha, kMap, GX_NEAR, GX_CLAMP, 0, 0, 32, 32, 0, 0, u,
         u, white, true},
        {"map alpha scaled bilinear", GX_PF_RGB8_Z24, kAlpha, kMap, GX_LINEAR, GX_CLAMP, 1, 2, 31, 29, 0, 0,
         u, u, tint, true},
        {"map alpha bilinear mirror", GX_PF_RGBA6_Z24, kAlpha, kMap, GX_LINEAR, GX_MIRROR, 0, 0, 24, 16, -1,
         0, 2, u, white, true},
        {"map none flipped", GX_PF_RGB8_Z24, kNone, kMap, GX_NEAR, GX_CLAMP, 3, 3, 11, 11, u, u, 0, 0, white,
         true},
        {"map alpha half a texel off", GX_PF_RGB8_Z24, kAlpha, kMap, GX_LINEAR, GX_REPEAT, 0, 0, 16, 16,
         0.0625f, 0, 2.0625f, 2, white, true},
        // Strips of four, as full-screen passes draw them.
        {"strip add stretched bilinear", GX_PF_RGB8_Z24, kAdd, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 32, 32, 0, 0,
         u, u, tint, true, false, true, true},
        {"strip two stages", GX_PF_RGB8_Z24, kAdd, kTwoStages, GX_NEAR, GX_CLAMP, 0, 0, 32, 32, 0.01f, 0,
         1.01f, u, white, true, false, true, true},
        {"map alpha, back faces culled",
         GX_PF_RGBA6_Z24,
         kAlpha,
         kMap,
         GX_NEAR,
         GX_REPEAT,
         3,
         4,
         27,
         20,
         0,
         0,
         3,
         2,
         tint,
         true,
         false,
         false,
         false,
         true},
        // More stages: the general shader on the loop's rows.
        {"two stages", GX_PF_RGBA6_Z24, kAlpha, kTwoStages, GX_LINEAR, GX_CLAMP, 2, 5, 29, 23, 0, 0, u, u,
         tint, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u8> general = Draw(c, 0);
        EXPECT_FALSE(took);
        for (u32 level : {1u, 2u}) {
            const std::vector<u8> loop = Draw(c, level);
            EXPECT_EQ(took, c.loop) << "level " << level;
            ASSERT_TRUE(SameBytes(general, loop)) << "level " << level;
        }
    }
}

// Two maps' texels a pixel and a two-stage combiner, as the edge blur
// draws it: stage 0 puts the neighbour's texel (scaled) in a register, stage
// 1 subtracts the lerp of the pixel's texel and a constant from it. The
// loop gathers each stage's texel rows and runs such combiners as one row
// kernel; every row must stay the span loops' byte for byte.
TEST_F(Rect2D, TwoMapStagesMatchTheSpanLoops) {
    struct EdgeCase {
        const char* name;
        GXPixelFmt fmt;
        GXTexFilter filter;
        GXTexWrapMode wrap;
        f32 x1, y1;      // the rectangle (0, 0) .. (x1, y1)
        f32 s1, t1;      // coordinate 0 from (0, 0) .. (s1, t1)
        f32 du, dv;      // coordinate 1 = coordinate 0 + (du, dv)
        u8 bias;         // stage 1's constant b
        GXTevColorArg c; // stage 1's weight c
        GXTevScale scale;
        bool gray = false; // an I8 map (one channel filtered for all)
        // Alpha inputs all zero, as the game's pass sets them: a frame
        // buffer that stores alpha still takes the kernel. Otherwise each
        // stage passes alpha on, which the kernel does not compute.
        bool alphaZero = false;
        bool kernel = true; // the row kernel takes it
    };
    const f32 t = 1.0f / 8; // one texel
    const EdgeCase cases[] = {
        {"texel for pixel, right neighbour", GX_PF_RGB8_Z24, GX_NEAR, GX_CLAMP, 8, 8, 1, 1, -t, 0, 60,
         GX_CC_HALF, GX_CS_DIVIDE_2},
        {"scaled, rows below and above", GX_PF_RGB8_Z24, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, 0, t, 60,
         GX_CC_HALF, GX_CS_DIVIDE_2},
        {"scaled, row above, repeat", GX_PF_RGB8_Z24, GX_NEAR, GX_REPEAT, 31, 27, 2, 1, 0, -t, 60, GX_CC_HALF,
         GX_CS_DIVIDE_2},
        {"weight one, bias 255, scale 1", GX_PF_RGB8_Z24, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, t, 0, 255,
         GX_CC_ONE, GX_CS_SCALE_1},
        {"weight zero, bias 0", GX_PF_RGB8_Z24, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, -t, 0, 0, GX_CC_ZERO,
         GX_CS_DIVIDE_2},
        {"rgb565", GX_PF_RGB565_Z16, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, -t, 0, 30, GX_CC_HALF, GX_CS_DIVIDE_2},
        {"rgba6: alpha written", GX_PF_RGBA6_Z24, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, -t, 0, 60, GX_CC_HALF,
         GX_CS_DIVIDE_2, false, false, false},
        {"rgba6, alpha zero", GX_PF_RGBA6_Z24, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, -t, 0, 60, GX_CC_HALF,
         GX_CS_DIVIDE_2, false, true},
        {"rgb8, alpha zero", GX_PF_RGB8_Z24, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, 0, t, 60, GX_CC_HALF,
         GX_CS_DIVIDE_2, false, true},
        {"bilinear on texel centres", GX_PF_RGB8_Z24, GX_LINEAR, GX_CLAMP, 8, 8, 1, 1, -t, 0, 60, GX_CC_HALF,
         GX_CS_DIVIDE_2},
        {"bilinear off centres", GX_PF_RGB8_Z24, GX_LINEAR, GX_CLAMP, 29, 32, 1, 1, 0, t / 3, 60, GX_CC_HALF,
         GX_CS_DIVIDE_2},
        {"bilinear off centres, repeat, stretched", GX_PF_RGBA6_Z24, GX_LINEAR, GX_REPEAT, 31, 30, 1.7f, 1.3f,
         t / 5, -t / 3, 60, GX_CC_HALF, GX_CS_DIVIDE_2, false, true},
        {"i8 bilinear off centres", GX_PF_RGB8_Z24, GX_LINEAR, GX_CLAMP, 29, 32, 1, 1, t / 2, t / 3, 60,
         GX_CC_HALF, GX_CS_DIVIDE_2, true},
        {"i8 nearest scaled", GX_PF_RGB8_Z24, GX_NEAR, GX_CLAMP, 29, 32, 1, 1, -t, 0, 60, GX_CC_HALF,
         GX_CS_DIVIDE_2, true},
    };
    auto draw = [&](const EdgeCase& c, u32 level) {
        GXTest::SetUp();
        StartOverGradient(c.fmt, level);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
        GXTexObj o;
        GXInitTexObj(&o, c.gray ? gray.data() : map.data(), kMapW, kMapH, c.gray ? GX_TF_I8 : GX_TF_RGBA8,
                     c.wrap, c.wrap, GX_FALSE);
        GXInitTexObjLOD(&o, c.filter, c.filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&o, GX_TEXMAP0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxDesc(GXAttr(GX_VA_TEX0 + 1), GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GXAttr(GX_VA_TEX0 + 1), GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(2);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GXTexGenSrc(GX_TG_TEX0 + 1), GX_IDENTITY);
        GXSetNumChans(0);
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD1, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, c.scale, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
                        c.alphaZero ? GX_CA_ZERO : GX_CA_TEXA);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevKColor(GX_KCOLOR0, GXColor{c.bias, u8(c.bias / 2), u8(255 - c.bias), 0});
        GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_TEXC, GX_CC_KONST, c.c, GX_CC_CPREV);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
                        c.alphaZero ? GX_CA_ZERO : GX_CA_APREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        const u32 before = GXHostGetRectLoopDraws(), kernelBefore = GXHostGetRowKernelDraws2D();
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
        const f32 corner[4][4] = {
            {0, 0, 0, 0}, {c.x1, 0, c.s1, 0}, {0, c.y1, 0, c.t1}, {c.x1, c.y1, c.s1, c.t1}};
        for (const auto& p : corner) {
            GXPosition3f32(p[0], p[1], -0.5f);
            GXTexCoord2f32(p[2], p[3]);
            GXTexCoord2f32(p[2] + c.du, p[3] + c.dv);
        }
        GXEnd();
        took = GXHostGetRectLoopDraws() != before;
        tookKernel = GXHostGetRowKernelDraws2D() != kernelBefore;
        std::vector<GXColor> out(kW * kH);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++)
                GXHostPeekColor(x, y, &out[y * kW + x]);
        return out;
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GXColor> general = draw(c, 0);
        for (u32 level : {1u, 2u}) {
            const std::vector<GXColor> loop = draw(c, level);
            EXPECT_TRUE(took) << "level " << level;
            EXPECT_EQ(tookKernel, c.kernel) << "level " << level;
            for (u32 i = 0; i < kW * kH; i++) {
                const GXColor &a = general[i], &b = loop[i];
                ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a)
                    << "level " << level << ", pixel (" << i % kW << ", " << i / kW << ")";
            }
        }
    }
}

// One map stage of constants around the texel, as the bloom draws it: d
// plus or minus the lerp of a and the texel by c, biased and scaled. The
// loop runs such a stage as a row kernel; every row must stay the span
// loops' byte for byte, clamps and signed registers included.
TEST_F(Rect2D, OneMapStageKernelMatchesTheSpanLoops) {
    struct OneCase {
        const char* name;
        GXPixelFmt fmt;
        GXTevColorArg a, c, d;
        GXTevOp op;
        GXTevBias bias;
        GXTevScale scale;
        bool alphaZero; // else alpha from the texel: not the kernel's
        bool gray = false;
    };
    const OneCase cases[] = {
        {"bloom: k t - bias, halved", GX_PF_RGBA6_Z24, GX_CC_ZERO, GX_CC_KONST, GX_CC_C2, GX_TEV_ADD,
         GX_TB_ZERO, GX_CS_DIVIDE_2, true, true},
        {"bloom, scale 1, rgb8", GX_PF_RGB8_Z24, GX_CC_ZERO, GX_CC_KONST, GX_CC_C2, GX_TEV_ADD, GX_TB_ZERO,
         GX_CS_SCALE_1, true},
        {"lerp from a register, add half, scale 4", GX_PF_RGB8_Z24, GX_CC_C1, GX_CC_HALF, GX_CC_ZERO,
         GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_4, true},
        {"subtracted from a large register, sub half, scale 2", GX_PF_RGB565_Z16, GX_CC_ONE, GX_CC_KONST,
         GX_CC_C0, GX_TEV_SUB, GX_TB_SUBHALF, GX_CS_SCALE_2, true},
        {"rgba6, alpha from the texel", GX_PF_RGBA6_Z24, GX_CC_ZERO, GX_CC_KONST, GX_CC_C2, GX_TEV_ADD,
         GX_TB_ZERO, GX_CS_DIVIDE_2, false},
    };
    auto draw = [&](const OneCase& c, u32 level) {
        GXTest::SetUp();
        StartOverGradient(c.fmt, level);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
        GXTexObj o;
        GXInitTexObj(&o, c.gray ? gray.data() : map.data(), kMapW, kMapH, c.gray ? GX_TF_I8 : GX_TF_RGBA8,
                     GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&o, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&o, GX_TEXMAP0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetNumChans(0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevColorS10(GX_TEVREG0, GXColorS10{700, 300, -5, 0});
        GXSetTevColorS10(GX_TEVREG1, GXColorS10{-20, 128, 255, 0});
        GXSetTevColorS10(GX_TEVREG2, GXColorS10{-60, -200, -1024, 0});
        GXSetTevKColor(GX_KCOLOR0, GXColor{165, 255, 40, 0});
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevColorIn(GX_TEVSTAGE0, c.a, GX_CC_TEXC, c.c, c.d);
        GXSetTevColorOp(GX_TEVSTAGE0, c.op, c.bias, c.scale, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
                        c.alphaZero ? GX_CA_ZERO : GX_CA_TEXA);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        const u32 kernelBefore = GXHostGetRowKernelDraws2D();
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
        // Stretched off the texel centres: the filtered rows.
        const f32 corner[4][4] = {
            {0, 0, 0.03f, 0}, {29, 0, 0.9f, 0}, {0, 31, 0.03f, 1.1f}, {29, 31, 0.9f, 1.1f}};
        for (const auto& p : corner) {
            GXPosition3f32(p[0], p[1], -0.5f);
            GXTexCoord2f32(p[2], p[3]);
        }
        GXEnd();
        tookKernel = GXHostGetRowKernelDraws2D() != kernelBefore;
        return Read();
    };
    for (const OneCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u8> general = draw(c, 0);
        for (u32 level : {1u, 2u}) {
            const std::vector<u8> loop = draw(c, level);
            EXPECT_EQ(tookKernel, c.alphaZero) << "level " << level;
            ASSERT_TRUE(SameBytes(general, loop)) << "level " << level;
        }
    }
}

// What the loop leaves to the span loops: depth written or compared, alpha
// compare, destination alpha, fog, other blends.
TEST_F(Rect2D, LeavesOtherStateToTheSpanLoops) {
    const Case c = {"",
                    GX_PF_RGB8_Z24,
                    kAlpha,
                    kMap,
                    GX_NEAR,
                    GX_CLAMP,
                    5,
                    3,
                    13,
                    11,
                    0,
                    0,
                    1,
                    1,
                    GXColor{255, 255, 255, 255},
                    true};
    const struct {
        const char* name;
        void (*set)();
    } others[] = {
        {"depth compared", [] { GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE); }},
        {"depth written", [] { GXSetZMode(GX_FALSE, GX_ALWAYS, GX_TRUE); }},
        {"alpha compare", [] { GXSetAlphaCompare(GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0); }},
        {"destination alpha", [] { GXSetDstAlpha(GX_TRUE, 7); }},
        {"fog",
         [] {
             GXSetFog(GX_FOG_PERSP_LIN, 0, 1, 0.1f, 10, GXColor{9, 9, 9, 9});
         }},
        {"subtract", [] { GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR); }},
        {"multiply", [] { GXSetBlendMode(GX_BM_BLEND, GX_BL_DSTCLR, GX_BL_ZERO, GX_LO_CLEAR); }},
    };
    (void)Draw(c, 2);
    ASSERT_TRUE(took);
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        (void)Draw(c, 2, o.set);
        EXPECT_FALSE(took);
    }
}

// Draw commands of several quads as the 2D layers send them: the direct
// path decodes their vertices itself and draws the ones that land as
// rectangles with state resolved once per command. Its frame buffer must be
// the general path's byte for byte, whatever the command mixes.
struct Quad {
    f32 x[4], y[4], s[4], t[4];
    GXColor colour;
};

Quad Box(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c, f32 s0 = 0, f32 t0 = 0, f32 s1 = 1, f32 t1 = 1) {
    return {{x0, x1, x1, x0}, {y0, y0, y1, y1}, {s0, s1, s1, s0}, {t0, t0, t1, t1}, c};
}

struct Command {
    const char* name;
    bool textured;
    void (*set)(); // state changed last, or null
    std::vector<Quad> quads;
    bool direct; // the direct path takes the command
    u32 rects;   // draws the screen-space loop takes: rectangles, and the
                 // clipped pieces of quads past the edge as triangles
};

class QuadCommands : public Rect2D {
  protected:
    std::vector<u8> DrawCommand(const Command& cmd, u32 level) {
        Case c{
            "", GX_PF_RGBA6_Z24, kAlpha, cmd.textured ? kMap : kFlat, GX_NEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0,
            0,  GXColor{},       true};
        c.x1 = c.y1 = 0; // the fixture's own quad covers no pixel
        (void)Draw(c, level, cmd.set);
        const u32 before = GXHostGetRectLoopDraws(), beforeCommands = GXHostGetQuadCommands2D();
        GXBegin(GX_QUADS, GX_VTXFMT0, u16(4 * cmd.quads.size()));
        for (const Quad& q : cmd.quads)
            for (u32 k = 0; k < 4; k++) {
                GXPosition3f32(q.x[k], q.y[k], -0.5f);
                GXColor4u8(q.colour.r, q.colour.g, q.colour.b, q.colour.a);
                GXTexCoord2f32(q.s[k], q.t[k]);
            }
        GXEnd();
        rects = GXHostGetRectLoopDraws() - before;
        commands = GXHostGetQuadCommands2D() - beforeCommands;
        return Read();
    }
    u32 commands = 0, rects = 0;
};

TEST_F(QuadCommands, DrawWhatTheGeneralPathDraws) {
    const GXColor a{200, 120, 255, 180}, b{10, 250, 90, 140}, white{255, 255, 255, 255};
    const Quad tilted = {{14, 24, 20, 10}, {2, 6, 14, 10}, {0, 1, 1, 0}, {0, 0, 1, 1}, a};
    const Command cmds[] = {
        // A map of one texel, one colour over each quad: runs of one colour
        // broken by another and by a quad that is no rectangle (left to the
        // rasteriser in the middle of the command).
        {"one texel's runs of colours",
         true,
         [] {
             alignas(32) static u8 texel[64];
             std::memset(texel, 0xFF, sizeof texel);
             static GXTexObj o;
             GXInitTexObj(&o, texel, 1, 1, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
             GXLoadTexObj(&o, GX_TEXMAP0);
         },
         {Box(1, 1, 9, 5, a), Box(3, 4, 12, 11, a), Box(6, 2, 8, 30, b), tilted, Box(20, 20, 31, 27, a)},
         true,
         4},
        {"maps tinted and plain",
         true,
         nullptr,
         {Box(2, 2, 10, 10, white), Box(5, 6, 13, 14, white), Box(16, 3, 24, 11, a), tilted,
          Box(8, 16, 24, 32, white, 0, 0, 2, 2)},
         true,
         4},
        {"off the screen's edge", true, nullptr, {Box(-4, 24, 6, 40, white), Box(26, -3, 40, 5, b)}, true, 6},
        {"a moved and scaled modelview",
         true,
         [] {
             const Mtx m = {{0.5f, 0, 0, 3}, {0, 2, 0, -1}, {0, 0, 1, 0}};
             GXLoadPosMtxImm(m, GX_PNMTX0);
         },
         {Box(2, 2, 18, 6, white), Box(20, 4, 52, 12, a)},
         true,
         2},
        {"a texture matrix",
         true,
         [] {
             const Mtx m = {{2, 0, 0, 0.25f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}};
             GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX2x4);
             GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
         },
         {Box(4, 4, 20, 20, white), Box(22, 1, 30, 9, a)},
         true,
         2},
        {"colour from the register",
         false,
         [] {
             GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
             GXSetChanMatColor(GX_COLOR0A0, GXColor{30, 60, 90, 120});
         },
         {Box(1, 1, 15, 15, a), Box(10, 10, 30, 30, b)},
         true,
         2},
        {"depth written: every quad to the rasteriser",
         true,
         [] { GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE); },
         {Box(2, 2, 10, 10, white), Box(5, 6, 13, 14, a)},
         true,
         0},
        {"lit: the general vertex path",
         false,
         [] { GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE); },
         {Box(1, 1, 15, 15, a)},
         false,
         1},
    };
    for (const Command& cmd : cmds) {
        SCOPED_TRACE(cmd.name);
        const std::vector<u8> general = DrawCommand(cmd, 0);
        EXPECT_EQ(commands, 0u);
        for (u32 level : {1u, 2u}) {
            const std::vector<u8> direct = DrawCommand(cmd, level);
            EXPECT_EQ(commands, cmd.direct ? 1u : 0u) << "level " << level;
            EXPECT_EQ(rects, cmd.rects) << "level " << level;
            ASSERT_TRUE(SameBytes(general, direct)) << "level " << level;
        }
    }
}

// Screen-space meshes whose map row coordinate is constant along each row
// (the radial blur's fan and strips): vertex colours vary, the loop filters
// the two texel rows once a row. Fans over a patterned buffer, the loop off
// and on, byte for byte; a row coordinate sloping across texel rows stays
// with the span loops.
TEST_F(Rect2D, MeshesWithRowConstantMapRowsMatchTheSpanLoops) {
    struct Vtx {
        f32 x, y, s, t;
        u8 r, a;
    };
    // Row coordinate linear in y (exact at 1/16 pixel), column coordinate zoomed
    // about the centre, so pixels fall between texels.
    auto v = [](f32 x, f32 y, u8 r, u8 a) {
        return Vtx{x, y, 0.25f + x / 64.0f, y * (5.0f / 128.0f) + 1.0f / 512.0f, r, a};
    };
    const std::vector<Vtx> fan = {v(16, 16, 255, 0),  v(3, 2, 90, 255),           v(29.7f, 2.5f, 200, 128),
                                  v(30, 29, 10, 255), v(2.3f, 28.5625f, 255, 60), v(3, 2, 90, 255)};
    std::vector<Vtx> sloped = fan; // the row coordinate changes across
    for (Vtx& x : sloped)
        x.t += x.x / 40.0f;
    std::vector<Vtx> hair = fan; // a slope across that stays inside a texel row
    for (Vtx& x : hair)
        x.t += x.x / 16777216.0f;
    std::vector<Vtx> repeat = fan; // several times round the map
    for (Vtx& x : repeat)
        x.s = x.x / 8.0f - 1.0f, x.t = x.y / 8.0f;
    std::vector<Vtx> over = fan; // past the buffer's edges
    for (Vtx& x : over)
        x.x = x.x * 1.5f - 8.0f, x.y = (x.y - 16.0f) * 1.5f + 16.0f, x.t = x.y * (5.0f / 128.0f);
    // One texel a pixel on the texel centres (the radial blur at rest): the
    // filter gives the texels themselves.
    auto at = [](f32 x, f32 y, u8 r, u8 a) { return Vtx{x, y, x / f32(kMapW), y / f32(kMapH), r, a}; };
    const std::vector<Vtx> centred = {at(4, 4, 255, 0),  at(0, 0, 90, 255),       at(8, 0.5f, 200, 128),
                                      at(8, 8, 10, 255), at(0.5f, 7.5f, 255, 60), at(0, 0, 90, 255)};
    const GXColor any{255, 255, 255, 255};
    const struct {
        Case c;
        const std::vector<Vtx>* mesh;
    } cases[] = {
        {{"bilinear alpha rgba6", GX_PF_RGBA6_Z24, kAlpha, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0, 0,
          any, true},
         &fan},
        {{"bilinear add rgb565", GX_PF_RGB565_Z16, kAdd, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0, 0,
          any, true},
         &fan},
        {{"nearest none rgb8", GX_PF_RGB8_Z24, kNone, kMap, GX_NEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0, 0, any,
          true},
         &fan},
        {{"bilinear repeat", GX_PF_RGB8_Z24, kAlpha, kMap, GX_LINEAR, GX_REPEAT, 0, 0, 0, 0, 0, 0, 0, 0, any,
          true},
         &repeat},
        {{"past the edges", GX_PF_RGBA6_Z24, kAlpha, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0, 0, any,
          true},
         &over},
        {{"two stages", GX_PF_RGBA6_Z24, kAlpha, kTwoStages, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0, 0, any,
          true},
         &fan},
        {{"row coordinate sloped", GX_PF_RGBA6_Z24, kAlpha, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0, 0,
          any, false},
         &sloped},
        {{"row coordinate sloped a hair", GX_PF_RGBA6_Z24, kAlpha, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0,
          0, 0, 0, any, true},
         &hair},
        {{"mirror", GX_PF_RGBA6_Z24, kAlpha, kMap, GX_LINEAR, GX_MIRROR, 0, 0, 0, 0, 0, 0, 0, 0, any, false},
         &repeat},
        // Row kernels: the radial blur's fade, unblended and blended; a
        // texel less a constant.
        {{"fade none rgba6", GX_PF_RGBA6_Z24, kNone, kFade, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0, 0, 0, any,
          true},
         &fan},
        {{"fade alpha past the edges", GX_PF_RGBA6_Z24, kAlpha, kFade, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0,
          0, 0, any, true},
         &over},
        {{"fade none on texel centres", GX_PF_RGBA6_Z24, kNone, kFade, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0, 0,
          0, 0, any, true},
         &centred},
        {{"bilinear alpha on texel centres", GX_PF_RGB8_Z24, kAlpha, kMap, GX_LINEAR, GX_CLAMP, 0, 0, 0, 0, 0,
          0, 0, 0, any, true},
         &centred},
        // A map of one texel value: any row coordinate, sloped too.
        {{"fade alpha over one texel value, sloped", GX_PF_RGBA6_Z24, kAlpha, kFadeOne, GX_LINEAR, GX_CLAMP,
          0, 0, 0, 0, 0, 0, 0, 0, any, true},
         &sloped},
        {{"fade none over one texel value, past the edges", GX_PF_RGB8_Z24, kNone, kFadeOne, GX_LINEAR,
          GX_REPEAT, 0, 0, 0, 0, 0, 0, 0, 0, any, true},
         &over},
        {{"texel less half a constant, doubled", GX_PF_RGB8_Z24, kAdd, kLessHalf, GX_LINEAR, GX_REPEAT, 0, 0,
          0, 0, 0, 0, 0, 0, any, true},
         &repeat},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.c.name);
        auto draw = [&](u32 level) {
            Prepare(k.c, level);
            const u32 before = GXHostGetRectLoopDraws(), kernelBefore = GXHostGetRowKernelDraws2D();
            GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, u16(k.mesh->size()));
            for (const Vtx& x : *k.mesh) {
                GXPosition3f32(x.x, x.y, -0.5f);
                GXColor4u8(x.r, u8(255 - x.r), 128, x.a);
                GXTexCoord2f32(x.s, x.t);
            }
            GXEnd();
            took = GXHostGetRectLoopDraws() != before;
            tookKernel = GXHostGetRowKernelDraws2D() != kernelBefore;
            return Read();
        };
        const std::vector<u8> general = draw(0);
        for (u32 level : {1u, 2u}) {
            const std::vector<u8> loop = draw(level);
            EXPECT_EQ(took, k.c.loop) << "level " << level;
            if (k.c.src == kFade || k.c.src == kLessHalf || k.c.src == kFadeOne) {
                EXPECT_TRUE(tookKernel) << "level " << level;
            }
            ASSERT_TRUE(SameBytes(general, loop)) << "level " << level;
        }
    }
}

} // namespace
