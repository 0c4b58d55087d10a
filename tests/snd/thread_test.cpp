// Real time: the audio thread and the sound thread run while the main thread
// plays, changes and stops sounds and swaps banks, then shuts down mid-run.
// Meant for ThreadSanitizer; bounded in iterations.
#include "pelm.h"
#include "support.h"
#include "../wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(SndThreadTest, RealTimeSoundWhileTheMainThreadPlaysAndSwapsBanks) {
    Pelm::System::Init();
    Snd::System::VectorToPelmMutex();
    AIHostSetRealTime(true);
    ASSERT_EQ(StartEngine(), 0);
    ASSERT_NE(snddrv.thread, nullptr);
    std::vector<u8> image = BuildFixture("basic.txt");
    auto bankA = std::make_unique<LoadedBank>(image);
    auto bankB = std::make_unique<LoadedBank>(image);
    ASSERT_EQ(bankA->result, 8);
    u32 seed = 1;
    s32 handles[8] = {};
    for (s32 i = 0; i < 400; i++) {
        seed = seed * 1664525u + 1013904223u;
        LoadedBank* bank = (i / 50) % 2 ? bankB.get() : bankA.get();
        SNDSYS_entercritical();
        s32& h = handles[i % 8];
        if (h > 0 && (seed >> 28) < 4) SNDstop(h);
        static const s32 kPatches[] = {0, 2, 3, 5, 6, 7, 9, 12, 13};
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        h = SNDBANK_play(bank->index, kPatches[(seed >> 8) % 9], &o);
        SNDvol(handles[(i + 3) % 8], s32(seed >> 25));
        SND3dpos(handles[(i + 5) % 8], s32(seed & 0xFFFF), 0);
        SNDpitchbend(handles[(i + 1) % 8], s32((seed >> 16) & 127));
        SNDSYS_leavecritical();
        if (i % 50 == 49) {
            // Swap the other bank out and in again while sounds play.
            auto& other = (i / 50) % 2 ? bankA : bankB;
            other = std::make_unique<LoadedBank>(image);
            ASSERT_EQ(other->result, 8);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    EXPECT_TRUE(testwait::Until([] { return AXHostFramesRun() > 20; }, "the audio thread's 21st frame"));
    EXPECT_TRUE(testwait::Until(
        [] {
            SNDSYS_entercritical();
            bool ticked = sndgs.tick100hz > 5;
            SNDSYS_leavecritical();
            return ticked;
        },
        "the sound thread's sixth 100 Hz tick"));
    // Shut down mid-run, holding the engine lock as game code may.
    SNDSYS_entercritical();
    EXPECT_GE(SNDSYS_restore(), 0);
    SNDSYS_leavecritical();
    EXPECT_EQ(snddrv.thread, nullptr);
    bankA->index = bankB->index = -1;
    AIHostSetRealTime(false);
    Snd::gMutexLockFn = Snd::DefaultMutexLockFn;
    Snd::gMutexUnlockFn = Snd::DefaultMutexUnlockFn;
}

} // namespace
