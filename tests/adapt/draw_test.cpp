// Golden images drawn by the real host on the host graphics processor
// through KytUpdate and KytRender: shapes under a rotated, tinted clip, a
// mask, text in two fonts and three alignments with a scrolled field, and a
// swappable image mid-fade. The camera slot is the identity and the
// projection maps stage pixels, so the images show the host's own drawing.
#include <png.h>

#include <array>
#include <cstring>
#include <utility>

#include "Matrix.h"
#include "TMRender.h"
#include "Viewport.h"
#include "adapttest.h"
#include "fixtures.h"
#include "golden.h"
#include "MovieRcmp.h"
#include "UIGraphics.h"
#include "gx.h"
#include "vi.h"
#include "vp6.h"

namespace {

// Builds small movies, runs them through the host and checks the pixels that come out, against a
// stored image or one expected colour. SetUp prepares a texture, two fonts and the graphics
// processor; a test then starts the host, Show builds, loads and draws a movie, and Expect reads
// the pixels back. This size is shared by the viewport, the scissor, the projection, the clear and
// the read-back, so changing it also changes the size of the images compared.
constexpr u32 kWidth = 128, kHeight = 96;

// A 4 x 4 checker of red, white, blue and green quarters as an mktex image.
void MakeChecker() {
    u8 px[4 * 4 * 4];
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            static const u8 c[4][4] = {
                {255, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}};
            // Halving x and y picks the quarter: x 3, y 1 gives 0 * 2 + 1, white, and x 0, y 2
            // gives 1 * 2 + 0, blue.
            std::memcpy(&px[(y * 4 + x) * 4], c[(y / 2) * 2 + x / 2], 4);
        }
    png_image img{};
    img.version = PNG_IMAGE_VERSION, img.width = 4, img.height = 4, img.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&img, (AdaptDiscRoot() + "/checker.png").c_str(), 0, px, 0, nullptr));
    WriteDiscFile("checker.txt", "mmap\nmaterial checker\ntexture RGBA8 4 4\ntexels png checker.png\n");
}

class Draw : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        MakeChecker();
        ASSERT_TRUE(MakeFonts({{"Sans", 12, 6}, {"Serif", 16, 4}}));
        // The graphics processor goes on using this memory after GXInit, so it is a member and not
        // a local, and must not be resized during a test.
        fifo.assign(256 * 1024, 0);
        GXInit(fifo.data(), u32(fifo.size()));
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
        GXSetScissor(0, 0, kWidth, kHeight);
        Mtx44 p = {};
        // Takes stage pixels to clip space: x 0 becomes -1 and x 128 becomes 1, while y is turned
        // over, with 0 at 1 and 96 at -1, so the stage's top row is the image's top row.
        p[0][0] = 2.0f / kWidth, p[0][3] = -1.0f;
        p[1][1] = -2.0f / kHeight, p[1][3] = 1.0f;
        p[2][2] = 1.0f, p[2][3] = -0.5f; // the stage plane halfway in depth
        p[3][3] = 1.0f;
        GXSetProjection(p, GX_ORTHOGRAPHIC);
        Mat_t unit;
        MatMakeUnitMatrix(&unit);
        MatSetSlot(VPT_SLOT_CAMERA, &unit);
        MatLoad(&unit);
        // These flags are static and outlive a host, so a mask left on by one test would otherwise
        // reach the next.
        AdaptRenderUnit::s_bMaskOn = AdaptRenderUnit::s_bMaskDrawn = false;
    }
    void Clear() {
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXSetDispCopySrc(0, 0, kWidth, kHeight);
        GXSetDispCopyDst(0, 0);
        // The processor clears as part of a copy, so a copy with GX_TRUE is made for its clear
        // alone and nothing reads its output. The depth is cleared to 0xFFFFFF, the far end.
        GXCopyDisp(nullptr, GX_TRUE);
    }
    // Builds and loads a movie, runs `frames` frames and draws the last.
    void Show(const std::string& kasm, int frames = 1) {
        // Numbers the movies across all tests of the process, because one test may call Show
        // several times and each movie needs a name and group file of its own.
        static int s_Count = 0;
        const std::string n = "draw" + std::to_string(++s_Count);
        WriteDiscFile(n + ".kasm", "movie " + n + "\n" + kasm);
        ASSERT_TRUE(
            MakeProject("group \"" + n + ".DAT\"\nmovie \"" + n + "\" \"" + n + ".kasm\"\n", "DRAW.DAT"));
        adapt->LoadProject("DRAW.DAT");
        adapt->LoadAnimation(n.c_str(), "_level0");
        // Every frame is drawn, not just the last, because drawing advances state too: the
        // swappable image's fade counts draws. Clearing in between leaves only the last frame to
        // compare.
        for (int i = 0; i < frames; ++i) {
            Frame();
            Clear();
            KytRender();
        }
    }
    void Expect(const char* name) {
        std::vector<u8> rgb;
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x) {
                GXColor c{};
                GXHostPeekColor(x, y, &c);
                rgb.insert(rgb.end(), {c.r, c.g, c.b});
            }
        ExpectGolden(TORVIK_ADAPT_GOLDEN_DIR, TORVIK_ADAPT_OUT_DIR, name, rgb, kWidth, kHeight);
    }
    std::vector<u8> fifo;
};

