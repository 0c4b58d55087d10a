// The sound card's side of the audio output: frames handed out in the
// device's sizes, the card's bytes against the WAV file of the same run, the
// timer thread when no device opens, and a shut-down with the card open.
#include "support.h"
#include "../wait.h"

#include "ai.h"
#include "ax.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

namespace {

// Each frame's samples count on from the last: the order is visible.
std::atomic<u32> s_Frames{0};
void NumberedFrame() {
    s16 frame[2 * AI_FRAME_SAMPLES];
    u32 base = s_Frames++ * 2 * AI_FRAME_SAMPLES;
    for (u32 i = 0; i < 2 * AI_FRAME_SAMPLES; i++)
        frame[i] = s16(base + i);
    AIHostSubmitFrame(frame);
}

class CardTest : public testing::Test {
  protected:
    void SetUp() override {
        UseTestDrivers();
        s_Frames = 0;
        AIRegisterDMACallback(NumberedFrame);
        AIStartDMA();
    }
    void TearDown() override {
        HostWindowStopAudio();
        AIRegisterDMACallback(nullptr);
        AIStopDMA();
        UseTestDrivers();
    }
};

TEST_F(CardTest, AsksOfAnySizeGetTheFramesInOrderWithTheRemainderKept) {
    AIHostSetCard(true);
    std::vector<s16> heard;
    for (u32 ask : {100u, 1000u, 4096u, 96u, 1u}) {
        std::vector<s16> out(2 * ask);
        AIHostCardFill(out.data(), ask);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    for (size_t i = 0; i < heard.size(); i++)
        ASSERT_EQ(heard[i], s16(i)) << i;
    EXPECT_EQ(s_Frames.load(), (heard.size() / 2 + AI_FRAME_SAMPLES - 1) / AI_FRAME_SAMPLES);
    // Without a DMA callback the card hears silence.
    AIRegisterDMACallback(nullptr);
    std::vector<s16> out(2 * 300, 1);
    AIHostCardFill(out.data(), 300);
    u32 left = AI_FRAME_SAMPLES - u32(heard.size() / 2) % AI_FRAME_SAMPLES; // of the last numbered frame
    for (size_t i = 2 * left; i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;
    AIHostSetCard(false);
}

TEST_F(CardTest, TheCardPlaysWhatTheWavFileKeeps) {
    std::string raw = testing::TempDir() + "/window_card_" + std::to_string(getpid()) + ".raw";
    std::string wav = raw + ".wav";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    std::string why;
    ASSERT_TRUE(AIHostWavOpen(wav.c_str(), &why)) << why;
    ASSERT_TRUE(HostWindowStartAudio());
    EXPECT_TRUE(AIHostIsCard());
    EXPECT_TRUE(AIHostIsRealTime());
    EXPECT_TRUE(testwait::Until([] { return s_Frames.load() >= 40; }, "40 frames asked by the card"));
    HostWindowStopAudio();
    EXPECT_FALSE(AIHostIsCard());
    EXPECT_FALSE(AIHostIsRealTime());
    ASSERT_TRUE(AIHostWavClose(&why)) << why;
    std::ifstream r(raw, std::ios::binary), w(wav, std::ios::binary);
    std::vector<char> card((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
    std::vector<char> file((std::istreambuf_iterator<char>(w)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 44u);
    file.erase(file.begin(), file.begin() + 44);
    // SDL plays silence until the device is unpaused, and the first numbered
    // sample is 0: both sides are compared from their first sound.
    auto sound = [](std::vector<char>& bytes) {
        auto first = std::find_if(bytes.begin(), bytes.end(), [](char b) { return b != 0; });
        bytes.erase(bytes.begin(), first - (first - bytes.begin()) % 4);
    };
    sound(card);
    sound(file);
    size_t n = std::min(card.size(), file.size());
    EXPECT_GE(n, 40u * 4 * AI_FRAME_SAMPLES / 2);
    auto diff = std::mismatch(card.begin(), card.begin() + long(n), file.begin());
    EXPECT_TRUE(diff.first == card.begin() + long(n))
        << "first difference at byte " << (diff.first - card.begin()) << " of " << n << " card "
        << card.size() << " file " << file.size();
    std::remove(raw.c_str());
    std::remove(wav.c_str());
}

TEST_F(CardTest, NoDeviceWarnsAndTheTimerThreadPlays) {
    setenv("SDL_AUDIODRIVER", "bogus", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HostWindowStartAudio());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no sound card"), std::string::npos) << said;
    EXPECT_FALSE(AIHostIsCard());
    EXPECT_TRUE(AIHostIsRealTime());
    EXPECT_TRUE(testwait::Until([] { return s_Frames.load() >= 5; }, "5 frames from the timer thread"));
    HostWindowStopAudio();
    EXPECT_FALSE(AIHostIsRealTime());
}

TEST_F(CardTest, ARemovedCardFallsBackToTheTimerThread) {
    std::string why;
    ASSERT_TRUE(HostWindowOpen(HostWindowOptions(), &why)) << why;
    ASSERT_TRUE(HostWindowStartAudio());
    // The device's id is SDL's own: every output device is said gone.
    for (u32 id = 1; id <= 8; id++) {
        SDL_Event e = {};
        e.type = SDL_AUDIODEVICEREMOVED;
        e.adevice.which = id;
        SDL_PushEvent(&e);
    }
    testing::internal::CaptureStderr();
    VIHostStepField();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no sound card (the device was removed)"), std::string::npos) << said;
    EXPECT_FALSE(AIHostIsCard());
    EXPECT_TRUE(AIHostIsRealTime());
    u32 before = s_Frames.load();
    EXPECT_TRUE(testwait::Until([&] { return s_Frames.load() >= before + 5; },
                                "5 more frames from the timer thread after the card went"));
    HostWindowClose(nullptr);
    EXPECT_FALSE(AIHostIsRealTime());
}

TEST_F(CardTest, TheMixerShutsDownWhileTheCardPlays) {
    AIRegisterDMACallback(nullptr);
    ASSERT_TRUE(HostWindowStartAudio());
    AXInit(); // its frames now come from the card's thread
    u64 start = AXHostFramesRun();
    EXPECT_TRUE(
        testwait::Until([&] { return AXHostFramesRun() >= start + 10; }, "10 mixer frames from the card"));
    AXQuit();
    // The card's thread asks for frames one after another: once it asks the
    // numbering callback, a mixer frame under way has ended.
    AIRegisterDMACallback(NumberedFrame);
    EXPECT_TRUE(
        testwait::Until([] { return s_Frames.load() >= 1; }, "the card's first ask after the mixer quit"));
    u64 stopped = AXHostFramesRun();
    EXPECT_TRUE(testwait::Until([] { return s_Frames.load() >= 3; }, "two more asks of the card"));
    EXPECT_EQ(AXHostFramesRun(), stopped);
    HostWindowStopAudio();
}

// The sound library's error handler is silenced only while the device
// opens: afterwards its own lines come again, so a card lost mid-run is
// reported. It stayed silent for the whole run.
TEST_F(CardTest, TheSoundLibrarySpeaksAgainOnceTheDeviceOpened) {
    void* lib = dlopen("libasound.so.2", RTLD_NOW);
    if (!lib) GTEST_SKIP() << "no sound library on this machine";
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto* handler = reinterpret_cast<Handler*>(dlsym(lib, "snd_lib_error"));
    ASSERT_NE(handler, nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(HostWindowStartAudio());
    testing::internal::CaptureStderr();
    (*handler)("card.c", 1, "probe", 0, "%s", "the card went away");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the card went away"), std::string::npos) << said;
    dlclose(lib);
}

} // namespace
