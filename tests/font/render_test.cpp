// Text drawing read back from the host graphics processor: the text state,
// heads-up and 3D placement with shadows, outline fonts' two passes through
// the mapped palettes.
#include <vector>

#include "BigEndian.h"
#include "Matrix.h"
#include "TMRender.h"
#include "fonttest.h"
#include "gxtest.h"

namespace {

// One 4 x 4 glyph 'A' whose pixels are `value`, on an 8 x 8 sheet; for an
// outline font the left two columns hold `edge`.
mkfont::Bytes GlyphFont(u8 value, u32 flags = 0, u8 edge = 0) {
    mkfont::Font f;
    f.flags = flags;
    f.descent = 8;
    f.sheetWidth = f.sheetHeight = 8;
    f.pixels.assign(64, 0);
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 4; x++)
            f.pixels[y * 8 + x] = x < 2 && edge ? edge : value;
    f.glyphs.push_back({'A', 4, 4, 0, 0, 5, 0, 0});
    return Encoded(f);
}

class FontRender : public GXTest {
  protected:
    void SetUp() override {
        GXTest::SetUp();
        FontInitParms_t p{10, 1, 1, 640, 480};
        ASSERT_EQ(FontInit(&p), 0u);
        MatInit(2);
        MatNewStack(0, 16);
        MatSetStack(0);
        MatResetStack();
        // Pixel projection with the heads-up depth (-1.5) inside the clip range.
        Mtx44 pm = {};
        pm[0][0] = 2.0f / kW, pm[0][3] = -1.0f;
        pm[1][1] = -2.0f / kH, pm[1][3] = 1.0f;
        pm[2][2] = 0.25f;
        pm[3][3] = 1.0f;
        GXSetProjection(pm, GX_ORTHOGRAPHIC);
        Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(id, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
    }
    void TearDown() override {
        while (_FontState.pFontList)
            FontRemoveFont(_FontState.pFontList->FontNum);
        FontShutdown();
        MatShutdown();
    }
    PrFont_t* Add(mkfont::Bytes& b) {
        EXPECT_EQ(FontAddFontFromBuffer(nullptr, 0, b.data(), u32(b.size())), 0u);
        PrFont_t* f = FontCreateFont(0);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(FontUploadTextures(f, 0), 0u);
        return f;
    }
    static void Colour(s32 type, f32 r, f32 g, f32 b, f32 a) {
        GlibColor4f_t c{r, g, b, a};
        FontSetRenderColor(type, &c);
    }
};

TEST_F(FontRender, BeginEmptiesTheRendererCachesAndSetsTheTextState) {
    // A model and a material drawn before: their caches must not survive.
    static const u8 material[64] = {};
    TMRender_State.pMaterial = reinterpret_cast<const TMMaterial_t*>(material);
    TMRender_State.GeomFmtAttribute = 3;
    FontLLRenderBegin();
    EXPECT_EQ(TMRender_State.pMaterial, nullptr);
    EXPECT_EQ(TMRender_State.GeomFmtAttribute, TM_FMT_NONE);
    const GXHostState* s = GXHostGetState();
    EXPECT_EQ(s->vtxDesc[GX_VA_POS], GX_DIRECT);
    EXPECT_EQ(s->vtxDesc[GX_VA_CLR0], GX_DIRECT);
    EXPECT_EQ(s->vtxDesc[GX_VA_TEX0], GX_DIRECT);
    EXPECT_EQ(s->numChans, 1);
    EXPECT_EQ(s->numTexGens, 1);
    EXPECT_EQ(s->numTevStages, 1);
    EXPECT_EQ(s->cullMode, GX_CULL_NONE);
    EXPECT_EQ(s->blendMode, GX_BM_BLEND);
    EXPECT_EQ(s->blendSrc, GX_BL_SRCALPHA);
    EXPECT_EQ(s->blendDst, GX_BL_INVSRCALPHA);
    EXPECT_EQ(s->zCompare, 0);
    EXPECT_EQ(s->zUpdate, 0);
    EXPECT_EQ(s->alphaComp[0], GX_GREATER);
    EXPECT_EQ(s->alphaRef[0], 0);
}

TEST_F(FontRender, HeadsUpTextAndItsShadow) {
    mkfont::Bytes b = GlyphFont(15);
    PrFont_t* f = Add(b);
    FontLLRenderBegin();
    Colour(0, 1, 0, 0, 1);
    Colour(1, 0, 1, 0, 1);
    FontSetRenderFlags(FONT_RENDER_SHADOW);
    Vec3_t at{12, 10, 0};
    EXPECT_EQ(HUDFontLLRenderText(f, "A", 0, 0, &at, 1.0f, 1.0f), 0u);
    EXPECT_EQ(Peek(13, 11), (GXColor{255, 0, 0, 255}));
    EXPECT_EQ(Peek(10, 8), (GXColor{0, 255, 0, 255})); // shadow at (x - 3, y - 3)
    EXPECT_EQ(Peek(20, 20), (GXColor{0, 0, 0, 0}));
    FontDestroyFont(f);
}

TEST_F(FontRender, ThreeDTextShadowTranslatesByTheOffset) {
    mkfont::Bytes b = GlyphFont(15);
    PrFont_t* f = Add(b);
    FontLLRenderBegin();
    Colour(0, 1, 1, 1, 1);
    Colour(1, 0, 0, 1, 1);
    FontSetRenderFlags(FONT_RENDER_SHADOW);
    FontSetRenderShadOff(3, 3, -0.5f);
    Vec3_t at{4, 4, -0.25f};
    EXPECT_EQ(FontLLRenderText(f, "A", 0, 0, &at), 0u);
    EXPECT_EQ(Peek(5, 5), (GXColor{255, 255, 255, 255}));
    EXPECT_EQ(Peek(9, 9), (GXColor{0, 0, 255, 255})); // shadow at (+3, +3)
    // The stack is left as it was.
    MatStack_t* s = MatGetStackPtrFromIndex(0);
    EXPECT_EQ(s->TopOfStack, 0u);
    FontDestroyFont(f);
}

TEST_F(FontRender, OutlineFontsDrawTwoPassesThroughTheMappedPalettes) {
    // Entry 4 is a rising edge of the outside pass only; 15 is solid in both.
    mkfont::Bytes b = GlyphFont(15, FONT_FLAG_OUTLINE, 4);
    PrFont_t* f = Add(b);
    FontLLRenderBegin();
    FontClearRenderFlags(~0u);
    Colour(0, 1, 1, 1, 1);
    Colour(1, 0, 0, 1, 1);
    Vec3_t at{4, 4, 0};
    EXPECT_EQ(HUDFontLLRenderText(f, "A", 0, 0, &at, 1.0f, 1.0f), 0u);
    EXPECT_TRUE(_FontRenderState.Flags & FONT_RENDER_OUTLINE);
    EXPECT_EQ(BEGet16(static_cast<const u8*>(GXHostGetState()->tluts[GX_TLUT0].data) + 30), 0xFF00);
    // Solid entries: the inside pass covers the shadow-coloured outside pass.
    EXPECT_EQ(Peek(6, 6), (GXColor{255, 255, 255, 255}));
    // Edge entries: only the outside pass, at the edge's alpha (0x91), drawn
    // at the shadow position (x - 3, y - 3) in the shadow colour.
    GXColor edge = Peek(4 - 3, 5 - 3);
    EXPECT_EQ(edge.r, 0);
    EXPECT_GT(edge.b, 0x70);
    EXPECT_LT(edge.b, 0xB0);
    FontDestroyFont(f);
}

TEST_F(FontRender, NothingDrawnWithoutMaps) {
    mkfont::Bytes b = GlyphFont(15);
    PrFont_t* f = Add(b);
    FontLLRenderBegin();
    Vec3_t at{4, 4, 0};
    EXPECT_EQ(HUDFontLLRenderText(f, "", 0, 0, &at, 1, 1), 0u);
    EXPECT_EQ(FontLLRenderText(f, std::string(400, 'A').c_str(), 0, 0, &at), 0u);
    EXPECT_EQ(CountNot(GXColor{0, 0, 0, 0}), 0u);
    FontDestroyFont(f);
}

} // namespace
