/*
 * Sets up the graphics, font and matrix libraries once for each test suite and gives every test
 * the same starting picture. The suite's set-up creates one font, which each test's set-up lends
 * to the doubles after resetting them. Tests then draw into the host frame buffer and read it back
 * by pixel or as a whole picture for a golden comparison.
 */
#include "screen.h"

#include "Font.h"
#include "GLib.h"
#include "Matrix.h"
#include "Mem.h"
#include "TMRender.h"
#include "Tex.h"
#include "Viewport.h"
#include "golden.h"
#include "lliface_test.h"
#include "terflib.h"
#include "texel.h"
#include "vi.h"

#include <cstring>

namespace {
PrFont_t* s_Font = nullptr;
constexpr u32 kW = 608, kH = 456;
} // namespace

void Screen::SetUpTestSuite() {
    // Heaps, files and resources over the built disc.
    ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
    VIInit();
    GlibInitBlock_t b{};
    std::memset(b.LLGlibInfo.EraseColor, 255, 4);
    b.LLGlibInfo.FifoSize = 0x200000;
    ASSERT_EQ(GlibInit(&b), 0u);
    TMRenderInit();
    // Set-up runs for every suite, but a function-local static is initialised once, so later
    // suites only check the stored result.
    static const u32 s_Tex = TexInit(MEM_HEAP_HI, 1, 1); // once for the program
    ASSERT_EQ(s_Tex, 0u);
    FontInitParms_t p{10, 1, 1, 640, 480};
    ASSERT_EQ(FontInit(&p), 0u);
    ASSERT_EQ(FontAddFontFromBuffer(nullptr, 0, _FontSystemFont, _FontSystemFontSize), 0u);
    s_Font = FontCreateFont(0);
    ASSERT_NE(s_Font, nullptr);
    ASSERT_EQ(FontUploadTextures(s_Font, 0), 0u);
    MatInit(2);
    MatNewStack(VptGetMatrixStack(), 16);
}

void Screen::TearDownTestSuite() {
    MatDelStack(VptGetMatrixStack());
    MatShutdown();
    FontDestroyFont(s_Font);
    // Removes the head until the list is empty, so fonts that a test added go too.
    while (_FontState.pFontList)
        FontRemoveFont(_FontState.pFontList->FontNum);
    FontShutdown();
    TMRenderShutdown();
    GlibShutdown();
    GlibEnableVIRetraceCallback(false);
}

void Screen::SetUp() {
    ResetDoubles();
    // Must follow ResetDoubles, which would clear it.
    D().font = s_Font;
    GlibSetUpRender(60);
    GXSetViewport(0.0f, 0.0f, f32(kW), f32(kH), 0.0f, 1.0f);
    GXSetScissor(0, 0, kW, kH);
    FontResetRenderState();
    Fill({40, 60, 80, 255});
}

void Screen::Fill(GXColor c) {
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++)
            GXHostPokeColor(x, y, c);
}

GXColor Screen::Peek(u32 x, u32 y) {
    // A failed read marks the test as failed and returns zeros, so the test carries on.
    GXColor c{};
    EXPECT_TRUE(GXHostPeekColor(x, y, &c));
    return c;
}

// Rows run from the top, three bytes per pixel, without alpha.
std::vector<u8> Screen::Rgb() {
    std::vector<u8> rgb;
    rgb.reserve(size_t(kW) * kH * 3);
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++) {
            const GXColor c = Peek(x, y);
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    return rgb;
}

void Screen::Golden(const std::string& name) {
    ExpectGolden(TORVIK_LLIFACE_GOLDEN_DIR, TORVIK_LLIFACE_OUT_DIR, name, Rgb(), kW, kH);
}

TestTexture::TestTexture(u32 w, u32 h, u32 (*texel)(u32 x, u32 y)) {
    std::vector<u32> rgba(size_t(w) * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            rgba[size_t(y) * w + x] = texel(x, y);
    texels.assign(TexelLevelSize(GX_TF_RGBA8, w, h), 0);
    EXPECT_TRUE(TexelEncode(GX_TF_RGBA8, rgba.data(), w, h, texels.data(), u32(texels.size())));
    TMTextureSetTexData(tex, texels.data(), s32(w), s32(h), GX_TF_RGBA8, 1, s32(texels.size()), nullptr);
    TMTextureSetWrap(tex, GX_CLAMP, GX_CLAMP);
}
