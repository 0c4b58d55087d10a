// The per-draw kernels (two maps; one map times the rasterised colour)
// against the general shader: each draw of the table lands on a patterned
// frame buffer with the kernels off, then on SSE2, AVX2 and AVX-512, and the
// buffers must match byte for byte. From AVX2 on, the general shader too
// samples padded maps eight lanes at once.
#include "gxtest.h"
#include "mtx.h"
#include "texel.h"

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    GXPixelFmt fmt;
    bool blend;                     // source-alpha blending, else none
    GXTexWrapMode wrapA;            // the first map's wrap
    u32 wA;                         // its width (height 16)
    f32 scale, s0, t0;              // map coordinates: s0 + scale * x / kW
    GXColor konst, ras;             // the second stage's constant, the vertex colour
    u32 swap = 0;                   // the first stage's texture swap table
    bool grayA = false;             // the first map an intensity map
    GXTevColorArg b1 = GX_CC_KONST; // the second stage's blend target
    bool kernel = true;             // the kernel takes it
    u32 stages = 2;                 // 1: the first stage alone
    bool uniformA = false;          // every texel of the first map the same
    bool persp = false;             // a perspective projection, the quad's corners at four depths
    bool flat = false;              // one vertex colour at every corner
    u32 zMode = 0;                  // 0 the usual test and write, 1 test only, 2 none
    bool additive = false;          // additive blending (over `blend`)
    bool early = false;             // depth tested before shading
    bool rowsA = false;             // every row of the first map one value (a gradient, as the sky's)
    u32 twice = 0;                  // the first stage scaled by 2: 1 colour and alpha, 2 colour alone
    u32 fade =
        0; // the first stage the texel's colour and the rasterised alpha times constant 200 (1) or 255 (2)
};

// The quad's blend mode (additive over source-alpha over none) and, for a
// perspective case, the projection: the screen at z = -1, x and y in
// pixels there.
void SetBlendAndView(bool blend, bool persp, bool additive = false) {
    if (additive)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    else if (blend)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    else
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    if (persp) {
        Mtx44 p;
        C_MTXFrustum(p, 0, f32(kH), 0, f32(kW), 1, 100);
        GXSetProjection(p, GX_PERSPECTIVE);
    }
}

class TwoMap : public GXTest {
  protected:
    void TearDown() override { GXHostSetTwoMapKernel(3); }

    static std::vector<u8> Encode(GXTexFmt fmt, const std::vector<u32>& px, u32 w, u32 h) {
        std::vector<u8> out(TexelLevelSize(fmt, w, h));
        EXPECT_TRUE(TexelEncode(fmt, px.data(), w, h, out.data(), u32(out.size())));
        return out;
    }

