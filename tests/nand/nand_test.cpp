/*
 * Exercises a file storage layer that keeps its contents in a host folder with /home, /tmp and
 * /pending inside. Each fixture test gets a new temporary folder, resets the layer, names the
 * folder as its root and only then initialises it; the helpers write, read and list through the
 * layer's own calls. A writer works on a copy that replaces the file at close, and many of the
 * tests probe that promise with injected results, host errors, short writes and power cuts.
 * Asynchronous results come back on another thread through a callback that records them in
 * globals.
 */
#include "nand.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <atomic>
#include <functional>
#include <thread>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class Nand : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/nandtestXXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        NANDHostReset();
        // The root has to be known before NANDInit, since init works on the folder's contents, for
        // example by clearing stale copies from /pending.
        ASSERT_TRUE(NANDHostSetRoot(root.c_str()));
        ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
    }
    void TearDown() override {
        // Outstanding completions are let through first, so that no request is still at work in
        // the folder when it is deleted.
        NANDHostWaitIdle();
        NANDHostReset();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Writes a whole file through the layer.
    s32 Put(const char* name, const std::string& data) {
        // An existing file is accepted so that Put can also rewrite. Opening for writing keeps the
        // old contents, so data shorter than the file would leave the old tail behind it.
        s32 r = NANDCreate(name, 0x30, 0);
        if (r != NAND_RESULT_OK && r != NAND_RESULT_EXISTS) return r;
        NANDFileInfo f;
        if ((r = NANDOpen(name, &f, NAND_ACCESS_WRITE)) != NAND_RESULT_OK) return r;
        r = NANDWrite(&f, data.data(), static_cast<u32>(data.size()));
        s32 c = NANDClose(&f);
        // The handle is closed even when the write failed, and the write's error then takes
        // precedence over the close result. A write that went well returns a byte count, which is
        // not passed on.
        return r < 0 ? r : c;
    }
    // Returns "<missing>" for any failed open, not just for an absent file, so a test that cares
    // about the reason must call NANDOpen itself.
    std::string Get(const char* name) {
        NANDFileInfo f;
        if (NANDOpen(name, &f, NAND_ACCESS_READ) != NAND_RESULT_OK) return "<missing>";
        u32 len = 0;
        NANDGetLength(&f, &len);
        std::string s(len, '\0');
        EXPECT_EQ(NANDRead(&f, s.data(), len), static_cast<s32>(len));
        NANDClose(&f);
        return s;
    }
    // Asks twice: a null buffer yields the number of entries, then a real one receives the names,
    // each ended by a zero and packed one after another.
    std::vector<std::string> List(const char* dir) {
        u32 n = 0;
        EXPECT_EQ(NANDReadDir(dir, nullptr, &n), NAND_RESULT_OK);
        // 64 bytes hold the longest accepted name, 63 characters, and its zero. The extra byte
        // keeps the buffer from being empty when n is 0, as data() might then be null and turn the
        // second call into another count.
        std::vector<char> buf(n * 64 + 1);
        EXPECT_EQ(NANDReadDir(dir, buf.data(), &n), NAND_RESULT_OK);
        std::vector<std::string> out;
        for (const char* p = buf.data(); n-- > 0; p += std::strlen(p) + 1)
            out.push_back(p);
        return out;
    }
    std::string root;
};

TEST_F(Nand, PathsOutsideTheStorageAreRefused) {
    // One link leads to a folder and one to a file, so the checks cover a link in the middle of a
    // path as well as at its end.
    ASSERT_EQ(symlink("/etc", (root + "/home/out").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (root + "/home/pw").c_str()), 0);
    const std::string long64(64, 'a');
    // "/home/" is 6 characters and 57 more make 63, the longest path accepted; the 64-character
    // name is refused for its length alone.
    const std::string long63 = "/home/" + std::string(57, 'b');
    struct Case {
        const char* name;
        std::string path;
        s32 create;
    } cases[] = {
        {"relative", "save.dat", NAND_RESULT_OK},
        {"home", "/home/abs.dat", NAND_RESULT_OK},
        {"tmp", "/tmp/t.dat", NAND_RESULT_OK},
        {"63 chars", long63, NAND_RESULT_OK},
        {"64 chars", long64, NAND_RESULT_INVALID},
        {"dot-dot", "../escape", NAND_RESULT_INVALID},
        {"dot-dot inside", "/home/../tmp/x", NAND_RESULT_INVALID},
        {"other absolute", "/etc/x", NAND_RESULT_INVALID},
        {"root", "/x", NAND_RESULT_INVALID},
        {"pending copies", "/pending/0", NAND_RESULT_INVALID},
        {"through a link", "out/x", NAND_RESULT_INVALID},
        {"empty", "", NAND_RESULT_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NANDCreate(c.path.c_str(), 0x30, 0), c.create);
    }
    NANDFileInfo f;
    EXPECT_EQ(NANDOpen("pw", &f, NAND_ACCESS_READ), NAND_RESULT_INVALID);
    EXPECT_EQ(NANDOpen("out/passwd", &f, NAND_ACCESS_READ), NAND_RESULT_INVALID);
    EXPECT_EQ(NANDDelete("pw"), NAND_RESULT_INVALID);
    NANDStatus st;
    EXPECT_EQ(NANDGetStatus("../../etc/passwd", &st), NAND_RESULT_INVALID);
    EXPECT_EQ(access("/etc/passwd", R_OK), 0); // untouched
}

