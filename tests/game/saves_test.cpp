// Save storage on flash and the save profiles, over a temporary storage
// folder: translations, polling, counts, space, banner, listing; the profile
// operations, their failures, the error screen and power cuts at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "db/dbuserfile.h"
#include "dvd.h"
#include "interface/HomeMenu.h"
#include "memorycard/ProfileManager.h"
#include "memorycard/memorycard.h"
#include "nand.h"
#include "racedoubles.h"
#include "os.h"
#include "oshostexit.h"
#include "support.h"
#include "vi.h"

namespace {

// One folder per run holds every storage folder, in memory where the machine
// has it: the flash layer syncs every step, and the power-cut tests take
// thousands of steps (a cut is a killed process, so the page cache survives
// it either way). Death-test children start afresh and are killed before
// their TearDown: they inherit the run's folder through the environment, and
// the process that made it removes it at exit.
const char* const kRunVar = "TORVIK_SAVES_RUN";
pid_t s_RunOwner = 0;
std::string s_Run;

void RemoveRun() {
    if (getpid() == s_RunOwner) std::filesystem::remove_all(s_Run);
}

const std::string& RunDir() {
    if (!s_Run.empty()) return s_Run;
    if (const char* inherited = std::getenv(kRunVar)) return s_Run = inherited;
    char shm[] = "/dev/shm/torvik-saves-XXXXXX";
    char tmp[] = "/tmp/torvik-saves-XXXXXX";
    const char* made = mkdtemp(shm) ? shm : mkdtemp(tmp);
    if (!made) return s_Run = "/tmp";
    s_Run = made;
    s_RunOwner = getpid();
    setenv(kRunVar, made, 1);
    std::atexit(RemoveRun);
    return s_Run;
}
// Made before main, while the process has no thread to race setenv.
[[maybe_unused]] const bool s_RunMade = !RunDir().empty();

// Named after the test: a death test's child runs the test again from its
// start, and must work on the folder its parent then looks at.
std::string MakeTempDir() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir =
        RunDir() + "/saves-" + (t ? std::string(t->test_suite_name()) + "." + t->name() : "none");
    std::replace(dir.begin() + long(RunDir().size()), dir.end(), '/', '_');
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(std::filesystem::create_directories(dir));
    return dir;
}

// `to` becomes a copy of the folder `from`.
void CopyTree(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// A fresh storage folder and a started storage layer.
void FreshStorage(std::string* root) {
    if (root->empty()) *root = MakeTempDir();
    ASSERT_TRUE(NANDHostSetRoot(root->c_str()));
    NANDHostReset();
    MemCInit();
}

s32 WaitFor(s32* result) {
    s32 done;
    while ((done = MemCAsyncPoll(result)) == 0)
        MemCWaitCompletion();
    return done;
}

std::string HostFile(const std::string& root, const std::string& name) {
    std::ifstream in(root + "/home/" + name, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void PutFile(const char* name, const std::string& data) {
    NANDCreate(name, 0x30, 0);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen(name, &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, data.data(), u32(data.size())), s32(data.size()));
    ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
}

// ---------------------------------------------------------------- storage

class Storage : public ::testing::Test {
  protected:
    void SetUp() override {
        gametest::HostUp(gametest::DiscDir());
        FreshStorage(&root);
    }
    void TearDown() override {
        NANDHostReset();
        std::system(("rm -rf " + root).c_str());
    }
    std::string root;
};

TEST_F(Storage, PlatformResultsAreTranslated) {
    PutFile("f", "data");
    const struct {
        s32 platform, game;
    } cases[] = {{-4, -10}, {-5, -10},  {-6, -99},   {-9, -4},    {-10, -10}, {-11, -4},
                 {-12, -3}, {-15, -10}, {-64, -100}, {-128, -10}, {-1, -1},   {-8, -8}};
    for (const auto& c : cases) {
        NANDHostFailNext(NAND_CALL_OPEN, c.platform);
        EXPECT_EQ(MemCAsyncOpen(MEMC_PORT_FLASH, "f", 1, 0, 0), -1);
        s32 r = 0;
        EXPECT_EQ(MemCAsyncPoll(&r), 1);
        EXPECT_EQ(r, c.game) << "platform " << c.platform;
    }
}

TEST_F(Storage, PollAnswersIdleRunningAndFinished) {
    s32 r = 7;
    EXPECT_EQ(MemCAsyncPoll(&r), -1);
    EXPECT_EQ(r, 0);
    PutFile("f", std::string(100, 'x'));
    ASSERT_EQ(MemCAsyncOpen(MEMC_PORT_FLASH, "f", 1, 0, 0), 0);
    EXPECT_EQ(MemCAsyncPoll(&r), 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(MemCGetInfo()->iFileSize, 100);
    char buf[128];
    NANDHostHoldCompletions(true);
    MemCAsyncRead(0, buf, sizeof buf);
    EXPECT_EQ(MemCAsyncPoll(&r), 0);
    EXPECT_EQ(MemCGetInfo()->iError.load(), MEMC_ERROR_BADARG);
    EXPECT_EQ(MemCAsyncPoll(&r), 0);
    NANDHostAllowCompletions(1);
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, 100); // what the file held
    EXPECT_EQ(MemCAsyncPoll(&r), -1);
    MemCAsyncClose(0);
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, 0);
}

TEST_F(Storage, MissingFilesAndFailedWrites) {
    s32 r = 0;
    EXPECT_EQ(MemCAsyncOpen(MEMC_PORT_FLASH, "none", 1, 0, 0), -1);
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, MEMC_ERROR_NOFILE);
    MemCAsyncDelete(MEMC_PORT_FLASH, "none");
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, MEMC_ERROR_NOFILE);

    ASSERT_EQ(MemCAsyncOpen(MEMC_PORT_FLASH, "w", 2, 1, 10), 0);
    EXPECT_EQ(WaitFor(&r), 1);
    NANDHostFailNext(NAND_CALL_WRITE, NAND_RESULT_MAXBLOCKS);
    MemCAsyncWrite(0, "0123456789", 10);
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, MEMC_ERROR_NOSPACE);
    // A write that stores fewer bytes than asked fails too.
    NANDHostShortWriteNext(4);
    MemCAsyncWrite(0, "0123456789", 10);
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, MEMC_ERROR_NOSPACE);
    MemCAsyncClose(0);
    WaitFor(&r);
    EXPECT_EQ(HostFile(root, "w"), ""); // created empty, never half written
}

