// The platform driver: timer period, output modes, the mixer's start, hardware
// priorities and sends, drops of one member, and ramped volume changes.
#include "support.h"

#include "hostlog.h"
#include "wenc.h"
#include "wpad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

class DriverTest : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, when the engine may still be up, so it stops the engine
    // only if it is initialised.
    void TearDown() override {
        if (sndgs.initialised) StopEngine();
        // The mixer functions are registered globally and would otherwise carry over from the test
        // that sets them into the next one.
        SNDSYS_setmixerfns(nullptr);
    }
};

// The period is held between 10 and 100, and -1 selects 20. The increment is 10 divided by the
// period, so 40 gives 0.25.
TEST_F(DriverTest, VariableTimerPeriod) {
    struct Case {
        f32 setting, period, increment;
    };
    for (Case c : {Case{5.0f, 10.0f, 1.0f}, Case{-1.0f, 20.0f, 0.5f}, Case{250.0f, 100.0f, 0.1f},
                   Case{40.0f, 40.0f, 0.25f}}) {
        EngineOptions o;
        o.timerPeriod = c.setting;
        ASSERT_EQ(StartEngine(o), 0);
        EXPECT_FLOAT_EQ(Snd::gVariableTimerPeriod, c.period) << c.setting;
        EXPECT_FLOAT_EQ(snddrv.timerincrement, c.increment) << c.setting;
        // The setting is applied at start, so each case needs its own start and stop.
        StopEngine();
    }
}

// A request for 3 channels becomes 4. One channel still runs the hardware in stereo mode, so the
// driver's channel count and the AX mode have to be checked separately.
TEST_F(DriverTest, OutputChannels) {
    struct Case {
        u8 requested;
        s32 driverChannels;
        u32 mode;
    };
    for (Case c : {Case{1, 1, AX_MODE_STEREO}, Case{2, 2, AX_MODE_STEREO}, Case{3, 4, AX_MODE_DPL2},
                   Case{4, 4, AX_MODE_DPL2}}) {
        ASSERT_EQ(StartEngine(), 0);
        StopEngine();
        SNDSYSOPTS o;
        SNDSYS_getopts(&o);
        o.set.outputchannels = c.requested;
        SNDSYS_setopts(&o);
        // The engine works inside this buffer, so SNDSYS_restore has to run before the buffer goes
        // out of scope at the end of each turn.
        std::vector<u8> heap(1 << 20);
        ASSERT_EQ(SNDSYSI_init(heap.data(), u32(heap.size()), 0), 0);
        EXPECT_EQ(snddrv.outputchannels, c.driverChannels) << int(c.requested);
        EXPECT_EQ(AXGetMode(), c.mode) << int(c.requested);
        SNDSYS_restore();
    }
}

TEST_F(DriverTest, MixerStartsOnlyWhenARenderModeAsks) {
    // Static, because a lambda without captures can still reach it. It also outlives the test,
    // hence the reset before use.
    static s32 inits;
    inits = 0;
    SNDMIXFNS mixer = {};
    mixer.init = [](const SNDMIXINIT*) { inits++; };
    mixer.restore = [] {};
    mixer.audioslice = [](s32**, s32) {};
    SNDSYS_setmixerfns(&mixer);
    EngineOptions dspOnly;
    // With the count limited to 1 no render mode needs the mixer and it stays off; the default
    // options in the second start bring it up exactly once.
    dspOnly.rendermodeCount = 1;
    ASSERT_EQ(StartEngine(dspOnly), 0);
    EXPECT_EQ(snddrv.mixeractive, 0);
    StopEngine();
    ASSERT_EQ(StartEngine(), 0);
    EXPECT_EQ(snddrv.mixeractive, 1);
    EXPECT_EQ(inits, 1);
}

