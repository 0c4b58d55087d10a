// Banks played through the engine, the driver and the host DSP, pumped frame
// by frame: levels, pans, one-shots, ADPCM quality, loops, the main-CPU mixer
// path, voices and patch keys, envelopes, and damaged banks.
#include "support.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Starts the engine before each test. Some tests stop and restart it themselves, so TearDown stops
// it only if it is running, and then removes the mixer so that the next test starts without one.
class PlayTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(StartEngine(), 0); }
    void TearDown() override {
        if (sndgs.initialised) StopEngine();
        SNDSYS_setmixerfns(nullptr);
    }
};

// Reads sample i of a patch straight from the bank image, as the reference for what the engine
// should play. It parses the tags that follow the patch's first 4 bytes and uses the first timbre
// and its first channel only. Samples are big-endian 16-bit, so bytes FF 38 give -200. The index
// is not checked and must lie inside the sample.
s16 BankSample(const std::vector<u8>& image, s32 patch, s32 i) {
    const u8* p = SNDBANKI_getppatch(image.data(), patch);
    SNDTAGINFO t = {};
    t.cursor = p + 4;
    t.end = image.data() + image.size();
    SNDIPATCHHEADER h;
    SNDI_parsetimbre(&t, &h);
    const u8* d = image.data() + h.dataoffset[0] + 2 * i;
    return s16(u16((d[0] << 8) | d[1]));
}

TEST_F(PlayTest, CentrePatchStartsAtTheCentreLevel) {
    std::vector<u8> image = BuildFixture("basic.txt");
    LoadedBank bank(image);
    ASSERT_EQ(bank.result, 8);
    s32 h = Play(bank.index, 0);
    // The low 8 bits of a handle are the voice index and the generation sits above them, starting
    // at 256. A good handle is therefore at least 256.
    ASSERT_GE(h, 256);
    std::vector<s16> out = PumpCapture(1);
    // Integer division gives 23129, so a sample of 10000 is expected at 10000 * 23129 / 32768 =
    // 7058 on both sides.
    const s32 level = 32767 * 180 / 255; // the centre gain as the mix level
    // One frame is 96 sample pairs, interleaved with left at the even index and right at the odd
    // one.
    for (s32 i = 0; i < 96; i++) {
        f64 want = BankSample(image, 0, i) * level / 32768;
        ASSERT_NEAR(out[2 * i], want, 1.0) << i;
        ASSERT_NEAR(out[2 * i + 1], want, 1.0) << i;
    }
}

TEST_F(PlayTest, PanRampsOver288SamplesFromTheNextPass) {
    LoadedBank bank(BuildFixture("basic.txt"));
    s32 h = Play(bank.index, 13); // DC 10000
    PumpCapture(1);
    SNDSYS_entercritical();
    // Angles run 65536 to the turn, so 16384 is 90 degrees, fully to the right.
    EXPECT_GE(SND3dpos(h, 16384, 0), 0);
    SNDSYS_leavecritical();
    std::vector<s16> out = PumpCapture(6); // frames 2..7; the pass after frame 3 starts the ramp
    // About 7058.8 on each side before the move. The constant sample makes the output show the
    // gain directly.
    const f64 centre = 10000.0 * 180.0 / 255.0;
    for (s32 i = 0; i < 192; i++)
        ASSERT_NEAR(out[2 * i], centre, 1.0) << i;
    // The ramp takes three frames of 96. Halfway, at i = 336, t is 0.5 and the expected levels are
    // about 3529 left and 8529 right. The left side falls by about 24.5 a sample, so the tolerance
    // of 40 allows less than two samples of shift.
    for (s32 i = 192; i < 480; i++) {
        f64 t = f64(i - 192) / 288.0;
        ASSERT_NEAR(out[2 * i], centre * (1.0 - t), 40.0) << i;
        ASSERT_NEAR(out[2 * i + 1], centre + (10000.0 - centre) * t, 40.0) << i;
        // The left side may not rise anywhere on the way down, which the tolerance alone would let
        // through.
        ASSERT_LE(out[2 * i + 2], out[2 * i]) << i;
    }
    for (s32 i = 480; i < 576; i++) {
        // Once the ramp is over the left side must be exactly silent, not just close to it.
        ASSERT_EQ(out[2 * i], 0) << i;
        ASSERT_NEAR(out[2 * i + 1], 10000.0, 1.0) << i;
    }
}