    std::vector<u8> Draw(const Case& c, u32 level, bool* took) {
        GXTest::SetUp();
        GXHostSetTwoMapKernel(level);
        GXHostSetRectLoop(0);
        GXSetPixelFmt(c.fmt, GX_ZC_LINEAR);
        GXSetZMode(GXBool(c.zMode != 2), GX_LEQUAL, GXBool(c.zMode == 0));
        GXSetZCompLoc(GXBool(c.early));
        // Stripes of near depths the draw fails against, whole chunks of them here and there.
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXHostPokeColor(x, y, GXColor{u8(x * 8), u8(y * 8), u8((x + y) * 5), u8(255 - x * 3)});
                GXHostPokeZ(x, y, (x + 2 * y) % 7 < 3 || (x >= 8 && x < 16 && y % 4 == 1) ? 0 : 0xFFFFFF);
            }
        std::vector<u32> a, b;
        for (u32 y = 0; y < 16; y++)
            for (u32 x = 0; x < c.wA; x++) {
                const u8 i = u8(x * 17 + y * 9);
                const u8 r = u8(y * 23 + 5);
                a.push_back(c.uniformA           ? TexelPack(90, 160, 200, 120)
                            : c.rowsA && c.grayA ? TexelPack(r, r, r, r)
                            : c.rowsA
                                ? TexelPack(u8(y * 29 + 3), u8(250 - y * 13), r, u8(y == 3 ? 255 : y * 9))
                            : c.grayA ? TexelPack(i, i, i, i)
                                      : TexelPack(u8(x * 31 + 7), u8(y * 29 + 3), u8((x ^ y) * 33),
                                                  u8(x + y == 3 ? 255 : 40 + (x + y) * 13)));
            }
        for (u32 y = 0; y < 8; y++)
            for (u32 x = 0; x < 8; x++) {
                const u8 i = u8(x == y ? 255 : x * 36 + y * 5);
                b.push_back(TexelPack(i, i, i, i));
            }
        const std::vector<u8> ma = Encode(c.grayA ? GX_TF_I8 : GX_TF_RGBA8, a, c.wA, 16);
        const std::vector<u8> mb = Encode(GX_TF_I8, b, 8, 8);
        GXTexObj oa, ob;
        GXInitTexObj(&oa, ma.data(), u16(c.wA), 16, c.grayA ? GX_TF_I8 : GX_TF_RGBA8, c.wrapA, c.wrapA,
                     GX_FALSE);
        GXInitTexObj(&ob, mb.data(), 8, 8, GX_TF_I8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXLoadTexObj(&oa, GX_TEXMAP0);
        GXLoadTexObj(&ob, GX_TEXMAP1);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxDesc(GXAttr(GX_VA_TEX0 + 1), GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GXAttr(GX_VA_TEX0 + 1), GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(2);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GXTexGenSrc(GX_TG_TEX0 + 1), GX_IDENTITY);
        GXSetNumTevStages(u8(c.stages));
        GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        if (c.twice) {
            GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO,
                            c.twice == 1 ? GX_CS_SCALE_2 : GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        }
        if (c.fade) {
            GXSetTevKColor(GX_KCOLOR3, GXColor{0, 0, 0, u8(c.fade == 1 ? 200 : 255)});
            GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K3_A);
            GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO);
        }
        GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GXTevSwapSel(c.swap));
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
        GXSetTevKColor(GX_KCOLOR0, c.konst);
        GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_CPREV, c.b1, GX_CC_TEXC, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        SetBlendAndView(c.blend, c.persp, c.additive);
        const u32 before = GXHostGetTwoMapKernelDraws();
        // A tilted quad (no rectangle), colours varying across it.
        const f32 xy[4][2] = {{1, 3}, {29, 0.5f}, {31, 30}, {2.5f, 27}};
        const f32 depth[4] = {1.0f, 1.5f, 3.0f, 2.0f};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (u32 k = 0; k < 4; k++) {
            const f32 x = xy[k][0], y = xy[k][1], d = c.persp ? depth[k] : 1.0f;
            GXPosition3f32(x * d, y * d, c.persp ? -d : -0.5f);
            const u32 j = c.flat ? 0 : k;
            GXColor4u8(u8(c.ras.r - j * 20), c.ras.g, u8(c.ras.b - j * 9), u8(c.ras.a - j * 30));
            GXTexCoord2f32(c.s0 + c.scale * x / kW, c.t0 + c.scale * y / kH);
            GXTexCoord2f32(0.3f - 1.7f * x / kW, 2.1f * y / kH - 0.6f);
        }
        GXEnd();
        *took = GXHostGetTwoMapKernelDraws() != before;
        return Pixels();
    }

  public:
    // Colour and depth of every pixel, eight bytes each.
    static std::vector<u8> Pixels() {
        std::vector<u8> out;
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor p{};
                GXHostPeekColor(x, y, &p);
                u32 z = 0;
                GXHostPeekZ(x, y, &z);
                out.insert(out.end(), {p.r, p.g, p.b, p.a, u8(z), u8(z >> 8), u8(z >> 16), 0});
            }
        return out;
    }
};

