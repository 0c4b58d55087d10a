// The error screen drawn with the system font over the video output: the
// disc-error loop's cover-open screen and the longest message as golden
// images, the line placement read from the shown image, the renderer's
// caches emptied before drawing, and teardown clearing both buffers.
#include "FileIO.h"
#include "GLib.h"
#include "Matrix.h"
#include "TMRender.h"
#include "Viewport.h"
#include "dvd.h"
#include "fonttest.h"
#include "golden.h"
#include "vi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Shown {
    std::vector<u8> rgb;
    u32 width = 0, height = 0;
};

// What the callback does on the field given: capture the shown image and,
// for the disc loop, put the disc back.
Shown s_Shown;
u32 s_Fields = 0, s_CaptureField = 0;
bool s_EndDiscError = false;

void Capture() {
    s_Shown.rgb.assign(640 * 574 * 3, 0);
    EXPECT_TRUE(VIHostShownRgb(s_Shown.rgb.data(), u32(s_Shown.rgb.size()), &s_Shown.width, &s_Shown.height));
    s_Shown.rgb.resize(size_t(s_Shown.width) * s_Shown.height * 3);
}

void OnField(u32) {
    if (++s_Fields != s_CaptureField) return;
    Capture();
    if (s_EndDiscError) {
        DVDHostSetDriveStatus(DVD_STATE_IDLE);
        DVDHostSetDiscCheckResult(1);
    }
}

// Rows holding lit pixels, grouped into bands: each band's middle row and the
// middle of its lit columns.
struct Band {
    f32 row, column;
};
std::vector<Band> Bands(const Shown& s) {
    std::vector<Band> bands;
    s32 top = -1;
    u32 left = s.width, right = 0;
    for (u32 y = 0; y <= s.height; y++) {
        bool lit = false;
        for (u32 x = 0; y < s.height && x < s.width; x++)
            if (s.rgb[(y * s.width + x) * 3] > 128) {
                lit = true;
                left = std::min(left, x), right = std::max(right, x);
            }
        if (lit && top < 0) top = s32(y);
        if (!lit && top >= 0) {
            bands.push_back({(f32(top) + f32(y - 1)) / 2, (f32(left) + f32(right)) / 2});
            top = -1, left = s.width, right = 0;
        }
    }
    return bands;
}

// The screen's font is registered once for the program's life, so the
// engine is brought up once for the suite.
class ErrorScreen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        VIInit();
        GlibInitBlock_t b{};
        std::memset(b.LLGlibInfo.EraseColor, 255, 4);
        b.LLGlibInfo.FifoSize = 0x200000;
        ASSERT_EQ(GlibInit(&b), 0u);
        FontInitParms_t p{10, 1, 1, 640, 480};
        ASSERT_EQ(FontInit(&p), 0u);
        MatInit(2);
        MatNewStack(VptGetMatrixStack(), 16);
        MatSetStack(VptGetMatrixStack());
        MatResetStack();
        LLErrorMessageInit();
    }
    static void TearDownTestSuite() {
        MatDelStack(VptGetMatrixStack());
        MatShutdown();
        GlibShutdown();
        GlibEnableVIRetraceCallback(false);
        while (_FontState.pFontList)
            FontRemoveFont(_FontState.pFontList->FontNum);
        FontShutdown();
    }
    void SetUp() override {
        s_Shown = {};
        s_Fields = 0;
        s_CaptureField = 0;
        s_EndDiscError = false;
        VISetPreRetraceCallback(OnField);
    }
    void TearDown() override { VISetPreRetraceCallback(nullptr); }
    // Fills both display buffers with a pattern the screen must replace.
    static size_t BufferBytes() {
        const GXRenderModeObj& rm = _Glib_LLRenderObj.RenderModeObj;
        return size_t((rm.fbWidth + 15u) & ~15u) * rm.xfbHeight * 2;
    }
    static void Scribble() {
        for (u8 n = 0; n < 2; n++)
            std::memset(GlibGetFrameBufferAddr(n), 0x55, BufferBytes());
    }
    static void ExpectBothBuffersBlack() {
        for (u8 n = 0; n < 2; n++) {
            const u8* fb = static_cast<const u8*>(GlibGetFrameBufferAddr(n));
            size_t off = 0;
            for (size_t i = 0; i < BufferBytes(); i += 2)
                if (fb[i] != 16 || fb[i + 1] != 128) off++;
            EXPECT_EQ(off, 0u) << "display buffer " << int(n);
        }
    }
    static void Golden(const std::string& name) {
        ExpectGolden(TORVIK_FONT_GOLDEN_DIR, TORVIK_FONT_OUT_DIR, name, s_Shown.rgb, s_Shown.width,
                     s_Shown.height);
    }
};

