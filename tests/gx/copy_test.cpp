// Display copies: Y'CbCr words, the vertical filter, clear flags, 0 x 0.
#include "gxtest.h"
#include "yuvtables.h"

#include <cstdlib>

// The display copy's conversion eight pixels at a time or pair by pair (a
// host-only switch, kept out of the public header).
void GXHostSetYuvRows(bool on);

namespace {

class Copy : public GXTest {
  protected:
    // Copies the whole kW x kH screen into xfb (no clear).
    void CopyOut(GXBool clear = GX_FALSE) {
        xfb.assign(kW * kH * 2, 0xAB);
        GXSetDispCopySrc(0, 0, kW, kH);
        GXSetDispCopyDst(kW, kH);
        GXSetDispCopyYScale(1.0f);
        GXCopyDisp(xfb.data(), clear);
    }
    const u8* Word(u32 x, u32 y) { return &xfb[(y * kW + (x & ~1u)) * 2]; }
    std::vector<u8> xfb;
};

TEST_F(Copy, WhiteAndBlackInVideoRange) {
    Rect(0, 0, 2, 1, -0.5f, GXColor{255, 255, 255, 255});
    CopyOut();
    const u8* w = Word(0, 0);
    EXPECT_EQ(w[0], 235);
    EXPECT_EQ(w[1], 128);
    EXPECT_EQ(w[2], 235);
    EXPECT_EQ(w[3], 128);
    const u8* b = Word(2, 0);
    EXPECT_EQ(b[0], 16);
    EXPECT_EQ(b[1], 128);
    EXPECT_EQ(b[3], 128);
}

TEST_F(Copy, RoundTripThroughTheSharedTablesStaysClose) {
    // Pixel pairs of one colour so chroma sharing changes nothing.
    srand(7);
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x += 2) {
            GXColor c{u8(rand()), u8(rand()), u8(rand()), 255};
            GXHostPokeColor(x, y, c);
            GXHostPokeColor(x + 1, y, c);
        }
    CopyOut();
    s32 worst = 0;
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++) {
            const u8* w = Word(x, y);
            u8 r, g, b;
            YuvToRgb(w[(x & 1) * 2], w[1], w[3], &r, &g, &b);
            GXColor c = Peek(x, y);
            worst = std::max({worst, std::abs(r - c.r), std::abs(g - c.g), std::abs(b - c.b)});
        }
    EXPECT_LE(worst, 4);
}

// The conversion eight pixels at a time against pair by pair: random
// colours and the channel extremes (the most negative chroma sums), over
// widths with and without a tail of pairs.
TEST_F(Copy, EightPixelConversionMatchesPairByPair) {
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    srand(11);
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++) {
            const u32 v = u32(rand());
            GXColor c{u8(v), u8(v >> 8), u8(v >> 16), 255};
            if (y < 8) // every corner of the colour cube, in pairs
                c = GXColor{u8(x & 1 ? 0 : (y & 1) * 255), u8((y >> 1 & 1) * 255), u8((y >> 2 & 1) * 255),
                            255};
            GXHostPokeColor(x, y, c);
        }
    for (u32 w : {kW, 22u, 6u}) {
        SCOPED_TRACE(w);
        std::vector<u8> out[2];
        for (bool rows : {false, true}) {
            GXHostSetYuvRows(rows);
            out[rows].assign(w * kH * 2, 0xAB);
            GXSetDispCopySrc(0, 0, u16(w), kH);
            GXSetDispCopyDst(u16(w), kH);
            GXSetDispCopyYScale(1.0f);
            GXCopyDisp(out[rows].data(), GX_FALSE);
        }
        GXHostSetYuvRows(true);
        for (size_t i = 0; i < out[0].size(); i++)
            ASSERT_EQ(out[0][i], out[1][i])
                << "pixel (" << i / 2 % w << ", " << i / 2 / w << ") byte " << i % 4;
    }
}

