/*
 * Checks the texture resource writer in two ways: as functions called in the process, and as a
 * command started through the shell. A description becomes bytes, is read back, described again
 * and rebuilt, and the two blocks must be equal, so a field lost on the way shows up as a
 * difference. The command test takes files round the same loop, then judges bad calls by exit
 * status alone. Temporary names carry the process id, so two runs at once do not share files.
 */
#include "gcmphost.h"
#include "textest.h"
#include "toolfile.h"

#include <cstdlib>
#include <fstream>
#include <png.h>
#include <unistd.h>

namespace {

TEST(Mktex, DescriptionsRoundTripToTheSameBytes) {
    ASSERT_TRUE(GCmpHostInit());
    const std::string texts[] = {
        kTwoMaterials,
        "cmmp\nversion 2\nchannels 3 2 1 0\nmaterial a\ntexture RGB565 8 8 codec huff blocks 2\ntexels fill "
        "0x102030ff\nmaterial b\ntexture IA8 4 4 codec lzm1\ntexels fill 0x80808080\n",
        "mmap\nversion 1\nmaterial old\ntexture C4 8 8\ntexels fill 3\npalette IA8 colours 0xffffffff\n",
    };
    for (const std::string& text : texts) {
        const mktex::Bytes first = MakeResource(text);
        mktex::Resource r;
        std::string why;
        ASSERT_TRUE(mktex::Read(first, &r, &why)) << why;
        const mktex::Bytes second = MakeResource(mktex::Describe(r));
        EXPECT_EQ(first, second) << text;
    }
    mktex::Raw1 raw;
    raw.width = raw.height = 4;
    raw.format = 9;
    raw.palFormat = 2;
    raw.frames.push_back(mktex::Frame{mktex::Bytes(32, 1), mktex::Bytes(512, 2)});
    mktex::Raw1 back;
    std::string why;
    ASSERT_TRUE(mktex::ReadRaw1(mktex::BuildRaw1(raw), &back, &why)) << why;
    EXPECT_EQ(mktex::BuildRaw1(back), mktex::BuildRaw1(raw));
}

TEST(Mktex, DescriptionErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "empty"},
        {"tga\n", "line 1"},
        {"mmap\ntexture RGB565 8 8\n", "outside a material"},
        {"mmap\nmaterial a\ntexture RGB999 8 8\n", "line 3"},
        {"mmap\nmaterial a\ntexture RGB565 8 8 codec ipu\n", "codec"},
        {"mmap\nmaterial a\ntexture RGB565 8 8\ntexels hex 0g\n", "bad hex"},
        {"mmap\nmaterial a\ntexture RGB565 8 8\n", "no texels"},
        {"mmap\nmaterial a_name_of_sixteen\ntexture RGB565 8 8\ntexels fill 0\n", "longer than 15"},
        {"mmap\nmaterial a\ntexture RGB565 8 8 blocks 2\ntexels fill 0\n", "CMMP only"},
    };
    for (const Case& c : cases) {
        mktex::Resource r;
        std::string why;
        EXPECT_FALSE(mktex::Parse(c.text, "", &r, &why)) << c.text;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.text << " -> " << why;
    }
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "mktex_" + std::to_string(getpid()) + "_" + name;
}

// Gives the exit status, or -1 when the shell did not end normally. A tool killed by a signal
// yields -1 or the shell's 128 plus the signal number, so it cannot pass for the 1 of a refused
// call.
int RunTool(const std::string& args) {
    const int status = std::system((std::string(MKTEX_TOOL) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fills the picture with one palette index, so a single texel tells which frame it came from. The
// map runs black, red, green, blue, four bytes an entry.
void WritePalettePng(const std::string& path, u8 index) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = 8;
    img.height = 8;
    img.format = PNG_FORMAT_RGBA_COLORMAP;
    img.colormap_entries = 4;
    const u8 map[16] = {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    std::vector<u8> px(64, index);
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, map));
}

TEST(Mktex, CommandsBuildDumpAndRefuse) {
    const std::string desc = Temp("desc.txt"), out = Temp("out.mmap"), dumped = Temp("dumped.txt"),
                      again = Temp("again.mmap"), png0 = Temp("f0.png"), png1 = Temp("f1.png"),
                      raw = Temp("o.raw1");
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the tool opens the file.
    std::ofstream(desc) << kTwoMaterials;
    EXPECT_EQ(RunTool("mmap " + desc + " -o " + out), 0);
    EXPECT_EQ(RunTool("dump " + out + " > " + dumped), 0);
    // RunTool adds its own redirection to /dev/null, which wins over an earlier one and leaves the
    // dump empty. Calling the shell directly keeps the output for the rebuild below.
    EXPECT_EQ(std::system((std::string(MKTEX_TOOL) + " dump " + out + " > " + dumped).c_str()), 0);
    EXPECT_EQ(RunTool("mmap " + dumped + " -o " + again), 0);
    mktex::Bytes a, b;
    std::string why;
    ASSERT_TRUE(toolfile::Read(out, &a, &why));
    ASSERT_TRUE(toolfile::Read(again, &b, &why));
    EXPECT_EQ(a, b);

    WritePalettePng(png0, 1);
    WritePalettePng(png1, 2);
    EXPECT_EQ(RunTool("raw1 -f C8 -p RGB5A3 " + png0 + " " + png1 + " -o " + raw), 0);
    mktex::Bytes r;
    ASSERT_TRUE(toolfile::Read(raw, &r, &why));
    mktex::Raw1 frames;
    ASSERT_TRUE(mktex::ReadRaw1(r, &frames, &why)) << why;
    ASSERT_EQ(frames.frames.size(), 2u);
    EXPECT_EQ(frames.frames[1].texels[0], 2);
    // Entries take two bytes, so index 1 starts at byte 2. The top bit marks an opaque colour and
    // the next five hold red: 1 11111 00000 00000 is 0xFC00.
    EXPECT_EQ(BEGet16(frames.frames[1].palette.data() + 2), 0xFC00); // opaque red in RGB5A3

    // Bad arguments and damaged inputs end with a message and exit 1.
    std::ofstream(Temp("short.mmap")) << "MMAP";
    const std::vector<std::string> bad = {"",
                                          "mmap",
                                          "mmap " + desc,
                                          "mmap /nonexistent -o " + out,
                                          "dump /tmp",
                                          "dump " + Temp("short.mmap"),
                                          "raw1 -f C8 " + png0 + " -o " + raw,
                                          "raw1 -f RGB565 " + desc + " -o " + raw,
                                          "frobnicate"};
    for (const std::string& args : bad)
        EXPECT_EQ(RunTool(args), 1) << args;
}

} // namespace
