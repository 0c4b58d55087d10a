// The commands given what a user may give them: a folder, a missing file, a
// header claiming more than its stream can hold. Each prints why and exits 1,
// never aborting and never allocating what the input cannot produce.
#include "types.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the command-line tools through the shell and checks the exit status and printed text of
// each run. RunCommand returns both in a ToolRun, and the ToolInput fixture gives each test its
// own folder, where Write puts input files for the commands to read. Two tests feed in a size
// field claiming 4294967280 bytes: one builds the whole file by hand, the other packs a good
// archive and overwrites four bytes of it.
struct ToolRun {
    // The exit code, or -1 when the command could not be started or did not exit normally.
    int status;
    std::string out; // stdout and stderr
};

ToolRun RunCommand(const std::string& command) {
    ToolRun r{-1, {}};
    // The redirection goes last so that error messages land in the same pipe as normal output.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[256];
    // Reads until the pipe is at its end, so the command can finish writing before pclose waits
    // for it.
    while (size_t n = fread(buf, 1, sizeof buf, p))
        r.out.append(buf, n);
    const int st = pclose(p);
    // A crash cannot pass for the expected 1: death by a signal gives -1 here, or 128 plus the
    // signal number when the shell reports it (134 for an abort).
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class ToolInput : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        // The test name and process id keep tests running side by side out of each other's files.
        // The closing slash lets callers append a bare file name.
        dir = ::testing::TempDir() + "toolinput_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(getpid()) + "/";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::vector<u8>& bytes) {
        // The unnamed stream is closed at the end of this statement, so the bytes are on file
        // before a command opens the path. An existing file of that name is replaced.
        std::ofstream(dir + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return dir + name;
    }
};