TEST_F(TwoMap, DrawsWhatTheGeneralShaderDraws) {
    const GXColor orange{255, 160, 32, 255}, white{255, 255, 255, 255}, tint{200, 120, 255, 230};
    const GXColor black{0, 0, 0, 0};
    const Case cases[] = {
        {"magnified, blended", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.5f, 0.2f, 0.1f, orange, tint},
        {"minified, negative coordinates", GX_PF_RGB8_Z24, true, GX_REPEAT, 16, 5.0f, -3.3f, -7.9f, orange,
         tint},
        {"no blending, alpha unread", GX_PF_RGB8_Z24, false, GX_REPEAT, 16, 1.0f, 0.0f, 0.0f, tint, white},
        {"texel centres", GX_PF_RGBA6_Z24, false, GX_REPEAT, 16, 0.5f, 1.0f / 32, 1.0f / 32, orange, white},
        {"full weights and zero", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 2.0f, 0.5f, 0.5f, white, black},
        {"coordinates far out", GX_PF_RGB8_Z24, true, GX_REPEAT, 16, 3.0e6f, 1.0e7f, -2.0e7f, orange, tint},
        {"intensity first map", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 1.5f, 0.3f, 0.0f, orange, tint, 1,
         true},
        {"blend toward one", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 1.5f, 0.3f, 0.0f, orange, tint, 0, false,
         GX_CC_ONE},
        // Near misses: the general shader.
        {"clamped map", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 1.5f, -0.2f, 0.0f, orange, tint, 0, false,
         GX_CC_KONST, false},
        {"map not a power of two", GX_PF_RGBA6_Z24, true, GX_REPEAT, 12, 1.5f, 0.2f, 0.0f, orange, tint, 0,
         false, GX_CC_KONST, false},
        {"swapped map", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 1.5f, 0.2f, 0.0f, orange, tint, 1, false,
         GX_CC_KONST, false},
        {"blend toward the texture", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 1.5f, 0.2f, 0.0f, orange, tint, 0,
         false, GX_CC_TEXC, false},
        // The general shader sampling eight lanes at once: clamped and
        // swapped maps, one footprint a chunk, texel centres, far out.
        {"clamped map magnified", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 0.03f, 0.4f, 0.3f, orange, tint, 0,
         false, GX_CC_KONST, false},
        {"clamped map, texel centres", GX_PF_RGB8_Z24, false, GX_CLAMP, 16, 0.5f, 1.0f / 32, 1.0f / 32,
         orange, white, 0, false, GX_CC_KONST, false},
        {"clamped intensity map, swapped", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 1.5f, 0.3f, 0.0f, orange,
         tint, 1, true, GX_CC_KONST, false},
        {"clamped map far out, in perspective", GX_PF_RGB8_Z24, true, GX_CLAMP, 16, 3.0e6f, 1.0e7f, -2.0e7f,
         orange, tint, 0, false, GX_CC_KONST, false, 2, false, true},
        {"swapped map magnified in perspective", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.04f, 0.3f, 0.6f,
         orange, tint, 1, false, GX_CC_KONST, false, 2, false, true},
        // One stage: the map times the vertex colour.
        {"one map, blended", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.5f, 0.2f, 0.1f, orange, tint, 0, false,
         GX_CC_KONST, true, 1},
        {"one map, far out, alpha unread", GX_PF_RGB8_Z24, false, GX_REPEAT, 16, 3.0e6f, 1.0e7f, -2.0e7f,
         orange, tint, 0, false, GX_CC_KONST, true, 1},
        {"one map clamped, texel centres", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 0.5f, 1.0f / 32, 1.0f / 32,
         orange, white, 0, false, GX_CC_KONST, true, 1},
        {"one map clamped, minified", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 5.0f, -3.3f, -0.2f, orange, tint,
         0, false, GX_CC_KONST, true, 1},
        {"one map not a power of two, swapped", GX_PF_RGBA6_Z24, true, GX_REPEAT, 12, 1.5f, 0.2f, 0.0f,
         orange, tint, 1, false, GX_CC_KONST, true, 1},
        {"one map stretched", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 0.03f, 0.4f, 0.3f, orange, tint, 0, false,
         GX_CC_KONST, true, 1},
        {"one intensity map", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.02f, 0.3f, 0.4f, orange, tint, 0, true,
         GX_CC_KONST, true, 1},
        {"one map of one texel value", GX_PF_RGBA6_Z24, true, GX_MIRROR, 16, 1.5f, 0.2f, 0.0f, orange, tint,
         0, false, GX_CC_KONST, true, 1, true},
        {"one map mirrored", GX_PF_RGBA6_Z24, true, GX_MIRROR, 16, 1.5f, 0.2f, 0.0f, orange, tint, 0, false,
         GX_CC_KONST, false, 1},
        // Eight wide: a footprint per lane, one footprint for a chunk (the map
        // magnified), swapped, in perspective, flat colours.
        {"one map magnified, swapped", GX_PF_RGBA6_Z24, false, GX_REPEAT, 16, 0.04f, 0.3f, 0.6f, orange, tint,
         1, false, GX_CC_KONST, true, 1},
        {"one map in perspective", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.7f, 0.2f, 0.1f, orange, tint, 0,
         false, GX_CC_KONST, true, 1, false, true},
        {"one map magnified in perspective, alpha unread", GX_PF_RGB8_Z24, false, GX_CLAMP, 16, 0.05f, 0.4f,
         0.2f, orange, tint, 0, false, GX_CC_KONST, true, 1, false, true},
        {"one map of one texel value in perspective", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 1.5f, 0.2f, 0.0f,
         orange, tint, 0, false, GX_CC_KONST, true, 1, true, true},
        {"one map, flat colours", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.6f, 0.2f, 0.1f, orange, tint, 0,
         false, GX_CC_KONST, true, 1, false, false, true},
        {"one map magnified, flat colours", GX_PF_RGB565_Z16, false, GX_CLAMP, 16, 0.03f, 0.5f, 0.5f, orange,
         tint, 0, false, GX_CC_KONST, true, 1, false, false, true},
        {"two maps in perspective", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 1.5f, 0.3f, 0.0f, orange, tint, 0,
         false, GX_CC_KONST, true, 2, false, true},
    };
    // Draws no kernel takes (the map swapped), shaded a chunk at a time: each
    // depth mode, blend and format, over depths some whole chunks fail.
    struct Chunks {
        const char* name;
        GXPixelFmt fmt;
        u32 zMode;
        bool blend, additive, early, persp, flat;
    };
    const Chunks chunks[] = {
        {"chunks, depth tested only, additive, 565", GX_PF_RGB565_Z16, 1, false, true, false, true, false},
        {"chunks, early depth, no blending", GX_PF_RGB8_Z24, 0, false, false, true, true, false},
        {"chunks, early depth tested only, blended", GX_PF_RGBA6_Z24, 1, true, false, true, true, false},
        {"chunks, no depth, additive", GX_PF_RGBA6_Z24, 2, false, true, false, false, false},
        {"chunks, flat colours, blended", GX_PF_RGBA6_Z24, 0, true, false, false, false, true},
        {"chunks, early depth, flat colours", GX_PF_RGB8_Z24, 0, false, false, true, false, true},
    };
    // One map whose rows are each one value (its row table, sixteen and
    // eight wide): magnified in perspective as the sky, each wrap, far out,
    // swapped, an intensity map, alpha unread, a map four texels wide.
    struct Rows {
        const char* name;
        GXPixelFmt fmt;
        bool blend;
        GXTexWrapMode wrap;
        u32 w;
        f32 scale, s0, t0;
        u32 swap;
        bool gray, persp, flat;
    };
    const Rows rows[] = {
        {"rows, magnified in perspective", GX_PF_RGBA6_Z24, false, GX_REPEAT, 4, 0.05f, 0.3f, 0.2f, 0, false,
         true, true},
        {"rows, in perspective, blended", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.7f, 0.2f, -0.4f, 0, false,
         true, false},
        {"rows clamped, minified", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 5.0f, -3.3f, -0.2f, 0, false, false,
         false},
        {"rows clamped, far out", GX_PF_RGB8_Z24, true, GX_CLAMP, 16, 3.0e6f, 1.0e7f, -2.0e7f, 0, false,
         false, false},
        {"rows repeated, far out, alpha unread", GX_PF_RGB8_Z24, false, GX_REPEAT, 16, 3.0e6f, 1.0e7f,
         -2.0e7f, 0, false, false, false},
        {"rows, swapped, texel centres", GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, 0.5f, 1.0f / 32, 1.0f / 32, 1,
         false, false, false},
        {"rows, intensity map", GX_PF_RGBA6_Z24, true, GX_CLAMP, 16, 0.02f, 0.3f, 0.4f, 0, true, true, false},
        {"rows, 565", GX_PF_RGB565_Z16, false, GX_REPEAT, 8, 1.3f, 0.1f, 0.7f, 0, false, false, true},
        // Rows wrap on the map's height: four wide, sixteen tall, every row read and past both ends.
        {"rows of a map narrower than tall, repeated", GX_PF_RGBA6_Z24, true, GX_REPEAT, 4, 2.3f, 0.1f, -0.6f,
         0, false, false, false},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const Rows& r : rows) {
        Case c{r.name, r.fmt, r.blend, r.wrap, r.w, r.scale, r.s0, r.t0, orange, tint, r.swap, r.gray};
        c.stages = 1, c.rowsA = true, c.persp = r.persp, c.flat = r.flat;
        all.push_back(c);
    }
    for (const Chunks& k : chunks) {
        Case c{k.name, k.fmt, k.blend, GX_REPEAT, 16, 1.5f, 0.2f, 0.0f, orange, tint, 1};
        c.kernel = false, c.zMode = k.zMode, c.additive = k.additive, c.early = k.early;
        c.persp = k.persp, c.flat = k.flat;
        all.push_back(c);
    }
    // Each one-map draw again with the stage scaled by 2 (the products
    // doubled, held at 255); alpha left unscaled while read: the general shader.
    std::deque<std::string> names;
    for (size_t i = 0, n = all.size(); i < n; i++) {
        if (all[i].stages != 1) continue;
        Case c = all[i];
        names.push_back(std::string(c.name) + ", scaled by 2");
        c.name = names.back().c_str(), c.twice = 1;
        all.push_back(c);
    }
    // And as the radial blur's fade: the texel's colour, the rasterised
    // alpha times a constant (200, then 255 counted as 256).
    for (size_t i = 0, n = all.size(); i < n; i++) {
        if (all[i].stages != 1 || all[i].twice) continue;
        Case c = all[i];
        c.fade = 1 + u32(i % 2);
        names.push_back(std::string(c.name) + (c.fade == 1 ? ", faded by 200" : ", faded by 255"));
        c.name = names.back().c_str();
        all.push_back(c);
    }
    Case unscaledAlpha = {"one map, colour scaled by 2, alpha read unscaled",
                          GX_PF_RGBA6_Z24,
                          true,
                          GX_REPEAT,
                          16,
                          0.5f,
                          0.2f,
                          0.1f,
                          orange,
                          tint,
                          0,
                          false,
                          GX_CC_KONST,
                          false,
                          1};
    unscaledAlpha.twice = 2;
    all.push_back(unscaledAlpha);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        bool took = true;
        const std::vector<u8> general = Draw(c, 0, &took);
        EXPECT_FALSE(took);
        for (u32 level : {1u, 2u, 3u}) {
            const std::vector<u8> fixed = Draw(c, level, &took);
            EXPECT_EQ(took, c.kernel) << "level " << level;
            ASSERT_EQ(general.size(), fixed.size());
            for (size_t i = 0; i < general.size(); i++)
                ASSERT_EQ(general[i], fixed[i]) << "level " << level << ", pixel (" << i / 8 % kW << ", "
                                                << i / 8 / kW << ") byte " << i % 8;
        }
    }
}