TEST_F(Nand, FilesRoundTripAndMissingOnesAreReported) {
    ASSERT_EQ(Put("a.dat", "hello"), NAND_RESULT_OK);
    EXPECT_EQ(Get("a.dat"), "hello");
    EXPECT_EQ(Get("/home/a.dat"), "hello");
    EXPECT_EQ(NANDCreate("a.dat", 0x30, 0), NAND_RESULT_EXISTS);
    NANDFileInfo f;
    EXPECT_EQ(NANDOpen("none.dat", &f, NAND_ACCESS_READ), NAND_RESULT_NOEXISTS);
    EXPECT_EQ(NANDDelete("none.dat"), NAND_RESULT_NOEXISTS);
    NANDStatus st;
    EXPECT_EQ(NANDGetStatus("a.dat", &st), NAND_RESULT_OK);
    EXPECT_EQ(NANDGetStatus("none.dat", &st), NAND_RESULT_NOEXISTS);
    // Seek, partial overwrite, read past the end.
    ASSERT_EQ(NANDOpen("a.dat", &f, NAND_ACCESS_RW), NAND_RESULT_OK);
    EXPECT_EQ(NANDSeek(&f, 1, NAND_SEEK_SET), 1);
    // Two bytes written at offset 1 turn "hello" into "hELlo" and leave the length at 5.
    EXPECT_EQ(NANDWrite(&f, "EL", 2), 2);
    EXPECT_EQ(NANDSeek(&f, 0, NAND_SEEK_END), 5);
    // A seek beyond the end is refused and does not move the position. It stays at 5, so the read
    // below gets 0 bytes, which is not an error.
    EXPECT_EQ(NANDSeek(&f, 1, NAND_SEEK_END), NAND_RESULT_INVALID);
    char buf[8];
    EXPECT_EQ(NANDRead(&f, buf, sizeof buf), 0);
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
    EXPECT_EQ(Get("a.dat"), "hELlo");
    // The handle ended with the first close, so closing it again is an error and not a silent
    // success.
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_INVALID);
    EXPECT_EQ(NANDDelete("a.dat"), NAND_RESULT_OK);
    EXPECT_EQ(Get("a.dat"), "<missing>");
}

TEST_F(Nand, WritesReplaceTheFileOnlyAtClose) {
    ASSERT_EQ(Put("s.dat", "old"), NAND_RESULT_OK);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen("s.dat", &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, "new!", 4), 4);
    // Until the close a reader still gets the old contents, and the listing of /home does not show
    // the working copy.
    EXPECT_EQ(Get("s.dat"), "old");
    EXPECT_EQ(List("/home"), std::vector<std::string>{"s.dat"});
    // A failed close keeps the old file and drops the copy.
    NANDHostFailNext(NAND_CALL_CLOSE, NAND_RESULT_CORRUPT);
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_CORRUPT);
    EXPECT_EQ(Get("s.dat"), "old");
    ASSERT_EQ(Put("s.dat", "new!"), NAND_RESULT_OK);
    EXPECT_EQ(Get("s.dat"), "new!");
    u32 n = 99;
    // The folder that holds the copies cannot be listed through the layer, so a program cannot
    // come across them.
    ASSERT_EQ(NANDReadDir("/pending", nullptr, &n), NAND_RESULT_INVALID);
}