TEST_F(Copy, VerticalFilterSpreadsOneLine) {
    const u8 filter[7] = {8, 8, 10, 12, 10, 8, 8};
    Rect(0, 10, kW, 11, -0.5f, GXColor{255, 255, 255, 255});
    GXSetCopyFilter(GX_FALSE, nullptr, GX_TRUE, filter);
    CopyOut();
    // Rows above and below get 16/64 of white, the row itself 32/64.
    EXPECT_EQ(Word(0, 9)[0], RgbToY(64, 64, 64));
    EXPECT_EQ(Word(0, 10)[0], RgbToY(128, 128, 128));
    EXPECT_EQ(Word(0, 11)[0], RgbToY(64, 64, 64));
    EXPECT_EQ(Word(0, 12)[0], 16);
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    CopyOut();
    EXPECT_EQ(Word(0, 9)[0], 16);
    EXPECT_EQ(Word(0, 10)[0], 235);
}

TEST_F(Copy, ClearHonoursTheUpdateFlags) {
    struct Case {
        GXBool color, alpha, z;
    } cases[] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 1}};
    const GXColor drawn{40, 80, 120, 160}, clearTo{200, 0, 100, 252};
    for (const Case& c : cases) {
        SetUp();
        Rect(0, 0, kW, kH, -0.5f, drawn);
        u32 drawnZ = PeekZ(0, 0);
        GXSetCopyClear(clearTo, 0x123456);
        GXSetColorUpdate(c.color);
        GXSetAlphaUpdate(c.alpha);
        GXSetZMode(GX_TRUE, GX_LEQUAL, c.z);
        CopyOut(GX_TRUE);
        GXColor got = Peek(5, 5);
        EXPECT_EQ(got.r, c.color ? Q6(clearTo.r) : Q6(drawn.r));
        EXPECT_EQ(got.a, c.alpha ? Q6(clearTo.a) : Q6(drawn.a));
        EXPECT_EQ(PeekZ(5, 5), c.z ? 0x123456u : drawnZ);
    }
}

// A clear after another one: whatever wrote depth in between, the clear
// leaves every pixel at its depth.
TEST_F(Copy, ClearRestoresDepthWhateverWroteItSinceTheLastClear) {
    const struct {
        const char* name;
        void (*between)();
    } cases[] = {
        {"nothing", [] {}},
        {"a draw writing depth",
         [] {
             GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
             Rect(0, 0, kW, kH, -0.25f, GXColor{1, 2, 3, 4});
         }},
        {"a poke", [] { GXHostPokeZ(7, 9, 0x000042); }},
        {"a smaller clear to another depth",
         [] {
             GXSetCopyClear(GXColor{}, 0x000777);
             GXSetDispCopySrc(2, 2, 4, 4);
             GXCopyDisp(nullptr, GX_TRUE);
         }},
        {"the graphics processor started again",
         [] {
             static std::vector<u8> fifo(64 * 1024);
             GXInit(fifo.data(), u32(fifo.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetCopyClear(GXColor{}, 0x123456);
        CopyOut(GX_TRUE);
        c.between();
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetCopyClear(GXColor{}, 0x123456);
        CopyOut(GX_TRUE);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++)
                ASSERT_EQ(PeekZ(x, y), 0x123456u) << x << ", " << y;
    }
}

TEST_F(Copy, ZeroByZeroWritesNothingButStillClears) {
    Rect(0, 0, kW, kH, -0.5f, GXColor{255, 255, 255, 255});
    std::vector<u8> dst(64, 0xCD);
    GXSetDispCopyDst(0, 0);
    GXCopyDisp(dst.data(), GX_TRUE);
    for (u8 b : dst)
        EXPECT_EQ(b, 0xCD);
    EXPECT_EQ(Peek(3, 3), (GXColor{0, 0, 0, 0}));
    EXPECT_EQ(PeekZ(3, 3), 0xFFFFFFu);
}

TEST(YuvTables, KnownEntriesAndConversions) {
    EXPECT_EQ(luty[235].r, 255);
    EXPECT_EQ(lutcb[0].g, 50);
    EXPECT_EQ(lutcb[0].b, -258);
    EXPECT_EQ(lutcr[255].r, 203);
    EXPECT_EQ(lutcr[255].g, -103);
    u8 r, g, b;
    YuvToRgb(16, 128, 128, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0);
    YuvToRgb(0, 128, 128, &r, &g, &b);
    EXPECT_EQ(r, 0);
}

} // namespace
