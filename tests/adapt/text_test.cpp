// Text layout and fonts: the break rules, scrolling, growing boxes, the
// longest line, the line limit of a fixed box, and an empty font table.
#include "adapttest.h"
#include "terflib.h"

namespace {

constexpr f32 kW = 10.0f; // every glyph's advance
constexpr f32 kD = 10.0f; // the fonts' descent: the line pitch

// Fixture for the layout tests: SetUp starts the host with two fonts, Lay builds one AdaptString
// from p, and the tests read both the string's lines and the sizes the layout wrote back into p.
class Text : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        // Both fonts share a name and differ in height and advance, so a measured width tells
        // which one was picked. The table is written before Start because the host is started on
        // it.
        ASSERT_TRUE(MakeFonts({{"Sans", 12, u32(kW)}, {"Sans", 20, 4}}));
        Start(&rec);
    }
    void TearDown() override {
        // The string was built from the host's font table, so it goes before the host does.
        delete s;
        s = nullptr;
        HostTest::TearDown();
    }
    // Lays text out in a box of `chars` glyphs' width (plus the 4-pixel margin).
    void Lay(const char* text, f32 chars, bool multi = true, KytStringAlignment box = KytStringAlignment_Left,
             int offset = 1, f32 height = 1000.0f, u8 fontHeight = 12) {
        // A test may call Lay several times; the earlier string and its lines are gone after each
        // call.
        delete s;
        // The layout writes results into p, so values left from the previous call must not pass
        // for new ones.
        p = {};
        p.szFontName = const_cast<char*>("Sans");
        p.x0 = 0;
        p.y0 = 0;
        // A box of 5 glyphs is 5 * 10 + 4 = 54 pixels wide.
        p.x1 = chars * kW + 4.0f;
        p.y1 = height + 4.0f;
        p.bMultiline = multi;
        p.eBoxAlignment = box;
        p.fFontHeight = fontHeight;
        p.nLineOffset = offset;
        p.nColour = 0xFF102030;
        p.szString = const_cast<char*>(text);
        s = new AdaptString(adapt->GetOpaque()->m_fonts, &p);
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> l;
        // A blank line has a null pointer in m_astrString; "(none)" keeps it apart from an empty
        // string.
        for (u32 i = 0; i < s->m_uNumLines; ++i)
            l.push_back(s->m_astrString[i] ? s->m_astrString[i] : "(none)");
        return l;
    }
    KytAllocateStringParameters p{};
    AdaptString* s = nullptr;
};

TEST_F(Text, BreakRules) {
    // In "ab cd ef" the first five glyphs fit exactly, yet the line ends at the blank before "cd".
    // "\r\n" ends two lines and so leaves a blank one. Plain blanks before a newline stay, those
    // at the start of the next line go. A two-byte UTF-8 sequence comes out as one byte, and the
    // split literals keep the following letter out of the hex escape.
    const struct {
        const char* text;
        f32 box;
        std::vector<std::string> lines;
    } rows[] = {
        {"abc-def", 5, {"abc-", "def"}},
        {"123-456", 5, {"123-4", "56"}}, // no break after 3
        {"120-456", 5, {"120-", "456"}},
        {"129-456", 5, {"129-", "456"}},
        {"-abcdef", 3, {"-ab", "cde", "f"}}, // a leading '-' is no break point
        {"ab cd ef", 5, {"ab", "cd", "ef"}}, // a full box breaks at its last blank
        {"ab\xC2\xB3"
         "cd ef",
         5,
         {"ab cd", "ef"}}, // 0xB3: a blank that is no break point
        {"ab\r\ncd", 10, {"ab", "(none)", "cd"}},
        {"ab   \n  cd", 10, {"ab   ", "cd"}},
        {">\xC2\xB3" "a\n\xC2\xB3\xC2\xB3" "b", 10, {"> a", "  b"}}, // fixed blanks indent a row
        {"a\xC3\x84"
         "b",
         10,
         {"a\xC4"
          "b"}},
    };
    for (const auto& r : rows) {
        Lay(r.text, r.box);
        EXPECT_EQ(Lines(), r.lines) << r.text;
    }
}

TEST_F(Text, ScrollKeepsLinesFromTheOffset) {
    // The offset counts lines from 1, so 3 skips "a" and "b". nMaxScroll still counts the text's
    // four lines, while the height covers the two kept: 20, or 24 with the margin.
    Lay("a\nb\nc\nd", 10, true, KytStringAlignment_Left, 3);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(p.nMaxScroll, 4);
    EXPECT_EQ(p.fTextHeight, 2 * kD);
    EXPECT_EQ(p.y1, 2 * kD + 4.0f) << "a growing box is as tall as its lines";
}