TEST_F(DriverTest, SixChannelsAtPriority101) {
    ASSERT_EQ(StartEngine(), 0);
    LoadedBank bank(BuildBankText("patch\n  priority 101\n  sample dc\n  channels 6\n  length 3200\n"));
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    // A send level is set so that the effect bus has something to show: the first five members
    // must feed it and the sixth must not.
    o.fxlevel0 = 100;
    SNDSYS_entercritical();
    s32 h = SNDBANK_play(bank.index, 0, &o);
    SNDSYS_leavecritical();
    ASSERT_GE(h, 0);
    // The low byte of a handle is the channel's index, and members lists the driver voices that
    // carry its channels.
    CHANPUB* m = &sndgs.chanpub[h & 255];
    for (s32 k = 0; k < 6; k++) {
        AXVPB* vpb = snddrv.voices[m->members[k]].vpb;
        ASSERT_NE(vpb, nullptr);
        // Patch priority 101 maps to the hardware priority whose voices are not dropped for
        // others.
        EXPECT_EQ(vpb->priority, u32(AX_PRIORITY_NODROP));
        const SNDDRVMIXCHANNEL& ch = snddrvmix[vpb->index];
        // The sixth member goes neither to the main left and right mix nor to the effect send,
        // even though a send level was asked for.
        if (k == 5) {
            EXPECT_EQ(ch.levels[AX_MIX_AUXA_L][1], 0);
            EXPECT_EQ(ch.levels[AX_MIX_L][1], 0);
            EXPECT_EQ(ch.levels[AX_MIX_R][1], 0);
        } else {
            EXPECT_GT(ch.levels[AX_MIX_AUXA_L][1], 0) << k;
        }
    }
}

// The hardware takes away one voice of a stereo sound. The sound ends at once and both members
// become free, but the other hardware voice is only handed back in the next audio pass.
TEST_F(DriverTest, ADroppedMemberReleasesTheOtherAtTheNextPass) {
    ASSERT_EQ(StartEngine(), 0);
    LoadedBank bank(BuildBankText("patch\n  priority 0\n  sample dc\n  channels 2\n  length 32000\n"));
    s32 h = Play(bank.index, 0);
    ASSERT_GE(h, 0);
    CHANPUB* m = &sndgs.chanpub[h & 255];
    s32 a = m->members[0], b = m->members[1];
    std::vector<AXVPB*> fillers;
    while (AXVPB* v = AXAcquireVoice(AX_PRIORITY_LOWEST, nullptr, 999)) { // drops nothing
        fillers.push_back(v);
        // Ends the loop if the host ever hands out more voices than exist, so the test fails
        // instead of hanging.
        if (fillers.size() > AX_MAX_VOICES) break;
    }
    // The stereo sound holds the two voices that are missing from the count.
    EXPECT_EQ(fillers.size(), AX_MAX_VOICES - 2);
    SNDSYS_entercritical();
    AXVPB* taken = AXAcquireVoice(5, nullptr, 1000); // drops the first member
    SNDSYS_leavecritical();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(SNDover(h), 1);
    EXPECT_EQ(sndgs.chanpub[a].state, SNDVOICE_FREE);
    EXPECT_EQ(sndgs.chanpub[b].state, SNDVOICE_FREE);
    // Between the drop and the pass one voice is free for the engine yet still held in hardware,
    // and this counter records that.
    EXPECT_EQ(snddrv.pendingrelease, 1);
    AXHostPump(3);
    EXPECT_EQ(snddrv.pendingrelease, 0);
    EXPECT_EQ(snddrv.voices[b].vpb, nullptr);
    EXPECT_NE(AXAcquireVoice(AX_PRIORITY_LOWEST, nullptr, 0), nullptr); // its voice is free again
}