TEST_F(PlayTest, OneShotFreesItsVoiceAtTheNextPass) {
    LoadedBank bank(BuildFixture("basic.txt"));
    s32 h = Play(bank.index, 1); // 200 samples
    // Three frames are 288 samples, so the sound ends inside the third one and the pass after it
    // frees the voice.
    std::vector<s16> out = PumpCapture(3);
    EXPECT_NE(out[2 * 199], 0);
    EXPECT_EQ(out[2 * 200], 0);
    EXPECT_EQ(SNDover(h), 1);
    // The engine's channel and the driver's voice are separate records under the same index, and
    // both must have let go.
    EXPECT_EQ(sndgs.chanpub[h & 255].state, SNDVOICE_FREE);
    EXPECT_EQ(snddrv.voices[h & 255].vpb, nullptr);
}

// Signal power over error power in decibels. The error is kept at 1 or more so that identical
// signals don't divide by zero. got must be at least as long as ref, since only the length of ref
// is checked.
f64 Snr(const std::vector<s16>& ref, const std::vector<s16>& got) {
    f64 signal = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); i++) {
        signal += f64(ref[i]) * ref[i];
        noise += (f64(got[i]) - ref[i]) * (f64(got[i]) - ref[i]);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

TEST_F(PlayTest, AdpcmIsWithin25DbOfThePcmSignal) {
    for (const char* signal : {"sine 440", "chirp 100 8000"}) {
        SCOPED_TRACE(signal);
        std::string common = std::string("  sample ") + signal + "\n  length 16000\n  amplitude 16000\n";
        // Both patches hold the same signal and differ only in codec, so the PCM output can serve
        // as the reference for the ADPCM one.
        LoadedBank bank(BuildBankText("patch\n  codec pcm16\n" + common + "patch\n  codec adpcm\n" + common));
        ASSERT_EQ(bank.result, 8);
        Play(bank.index, 0);
        // 160 frames are 15360 output samples, fewer than the 16000 in the patch.
        std::vector<s16> pcm = PumpCapture(160);
        // Restarting gives both recordings the same starting point and silences the first sound.
        // The bank has to be added again, from the block that bank still holds.
        StopEngine();
        ASSERT_EQ(StartEngine(), 0);
        s32 index = -1;
        ASSERT_EQ(SNDbankadd(&index, bank.block.data(), u32(bank.block.size())), 8);
        Play(index, 1);
        std::vector<s16> adpcm = PumpCapture(160);
        f64 snr = Snr(pcm, adpcm);
        // 25 dB means the signal has about 316 times the power of the error.
        EXPECT_GE(snr, 25.0);
        RecordProperty(std::string("snr_") + signal, std::to_string(snr));
    }
}

TEST_F(PlayTest, AdpcmLoopIsSeamless) {
    LoadedBank bank(BuildFixture("basic.txt"));
    Play(bank.index, 5); // loop 100..899
    std::vector<s16> out = PumpCapture(30);
    // The loop is 800 samples long, so each output sample from 100 on must equal the one 800
    // later. The 2880 samples captured cover three jumps back, at 900, 1700 and 2500. The
    // comparison is exact, so a decoder that resumed with the wrong history would show up.
    for (s32 i = 100; i + 800 < 2880; i++)
        ASSERT_EQ(out[2 * i], out[2 * (i + 800)]) << i;
}

// The recording mixer: its output channel 0 holds 1000, channel 1 holds 2000.
struct Recorded {
    // Lives at file level because the mixer callbacks are plain function pointers and can't carry
    // state of their own.
    s32 inits = 0, slices = 0, playinits = 0, plays = 0, stops = 0;
    s32 lastCodec = -1;
    const void* lastData = nullptr;
    u32 lastRatio = 0;
} s_Mix;

SNDMIXFNS RecordingMixer() {
    SNDMIXFNS f = {};
    f.init = [](const SNDMIXINIT* p) {
        s_Mix.inits++;
        EXPECT_EQ(p->outputrate, 32000u);
        EXPECT_EQ(p->channels, 2);
    };
    f.restore = [] {};
    f.audioslice = [](s32** out, s32 frames) {
        s_Mix.slices++;
        for (s32 i = 0; i < frames; i++)
            out[0][i] = 1000, out[1][i] = 2000;
    };
    f.playinit = [](s32, s32 codec, s32, const void* data, const void*, const void*, s32, u32, s32, s32, s32,
                    s32, s32, s32, u32) {
        s_Mix.playinits++;
        s_Mix.lastCodec = codec;
        s_Mix.lastData = data;
        return 0;
    };
    f.play = [](s32) { s_Mix.plays++; };
    f.stop = [](s32) { s_Mix.stops++; };
    f.setpitch = [](s32, u32 ratio) { s_Mix.lastRatio = ratio; };
    f.setdrygain = [](s32, s32, f32) {};
    f.setwetgain = [](s32, s32, f32) {};
    f.settimemult = [](s32, u32) {};
    f.setlowpass = [](s32, f32) {};
    f.sethighpass = [](s32, s32) {};
    f.filteradd = [](s32, s32, const SNDFILTERDEF*) { return 0; };
    f.getframe = [](s32) { return 0; };
    return f;
}

TEST_F(PlayTest, MixerOutputIsHeardAFrameLateChannelZeroRight) {
    // The mixer has to be in place when the engine starts, since that is when init is called. The
    // engine SetUp started is therefore stopped first.
    StopEngine();
    // Clears the counts before the restart, so that the single init expected below is this
    // engine's.
    s_Mix = Recorded();
    SNDMIXFNS mixer = RecordingMixer();
    SNDSYS_setmixerfns(&mixer);
    ASSERT_EQ(StartEngine(), 0);
    EXPECT_EQ(s_Mix.inits, 1);
    std::vector<s16> out = PumpCapture(2);
    EXPECT_EQ(out[0], 0); // frame 1: nothing mixed yet
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2 * 96], 2000);     // frame 2 carries pass 1: channel 1 left,
    EXPECT_EQ(out[2 * 96 + 1], 1000); // channel 0 right
    std::vector<u8> image = BuildFixture("basic.txt");
    LoadedBank bank(image);
    s32 h = Play(bank.index, 10);
    ASSERT_GE(h, 0);
    // Voices 0 to 95 play on the DSP and mixer voices follow from 96, so the index shows which
    // path the patch took.
    EXPECT_GE(h & 255, 96); // a mixer voice
    EXPECT_EQ(s_Mix.playinits, 1);
    EXPECT_EQ(s_Mix.plays, 1);
    EXPECT_EQ(s_Mix.lastCodec, 7);
    EXPECT_EQ(s_Mix.lastRatio, 0x10000u);
    SNDSYS_entercritical();
    SNDstop(h);
    SNDSYS_leavecritical();
    // No frame is pumped between the stop and this check: the mixer is told directly and the
    // handle is over at once.
    EXPECT_EQ(s_Mix.stops, 1);
    EXPECT_EQ(SNDover(h), 1);
}