TEST_F(Storage, CountsFollowCreatesDeletesAndListings) {
    for (int i = 0; i < 30; ++i)
        PutFile(("g" + std::to_string(i)).c_str(), "x");
    MemCEntry_t entries[40];
    s32 r = 0;
    MemCAsyncGetDir(MEMC_PORT_FLASH, "RPKW-37*", entries, 40);
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, 30);
    MemCAsyncGetFreeEntries(MEMC_PORT_FLASH);
    WaitFor(&r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(_MemCCard.uSpaceUsed.load(), 30u * 16384);
    // A created file counts its size in whole blocks; its delete takes them
    // back once, never below 0.
    ASSERT_EQ(MemCAsyncOpen(MEMC_PORT_FLASH, "n", 2, 1, 20000), 0);
    WaitFor(&r);
    const std::string data(20000, 'n');
    MemCAsyncWrite(0, data.data(), 20000);
    WaitFor(&r);
    MemCAsyncClose(0);
    WaitFor(&r);
    EXPECT_EQ(_MemCCard.uNumFiles.load(), 31u);
    EXPECT_EQ(_MemCCard.uSpaceUsed.load(), 30u * 16384 + 32768);
    MemCAsyncDelete(MEMC_PORT_FLASH, "n");
    EXPECT_EQ(WaitFor(&r), 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(_MemCCard.uNumFiles.load(), 30u);
    EXPECT_EQ(_MemCCard.uSpaceUsed.load(), 30u * 16384);
    _MemCCard.uNumFiles = 0;
    _MemCCard.uSpaceUsed = 0;
    MemCAsyncDelete(MEMC_PORT_FLASH, "g0");
    WaitFor(&r);
    EXPECT_EQ(_MemCCard.uNumFiles.load(), 0u);
    EXPECT_EQ(_MemCCard.uSpaceUsed.load(), 0u);
}

TEST_F(Storage, SpaceCheckAsksWholeBlocks) {
    const NANDHostCapacity cap = NANDHostGetCapacity();
    NANDHostSetCapacity({2, 1, 3, 1});
    const struct {
        u32 bytes, files;
        s32 answer;
    } cases[] = {
        {16384, 1, 0},     {29344, 1, 0}, // the banner: 2 blocks
        {32769, 1, 1},                    // 3 blocks: home short, storage fits
        {49153, 1, 1 | 4}, {0, 2, 2 | 8}, {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemCCheckForSpace(MEMC_PORT_FLASH, c.bytes, c.files), c.answer)
            << c.bytes << " " << c.files;
    NANDHostSetCapacity({1, 1, 1, 1});
    EXPECT_EQ(MemCCheckForSpace(MEMC_PORT_FLASH, 29344, 1), 1 | 4);
    NANDHostFailNext(NAND_CALL_CHECK, NAND_RESULT_FATAL_ERROR);
    EXPECT_EQ(MemCCheckForSpace(MEMC_PORT_FLASH, 1, 1), MEMC_ERROR_UNKNOWN);
    NANDHostSetCapacity(cap);
}

TEST_F(Storage, BannerIsWrittenThroughTmpAndReplacedWhole) {
    static const u16 title[] = {'T', 'o', 'r', 'v', 'i', 'k', 0};
    MemCSetupBanner(title, title);
    EXPECT_FALSE(MemCCheckBannerFile());
    ASSERT_TRUE(MemCCreateBannerFile());
    EXPECT_TRUE(MemCCheckBannerFile());
    const std::string banner = HostFile(root, "banner.bin");
    ASSERT_EQ(banner.size(), 29344u);
    EXPECT_EQ(banner.substr(0, 4), "WIBN");
    EXPECT_EQ(banner[32 + 1], 'T'); // title, UTF-16 big-endian
    NANDStatus st;
    EXPECT_EQ(NANDGetStatus("/tmp/banner.bin", &st), NAND_RESULT_NOEXISTS);
    // A stale copy from an earlier cut is no obstacle; a short write is a failure.
    PutFile("/tmp/banner.bin", "stale");
    EXPECT_TRUE(MemCCreateBannerFile());
    NANDHostShortWriteNext(100);
    EXPECT_FALSE(MemCCreateBannerFile());
    EXPECT_EQ(HostFile(root, "banner.bin"), banner);
    // No room: nothing is written.
    NANDHostSetCapacity({1, 256, 1, 4096});
    EXPECT_FALSE(MemCCreateBannerFile());
    // A listing leaves the banner out but counts it.
    NANDHostReset();
    MemCInit();
    MemCEntry_t entries[4];
    s32 r = 0;
    MemCAsyncGetDir(MEMC_PORT_FLASH, "", entries, 4);
    WaitFor(&r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(_MemCCard.uNumFiles.load(), 1u);
    EXPECT_EQ(_MemCCard.uSpaceUsed.load(), 131072u);
}

TEST_F(Storage, ListingReadsNamesSizesAndTimes) {
    // 2001-02-03 04:05:06 in ticks, big-endian at bytes 16-23.
    OSCalendarTime want;
    const OSTime ticks = OSMicrosecondsToTicks(s64(((366 + 31 + 2) * 24 + 4) * 3600 + 5 * 60 + 6) * 1000000);
    OSTicksToCalendarTime(ticks, &want);
    std::string head(32, '\0');
    for (int i = 0; i < 8; ++i)
        head[16 + i] = char(u64(ticks) >> (56 - 8 * i));
    PutFile("RPKW-37Torvik1", head + "rest");
    PutFile("short", "abc");
    MemCEntry_t entries[2];
    s32 r = 0;
    MemCAsyncGetDir(MEMC_PORT_FLASH, "RPKW-37*", entries, 2);
    WaitFor(&r);
    ASSERT_EQ(r, 2);
    for (const MemCEntry_t& e : entries) {
        if (std::string(e.EntryName) != "RPKW-37Torvik1") continue;
        EXPECT_EQ(e.uFileSize, 36u);
        EXPECT_EQ(e._Modify.Year, 2001);
        EXPECT_EQ(e._Modify.Month, 2);
        EXPECT_EQ(e._Modify.Day, 3);
        EXPECT_EQ(e._Modify.Hour, 4);
        EXPECT_EQ(e._Modify.Min, 5);
        EXPECT_EQ(e._Modify.Sec, 6);
        EXPECT_EQ(want.year, 2001);
    }
    // Room for fewer entries than files: the count still covers them all.
    MemCAsyncGetDir(MEMC_PORT_FLASH, "RPKW-37*", entries, 1);
    WaitFor(&r);
    EXPECT_EQ(r, 2);
}

TEST_F(Storage, OnceOnlyOperationsAnswerAtOnce) {
    const struct {
        std::function<void()> start;
        s32 answer;
    } cases[] = {
        {[] { MemCAsyncProbe(MEMC_PORT_FLASH); }, MEMC_TYPE_FLASH},
        {[] { MemCAsyncFormat(MEMC_PORT_FLASH); }, MEMC_ERROR_BADARG},
        {[] { MemCAsyncMount(MEMC_PORT_FLASH); }, 0},
        {[] { MemCAsyncMountAlt(MEMC_PORT_FLASH, "x"); }, 0},
        {[] { MemCAsyncCheck(MEMC_PORT_FLASH); }, 0},
        {[] { MemCAsyncSetSysInfo(0, nullptr); }, 0},
        {[] { MemCAsyncFlush(0); }, 0},
    };
    for (const auto& c : cases) {
        c.start();
        s32 r = 1234;
        EXPECT_EQ(MemCAsyncPoll(&r), 1);
        EXPECT_EQ(r, c.answer);
    }
    char name[8];
    MemCFormatPort(MEMC_PORT_FLASH, name, sizeof name);
    EXPECT_STREQ(name, "system ");
}

// ---------------------------------------------------------------- staging cache

// One whole operation: started, then polled to its end.
s32 RunOp(const std::function<void()>& start) {
    start();
    s32 r = 0;
    while (MemCAsyncPoll(&r) == 0)
        MemCWaitCompletion();
    return r;
}

std::string Pattern(size_t n) {
    std::string data(n, 0);
    for (size_t i = 0; i < n; i++)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    return data;
}

// A file written through the cache in pieces of `piece` bytes: each full
// block is one platform write (a piece past a block goes on at the poll
// after it), the flush writes the filled part.
void CachedWrite(const char* name, const std::string& data, u32 piece, u32 cache) {
    ASSERT_EQ(RunOp([&] { MemCAsyncOpen(MEMC_PORT_FLASH, name, 2, 1, u32(data.size())); }), 0);
    NANDHostReset();
    for (size_t at = 0; at < data.size(); at += piece) {
        const u32 n = u32(std::min<size_t>(piece, data.size() - at));
        EXPECT_EQ(RunOp([&] { MemCAsyncWrite(0, data.data() + at, n); }), s32(n));
    }
    EXPECT_EQ(NANDHostSteps(), u32(data.size() / cache)) << "full blocks only before the flush";
    EXPECT_EQ(RunOp([] { MemCAsyncFlush(0); }), 0);
    EXPECT_EQ(NANDHostSteps(), u32((data.size() + cache - 1) / cache));
    EXPECT_EQ(RunOp([] { MemCAsyncClose(0); }), 0);
}

// Reads a file through the cache in pieces, asking past its end at the last.
std::string CachedRead(const char* name, u32 piece) {
    EXPECT_EQ(RunOp([&] { MemCAsyncOpen(MEMC_PORT_FLASH, name, 1, 0, 0); }), 0);
    std::string out;
    std::vector<char> buf(piece);
    for (;;) {
        const s32 got = RunOp([&] { MemCAsyncRead(0, buf.data(), piece); });
        if (got <= 0) break;
        out.append(buf.data(), size_t(got));
    }
    RunOp([] { MemCAsyncClose(0); });
    return out;
}

class StagingCache : public Storage {
  protected:
    void TearDown() override {
        MemCSetFileCacheSize(0);
        Storage::TearDown();
    }
};

TEST_F(StagingCache, WritesReadsAndFlushesThroughWholeBlocks) {
    EXPECT_EQ(MemCGetFileCacheSize(), 0) << "the game never sets one";
    MemCSetFileCacheSize(33);
    EXPECT_EQ(MemCGetFileCacheSize(), 0) << "a cache is a multiple of 32 bytes";
    for (u32 cache : {32u, 96u, 16384u}) {
        MemCSetFileCacheSize(s32(cache));
        MemCInit();
        for (size_t len :
             {size_t(1), size_t(cache - 1), size_t(cache), size_t(cache + 1), size_t(3 * cache + 5)}) {
            for (u32 piece : {u32(len), 7u, cache + 3}) {
                SCOPED_TRACE("cache " + std::to_string(cache) + " length " + std::to_string(len) + " piece " +
                             std::to_string(piece));
                const std::string data = Pattern(len);
                CachedWrite("c", data, piece, cache);
                EXPECT_EQ(HostFile(root, "c"), data);
                for (u32 readPiece : {5u, cache, u32(len + 40)})
                    EXPECT_EQ(CachedRead("c", readPiece), data) << "read piece " << readPiece;
            }
        }
    }
}

using StagingCacheDeathTest = StagingCache;

// The power goes while a write's rest waits in the cache, at each block
// and at the close: the file is its old or its new self.
TEST_F(StagingCacheDeathTest, PowerCutDuringADeferredCopy) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const u32 cache = 96;
    const std::string old = Pattern(200), fresh = Pattern(3 * cache + 43).substr(3);
    const auto write = [&] {
        RunOp([&] { MemCAsyncOpen(MEMC_PORT_FLASH, "c", 2, 0, u32(fresh.size())); });
        RunOp([&] { MemCAsyncWrite(0, fresh.data(), u32(fresh.size())); });
        RunOp([] { MemCAsyncFlush(0); });
        RunOp([] { MemCAsyncClose(0); });
    };
    // Three blocks, the flush of the rest, the close that puts the copy in place.
    for (u32 step = 1; step <= 5; step++) {
        SCOPED_TRACE("power cut at step " + std::to_string(step));
        PutFile("c", old);
        EXPECT_EXIT(
            {
                MemCSetFileCacheSize(s32(cache));
                MemCInit();
                NANDHostCutPowerAt(step);
                write();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        MemCInit(); // drops the copies a cut left
        EXPECT_EQ(HostFile(root, "c"), old) << "a cut before the copy is in place leaves the old file";
    }
    MemCSetFileCacheSize(s32(cache));
    MemCInit();
    NANDHostReset();
    write();
    EXPECT_EQ(NANDHostSteps(), 5u);
    EXPECT_EQ(HostFile(root, "c"), fresh);
}

// ---------------------------------------------------------------- profiles

class Profiles : public gametest::GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        FreshStorage(&root);
        DbUserFileInit();
        ProfileMan.Init();
        ProfileMan.SetPort(MEMC_PORT_FLASH);
        imageSize = DbUserFileGetSize();
    }
    void TearDown() override {
        NANDHostReset();
        std::system(("rm -rf " + root).c_str());
        GameDb::TearDown();
    }
    static u32 Unlocked() { return Count(DbUtilRefFromCode("RDLU")); }
    // Creates a whole save with slot 1 in use and one driver unlock fewer.
    void MakeSave() {
        ProfileMan.CreateNewSaveData();
        ASSERT_EQ(ProfileMan.CheckSaveData(), 0);
        ProfileMan.CreateProfile(1);
        ProfileMan.SelectProfile(1);
        Exec("delete from 'RDLU' where 'DIRD' = 12\n");
        ProfileMan.SetProfileDriver(1, 5);
        ProfileMan.UpdateProfileFiles(1);
    }
    std::string File(const char* name) { return HostFile(root, name); }
    std::string root;
    u32 imageSize = 0;
};

// The save's answer, and which slots are refused, from a whole save with one
// change: sizes, missing pairs, header values and images that do not load.
TEST_F(Profiles, CheckSaveDataTable) {
    ProfileMan.CreateNewSaveData();
    const std::string saved = root + ".whole";
    CopyTree(root, saved);
    const std::string image = File("Profile2.db");
    ASSERT_EQ(image.size(), imageSize);
    std::string garbled = image;
    for (size_t i = garbled.size() / 2; i < garbled.size() / 2 + 16; i++)
        garbled[i] = char(garbled[i] ^ 0x5A);
    auto header = [](s32 dirty, s32 exists, s32 trophies, s32 driver, s32 mate) {
        u8 h[20];
        ProfileManager::PackHeader({dirty, exists, trophies, driver, mate}, h);
        return std::string(reinterpret_cast<char*>(h), 20);
    };
    const std::string missing = "<missing>";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        s32 answer;
        s32 damaged; // the slot refused, -1 none
    } cases[] = {
        {"all", {}, 0, -1},
        {"all without banner", {{"banner.bin", missing}}, -1, -1},
        {"banner empty", {{"banner.bin", ""}}, -1, -1},
        {"slot 1 header missing", {{"Profile1.hdr", missing}}, -1, 1},
        {"slot 0 header missing", {{"Profile0.hdr", missing}}, -1, 0},
        {"slot 3 image missing", {{"Profile3.db", missing}}, -1, 3},
        {"image one byte short", {{"Profile2.db", image.substr(1)}}, -1, 2},
        {"image one byte long", {{"Profile2.db", image + "i"}}, -1, 2},
        {"image emptied", {{"Profile2.db", ""}}, -1, 2},
        {"image garbled at its size", {{"Profile2.db", garbled}}, -1, 2},
        {"header of 32 bytes", {{"Profile3.hdr", std::string(32, 'h')}}, -1, 3},
        {"header emptied", {{"Profile3.hdr", ""}}, -1, 3},
        {"driver out of range", {{"Profile1.hdr", header(0, 1, 0, 65534, -1)}}, -1, 1},
        {"team-mate out of range", {{"Profile1.hdr", header(0, 1, 0, -1, 16777215)}}, -1, 1},
        {"trophies below zero", {{"Profile1.hdr", header(0, 1, -5, -1, -1)}}, -1, 1},
        {"exists flag 2", {{"Profile1.hdr", header(0, 2, 0, -1, -1)}}, -1, 1},
        {"a header with a driver", {{"Profile1.hdr", header(1, 1, 3, 5, 6)}}, 0, -1},
    };
    for (const auto& c : cases) {
        CopyTree(saved, root);
        for (const auto& f : c.files) {
            std::filesystem::remove_all(root + "/home/" + f.first);
            if (f.second != missing) std::ofstream(root + "/home/" + f.first, std::ios::binary) << f.second;
        }
        MemCInit();
        EXPECT_EQ(ProfileMan.CheckSaveData(), c.answer) << c.what;
        for (s32 slot = 0; slot < 4; slot++)
            EXPECT_EQ(ProfileMan.IsProfileDamaged(slot), slot == c.damaged) << c.what << " slot " << slot;
    }
    std::filesystem::remove_all(root + "/home");
    std::filesystem::create_directories(root + "/home");
    MemCInit();
    EXPECT_EQ(ProfileMan.CheckSaveData(), 1) << "nothing";
    PutFile("banner.bin", "b");
    EXPECT_EQ(ProfileMan.CheckSaveData(), -1) << "banner alone";
    std::filesystem::remove_all(saved);
    // The size a save needs: four slots and the banner.
    EXPECT_EQ(ProfileMan.GetSizeOfSaveFile(), ((imageSize + 16383) / 16384 * 16384 + 16384) * 4 + 32768);
}

// The check tries each image without loading it: the game's tables stay as
// they were, and no image changes how the next one is judged. Here the table
// list is itself a save table and the images carry a name more in it (a
// table none of them holds) and the driver unlock the game has since lost: a
// check that loaded an image would leave its unlocks standing, refuse the
// images after it and could not put the game's tables back.
TEST_F(Profiles, CheckingTheSaveLeavesTheGameTablesAsTheyWere) {
    ProfileMan.CreateNewSaveData();
    for (s32 slot = 0; slot < 4; slot++)
        ProfileMan.CreateProfile(slot);
    const u32 shipped = Unlocked();
    for (const char* name : {"STAB", "ENON"})
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "insert into 'BATS' set 'CRCI' = 1 and 'MANT' = \x88\n", name),
                  VDB_ERROR_NONE);
    for (s32 slot = 0; slot < 4; slot++)
        ProfileMan.UpdateProfileFiles(slot);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "delete from 'BATS' where 'MANT' = \x88\n", "ENON"),
              VDB_ERROR_NONE);
    Exec("delete from 'RDLU' where 'DIRD' = 12\n");
    const u32 crc = DbUserFileCalculateCRC(DbUserFileGetFile(), 0);
    EXPECT_EQ(ProfileMan.CheckSaveData(), 0);
    for (s32 slot = 0; slot < 4; slot++)
        EXPECT_FALSE(ProfileMan.IsProfileDamaged(slot)) << slot;
    EXPECT_EQ(Unlocked(), shipped - 1);
    EXPECT_EQ(DbUserFileCalculateCRC(DbUserFileGetFile(), 0), crc);
}