TEST_F(Text, BoxesGrowToTheText) {
    Lay("a much longer line than the box", 3, false, KytStringAlignment_Left);
    EXPECT_EQ(Lines(), std::vector<std::string>{"a much longer line than the box"})
        << "a single line never wraps";
    // The text has 31 glyphs, 310 pixels, so the box goes from 34 to 314.
    EXPECT_EQ(p.fTextWidth, 31 * kW);
    EXPECT_EQ(p.fStrLen, 31 * kW);
    EXPECT_EQ(p.x1, 31 * kW + 4.0f);
    Lay("fixed", 3, false, KytStringAlignment_None);
    EXPECT_EQ(p.x1, 3 * kW + 4.0f) << "a fixed box keeps its size";
    // A fixed multi-line box holds as many lines as its height allows.
    Lay("a\nb\nc\nd\ne", 5, true, KytStringAlignment_None, 1, 35.0f);
    // A height of 35 has room for three whole lines of 10; nMaxScroll still counts five.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p.nMaxScroll, 5);
    EXPECT_EQ(p.y1, 35.0f + 4.0f);
}

TEST_F(Text, ALineEndsAtTheScratchSize) {
    const std::string text(400, 'x');
    // The box is 1000 glyphs wide, so the character limit ends this line and not the width.
    Lay(text.c_str(), 1000, false);
    ASSERT_EQ(s->m_uNumLines, 1);
    EXPECT_EQ(std::string(s->m_astrString[0]).size(), AdaptString::kMaxLineChars);
    // The cut-off rest counts as a second line here, though a single-line string keeps just one.
    EXPECT_EQ(p.nMaxScroll, 2);
}

TEST_F(Text, FontsByNameAndHeightElseTheFirst) {
    Lay("abc", 10, false, KytStringAlignment_Left, 1, 1000, 20);
    EXPECT_EQ(s->m_uFont, 1);
    EXPECT_EQ(p.fTextWidth, 12.0f);
    Lay("abc", 10, false, KytStringAlignment_Left, 1, 1000, 13);
    EXPECT_EQ(s->m_uFont, 0);
    // The colour is unpacked as alpha, red, green, blue from the top byte down: 0xFF102030 gives
    // red 0x10 and full alpha.
    EXPECT_EQ(s->m_color.r, f32(0x10) / 255.0f);
    EXPECT_EQ(s->m_color.a, 1.0f);
}

TEST_F(Text, AnEmptyFontTableLaysOutNothing) {
    // SetUp has already started the host with two fonts, so it is restarted on the new table.
    Stop();
    ASSERT_TRUE(MakeFonts({}));
    Start(&rec);
    EXPECT_EQ(adapt->GetOpaque()->m_fonts.NumFonts(), 0);
    Lay("abc\ndef", 10);
    EXPECT_EQ(s->m_uNumLines, 0);
    EXPECT_EQ(p.nMaxScroll, 0);
    KytMath::ClipTransform_t t = {};
    s->Draw(adapt->GetOpaque()->m_fonts, &t);
}

TEST_F(Text, DamagedFontTablesLoadNoFont) {
    Stop();
    const struct {
        const char* what;
        mkui::Bytes table;
        u32 fonts; // resources after the table
        u16 loaded;
    } rows[] = {
        {"a count past the fonts", {0, 2, 4, 'S', 'a', 'n', 's', 12}, 1, 0},
        {"a name past the table", {0, 1, 9, 'S', 'a', 'n', 's', 12}, 1, 0},
        {"no size", {0, 1, 4, 'S', 'a', 'n', 's'}, 1, 0},
        {"a font that is no font", {0, 1, 4, 'S', 'a', 'n', 's', 12}, 0, 0},
        {"sound", {0, 1, 4, 'S', 'a', 'n', 's', 12}, 1, 1},
    };
    // A good font goes into a file of its own and is read back for its raw bytes, which the rows
    // below reuse.
    ASSERT_TRUE(MakeFonts({{"Sans", 12, 6}}, "ONE.DAT"));
    std::vector<mkui::Font> one;
    mkui::Bytes file;
    std::string why;
    ASSERT_TRUE(terf::ReadFile(AdaptDiscRoot() + "/ONE.DAT", &file));
    ASSERT_TRUE(mkui::ReadFonts(file, &one, &why)) << why;
    for (const auto& r : rows) {
        std::vector<terf::Entry> e(2);
        ASSERT_TRUE(terf::MakeEntry("t", r.table, 0, &e[0], &why));
        // The fonts field works as a switch: 1 stores the good font, 0 stores 64 bytes of 7. The
        // last two rows have the same table, so just this entry decides between them.
        ASSERT_TRUE(terf::MakeEntry("f", r.fonts ? one[0].data : mkui::Bytes(64, 7), 0, &e[1], &why));
        mkui::Bytes out;
        ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why));
        ASSERT_TRUE(terf::WriteFile(AdaptDiscRoot() + "/FONTS.DAT", out));
        // The host is started afresh for each row, after the row's FONTS.DAT is in place.
        Start(&rec);
        EXPECT_EQ(adapt->GetOpaque()->m_fonts.NumFonts(), r.loaded) << r.what;
        Stop();
    }
}

} // namespace