// The lit-texture kernels (two stages: the map lit by both colour
// channels; four: the channels' colours, a faded constant alpha squared,
// the map and a second map or none) against the general shader, byte for
// byte, on each level, with the near misses left to the general shader.
struct LitCase {
    const char* name;
    u32 stages;                             // 2 or 4
    GXPixelFmt fmt = GX_PF_RGBA6_Z24;       //
    bool blend = true;                      // source-alpha blending, else none
    GXTexWrapMode wrap = GX_REPEAT;         // the first map's wrap
    u32 w = 16;                             // its width (height 16)
    bool linear = true;                     // bilinear, else nearest
    bool uniform = false;                   // every texel of the first map the same
    bool persp = false;                     // perspective, the corners at four depths
    u32 coord1 = 0;                         // kLitTwo: the second stage's coordinate
    bool envMap = true;                     // kLitFour: stage 3 samples the second map
    GXTevKAlphaSel kalpha = GX_TEV_KASEL_1; // kLitFour: stage 0's constant alpha
    bool kernel = true;                     // the kernel takes it
    GXTevScale scale1 = GX_CS_SCALE_1;      // the second stage's colour scale
    GXTevColorArg d3 = GX_CC_CPREV;         // kLitFour: stage 3's d
    GXTevSwapSel rasSwap = GX_TEV_SWAP0;    // the first stage's colour swap
};

