// Font registration, look-ups, kerning and layout over mkfont fixtures.
#include <cstring>
#include <vector>

#include "BigEndian.h"
#include "Resource.h"
#include "System.h"
#include "fonttest.h"
#include "terflib.h"

namespace {

struct Added {
    mkfont::Bytes bytes;
    PrFont_t* font = nullptr;
};

// Registers bytes as font num from memory and creates its object.
void AddFont(Added& a, s32 num = 0) {
    ASSERT_EQ(FontAddFontFromBuffer(nullptr, num, a.bytes.data(), u32(a.bytes.size())), 0u);
    a.font = FontCreateFont(num);
    ASSERT_NE(a.font, nullptr);
}

std::vector<FontRenderMap_t> Layout(PrFont_t* f, const std::string& s, u32 flags = 0, s32 wrap = 0,
                                    f32 sx = 1.0f, f32 sy = 1.0f) {
    std::vector<FontRenderMap_t> maps(400);
    // FontDrawText must write the count even when it refuses a string, and it still returns 0
    // then. The -7 exposes a count left alone, as resize would throw on the huge size_t it
    // becomes.
    s32 n = -7;
    EXPECT_EQ(FontDrawText(f, s.c_str(), flags, wrap, maps.data(), &n, sx, sy), 0u);
    maps.resize(size_t(n));
    return maps;
}

using FontLayout = FontTest;

// A advances 10 and the pair takes 2 off, so B lands at 8. FontGetTextWidth applies the same pair:
// 10 - 2 + 10 = 18.
TEST_F(FontLayout, KerningPairMovesTheNextGlyphUnlessTurnedOff) {
    mkfont::Font f = SmallFont({{'A', 10}, {'B', 10}});
    f.hasKern = true;
    f.kerns = {{'A', 'B', -2}};
    Added a{Encoded(f)};
    AddFont(a);
    auto maps = Layout(a.font, "AB");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].x, 8);
    EXPECT_EQ(Layout(a.font, "AB", FONT_LAYOUT_NOKERN)[1].x, 10);
    EXPECT_EQ(FontGetTextWidth(a.font, "AB", 0), 18);
    FontDestroyFont(a.font);
}

// The 400 maps in Layout leave room for 355, so the empty result comes from the length limit and
// not from the buffer.
TEST_F(FontLayout, StringsOf355OrMoreAreRefusedWithNoMaps) {
    Added a{Encoded(SmallFont({{'a', 1}}))};
    AddFont(a);
    EXPECT_EQ(Layout(a.font, std::string(354, 'a')).size(), 354u);
    // The count starts from zero: the previous string is not drawn again.
    EXPECT_EQ(Layout(a.font, std::string(355, 'a')).size(), 0u);
    FontDestroyFont(a.font);
}

// With advance 30 and wrap 100 the fourth glyph starts at 90 and is kept although it ends at 120.
// Only the fifth, whose pen is already past 100, moves down, by the descent of 12.
TEST_F(FontLayout, WrapCheckIsMadeBeforeEachCharacter) {
    Added a{Encoded(SmallFont({{'w', 30}}, 12))};
    AddFont(a);
    auto maps = Layout(a.font, "wwwwww", 0, 100);
    ASSERT_EQ(maps.size(), 6u);
    EXPECT_EQ(maps[3].x, 90);
    EXPECT_EQ(maps[3].y, 0);
    EXPECT_EQ(maps[4].x, 0);
    EXPECT_EQ(maps[4].y, 12);
    FontDestroyFont(a.font);
}

