// The writers: kytasm's movie resource file and mkui's project and font
// files build, dump and build to the same bytes, and refuse what the host
// could not use.
#include <cstdlib>

#include "adapttest.h"
#include "kytres.h"
#include "terflib.h"

namespace {

// Sample movie shared by several tests, some of which write it to disc as rt.kasm. It mixes solid,
// clamped and line styles, a second chunk, a shape with no content, a bitmap from hex digits and a
// bare sound, so a dump has to carry each of these.
const char kMovie[] = R"(movie rt
characters 5
main { frame { place { depth 1 char 1 } } }
char 1 shape { bounds 0 0 10 10 style solid FF000080 { rect 0 0 10 10 }
               chunk style clamped 3 1 0 0 1 0 0 { tri 0 0 5 0 0 5 } style line 2 00FF00FF { rect 1 1 2 2 } }
char 2 shape
char 3 bitmap { hex "00112233" }
char 4 sound
)";

// The path is text to movie to bytes, then bytes to text and round again. The bytes are compared
// rather than the texts, since a dump may be laid out differently from the source.
TEST(AdaptWriters, MovieResourceFileDumpsToTheSameBytes) {
    kytasm::Movie m;
    std::string why;
    ASSERT_TRUE(kytasm::Assemble(kMovie, &m, &why)) << why;
    ASSERT_EQ(m.assetList.size(), 4u);
    // Assets follow the order of the characters from 1 on, so index 2 is the bitmap, char 3.
    EXPECT_EQ(m.assetList[2].type, 1u);
    std::vector<u8> res, res2;
    ASSERT_TRUE(kytasm::BuildRes(m, &res, &why)) << why;
    std::string text;
    ASSERT_TRUE(kytasm::DumpRes(res, "rt", &text, &why)) << why;
    kytasm::Movie m2;
    ASSERT_TRUE(kytasm::Assemble(text, &m2, &why)) << why << "\n" << text;
    ASSERT_TRUE(kytasm::BuildRes(m2, &res2, &why)) << why;
    EXPECT_EQ(res, res2) << text;
}

TEST(AdaptWriters, RenderUnitsReadBackAsWritten) {
    kytasm::RenderUnit u(2);
    kytasm::RenderStyle s;
    s.rgba = 0x11223344;
    s.tris = {0, 0, 1, 0, 0, 1};
    // Only the second chunk gets a style, so an empty chunk has to survive the round trip too.
    u[1].push_back(s);
    std::vector<u8> b = kytasm::WriteRenderUnit(u);
    // The chunk count takes 2 bytes, each chunk's style count 2 more, the style header 44, and one
    // triangle of six 4-byte floats 24: 74 in all.
    EXPECT_EQ(b.size(), 2u + 2 + 2 + 44 + 24);
    kytasm::RenderUnit back;
    std::string why;
    ASSERT_TRUE(kytasm::ReadRenderUnit(b, &back, &why)) << why;
    EXPECT_EQ(kytasm::WriteRenderUnit(back), b);
    // One byte short cuts the last coordinate, and the reader has to refuse the whole unit.
    b.pop_back();
    EXPECT_FALSE(kytasm::ReadRenderUnit(b, &back, &why));
}

TEST(AdaptWriters, KytasmRefusesBadShapesAndBitmaps) {
    const char* bad[] = {
        "movie x\ncharacters 2\nmain { frame { } }\nchar 1 shape { style dotted { } }\n",
        "movie x\ncharacters 2\nmain { frame { } }\nchar 1 shape { style solid GG0000FF { } }\n",
        "movie x\ncharacters 2\nmain { frame { } }\nchar 1 shape { style solid FF { circle 1 } }\n",
        "movie x\ncharacters 2\nmain { frame { } }\nchar 1 bitmap { jpeg \"a\" }\n",
    };
    for (const char* t : bad) {
        kytasm::Movie m;
        std::string why;
        EXPECT_FALSE(kytasm::Assemble(t, &m, &why)) << t;
    }
    kytasm::Movie m;
    std::string why;
    // Assembling just notes the png's name. The missing file shows in BuildAssets, and BuildRes
    // then refuses the bitmap that never got its data.
    ASSERT_TRUE(kytasm::Assemble(
        "movie x\ncharacters 2\nmain { frame { } }\nchar 1 bitmap { png \"no.png\" }\n", &m, &why));
    EXPECT_FALSE(kytasm::BuildAssets(&m, AdaptDiscRoot(), &why));
    std::vector<u8> res;
    EXPECT_FALSE(kytasm::BuildRes(m, &res, &why)) << "a bitmap without data";
}