// A slot whose header says it is empty must hold the shipped save tables:
// the game's data file is read for them once a check, however many slots say
// so, and when it cannot be read no image passes as an empty slot's, so a
// header saying empty beside progress is damage, never a slot to write over.
TEST_F(Profiles, EmptySlotsAreCheckedAgainstTheShippedTablesReadOnce) {
    MakeSave();
    const u32 dbLength = u32(std::filesystem::file_size(gametest::DiscDir() + "/torvik.db"));
    auto shippedReads = [&] {
        DVDHostClearReadLog();
        EXPECT_EQ(ProfileMan.CheckSaveData(), 0);
        static DVDHostReadRecord log[DVD_HOST_READ_LOG_MAX];
        const u32 n = DVDHostGetReadLog(log, DVD_HOST_READ_LOG_MAX);
        return u32(std::count_if(log, log + n,
                                 [&](const DVDHostReadRecord& r) { return r.fileLength == dbLength; }));
    };
    const u32 threeEmpty = shippedReads();
    ProfileMan.CreateProfile(0);
    ProfileMan.CreateProfile(2);
    const u32 oneEmpty = shippedReads();
    EXPECT_GT(oneEmpty, 0u);
    EXPECT_EQ(threeEmpty, oneEmpty);
    std::string header = File("Profile1.hdr");
    ASSERT_EQ(header[7], 1);
    header[7] = 0;
    PutFile("Profile1.hdr", header);
    const std::string noDisc = root + ".nodisc";
    std::filesystem::create_directories(noDisc);
    ASSERT_TRUE(DVDHostSetRoot(noDisc.c_str()));
    const s32 status = ProfileMan.CheckSaveData();
    ASSERT_TRUE(DVDHostSetRoot(gametest::DiscDir().c_str()));
    std::filesystem::remove_all(noDisc);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(ProfileMan.IsProfileDamaged(1));
    EXPECT_FALSE(ProfileMan.IsProfileDamaged(0));
}

