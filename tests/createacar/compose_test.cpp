// Compositing on small textures made by the car-parts writer: palettes,
// ramps, scheme painting, blends, fonts and numbers, the detail layer,
// windows and the 8-bit result; every bad texture skipped, every layer
// clipped.
#include <gtest/gtest.h>

#include <algorithm>

#include "BigEndian.h"
#include "createacar/CustomCarTex.h"
#include "support.h"
#include "terflib.h"

namespace {

// Common ground for the compositing tests: heaps for the textures, and an empty recorder, so that
// a count such as the one of SwizzlePalette covers the running test alone.
class Compose : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(terf::HostHeaps());
        g_LLCustomCar.Reset();
    }
};

// An opaque colour with red in bits 16-23. Each argument must stay within 0-255, or it spills into
// the neighbouring channel.
u32 Rgb(u32 r, u32 g, u32 b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// A car with distinct paints and number colours.
CustomCarInfoT Info() {
    CustomCarInfoT s{};
    s.iCarID = 200;
    s.eSeries = SeriesE(0);
    const u8 colours[11][3] = {{200, 0, 0},   {0, 200, 0},     {0, 0, 200},  {200, 200, 0},
                               {0, 200, 200}, {250, 250, 250}, {10, 10, 10}, {250, 0, 250},
                               {5, 5, 5},     {100, 100, 100}, {60, 60, 60}};
    for (s32 k = 0; k < 11; ++k)
        s.Palette[k] = {colours[k][0], colours[k][1], colours[k][2]};
    // Zero-initialising left 0 in every sponsor slot, so -1 is written over it; a test that wants
    // a sponsor sets its slot afterwards.
    for (s16& sp : s.aSponsor)
        sp = -1;
    return s;
}
// The paint as a composed texel shows it, for use as an expected value: paint 0 of Info() is
// 0xFFC80000.
u32 Paint(const CustomCarInfoT& s, s32 k) {
    return Rgb(s.Palette[k].uRed, s.Palette[k].uGreen, s.Palette[k].uBlue);
}

// A hand-made font: glyph d of width gw occupies columns [left[d], right[d])
// on every line (index 20 opaque).
TestTex Font(s32 gw, s32 gh, const s32 (&left)[11], const s32 (&right)[11]) {
    std::vector<u8> t(size_t(11 * gw * gh), 0);
    for (s32 d = 0; d < 11; ++d)
        for (s32 y = 0; y < gh; ++y)
            for (s32 x = left[d]; x < right[d]; ++x)
                t[size_t(y * 11 * gw + d * gw + x)] = 20;
    // Entries 0-15 stay clear and 16-255 are opaque greys, so the background index 0 is
    // transparent and index 20 is Rgb(20, 20, 20).
    std::vector<u32> pal(256, 0);
    for (s32 i = 16; i < 256; ++i)
        pal[size_t(i)] = Rgb(u32(i), u32(i), u32(i));
    return Indexed8(u16(11 * gw), u16(gh), t, pal);
}

// With the top bit set an entry is opaque with 5 bits a channel, shifted up by 3, so 31 gives 0xF8
// and not 0xFF. With it clear there are 3 bits of alpha and 4 a channel: 0x1F00 has alpha 1,
// giving 0x20, and red 15, giving 0xF0.
TEST_F(Compose, Rgb5a3Decoding) {
    struct Case {
        u16 entry;
        u32 argb;
    } cases[] = {
        {0xFFFF, 0xFFF8F8F8}, {0x8000, 0xFF000000}, {0xFC00, 0xFFF80000}, {0x83E0, 0xFF00F800},
        {0x801F, 0xFF0000F8}, {0x7FFF, 0xE0F0F0F0}, {0x0000, 0x00000000}, {0x1F00, 0x20F00000},
        {0x00F0, 0x0000F000}, {0x000F, 0x000000F0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CustomCarTexDecodeRGB5A3(c.entry), c.argb) << std::hex << c.entry;
}

// The ramp's end colours carry red in the low byte, while the palette has it in bits 16-23:
// 0x000A1428 comes out as 0x28140A. The alpha already in the palette is kept. Halfway from 0 to
// 255 is 127.5, cut to 0x7F.
TEST_F(Compose, Ramps) {
    struct Case {
        const char* what;
        u32 c0, c1;
        s32 start, end, lo, hi, index;
        u32 expected; // entry 'index' after the ramp, from 0x7F123456
    } cases[] = {
        {"start", 0x000A1428, 0x00C8C8C8, 10, 20, 10, 20, 10, 0x7F28140A},
        {"end", 0x000A1428, 0x00C8C8C8, 10, 20, 10, 20, 20, 0x7FC8C8C8},
        {"middle truncated", 0x00000000, 0x000000FF, 0, 2, 0, 2, 1, 0x7F7F0000},
        {"one entry is black", 0x00FFFFFF, 0x00FFFFFF, 5, 5, 5, 5, 5, 0x7F000000},
        {"outside lo..hi", 0x00FFFFFF, 0x00FFFFFF, 0, 10, 3, 10, 2, 0x7F123456},
        {"start after end", 0x00FFFFFF, 0x00FFFFFF, 10, 0, 0, 10, 5, 0x7F123456},
    };
    for (const Case& c : cases) {
        u32 pal[256];
        // A fill unlike any ramp colour here, so an entry the ramp left alone can be told from one
        // it wrote, and the 0x7F shows that alpha survives.
        std::fill(std::begin(pal), std::end(pal), 0x7F123456u);
        CustomCarTexCreateColorGradient(pal, c.c0, c.c1, c.start, c.end, c.lo, c.hi);
        EXPECT_EQ(pal[c.index], c.expected) << c.what;
    }
}

// Each scheme type's ramps, seen through the indices 0-255 of a 256 x 1
// scheme whose own palette is a blue ramp.
TEST_F(Compose, EverySchemeType) {
    std::vector<u8> idx(256);
    std::vector<u32> own(256);
    for (s32 i = 0; i < 256; ++i) {
        idx[size_t(i)] = u8(i);
        // The blue is kept to multiples of 8, which 5 bits a channel hold exactly, so own[i] can
        // be compared without rounding: index 15 gives blue 8.
        own[size_t(i)] = Rgb(0, 0, u32(i) & 0xF8);
    }
    TestTex scheme = Indexed8(256, 1, idx, own);
    const CustomCarInfoT base = Info();
    const u32 P1 = Paint(base, 0), P2 = Paint(base, 1), P3 = Paint(base, 2), P4 = Paint(base, 3),
              P5 = Paint(base, 4);
    const u32 black = 0xFF000000, grey = Rgb(125, 125, 125);
    struct Case {
        s32 type;
        u8 test;
        // The points checked are the ends of the ramps and the indices just beside them. Type 2
        // runs from P1 at 16 through P2 at 112 and P3 at 208 back to P1 at 255; type 5 ends in
        // black at 159, and from 160 on the scheme's own colours show.
        std::vector<std::pair<s32, u32>> at; // index -> colour
    } cases[] = {
        {0, 0, {{0, own[0]}, {15, own[15]}, {16, P1}, {200, P1}, {255, P1}}},
        {1, 0, {{16, P1}, {255, P2}}},
        {2, 0, {{16, P1}, {112, P2}, {208, P3}, {255, P1}}},
        {3, 0, {{80, P2}, {144, P3}, {208, P4}, {255, P1}}},
        {4, 0, {{64, P2}, {112, P3}, {160, P4}, {208, P5}, {255, P1}}},
        {5, 0, {{16, P1}, {64, P2}, {112, P3}, {159, black}, {160, own[160]}, {255, own[255]}}},
        {7, 0, {{64, P2}, {200, own[200]}}},
        {8, 0, {{255, black}, {254, own[254]}, {16, own[16]}}},
        {-1, 0, {{255, black}, {0, own[0]}}},
        {4, 1, {{0, grey}, {16, grey}, {255, grey}}}, // a test car is flat grey
    };
    for (const Case& c : cases) {
        CustomCarInfoT s = base;
        s.eSchemeType = PaletteTypeE(c.type);
        _CustomCarTex_t slots[CUSTOMCAR_TEX_MAX] = {};
        slots[CUSTOMCAR_TEX_SCHEME].pHdr = scheme.Hdr();
        // As large as the scheme, whose texel i has index i, so texel i of the result is the
        // colour that index i was given.
        TestTex dst = Flat32(256, 1, 0);
        CustomCarTexGeneratePalette32b(&s, dst.Hdr(), slots, c.test);
        for (const auto& [i, colour] : c.at)
            EXPECT_EQ(dst.Texel32(i), colour) << "type " << c.type << " index " << i;
    }
}

// The expected values fit (S * a + D * (256 - a)) / 256, rounded down, so alpha 255 is not quite
// full: 248 * 255 / 256 gives 247. In the last case the half-clear entry has 4 bits a channel, so
// 0xF8 is read as 0xF0: 240 * 128 / 256 = 120, or 0x78, and blue is 128 * 128 / 256 = 64.
TEST_F(Compose, IndexedBlend) {
    struct Case {
        u32 sticker, dest, expected;
    } cases[] = {
        {0x00F8F8F8, Rgb(10, 20, 30), Rgb(10, 20, 30)}, // alpha 0: unchanged
        {0xFF000000, Rgb(10, 200, 255), Rgb(0, 0, 0)},  // alpha 255, S.c 0: 0
        {0xFFF8F8F8, Rgb(0, 0, 0), Rgb(247, 247, 247)},
        {0x80F80000, 0x40000080, 0x40780040}, // half alpha; D's alpha kept
    };
    for (const Case& c : cases) {
        TestTex st = Indexed8(1, 1, {1}, {0, c.sticker});
        TestTex dst = Flat32(1, 1, c.dest);
        CustomCarTexAlphaBlend(dst.Hdr(), st.Hdr(), 0, 0);
        EXPECT_EQ(dst.Texel32(0), c.expected) << std::hex << c.sticker << " over " << c.dest;
    }
}

// A sticker hanging over the edges is cut, not written past the buffer.
TEST_F(Compose, BlendsAreClipped) {
    TestTex st = Indexed8(4, 4, std::vector<u8>(16, 1), {0, 0xFF000000});
    TestTex dst = Flat32(4, 4, Rgb(255, 255, 255));
    CustomCarTexAlphaBlend(dst.Hdr(), st.Hdr(), 2, 3);
    for (s32 i = 0; i < 16; ++i)
        EXPECT_EQ(dst.Texel32(i), (i % 4 >= 2 && i / 4 >= 3) ? 0xFF000000u : Rgb(255, 255, 255)) << i;
    CustomCarTexAlphaBlend(dst.Hdr(), st.Hdr(), 1000, 1000); // wholly outside
}

// uOffset[b] of glyph a is the blank left of a plus the blank right of b, where b stands before a.
// Glyph 7 after glyph 1 gives 2 + 1 = 3. The empty glyph 10 adds nothing beside a drawn one, so
// its entries give one side's blank alone, but next to itself it counts as the full width of 4.
TEST_F(Compose, KerningOfAFont) {
    // Glyph 1: columns 1-2; glyph 0: 0-3; glyph 7: 2-3; glyph 10 empty.
    const s32 left[11] = {0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0}, right[11] = {4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 0};
    TestTex font = Font(4, 2, left, right);
    CustomCarKern_t K[11];
    CustomCarTexKernFont(font.Hdr(), K, 4, 2);
    struct Case {
        s32 a, b, k;
    } cases[] = {
        {1, 0, 1}, // 1 to the right of 0: 1 blank left of 1, none right of 0
        {0, 1, 1}, {1, 1, 2}, {7, 1, 3}, {1, 10, 1}, {7, 10, 2}, {10, 1, 1}, {10, 0, 0}, {10, 10, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(K[c.a].uOffset[c.b], c.k) << c.a << "," << c.b;

    // The generated digits: a "1" stands with more blank on its left than a "0".
    mkcarparts::Bytes bytes;
    std::string why;
    ASSERT_TRUE(mkcarparts::DigitFont(mkcarparts::kDefaultFont, 28, 38, 0, &bytes, &why)) << why;
    TestTex dejavu(bytes);
    CustomCarTexKernFont(dejavu.Hdr(), K, 28, 38);
    EXPECT_GT(K[1].uOffset[10], K[0].uOffset[10]);
    // No gap may exceed a glyph's width. The offsets are unsigned, so one that had gone below zero
    // would show up as a large value and fail here too.
    for (const CustomCarKern_t& k : K)
        for (u16 v : k.uOffset)
            EXPECT_LE(v, 28);
}

// The first outputs are running shifts to the left, the fourth is the visible width. For 42 the
// blank left of the 4 is 4 + 10 = 14, the gap between the digits adds 2 + 4 to make 20, and the
// width is 56 - 20 - 12 = 24. Positions past the last digit repeat its shift, and the return value
// is the number of digits.
TEST_F(Compose, NumberLayouts) {
    CustomCarKern_t K[11] = {};
    for (s32 a = 0; a < 11; ++a)
        for (s32 b = 0; b < 11; ++b)
            K[a].uOffset[b] = u16(a + b); // distinguishable gaps
    struct Case {
        s32 number, count;
        s32 out[4];
    } cases[] = {
        {7, 1, {17, 17, 17, 28 - 17 - 17}},
        {42, 2, {14, 20, 20, 56 - 20 - 12}},
        {100, 3, {11, 12, 12, 84 - 12 - 10}},
    };
    for (const Case& c : cases) {
        s32 out[4];
        EXPECT_EQ(_CustomCarTexCalculateOffsets(out, c.number, 28, K), c.count) << c.number;
        for (s32 i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.out[i]) << c.number << " out " << i;
    }
}

// A car number drawn with a hand-made font (glyph d: columns 4-23 of 28,
// 7: 10-17) on a flat car.
class Numbers : public Compose {
  protected:
    static constexpr s32 kLeft[11] = {4, 4, 4, 4, 4, 4, 4, 10, 4, 4, 0},
                         kRight[11] = {24, 24, 24, 24, 24, 24, 24, 18, 24, 24, 0};
    // Font and car are built with the fixture, before SetUp runs; SetUp then measures the font, so
    // K matches it before the first Draw.
    TestTex font = Font(28, 38, kLeft, kRight);
    TestTex car = Flat32(384, 384, 0xFF000000);
    CustomCarKern_t K[11];
    CustomCarInfoT s = Info();
    void SetUp() override {
        Compose::SetUp();
        CustomCarTexKernFont(font.Hdr(), K, 28, 38);
    }
    // Number and text are passed separately so that a test can make them disagree. Text too long
    // for the car's field is cut by snprintf.
    void Draw(s16 number, const char* text) {
        s.number = number;
        std::snprintf(s.carnumber, sizeof(s.carnumber), "%s", text);
        _CustomCarTexBakeNumberOnCar(&s, s.carnumber, car.Hdr(), font.Hdr(), K);
    }
    u32 At(s32 x, s32 y) { return car.Texel32(y * 384 + x); }
    // Painted columns of a row: [first, last].
    std::pair<s32, s32> Span(s32 y, s32 x0, s32 x1) {
        // Stays at {-1, -1} when nothing is painted; x1 itself is not looked at. The car starts
        // opaque black, so any other colour counts as paint.
        s32 first = -1, last = -1;
        for (s32 x = x0; x < x1; ++x)
            if (At(x, y) != 0xFF000000u) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
};

TEST_F(Numbers, SevenIsCentredOnItsVisibleWidth) {
    Draw(7, "7");
    const CustomCarDecal_t& box = CustomCar_DecalsCoords[0][5];
    // One line is enough, since the font's glyphs have the same columns on each of their 38 lines.
    const auto [first, last] = Span(box.y + 10, box.x, box.x + box.w);
    ASSERT_GE(first, 0);
    EXPECT_EQ(last - first + 1, 8);
    // The blanks on the two sides may differ by one column, as an odd remainder cannot be halved
    // evenly.
    EXPECT_LE(std::abs((first - box.x) - (box.x + box.w - 1 - last)), 1);
}

TEST_F(Numbers, HundredIsThreeGlyphsAndTheSecondSideIsTurned) {
    Draw(100, "100");
    const CustomCarDecal_t &b5 = CustomCar_DecalsCoords[0][5], &b6 = CustomCar_DecalsCoords[0][6];
    // Three 20-column glyphs, kerned edge to edge.
    const auto [first, last] = Span(b5.y + 10, b5.x, b5.x + b5.w);
    // Each gap between two glyphs is 4 blank columns left plus 4 right, which takes the 28-column
    // step down to the 20 painted ones: 3 * 20 = 60.
    EXPECT_EQ(last - first + 1, 60);
    s32 out[4];
    _CustomCarTexCalculateOffsets(out, 100, 28, K);
    // With this font the shifts are 4, 12 and 20, so the width is 84 - 20 - 4 = 60. left5 is the
    // left edge of the centred number on the first side; X6 is measured back from the right edge
    // of the second box, because that side is read in the opposite direction.
    const s32 width = out[3], left5 = b5.x + (b5.w - width) / 2, X6 = b6.x + b6.w - (b6.w - width) / 2;
    for (s32 r = 0; r < 38; ++r)
        for (s32 x = left5; x < left5 + width; ++x)
            ASSERT_EQ(At(x, b5.y + r), At(X6 - (x - left5), b6.y + 38 - r)) << x << "," << r;
}

TEST_F(Numbers, UndrawableNumbersDrawNothing) {
    struct Case {
        s16 number;
        const char* text;
    } cases[] = {{24, "2"}, {24, "2x"}, {5, "-"}, {1000, "100"}, {-3, "3"}};
    for (const Case& c : cases) {
        // A fresh car for each case, as paint from the case before would still be on the old one.
        car = Flat32(384, 384, 0xFF000000);
        Draw(c.number, c.text);
        const CustomCarDecal_t& box = CustomCar_DecalsCoords[0][5];
        s32 painted = 0;
        for (s32 x = box.x; x < box.x + box.w; ++x)
            painted += At(x, box.y + 10) != 0xFF000000u;
        // Only the characters that are digits draw, and only for 0-999.
        const s32 digits = (c.number < 0 || c.number > 999) ? 0 : (c.text[0] == '2' ? 1 : 0);
        EXPECT_EQ(painted > 0, digits > 0) << c.text;
    }
}

// Even a fully clear detail darkens slightly, 100 * 255 / 256 giving 99. Where the car itself is
// clear, the detail texel is taken as it is and the highlight of 9 has no effect.
TEST_F(Compose, DetailAndHighlight) {
    struct Case {
        const char* what;
        u32 dest, detail;
        u8 highlight;
        u32 expected;
    } cases[] = {
        {"clear detail, no shine", Rgb(100, 100, 100), 0x00000000, 0, Rgb(99, 99, 99)},
        {"opaque detail", Rgb(100, 100, 100), 0xFF000000, 0, 0xFF000000},
        {"shine", Rgb(100, 100, 100), 0x00000000, 255, Rgb(116, 116, 116)},
        {"clear car takes the detail", 0x00102030, 0xFFF80000, 9, 0xFFF80000},
        {"clear over clear", 0x00102030, 0x00000000, 9, 0x00102030},
    };
    for (const Case& c : cases) {
        TestTex dst = Flat32(1, 1, 0);
        dst.SetTexel32(0, c.dest);
        TestTex detail = Indexed8(1, 1, {1}, {0, c.detail});
        // The highlight has no palette: its texel value is itself the strength of the shine, 0 for
        // none.
        TestTex highlight = Indexed8(1, 1, {c.highlight}, {});
        _CustomCarTexDetailHighlight(dst.Hdr(), detail.Hdr(), highlight.Hdr());
        EXPECT_EQ(dst.Texel32(0), c.expected) << c.what;
    }
}

// Windows over a composed car, and the 8-bit result: a clear window texel
// leaves the texel and its index; the window's colours fill entries 216-255.
TEST_F(Compose, WindowsAndThe8BitResult) {
    std::vector<u8> win(16, 0);
    win[5] = 220;
    std::vector<u32> winPal(256, 0);
    winPal[220] = 0xFF2040F8;
    // No texel uses index 221. It is there to show that the window's colours reach the result's
    // palette whether or not they appear in the picture.
    winPal[221] = 0xFF00F800;
    TestTex window = Indexed8(4, 4, win, winPal);

    TestTex car = Flat32(4, 4, Rgb(200, 100, 50));
    CustomCarTexWindow(car.Hdr(), window.Hdr());
    for (s32 i = 0; i < 16; ++i)
        EXPECT_EQ(car.Texel32(i), i == 5 ? 0xFF2040F8u : Rgb(200, 100, 50)) << i;

    TestTex body = Flat32(4, 4, Rgb(200, 100, 50));
    // Filled with 99, an index not expected anywhere in the result, so a texel the conversion
    // skipped would be noticed.
    TestTex out = Indexed8(4, 4, std::vector<u8>(16, 99), {});
    CustomCarTexConvert32to8b(body.Hdr(), out.Hdr(), window.Hdr());
    TexPaletteChunk_t* pal = TexGetPaletteByIndex(out.Hdr(), 0);
    const u8* p = pal->pData.Get();
    EXPECT_EQ(BEGet16(p), mkcarparts::Rgb5a3(Rgb(200, 100, 50)));
    EXPECT_EQ(BEGet16(p + 2 * 221), mkcarparts::Rgb5a3(0xFF00F800));
    // The body has one colour, which lands in entry 0. Texel 5 takes the window's own index 220,
    // although the body passed in was not composed with the window.
    for (s32 i = 0; i < 16; ++i)
        EXPECT_EQ(out.Texel8(i), i == 5 ? 220 : 0) << i;
    EXPECT_EQ(g_LLCustomCar.Count("SwizzlePalette 256 1"), 1u);
}

// Each channel loses its low 3 bits and the top bit is set: 0x102030 gives 2, 4 and 6, packed as
// 0x8886. The source's alpha of 0 or 0x60 leaves no trace in the entry.
TEST_F(Compose, QuantizedPaletteEntries) {
    struct Case {
        u32 colour;
        u16 entry;
    } cases[] = {{0xFFF80808, 0xFC21}, {0x00102030, 0x8886}, {0x60F0F0F0, 0xFBDE}};
    for (const Case& c : cases) {
        TestTex body = Flat32(4, 4, c.colour);
        TestTex out = Indexed8(4, 4, std::vector<u8>(16, 7), {});
        // Converting without a window is allowed; the palette is then checked by its first entry
        // alone.
        CustomCarTexConvert32to8b(body.Hdr(), out.Hdr(), nullptr);
        // The colour quantizes to itself, alpha 255: an opaque 5:5:5 entry.
        EXPECT_EQ(BEGet16(TexGetPaletteByIndex(out.Hdr(), 0)->pData.Get()), c.entry) << std::hex << c.colour;
        EXPECT_EQ(out.Texel8(0), 0);
    }
}

// The test car: flat grey and only the detail layer, whatever the decals.
TEST_F(Compose, TestCarGetsOnlyTheDetailLayer) {
    CustomCarInfoT s = Info();
    s.aSponsor[0] = 1;
    TestTex scheme = Indexed8(8, 8, std::vector<u8>(64, 100), std::vector<u32>(256, 0xFF000000));
    // An opaque red hood that would cover the top left corner if the decals were drawn; neither
    // the black nor the grey expected below leaves room for it.
    TestTex hood = Indexed8(4, 4, std::vector<u8>(16, 1), {0, 0xFFF80000});
    std::vector<u8> det(64, 0);
    det[0] = 1;
    TestTex detail = Indexed8(8, 8, det, {0, 0xFF000000});
    TestTex highlight = Indexed8(8, 8, std::vector<u8>(64, 0), {});
    _CustomCarTex_t slots[CUSTOMCAR_TEX_MAX] = {};
    slots[CUSTOMCAR_TEX_SCHEME].pHdr = scheme.Hdr();
    slots[CUSTOMCAR_TEX_HOOD].pHdr = hood.Hdr();
    slots[CUSTOMCAR_TEX_DETAIL].pHdr = detail.Hdr();
    slots[CUSTOMCAR_TEX_HIGHLIGHT].pHdr = highlight.Hdr();
    CustomCarKern_t K[11] = {};
    TestTex car = Flat32(8, 8, 0);
    // The final 1 asks for the test car. The kerning tables are all zero, since no number is to be
    // drawn.
    CustomCarTexBakeTexture32b(&s, car.Hdr(), slots, K, K, 1);
    EXPECT_EQ(car.Texel32(0), 0xFF000000u);
    for (s32 i = 1; i < 64; ++i)
        EXPECT_EQ(car.Texel32(i), Rgb(124, 124, 124)) << i; // grey 125 under a clear detail
}

// Textures that are not what they claim are skipped with a print.
TEST_F(Compose, BadTexturesSkipTheirLayer) {
    TestTex good = Indexed8(2, 2, {1, 1, 1, 1}, {0, 0xFF000000});
    TestTex direct = Flat32(2, 2, 0xFF000000);
    TestTex shortData = Indexed8(2, 2, {1, 1, 1, 1}, {0, 0xFF000000});
    // A 2 x 2 texture of 8-bit indices needs 4 bytes, so 3 is one short.
    TexGetTextureByIndex(shortData.Hdr(), 0)->DataSize = 3;
    TestTex shortPalette = Indexed8(2, 2, {1, 1, 1, 1}, {0, 0xFF000000});
    // 256 entries of two bytes need 512, so 510 leaves out the last entry even though the sticker
    // uses index 1.
    TexGetPaletteByIndex(shortPalette.Hdr(), 0)->DataSize = 510;
    std::vector<u8> raw(64, 0); // never relocated
    struct Case {
        const char* what;
        TexMatTypeHdr_t* sticker;
        bool drawn;
    } cases[] = {
        {"good", good.Hdr(), true},
        {"32-bit as a decal", direct.Hdr(), false},
        {"short texels", shortData.Hdr(), false},
        {"short palette", shortPalette.Hdr(), false},
        {"not relocated", reinterpret_cast<TexMatTypeHdr_t*>(raw.data()), false},
        {"missing", nullptr, false},
    };
    for (const Case& c : cases) {
        TestTex dst = Flat32(2, 2, Rgb(255, 255, 255));
        CustomCarTexAlphaBlend(dst.Hdr(), c.sticker, 0, 0);
        // The sticker is opaque black on a white car, so texel 0 turning black means the layer was
        // drawn. The good texture is the control that shows it can be.
        EXPECT_EQ(dst.Texel32(0) == 0xFF000000u, c.drawn) << c.what;
    }
}

// A series outside 0-3 (from the database) places decals by series 0.
TEST_F(Compose, UnknownSeriesUsesTheFirstColumn) {
    // Series 0 is the reference; 9 and -1 lie on either side of the valid range and must hit the
    // same texel.
    for (const s32 series : {0, 9, -1}) {
        CustomCarInfoT s = Info();
        s.eSeries = SeriesE(series);
        TestTex car = Flat32(384, 384, 0xFFFFFFFF);
        // A sticker of a single texel marks exactly the corner where the decal is placed.
        TestTex sticker = Indexed8(1, 1, {1}, {0, 0xFF000000});
        _CustomCarTex_t slots[CUSTOMCAR_TEX_MAX] = {};
        slots[CUSTOMCAR_TEX_LEFTSTICKERS].pHdr = sticker.Hdr();
        CustomCarTexBlendDecal(&s, car.Hdr(), slots, nullptr, 0, CUSTOMCAR_TEX_LEFTSTICKERS);
        const CustomCarDecal_t& at = CustomCar_DecalsCoords[0][7];
        EXPECT_EQ(car.Texel32(at.y * 384 + at.x), 0xFF000000u) << series;
    }
}

} // namespace
