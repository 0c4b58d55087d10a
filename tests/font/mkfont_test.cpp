// The font writer: text round trips, the rasteriser on the system font's
// settings, and the command's refusals.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "fonttest.h"

namespace {

// RasterMakesTheSystemFontLayout and some of the refusal cases read this file, so they need the
// DejaVu fonts installed at this path.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// 95 codes from 32 to 126 plus ten single ones make the 105 glyphs expected below, with 126 at
// index 94 and 185 last at 104.
const char* kSystemCodes = "32-126,160,161,169,171,174,176,177,178,179,185";

TEST(MkFont, BuildDumpBuildGivesTheSameBytes) {
    mkfont::Font f = SmallFont({{'a', 3}, {'b', -2}});
    f.flags = 0x4;
    f.hasKern = true;
    // The writer must keep the zero pair, although the engine drops such pairs when it lays out
    // text.
    f.kerns = {{'a', 'b', -1}, {'b', 'a', 0}};
    // Texels are 4-bit, so 15 is the largest value; index 255 is the last texel of the 16 x 16
    // sheet, so a sheet cut short would show.
    f.pixels[17] = 15;
    f.pixels[255] = 7;
    mkfont::Bytes first = Encoded(f), second;
    mkfont::Font back, again;
    std::string why;
    ASSERT_TRUE(mkfont::Decode(first.data(), first.size(), &back, &why)) << why;
    ASSERT_TRUE(mkfont::Parse(mkfont::Dump(back), &again, &why)) << why;
    ASSERT_TRUE(mkfont::Encode(again, &second, &why)) << why;
    EXPECT_EQ(first, second);
    EXPECT_NE(mkfont::Dump(back).find("kern 97 98 -1"), std::string::npos);
}

TEST(MkFont, RasterMakesTheSystemFontLayout) {
    mkfont::RasterParams p;
    p.fontPath = kDejaVu;
    std::string why;
    ASSERT_TRUE(mkfont::ParseCodes(kSystemCodes, &p.codes, &why)) << why;
    p.flags = 0x9;
    mkfont::Font f;
    ASSERT_TRUE(mkfont::Raster(p, &f, &why)) << why;
    mkfont::Bytes b = Encoded(f);
    EXPECT_EQ(b.size(), 12064u);
    EXPECT_EQ(f.glyphs.size(), 105u);
    EXPECT_EQ(FontValidate(b.data(), u32(b.size())), 0u);
    EXPECT_EQ(f.glyphs[0].code, 32u);
    EXPECT_EQ(f.glyphs[94].code, 126u);
    EXPECT_EQ(f.glyphs[104].code, 185u);
}

TEST(MkFont, CommandRefusals) {
    std::string out =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/mkfont-test.fnt";
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {std::string("raster ") + kDejaVu + " --px 14 --codes " + kSystemCodes +
             " --sheet 64x64 --descent 22 -o " + out,
         "do not fit"},
        {std::string("raster ") + kDejaVu + " --px 14 --codes 32-126,70000 --sheet 112x192 --descent 22 -o " +
             out,
         "--codes"},
        {"raster /tmp --px 14 --codes 32 --sheet 8x8 --descent 1 -o " + out, "folder"},
        {"dump /nonexistent/font.fnt", "No such file"},
        {"dump " + std::string(kDejaVu), "exceeds the file"},
        {"build /tmp -o " + out, "folder"},
    };
    for (const Case& c : cases) {
        // Messages may come on stderr, so it is joined to the output that popen reads.
        std::string cmd = std::string(MKFONT_TOOL) + " " + c.args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char buf[256];
        // Read to the end before pclose, which waits for the child: a child blocked on a full pipe
        // would never exit.
        while (size_t n = fread(buf, 1, sizeof buf, p))
            text.append(buf, n);
        int rc = pclose(p);
        EXPECT_EQ(WEXITSTATUS(rc), 1) << c.args;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.args << ": " << text;
    }
}

} // namespace

namespace {

TEST(SystemFont, TheProgramCarriesAValidSystemFont) {
    // Length, flags and glyph count equal those in RasterMakesTheSystemFontLayout, so the built-in
    // font and the rasteriser's expected result have to change together.
    ASSERT_EQ(_FontSystemFontSize, 12064u);
    EXPECT_EQ(FontValidate(_FontSystemFont, _FontSystemFontSize), 0u);
    mkfont::Font f;
    std::string why;
    ASSERT_TRUE(mkfont::Decode(_FontSystemFont, _FontSystemFontSize, &f, &why)) << why;
    EXPECT_EQ(f.signature, "FNTG");
    EXPECT_EQ(f.version, 202u);
    EXPECT_EQ(f.flags, 0x9u);
    EXPECT_EQ(f.descent, 22u);
    EXPECT_FALSE(f.hasKern);
    EXPECT_EQ(f.glyphs.size(), 105u);
}

} // namespace