TEST_F(ToolInput, AFolderOrAMissingFileIsRefusedByName) {
    const std::string folder = dir + "sub";
    std::filesystem::create_directories(folder);
    // Only the path is formed; the file must not be created.
    const std::string missing = dir + "missing.bin";
    struct Case {
        std::string command, says;
    } cases[] = {
        {std::string(GCMP_TOOL) + " t " + folder, folder + " is a folder"},
        {std::string(GCMP_TOOL) + " d " + folder + " " + dir + "o", folder + " is a folder"},
        {std::string(GCMP_TOOL) + " c -m LZH1 " + folder + " " + dir + "o", folder + " is a folder"},
        {std::string(TERF_TOOL) + " list " + folder, folder + " is a folder"},
        {std::string(TERF_TOOL) + " pack " + dir + "o.terf " + folder, folder + " is a folder"},
        {std::string(TERF_TOOL) + " x " + folder + " 0 " + dir + "o", folder + " is a folder"},
        {std::string(TERF_TOOL) + " verify " + folder, folder + " is a folder"},
        {std::string(VDB_TOOL) + " verify " + folder, folder + " is a folder"},
        {std::string(VDB_TOOL) + " dump " + folder, folder + " is a folder"},
        {std::string(VDB_TOOL) + " build " + folder + " -o " + dir + "o.db", folder + " is a folder"},
        {std::string(GCMP_TOOL) + " t " + missing, missing + ": No such file"},
        {std::string(TERF_TOOL) + " list " + missing, missing + ": No such file"},
        {std::string(VDB_TOOL) + " exec " + missing + " \"delete from 'T'\"", missing + ": No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun r = RunCommand(c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// Decoding is refused before the output is allocated.
TEST_F(ToolInput, HeadersClaimingMoreThanTheStreamHoldsAreRefused) {
    // Appends the highest byte first: 0xFFFFFFF0 goes in as FF FF FF F0.
    auto be32 = [](std::vector<u8>* v, u32 x) {
        for (int s = 24; s >= 0; s -= 8)
            v->push_back(u8(x >> s));
    };
    struct Case {
        const char* codec;
        std::vector<u8> stream;
    } cases[] = {
        {"LZH1", {0x00}},
        {"LZM1", {0x00, 0x81, 0x41, 0x7F, 0x01, 0x00, 0x00}},
        {"RLE1", {0x21, 0x41, 0xFF}},
        {"HUFF", {0x00, 0x00, 0x00, 0x10, 0x00, 0x02, 0x41, 0x42, 0x55}},
        {"NONE", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        // Takes the four codec letters without the terminating zero. The size and the stream
        // follow, so the LZH1 case is a file of 4 + 4 + 1 = 9 bytes.
        std::vector<u8> gcmpFile(c.codec, c.codec + 4);
        be32(&gcmpFile, 0xFFFFFFF0u);
        gcmpFile.insert(gcmpFile.end(), c.stream.begin(), c.stream.end());
        const std::string path = Write("claim.gcmp", gcmpFile);
        for (const char* verb : {" t ", " d "}) {
            // Only "d" is given an output path.
            const std::string out = std::string(verb) == " d " ? " " + dir + "out" : "";
            const ToolRun r = RunCommand(std::string(GCMP_TOOL) + verb + path + out);
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("header claims 4294967280 bytes"), std::string::npos) << r.out;
        }
    }
}

// A resource file whose table claims 4 GB for a 9-byte LZH1 resource.
TEST_F(ToolInput, ResourceClaimingMoreThanItsBytesHoldIsRefused) {
    // One repeated byte compresses well, so pack keeps the entry as LZH1 rather than storing it
    // plain.
    const std::string plain = Write("plain.bin", std::vector<u8>(5000, 'a'));
    const std::string file = dir + "claim.terf";
    ASSERT_EQ(RunCommand(std::string(TERF_TOOL) + " pack " + file + " -m LZH1 " + plain).status, 0);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The "COMP" chunk's first entry: codec, then the uncompressed size.
    const std::string comp = "COMP";
    auto at = std::search(bytes.begin(), bytes.end(), comp.begin(), comp.end());
    // Must stop the test here, since the offset below would otherwise point past the end of the
    // bytes.
    ASSERT_NE(at, bytes.end());
    // Skips the four-letter tag and the four bytes after it, then the four-byte codec: a tag at
    // offset 100 puts the size at 112.
    const size_t size = size_t(at - bytes.begin()) + 8 + 4;
    // Writes FF FF FF F0, highest byte first, which is 4294967280.
    for (int i = 0; i < 4; i++)
        bytes[size + i] = i == 3 ? 0xF0 : 0xFF;
    const std::string crafted = Write("crafted.terf", bytes);
    for (const std::string& args : {" x " + crafted + " 0 " + dir + "out", " verify " + crafted}) {
        const ToolRun r = RunCommand(std::string(TERF_TOOL) + args);
        EXPECT_EQ(r.status, 1) << args << ": " << r.out;
        EXPECT_NE(r.out.find("claims 4294967280 bytes"), std::string::npos) << r.out;
    }
}

// A file the codec would grow is stored as it is.
TEST_F(ToolInput, PackKeepsIncompressibleFilesUncompressed) {
    std::vector<u8> noise(3000);
    // A fixed seed gives the same noise on every run.
    u32 x = 7;
    for (u8& v : noise) {
        x = x * 1103515245u + 12345u;
        // Uses bits 16 to 23 because the low bits of such a generator repeat after short cycles.
        // From seed 7 the first x is 3429651764 and the first byte 108.
        v = u8(x >> 16);
    }
    const std::string file = Write("noise.bin", noise), text = Write("text.bin", std::vector<u8>(3000, 'a'));
    const std::string out = dir + "o.terf";
    ASSERT_EQ(RunCommand(std::string(TERF_TOOL) + " pack " + out + " -m LZH1 " + file + " " + text).status,
              0);
    const ToolRun r = RunCommand(std::string(TERF_TOOL) + " list " + out);
    // Entry 0 has equal packed and unpacked sizes. The match includes the column spacing, so a
    // change to the list layout breaks it.
    EXPECT_NE(r.out.find("0       3000       3000   NONE"), std::string::npos) << r.out;
    // The repetitive second file shows that the requested codec was still applied where it helps.
    EXPECT_NE(r.out.find("LZH1"), std::string::npos) << r.out;
}

TEST_F(ToolInput, HeapStressRefusesWhatItCannotRun) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--seed 1 --ops 99999999999999", "at most 50000000 steps"},
        {"--seed x --ops 10", "usage:"},
        {"--seed 1 --ops 10 --live 0", "usage:"},
        {"--seed 1 --ops 10 --dump", "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // RunCommand has no time limit, so a tool that accepted the huge step count would hold up
        // the test until it finished.
        const ToolRun r = RunCommand(std::string(HEAP_STRESS_TOOL) + " " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}
} // namespace