std::vector<u8> DrawLit(const LitCase& c, u32 level, bool* took) {
    GXHostSetTwoMapKernel(level);
    GXHostSetRectLoop(0);
    GXSetPixelFmt(c.fmt, GX_ZC_LINEAR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++) {
            GXHostPokeColor(x, y, GXColor{u8(x * 8), u8(y * 8), u8((x + y) * 5), u8(255 - x * 3)});
            GXHostPokeZ(x, y, (x + 2 * y) % 7 < 3 ? 0 : 0xFFFFFF);
        }
    std::vector<u32> a, b;
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < c.w; x++)
            a.push_back(c.uniform ? TexelPack(90, 160, 200, 120)
                                  : TexelPack(u8(x * 31 + 7), u8(y * 29 + 3), u8((x ^ y) * 33),
                                              u8(x + y == 3 ? 255 : 40 + (x + y) * 13)));
    for (u32 y = 0; y < 8; y++)
        for (u32 x = 0; x < 8; x++)
            b.push_back(TexelPack(u8(x == y ? 255 : x * 36 + y * 5), u8(y * 30), u8(x * 20 + 40), 255));
    std::vector<u8> ma(TexelLevelSize(GX_TF_RGBA8, c.w, 16)), mb(TexelLevelSize(GX_TF_RGBA8, 8, 8));
    EXPECT_TRUE(TexelEncode(GX_TF_RGBA8, a.data(), c.w, 16, ma.data(), u32(ma.size())));
    EXPECT_TRUE(TexelEncode(GX_TF_RGBA8, b.data(), 8, 8, mb.data(), u32(mb.size())));
    GXTexObj oa, ob;
    GXInitTexObj(&oa, ma.data(), u16(c.w), 16, GX_TF_RGBA8, c.wrap, c.wrap, GX_FALSE);
    const GXTexFilter filter = c.linear ? GX_LINEAR : GX_NEAR;
    GXInitTexObjLOD(&oa, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXInitTexObj(&ob, mb.data(), 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXLoadTexObj(&oa, GX_TEXMAP0);
    GXLoadTexObj(&ob, GX_TEXMAP1);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR1, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GXAttr(GX_VA_TEX0 + 1), GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GXAttr(GX_VA_TEX0 + 1), GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(2);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GXTexGenSrc(GX_TG_TEX0 + 1), GX_IDENTITY);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
    GXSetNumTevStages(u8(c.stages));
    auto ops = [&](GXTevStageID st, GXTevScale scale) {
        GXSetTevColorOp(st, GX_TEV_ADD, GX_TB_ZERO, scale, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(st, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevSwapMode(st, st == GX_TEVSTAGE0 ? c.rasSwap : GX_TEV_SWAP0, GX_TEV_SWAP0);
    };
    if (c.stages == 2) {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR1A1);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
        ops(GX_TEVSTAGE0, GX_CS_SCALE_1);
        GXSetTevOrder(GX_TEVSTAGE1, GXTexCoordID(c.coord1), GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_CPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        ops(GX_TEVSTAGE1, c.scale1);
    } else {
        GXSetTevKAlphaSel(GX_TEVSTAGE0, c.kalpha);
        GXSetTevKColor(GX_KCOLOR0, GXColor{10, 20, 30, 200});
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_KONST, GX_CA_ZERO, GX_CA_RASA, GX_CA_ZERO);
        ops(GX_TEVSTAGE0, GX_CS_SCALE_1);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_CPREV, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_APREV, GX_CA_APREV, GX_CA_ZERO);
        ops(GX_TEVSTAGE1, c.scale1);
        GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_APREV);
        GXSetTevAlphaIn(GX_TEVSTAGE2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        ops(GX_TEVSTAGE2, GX_CS_SCALE_1);
        if (c.envMap) {
            GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR0A0);
            GXSetTevColorIn(GX_TEVSTAGE3, GX_CC_RASA, GX_CC_TEXC, GX_CC_HALF, c.d3);
        } else {
            GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            GXSetTevColorIn(GX_TEVSTAGE3, GX_CC_RASA, GX_CC_ZERO, GX_CC_ZERO, c.d3);
        }
        GXSetTevAlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        ops(GX_TEVSTAGE3, GX_CS_SCALE_1);
    }
    SetBlendAndView(c.blend, c.persp);
    const u32 before = GXHostGetTwoMapKernelDraws();
    // A tilted quad, both channels' colours and alphas varying across it
    // over their whole range (255 and 0 among them).
    const f32 xy[4][2] = {{1, 3}, {29, 0.5f}, {31, 30}, {2.5f, 27}};
    const f32 depth[4] = {1.0f, 1.5f, 3.0f, 2.0f};
    const GXColor c0[4] = {{255, 40, 0, 255}, {0, 255, 120, 0}, {200, 90, 255, 128}, {17, 0, 64, 250}};
    const GXColor c1[4] = {{0, 255, 255, 0}, {255, 0, 30, 255}, {60, 128, 0, 90}, {255, 255, 255, 255}};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (u32 k = 0; k < 4; k++) {
        const f32 x = xy[k][0], y = xy[k][1], d = c.persp ? depth[k] : 1.0f;
        GXPosition3f32(x * d, y * d, c.persp ? -d : -0.5f);
        GXColor4u8(c0[k].r, c0[k].g, c0[k].b, c0[k].a);
        GXColor4u8(c1[k].r, c1[k].g, c1[k].b, c1[k].a);
        GXTexCoord2f32(0.2f + 1.5f * x / kW, 0.1f + 1.3f * y / kH);
        GXTexCoord2f32(0.3f - 1.7f * x / kW, 2.1f * y / kH - 0.6f);
    }
    GXEnd();
    *took = GXHostGetTwoMapKernelDraws() != before;
    return TwoMap::Pixels();
}

