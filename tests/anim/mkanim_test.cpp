// mkanim as a user runs it: descriptions built, dumped and refused.
#include "animtest.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The status is the tool's exit code, or -1 when the tool could not be started or did not exit by
// itself. No case expects -1, so a crash cannot pass for a refusal.
struct ToolRun {
    int status;
    std::string out;
};

// The command goes through the shell, so args is split at spaces and paths in it must not contain
// any. Error output is joined to standard output, which is how the tests get to see the reasons
// for a refusal.
ToolRun Tool(const std::string& args) {
    ToolRun r{-1, {}};
    FILE* p = popen((std::string(MKANIM_TOOL) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class MkAnim : public ::testing::Test {
  protected:
    std::string m_Dir;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/mkanim-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }
    // The stream is a temporary that closes at the end of its statement, so the text is completely
    // on disk before the path is handed to the tool.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(m_Dir + "/" + name) << text;
        return m_Dir + "/" + name;
    }
};

TEST_F(MkAnim, BuildsDumpsAndPacksContainers) {
    const std::string desc = Write("a.txt", kThreeJoints);
    ToolRun r = Tool("build " + desc + " -o " + m_Dir + "/a.anm");
    ASSERT_EQ(r.status, 0) << r.out;
    r = Tool("dump " + m_Dir + "/a.anm");
    ASSERT_EQ(r.status, 0) << r.out;
    // Each text may appear anywhere in the dump; their order is not checked.
    for (const char* line :
         {"flags 0x0001", "state 1 (0x0001) file 1",
          "  trans to 0x8001 anim 2 from 65535 frames 0..65535 plugin 2",
          "seq 2 frametime 24 flags 0x04 : 0x0001 0xc000 0x0002 0xd001 0x0042 0x0003 0x0000 0x8001",
          "  dof 3 bits 12 mirror 6", "frame 0 joints 3 ext 0x00 hip 0 root 0 0 0 :"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    r = Tool("big --new --cam 252 " + m_Dir + "/a.anm " + m_Dir + "/a.anm -o " + m_Dir + "/big.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    // The same input is packed twice, so its size counts double. The 252 is the size given with
    // --cam, and the fixed part comes to 4 + 252 + 16 + 64 = 336 bytes.
    EXPECT_EQ(std::filesystem::file_size(m_Dir + "/big.bin"),
              4 + 252 + 16 + 64 + 2 * std::filesystem::file_size(m_Dir + "/a.anm"));
    const std::string skel = Write("s.txt", "skel\nid 3\njoint root - 0 0 0\njoint a root 1 0 0\n");
    r = Tool("skel " + skel + " -o " + m_Dir + "/s.skl");
    EXPECT_EQ(r.status, 0) << r.out;
    // Two joints add 2 * 12 + 2 * 20 = 64 bytes after the skeleton structure.
    EXPECT_EQ(std::filesystem::file_size(m_Dir + "/s.skl"), sizeof(CharSkel_t) + 2 * 12 + 2 * 20);
}

TEST_F(MkAnim, BadArgumentsAndInputsExitWithAReason) {
    const std::string good = Write("a.txt", kThreeJoints);
    // This build's result is not checked here; the file serves as the valid input of the case that
    // asks for a camera block.
    Tool("build " + good + " -o " + m_Dir + "/a.anm");
    std::ofstream(m_Dir + "/short.anm") << "0123456789";
    Bytes b = MakeAnim(kThreeJoints);
    // One 32-bit field at byte 8 becomes a huge value while the rest of the file stays well
    // formed, so the refusal has to come from checking that field.
    BEPut32(b.data() + 8, 0x7FFFFFF0);
    std::ofstream(m_Dir + "/bad.anm", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    // The Write calls inside the table run while it is being built, so the input files exist
    // before the loop starts the tool.
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"", "usage"},
        {"build " + m_Dir + " -o " + m_Dir + "/x", "is a folder"},
        {"build " + m_Dir + "/missing.txt -o " + m_Dir + "/x", "No such file"},
        {"build " + Write("b.txt", "joints 2\nframe : 1 2 3\n") + " -o " + m_Dir + "/x", "joints x 3"},
        {"build " + Write("c.txt", "seq 16 0 : 1 2\n") + " -o " + m_Dir + "/x", "must end"},
        {"build " + Write("d.txt", "state 1\nanim 4\n") + " -o " + m_Dir + "/x", "names sequence 4"},
        {"dump " + m_Dir + "/short.anm", "too short"},
        {"dump " + m_Dir + "/bad.anm", "refused"},
        {"big --old --cam 4 " + m_Dir + "/a.anm -o " + m_Dir + "/x", "no camera block"},
        {"big --new " + m_Dir + "/short.anm -o " + m_Dir + "/x", "not an animation file"},
        {"skel " + Write("e.txt", "joint a nobody 0 0 0\n") + " -o " + m_Dir + "/x", "unknown parent"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Tool(c.args);
        // The code must be exactly 1, since Tool reports a crash as -1.
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
}

} // namespace
