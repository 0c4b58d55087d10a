// Text drawn between two draws of one batch: the text programs the graphics
// processor behind the renderer, so the batch drawn again must send its
// material and vertex format again and give the same pixels.
#include "Font.h"
#include "Matrix.h"
#include "mkfont.h"
#include "rendertest.h"

#include <vector>

namespace {

// Loads a font on top of the running renderer and adds helpers to clear and read back the screen.
// The base fixture starts first and stops last, since the font needs its graphics set-up.
class TextBetweenBatches : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        FontInitParms_t p{10, 1, 1, 640, 480};
        ASSERT_EQ(FontInit(&p), 0u);
        // One solid 4 x 4 glyph 'A'.
        mkfont::Font f;
        f.descent = 8;
        f.sheetWidth = f.sheetHeight = 8;
        f.pixels.assign(64, 15);
        f.glyphs.push_back({'A', 4, 4, 0, 0, 5, 0, 0});
        std::string why;
        ASSERT_TRUE(mkfont::Encode(f, &fontBytes, &why)) << why;
        ASSERT_EQ(FontAddFontFromBuffer(nullptr, 0, fontBytes.data(), u32(fontBytes.size())), 0u);
        font = FontCreateFont(0);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(FontUploadTextures(font, 0), 0u);
    }
    void TearDown() override {
        // Runs even if an ASSERT in SetUp stopped early, so font may still be null.
        if (font) FontDestroyFont(font);
        while (_FontState.pFontList)
            FontRemoveFont(_FontState.pFontList->FontNum);
        FontShutdown();
        RenderTest::TearDown();
    }
    static std::vector<GXColor> Screen() {
        std::vector<GXColor> px;
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++)
                px.push_back(Peek(x, y));
        return px;
    }
    // The copy is made for its clear flag; the picture itself is not wanted, hence no destination.
    static void Clear() { GXCopyDisp(nullptr, GX_TRUE); }
    // The pixel projection with depths from -4 to 0 in range, for the
    // heads-up text's -1.5.
    static void DeepProjection() {
        // Depth is z * 0.25: -4 gives -1, the text's -1.5 gives -0.375 and the batch's -0.75 gives
        // -0.1875, all within GX's -1 to 0.
        Mtx44 pm = {};
        pm[0][0] = 2.0f / kW, pm[0][3] = -1.0f;
        pm[1][1] = -2.0f / kH, pm[1][3] = 1.0f;
        pm[2][2] = 0.25f;
        pm[3][3] = 1.0f;
        GXSetProjection(pm, GX_ORTHOGRAPHIC);
    }
    mkfont::Bytes fontBytes;
    PrFont_t* font = nullptr;
};

TEST_F(TextBetweenBatches, TheBatchDrawnAgainGivesTheSamePixels) {
    BoundModel* m = Load(kTestCube);
    ASSERT_NE(m->model.pGeometry, nullptr);
    // Binds the model and its materials again for each draw, so state left over from the text is
    // the renderer's to replace.
    auto drawBatch = [&] {
        TMRenderBindModel(&m->model);
        TMRenderBindMaterialList(&m->list);
        TMXform(0, nullptr);
        TMRenderGeomPtr(m->Batch(0));
    };
    DeepProjection();
    Clear();
    drawBatch();
    const std::vector<GXColor> first = Screen();
    const GXColor centre = Peek(16, 16);
    // Borrowing centre's own alpha leaves red, green and blue to decide the comparison.
    ASSERT_NE(centre, (GXColor{0, 0, 0, centre.a})) << "the batch draws";

    Clear();
    FontLLRenderBegin();
    GlibColor4f_t white{1, 1, 1, 1};
    FontSetRenderColor(0, &white);
    Vec3_t at{2, 2, 0};
    // The 4 x 4 glyph is placed at (2, 2), so pixel (3, 3) checked below lies inside it.
    EXPECT_EQ(HUDFontLLRenderText(font, "A", 0, 0, &at, 1.0f, 1.0f), 0u);
    EXPECT_EQ(Peek(3, 3), (GXColor{255, 255, 255, Peek(3, 3).a})) << "the text draws";

    Clear();
    drawBatch();
    const std::vector<GXColor> second = Screen();
    // Counting the mismatches gives one failure with a total instead of one for each pixel.
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); i++)
        differ += !(first[i] == second[i]);
    EXPECT_EQ(differ, 0u) << "centre now " << second[16 * kW + 16] << ", was " << centre;
}

} // namespace