// Profiles written and read through a staging cache are the bytes written
// without one, and load the same tables.
TEST_F(Profiles, RoundTripThroughTheStagingCache) {
    const u32 shipped = Unlocked();
    MakeSave();
    const std::string image = File("Profile1.db"), header = File("Profile1.hdr");
    for (s32 cache : {96, 16384}) {
        SCOPED_TRACE(cache);
        MemCSetFileCacheSize(cache);
        MemCInit();
        ProfileMan.SetProfileDriver(1, 9);
        ProfileMan.SetProfileDriver(1, 5);
        ProfileMan.UpdateProfileFiles(1);
        EXPECT_EQ(File("Profile1.db"), image);
        EXPECT_EQ(File("Profile1.hdr"), header);
        ProfileMan.SelectProfile(0);
        ProfileMan.SelectProfile(1);
        EXPECT_EQ(Unlocked(), shipped - 1);
        EXPECT_EQ(ProfileMan.CheckSaveData(), 0);
        MemCSetFileCacheSize(0);
    }
}

TEST_F(Profiles, SettersMarkOnlyChanges) {
    const struct {
        void (ProfileManager::*set)(s32, s32);
        s32 (ProfileManager::*get)(s32);
        s32 initial;
    } cases[] = {{&ProfileManager::SetProfileDriver, &ProfileManager::GetProfileDriver, -1},
                 {&ProfileManager::SetProfileTeammate, &ProfileManager::GetProfileTeammate, -1},
                 {&ProfileManager::SetProfileNumTrophies, &ProfileManager::GetProfileNumTrophies, 0}};
    ProfileMan.CreateNewSaveData();
    ProfileMan.SelectProfile(2);
    for (const auto& c : cases) {
        ProfileMan.UpdateProfileFiles(2);
        EXPECT_FALSE(ProfileMan.ProfileIsDirty(2));
        (ProfileMan.*c.set)(2, c.initial);
        EXPECT_FALSE(ProfileMan.ProfileIsDirty(2));
        (ProfileMan.*c.set)(2, 9);
        EXPECT_EQ((ProfileMan.*c.get)(2), 9);
        EXPECT_TRUE(ProfileMan.ProfileIsDirty(2));
    }
    // A changed save table makes the profile dirty as well.
    ProfileMan.UpdateProfileFiles(2);
    Exec("delete from 'RDLU' where 'DIRD' = 12\n");
    EXPECT_TRUE(ProfileMan.ProfileIsDirty(2));
    // Slots come from scripts: others are refused.
    for (s32 slot : {-1, 4, 1000}) {
        ProfileMan.SetProfileDriver(slot, 3);
        EXPECT_EQ(ProfileMan.GetProfileDriver(slot), -1);
        EXPECT_FALSE(ProfileMan.DoesProfileExist(slot));
        ProfileMan.SelectProfile(slot);
        ProfileMan.CreateProfile(slot);
        ProfileMan.UpdateProfileFiles(slot);
        ProfileMan.DeleteProfile(slot);
    }
    EXPECT_EQ(ProfileMan.GetActiveProfile(), 2);
    EXPECT_EQ(ProfileMan.CheckSaveData(), 0);
}