TEST_F(Draw, ShapesUnderARotatedTintedClip) {
    Start(&rec);
    // The matrix 0.866 0.5 -0.5 0.866 is a turn of 30 degrees, moved to 30, 6. The wrapped bitmap
    // at depth 2 is placed beside it with no turn or tint, so a transform leaking from the first
    // clip would show there.
    Show(
        "characters 4\n"
        "main { frame {\n"
        "  place { flags 0x0e depth 1 char 1 matrix 0.8660254 0.5 -0.5 0.8660254 30 6"
        " cxform 0xFFFF80FF 0x00000040 }\n"
        "  place { flags 0x06 depth 2 char 3 matrix 1 0 0 1 76 44 } } }\n"
        "char 1 shape { bounds 0 0 40 40 style solid FF8000C0 { rect 0 0 40 16 }"
        " style clamped 2 0.25 0 0 0.25 0 -4 { rect 0 16 40 24 } style line 3 FFFFFFFF { rect 0 0 50 50 } }\n"
        "char 2 bitmap { mktex \"checker.txt\" }\n"
        "char 3 shape { bounds 0 0 40 40 style wrapped 2 0.25 0 0 0.25 0 0 { rect 0 0 40 40 } }\n");
    Expect("shapes");
}

// The mask at depth 1 has clip depth 3, so the full-stage shape at depth 2 is cut to the triangle.
// The same shape at depth 4 lies past the range and shows whole, scaled to 32 by 24 at 100, 70,
// which proves that the mask was turned off again.
TEST_F(Draw, AMaskClipsTheContentBelowIt) {
    Start(&rec);
    Show("characters 3\n"
         "main { frame {\n"
         "  place { flags 0x46 depth 1 char 1 clipdepth 3 }\n"
         "  place { flags 0x06 depth 2 char 2 matrix 1 0 0 1 0 0 }\n"
         "  place { flags 0x06 depth 4 char 2 matrix 0.25 0 0 0.25 100 70 } } }\n"
         "char 1 shape { bounds 20 10 80 70 style solid FFFFFFFF { tri 50 10 80 70 20 70 } }\n"
         "char 2 shape { bounds 0 0 128 96 style solid 3080F0FF { rect 0 0 128 96 } }\n");
    Expect("mask");
}