TEST_F(ErrorScreen, CoverOpenInTheDiscLoopShowsThreeCentredWhiteLines) {
    Scribble();
    DVDHostSetDiscCheckResult(0);
    DVDHostSetDriveStatus(DVD_STATE_COVER_OPEN);
    s_CaptureField = 6;
    s_EndDiscError = true;
    FileAsyncCheckError();
    ASSERT_FALSE(s_Shown.rgb.empty());
    const std::vector<Band> bands = Bands(s_Shown);
    ASSERT_EQ(bands.size(), 3u);
    for (u32 i = 0; i < 3; i++)
        EXPECT_NEAR(bands[i].column, 304.0f, 2.0f) << "line " << i;
    EXPECT_NEAR(bands[1].row - bands[0].row, 50.0f, 2.0f);
    EXPECT_NEAR(bands[2].row - bands[1].row, 50.0f, 2.0f);
    // White on black: every pixel grey.
    size_t coloured = 0;
    for (size_t i = 0; i < s_Shown.rgb.size(); i += 3)
        if (std::abs(s_Shown.rgb[i] - s_Shown.rgb[i + 1]) > 2 ||
            std::abs(s_Shown.rgb[i] - s_Shown.rgb[i + 2]) > 2)
            coloured++;
    EXPECT_EQ(coloured, 0u);
    Golden("errorscreen_cover_open");
    ExpectBothBuffersBlack();
}

// Each line inside the 608-pixel screen with a margin on both sides: the
// longest disc message as it is, and the full storage's second line, wider
// than the screen, broken between words.
TEST_F(ErrorScreen, MessagesFitTheScreen) {
    const struct {
        const char* golden;
        std::vector<const char*> lines;
        size_t bands;
    } cases[] = {
        {"errorscreen_longest", {"the console's Operations Manual for further instructions."}, 1},
        {"errorscreen_nospace",
         {"There is not enough free space on the system memory.",
          "At least 2 blocks of free space is needed to save the game data."},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        std::vector<const char*> lines = c.lines;
        lines.push_back(nullptr);
        Scribble();
        LLErrorMessageRenderSetup();
        for (int i = 0; i < 3; i++)
            LLErrorMessageRender(lines.data());
        Capture();
        LLErrorMessageRenderTeardown();
        ASSERT_FALSE(s_Shown.rgb.empty());
        const std::vector<Band> bands = Bands(s_Shown);
        ASSERT_EQ(bands.size(), c.bands);
        for (const Band& b : bands)
            EXPECT_NEAR(b.column, 304.0f, 8.0f);
        for (u32 y = 0; y < s_Shown.height; y++)
            for (u32 x :
                 {0u, 1u, 2u, 3u, s_Shown.width - 4, s_Shown.width - 3, s_Shown.width - 2, s_Shown.width - 1})
                ASSERT_LT(s_Shown.rgb[(y * s_Shown.width + x) * 3], 64) << x << ", " << y;
        Golden(c.golden);
        ExpectBothBuffersBlack();
    }
}

TEST_F(ErrorScreen, SetupEmptiesTheRendererCaches) {
    // A model and a material drawn before: their caches must not survive.
    static const u8 material[64] = {};
    TMRender_State.pMaterial = reinterpret_cast<const TMMaterial_t*>(material);
    TMRender_State.GeomFmtAttribute = 3;
    LLErrorMessageRenderSetup();
    EXPECT_EQ(TMRender_State.pMaterial, nullptr);
    EXPECT_EQ(TMRender_State.GeomFmtAttribute, TM_FMT_NONE);
    LLErrorMessageRenderTeardown();
}

} // namespace