TEST_F(Profiles, RoundTrips) {
    const u32 shipped = Unlocked();
    MakeSave();
    EXPECT_FALSE(ProfileMan.ProfileIsDirty(1));
    // Another slot starts from the shipped tables; slot 1 comes back changed.
    ProfileMan.SelectProfile(0);
    EXPECT_EQ(Unlocked(), shipped);
    ProfileMan.SelectProfile(1);
    EXPECT_EQ(Unlocked(), shipped - 1);
    // Headers survive a reload.
    ProfileMan.Init();
    ProfileMan.RefreshHeadersFromSave();
    EXPECT_TRUE(ProfileMan.DoesProfileExist(1));
    EXPECT_FALSE(ProfileMan.DoesProfileExist(0));
    EXPECT_EQ(ProfileMan.GetProfileDriver(1), 5);
    // Header bytes: five big-endian words, dirty flag included.
    const std::string hdr = File("Profile1.hdr");
    ASSERT_EQ(hdr.size(), 20u);
    EXPECT_EQ(hdr.substr(4, 4), std::string("\0\0\0\1", 4));
    EXPECT_EQ(hdr.substr(12, 4), std::string("\0\0\0\5", 4));
    // Delete: the files stay, the slot is empty by its header.
    ProfileMan.DeleteProfile(1);
    EXPECT_EQ(ProfileMan.CheckSaveData(), 0);
    ProfileMan.RefreshHeadersFromSave();
    EXPECT_FALSE(ProfileMan.DoesProfileExist(1));
    ProfileMan.SelectProfile(1);
    EXPECT_EQ(Unlocked(), shipped);
    // The whole save goes. Completions are held until the music has been
    // serviced once, so the wait is seen however fast the flash layer is.
    NANDHostHoldCompletions(true);
    g_RaceLogHook = [](const std::string& line) {
        if (line != "MusicProcess()") return;
        doubles::g.musicProcess++;
        NANDHostHoldCompletions(false);
    };
    ProfileMan.DeleteSaveData();
    EXPECT_EQ(ProfileMan.CheckSaveData(), 1);
    EXPECT_GT(doubles::g.musicProcess, 0); // the music kept playing while it waited
}

