// The mktrack command as a user runs it: tracks written and described, bad
// arguments and refused files answered with a message and exit 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "terflib.h"

namespace {

// Runs the mktrack tool through the shell and checks its exit code and printed text. One run
// writes an oval, whose files are then read back, described and reused as input for the refusals,
// so the writing step has to come first.
struct CommandRun {
    int code;
    std::string out;
};

CommandRun Mktrack(const std::string& args) {
    // popen reads standard output alone, so error messages are merged into it here.
    const std::string cmd = std::string(MKTRACK_TOOL) + " " + args + " 2>&1";
    CommandRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        r.out += buf;
    const int status = pclose(p);
    // pclose gives a wait status, not an exit code. A tool killed by a signal yields -1, so a
    // crash cannot pass for the expected exit 1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(MktrackCommand, WritesDescribesAndRefuses) {
    const std::string dir = ::testing::TempDir() + "mktrack_cli";
    // Clears what an earlier run left, so the files found below come from this one.
    std::filesystem::remove_all(dir);
    CommandRun r = Mktrack("--oval --bank 12 --clockwise -o " + dir + "/oval");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/oval/track.obj"));
    terf::Bytes collisionFile, archive;
    std::string err;
    ASSERT_TRUE(terf::ReadFile(dir + "/oval/tk_collision.dat", &collisionFile, &err)) << err;
    ASSERT_TRUE(terf::Extract(collisionFile, 0, &archive, &err)) << err;
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 4), "BNRY");
    r = Mktrack("info " + dir + "/oval/tk_phys.dat");
    EXPECT_EQ(r.code, 0) << r.out;
    // Slots count from 0, so slot 11 is the twelfth.
    EXPECT_NE(r.out.find("grid slot 11"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("turns right (clockwise)"), std::string::npos) << r.out;

    // A resource file whose entry the game's reader refuses.
    terf::Entry e;
    std::string why;
    // The container accepts 112 zero bytes as an entry; the refusal comes later, when the track
    // itself is read.
    ASSERT_TRUE(terf::MakeEntry("bad", terf::Bytes(112, 0), 0, &e, &why)) << why;
    terf::Bytes file;
    ASSERT_TRUE(terf::Build({e}, terf::PackOptions{}, &file, &why)) << why;
    ASSERT_TRUE(terf::WriteFile(dir + "/bad.dat", file));

    // The last case names an existing file as the output folder, so making the folder fails.
    const struct {
        std::string args, says;
    } bad[] = {
        {"", "usage"},
        {"info " + dir, "is a folder"},
        {"info " + dir + "/missing.dat", "No such file"},
        {"info " + dir + "/oval/tk_phys.dat 3", "entry 3"},
        {"info " + dir + "/oval/tk_phys.dat x", "bad index"},
        {"info " + dir + "/oval/track.obj", "not a resource file"},
        {"info " + dir + "/bad.dat", "refused: no grid slot"},
        {"--oval", "give -o DIR"},
        {"--oval --radius -5 -o " + dir + "/x", "--radius"},
        {"--road \"0,0,100 10,0\" -o " + dir + "/x", "bad corner"},
        {"--oval -o " + dir + "/oval/track.obj", "cannot make the folder"},
    };
    for (const auto& b : bad) {
        r = Mktrack(b.args);
        EXPECT_EQ(r.code, 1) << b.args << ": " << r.out;
        EXPECT_NE(r.out.find(b.says), std::string::npos) << b.args << ": " << r.out;
    }
}