TEST_F(Draw, TextInTwoFontsAndThreeAlignmentsAndAScrolledField) {
    Start(&rec);
    // The frame action finds the last field by its name, so that placement needs flag 0x20 along
    // with the name; the other three go without.
    Show("characters 8\n"
         "main { frame {\n"
         "  place { flags 0x06 depth 1 char 3 matrix 1 0 0 1 4 4 }\n"
         "  place { flags 0x06 depth 2 char 4 matrix 1 0 0 1 4 24 }\n"
         "  place { flags 0x06 depth 3 char 5 matrix 1 0 0 1 4 44 }\n"
         "  place { flags 0x26 depth 4 char 6 matrix 1 0 0 1 4 64 name \"s\" }\n"
         "  actions { Push str \"s\" ; GetVariable Push str \"scroll\" int 2 ; SetMember } } }\n"
         "char 1 font { name \"Sans\" }\n"
         "char 2 font { name \"Serif\" }\n"
         "char 3 text { bounds 0 0 120 16 font 1 align 0 colour 0xFFFFFF00 height 12 text \"left\" }\n"
         "char 4 text { bounds 0 0 120 16 font 2 align 2 colour 0xFF00FFFF height 16 text \"centre\" }\n"
         "char 5 text { bounds 0 0 120 16 font 1 align 1 colour 0x80FF8080 height 12 text \"right\" }\n"
         "char 6 text { bounds 0 0 120 28 font 2 align 0 colour 0xFFFFFFFF height 16 multiline 1"
         " text \"one\\ntwo\\nthree\" }\n");
    Expect("text");
}

// A pass after the interface that asks the render state for no blending
// draws its own colour, whatever blend the interface's shapes or text left
// on the graphics processor.
TEST_F(Draw, APassAfterTheInterfaceDrawsUnblended) {
    Start(&rec);
    const char* kCases[] = {
        "char 1 shape { bounds 0 0 40 40 style solid FF8000C0 { rect 0 0 40 40 } }\n",
        "char 1 text { bounds 0 0 120 16 font 2 align 0 colour 0xFFFFFF00 height 12 text \"menu\" }\n"
        "char 2 font { name \"Sans\" }\n",
    };
    for (const char* chars : kCases) {
        // Asking for no blending both before and after the movie makes the second request repeat
        // the first, so it must still reach the processor although the interface has changed the
        // blend in between.
        TMRenderSetBlendMode(TMRENDER_BLEND_NONE); // an earlier pass of the frame
        Show(
            std::string(
                "characters 3\nmain { frame { place { flags 0x06 depth 1 char 1 matrix 1 0 0 1 4 4 } } }\n") +
            chars);
        TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
        // Depth and alpha tests are opened up, so that nothing but blending can alter the quad's
        // colour.
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetNumTexGens(0);
        GXSetNumChans(1);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (const auto& p : {std::pair{0.0f, 0.0f},
                              {f32(kWidth), 0.0f},
                              {f32(kWidth), f32(kHeight)},
                              {0.0f, f32(kHeight)}}) {
            GXPosition3f32(p.first, p.second, 0.0f);
            // Alpha 64 makes leftover blending visible: mixed by alpha over black, green 200 would
            // come out near 50.
            GXColor4u8(40, 200, 90, 64);
        }
        GXEnd();
        GXColor c{};
        // This pixel lies inside the first case's shape, which covers 4 to 44 both ways, and the
        // quad covers the whole stage.
        ASSERT_TRUE(GXHostPeekColor(10, 10, &c));
        EXPECT_EQ((std::array<u8, 3>{c.r, c.g, c.b}), (std::array<u8, 3>{40, 200, 90})) << chars;
    }
}