TEST_F(Nand, CopiesLeftByACutAreRemovedAtInit) {
    ASSERT_EQ(Put("s.dat", "old"), NAND_RESULT_OK);
    // What a cut leaves: a copy that never replaced its file.
    FILE* stale = std::fopen((root + "/pending/7").c_str(), "wb");
    ASSERT_NE(stale, nullptr);
    std::fputs(std::string(40000, 'x').c_str(), stale);
    std::fclose(stale);
    ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
    EXPECT_NE(access((root + "/pending/7").c_str(), F_OK), 0);
    EXPECT_EQ(Get("s.dat"), "old");
    u32 bytes = 0, inodes = 0;
    ASSERT_EQ(NANDFreeBlocks(&bytes, &inodes), NAND_RESULT_OK);
    // The three bytes of s.dat take one block. Had the 40000-byte copy survived and been counted,
    // more than one block would be missing here.
    EXPECT_EQ(bytes, (NANDHostGetCapacity().homeBlocks - 1) * NAND_FS_BLOCK_SIZE);
}

TEST_F(Nand, TmpFileMovesIntoHome) {
    ASSERT_EQ(Put("/tmp/banner.bin", "B1"), NAND_RESULT_OK);
    EXPECT_EQ(List("/home").size(), 0u);
    // The second argument is the target folder; the file keeps its own name there.
    ASSERT_EQ(NANDMove("/tmp/banner.bin", "/home"), NAND_RESULT_OK);
    EXPECT_EQ(Get("banner.bin"), "B1");
    EXPECT_EQ(List("/tmp").size(), 0u);
    // A second move replaces the file.
    ASSERT_EQ(Put("/tmp/banner.bin", "B2"), NAND_RESULT_OK);
    ASSERT_EQ(NANDMove("/tmp/banner.bin", "/home"), NAND_RESULT_OK);
    EXPECT_EQ(Get("banner.bin"), "B2");
    // The move took the source away, so repeating it finds nothing to move.
    EXPECT_EQ(NANDMove("/tmp/banner.bin", "/home"), NAND_RESULT_NOEXISTS);
    EXPECT_EQ(NANDMove("banner.bin", "/etc"), NAND_RESULT_INVALID);
}

