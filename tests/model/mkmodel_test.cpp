// The mkmodel writer: descriptions round-trip to the same bytes, the
// display-list encoder writes the host core's commands, and the command
// refuses bad arguments and damaged files with a message.
#include "modeltest.h"
#include "toolfile.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// Tests the model writer through its library and its command. RoundTrip reads built bytes into a
// Model, describes it as text and builds that text again, so a difference in the bytes means that
// a step on the way lost something. Other tests compare an encoded display list with expected
// bytes, look for the right message for a bad description, and run the tool through the shell on
// temporary files. The command test hands files from one step to the next, so its build, dump and
// rebuild must stay in order.
mkmodel::Bytes RoundTrip(const mkmodel::Bytes& first) {
    mkmodel::Model m;
    std::string why;
    EXPECT_TRUE(mkmodel::Read(first, &m, &why)) << why;
    return MakeModel(mkmodel::Describe(m));
}

TEST(Mkmodel, DescriptionsRoundTripToTheSameBytes) {
    ASSERT_TRUE(GCmpHostInit());
    // The short texts reach the corners: an empty chunk before a second with the same id, a chunk
    // of another version, an empty curve block, a skeleton inside Inst. The text at index 2 is
    // used again below, so additions belong at the end.
    const std::string texts[] = {
        kFullModel,
        "model\nchunk Anim empty\nchunk Anim\nhex 00ff\nchunk Geom version 1\nflags 16\n",
        // Curve blocks as statements: both segment kinds, the loop bit, a texture index.
        "model\nchunk Info\nname x\nchunk Acam\nblock cam tex 2\nchannel tx hermite 0 0.5 loop\n"
        "seg 0 1 3 0 0 0 0 0\nseg 0 0 0 0.25 1 2 3 4\nchannel rz bezier 0 1\n"
        "seg 0 0 0 0 1 0 1 0 0 0 90 0 0\nblock empty\n",
        // A direct attribute keeps its list as bytes; an empty patch list stays.
        "model\nchunk Geom\nchannel attr 9 stride 12 cnt 1 type 4 desc 1 data f32 1 2 3 4 5 6 7 8 9\n"
        "channel attr 13 stride 2 cnt 1 type 0 desc 2 data u8 1 2 3 4 5 6\npatch\n"
        "batch channels 0 2 fmtdesc 3 targets 1 matrixchannel 2\ntris 0 1 2\n",
        "model export 3 format 4 platform 5\nchunk Inst\nskeleton\nchunk Skel\n"
        "bone a 1 2 3 -1 1 4 5 6 scale 1 2 3\n",
    };
    for (const std::string& text : texts) {
        const mkmodel::Bytes first = MakeModel(text);
        EXPECT_EQ(RoundTrip(first), first) << text;
    }
    // The curve chunk dumps as statements, not bytes.
    mkmodel::Model m;
    std::string why;
    ASSERT_TRUE(mkmodel::Read(MakeModel(texts[2]), &m, &why)) << why;
    const std::string dump = mkmodel::Describe(m);
    EXPECT_NE(dump.find("channel tx hermite 0 0.5 loop"), std::string::npos) << dump;
    // The round trip alone would not notice a dump in hex, since that rebuilds to the same bytes
    // too.
    EXPECT_EQ(dump.find("hex"), std::string::npos) << dump;
}