TEST(AdaptWriters, ProjectDumpsToTheSameBytes) {
    // BuildProject reads the movie sources from the disc root, so this file has to be there first.
    WriteDiscFile("rt.kasm", kMovie);
    // The description mixes movies given by name, in one and two folders, with one given by its
    // three keys and a resource number.
    const std::string desc = "group \"G1.DAT\" preload 1\nmovie \"Screens/rt\" \"rt.kasm\" preload 2\n"
                             "movie \"a/b/rt\" \"rt.kasm\"\ngroup \"G2.DAT\"\nmovie keys 1 2 3 res 4\n";
    mkui::Project p, back;
    std::map<std::string, mkui::Bytes> files, files2;
    std::string why, text;
    ASSERT_TRUE(mkui::ParseProject(desc, &p, &why)) << why;
    ASSERT_TRUE(mkui::BuildProject(p, AdaptDiscRoot(), &files, &why)) << why;
    EXPECT_EQ(files.count("G1.DAT"), 1u);
    EXPECT_EQ(files.count("G2.DAT"), 0u) << "a group of movies given by keys has no movies to write";
    ASSERT_TRUE(mkui::Dump(files["UI_PROJ2.DAT"], &text, &why)) << why;
    ASSERT_TRUE(mkui::ParseProject(text, &back, &why)) << why;
    ASSERT_TRUE(mkui::BuildProject(back, AdaptDiscRoot(), &files2, &why)) << why;
    // Just the project file is compared: a dump of it names movies by what the file stores, not by
    // their sources.
    EXPECT_EQ(files["UI_PROJ2.DAT"], files2["UI_PROJ2.DAT"]) << text;
    u8 folders = 0;
    // A name's key is checked in the slot matching its folder count: one folder is compared with
    // keys[1], two with keys[2]. The leading "../../" is not counted, so "../../a/b/rt" still
    // reports 2 folders.
    EXPECT_EQ(p.movies[0].keys[1], AdaptProject::HashMovieName("Screens/rt", &folders));
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(p.movies[1].keys[2], AdaptProject::HashMovieName("../../a/b/rt", &folders));
    EXPECT_EQ(folders, 2);
}

TEST(AdaptWriters, ProjectRefusals) {
    // The reason is looked for anywhere in the message, so its other wording may change. "a/Menu"
    // and "A\menu" collide because neither case nor the kind of slash makes a different key. In
    // the last row the word res stands where the third key is expected.
    const struct {
        const char* text;
        const char* reason;
    } bad[] = {
        {"group \"G.DAT\"\nmovie \"menu.kyt\" \"rt.kasm\"\n", "holds a '.'"},
        {"group \"G.DAT\"\nmovie \"a/b/c/menu\" \"rt.kasm\"\n", "more than two folders"},
        {"group \"G.DAT\"\nmovie \"a/Menu\" \"rt.kasm\"\nmovie \"A\\menu\" \"rt.kasm\"\n", "same keys"},
        {"movie \"menu\" \"rt.kasm\"\n", "before any group"},
        {"group \"G.DAT\"\nmovie keys 1 2 res 0\n", "expected a number"},
    };
    for (const auto& b : bad) {
        mkui::Project p;
        std::string why;
        EXPECT_FALSE(mkui::ParseProject(b.text, &p, &why)) << b.text;
        EXPECT_NE(why.find(b.reason), std::string::npos) << why;
    }
}

TEST(AdaptWriters, FontsDumpToTheSameBytes) {
    // A file name of its own keeps this table apart from the FONTS.DAT a host would load.
    ASSERT_TRUE(MakeFonts({{"Sans", 12, 6}, {"Sans", 16, 8}}, "RT_FONTS.DAT"));
    mkui::Bytes file, again;
    ASSERT_TRUE(terf::ReadFile(AdaptDiscRoot() + "/RT_FONTS.DAT", &file));
    std::string text, why;
    ASSERT_TRUE(mkui::Dump(file, &text, &why)) << why;
    std::vector<mkui::Font> fonts;
    ASSERT_TRUE(mkui::ParseFonts(text, ".", &fonts, &why)) << why;
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[1].size, 16);
    ASSERT_TRUE(mkui::BuildFonts(fonts, &again, &why)) << why;
    // Equal bytes mean the glyph data came through the dump as well as the names and sizes.
    EXPECT_EQ(file, again);
}

TEST(AdaptWriters, ToolsRefuseBadArgumentsWithStatusOne) {
    const std::string mkui = MKUI_TOOL, kytasm = KYTASM_TOOL, root = AdaptDiscRoot();
    const std::string cmds[] = {
        mkui + " project " + root + " -o " + root,              // a folder as description
        mkui + " project " + root + "/none.txt -o " + root,     // missing
        mkui + " fonts " + root + "/rt.kasm -o " + root + "/F", // not a font description
        mkui + " dump " + root + "/rt.kasm",                    // not a resource file
        mkui + " frobnicate",                                   // no such command
        kytasm + " dump " + root + "/rt.kasm",                  // not a movie resource file
        kytasm + " " + root + "/self.kasm -o " + root,          // a button that places itself
    };
    // The commands above are just strings so far; the files they name have to exist before the
    // loop runs them.
    WriteDiscFile("rt.kasm", kMovie);
    WriteDiscFile("self.kasm",
                  "movie self characters 2 char 1 button { record 1 1 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 }");
    // On POSIX, system returns a wait status with the exit code in its second byte, so exit code 1
    // reads as 256. A tool killed by a signal, or one the shell can't find, gives another value
    // and fails here. The tools' expected complaints are dropped.
    for (const std::string& c : cmds)
        EXPECT_EQ(std::system((c + " 2>/dev/null").c_str()), 1 << 8) << c;
}

} // namespace