TEST_F(FontLayout, AlignmentAndLineFeeds) {
    Added a{Encoded(SmallFont({{'a', 10}, {'b', 11}}, 20))};
    AddFont(a);
    struct Case {
        const char* text;
        u32 flags;
        std::vector<std::pair<s32, s32>> xy;
    } cases[] = {
        {"aab", FONT_LAYOUT_CENTER, {{-15, 0}, {-5, 0}, {5, 0}}}, // width 31: left by 15
        {"aab", FONT_LAYOUT_RIGHT, {{-31, 0}, {-21, 0}, {-11, 0}}},
        {"a\nba", 0, {{0, 0}, {0, 20}, {11, 20}}},
        {"a\nb", FONT_LAYOUT_CENTER, {{-5, 0}, {-5, 20}}},
    };
    // Each line is aligned by its own width: in the last case a is 10 wide and b 11, and half of
    // each comes to 5 in whole numbers.
    for (const Case& c : cases) {
        auto maps = Layout(a.font, c.text, c.flags);
        ASSERT_EQ(maps.size(), c.xy.size()) << c.text;
        for (size_t i = 0; i < maps.size(); i++) {
            EXPECT_EQ(maps[i].x, c.xy[i].first) << c.text << " " << i;
            EXPECT_EQ(maps[i].y, c.xy[i].second) << c.text << " " << i;
        }
    }
    // The widest line counts: 21, 33 and 10 give 33.
    EXPECT_EQ(FontGetTextWidth(a.font, "ab\nbbb\na", 0), 33);
    FontDestroyFont(a.font);
}

TEST_F(FontLayout, ScaledMapsTruncateTowardZero) {
    mkfont::Font f = SmallFont({{'a', 3}});
    f.glyphs[0].xoffset = -1;
    f.glyphs[0].yoffset = 1;
    Added a{Encoded(f)};
    AddFont(a);
    auto maps = Layout(a.font, "aa", 0, 0, 1.5f, 2.5f);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].x, -1); // 0 + -1.5
    EXPECT_EQ(maps[0].y, 2);  // 2.5
    EXPECT_EQ(maps[0].width, 3);
    EXPECT_EQ(maps[0].height, 5);
    // An untruncated pen would give 4.5 - 1.5 = 3, so the 2 shows that the pen is cut to a whole
    // number after the advance.
    EXPECT_EQ(maps[1].x, 2); // pen 4 (4.5 truncated) - 1.5, truncated
    // uWidth stays in sheet texels and is not scaled, unlike width.
    EXPECT_EQ(maps[0].uWidth, 2);
    FontDestroyFont(a.font);
}

TEST_F(FontLayout, FallbacksForMissingHighCodes) {
    Added a{Encoded(SmallFont({{' ', 4}, {'x', 7}, {8482, 9}}))};
    AddFont(a);
    // Bytes are unsigned: 160 falls back to the space, 153 and 132 to 8482.
    auto maps = Layout(a.font, "x\xA0x\x99\x84x");
    ASSERT_EQ(maps.size(), 6u);
    // SmallFont puts glyph i at u = 2 * i on this row, so u tells which glyph was chosen: 0 for
    // the space, 2 for x, 4 for 8482.
    EXPECT_EQ(maps[0].u, 2);
    EXPECT_EQ(maps[1].u, 0); // the space's rectangle
    EXPECT_EQ(maps[2].x, 11);
    EXPECT_EQ(maps[3].u, 4);
    EXPECT_EQ(maps[4].u, 4);
    EXPECT_EQ(maps[5].x, 11 + 7 + 9 + 9);
    // The width skips what it cannot find, with no fallbacks.
    EXPECT_EQ(FontGetTextWidth(a.font, "x\xA0x", 0), 14);
    // A character with no glyph at all is skipped without advancing.
    auto skip = Layout(a.font, "xqx");
    ASSERT_EQ(skip.size(), 2u);
    EXPECT_EQ(skip[1].x, 7);
    FontDestroyFont(a.font);
}