// A write runs with the HOME menu off and then puts back the setting it found.
TEST_F(Profiles, WritesRunWithTheHomeMenuOff) {
    MakeSave();
    HomeMenu::CreateInstance();
    for (u8 before : {1, 0}) {
        SCOPED_TRACE(int(before));
        HomeMenu::GetInstance()->EnableHomeMenu(before);
        ProfileMan.SetProfileDriver(1, 7);
        // The write waits on held completions on a thread of its own; the
        // menu is looked at once the write has reached the flash layer. The
        // last call's completion may still be on its way out: it must not
        // count as the write's.
        NANDHostWaitIdle();
        NANDHostHoldCompletions(true);
        std::thread writer([] { ProfileMan.UpdateProfileFiles(1); });
        while (NANDHostPendingCompletions() == 0)
            std::this_thread::yield();
        EXPECT_EQ(HomeMenu::GetInstance()->mIsEnabled, 0);
        NANDHostHoldCompletions(false);
        writer.join();
        EXPECT_FALSE(ProfileMan.ProfileIsDirty(1));
        EXPECT_EQ(HomeMenu::GetInstance()->mIsEnabled, before);
    }
    HomeMenu::DestroyInstance();
}

TEST_F(Profiles, FailedWritesAreReportedAndLeaveTheFiles) {
    MakeSave();
    const std::string image = File("Profile1.db"), header = File("Profile1.hdr");
    const u32 unlocked = Unlocked();
    Exec("delete from 'RDLU' where 'DIRD' = 22\n");
    ASSERT_EQ(Unlocked(), unlocked - 1);
    ProfileMan.SetProfileDriver(1, 6);
    // Image write fails: nothing written, the slot stays dirty and unsaved.
    // (A full storage ends on the error screen: the test above.)
    for (auto fault : std::vector<std::function<void()>>{
             [] { NANDHostFailNext(NAND_CALL_WRITE, NAND_RESULT_ACCESS); },
             [] { NANDHostFailNext(NAND_CALL_WRITE, NAND_RESULT_INVALID); },
             [] { NANDHostFailNext(NAND_CALL_OPEN, NAND_RESULT_ACCESS); },
         }) {
        fault();
        ProfileMan.UpdateProfileFiles(1);
        EXPECT_TRUE(ProfileMan.ProfileIsDirty(1));
        EXPECT_FALSE(DbUserFileGetFile()->bSaved);
        EXPECT_EQ(File("Profile1.db"), image);
        EXPECT_EQ(File("Profile1.hdr"), header);
        NANDHostReset();
    }
    // Header write fails after the image: the slot stays dirty.
    ProfileMan.UpdateProfileFiles(1); // both written: clean
    EXPECT_FALSE(ProfileMan.ProfileIsDirty(1));
    ProfileMan.SetProfileDriver(1, 7);
    NANDHostFailNext(NAND_CALL_CLOSE, NAND_RESULT_ACCESS);
    ProfileMan.UpdateProfileFiles(1); // the image's close fails
    EXPECT_TRUE(ProfileMan.ProfileIsDirty(1));
    // A failed header write in CreateProfile skips the image.
    const std::string image2 = File("Profile2.db");
    NANDHostFailNext(NAND_CALL_WRITE, NAND_RESULT_ACCESS);
    ProfileMan.CreateProfile(2);
    EXPECT_EQ(File("Profile2.hdr").substr(4, 4), std::string("\0\0\0\0", 4));
    EXPECT_EQ(File("Profile2.db"), image2);
    // A fresh save that cannot be completed makes no banner; a full storage
    // shows the error screen (the power is off at once here) and ends it.
    ProfileMan.DeleteSaveData();
    NANDHostSetCapacity({3, 256, 32768, 4096});
    OSHostPressPowerAtField(1);
    ProfileMan.CreateNewSaveData();
    OSHostPressPowerAtField(0);
    EXPECT_TRUE(ProfileMan.HasStorageFailed());
    EXPECT_EQ(OSHostGetExitStatus(), 1);
    OSHostClearExit();
    ProfileMan.Init();
    NANDHostReset();
    EXPECT_FALSE(MemCCheckBannerFile());
    EXPECT_EQ(ProfileMan.CheckSaveData(), -1);
    (void)unlocked;
}