TEST_F(Draw, ASwappableImageMidFade) {
    MakeImages();
    rec.m_uMaxLibraries = 1;
    rec.m_uMaxSwappables = 2;
    Start(&rec);
    adapt->SetLibrary(0, "IMAGES.DAT", ADAPT_LIBTYPE_PREOPEN);
    // Takes node 0, the node the movie's _nID names. It has to follow Start, as the nodes are the
    // host's.
    gKytFuncs.pfnCommand("adaptImage", "init");
    AdaptSwappableC::GetInstance()->m_pNodes[0].m_uFadeFrames = 4;
    // The clip becomes the control once its script has set _type; the other three properties
    // choose node 0, library 0 and item 1, the 4 by 4 blue texture. Two of the four frames are
    // run, so the action in the first frame runs once.
    Show("characters 3\n"
         "main { frame {\n"
         "  place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 20 10 name \"img\" }\n"
         "  actions { Push str \"img\" ; GetVariable Push str \"_type\" str \"adaptImage\" ; SetMember"
         " Push str \"img\" ; GetVariable Push str \"_nID\" int 0 ; SetMember"
         " Push str \"img\" ; GetVariable Push str \"_nLib\" int 0 ; SetMember"
         " Push str \"img\" ; GetVariable Push str \"_nItem\" int 1 ; SetMember } }\n"
         "  frame { } frame { } frame { } }\n"
         "char 1 shape { bounds 0 0 64 48 style solid FFFFFFFF { rect 0 0 64 48 } }\n"
         "char 2 sprite { frame { place { flags 0x06 depth 1 char 1 matrix 1 0 0 1 0 0 } } }\n",
         2);
    // Two draws of a four-frame fade, so the image is caught halfway.
    EXPECT_EQ(AdaptSwappableC::GetInstance()->m_pNodes[0].m_uFramesLoaded, 2);
    Expect("swap");
}

} // namespace

namespace {

TEST_F(Draw, AVideoFrame) {
    MakeFmvLibrary();
    // The backend is set for the whole process, so it is taken out again at the end, after
    // playback has stopped and the item is dropped.
    VP6HostSetBackend(VP6HostRawBackend());
    MovieRcmpInstallVP6Codec(RCMP::VP6_CODEC_create);
    Start(&rec);
    auto set = [](const char* n, const char* v) { gKytFuncs.pfnSetExternVariable(n, v); };
    set("adaptFmvItem", "0");
    set("adaptFmvNextItem", "-1");
    const char* uv[4][2] = {{"0", "0"}, {"0.1", "0"}, {"0", "0.0667"}, {"0.1", "0.0667"}};
    // The vertex is chosen first, because U and V go to the current one: vertex 1 gets 0.1 and 0.
    for (int v = 0; v < 4; ++v) {
        set("adaptFmvVtxId", std::to_string(v).c_str());
        set("adaptFmvU", uv[v][0]);
        set("adaptFmvV", uv[v][1]);
    }
    gKytFuncs.pfnCommand("adaptFmv", "play");
    Show("characters 3\n"
         "main { frame {\n"
         "  place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 30 20 name \"fmv\" }\n"
         "  actions { Push str \"fmv\" ; GetVariable Push str \"_type\" str \"adaptFmv\" ; SetMember } }\n"
         "  frame { } }\n"
         "char 1 shape { bounds 0 0 64 48 style solid FFC080FF { rect 0 0 64 48 } }\n"
         "char 2 sprite { frame { place { flags 0x06 depth 1 char 1 matrix 1 0 0 1 0 0 } } }\n",
         1);
    // The movie runs on video fields and the library's process step.
    for (int i = 0; i < 2; ++i) {
        // The field step comes first, then the library's process step, and only then the runtime
        // and the draw, so each picture shows what the movie reached in that pass.
        VIHostStepField();
        UIGLibraryProcess(AdaptGetFmvLibrarySet());
        Frame();
        Clear();
        KytRender();
    }
    // Item 0 has three frame pairs, so two fields cannot bring it to its end.
    EXPECT_FALSE(UIGFmvIsFinished());
    Expect("fmv");
    gKytFuncs.pfnCommand("adaptFmv", "stop");
    set("adaptFmvItem", "-1");
    // Counts down so that vertex 0 is the current one when the loop ends. The control outlives
    // this test, and another one expects its coordinates to be 0.
    for (int v = 3; v >= 0; --v) {
        set("adaptFmvVtxId", std::to_string(v).c_str());
        set("adaptFmvU", "0");
        set("adaptFmvV", "0");
    }
    set("adaptFmvNextItem", "0");
    VP6HostSetBackend(nullptr);
}

} // namespace