// Covers the gap before that pass. If the engine voice is reused while its old hardware voice
// still waits, the wait must be settled on the spot, or the pass would release the voice of the
// new sound.
TEST_F(DriverTest, AVoiceWaitingForReleaseIsFreedWhenItsEngineVoiceReturns) {
    ASSERT_EQ(StartEngine(), 0);
    LoadedBank bank(BuildBankText("patch\n  priority 0\n  sample dc\n  channels 2\n  length 32000\n"));
    s32 h = Play(bank.index, 0);
    ASSERT_GE(h, 0);
    s32 b = sndgs.chanpub[h & 255].members[1];
    std::vector<AXVPB*> fillers;
    while (AXVPB* v = AXAcquireVoice(AX_PRIORITY_LOWEST, nullptr, 999))
        fillers.push_back(v);
    AXVPB* taken = AXAcquireVoice(5, nullptr, 1000);
    ASSERT_NE(taken, nullptr);
    ASSERT_EQ(snddrv.pendingrelease, 1);
    AXVPB* waiting = snddrv.voices[b].vpb;
    ASSERT_NE(waiting, nullptr);
    // Before the pass, a new stereo sound takes the engine voices back.
    AXFreeVoice(fillers.back());
    // Two hardware voices are freed in total, one for each channel of the new stereo sound.
    AXFreeVoice(fillers[fillers.size() - 2]);
    s32 again = Play(bank.index, 0);
    ASSERT_GE(again, 0);
    EXPECT_EQ(snddrv.pendingrelease, 0);
    AXHostPump(3);
    EXPECT_EQ(SNDover(again), 0);
    // Checked after the pass has run: the reused voice still has its hardware voice, so no late
    // release hit it.
    EXPECT_NE(snddrv.voices[b].vpb, nullptr);
}

TEST_F(DriverTest, VolumeChangeRampsOverTheNext288Samples) {
    ASSERT_EQ(StartEngine(), 0);
    LoadedBank bank(BuildFixture("basic.txt"));
    s32 h = Play(bank.index, 13); // DC 10000
    PumpCapture(2);
    SNDSYS_entercritical();
    SNDvol(h, 0);
    SNDSYS_leavecritical();
    // Five frames of 96 samples: 0 to 95 at the old level, 96 to 383 the ramp (3 * 96 = 288), 384
    // to 479 silent. Samples are interleaved, so 2 * i reads the first channel.
    std::vector<s16> out = PumpCapture(5); // frame 3 (its pass starts the ramp), 4-6 ramp, 7 silent
    // 10000 * 180 / 255 is about 7058.8 for each side.
    const f64 centre = 10000.0 * 180.0 / 255.0;
    for (s32 i = 0; i < 96; i++)
        ASSERT_NEAR(out[2 * i], centre, 1.0);
    for (s32 i = 96; i < 384; i++)
        ASSERT_NEAR(out[2 * i], centre * (1.0 - (i - 96) / 288.0), 40.0) << i;
    for (s32 i = 384; i < 480; i++)
        ASSERT_EQ(out[2 * i], 0) << i;
}

TEST_F(DriverTest, MasterVolume) {
    ASSERT_EQ(StartEngine(), 0);
    SNDmastervol(127);
    EXPECT_EQ(Snd::gMasterVol, 1.0f);
    LoadedBank bank(BuildFixture("basic.txt"));
    s32 h = Play(bank.index, 13);
    SNDmastervol(0);
    // The new master volume reaches a playing channel's gain during the call, without waiting for
    // an audio pass.
    EXPECT_EQ(sndgs.chanpub[h & 255].gain, 0.0f);
    std::vector<s16> out = PumpCapture(7);
    // Only the last of the seven frames is checked, when any ramp down from the old level is over.
    for (s32 i = 576; i < 672; i++)
        ASSERT_EQ(out[2 * i], 0);
    // The master volume is global, so it is put back to full before the test ends.
    SNDmastervol(127);
}

} // namespace

namespace {
// Compares whole entries, arguments included, so calls that differ only in a flag or a remote
// number are counted apart.
s32 CountCalls(const std::vector<std::string>& log, const std::string& call) {
    s32 n = 0;
    for (const std::string& c : log)
        n += c == call;
    return n;
}
} // namespace