// Plays the same patch 10 as the mixer test, now without callbacks. It must fail and not fall back
// to a DSP voice.
TEST_F(PlayTest, NoMixerMeansNoMixerVoices) {
    LoadedBank bank(BuildFixture("basic.txt"));
    EXPECT_EQ(Play(bank.index, 10), SND_ERR_NOVOICE);
}

// Starts the engine itself, so the caller must have stopped it, and leaves it running on return.
// Earlier patches are not stopped before the next one starts, so longer sounds overlap and their
// mixing is compared too.
std::vector<s16> Scenario() {
    EXPECT_EQ(StartEngine(), 0);
    LoadedBank bank(BuildFixture("basic.txt"));
    std::vector<s16> all;
    for (s32 patch : {0, 3, 5, 6, 7, 9}) {
        Play(bank.index, patch);
        std::vector<s16> out = PumpCapture(10);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

TEST_F(PlayTest, TwoRunsGiveTheSameBytes) {
    StopEngine();
    std::vector<s16> a = Scenario();
    StopEngine();
    std::vector<s16> b = Scenario();
    EXPECT_EQ(a, b);
    // Two silent runs would also be equal, so this makes sure something was heard.
    f64 energy = 0;
    for (s16 s : a)
        energy += std::abs(s);
    EXPECT_GT(energy, 0);
}

TEST_F(PlayTest, StereoAndSixChannelSoundsTakeOneVoicePerChannel) {
    LoadedBank bank(BuildFixture("basic.txt"));
    s32 stereo = Play(bank.index, 6);
    ASSERT_GE(stereo, 0);
    // The handle leads to the first voice of the sound, which lists all its members. The other
    // voices have a handle of -1 and can't be addressed on their own.
    CHANPUB* m = &sndgs.chanpub[stereo & 255];
    EXPECT_EQ(m->membercount, 2);
    EXPECT_EQ(sndgs.chanpub[m->members[1]].handle, -1);
    EXPECT_GT(m->members[1], m->members[0]);
    EXPECT_EQ(sndgs.chanpub[m->members[0]].azimuth, 49152); // 270 degrees
    EXPECT_EQ(sndgs.chanpub[m->members[1]].azimuth, 16384);
    SNDSYS_entercritical();
    SND3dpos(stereo, 8192, 0); // placed by channel: a position moves only mono sounds
    SNDvol(stereo, 64);
    // Unlike the position, the volume does take effect on a sound with several channels.
    EXPECT_EQ(SNDCTRL_getprogvol(stereo), 64);
    SNDSYS_leavecritical();
    EXPECT_EQ(sndgs.chanpub[m->members[0]].azimuth, 49152);
    s32 six = Play(bank.index, 7);
    ASSERT_GE(six, 0);
    CHANPUB* s = &sndgs.chanpub[six & 255];
    EXPECT_EQ(s->membercount, 6);
    // The sixth channel is marked as low frequency but still gets a DSP voice like the others.
    EXPECT_EQ(sndgs.chanpub[s->members[5]].lowfreq, 1);
    EXPECT_NE(snddrv.voices[s->members[5]].vpb, nullptr);
    std::vector<s16> out = PumpCapture(2);
    EXPECT_NE(out[2 * 100], 0);
}

TEST_F(PlayTest, VelocityRangesAndPatchKeys) {
    LoadedBank bank(BuildFixture("basic.txt"));
    s32 low = Play(bank.index, 8, 20);
    s32 high = Play(bank.index, 8, 100);
    ASSERT_GE(low, 0);
    ASSERT_GE(high, 0);
    // Nothing has been pumped, so the first sound still holds its voice and the second must take
    // another.
    EXPECT_NE(low & 255, high & 255);
    std::string text = "patch\n  velocity 100 127\n  sample dc\n  length 100\n";
    LoadedBank skip(BuildBankText(text));
    // Velocity 90 lies below the timbre's range of 100 to 127, so the patch is found but nothing
    // in it plays. That is a different result from a patch that doesn't exist.
    EXPECT_EQ(Play(skip.index, 0, 90), SND_ERR_NOVOICE);
    EXPECT_EQ(Play(bank.index, 11), SND_ERR_INVALID); // no patch
    EXPECT_EQ(Play(bank.index, 99), SND_ERR_INVALID);
    // Two timbres that both play share a key; the handle is the second's and
    // lives until the last timbre ends.
    s32 both = Play(bank.index, 12);
    ASSERT_GE(both, 0);
    CHANPUB* owner = &sndgs.chanpub[both & 255];
    // A key other than 0 ties the two voices together, and the voice behind the returned handle is
    // the one that owns it.
    EXPECT_NE(owner->patchkey, 0);
    EXPECT_EQ(owner->keyowner, 1);
    // 288 samples are enough to end the short timbre, yet the handle must stay alive for the long
    // one.
    PumpCapture(3); // the 100-sample timbre ends
    EXPECT_EQ(SNDover(both), 0);
    // With the first 3 frames this makes 39, or 3744 samples, past the end of the 3200.
    PumpCapture(36); // the 3200-sample one too
    EXPECT_EQ(SNDover(both), 1);
}

TEST_F(PlayTest, StealingByPriorityAndAge) {
    LoadedBank bank(BuildFixture("basic.txt"));
    // Together with the loop below this fills all 96 DSP voices. No frame is pumped, so none of
    // them can end by itself.
    s32 first = Play(bank.index, 0);
    for (s32 i = 1; i < 96; i++)
        ASSERT_GE(Play(bank.index, 0), 0);
    // Equal priority takes the voice idle longest (the first, lowest index).
    s32 next = Play(bank.index, 0);
    ASSERT_GE(next, 0);
    EXPECT_EQ(SNDover(first), 1);
    // The new sound has the same voice index but another generation, so the old handle reads as
    // over while the new one is live.
    EXPECT_EQ(next & 255, first & 255);
    // Below every voice: nothing is taken.
    std::string low = "patch\n  priority 49\n  sample dc\n  length 100\n";
    LoadedBank lowBank(BuildBankText(low));
    EXPECT_EQ(Play(lowBank.index, 0), SND_ERR_NOVOICE);
    // The second half needs empty voices. The restart also means the bank must be added again,
    // under an index of its own.
    StopEngine();
    ASSERT_EQ(StartEngine(), 0);
    s32 index = -1;
    ASSERT_EQ(SNDbankadd(&index, bank.block.data(), u32(bank.block.size())), 8);
    for (s32 i = 0; i < 96; i++)
        ASSERT_GE(Play(index, 14), 0); // priority 101
    // The reverse case: a patch of lower priority can't take a voice from sounds at 101, however
    // old they are.
    EXPECT_EQ(Play(index, 0), SND_ERR_NOVOICE);
}

TEST_F(PlayTest, HandleGenerationRestartsAt256) {
    LoadedBank bank(BuildFixture("basic.txt"));
    // One more step of 256 would give 0x80000000, which is negative as an s32 and would look like
    // a failed call. The counter must go back to 256 and not to 0, so that voice 0 doesn't get a
    // handle of 0.
    sndlastgeneration = 0x7FFFFF00u;
    s32 h = Play(bank.index, 13);
    EXPECT_EQ(u32(h) & ~255u, 256u);
    EXPECT_NE(h, 0);
}

TEST_F(PlayTest, EnvelopesWithZeroAndNegativeTicks) {
    struct Case {
        const char* envelope;
        s32 ticks;
        s32 level; // envelope level after the ticks
        bool playing;
    };
    // Each envelope is a list of ticks:level segments, starting here from level 127. In the third
    // case 127 falls to 0 over 4 ticks, so after 2 ticks it stands at 63.5, which reads as 63.
    const Case cases[] = {
        {"0:100 -1:100", 5, 100, true}, // 0 ticks: at once, then hold
        {"-1:127", 500, 127, true},     // hold
        {"4:0", 2, 63, true},           // halfway down
        {"0:0", 1, 0, false},           // at once, then ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.envelope);
        std::string text = std::string("patch\n  envelope ") + c.envelope +
                           "\n  envlevel 127\n  sample dc\n  length 32000\n";
        LoadedBank bank(BuildBankText(text));
        s32 h = Play(bank.index, 0);
        ASSERT_GE(h, 0);
        // The tick routine is called by hand, once per tick, so the count is exact and no samples
        // are consumed that could end the sound.
        SNDSYS_entercritical();
        for (s32 i = 0; i < c.ticks; i++)
            SNDSYSI_100hzserver();
        SNDSYS_leavecritical();
        EXPECT_EQ(SNDover(h), c.playing ? 0 : 1);
        if (c.playing) {
            // The level keeps 16 fraction bits, which the shift drops before comparing.
            EXPECT_NEAR(sndgs.chanpub[h & 255].envlevel >> 16, c.level, 1);
        }
        SNDSYS_entercritical();
        // Also runs for the case that has ended by itself, where h is already out of date.
        SNDstop(h);
        SNDSYS_leavecritical();
    }
}

TEST_F(PlayTest, ReleaseJumpsToItsSegment) {
    // Hold at 127, release to 0 at once; a second release waits 0 ticks too.
    LoadedBank bank(
        BuildBankText("patch\n  envelope -1:127 0:0 -1:0\n  release 1\n  sample dc\n  length 32000\n"));
    s32 h = Play(bank.index, 0);
    SNDSYS_entercritical();
    EXPECT_GE(SNDrelease(h), 0);
    // Segments count from 0, so the release goes to 0:0. Its zero ticks take effect inside
    // SNDrelease, before any tick has run.
    EXPECT_EQ(sndgs.chanpub[h & 255].envlevel, 0);
    SNDSYSI_100hzserver();
    SNDSYSI_100hzserver();
    SNDSYS_leavecritical();
    // Level 0 alone doesn't end a sound. It ends when the segments run out, and a last segment of
    // -1 holds for good.
    EXPECT_EQ(SNDover(h), 0); // holding at 0 in the last segment
    LoadedBank noRelease(BuildBankText("patch\n  sample dc\n  length 32000\n"));
    s32 g = Play(noRelease.index, 0);
    SNDSYS_entercritical();
    SNDrelease(g);
    SNDSYS_leavecritical();
    // Without an envelope there is no release segment to go to, so releasing stops the sound at
    // once.
    EXPECT_EQ(SNDover(g), 1);
}

TEST_F(PlayTest, RandomStartsStayInsideTheirTables) {
    LoadedBank bank(
        BuildBankText("patch\n  pitchstepstart 5\n  volstepstart 9\n  volsteps 127 64 32\n  sample dc\n  "
                      "length 3200\n"));
    // The start position is random, so one try could land inside the table by luck. 50 tries make
    // a start past the end likely to show.
    for (s32 i = 0; i < 50; i++) {
        s32 h = Play(bank.index, 0);
        ASSERT_GE(h, 0);
        // The start range of 9 is larger than the table of 3 steps, so the index has to be kept to
        // 0, 1 or 2.
        EXPECT_LT(sndgs.chanpub[h & 255].volstepindex, 3);
        // A pitch step start is given but no pitch steps, so there is nothing to index and the
        // start must be 0.
        EXPECT_EQ(sndgs.chanpub[h & 255].pitchstepindex, 0);
        SNDSYS_entercritical();
        SNDSYSI_100hzserver();
        SNDstop(h);
        SNDSYS_leavecritical();
    }
    LoadedBank fixture(BuildFixture("basic.txt"));
    s32 h = Play(fixture.index, 9);
    ASSERT_GE(h, 0);
    SNDSYS_entercritical();
    // Lets the steps of patch 9 advance for 20 ticks and then bends it fully. The sound has to
    // survive both.
    for (s32 i = 0; i < 20; i++)
        SNDSYSI_100hzserver();
    SNDpitchbend(h, 127);
    SNDSYS_leavecritical();
    EXPECT_EQ(SNDover(h), 0);
}

TEST_F(PlayTest, PitchPastFourOctavesClampsTo65535) {
    LoadedBank bank(BuildBankText("patch\n  finepitch 6000\n  bendrange 127\n  sample dc\n  length 3200\n"));
    s32 h = Play(bank.index, 0);
    ASSERT_GE(h, 0);
    // The patch's own tuning already reaches the limit, so the bend and the multiplier below start
    // from a clamped value and must not push past it.
    EXPECT_EQ(sndgs.chanpub[h & 255].finalpitch, 65535);
    SNDSYS_entercritical();
    SNDpitchbend(h, 127);
    SNDpitchmult(h, 65535);
    SNDSYS_leavecritical();
    EXPECT_EQ(sndgs.chanpub[h & 255].finalpitch, 65535);
}

TEST_F(PlayTest, RemovingABankStopsItsSounds) {
    LoadedBank a(BuildFixture("basic.txt"));
    LoadedBank b(BuildFixture("basic.txt"));
    s32 ha = Play(a.index, 13), hb = Play(b.index, 13);
    EXPECT_EQ(SNDbankremove(a.index), 0);
    // Only sounds from the removed bank stop, although both banks were built from the same
    // fixture.
    EXPECT_EQ(SNDover(ha), 1);
    EXPECT_EQ(SNDover(hb), 0);
    EXPECT_EQ(SNDbankremove(a.index), SND_ERR_INVALID);
    // An index of -1 removes all banks and succeeds, whereas a single index that is already empty
    // is an error.
    EXPECT_EQ(SNDbankremove(-1), 0);
    EXPECT_EQ(SNDover(hb), 1);
    EXPECT_EQ(SNDBANKI_valid(b.index), SND_ERR_INVALID);
    // Both banks are gone by now, so the indexes are set to a value that names none.
    a.index = b.index = -1;
}

TEST_F(PlayTest, AFullBankTableAddsNothing) {
    std::vector<u8> image = BuildFixture("basic.txt");
    HostBlock block(image.size());
    std::memcpy(block.data(), image.data(), image.size());
    // One block can be added many times, and each time it takes the next free slot, from 0 to 15.
    for (s32 i = 0; i < 16; i++) {
        s32 index = -2;
        ASSERT_EQ(SNDbankadd(&index, block.data(), u32(image.size())), 8);
        EXPECT_EQ(index, i);
    }
    // Set to -2 so that the check below can tell a written -1 from an index left untouched.
    s32 index = -2;
    EXPECT_EQ(SNDbankadd(&index, block.data(), u32(image.size())), SND_ERR_NOVOICE);
    EXPECT_EQ(index, -1);
    // Empties the table while the block still exists, since all 16 entries refer to it.
    SNDbankremove(-1);
}

TEST_F(PlayTest, SamplesOutsideTheArenaDoNotPlay) {
    std::vector<u8> image = BuildFixture("basic.txt"); // host memory the DSP cannot reach
    s32 index = -1;
    // Adding succeeds because the image itself is well formed. Where the samples lie matters only
    // when one is played.
    ASSERT_EQ(SNDbankadd(&index, image.data(), u32(image.size())), 8);
    EXPECT_EQ(Play(index, 0), SND_ERR_NOVOICE);
    // The failed play must give back the voice it may have picked, or each attempt would use one
    // up.
    EXPECT_EQ(sndgs.chanpub[0].state, SNDVOICE_FREE);
    SNDbankremove(index);
}

TEST_F(PlayTest, DamagedBanksAreRefused) {
    struct Case {
        const char* damage; // appended to a one-patch bank
        const char* reason;
    };
    // One sample of 64 PCM16 values, valid as it stands. Each case adds one kind of damage to it.
    const std::string base = "patch\n  sample dc\n  length 64\n";
    // Several rows sit just past a limit. Loop ends are inclusive, so with 64 samples the last
    // valid end is 63 and "loop 0 64" is one too far. Offset 3f is 63, odd where 16-bit data needs
    // an even one. Priority 102 is one above the 101 that still plays.
    const Case cases[] = {
        {"truncate 12\n", "image shorter than its header"},
        {"patchcount 60000\n", "patch table outside the image"},
        {"set 8 7fffffff\n", "resident header larger than the image"},
        {"set 20 00ffff00\n", "patch outside the image"},
        {"set 8 00000000\ntruncate 40\n", "tag stream runs past the image"},
        {"  tagafter 0x82 07\n", "channel count outside 1-6"},
        {"  tagafter 0x82 00\n", "channel count outside 1-6"},
        {"  userdata 01\n  userdata 02\n  userdata 03\n  userdata 04\n  userdata 05\n",
         "more than 4 user-data tags"},
        {"  priority 102\n", "tag value outside its range"},
        {"  tagafter 0x0C 0080\n", "tag value outside its range"},
        {"  tagafter 0x84 00\n", "sample rate 0 or above 65535"},
        {"  tagafter 0x85 00\n", "empty sample"},
        {"  tagafter 0x88 00100000\n", "sample data outside the image"},
        {"  tagafter 0x88 0000003f\n", "PCM16 data at an odd offset"},
        {"  loop 10 5\n", "loop outside the sample"},
        {"  loop 0 64\n", "loop outside the sample"},
        {"  tagafter 0x12 7fffff00\n", "volume curve outside the image"},
        {"  tagafter 0x17 ffff0000\n", "bend curve outside the image"},
        {"  tagafter 0x19 7fffff00\n", "envelope outside the image"},
        {"  envelope 10:200\n", "envelope level outside 0-127"},
        {"  tagafter 0x09 03\n", "envelope segment count without an envelope"},
        {"  tagafter 0x1D 7fffff00\n  tagafter 0x1E 05\n", "volume steps outside the image"},
        {"  volsteps 127 -3\n", "volume step outside 0-127"},
        {"  tagafter 0x20 7fffff00\n  tagafter 0x21 05\n", "pitch steps outside the image"},
        {"  tagafter 0x8A 0000\n", "address field not 4 bytes"},
        {"  tagafter 0x88 00000044\n  tagafter 0xA0 12\n", "ADPCM data not frame aligned"},
        {"  tagafter 0xA0 63\n", "unknown codec"},
        {"  tagafter 0x88 00000040\n  tagafter 0xA0 12\n", "ADPCM coefficients missing"},
        {"  release 1\n", "release segment past the envelope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        std::vector<u8> image = BuildBankText(base + c.damage);
        const char* why = nullptr;
        EXPECT_EQ(SNDBANK_check(image.data(), u32(image.size()), &why, nullptr), SND_ERR_INVALID);
        EXPECT_STREQ(why ? why : "", c.reason);
        // A block of at least 1 byte, so that an empty image would still have an address to pass
        // on.
        HostBlock block(image.size() ? image.size() : 1);
        std::memcpy(block.data(), image.data(), image.size());
        // Starts at a plausible slot number, so the check below proves that a refused bank
        // overwrites it with -1.
        s32 index = 5;
        EXPECT_EQ(SNDbankadd(&index, block.data(), u32(image.size())), SND_ERR_INVALID);
        EXPECT_EQ(index, -1);
        // Slot 0 would be the first one used, so a null image there shows that the refused bank
        // was not stored.
        EXPECT_EQ(sndgs.banks[0].image, nullptr);
        // The tool refuses it too, naming the check.
        // Named per process: other runs of the suite may be going at the same time.
        std::string path = ::testing::TempDir() + "damaged-" + std::to_string(getpid()) + ".bnk";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        std::string cmd = std::string(SNDBANK_TOOL) + " verify " + path + " 2>" + path + ".err";
        EXPECT_NE(std::system(cmd.c_str()), 0);
        std::FILE* e = std::fopen((path + ".err").c_str(), "r");
        char msg[256] = {};
        // Reads one byte less than the buffer holds. The array starts zeroed, so the text stays
        // terminated for the search below.
        std::fread(msg, 1, sizeof msg - 1, e);
        std::fclose(e);
        EXPECT_NE(std::strstr(msg, c.reason), nullptr) << msg;
    }
    std::vector<u8> good = BuildBankText(base);
    // The undamaged bank must pass, which shows that the refusals come from the added lines and
    // not from the base. It also shows that the reason pointer may be null.
    EXPECT_EQ(SNDBANK_check(good.data(), u32(good.size()), nullptr, nullptr), 0);
}

} // namespace