TEST_F(Profiles, FailedSelectLeavesNoTablesOfAnotherSlot) {
    const u32 shipped = Unlocked();
    MakeSave();
    ASSERT_EQ(Unlocked(), shipped - 1);
    // Slot 3's image is unreadable: its tables start as shipped and read as
    // saved, so the next autosave writes the shipped state, not slot 1's.
    PutFile("Profile3.db", std::string(imageSize, 'x'));
    ProfileMan.SelectProfile(3);
    EXPECT_EQ(Unlocked(), shipped);
    EXPECT_TRUE(DbUserFileGetFile()->bSaved);
    EXPECT_EQ(File("Profile3.db"), std::string(imageSize, 'x'));
    NANDHostFailNext(NAND_CALL_OPEN, NAND_RESULT_NOEXISTS);
    ProfileMan.SelectProfile(1);
    EXPECT_EQ(Unlocked(), shipped);
}

// A power cut between a profile's image and its header leaves the header
// behind: loading the profile takes the trophy count from its image, and the
// next save writes the header again. An unreadable image keeps the header's.
TEST_F(Profiles, SelectTakesTheTrophyCountFromTheImage) {
    MakeSave();
    Exec("insert into 'RERT' set 'DIIA' = 3 and 'SMHS' = 0\n");
    Exec("insert into 'RERT' set 'DIIA' = 4 and 'SMHS' = 0\n");
    const s32 trophies = s32(Count(DbUtilRefFromCode("RERT")));
    ProfileMan.SetProfileNumTrophies(1, trophies + 5);
    ProfileMan.UpdateProfileFiles(1);
    ProfileMan.Init();
    ProfileMan.RefreshHeadersFromSave();
    ASSERT_EQ(ProfileMan.GetProfileNumTrophies(1), trophies + 5);
    ProfileMan.SelectProfile(1);
    EXPECT_EQ(ProfileMan.GetProfileNumTrophies(1), trophies);
    EXPECT_TRUE(ProfileMan.ProfileIsDirty(1));
    PutFile("Profile2.db", std::string(imageSize, 'x'));
    ProfileMan.SetProfileNumTrophies(2, 9);
    ProfileMan.SelectProfile(2);
    EXPECT_EQ(ProfileMan.GetProfileNumTrophies(2), 9);
}