TEST(RemoteSpeakerHost, RecordedSilentAndNeverReady) {
    PlatformHostClearCallLog();
    EXPECT_FALSE(WPADCanSendStreamData(2));
    u8 packet[20] = {1};
    // Sending fails as busy even when the caller skips the readiness check.
    EXPECT_EQ(WPADSendStreamData(2, packet, 20), WPAD_ERR_BUSY);
    s16 pcm[40];
    for (s32 i = 0; i < 40; i++)
        pcm[i] = s16(i * 700);
    // One byte more than a packet, filled with 0xAA, so a write past the 20 bytes would show.
    u8 out[21];
    std::memset(out, 0xAA, sizeof out);
    WENCInfo info;
    EXPECT_EQ(WENCGetEncodeData(&info, WENC_FLAG_FIRST, pcm, 40, out), 20);
    for (s32 i = 0; i < 20; i++)
        EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[20], 0xAA); // nothing past the packet
    EXPECT_EQ(PlatformHostCallLog(),
              (std::vector<std::string>{"WPADCanSendStreamData(2)", "WPADSendStreamData(2, 20)",
                                        "WENCGetEncodeData(1, 40)"}));
    struct Case {
        s32 chan;
        u32 asked, written;
    };
    // A read gives at most 18 samples, so asking for 40 still yields 18. Remote numbers outside 0
    // to 3 yield none and leave the buffer untouched.
    for (Case c : {Case{0, 18, 18}, Case{3, 40, 18}, Case{1, 5, 5}, Case{4, 18, 0}, Case{-1, 18, 0}}) {
        s16 buf[40];
        for (s16& s : buf)
            s = 77;
        EXPECT_EQ(AXRmtGetSamples(c.chan, buf, c.asked), c.written) << c.chan;
        for (u32 i = 0; i < c.written; i++)
            EXPECT_EQ(buf[i], 0) << c.chan;
        // The first sample after those reported must still hold 77, so the function writes no more
        // than it says.
        EXPECT_EQ(buf[c.written], 77) << c.chan;
    }
}

TEST(RemoteSpeakerDriver, FloatToShortSaturates) {
    struct Case {
        f32 in;
        s16 out;
    };
    // Fractions are cut towards zero on both sides, values out of range stop at the 16-bit limits,
    // and a NaN becomes 0.
    for (Case c : {Case{0.0f, 0}, Case{1234.9f, 1234}, Case{-1234.9f, -1234}, Case{40000.0f, 32767},
                   Case{-40000.0f, -32768}, Case{32767.0f, 32767}, Case{-32768.0f, -32768},
                   Case{std::numeric_limits<f32>::quiet_NaN(), 0}})
        EXPECT_EQ(Snd::floattoshort(c.in), c.out) << c.in;
}

TEST_F(DriverTest, RemoteSpeakerPathIsOffUnlessTheDriverFlagIsSet) {
    ASSERT_EQ(StartEngine(), 0);
    EXPECT_EQ(snddrv.flags, 0);
    PlatformHostClearCallLog();
    AXHostPump(30);
    for (const std::string& c : PlatformHostCallLog()) {
        // rfind with position 0 can match only at the start of the entry, so this is a prefix
        // test.
        EXPECT_EQ(c.rfind("WENC", 0), std::string::npos) << c;
        EXPECT_EQ(c.rfind("WPAD", 0), std::string::npos) << c;
    }
}

// 18 samples a frame per remote, a packet per 40: 30 frames make 13 packets
// per remote; a speaker is asked after each of the first ten silent ones only,
// and never being ready, is sent nothing.
TEST_F(DriverTest, RemoteSpeakerStreamEncodesAndAsksButNeverSends) {
    ASSERT_EQ(StartEngine(), 0);
    // Set after the start, because a freshly started engine has its flags at 0.
    snddrv.flags |= SNDDRV_FLAG_RMTSTREAM;
    PlatformHostClearCallLog();
    AXHostPump(30);
    std::vector<std::string> log = PlatformHostCallLog();
    EXPECT_EQ(CountCalls(log, "WENCGetEncodeData(1, 40)"), 4);
    // 30 * 18 = 540 samples fill 13 packets of 40 for each remote. One of them carries the first
    // flag, which leaves 12 without it.
    EXPECT_EQ(CountCalls(log, "WENCGetEncodeData(0, 40)"), 4 * 12);
    for (s32 r = 0; r < 4; r++) {
        EXPECT_EQ(CountCalls(log, "WPADCanSendStreamData(" + std::to_string(r) + ")"), 10) << r;
        EXPECT_EQ(CountCalls(log, "WPADSendStreamData(" + std::to_string(r) + ", 20)"), 0) << r;
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "WENCGetEncodeData(1, 40)"); // the first packet starts the stream
}
