// The sound card's thread running the mixer in real time while the main
// thread plays, changes and stops sounds: meant for ThreadSanitizer, bounded
// at five seconds.
#include "../snd/support.h"
#include "hostwindow.h"
#include "pelm.h"
#include "../wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TEST(WindowCardThread, SoundsChangeWhileTheCardPlays) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Pelm::System::Init();
    Snd::System::VectorToPelmMutex();
    ASSERT_TRUE(HostWindowStartAudio());
    ASSERT_EQ(StartEngine(), 0);
    ASSERT_NE(snddrv.thread, nullptr);
    std::vector<u8> image = BuildFixture("basic.txt");
    LoadedBank bank(image);
    ASSERT_EQ(bank.result, 8);
    u32 seed = 7;
    s32 handles[8] = {};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (s32 i = 0; std::chrono::steady_clock::now() < end; i++) {
        seed = seed * 1664525u + 1013904223u;
        SNDSYS_entercritical();
        s32& h = handles[i % 8];
        if (h > 0 && (seed >> 28) < 4) SNDstop(h);
        static const s32 kPatches[] = {0, 2, 3, 5, 6, 7, 9, 12, 13};
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        h = SNDBANK_play(bank.index, kPatches[(seed >> 8) % 9], &o);
        SNDvol(handles[(i + 3) % 8], s32(seed >> 25));
        SND3dpos(handles[(i + 5) % 8], s32(seed & 0xFFFF), 0);
        SNDpitchbend(handles[(i + 1) % 8], s32((seed >> 16) & 127));
        SNDSYS_leavecritical();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // About 333 frames a second come from the card.
    EXPECT_TRUE(testwait::Until([] { return AXHostFramesRun() > 500; }, "500 mixer frames from the card"));
    // The engine shuts down first, then the card closes.
    EXPECT_GE(SNDSYS_restore(), 0);
    EXPECT_EQ(snddrv.thread, nullptr);
    bank.index = -1;
    HostWindowStopAudio();
    Snd::gMutexLockFn = Snd::DefaultMutexLockFn;
    Snd::gMutexUnlockFn = Snd::DefaultMutexUnlockFn;
}

} // namespace