TEST_F(FontLayout, DirectAndSearchedLookups) {
    // Records from the space: direct index; a code below 32 and one above
    // the direct range are found by the search.
    Added a{Encoded(SmallFont({{5, 1}, {' ', 2}, {'!', 3}, {'"', 4}, {200, 5}}))};
    AddFont(a);
    // Each advance is different, so a look-up that lands on a wrong record shows as a wrong width.
    // Code 5 comes first here, so taking record code - 32 would give the space a width of 1.
    EXPECT_EQ(FontGetCharWidth(a.font, 5), 1);
    EXPECT_EQ(FontGetCharWidth(a.font, ' '), 2);
    EXPECT_EQ(FontGetCharWidth(a.font, '"'), 4);
    EXPECT_EQ(FontGetCharWidth(a.font, 200), 5);
    EXPECT_EQ(FontGetCharWidth(a.font, 'A'), 0);
    auto maps = Layout(a.font, "\x05\xC8");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].x, 1);
    FontDestroyFont(a.font);

    Added b{Encoded(SmallFont({{' ', 2}, {'!', 3}, {'"', 4}, {'#', 6}}))};
    // Destroying an object leaves its font registered, as FontsFromAResourceFile shows by removing
    // it afterwards, so this font takes number 1.
    AddFont(b, 1);
    EXPECT_EQ(FontGetCharWidth(b.font, '#'), 6);
    EXPECT_EQ(FontGetDescent(b.font), 10);
    FontDestroyFont(b.font);
}

TEST_F(FontLayout, KerningTableCompactedOncePerObjectKeepingOrder) {
    mkfont::Font f = SmallFont({{'A', 10}, {'B', 10}, {'C', 10}});
    f.hasKern = true;
    f.kerns = {{'A', 'B', 0}, {'A', 'C', -1}, {'A', 'B', -3}, {'B', 'C', 0}, {'A', 'C', -5}};
    Added a{Encoded(f)};
    AddFont(a);
    // pad1 marks the table as compacted: it is 0 after creation and 1 once text has been laid out,
    // so the work waits for the first layout.
    EXPECT_EQ(a.font->pad1, 0);
    EXPECT_EQ(Layout(a.font, "AB")[1].x, 7); // the zero pair is gone: -3
    EXPECT_EQ(Layout(a.font, "AC")[1].x, 9); // first of the two (A, C) pairs
    EXPECT_EQ(a.font->pad1, 1);
    // Five pairs less the two zero ones; the survivors stay in order as (A, C, -1), (A, B, -3),
    // (A, C, -5).
    EXPECT_EQ(BEGet32(a.font->kerntbl), 3u);
    // A 4-byte count, then 8 bytes a pair with the amount at byte 4 of it: 4 + 8 + 4 reads the
    // second survivor.
    EXPECT_EQ(s8(a.font->kerntbl[4 + 8 + 4]), -3);
    EXPECT_EQ(Layout(a.font, "BC")[1].x, 10);
    FontDestroyFont(a.font);
}

TEST_F(FontTest, PalettesBuiltOnFirstFontAndAfterTheLastIsRemoved) {
    Added a{Encoded(SmallFont({{'a', 1}}))};
    Added b{Encoded(SmallFont({{'b', 1}}))};
    // Cleared so that a rebuild shows: the entry checked turns nonzero only if the palette is
    // written again. Entries are 16 bits, so byte 2 is entry 1 and byte 16 is entry 8.
    std::memset(_FontOutsideClut, 0, sizeof(_FontOutsideClut));
    ASSERT_EQ(FontAddFontFromBuffer(nullptr, 0, a.bytes.data(), u32(a.bytes.size())), 0u);
    EXPECT_EQ(BEGet16(_FontOutsideClut + 2), 0x24FF);
    EXPECT_EQ(BEGet16(_FontInsideClut + 16), 0x00FF);
    std::memset(_FontOutsideClut, 0, sizeof(_FontOutsideClut));
    ASSERT_EQ(FontAddFontFromBuffer(nullptr, 1, b.bytes.data(), u32(b.bytes.size())), 0u);
    EXPECT_EQ(BEGet16(_FontOutsideClut + 2), 0); // kept, not rebuilt
    EXPECT_EQ(FontRemoveFont(0), 0u);
    EXPECT_EQ(FontRemoveFont(1), 0u);
    EXPECT_EQ(_FontState.numRefs, 0);
    ASSERT_EQ(FontAddFontFromBuffer(nullptr, 0, a.bytes.data(), u32(a.bytes.size())), 0u);
    EXPECT_EQ(BEGet16(_FontOutsideClut + 2), 0x24FF);
}

