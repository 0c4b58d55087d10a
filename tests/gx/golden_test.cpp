// A lit, textured, two-stage, blended quad against a golden image, exact.
// The image is the renderer's own output, checked by eye once and kept; a
// change to any host definition shows here. TORVIK_UPDATE_GOLDEN=1 rewrites
// it (then look at it before committing).
#include "gxtest.h"
#include "texel.h"

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const char* kGolden = TORVIK_GX_GOLDEN_DIR "/lit_textured_quad.png";

class Golden : public GXTest {};

// The caller owns the texel bytes because the texture objects made here point into both vectors;
// they stay alive until the frame has been read back. Order matters: the background is sent first,
// under the fixture's position and colour layout, and the state set after it applies to the quad
// alone.
void DrawScene(std::vector<u8>& checker, std::vector<u8>& ramp) {
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    // Background: a vertex-coloured gradient to blend onto.
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 bg[4][2] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    const u8 bgc[4][3] = {{40, 0, 80}, {0, 60, 120}, {90, 90, 0}, {10, 10, 10}};
    for (u32 i = 0; i < 4; i++) {
        GXPosition3f32(bg[i][0], bg[i][1], -0.1f);
        GXColor4u8(bgc[i][0], bgc[i][1], bgc[i][2], 255);
    }
    GXEnd();

    // Textures: an RGB565 checker with a diagonal, an I8 ramp.
    std::vector<u32> px(16 * 16);
    // Cells are 4 x 4 texels: texel (5, 2) gives 1 + 0, odd, hence the yellow; texel (5, 6) gives
    // 1 + 1, even, hence the blue.
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++)
            px[y * 16 + x] =
                ((x / 4 + y / 4) & 1) ? TexelPack(240, 200, 40, 255) : TexelPack(30, 90, 200, 255);
    checker.assign(TexelLevelSize(GX_TF_RGB565, 16, 16), 0);
    TexelEncode(GX_TF_RGB565, px.data(), 16, 16, checker.data(), u32(checker.size()));
    std::vector<u32> rp(8 * 8);
    for (u32 y = 0; y < 8; y++)
        for (u32 x = 0; x < 8; x++)
            rp[y * 8 + x] = TexelPack(x * 36, x * 36, x * 36, 255);
    ramp.assign(TexelLevelSize(GX_TF_I8, 8, 8), 0);
    TexelEncode(GX_TF_I8, rp.data(), 8, 8, ramp.data(), u32(ramp.size()));
    GXTexObj t0, t1;
    GXInitTexObj(&t0, checker.data(), 16, 16, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXInitTexObjLOD(&t0, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&t0, GX_TEXMAP0);
    GXInitTexObj(&t1, ramp.data(), 8, 8, GX_TF_I8, GX_MIRROR, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&t1, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&t1, GX_TEXMAP1);

    // Lighting: one clamped diffuse point light with distance attenuation.
    GXLightObj lt{};
    GXInitLightColor(&lt, GXColor{255, 240, 220, 255});
    GXInitLightPos(&lt, 8, 10, 12);
    // The angle terms 1, 0, 0 leave no spot cone; the distance terms divide by 0.6 + 0.02 d. At d
    // = 12.5, the light's distance from the quad's plane, the light is scaled by 1 / 0.85, about
    // 1.18; at d = 20 by 1.
    GXInitLightAttn(&lt, 1, 0, 0, 0.6f, 0.02f, 0.0f);
    GXLoadLightObjImm(&lt, GX_LIGHT2);
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT2, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0, GXColor{40, 40, 60, 255});

    // Coordinates: 0 from the vertex, 1 from the position through matrix 1.
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    // s = (x + 0.5 y) / 24 - 0.1 and t = y / 24. The corner (27, 30) gets s = 1.65 and t = 1.25,
    // so both the mirror and the clamp of map 1 come into play.
    Mtx tm = {{1.0f / 24, 0.5f / 24, 0, -0.1f}, {0, 1.0f / 24, 0, 0}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(tm, GX_TEXMTX1, GX_MTX2x4);
    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX1);

    // Stage 0: checker x lit colour, x2. Stage 1: mix towards konst orange by
    // the ramp, alpha = vertex alpha.
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    // Must follow GXSetTevOp, which sets the whole stage and would put the scale back to 1.
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR0A0);
    GXSetTevKColor(GX_KCOLOR2, GXColor{255, 128, 0, 255});
    GXSetTevKColorSel(GX_TEVSTAGE1, 0x0E);
    // Gives previous x (1 - ramp) + konst x ramp: a ramp texel of 108 mixes in about 42% orange.
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);

    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 q[4][2] = {{3, 2}, {29, 5}, {27, 30}, {2, 26}};
    const f32 n[4][3] = {{-0.5f, -0.5f, 1}, {0.5f, -0.3f, 1}, {0.4f, 0.5f, 1}, {-0.4f, 0.4f, 1}};
    const f32 st[4][2] = {{0, 0}, {1.5f, 0}, {1.5f, 1.5f}, {0, 1.5f}};
    const u8 a[4] = {255, 200, 140, 230};
    for (u32 i = 0; i < 4; i++) {
        GXPosition3f32(q[i][0], q[i][1], -0.5f);
        GXNormal3f32(n[i][0], n[i][1], n[i][2]);
        GXColor4u8(255, 255, 255, a[i]);
        GXTexCoord2f32(st[i][0], st[i][1]);
    }
    GXEnd();
}

TEST_F(Golden, LitTexturedTwoStageQuad) {
    std::vector<u8> checker, ramp;
    DrawScene(checker, ramp);
    std::vector<u8> got(kW * kH * 3);
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++) {
            GXColor c = Peek(x, y);
            got[(y * kW + x) * 3 + 0] = c.r, got[(y * kW + x) * 3 + 1] = c.g, got[(y * kW + x) * 3 + 2] = c.b;
        }
    // Any value of the variable triggers the write, even 0. The test then goes on to read the new
    // file back, so an update run also checks the round trip.
    if (std::getenv("TORVIK_UPDATE_GOLDEN")) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION, img.width = kW, img.height = kH, img.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&img, kGolden, 0, got.data(), 0, nullptr));
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, kGolden)) << kGolden;
    // Reading the header fills in a format taken from the file, so RGB is asked for after it and
    // before the buffer is sized.
    img.format = PNG_FORMAT_RGB;
    // The length of want bounds the loop below, so the sizes must match before got is indexed: 32
    // x 32 x 3 = 3072 bytes in each.
    ASSERT_EQ(img.width, kW);
    ASSERT_EQ(img.height, kH);
    std::vector<u8> want(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, want.data(), 0, nullptr));
    // Counts bytes, not pixels: one wrong pixel can add up to 3.
    u32 diff = 0;
    for (size_t i = 0; i < want.size(); i++)
        diff += want[i] != got[i];
    EXPECT_EQ(diff, 0u);
}

} // namespace
