// The host disc layer: names under the root, reads on the drive's thread,
// and the scripted drive.
#include "support.h"
#include "../wait.h"

#include "os.h"
#include "vi.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Completions {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<DVDFileInfo*, s32>> done;

    static Completions& Get() {
        static Completions c;
        return c;
    }
    static void Callback(s32 result, DVDFileInfo* fi) {
        Completions& c = Get();
        std::lock_guard<std::mutex> lock(c.m);
        c.done.push_back({fi, result});
        c.cv.notify_all();
    }
    std::vector<std::pair<DVDFileInfo*, s32>> WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, testwait::kBound, [&] { return done.size() >= n; }))
            << "waited " << testwait::kBound.count() << " s for " << n << " read completions";
        auto out = done;
        done.clear();
        return out;
    }
};

class DvdTest : public FileTest {};

TEST_F(DvdTest, NamesResolveCaseInsensitivelyAndNeverLeaveTheRoot) {
    struct Case {
        const char* name;
        bool opens;
        u32 length;
    } cases[] = {
        {"DATA/Blob100K.bin", true, 100000},
        {"data/BLOB100K.BIN", true, 100000},
        {"empty.bin", true, 0},
        {"DATA//Blob100K.bin", false, 0},
        {"../small.bin", false, 0},
        {"DATA/../small.bin", false, 0},
        {"./small.bin", false, 0},
        {"/small.bin", false, 0},
        {"LINK.BIN", false, 0},
        {"DATA", false, 0},
        {"missing.bin", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        DVDFileInfo fi = {};
        EXPECT_EQ(DVDOpen(c.name, &fi), c.opens) << c.name;
        EXPECT_EQ(fi.length, c.length) << c.name;
        if (c.opens) {
            EXPECT_TRUE(DVDClose(&fi));
        }
    }
}

TEST_F(DvdTest, ReadsPadTheLastUnitWithZerosAndRefuseWhatLiesBeyond) {
    DVDFileInfo fi = {};
    ASSERT_TRUE(DVDOpen("small.bin", &fi));
    alignas(32) u8 buf[160];
    std::memset(buf, 0xEE, sizeof(buf));
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 0, Completions::Callback, 2));
    auto done = Completions::Get().WaitFor(1);
    EXPECT_EQ(done[0].second, 128);
    for (u32 i = 0; i < 128; i++)
        ASSERT_EQ(buf[i], i < 100 ? Pattern(i) : 0) << i;
    EXPECT_EQ(buf[128], 0xEE);

    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 160, 0, Completions::Callback, 2));
    EXPECT_EQ(Completions::Get().WaitFor(1)[0].second, -1);
    DVDClose(&fi);
}

TEST_F(DvdTest, HeldReadsAreServedByPriorityThenInQueueOrder) {
    DVDFileInfo fi[4] = {};
    for (DVDFileInfo& f : fi)
        ASSERT_TRUE(DVDOpen("small.bin", &f));
    alignas(32) static u8 buf[4][128];
    DVDHostHoldReads(true);
    const s32 prio[4] = {3, 1, 2, 1};
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(DVDReadAsyncPrio(&fi[i], buf[i], 128, 0, Completions::Callback, prio[i]));
    EXPECT_EQ(DVDHostQueuedReads(), 4u);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
    DVDHostAllowReads(1);
    auto first = Completions::Get().WaitFor(1);
    EXPECT_EQ(first[0].first, &fi[1]);
    DVDHostHoldReads(false);
    auto rest = Completions::Get().WaitFor(3);
    EXPECT_EQ(rest[0].first, &fi[3]);
    EXPECT_EQ(rest[1].first, &fi[2]);
    EXPECT_EQ(rest[2].first, &fi[0]);
    for (DVDFileInfo& f : fi)
        DVDClose(&f);
}

TEST_F(DvdTest, ScriptedFailureAndStatus) {
    DVDFileInfo fi = {};
    ASSERT_TRUE(DVDOpen("small.bin", &fi));
    alignas(32) u8 buf[128];
    DVDHostFailNextRead(DVD_STATE_RETRY);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 0, Completions::Callback, 2));
    EXPECT_EQ(Completions::Get().WaitFor(1)[0].second, -1);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_RETRY);
    DVDHostSetDriveStatus(DVD_STATE_IDLE);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 0, Completions::Callback, 2));
    EXPECT_EQ(Completions::Get().WaitFor(1)[0].second, 128);
    DVDClose(&fi);
}