TEST_F(Nand, CapacityIsAnsweredAndEnforced) {
    // The order is home blocks, home entries, blocks of the whole storage, entries of the whole
    // storage.
    NANDHostSetCapacity({4, 3, 6, 5});
    ASSERT_EQ(Put("a", std::string(16385, 'a')), NAND_RESULT_OK); // 2 blocks
    u32 bytes = 0, inodes = 0;
    ASSERT_EQ(NANDFreeBlocks(&bytes, &inodes), NAND_RESULT_OK);
    EXPECT_EQ(bytes, 2 * NAND_FS_BLOCK_SIZE);
    EXPECT_EQ(inodes, 2u);
    // File a has used 2 blocks and 1 entry, which leaves 2 and 2 in home and 4 and 4 overall.
    // Asking for 4 blocks therefore fails only for home, while 5 fails for both. The answer is a
    // set of flags; the call itself still returns OK.
    struct Check {
        u32 blocks, inodes, answer;
    } checks[] = {
        {2, 2, 0},
        {3, 2, NAND_CHECK_HOME_NO_SPACE},
        {2, 3, NAND_CHECK_HOME_NO_INODES},
        {4, 2, NAND_CHECK_HOME_NO_SPACE},
        {5, 2, NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE},
        {5, 5,
         NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_HOME_NO_INODES | NAND_CHECK_SYS_NO_SPACE |
             NAND_CHECK_SYS_NO_INODES},
    };
    for (const Check& c : checks) {
        u32 answer = 99;
        ASSERT_EQ(NANDCheck(c.blocks, c.inodes, &answer), NAND_RESULT_OK);
        EXPECT_EQ(answer, c.answer) << c.blocks << " blocks, " << c.inodes << " inodes";
    }
    // Writes beyond the blocks fail and leave the file as it was.
    ASSERT_EQ(NANDCreate("b", 0x30, 0), NAND_RESULT_OK);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen("b", &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    std::string big(3 * NAND_FS_BLOCK_SIZE, 'b');
    // A write that does not fit is refused whole. It stores nothing, which is why the two-block
    // write after it still finds both free blocks.
    EXPECT_EQ(NANDWrite(&f, big.data(), static_cast<u32>(big.size())), NAND_RESULT_MAXBLOCKS);
    EXPECT_EQ(NANDWrite(&f, big.data(), 2 * NAND_FS_BLOCK_SIZE), static_cast<s32>(2 * NAND_FS_BLOCK_SIZE));
    // Both remaining blocks are now taken, so a single byte more would need a third.
    EXPECT_EQ(NANDWrite(&f, big.data(), 1), NAND_RESULT_MAXBLOCKS);
    // Writes refused for lack of capacity do not spoil the handle, and the two blocks that were
    // stored go into place.
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
    // Entries: home holds 3, the whole storage 5.
    EXPECT_EQ(NANDCreate("c", 0x30, 0), NAND_RESULT_OK);
    // a, b and c fill the three entries of home. x and y then bring the whole storage to five, so
    // z is refused although it is not in home.
    EXPECT_EQ(NANDCreate("d", 0x30, 0), NAND_RESULT_MAXFILES);
    EXPECT_EQ(NANDCreate("/tmp/x", 0x30, 0), NAND_RESULT_OK);
    EXPECT_EQ(NANDCreate("/tmp/y", 0x30, 0), NAND_RESULT_OK);
    EXPECT_EQ(NANDCreate("/tmp/z", 0x30, 0), NAND_RESULT_MAXFILES);
}

TEST_F(Nand, InjectedFaultsAnswerOnceAndShortWritesStoreLess) {
    ASSERT_EQ(Put("a", "abc"), NAND_RESULT_OK);
    // A descriptor of -1 marks a handle that is not open, so the loop closes f only after a case
    // has opened it.
    NANDFileInfo f{-1};
    u32 n = 0;
    NANDStatus st;
    // Each injected result differs from what the call gives by itself, which lets the second run
    // show that the fault is gone. Deleting "none", for example, answers ECC_CRIT first and
    // NOEXISTS after that.
    struct Case {
        NANDHostCall call;
        s32 result;
        std::function<s32()> run;
    } cases[] = {
        {NAND_CALL_CREATE, NAND_RESULT_MAXFILES, [] { return NANDCreate("n", 0x30, 0); }},
        {NAND_CALL_DELETE, NAND_RESULT_ECC_CRIT, [] { return NANDDelete("none"); }},
        {NAND_CALL_OPEN, NAND_RESULT_AUTHENTICATION, [&] { return NANDOpen("a", &f, NAND_ACCESS_READ); }},
        {NAND_CALL_STATUS, NAND_RESULT_FATAL_ERROR, [&] { return NANDGetStatus("a", &st); }},
        {NAND_CALL_READDIR, NAND_RESULT_UNKNOWN, [&] { return NANDReadDir("/home", nullptr, &n); }},
        {NAND_CALL_MOVE, NAND_RESULT_MAXFD, [] { return NANDMove("/tmp/x", "/home"); }},
        {NAND_CALL_FREEBLOCKS, NAND_RESULT_CORRUPT, [&] { return NANDFreeBlocks(&n, &n); }},
        {NAND_CALL_CHECK, NAND_RESULT_EXISTS, [&] { return NANDCheck(1, 1, &n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        NANDHostFailNext(c.call, c.result);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_NE(c.run(), c.result); // once only
        if (f.fd >= 0) NANDClose(&f);
    }
    ASSERT_EQ(NANDOpen("a", &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    NANDHostFailNext(NAND_CALL_WRITE, NAND_RESULT_MAXBLOCKS);
    EXPECT_EQ(NANDWrite(&f, "xyz", 3), NAND_RESULT_MAXBLOCKS);
    // The next write stores 1 of its 3 bytes and returns that count instead of an error, so a
    // caller has to compare the count with what it asked for.
    NANDHostShortWriteNext(1);
    EXPECT_EQ(NANDWrite(&f, "xyz", 3), 1);
    // An incomplete writer never replaces the file.
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_MAXBLOCKS);
    EXPECT_EQ(Get("a"), "abc");
    ASSERT_EQ(NANDOpen("a", &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    EXPECT_EQ(NANDWrite(&f, "x", 1), 1);
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
    // One byte written over "abc" gives "xbc": the working copy starts out with the file's old
    // contents.
    EXPECT_EQ(Get("a"), "xbc");
}

// A host step that fails as a full or over-quota folder fails it answers the
// console's out-of-space result (entries for a create, blocks otherwise);
// any other host failure is an unknown fault. Either way the person running
// the game is told which file failed and why, and the file stays as it was.
TEST_F(Nand, HostFailuresOfAFullFolderAnswerOutOfSpace) {
    NANDFileInfo f{-1};
    // Fails at one of two points. With false it returns the result of the write and leaves f open
    // for the loop to close; with true the write must succeed and the result of the close is
    // returned.
    const auto rewrite = [&](bool failAtClose) {
        EXPECT_EQ(NANDOpen("a", &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
        if (!failAtClose) return NANDWrite(&f, "xyz", 3);
        EXPECT_EQ(NANDWrite(&f, "xyz", 3), 3);
        return NANDClose(&f);
    };
    struct Case {
        NANDHostCall call;
        int err;
        s32 want;
        const char* says;
        std::function<s32()> run;
    } cases[] = {
        {NAND_CALL_CREATE, ENOSPC, NAND_RESULT_MAXFILES, "n: cannot create",
         [] { return NANDCreate("n", 0x30, 0); }},
        {NAND_CALL_CREATE, EIO, NAND_RESULT_UNKNOWN, "n: cannot create",
         [] { return NANDCreate("n", 0x30, 0); }},
        {NAND_CALL_OPEN, ENOSPC, NAND_RESULT_MAXBLOCKS, "a: cannot make its working copy",
         [&] { return NANDOpen("a", &f, NAND_ACCESS_WRITE); }},
        {NAND_CALL_WRITE, ENOSPC, NAND_RESULT_MAXBLOCKS, "a: cannot write", [&] { return rewrite(false); }},
        {NAND_CALL_WRITE, EDQUOT, NAND_RESULT_MAXBLOCKS, "a: cannot write", [&] { return rewrite(false); }},
        {NAND_CALL_WRITE, EIO, NAND_RESULT_UNKNOWN, "a: cannot write", [&] { return rewrite(false); }},
        {NAND_CALL_CLOSE, ENOSPC, NAND_RESULT_MAXBLOCKS, "a: cannot put the written copy in place",
         [&] { return rewrite(true); }},
        {NAND_CALL_MOVE, ENOSPC, NAND_RESULT_MAXBLOCKS, "b.bin: cannot move",
         [] { return NANDMove("/tmp/b.bin", "/home"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.says) + " / " + std::strerror(c.err));
        // The files are put in place before the fault is armed; otherwise one of these calls could
        // use it up in place of the call under test.
        ASSERT_EQ(Put("a", "abc"), NAND_RESULT_OK);
        ASSERT_EQ(Put("/tmp/b.bin", "B"), NAND_RESULT_OK);
        NANDHostFailHostNext(c.call, c.err);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(), c.want);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find(std::strerror(c.err)), std::string::npos) << said;
        if (f.fd >= 0) {
            EXPECT_EQ(NANDClose(&f), c.want) << "a failed write never replaces the file";
        }
        // The state is the same after each case: a keeps its contents, n was not created, and
        // b.bin is still in /tmp with nothing in /home.
        EXPECT_EQ(Get("a"), "abc");
        EXPECT_EQ(Get("n"), "<missing>");
        EXPECT_EQ(Get("/tmp/b.bin"), "B");
        EXPECT_EQ(Get("b.bin"), "<missing>");
    }
}

// The power goes at each step of a rewrite in turn: the file is whole, old or
// new, after every cut, and no copy is left visible.
TEST_F(Nand, PowerCutAtEveryStepLeavesTheOldOrTheNewFile) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_EQ(Put("a", "old contents"), NAND_RESULT_OK);
    auto rewrite = [] {
        NANDFileInfo f{-1};
        NANDOpen("a", &f, NAND_ACCESS_WRITE);
        NANDWrite(&f, "new contents", 12);
        NANDClose(&f);
        NANDCreate("b", 0x30, 0);
        NANDDelete("b");
    };
    // The reset starts the step count again, so it covers the rewrite alone and not the steps of
    // the Put above.
    NANDHostReset();
    rewrite();
    const u32 steps = NANDHostSteps();
    EXPECT_EQ(steps, 4u); // write, close, create, delete
    for (u32 n = 1; n <= steps; ++n) {
        ASSERT_EQ(Put("a", "old contents"), NAND_RESULT_OK);
        // The child has to die by SIGKILL. If the cut did not come, it would reach _Exit(0) and
        // the expectation would fail; _Exit also ends it without running exit handlers or static
        // destructors.
        EXPECT_EXIT(
            {
                NANDHostCutPowerAt(n);
                rewrite();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "")
            << "step " << n;
        ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
        std::string now = Get("a");
        EXPECT_TRUE(now == "old contents" || now == "new contents") << "step " << n << ": " << now;
        u32 num = 0;
        ASSERT_EQ(NANDReadDir("/home", nullptr, &num), NAND_RESULT_OK);
        // The bound leaves room for a and b, so a third entry would mean that a working copy is
        // showing.
        EXPECT_LE(num, 2u);
        // The result is not checked because b may well not exist at this point.
        NANDDelete("b");
    }
}

std::atomic<s32> g_result{1};
std::atomic<int> g_calls{0};
std::atomic<bool> g_onLayerThread{false};
// Not atomic, so it must be set before the first request is made; from then on the callback just
// reads it.
std::thread::id g_main;

// The count is raised last and with release order, so a test that sees the new count through an
// acquire load also sees the result and the thread flag that belong to it.
void Done(s32 result, NANDCommandBlock*) {
    g_onLayerThread = std::this_thread::get_id() != g_main;
    g_result = result;
    g_calls.fetch_add(1, std::memory_order_release);
}

TEST_F(Nand, AsyncCallsCompleteOnTheLayerThreadAndCanBeHeld) {
    g_main = std::this_thread::get_id();
    ASSERT_EQ(Put("a", "abcd"), NAND_RESULT_OK);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen("a", &f, NAND_ACCESS_RW), NAND_RESULT_OK);
    NANDCommandBlock block{};
    char buf[4] = {};
    // Holding the completions keeps both requests queued, so the test can see that no callback
    // runs before it is allowed to.
    NANDHostHoldCompletions(true);
    g_calls = 0;
    // OK means just that the request was accepted. The outcome, here the 4 bytes read, is passed
    // to the callback.
    ASSERT_EQ(NANDReadAsync(&f, buf, 4, Done, &block), NAND_RESULT_OK);
    ASSERT_EQ(NANDWriteAsync(&f, "ef", 2, Done, &block), NAND_RESULT_OK);
    EXPECT_EQ(NANDHostPendingCompletions(), 2u);
    EXPECT_EQ(g_calls.load(), 0);
    NANDHostAllowCompletions(1);
    // Waits for the one completion that was allowed and returns while the second is still held.
    NANDHostWaitIdle();
    EXPECT_EQ(g_calls.load(std::memory_order_acquire), 1);
    EXPECT_EQ(g_result.load(), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_TRUE(g_onLayerThread.load());
    NANDHostHoldCompletions(false);
    NANDHostWaitIdle();
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(g_result.load(), 2);
    ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
    // The requests run in the order they were made: the read moves the position to 4, so the write
    // adds "ef" after "abcd".
    EXPECT_EQ(Get("a"), "abcdef");
    struct Case {
        const char* path;
        s32 result;
    } deletes[] = {{"a", NAND_RESULT_OK}, {"a", NAND_RESULT_NOEXISTS}, {"../a", NAND_RESULT_INVALID}};
    for (const Case& c : deletes) {
        // Even a path that will be refused is accepted at this point, and INVALID arrives through
        // the callback.
        ASSERT_EQ(NANDDeleteAsync(c.path, Done, &block), NAND_RESULT_OK);
        NANDHostWaitIdle();
        EXPECT_EQ(g_result.load(), c.result) << c.path;
    }
}

TEST_F(Nand, BannerIsABigEndianRecord) {
    static NANDBanner banner;
    const u16 title[] = {'T', 'o', 0};
    const u16 comment[] = {0x3042, 0};
    NANDInitBanner(&banner, 16, title, comment);
    // The number 16 takes four bytes with the highest first, so 0x10 comes last. Text follows the
    // same rule: 'T' is 0x0054 and lands in byte 1, and 0x3042 is stored as 0x30, 0x42.
    EXPECT_EQ(std::memcmp(banner.header, "WIBN\0\0\0\x10", 8), 0);
    EXPECT_EQ(banner.title[1], 'T');
    EXPECT_EQ(banner.title[3], 'o');
    EXPECT_EQ(banner.title[5], 0);
    EXPECT_EQ(banner.comment[0], 0x30);
    EXPECT_EQ(banner.comment[1], 0x42);
    // With one icon the record ends where the second icon would start, so that offset must equal
    // the one-icon size.
    EXPECT_EQ(reinterpret_cast<u8*>(&banner.iconTexture[1]) - reinterpret_cast<u8*>(&banner),
              static_cast<long>(NAND_BANNER_SIZE_ONE_ICON));
}

TEST(NandRoot, AFolderThatCannotBeMadeIsRefused) {
    EXPECT_FALSE(NANDHostSetRoot(""));
    // Folders cannot be created under /proc, whatever rights the process has, so this failure does
    // not depend on who runs the test.
    EXPECT_FALSE(NANDHostSetRoot("/proc/self/nonexistent/deeper"));
}

} // namespace