TEST_F(Profiles, SpaceChecksReadTheirOwnBits) {
    const u32 blocks = ProfileMan.GetSizeOfSaveFile() / 16384;
    const struct {
        NANDHostCapacity cap;
        u8 homeSpace, homeFiles, userSpace, userFiles;
    } cases[] = {
        {{blocks, 9, blocks, 9}, 1, 1, 1, 1}, {{blocks - 1, 9, blocks, 9}, 0, 1, 1, 1},
        {{blocks, 8, blocks, 9}, 1, 0, 1, 1}, {{blocks, 9, blocks - 1, 9}, 1, 1, 0, 1},
        {{blocks, 9, blocks, 8}, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        NANDHostSetCapacity(c.cap);
        EXPECT_EQ(ProfileMan.HasSufficientHomeSpaceForNewSave(), c.homeSpace);
        EXPECT_EQ(ProfileMan.HasSufficientHomeInodesForNewSave(), c.homeFiles);
        EXPECT_EQ(ProfileMan.HasSufficientUserSpaceForNewSave(), c.userSpace);
        EXPECT_EQ(ProfileMan.HasSufficientUserInodesForNewSave(), c.userFiles);
    }
}

using ProfilesDeathTest = Profiles;

// The screen stays up until the console is turned off; the operation then
// returns, the run's status is 1 and no storage operation runs after it.
TEST_F(ProfilesDeathTest, DamageUnknownFaultsAndNoSpaceEndOnTheErrorScreen) {
    const struct {
        s32 fault;
        const char* says;
    } cases[] = {{NAND_RESULT_CORRUPT, "The system memory has been damaged."},
                 {NAND_RESULT_ECC_CRIT, "The system memory has been damaged."},
                 {NAND_RESULT_FATAL_ERROR, "The system memory has been damaged."},
                 {NAND_RESULT_UNKNOWN, "An error occurred while accessing system memory."},
                 {NAND_RESULT_MAXBLOCKS, "There is not enough free space on the system memory"},
                 {NAND_RESULT_MAXFILES, "There is not enough free space on the system memory"}};
    for (const auto& c : cases) {
        if (c.fault != NAND_RESULT_MAXBLOCKS && c.fault != NAND_RESULT_MAXFILES) {
            EXPECT_EXIT(
                {
                    OSHostPressPowerAtField(VIGetRetraceCount() + 3);
                    NANDHostFailNext(NAND_CALL_OPEN, c.fault);
                    ProfileMan.SelectProfile(0);
                    std::fflush(stdout);
                    std::_Exit(OSHostGetExitStatus());
                },
                ::testing::ExitedWithCode(1), "")
                << c.fault;
        }
        EXPECT_EXIT(
            {
                ProfileMan.CreateNewSaveData();
                const std::string before = HostFile(NANDHostGetRoot(), "Profile0.db");
                OSHostPressPower();
                NANDHostFailNext(NAND_CALL_WRITE, c.fault);
                ProfileMan.SetProfileDriver(0, 4);
                ProfileMan.UpdateProfileFiles(0);
                // Nothing more reaches the storage.
                ProfileMan.UpdateProfileFiles(0);
                ProfileMan.CreateNewSaveData();
                std::fflush(stdout);
                const bool kept = HostFile(NANDHostGetRoot(), "Profile0.db") == before &&
                                  ProfileMan.HasStorageFailed() && ProfileMan.ProfileIsDirty(0);
                std::_Exit(kept ? OSHostGetExitStatus() : 3);
            },
            ::testing::ExitedWithCode(1), c.says)
            << c.fault;
    }
}

// Every injected error in every kind of call of the same operations leaves a
// whole save of old or new files.
TEST_F(Profiles, InjectedErrorsLeaveAWholeSave) {
    MakeSave();
    const std::function<void()> ops[] = {
        [] {
            Exec("delete from 'RDLU' where 'DIRD' = 22\n");
            ProfileMan.SetProfileDriver(1, 8);
            ProfileMan.UpdateProfileFiles(1);
        },
        [] { ProfileMan.CreateProfile(3); },
        [] { ProfileMan.DeleteProfile(1); },
        [] { MemCCreateBannerFile(); },
    };
    const NANDHostCall calls[] = {NAND_CALL_CREATE, NAND_CALL_DELETE, NAND_CALL_OPEN,
                                  NAND_CALL_CLOSE,  NAND_CALL_WRITE,  NAND_CALL_MOVE};
    // The results that let the game go on, and a full storage, which ends
    // on the error screen (turned off at once here); damage and unknown
    // faults end there too (the test above).
    const s32 results[] = {-6, -9, -11, -12};
    OSHostPressPowerAtField(1);
    const char* names[] = {"Profile0.db",  "Profile0.hdr", "Profile1.db",  "Profile1.hdr", "Profile2.db",
                           "Profile2.hdr", "Profile3.db",  "Profile3.hdr", "banner.bin"};
    const std::string saved = root + ".saved";
    CopyTree(root, saved);
    for (size_t o = 0; o < std::size(ops); ++o) {
        CopyTree(saved, root);
        ProfileMan.RefreshHeadersFromSave();
        ProfileMan.SelectProfile(1);
        std::vector<std::string> before, after;
        for (const char* n : names)
            before.push_back(File(n));
        ops[o]();
        for (const char* n : names)
            after.push_back(File(n));
        for (NANDHostCall call : calls) {
            for (s32 result : results) {
                CopyTree(saved, root);
                MemCInit();
                ProfileMan.Init();
                OSHostClearExit();
                ProfileMan.RefreshHeadersFromSave();
                ProfileMan.SelectProfile(1);
                NANDHostFailNext(call, result);
                ops[o]();
                NANDHostReset();
                MemCInit();
                ProfileMan.Init();
                EXPECT_EQ(ProfileMan.CheckSaveData(), 0) << o << " " << call << " " << result;
                for (size_t i = 0; i < std::size(names); ++i) {
                    const std::string now = File(names[i]);
                    EXPECT_TRUE(now == before[i] || now == after[i])
                        << o << " " << call << " " << result << " " << names[i];
                }
            }
        }
    }
    OSHostPressPowerAtField(0);
    OSHostClearExit();
    std::filesystem::remove_all(saved);
}

// The power goes at every file-system step of an operation on a whole save:
// afterwards the save is whole and every file is its old or its new self.
TEST_F(ProfilesDeathTest, PowerCutAtEveryStep) {
    MakeSave();
    const u32 shipped = Unlocked() + 1;
    const struct {
        const char* what;
        std::function<void()> run;
    } ops[] = {
        {"autosave",
         [] {
             Exec("delete from 'RDLU' where 'DIRD' = 22\n");
             ProfileMan.SetProfileDriver(1, 8);
             ProfileMan.UpdateProfileFiles(1);
         }},
        {"create", [] { ProfileMan.CreateProfile(3); }},
        {"delete", [] { ProfileMan.DeleteProfile(1); }},
        {"banner", [] { MemCCreateBannerFile(); }},
    };
    const char* names[] = {"Profile0.db",  "Profile0.hdr", "Profile1.db",  "Profile1.hdr", "Profile2.db",
                           "Profile2.hdr", "Profile3.db",  "Profile3.hdr", "banner.bin"};
    const std::string saved = root + ".saved";
    CopyTree(root, saved);
    for (const auto& op : ops) {
        // The files before and after the operation, and its steps.
        CopyTree(saved, root);
        ProfileMan.RefreshHeadersFromSave();
        ProfileMan.SelectProfile(1);
        std::vector<std::string> before, after;
        for (const char* n : names)
            before.push_back(File(n));
        NANDHostReset();
        op.run();
        const u32 steps = NANDHostSteps();
        for (const char* n : names)
            after.push_back(File(n));
        ASSERT_GE(steps, 3u) << op.what;
        // Some cut must leave a file changed, or the cuts never reached this folder.
        bool changed = false;
        for (u32 step = 1; step <= steps; ++step) {
            CopyTree(saved, root);
            ProfileMan.Init();
            ProfileMan.RefreshHeadersFromSave();
            ProfileMan.SelectProfile(1);
            EXPECT_EXIT(
                {
                    NANDHostCutPowerAt(step);
                    op.run();
                    std::_Exit(0);
                },
                ::testing::KilledBySignal(SIGKILL), "")
                << op.what << " step " << step;
            // A fresh layer over the folder.
            MemCInit();
            EXPECT_EQ(ProfileMan.CheckSaveData(), 0) << op.what << " step " << step;
            for (size_t i = 0; i < std::size(names); ++i) {
                const std::string now = File(names[i]);
                EXPECT_TRUE(now == before[i] || now == after[i])
                    << op.what << " step " << step << " " << names[i];
                changed |= now != before[i];
            }
            for (s32 slot = 0; slot < 4; ++slot) {
                ProfileMan.SelectProfile(slot);
                const u32 n = Unlocked();
                EXPECT_TRUE(n == shipped || n == shipped - 1 || n == shipped - 2)
                    << op.what << " step " << step << " slot " << slot;
            }
        }
        if (after != before) {
            EXPECT_TRUE(changed) << op.what;
        }
    }
    std::filesystem::remove_all(saved);
}

} // namespace