TEST(Mkmodel, DisplayListsAreTheHostCoresCommands) {
    mkmodel::Model m;
    std::string why;
    ASSERT_TRUE(mkmodel::Parse("model\nchunk Geom\n"
                               "channel attr 9 stride 6 cnt 1 type 3 desc 3\n"
                               "channel attr 13 stride 2 cnt 1 type 0 desc 2\n"
                               "batch channels 0 2 flags 1\n"
                               "matrix 2 1\nquads 1 2/1 3 4\nstrip 5 6 7\n",
                               &m, &why))
        << why;
    const mkmodel::Batch& b = m.chunks[0].geometry.batches[0];
    // Per vertex: matrix index byte, 16-bit position index, 8-bit texture index.
    const u8 want[] = {0x20, 0, 2, 0, 3, 0x28, 0, 6,    0, 3, 0x80, 0, 4, 0, 0, 1, 1, 3, 0, 2, 2, 0,
                       0,    3, 3, 0, 0, 4,    4, 0x98, 0, 3, 0,    0, 5, 5, 0, 0, 6, 6, 0, 0, 7, 7};
    // The commands take 44 bytes, and zeros fill the list up to the next multiple of 32.
    ASSERT_EQ(b.dl.size(), 64u);
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), b.dl.begin()));
    EXPECT_TRUE(std::all_of(b.dl.begin() + sizeof want, b.dl.end(), [](u8 v) { return v == 0; }));
    // The quad counts as two triangles and the three-vertex strip as one; the vertices are 4 + 3.
    EXPECT_EQ(b.tris, 3);
    EXPECT_EQ(b.verts, 7);
    std::vector<std::string> lines;
    ASSERT_TRUE(mkmodel::DecodeDisplayList(m.chunks[0].geometry, b, &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"matrix 2 1", "quads 1 2/1 3 4", "strip 5 6 7"}));

    // The text before each primitive line is valid, so the line itself must cause the error: 256
    // does not fit the 8-bit index that desc 2 selects, and 10 is out of range for a slot.
    struct Bad {
        const char* prims;
        const char* says;
    } bad[] = {{"tris 256 0 0\n", "8-bit"}, {"matrix 1 10\n", "SLOT"}, {"tris a\n", "bad vertex"}};
    for (const Bad& c : bad) {
        EXPECT_FALSE(
            mkmodel::Parse(std::string("model\nchunk Geom\nchannel attr 9 stride 6 cnt 1 type 3 desc 2\n"
                                       "batch channels 0 1\n") +
                               c.prims,
                           &m, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

TEST(Mkmodel, DescriptionErrorsNameTheirLine) {
    // The cluster case checks the reported number itself, as its statement is the third line of
    // the text. The bone name has 17 characters, one more than is allowed.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "empty"},
        {"chunk Info\n", "first statement"},
        {"model\nname x\n", "before the first chunk"},
        {"model\nchunk Inf\n", "four characters"},
        {"model\nchunk Geom\nbatch channels 0 4\ntris 0 1 2\n", "past the geometry's channels"},
        {"model\nchunk Skel\nbone abcdefghijklmnopq 0 0 0 0 0 0 0 0\n", "longer than 16"},
        {"model\nchunk Text\nmmap\n", "without 'end'"},
        {"model\nchunk Swap\nstate x\n", "before a 'node'"},
        {"model\nchunk Clst\ncluster 1 2\n", "line 3"},
        {"model\nchunk Geom\ntris 0 1 2\n", "before a 'batch'"},
        {"model\nchunk Info\nlight 0\n", "not a statement"},
    };
    for (const Case& c : cases) {
        mkmodel::Model m;
        std::string why;
        EXPECT_FALSE(mkmodel::Parse(c.text, &m, &why)) << c.text;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.text << " -> " << why;
    }
}

std::string Temp(const std::string& name) {
    // The process id keeps test runs that share a temporary directory from overwriting each
    // other's files.
    return ::testing::TempDir() + "mkmodel_" + std::to_string(::getpid()) + "_" + name;
}

int RunTool(const std::string& args) {
    const int status = std::system((std::string(MKMODEL_TOOL) + " " + args + " >/dev/null 2>&1").c_str());
    // -1 stands for a command that did not exit normally; it equals neither 0 nor 1, so it fails
    // either expectation.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Mkmodel, CommandsBuildDumpAndRefuse) {
    const std::string desc = Temp("desc.txt"), out = Temp("out.mdl"), dumped = Temp("dumped.txt"),
                      again = Temp("again.mdl");
    // The unnamed stream closes at the end of the statement, so the text is written out before the
    // tool opens the file.
    std::ofstream(desc) << kFullModel;
    EXPECT_EQ(RunTool("build " + desc + " -o " + out), 0);
    // This bypasses RunTool, which throws away standard output, where the dump is written.
    EXPECT_EQ(std::system((std::string(MKMODEL_TOOL) + " dump " + out + " > " + dumped).c_str()), 0);
    EXPECT_EQ(RunTool("build " + dumped + " -o " + again), 0);
    mkmodel::Bytes a, b;
    std::string why;
    ASSERT_TRUE(toolfile::Read(out, &a, &why));
    ASSERT_TRUE(toolfile::Read(again, &b, &why));
    EXPECT_EQ(a, b);

    // Damaged files: short, a size claiming 4 GB, a chunk past the end, relocated.
    mkmodel::Bytes huge = a, past = a, relocated = a;
    BEPut32(&huge[4], 0xFFFFFFFF);
    // The first chunk's header starts at 16, and its length is 8 bytes in.
    BEPut32(&past[16 + 8], 0x7FFFFFFF);
    // Byte 15 is the relocated flag; a file that has it set is refused, whatever its offsets hold.
    relocated[15] = 1;
    const std::pair<std::string, mkmodel::Bytes> files[] = {{"short.mdl", mkmodel::Bytes(10, 0)},
                                                            {"huge.mdl", huge},
                                                            {"past.mdl", past},
                                                            {"reloc.mdl", relocated}};
    // Besides missing arguments and unreadable paths, the list passes a built model where a text
    // description belongs.
    std::vector<std::string> bad = {"",
                                    "build",
                                    "build " + desc,
                                    "build /nonexistent -o " + out,
                                    "dump /tmp",
                                    "build " + out + " -o " + again,
                                    "frobnicate"};
    for (const auto& f : files) {
        std::ofstream(Temp(f.first), std::ios::binary)
            .write(reinterpret_cast<const char*>(f.second.data()), std::streamsize(f.second.size()));
        bad.push_back("dump " + Temp(f.first));
    }
    // Exactly 1 is expected, so a crash does not pass for a refusal.
    for (const std::string& args : bad)
        EXPECT_EQ(RunTool(args), 1) << args;
}

} // namespace