TEST_F(FontTest, AnEleventhFontIsRefused) {
    std::vector<mkfont::Bytes> fonts;
    for (int i = 0; i < 11; i++)
        fonts.push_back(Encoded(SmallFont({{'a', 1}})));
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(FontAddFontFromBuffer(nullptr, i, fonts[i].data(), u32(fonts[i].size())), 0u);
    EXPECT_NE(FontAddFontFromBuffer(nullptr, 10, fonts[10].data(), u32(fonts[10].size())), 0u);
    EXPECT_EQ(_FontState.numRefs, 10);
    EXPECT_EQ(FontCreateFont(10), nullptr);
    // A freed node takes the next font.
    EXPECT_EQ(FontRemoveFont(3), 0u);
    EXPECT_EQ(FontAddFontFromBuffer(nullptr, 10, fonts[10].data(), u32(fonts[10].size())), 0u);
}

TEST_F(FontTest, ErrorCodes) {
    FontInitParms_t p{10, 1, 1, 640, 480};
    EXPECT_EQ(FontInit(&p), FONT_ERR_ACTIVE);
    EXPECT_EQ(FontRemoveFont(4), FONT_ERR_NO_FONT);
    EXPECT_EQ(FontCreateFont(4), nullptr);
    // FontCreateFont returns a pointer, so its error code travels through the system module's last
    // error.
    EXPECT_EQ(SysGetLastError(), FONT_ERR_NO_FONT);
    GlibColor4f_t c{0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_EQ(FontSetRenderColor(2, &c), FONT_ERR_COLOR_TYPE);
    EXPECT_EQ(FontSetRenderColor(1, &c), 0u);
    EXPECT_EQ(_FontRenderState.ShadowColor.r, 0.5f);
    SysSetLastErrorFunc(0);
    EXPECT_EQ(FontAddFontFromBuffer(nullptr, 0, nullptr, 100), FONT_ERR_BAD_FONT);

    ASSERT_EQ(FontShutdown(), 0u);
    EXPECT_EQ(FontShutdown(), FONT_ERR_NOT_ACTIVE);
    Added a{Encoded(SmallFont({{'a', 1}}))};
    EXPECT_EQ(FontAddFontFromBuffer(nullptr, 0, a.bytes.data(), u32(a.bytes.size())), FONT_ERR_NOT_ACTIVE);
    EXPECT_EQ(FontRemoveFont(0), FONT_ERR_NOT_ACTIVE);
    EXPECT_EQ(FontOpenFileDevice("x", 44), nullptr);
    EXPECT_EQ(SysGetLastError(), FONT_ERR_NOT_ACTIVE);
    FontRenderMap_t maps[4];
    s32 n = 3;
    EXPECT_EQ(FontDrawText(nullptr, "a", 0, 0, maps, &n, 1, 1), FONT_ERR_NOT_ACTIVE);
    // Started again so that the test ends with the module active, as it began.
    ASSERT_EQ(FontInit(&p), 0u);
}

// Every damaged font is refused with 0x110003 and takes no node.
TEST_F(FontTest, DamagedFontsAreRefused) {
    mkfont::Font base = SmallFont({{'a', 1}, {'b', 2}});
    base.hasKern = true;
    base.kerns = {{'a', 'b', -1}};
    const mkfont::Bytes good = Encoded(base);
    // The words at 24 and 28 hold the offsets of the kerning table and the sheet header, which
    // some cases below need to reach into them.
    const u32 kern = BEGet32(good.data() + 24), shape = BEGet32(good.data() + 28);
    struct Case {
        const char* name;
        // Captureless lambdas convert to this pointer type, so the offsets come as parameters. The
        // kerning count case tests overflow: 0x20000000 pairs of 8 bytes come to 2 to the power
        // 32, which wraps to 0 in 32 bits. The glyph case moves a 2-texel rectangle to 15, so it
        // ends at 17 on a 16-texel sheet.
        void (*damage)(mkfont::Bytes&, u32 kern, u32 shape);
    } cases[] = {
        {"short header", [](mkfont::Bytes& b, u32, u32) { b.resize(20); }},
        {"size past the bytes", [](mkfont::Bytes& b, u32, u32) { BEPut32(b.data() + 4, u32(b.size()) + 1); }},
        {"records past the end", [](mkfont::Bytes& b, u32, u32) { BEPut16(b.data() + 10, 5000); }},
        {"records inside the header", [](mkfont::Bytes& b, u32, u32) { BEPut32(b.data() + 20, 8); }},
        {"kerning count too large", [](mkfont::Bytes& b, u32 k, u32) { BEPut32(b.data() + k, 0x20000000); }},
        {"kerning table past the end",
         [](mkfont::Bytes& b, u32, u32) { BEPut32(b.data() + 24, 0xFFFFFFF0); }},
        {"sheet past the end", [](mkfont::Bytes& b, u32, u32) { BEPut32(b.data() + 28, u32(b.size()) - 8); }},
        {"sheet texels cut",
         [](mkfont::Bytes& b, u32, u32) {
             b.resize(b.size() - 1);
             // The header's size is corrected to the shorter length, so the size check passes and
             // the missing texel itself must be caught.
             BEPut32(b.data() + 4, u32(b.size()));
         }},
        {"sheet larger than its texels", [](mkfont::Bytes& b, u32, u32 s) { BEPut16(b.data() + s + 4, 64); }},
        {"zero-sized sheet", [](mkfont::Bytes& b, u32, u32 s) { BEPut16(b.data() + s + 6, 0); }},
        {"glyph outside the sheet", [](mkfont::Bytes& b, u32, u32) { BEPut16(b.data() + 32 + 4, 15); }},
    };
    for (const Case& c : cases) {
        mkfont::Bytes b = good;
        c.damage(b, kern, shape);
        EXPECT_EQ(FontAddFontFromBuffer(nullptr, 0, b.data(), u32(b.size())), FONT_ERR_BAD_FONT) << c.name;
        EXPECT_EQ(_FontState.numRefs, 0) << c.name;
    }
    // The undamaged bytes are accepted, so each refusal above was due to its damage, and font 0 is
    // still free after them.
    mkfont::Bytes b = good;
    EXPECT_EQ(FontAddFontFromBuffer(nullptr, 0, b.data(), u32(b.size())), 0u);
}

TEST_F(FontTest, FontsFromAResourceFile) {
    std::vector<terf::Entry> entries(2);
    std::string why;
    mkfont::Bytes bad = Encoded(SmallFont({{'a', 1}}));
    BEPut16(bad.data() + 10, 900);
    ASSERT_TRUE(terf::MakeEntry("good", Encoded(SmallFont({{'a', 6}})), 0, &entries[0], &why)) << why;
    ASSERT_TRUE(terf::MakeEntry("bad", bad, 0, &entries[1], &why)) << why;
    terf::Bytes file;
    ASSERT_TRUE(terf::Build(entries, terf::PackOptions{}, &file, &why)) << why;
    ASSERT_TRUE(terf::WriteFile(FontDiscRoot() + "/fonts.dat", file));

    void* res = FontOpenFileDevice("fonts.dat", 44);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(FontAddFont(res, 1), FONT_ERR_BAD_FONT);
    // A refused entry must be unloaded again, while an accepted one stays loaded until
    // FontRemoveFont.
    EXPECT_FALSE(ResIsLoaded(res, 1));
    ASSERT_EQ(FontAddFont(res, 0), 0u);
    EXPECT_TRUE(ResIsLoaded(res, 0));
    PrFont_t* f = FontCreateFont(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FontGetCharWidth(f, 'a'), 6);
    EXPECT_EQ(FontUploadTextures(f, 0), 0u);
    ASSERT_NE(f->LLInfo, nullptr);
    EXPECT_EQ(f->LLInfo->TexObj.format, u32(GX_TF_I4));
    // Object first, then the font, then the file, since removing the font unloads its entry from
    // the open file.
    FontDestroyFont(f);
    EXPECT_EQ(FontRemoveFont(0), 0u);
    EXPECT_FALSE(ResIsLoaded(res, 0));
    EXPECT_EQ(FontCloseFile(res), 0u);
}

} // namespace