// The read log is a ring: past its bound it holds the newest reads, oldest
// first, so a game that reads for hours does not grow it.
TEST_F(DvdTest, ReadLogHoldsTheNewestReadsWithinItsBound) {
    DVDFileInfo fi = {};
    ASSERT_TRUE(DVDOpen("DATA/Blob100K.bin", &fi));
    alignas(32) static u8 buf[32];
    constexpr u32 kReads = DVD_HOST_READ_LOG_MAX + 3;
    DVDHostClearReadLog();
    DVDHostHoldReads(true);
    for (u32 i = 0; i < kReads; i++)
        ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, s32(i * 4), Completions::Callback, 2));
    DVDHostHoldReads(false);
    ASSERT_EQ(Completions::Get().WaitFor(kReads).size(), size_t(kReads));
    std::vector<DVDHostReadRecord> log(DVD_HOST_READ_LOG_MAX + 1);
    ASSERT_EQ(DVDHostGetReadLog(log.data(), u32(log.size())), DVD_HOST_READ_LOG_MAX);
    EXPECT_EQ(log.front().offset, 3 * 4);
    EXPECT_EQ(log[DVD_HOST_READ_LOG_MAX - 1].offset, s32((kReads - 1) * 4));
    DVDHostClearReadLog();
    EXPECT_EQ(DVDHostGetReadLog(nullptr, 0), 0u);
    DVDClose(&fi);
}

// With steady reads, what the game finds read must not depend on the drive
// thread's pace: a read lands only while the field thread waits on the disc
// or at the next field; another thread's wait opens the drive for as long as
// it sleeps; in real time reads land at their own pace.
TEST_F(DvdTest, HeadlessReadsLandOnlyWhileTheFieldThreadWaits) {
    DVDFileInfo fi = {};
    ASSERT_TRUE(DVDOpen("small.bin", &fi));
    alignas(32) static u8 buf[128];
    auto delivered = [] {
        Completions& c = Completions::Get();
        std::lock_guard<std::mutex> lock(c.m);
        return c.done.size();
    };
    auto pending = [&](const char* when) {
        // Long enough for an ungated drive to have read it many times over.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(delivered(), 0u) << when;
    };
    VIHostSetRealTime(false);
    VIHostSetSteadyReads(true);

    const struct {
        const char* wait;
        std::function<void()> run;
    } waits[] = {
        {"a yield", [] { OSYieldThread(); }},
        {"a sleep", [] { OSSleepMilliseconds(1); }},
        {"a file-layer wait",
         [] {
             VIHostReadsWaitBegin();
             VIHostReadsWaitEnd();
         }},
        {"the next field", [] { VIHostStepField(); }},
    };
    for (const auto& w : waits) {
        ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 0, Completions::Callback, 2));
        pending(w.wait);
        w.run();
        // Landed (callback run) by the time the wait returns: no waiting here.
        EXPECT_EQ(delivered(), 1u) << w.wait;
        Completions::Get().WaitFor(1);
    }

    // Another thread sleeping on the disc opens it while it sleeps.
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 0, Completions::Callback, 2));
    std::thread([] {
        VIHostReadsWaitBegin();
        Completions::Get().WaitFor(1);
        VIHostReadsWaitEnd();
    }).join();

    VIHostSetRealTime(true);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 0, Completions::Callback, 2));
    EXPECT_EQ(Completions::Get().WaitFor(1).size(), 1u);
    VIHostSetRealTime(false);
    VIHostSetSteadyReads(false);
    DVDClose(&fi);
}

// Voluntary context switches of the process's threads other than this one.
long OtherThreadsSwitches() {
    long sum = 0;
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::stol(line.substr(24));
    }
    return sum;
}

// A headless run settles the disc twice a field: with nothing queued the
// drive thread must sleep through it, or every field costs it a wake.
TEST_F(DvdTest, SettlesWithNothingQueuedLeaveTheDriveAsleep) {
    VIHostSetRealTime(false);
    VIHostSetSteadyReads(true);
    VIHostSettleReads(); // the drive thread is up and waiting
    const long before = OtherThreadsSwitches();
    constexpr int kSettles = 200;
    for (int i = 0; i < kSettles; i++) {
        VIHostSettleReads();
        // Time for a woken drive thread to run and wait again.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_LT(OtherThreadsSwitches() - before, kSettles / 10);

    // A read queued meanwhile still lands at the next settle.
    DVDFileInfo fi = {};
    ASSERT_TRUE(DVDOpen("small.bin", &fi));
    alignas(32) static u8 buf[128];
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 0, Completions::Callback, 2));
    VIHostSettleReads();
    EXPECT_EQ(Completions::Get().WaitFor(1).size(), 1u);
    VIHostSetSteadyReads(false);
    DVDClose(&fi);
}

} // namespace