TEST_F(TwoMap, LitKernelsDrawWhatTheGeneralShaderDraws) {
    std::vector<LitCase> cases;
    auto add = [&](LitCase c) { cases.push_back(c); };
    add({"lit map, blended", 2});
    add({"lit map, alpha unread", 2, GX_PF_RGB8_Z24, false});
    add({"lit map, nearest, 565", 2, GX_PF_RGB565_Z16, false, GX_REPEAT, 16, false});
    add({"lit map clamped, not a power of two, in perspective", 2, GX_PF_RGBA6_Z24, true, GX_CLAMP, 12, true,
         false, true});
    add({"lit map mirrored", 2, GX_PF_RGBA6_Z24, true, GX_MIRROR});
    add({"lit map of one texel value", 2, GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, true, true});
    add({"lit map, the second stage at another coordinate", 2, GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, true,
         false, false, 1});
    add({"four stages, blended", 4});
    add({"four stages, alpha unread, in perspective", 4, GX_PF_RGB8_Z24, false, GX_REPEAT, 16, true, false,
         true});
    add({"four stages, nearest, clamped, not a power of two", 4, GX_PF_RGBA6_Z24, true, GX_CLAMP, 12, false});
    add({"four stages without the second map", 4, GX_PF_RGBA6_Z24, true, GX_REPEAT, 16, true, false, false, 0,
         false});
    add({"four stages without the second map, alpha unread", 4, GX_PF_RGB565_Z16, false, GX_REPEAT, 16, true,
         false, false, 0, false});
    LitCase k = {"four stages, a constant alpha below 255", 4};
    k.kalpha = GX_TEV_KASEL_K0_A;
    add(k);
    // Near misses: the general shader.
    LitCase m = {"lit map scaled by 2", 2};
    m.kernel = false, m.scale1 = GX_CS_SCALE_2;
    add(m);
    m = {"lit map, channel swapped", 2};
    m.kernel = false, m.rasSwap = GX_TEV_SWAP1;
    add(m);
    m = {"four stages, the second scaled by 2", 4};
    m.kernel = false, m.scale1 = GX_CS_SCALE_2;
    add(m);
    m = {"four stages, the last onto zero", 4};
    m.kernel = false, m.d3 = GX_CC_ZERO;
    add(m);
    for (const LitCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool took = true;
        GXTest::SetUp();
        const std::vector<u8> general = DrawLit(c, 0, &took);
        EXPECT_FALSE(took);
        for (u32 level : {1u, 2u, 3u}) {
            GXTest::SetUp();
            const std::vector<u8> fixed = DrawLit(c, level, &took);
            EXPECT_EQ(took, c.kernel) << "level " << level;
            ASSERT_EQ(general.size(), fixed.size());
            for (size_t i = 0; i < general.size(); i++)
                ASSERT_EQ(general[i], fixed[i]) << "level " << level << ", pixel (" << i / 8 % kW << ", "
                                                << i / 8 / kW << ") byte " << i % 8;
        }
    }
}

} // namespace
