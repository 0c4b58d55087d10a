// The main-CPU mixer: chain order, the filter stages, gain ramps and declick,
// the recording of marked voices, the unpackers, the time stretch and the
// packet player.
#include "support.h"

#include "ai.h"
#include "sndcodeclib.h"
#include "sndmix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Each test runs against an engine started afresh with the main-CPU mixer linked in, so voices,
// filters and gains left by one test do not carry into the next.
class MixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The mixer is linked before the engine starts, and the check on sndmix.created confirms
        // that the start brought it up. Without it the tests would reach into voices that were
        // never set up.
        SNDSYS_linkmaincpumixer();
        ASSERT_EQ(StartEngine(), 0);
        ASSERT_TRUE(sndmix.created);
    }
    void TearDown() override {
        // A start that failed inside SetUp still leads here, so the engine is stopped only if it
        // is marked as initialised.
        if (sndgs.initialised) StopEngine();
        SNDSYS_setmixerfns(nullptr);
    }
};

// A source stage that counts: frame k of its output is the value k, and it
// records how many frames each pull asked for.
struct CountStage {
    // Must stay the first member: a chain calls process with the address of the header, and
    // CountProcess casts that same address to the whole stage.
    SFILTERHDR hdr;
    // Runs on across pulls, so a frame that is skipped or read twice shows as a jump or a repeat
    // in the values.
    s32 next;
    // Points at the owner's vector and must be set before the first pull, because CountProcess
    // appends to it without a check.
    std::vector<s32>* asks;
};
// Writes to the second buffer and ignores the first, as a source has nothing upstream to read. It
// delivers the full count each time and never reports an end, so a test sees only the limits of
// the stage under test.
s32 CountProcess(void* sv, s32 n, f32*, f32* out, s32) {
    CountStage* s = static_cast<CountStage*>(sv);
    s->asks->push_back(n);
    for (s32 i = 0; i < n; i++)
        out[i] = f32(s->next++);
    return n;
}

// A resampler at a pitch reading a counting source.
struct CountedResampler {
    // The stages are wired by address: src points at asks and rs points at src. A copy would still
    // read through the first object's members, which is why copying is deleted below.
    std::vector<s32> asks;
    CountStage src = {};
    RSFSTATE rs = {};
    std::vector<f32> a = std::vector<f32>(431), b = std::vector<f32>(431);
    // The step is 16.16 fixed point: 0x10000 moves one source frame per output frame, 0x8000 half
    // a frame, 0x20000 two.
    explicit CountedResampler(u32 step) {
        src.hdr.process = CountProcess;
        src.asks = &asks;
        SFILTER_rsfinit(&rs, 0, 0);
        SFILTER_rsfsetpitch(&rs, step);
        rs.hdr.upstream = &src.hdr;
    }
    CountedResampler(const CountedResampler&) = delete;
};

// Lays samples out high byte first, the order in which the 16-bit unpacker reads them. Going
// through u16 makes the shift work on the bit pattern: -2 is 0xFFFE and gives 0xFF, 0xFE.
std::vector<u8> Be16(const std::vector<s16>& v) {
    std::vector<u8> b;
    for (s16 x : v) {
        b.push_back(u8(u16(x) >> 8));
        b.push_back(u8(x));
    }
    return b;
}

// Frame i holds the value i, so an output value names the source frame it came from. Lengths above
// 32768 would no longer fit in s16.
std::vector<s16> Ramp(s32 n) {
    std::vector<s16> v(static_cast<size_t>(n));
    for (s32 i = 0; i < n; i++)
        v[size_t(i)] = s16(i);
    return v;
}

// Runs a voice's unpacker alone, past the resampler, gains and mixing. The output is prefilled
// with -1 so that a test can tell silence that was written from frames left untouched. The result
// is the unpacker's own: -1 once the sound is over, 0 when a packet voice has nothing queued,
// otherwise 1 or a frame count, depending on the codec.
s32 Pull(s32 voice, s32 n, std::vector<f32>* out) {
    SFILTERHDR* u = sndmix.voice[voice].unpacker;
    out->assign(size_t(n), -1.0f);
    std::vector<f32> in(static_cast<size_t>(n) + 64);
    return u->process(u, n, in.data(), out->data(), 0);
}

// Adds filters out of order and walks from the head, which is the most downstream stage and has
// the lowest order, up to the source. Order 100 occurs twice so that the rule for ties shows.
TEST_F(MixTest, ChainKeepsOrderAndSameOrderGoesDownstream) {
    SFILTERHDR s[7] = {};
    const u16 orders[7] = {160, 0, 240, 80, 100, 40, 100};
    SFILTERHDR* head = nullptr;
    for (s32 i = 0; i < 7; i++) {
        s[i].order = orders[i];
        SFILTER_add(&head, &s[i]);
    }
    std::vector<SFILTERHDR*> walk;
    for (SFILTERHDR* at = head; at; at = at->upstream)
        walk.push_back(at);
    ASSERT_EQ(walk.size(), 7u);
    const u16 want[7] = {0, 40, 80, 100, 100, 160, 240};
    for (s32 i = 0; i < 7; i++)
        EXPECT_EQ(walk[size_t(i)]->order, want[i]);
    EXPECT_EQ(walk[3], &s[6]); // the second order-100 filter is downstream of the first
    EXPECT_EQ(walk[4], &s[4]);
    // The chain is linked both ways, so each downstream pointer has to mirror the upstream walk.
    for (size_t i = 1; i < walk.size(); i++)
        EXPECT_EQ(walk[i]->downstream, walk[i - 1]);
    // s[1] has order 0 and is the head itself, so removing it must also move the caller's head
    // pointer on to the order-40 filter.
    SFILTER_remove(&head, &s[1]);
    EXPECT_EQ(head->order, 40);
    SFILTERHDR stranger = {};
    SFILTER_remove(&head, &stranger); // not in the chain: nothing changes
    EXPECT_EQ(head->order, 40);
}

// The converter truncates toward zero and clamps to the symmetric range -32767 to 32767, so even
// -32768 comes out as -32767. NaN becomes 0 and the infinities go to the limits.
TEST_F(MixTest, OutputConverterValues) {
    struct Case {
        f32 in;
        s32 out;
    };
    const f32 inf = std::numeric_limits<f32>::infinity();
    for (Case c : {Case{40000.7f, 32767}, Case{-40000.0f, -32767}, Case{-1.9f, -1}, Case{1.9f, 1},
                   Case{-32768.0f, -32767}, Case{std::nanf(""), 0}, Case{inf, 32767}, Case{-inf, -32767}})
        EXPECT_EQ(SFILTER_ft24_32value(c.in), c.out) << c.in;
    // The stage converts whole runs (four at once where it can): every case
    // at every lane, with a tail.
    const std::vector<Case> cases = {Case{40000.7f, 32767}, Case{-40000.0f, -32767}, Case{-1.9f, -1},
                                     Case{1.9f, 1},         Case{-32768.0f, -32767}, Case{std::nanf(""), 0},
                                     Case{inf, 32767},      Case{-inf, -32767},      Case{-0.0f, 0},
                                     Case{32766.9f, 32766}, Case{-32767.5f, -32767}};
    // Eleven cases make two groups of four and a tail of three. Rotating the list moves values
    // between the two: -0.0f, at index 8, sits in the tail at shift 0 and at position 5, inside
    // the second group, at shift 3.
    for (size_t shift = 0; shift < 4; shift++) {
        std::vector<f32> in;
        std::vector<s32> want;
        for (size_t k = 0; k < cases.size(); k++) {
            in.push_back(cases[(k + shift) % cases.size()].in);
            want.push_back(cases[(k + shift) % cases.size()].out);
        }
        // 12345 is not an expected result, so an entry the stage failed to write shows up in the
        // comparison.
        std::vector<s32> out(in.size(), 12345);
        // The stage has the common filter signature with f32 buffers but stores integers in its
        // output, hence the cast.
        EXPECT_EQ(SFILTER_ft24_32(nullptr, s32(in.size()), in.data(), reinterpret_cast<f32*>(out.data()), 0),
                  s32(in.size()));
        EXPECT_EQ(out, want) << "shift " << shift;
    }
}

// The mixing and decoding kernels give the plain loop's bits for every
// length, whole vectors and tails alike.
TEST_F(MixTest, KernelsMatchThePlainLoopBitForBit) {
    std::vector<u8> bytes;
    for (s32 i = 0; i < 64; i++)
        bytes.push_back(u8(i * 37 + 0x80)); // both signs, every byte position
    std::vector<f32> src;
    for (s32 i = 0; i < 32; i++)
        src.push_back(f32(i * 977 % 2000 - 1000) * 1.37f);
    // Lengths 0 to 23 take in the empty run, runs shorter than one vector, and whole vectors of
    // four with each possible tail.
    for (s32 n = 0; n <= 23; n++) {
        // Both buffers are longer than the longest run and hold -7 throughout. Comparing all 32
        // entries therefore also catches a kernel that writes past n.
        std::vector<f32> got(32, -7.0f), want(32, -7.0f);
        decode16x87(n, bytes.data(), got.data());
        for (s32 i = 0; i < n; i++)
            want[size_t(i)] = f32(s16(u16((bytes[size_t(2 * i)] << 8) | bytes[size_t(2 * i + 1)])));
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(f32)), 0) << "decode " << n;

        std::vector<f32> mixed(32), plain(32);
        for (s32 i = 0; i < 32; i++)
            mixed[size_t(i)] = plain[size_t(i)] = f32(i) * 0.3f - 4.0f;
        mixc(n, src.data(), mixed.data(), 0.713f);
        for (s32 i = 0; i < n; i++) {
            // The product has a variable of its own so that it is rounded before the addition. A
            // fused multiply-add rounds once instead of twice and could differ in the last bit,
            // which memcmp would report.
            const f32 product = src[size_t(i)] * 0.713f;
            plain[size_t(i)] = plain[size_t(i)] + product;
        }
        EXPECT_EQ(std::memcmp(mixed.data(), plain.data(), mixed.size() * sizeof(f32)), 0) << "mix " << n;
    }
}

// The first pull asks for four frames more than the output consumes, and later pulls ask just for
// what is consumed, because the four read ahead stay in the state. At step 2.0 that is 96 * 2 + 4
// = 196, then 192.
TEST_F(MixTest, ResamplerPulls) {
    struct Case {
        u32 step;
        s32 firstAsk, laterAsk;
        s32 stride;
    };
    for (Case c : {Case{0x10000, 100, 96, 1}, Case{0x20000, 196, 192, 2}}) {
        std::vector<s32> asks;
        CountStage src = {};
        src.hdr.process = CountProcess;
        src.hdr.order = 240;
        src.asks = &asks;
        RSFSTATE rs = {};
        rs.hdr.order = 160;
        SFILTER_rsfinit(&rs, 0, 0);
        SFILTER_rsfsetpitch(&rs, c.step);
        SFILTERHDR* head = nullptr;
        // The chain sorts by order, so the resampler at 160 becomes the head and finds the source
        // at 240 as its upstream.
        SFILTER_add(&head, &src.hdr);
        SFILTER_add(&head, &rs.hdr);
        std::vector<f32> a(431), b(431);
        for (s32 pass = 0; pass < 2; pass++) {
            // Two passes in a row check the seam as well: the second must go on at frame 96 *
            // stride with nothing lost or repeated between them.
            ASSERT_EQ(head->process(head, 96, a.data(), b.data(), 0), 96);
            for (s32 i = 0; i < 96; i++)
                ASSERT_EQ(b[size_t(i)], f32((pass * 96 + i) * c.stride)) << c.step << " " << i;
        }
        EXPECT_EQ(asks, (std::vector<s32>{c.firstAsk, c.laterAsk}));
    }
    // Half speed interpolates with the weight a little below 1/65536.
    CountedResampler r(0x8000);
    std::vector<f32>& b = r.b;
    SFILTER_rsf(&r.rs, 96, r.a.data(), b.data(), 0);
    // 96 output frames at half speed use 48 source frames, and the look-ahead adds 4.
    EXPECT_EQ(r.asks[0], 52);
    // Output frame 1 lies halfway between source values 0 and 1. The fraction 0x8000 times the
    // weight gives about 0.49997 instead of 0.5, while frame 2 falls on source frame 1 exactly.
    EXPECT_FLOAT_EQ(b[1], 32768.0f * 1.5258e-5f);
    EXPECT_EQ(b[2], 1.0f);
}

// A voice held at pitch 0 (the race's pause) is silent and reads nothing,
// not its last sample held as a constant level; back at its pitch it goes
// on from the frame it stopped at.
TEST_F(MixTest, ResamplerAtPitchZeroIsSilentAndResumesWhereItStopped) {
    CountedResampler r(0x20000);
    RSFSTATE& rs = r.rs;
    std::vector<f32>&a = r.a, &b = r.b;
    ASSERT_EQ(SFILTER_rsf(&rs, 96, a.data(), b.data(), 0), 96);
    // At step 2.0 the last frame heard is source frame 190, so the voice must resume at 192.
    const f32 next = b[95] + 2.0f;
    SFILTER_rsfsetpitch(&rs, 0);
    for (s32 pass = 0; pass < 2; pass++) {
        // Filled with 7 so that the zeros below have to be written by the resampler and cannot be
        // left over from before.
        std::fill(b.begin(), b.end(), 7.0f);
        ASSERT_EQ(SFILTER_rsf(&rs, 96, a.data(), b.data(), 0), 96);
        for (s32 i = 0; i < 96; i++)
            ASSERT_EQ(b[size_t(i)], 0.0f) << i;
    }
    // Only the pull made before the pause is on record: at pitch 0 the resampler does not touch
    // its upstream stage.
    EXPECT_EQ(r.asks.size(), 1u);
    SFILTER_rsfsetpitch(&rs, 0x20000);
    ASSERT_EQ(SFILTER_rsf(&rs, 96, a.data(), b.data(), 0), 96);
    EXPECT_EQ(b[0], next);
}

// Setting a filter creates its stage on the voice, and setting the value that means "no filter"
// takes the stage away again, which the null pointer checks confirm.
TEST_F(MixTest, FilterSetters) {
    // The coefficient goes into b and its complement into a: 0.25 and 0.75 add up to 1, so a
    // constant signal keeps its level.
    MIX_setlowpass(0, 0.25f);
    auto* lp = reinterpret_cast<LPFRCSTATE*>(sndmix.voice[0].lowpass);
    ASSERT_TRUE(lp);
    EXPECT_FLOAT_EQ(lp->b, 0.25f);
    EXPECT_FLOAT_EQ(lp->a, 0.75f);
    MIX_setlowpass(0, 65535.0f / 16000.0f); // the default cutoff removes it
    EXPECT_EQ(sndmix.voice[0].lowpass, nullptr);
    // 12800 / 16000 is 0.8, and 20000 Hz gives the same f1, so the cutoff stops rising there.
    for (s32 hz : {12800, 20000}) {
        MIX_sethighpass(0, hz);
        auto* hp = reinterpret_cast<HPFSTATE*>(sndmix.voice[0].highpass);
        ASSERT_TRUE(hp);
        EXPECT_FLOAT_EQ(hp->fir.f1, 0.8f) << hz;
    }
    MIX_sethighpass(0, 8000);
    auto* hp = reinterpret_cast<HPFSTATE*>(sndmix.voice[0].highpass);
    // Four coefficients are mirrored around the centre c[4], which makes nine taps. The plain sum
    // is the gain at 0 Hz; with alternating signs it is the gain at half the sample rate. The
    // first is only close to zero, hence the wide tolerance, while the second comes out at 1.
    const f32* c = hp->fir.c;
    EXPECT_NEAR(2 * (c[0] + c[1] + c[2] + c[3]) + c[4], 0.0f, 0.02f); // no DC through a high-pass
    EXPECT_NEAR(std::fabs(2 * (c[0] - c[1] + c[2] - c[3]) + c[4]), 1.0f, 1e-5f);
    MIX_sethighpass(0, 0);
    EXPECT_EQ(sndmix.voice[0].highpass, nullptr);
    // Pitches above 4.0 are held at 4.0, so the step read back is 0x40000.
    MIX_setpitch(0, 0x50000); // 5.0 plays at 4.0
    EXPECT_EQ(reinterpret_cast<RSFSTATE*>(sndmix.voice[0].resampler)->step, 0x40000u);
}

// A looped 16-bit voice of constant value at pitch 1.0, dry gain on channel 0.
void ConstantVoice(s32 voice, std::vector<u8>* data, s16 value, f32 gain) {
    *data = Be16(std::vector<s16>(64, value));
    // The loop runs from frame 0 to 63 with both ends included, which is the whole sample. Loop
    // data has its own pointer and size, here the same bytes again. The bytes sit in the caller's
    // vector because the voice is given raw pointers to them, so they have to outlast this
    // function.
    ASSERT_EQ(MIX_playinit(voice, 7, 1, data->data(), data->data(), nullptr, 1, 64, 0, 63, s32(data->size()),
                           s32(data->size()), 2, 0, 0),
              0);
    MIX_setpitch(voice, 0x10000);
    SNDMIX_setdrygain(voice, 0, gain);
    MIX_play(voice);
}

// Follows one voice through a gain rise, a gain drop and a stop. A gain change is spread over the
// first 16 frames of the next pass, and a stop leaves a short fade from the last level so that the
// output does not jump.
TEST_F(MixTest, GainRampAndDeclick) {
    std::vector<u8> data;
    ConstantVoice(0, &data, 1000, 0.0f);
    std::vector<s32> l(96), r(96);
    s32* outs[2] = {l.data(), r.data()};
    MIX_audioslice(outs, 96);
    EXPECT_EQ(l[0], 0);
    SNDMIX_setdrygain(0, 0, 1.0f);
    MIX_audioslice(outs, 96);
    // The ramp moves in steps of 1/17, so frame 0 is at 58 and frame 15 at 941, and frame 16
    // reaches the full 1000 without a further jump.
    for (s32 i = 0; i < 16; i++)
        EXPECT_EQ(l[size_t(i)], s32(1000.0f * (f32(i + 1) * 0.0588235f))) << i;
    for (s32 i = 16; i < 96; i++)
        ASSERT_EQ(l[size_t(i)], 1000) << i;
    SNDMIX_setdrygain(0, 0, 0.5f);
    MIX_audioslice(outs, 96);
    EXPECT_EQ(l[95], 500);
    MIX_stop(0);
    MIX_audioslice(outs, 96);
    // The stopped voice's last level, 500, falls in seventeenths: frame 0 gives 470, frame 15
    // gives 29 and frame 16 is silent.
    for (s32 i = 0; i < 16; i++)
        EXPECT_EQ(l[size_t(i)], s32(500.0f * f32(16 - i) / 17.0f)) << i;
    EXPECT_EQ(l[16], 0);
    MIX_audioslice(outs, 96);
    EXPECT_EQ(l[0], 0); // the declick is used once
}

// A marked voice's dry output is recorded alone, ramps included, and the
// mix is what it is unmarked; a voice given a new sound is unmarked.
TEST_F(MixTest, MarkedVoicesAreRecordedAlone) {
    std::vector<u8> a, b;
    ConstantVoice(0, &a, 1000, 1.0f);
    ConstantVoice(1, &b, 300, 0.5f);
    std::vector<s32> l(96), r(96);
    s32* outs[2] = {l.data(), r.data()};
    // Only voice 1 is marked. Its gain was set before its first pass, so it is at full level from
    // frame 0, with no ramp.
    MIX_setrecorded(1, true);
    MIX_audioslice(outs, 96);
    for (s32 i = 0; i < 96; i++) {
        // Voice 0 adds 1000 and voice 1 adds 300 * 0.5 = 150. The recording holds the 150 alone,
        // and channel 1 stays at zero because neither voice has a gain there.
        ASSERT_EQ(l[size_t(i)], 1150) << i;
        ASSERT_EQ(MIX_recorded(0)[i], 150.0f) << i;
        ASSERT_EQ(MIX_recorded(1)[i], 0.0f) << i;
    }
    SNDMIX_setdrygain(1, 0, 1.0f); // ramps over the next pass's first 16 frames
    MIX_audioslice(outs, 96);
    // The recording is in floats while the mix has been truncated to integers, so the two may
    // differ by up to one.
    for (s32 i = 0; i < 96; i++)
        ASSERT_NEAR(MIX_recorded(0)[i], f32(l[size_t(i)] - 1000), 1.0f) << i;
    // Frame 0 is still near the start of the ramp from 150 to 300, so the recording carries the
    // ramp and not just the target gain.
    EXPECT_LT(MIX_recorded(0)[0], 300.0f);
    EXPECT_EQ(l[95], 1300);
    // Starting a sound on voice 1 again clears its mark: the mix still reaches 1000 + 300, yet
    // nothing of it is recorded. Frame 95 is checked because it lies beyond any ramp.
    ConstantVoice(1, &b, 300, 1.0f);
    MIX_audioslice(outs, 96);
    EXPECT_EQ(l[95], 1300);
    EXPECT_EQ(MIX_recorded(0)[95], 0.0f);
}

// Kept outside the tests so that a lambda without captures can write to it from the voice-free
// callback. -1 means that no voice has been freed.
s32 s_Freed = -1;
TEST_F(MixTest, OneShotEndsAndFreesItsVoice) {
    std::vector<u8> data = Be16(Ramp(100));
    // A loop end of -1 together with no loop data makes a one-shot.
    ASSERT_EQ(MIX_playinit(1, 7, 1, data.data(), nullptr, nullptr, 1, 100, 0, -1, 200, 0, 2, 0, 0), 0);
    std::vector<f32> out;
    // The 16-bit unpacker answers 1 as long as it had something to play; this is not a frame
    // count. The second pull has only frames 96 to 99 left and still answers 1, with the rest
    // zeroed. The end is reported by the pull after that.
    EXPECT_EQ(Pull(1, 96, &out), 1);
    EXPECT_EQ(out[95], 95.0f);
    EXPECT_EQ(Pull(1, 96, &out), 1);
    EXPECT_EQ(out[3], 99.0f);
    for (s32 i = 4; i < 96; i++)
        ASSERT_EQ(out[size_t(i)], 0.0f);
    EXPECT_EQ(Pull(1, 96, &out), -1);

    data = Be16(Ramp(150));
    ASSERT_EQ(MIX_playinit(1, 7, 1, data.data(), nullptr, nullptr, 1, 150, 0, -1, 300, 0, 2, 0, 0), 0);
    MIX_setpitch(1, 0x10000);
    SNDMIX_setdrygain(1, 0, 1.0f);
    MIX_play(1);
    s_Freed = -1;
    sndmix.voicefree = [](s32 v) { s_Freed = v; };
    std::vector<s32> l(96), r(96);
    s32* outs[2] = {l.data(), r.data()};
    MIX_audioslice(outs, 96); // frames 0..95 (the resampler looks 4 ahead)
    EXPECT_EQ(l[95], 95);
    MIX_audioslice(outs, 96); // 96..149, then silence
    EXPECT_EQ(l[53], 149);
    EXPECT_EQ(l[54], 0);
    // The pass that plays the last frames does not free the voice. It stays in state 2 until the
    // next pass pulls, finds the end, sets state 0 and calls voicefree.
    EXPECT_EQ(s_Freed, -1);
    EXPECT_EQ(sndmix.voice[1].state, 2);
    MIX_audioslice(outs, 96);
    EXPECT_EQ(s_Freed, 1);
    EXPECT_EQ(sndmix.voice[1].state, 0);
}

// With nobody keeping the mix the voices still move and end as heard ones
// do: the same positions and the same pass freeing each, at a pitch whose
// resampler walks a fraction and through a low-pass after it; a marked
// voice is still recorded.
TEST_F(MixTest, UnheardVoicesMoveAndEndAsHeardOnes) {
    // One snapshot per pass. The comparison is exact, the recorded sample included, so any drift
    // in position, state or level between the two runs shows.
    struct Pass {
        s32 frame0, frame1, state0, state1, freed;
        f32 recorded;
        bool operator==(const Pass&) const = default;
    };
    // Plays the same scene from the start with the output kept or not, and returns what could be
    // observed after each pass.
    const auto play = [](bool kept) {
        AIHostSetOutputKept(kept);
        std::vector<u8> a = Be16(Ramp(700)), b = Be16(Ramp(400));
        EXPECT_EQ(MIX_playinit(0, 7, 1, a.data(), nullptr, nullptr, 1, 700, 0, -1, 1400, 0, 2, 0, 0), 0);
        EXPECT_EQ(MIX_playinit(1, 7, 1, b.data(), nullptr, nullptr, 1, 400, 0, -1, 800, 0, 2, 0, 0), 0);
        // 0x15EB8 is about 1.37, so the resampler's position falls between source frames. Voice 1
        // at 0x0C000 is 0.75 and moves 72 source frames a pass, which makes its 400 frames last
        // into the sixth pass.
        MIX_setpitch(0, 0x15EB8);
        MIX_setlowpass(0, 0.2f);
        MIX_setpitch(1, 0x0C000);
        MIX_setrecorded(1, true);
        for (s32 v = 0; v < 2; v++) {
            SNDMIX_setdrygain(v, 0, 0.5f);
            MIX_play(v);
        }
        s_Freed = -1;
        sndmix.voicefree = [](s32 v) { s_Freed = v; };
        std::vector<s32> l(96), r(96);
        s32* outs[2] = {l.data(), r.data()};
        std::vector<Pass> passes;
        // Twelve passes outlast both samples, so each voice has ended before the local sample
        // buffers go away with the lambda.
        for (s32 k = 0; k < 12; k++) {
            // The change of pitch in mid-sound checks that an unheard voice picks up a new step at
            // the same point as a heard one.
            if (k == 3) MIX_setpitch(0, 0x23456);
            MIX_audioslice(outs, 96);
            passes.push_back({MIX_getframe(0), MIX_getframe(1), sndmix.voice[0].state, sndmix.voice[1].state,
                              s_Freed, MIX_recorded(0)[40]});
        }
        // The setting lives outside the mixer test, so it is put back for whatever plays next.
        AIHostSetOutputKept(true);
        return passes;
    };
    const std::vector<Pass> heard = play(true), unheard = play(false);
    EXPECT_TRUE(heard == unheard);
    EXPECT_EQ(heard.back().state0, 0); // both ended within the passes
    EXPECT_EQ(heard.back().state1, 0);
}

TEST_F(MixTest, SixteenBitLoopsAndBadLoopsPlayOnce) {
    std::vector<u8> data = Be16(Ramp(30));
    ASSERT_EQ(MIX_playinit(0, 7, 1, data.data(), data.data(), nullptr, 1, 30, 10, 19, 60, 60, 2, 0, 0), 0);
    std::vector<f32> out;
    // 35 frames need the intro and the loop twice: 0 to 19, then 10 to 19, then 10 to 14. The loop
    // end is itself played, and the position afterwards is 15, counted within the sample.
    EXPECT_EQ(Pull(0, 35, &out), 1);
    std::vector<f32> want;
    for (s32 i = 0; i <= 19; i++)
        want.push_back(f32(i));
    for (s32 i = 10; i <= 19; i++)
        want.push_back(f32(i));
    for (s32 i = 10; i <= 14; i++)
        want.push_back(f32(i));
    EXPECT_EQ(out, want);
    EXPECT_EQ(MIX_getframe(0), 15);
    // A loop end before its start, or past the sample, plays the sample once.
    struct Case {
        s32 start, end;
    };
    // The sample has frames 0 to 29, so an end of 30 is already one too far; the third case has a
    // negative start.
    for (Case c : {Case{19, 10}, Case{10, 30}, Case{-1, 10}}) {
        ASSERT_EQ(
            MIX_playinit(0, 7, 1, data.data(), data.data(), nullptr, 1, 30, c.start, c.end, 60, 60, 2, 0, 0),
            0);
        // The 30 frames fit into one pull of 96, so an ignored loop shows as -1 on the second
        // pull.
        EXPECT_EQ(Pull(0, 96, &out), 1);
        EXPECT_EQ(Pull(0, 96, &out), -1) << c.start << " " << c.end;
    }
    // Data shorter than its count reads as silence past its end.
    ASSERT_EQ(MIX_playinit(0, 7, 1, data.data(), nullptr, nullptr, 1, 1000, 0, -1, 20, 0, 2, 0, 0), 0);
    EXPECT_EQ(Pull(0, 96, &out), 1);
    EXPECT_EQ(out[9], 9.0f);
    EXPECT_EQ(out[10], 0.0f);
}

// Codecs 16 and 23 are accepted and keep time with silence: 100 frames take one pull of 96 and one
// for the last 4, then the end is reported. Codec 18 is turned away at the start.
TEST_F(MixTest, CodecsWithoutUnpackerPlaySilenceThatEnds) {
    std::vector<u8> data(8, 0x55);
    for (s32 codec : {16, 23}) {
        ASSERT_EQ(MIX_playinit(0, codec, 1, data.data(), nullptr, nullptr, 1, 100, 0, -1, 8, 0, 2, 0, 0), 0);
        std::vector<f32> out;
        EXPECT_EQ(Pull(0, 96, &out), 1);
        EXPECT_EQ(out, std::vector<f32>(96, 0.0f));
        EXPECT_EQ(Pull(0, 96, &out), 1);
        EXPECT_EQ(Pull(0, 96, &out), -1);
    }
    EXPECT_EQ(MIX_playinit(0, 18, 1, data.data(), nullptr, nullptr, 1, 100, 0, -1, 8, 0, 2, 0, 0),
              SND_ERR_NOVOICE);
}

// Takes 32000 samples a second. The amplitude must stay within the range of s16, as the rounded
// value is cast without a clamp.
std::vector<s16> Sine(s32 n, f64 hz, f64 amp = 10000.0) {
    std::vector<s16> v(static_cast<size_t>(n));
    for (s32 i = 0; i < n; i++)
        v[size_t(i)] = s16(std::lround(amp * std::sin(2.0 * 3.14159265 * hz * i / 32000.0)));
    return v;
}

TEST_F(MixTest, XaUnpackers) {
    std::vector<s16> pcm = Sine(28 * 8, 500.0);
    std::vector<u8> xa = sndcodec::XaEncode(pcm, false);
    // The library's own decoder gives the reference. The voice must match it exactly, however the
    // pulls happen to cut the blocks.
    std::vector<f32> straight = sndcodec::XaDecode(xa, s32(pcm.size()));
    std::vector<f32> out;
    // One-shot: the decoded samples, then silence, then the end.
    ASSERT_EQ(MIX_playinit(0, 10, 1, xa.data(), nullptr, nullptr, 1, 224, 0, -1, s32(xa.size()), 0, 2, 0, 0),
              0);
    EXPECT_EQ(Pull(0, 200, &out), 200);
    EXPECT_EQ(std::vector<f32>(out.begin(), out.end()),
              std::vector<f32>(straight.begin(), straight.begin() + 200));
    // Only 24 of the 224 frames are left, the last at index 23. This unpacker still reports the
    // 200 frames it filled, padding included, and the end comes one pull later.
    EXPECT_EQ(Pull(0, 200, &out), 200);
    EXPECT_EQ(out[23], straight[223]);
    EXPECT_EQ(out[24], 0.0f);
    EXPECT_EQ(Pull(0, 200, &out), -1);
    // Looped with parameter 2, loop start 30 inside the second block: every
    // pass through the loop repeats frames 30..end exactly.
    const s32 ls = 30, le = 223;
    ASSERT_EQ(MIX_playinit(0, 10, 1, xa.data(), xa.data(), nullptr, 1, 224, ls, le, s32(xa.size()),
                           s32(xa.size()), 2, 0, 0),
              0);
    // The first run through all 224 frames is followed by three repeats of frames 30 to 223, 194
    // each, which makes 806 frames to compare.
    std::vector<f32> want(straight);
    for (s32 k = 0; k < 3; k++)
        want.insert(want.end(), straight.begin() + ls, straight.end());
    std::vector<f32> got;
    // Pulls of 96 meet the loop point at a different offset each time. The last pull overshoots
    // 806, so the surplus is cut before comparing.
    while (got.size() < want.size()) {
        ASSERT_EQ(Pull(0, 96, &out), 96);
        got.insert(got.end(), out.begin(), out.end());
    }
    got.resize(want.size());
    EXPECT_EQ(got, want);
    // Parameter 3: intro and loop are separate data; history carries over.
    std::vector<u8> intro = sndcodec::XaEncode(std::vector<s16>(pcm.begin(), pcm.begin() + 56), false);
    std::vector<u8> loop = sndcodec::XaEncode(std::vector<s16>(pcm.begin() + 56, pcm.end()), false);
    // The loop start, 56, equals the length of the intro: positions count through the intro and on
    // into the loop data. The position of 96 after the pull confirms it.
    ASSERT_EQ(MIX_playinit(0, 10, 1, intro.data(), loop.data(), nullptr, 1, 224, 56, 223, s32(intro.size()),
                           s32(loop.size()), 3, 0, 0),
              0);
    EXPECT_EQ(Pull(0, 96, &out), 96);
    EXPECT_EQ(out[55], sndcodec::XaDecode(intro, 56)[55]);
    EXPECT_EQ(MIX_getframe(0), 96);
}

TEST_F(MixTest, MtUnpackers) {
    std::vector<s16> pcm = Sine(432 * 3, 300.0);
    for (s32 version : {0, 1}) {
        sndcodec::MtOptions o;
        o.version = version;
        s32 n = 0;
        std::vector<u8> mt = sndcodec::MtEncode(pcm, o, &n);
        std::vector<f32> straight = sndcodec::MtDecode(mt, n, version);
        std::vector<f32> out;
        // The unpack parameter picks the version: above 2 framed data.
        ASSERT_EQ(MIX_playinit(0, 4, 1, mt.data(), nullptr, nullptr, 1, u32(n), 0, -1, s32(mt.size()), 0,
                               version ? 3 : 2, 0, 0),
                  0);
        std::vector<f32> got;
        s32 r;
        // Each pull is taken whole, so the last one brings padding along, which the resize
        // removes. Checking for -1 afterwards tells a proper end from a pull that merely had
        // nothing to give.
        while ((r = Pull(0, 400, &out)) > 0)
            got.insert(got.end(), out.begin(), out.end());
        EXPECT_EQ(r, -1);
        got.resize(straight.size());
        EXPECT_EQ(got, straight) << version;
    }
    // Looped: intro and loop each start with a stream header.
    s32 n = 0;
    sndcodec::MtOptions o;
    std::vector<u8> intro = sndcodec::MtEncode(std::vector<s16>(pcm.begin(), pcm.begin() + 432), o, &n);
    std::vector<u8> loop = sndcodec::MtEncode(std::vector<s16>(pcm.begin() + 432, pcm.end()), o, &n);
    std::vector<f32> loopDec = sndcodec::MtDecode(loop, 864, 1);
    // The intro is 432 frames long, so the loop starts at 432, and its inclusive end is the last
    // frame, 1295.
    ASSERT_EQ(MIX_playinit(0, 22, 1, intro.data(), loop.data(), nullptr, 1, 1296, 432, 1295,
                           s32(intro.size()), s32(loop.size()), 2, 0, 0),
              0);
    std::vector<f32> got, out;
    // Twelve pulls of 300 give 3600 frames, more than the intro and the two passes of 864 that are
    // checked. The loop must decode alike each time, with no state left from its previous end.
    for (s32 k = 0; k < 12; k++) {
        ASSERT_EQ(Pull(0, 300, &out), 1);
        got.insert(got.end(), out.begin(), out.end());
    }
    for (s32 i = 0; i < 864 * 2; i++)
        ASSERT_EQ(got[size_t(432 + i)], loopDec[size_t(i % 864)]) << i;
}

// ---------------------------------------------------------------- time stretch
struct Stretch {
    // Drives the stretcher by hand from a counting source. The object holds pointers to its own
    // members, so it must not be copied or moved.
    std::vector<s32> asks;
    CountStage src = {};
    TIMESTRETCHSTATE ts = {};
    std::vector<u8> map;
    std::vector<f32> a = std::vector<f32>(4096), b = std::vector<f32>(4096);
    Stretch(s32 unit, u32 frames, u8 offset, f32 ratio) {
        // The map starts with six bytes: a zero, half the unit length, and the frame count with
        // its high byte first. One splice offset per unit follows. The unit has to be even and at
        // most 510 for its half to fit in the byte.
        map = {0, u8(unit / 2), u8(frames >> 24), u8(frames >> 16), u8(frames >> 8), u8(frames)};
        map.resize(map.size() + frames / u32(unit) + 1, offset);
        src.hdr.process = CountProcess;
        src.asks = &asks;
        EXPECT_TRUE(SFILTER_timestretchinit(&ts, map.data(), u32(map.size()), -1));
        ts.ratio = ratio;
        ts.hdr.upstream = &src.hdr;
        ts.slicelimit = 1 << 20; // the test's buffers hold everything
    }
    // Keeps the order the stretcher relies on: ask how many source frames this output needs, fetch
    // just those, then stretch. It may return fewer than n frames, as happens when the source runs
    // out.
    std::vector<f32> Run(s32 n) {
        s32 need = stretchframesneeded(&ts, n);
        if (need > 0) src.hdr.process(&src, need, nullptr, a.data(), 0);
        s32 w = stretch(&ts, n, a.data(), b.data());
        return std::vector<f32>(b.begin(), b.begin() + w);
    }
};

TEST_F(MixTest, StretchRatios) {
    struct Case {
        f32 ratio;
        u32 frames;
        s32 out;
    };
    // A unit of 100 becomes at most 150 frames. At ratio 1.5, the 1450 frames match nine
    // lengthened units and a last one copied as it is. Ratio 2.0 cannot be reached for the same
    // reason: 3 * 150 + 100 = 550 instead of 800.
    for (Case c : {Case{1.0f, 1000, 1000}, Case{1.5f, 1000, 1450}, Case{0.75f, 1000, 750},
                   Case{1.5f, 250, 300}, Case{2.0f, 400, 550}, Case{0.5f, 400, 300}}) {
        Stretch s(100, c.frames, 0, c.ratio);
        std::vector<f32> all;
        // The limit of 100 passes keeps a stretcher that never finishes from hanging the test.
        for (s32 k = 0; k < 100 && s.ts.remaining > 0; k++) {
            std::vector<f32> got = s.Run(96);
            all.insert(all.end(), got.begin(), got.end());
            if (s.ts.remaining == 0 && s.ts.staged == 0) break;
        }
        // Once the source is used up, output may still be staged and is drained here, or the total
        // would come out short.
        while (s.ts.staged > 0) {
            std::vector<f32> got = s.Run(96);
            all.insert(all.end(), got.begin(), got.end());
        }
        EXPECT_EQ(s32(all.size()), c.out) << c.ratio << " " << c.frames;
        s32 pulled = 0;
        for (s32 a : s.asks)
            pulled += a;
        // The requests must add up to the map's frame count exactly: none left over and none asked
        // for past the end.
        EXPECT_EQ(pulled, s32(c.frames)) << c.ratio;
        if (c.ratio == 1.0f) {
            for (size_t i = 0; i < all.size(); i++)
                ASSERT_EQ(all[i], f32(i));
        }
    }
    // 1.5 with L = 100, d = 50: each unit becomes 150 frames, the error stays 0.
    Stretch s(100, 10000, 0, 1.5f);
    EXPECT_EQ(s.Run(150).size(), 150u);
    EXPECT_EQ(s.ts.error, 0.0f);
    // 0.75: a pair gives 150 and the cursor moves two bytes.
    Stretch q(100, 10000, 0, 0.75f);
    EXPECT_EQ(q.Run(150).size(), 150u);
    // Six header bytes and the two offsets of the pair that was used put the cursor at byte 8.
    EXPECT_EQ(q.ts.cursor, q.map.data() + 8);
    EXPECT_EQ(q.ts.error, 0.0f);
}

TEST_F(MixTest, StretchDecisionsAndPending) {
    // Equal errors choose the splice: ratio 1.25, L = 100, d = 50 from error 0:
    // copying errs by -25, lengthening by +25.
    u8 zero = 0;
    const u8* cur = &zero;
    f32 err = 0.0f;
    // The unit should become 125 frames. A copy gives 100 and a lengthened unit 150, so both miss
    // by 25. The result of 50 is the frames added, and the error left over is +25.
    EXPECT_EQ(determineaction(100, 1.25f, &cur, &zero + 1, &err), 50);
    EXPECT_EQ(err, 25.0f);
    // A lengthening as the last action keeps the next unit pending: the next
    // pass pulls L fewer frames.
    Stretch s(100, 10000, 0, 1.5f);
    s.Run(150);
    // Lengthening blends a unit into the one after it, so the first pass had to fetch 200 frames,
    // and the second hundred is still unplayed. That is why the next 150 frames need only 100
    // more.
    EXPECT_EQ(s.ts.pending, 100);
    EXPECT_EQ(s.asks.back(), 200);
    EXPECT_EQ(stretchframesneeded(&s.ts, 150), 100);
    // Offsets above L/2 and a map shorter than its count read as clipped.
    Stretch o(100, 10000, 200, 1.5f);
    // Eight bytes leave offsets for just two units. The state keeps its own end pointer from the
    // time of init, so it has to be moved along with the shorter map.
    o.map.resize(8);
    o.ts.mapend = o.map.data() + o.map.size();
    EXPECT_EQ(o.Run(200).size(), 200u);
    // 5000 output frames in all at ratio 1.5 use roughly a third of the 10000 source frames, so
    // some must remain.
    for (s32 k = 0; k < 50; k++)
        o.Run(96);
    EXPECT_GT(o.ts.remaining, 0);
}

TEST_F(MixTest, StretchStageOnlyForUsableMaps) {
    std::vector<u8> data = Be16(Ramp(1000));
    std::vector<u8> map = sndcodec::SpliceMap(Ramp(1000), 100);
    ASSERT_EQ(MIX_playinit(0, 7, 1, data.data(), nullptr, map.data(), 1, 1000, 0, -1, 2000, 0, 2, 0,
                           u32(map.size())),
              0);
    // The stage exists only when the map passes its checks. A rejected map does not refuse the
    // sound: the voice starts without a stretch stage.
    EXPECT_NE(sndmix.voice[0].stretch, nullptr);
    map[1] = 0; // L = 0 would never consume a frame
    ASSERT_EQ(MIX_playinit(0, 7, 1, data.data(), nullptr, map.data(), 1, 1000, 0, -1, 2000, 0, 2, 0,
                           u32(map.size())),
              0);
    EXPECT_EQ(sndmix.voice[0].stretch, nullptr);
    ASSERT_EQ(MIX_playinit(0, 7, 1, data.data(), nullptr, map.data(), 1, 1000, 0, -1, 2000, 0, 2, 0, 4), 0);
    EXPECT_EQ(sndmix.voice[0].stretch, nullptr);
}

// ---------------------------------------------------------------- packet player
struct Released {
    std::vector<const u8*> data;
    std::vector<s32> frames;
};
// The callbacks are plain functions and collect here. The contents survive from test to test, so
// each test that uses them resets them first.
Released s_Rel;
void OnRelease(const u8* d, void*, s32, s32) {
    s_Rel.data.push_back(d);
}
void OnFrames(s32, s32 frames, void*, s32) {
    s_Rel.frames.push_back(frames);
}

TEST_F(MixTest, PacketRingReleaseAndOutstanding) {
    s_Rel = Released();
    // Backing the player with u64 gives its memory eight-byte alignment. The + 1 covers a
    // remainder in the division.
    std::vector<u64> mem(SNDPKTPLAY_overhead(8) / 8 + 1);
    s32 p = SNDPKTPLAY_create(OnRelease, OnFrames, nullptr, mem.data(), SNDPKTPLAY_overhead(8));
    ASSERT_GE(p, 0);
    SNDPKTPLAYER* pl = SNDPKTPLAYI_player(p);
    EXPECT_EQ(pl->ringsize, 8);
    pl->channels = 2;
    u8 bytes[16][2];
    SNDPACKET pk = {};
    // A ring of eight accepts seven packets before it is full. Submit returns the packet's running
    // number, which starts at 0.
    for (s32 i = 0; i < 7; i++) {
        // The field holds twice the number of frames, so 1000 frames are stored as 2000 and the
        // fetch below gives back 1000.
        pk.frames2 = 1000 * 2;
        // Only the addresses matter: they tell the packets and channels apart when they come back
        // from a fetch or a release.
        pk.data[0] = bytes[i];
        pk.data[1] = bytes[i] + 1;
        EXPECT_EQ(SNDPKTPLAY_submit(p, &pk), i);
    }
    EXPECT_EQ(SNDPKTPLAY_submitspace(p), 0);
    EXPECT_EQ(SNDPKTPLAY_submit(p, &pk), SND_ERR_QUEUEFULL);
    s32 frames = 0, cont = 0;
    EXPECT_EQ(SNDPKTPLAYI_get(p, 0, &frames, &cont, nullptr), bytes[0]);
    EXPECT_EQ(frames, 1000);
    EXPECT_EQ(SNDPKTPLAYI_get(p, 1, &frames, &cont, nullptr), bytes[0] + 1);
    // A fetched packet still counts as outstanding until its frames are reported as freed, so the
    // total remains 7000.
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(p), 7000);
    EXPECT_EQ(pl->framesinmixer, 1000u);
    SNDPKTPLAYI_flushcallbackdata();
    EXPECT_TRUE(s_Rel.data.empty()); // both fetched, but no later fetch yet
    // Fetching the following packet shows that the first is finished with. The release is queued
    // then and delivered by the flush, once for the packet, with channel 0's pointer.
    SNDPKTPLAYI_get(p, 0, &frames, &cont, nullptr);
    SNDPKTPLAYI_flushcallbackdata();
    EXPECT_EQ(s_Rel.data, std::vector<const u8*>{bytes[0]});
    // Channels free their frames separately. Counting only the highest one keeps a stereo packet
    // from being subtracted twice, so 7000 drops by 1000 and the 500 from channel 0 is ignored.
    pl->highchannel = 1;
    SNDPKTPLAYI_freeframes(p, 0, 500); // only the highest channel counts
    SNDPKTPLAYI_freeframes(p, 1, 1000);
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(p), 6000);
    SNDPKTPLAYI_flushcallbackdata();
    EXPECT_EQ(s_Rel.frames, std::vector<s32>{1000});
    SNDPKTPLAY_destroy(p);
    // Memory below the overhead sets nothing up.
    EXPECT_EQ(SNDPKTPLAY_create(OnRelease, OnFrames, nullptr, mem.data(), SNDPKTPLAY_basebytes - 8),
              SND_ERR_TABLEFULL);
}

TEST_F(MixTest, PacketEventsAreBounded) {
    s_Rel = Released();
    std::vector<u64> mem(SNDPKTPLAY_overhead(300) / 8 + 1);
    s32 p = SNDPKTPLAY_create(OnRelease, OnFrames, nullptr, mem.data(), SNDPKTPLAY_overhead(300));
    ASSERT_GE(p, 0);
    SNDPKTPLAYI_player(p)->channels = 1;
    u8 b[200];
    // Each packet is a single frame with an address of its own, and 200 of them are enough to fill
    // the event queue before the ring runs dry.
    for (s32 i = 0; i < 200; i++) {
        SNDPACKET pk = {2, {b + i}, {1}};
        ASSERT_GE(SNDPKTPLAY_submit(p, &pk), 0);
    }
    s32 frames, cont, got = 0;
    while (SNDPKTPLAYI_get(p, 0, &frames, &cont, nullptr))
        got++;
    EXPECT_EQ(SNDPKTPLAYI_eventcount(), SNDPKT_MAXEVENTS);
    // The first fetch releases nothing and each later one releases the packet before it, so a full
    // queue is reached after one fetch more than there are events.
    EXPECT_EQ(got, SNDPKT_MAXEVENTS + 1); // the full queue answers "nothing this pass"
    SNDPKTPLAYI_flushcallbackdata();
    EXPECT_EQ(s_Rel.data.size(), size_t(SNDPKT_MAXEVENTS));
    // The flush has emptied the queue, so the packets still waiting in the ring can be fetched
    // again.
    EXPECT_NE(SNDPKTPLAYI_get(p, 0, &frames, &cont, nullptr), nullptr);
    SNDPKTPLAY_destroy(p);
}

TEST_F(MixTest, PacketFedStretchWaitsForEnoughFrames) {
    std::vector<u64> mem(SNDPKTPLAY_overhead(16) / 8 + 1);
    s32 p = SNDPKTPLAY_create(nullptr, nullptr, nullptr, mem.data(), SNDPKTPLAY_overhead(16));
    ASSERT_GE(p, 0);
    std::vector<u8> map = {0, 50, 0, 0, 0x27, 0x10}; // L = 100, 10000 frames, offsets 0
    map.resize(map.size() + 100, 0);
    SNDSAMPLEFORMAT f = {32000, 1, 7};
    SNDSAMPLEATTR a;
    SND_attrsetdef(&a);
    // Packet play needs a main-CPU voice; with the default attributes the start is refused, as the
    // test of packet-fed voices shows.
    a.rendermode = SND_RENDER_MIXER;
    a.codecblock[0] = map.data();
    a.codecblocklen[0] = u16(map.size());
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    SNDSYS_entercritical();
    s32 h = SNDPKTPLAY_start(p, &f, &a, &o);
    SNDSYS_leavecritical();
    ASSERT_GE(h, 0);
    // Main-CPU voices are numbered after the DSP voices, so the mixer's own index is found by
    // subtracting the DSP count.
    s32 mv = SNDVOICEI_get(h) - sndgs.opts.set.dspvoices;
    SNDMIXVOICE& v = sndmix.voice[mv];
    ASSERT_NE(v.stretch, nullptr);
    std::vector<u8> d = Be16(Ramp(300));
    SNDPACKET pk = {40 * 2, {d.data()}, {u32(d.size())}};
    SNDPKTPLAY_submit(p, &pk);
    std::vector<f32> a1(431), b1(431);
    // The first pass needs 100 source frames (96 and the resampler's 4): 40 are not enough.
    EXPECT_EQ(v.head->process(v.head, 96, a1.data(), b1.data(), 0), 0);
    // The second packet starts 80 bytes in, at frame 40, and so continues the ramp where the first
    // one stopped.
    pk = {200 * 2, {d.data() + 80}, {u32(d.size() - 80)}};
    SNDPKTPLAY_submit(p, &pk);
    EXPECT_EQ(v.head->process(v.head, 96, a1.data(), b1.data(), 0), 96);
    // The silent pass left the resampler's look-ahead at silence: the source follows it.
    EXPECT_EQ(b1[3], 0.0f);
    // Four frames of silence come first, so output frame 95 holds source frame 91. It also shows
    // that the 40 frames queued before the silent pass were kept.
    EXPECT_EQ(b1[95], 91.0f);
    SNDSYS_entercritical();
    SNDPKTPLAY_stop(p);
    SNDSYS_leavecritical();
    SNDPKTPLAY_destroy(p);
}

TEST_F(MixTest, PacketFedVoices) {
    std::vector<u64> mem(SNDPKTPLAY_overhead(16) / 8 + 1);
    s32 p = SNDPKTPLAY_create(nullptr, nullptr, nullptr, mem.data(), SNDPKTPLAY_overhead(16));
    ASSERT_GE(p, 0);
    SNDSAMPLEFORMAT f = {32000, 1, 7};
    SNDSAMPLEATTR a;
    SND_attrsetdef(&a);
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    SNDSYS_entercritical();
    EXPECT_EQ(SNDPKTPLAY_start(p, &f, &a, &o), SND_ERR_NOVOICE); // DSP only: no packet play
    a.rendermode = SND_RENDER_MIXER;
    s32 h = SNDPKTPLAY_start(p, &f, &a, &o);
    SNDSYS_leavecritical();
    ASSERT_GE(h, 0);
    s32 mv = SNDVOICEI_get(h) - sndgs.opts.set.dspvoices;
    ASSERT_GE(mv, 0);
    ASSERT_NE(sndmix.voice[mv].unpacker, nullptr);
    std::vector<f32> out;
    // An empty queue is not an end: 0 leaves the buffer alone and the voice alive, where a
    // finished one-shot would answer -1.
    EXPECT_EQ(Pull(mv, 96, &out), 0); // nothing queued: nothing written
    EXPECT_EQ(out[0], -1.0f);
    std::vector<u8> d = Be16(Ramp(40));
    SNDPACKET pk = {40 * 2, {d.data()}, {u32(d.size())}};
    SNDPKTPLAY_submit(p, &pk);
    // A partly filled pull reports the 40 real frames, but the rest of the buffer is zeroed all
    // the same.
    EXPECT_EQ(Pull(mv, 96, &out), 40);
    EXPECT_EQ(out[39], 39.0f);
    EXPECT_EQ(out[40], 0.0f);
    EXPECT_EQ(out[95], 0.0f);
    SNDSYS_entercritical();
    SNDPKTPLAY_stop(p);
    SNDSYS_leavecritical();
    SNDPKTPLAY_destroy(p);
}

} // namespace

namespace {
// ---------------------------------------------------------------- banks end to end
// Plays patch p of the bank on a main-CPU voice and returns the right channel
// (output channel 0) of what is heard, with the voice's gain on it.
std::vector<s16> PlayRight(s32 bank, s32 patch, u32 frames, f32* gain) {
    // The low byte of the handle is the voice number. A failed EXPECT does not leave the function,
    // so the gain is read only if the index is valid.
    s32 h = Play(bank, patch);
    EXPECT_GE(h, 0);
    s32 mv = (h & 255) - sndgs.opts.set.dspvoices;
    EXPECT_GE(mv, 0);
    *gain = mv >= 0 ? sndmix.voice[mv].drytarget[0] : 0.0f;
    // The count is in units of PumpCapture, not in samples: callers ask for 60 and read beyond
    // index 2900. The capture is interleaved, with the right channel at the odd positions.
    std::vector<s16> st = PumpCapture(frames);
    std::vector<s16> right(st.size() / 2);
    for (size_t i = 0; i < right.size(); i++)
        right[i] = st[2 * i + 1];
    return right;
}

// Takes one sound through bank text, encoder, loader and mixer, and compares what is heard with
// the library decoders' output multiplied by the voice's gain.
TEST_F(MixTest, BankSamplesPlayOnMainCpuVoices) {
    std::vector<s16> src(3000);
    for (s32 i = 0; i < 3000; i++) {
        f64 t = f64(i) / 32000.0;
        // A tone that rises from 200 Hz to about 3000 Hz. Since it does not repeat, the search for
        // the delay below cannot match at a wrong offset one period away.
        src[size_t(i)] = s16(std::lround(12000.0 * std::sin(2 * 3.14159265 * (200 * t + 15000 * t * t))));
    }
    // The process id keeps test runs that share a temporary directory from writing to the same
    // file.
    std::string raw = testing::TempDir() + "mix_e2e_" + std::to_string(getpid()) + ".raw";
    {
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        // The raw file has the low byte first, unlike the big-endian data that Be16 makes for the
        // voices.
        for (s16 v : src)
            std::fputc(v & 0xFF, f), std::fputc((v >> 8) & 0xFF, f);
        std::fclose(f);
    }
    const std::string common = "  render mixer\n  sample raw " + raw + "\n";
    std::string text = "version 1\npatch\n" + common + "patch\n  codec xa\n" + common +
                       "patch\n  codec mt\n  unpack 3\n" + common +
                       "patch\n  codec xa\n  unpack 3\n  loop 1000 2999\n" + common;
    std::vector<u8> image = BuildBankText(text);
    LoadedBank bank(image);
    ASSERT_EQ(bank.result, 8);
    f32 g = 0.0f;
    std::vector<s16> pcm = PlayRight(bank.index, 0, 60, &g);
    ASSERT_GT(g, 0.0f);
    // Find the output delay on the PCM16 voice: it plays its samples exactly.
    s32 delay = -1;
    // Tries each offset until 2000 samples in a row match exactly. The result stays -1 if none
    // does, and the later comparisons would then index wrongly, so the assertion stops the test.
    for (s32 d = 0; d < 400 && delay < 0; d++) {
        bool ok = true;
        for (s32 i = 0; i < 2000 && ok; i++)
            ok = pcm[size_t(d + i)] == s16(SFILTER_ft24_32value(f32(src[size_t(i)]) * g));
        if (ok) delay = d;
    }
    ASSERT_GE(delay, 0);
    struct Case {
        s32 patch;
        std::vector<f32> decoded;
    };
    std::vector<s16> head(src.begin(), src.end());
    sndcodec::MtOptions o;
    s32 n = 0;
    std::vector<f32> xa = sndcodec::XaDecode(sndcodec::XaEncode(head, false), 3000);
    std::vector<f32> mt = sndcodec::MtDecode(sndcodec::MtEncode(head, o, &n), 3000, 1);
    for (const Case& c : {Case{1, xa}, Case{2, mt}}) {
        f32 gc = 0.0f;
        std::vector<s16> out = PlayRight(bank.index, c.patch, 60, &gc);
        // The expected values below use the gain of the first voice, which is right only if this
        // voice has the same one.
        EXPECT_EQ(gc, g);
        s32 bad = 0;
        for (s32 i = 0; i < 2900; i++) {
            s32 want = SFILTER_ft24_32value(c.decoded[size_t(i)] * g);
            // A difference of one is allowed for rounding on the way through the mixer; the
            // decoded values are fractional, unlike the PCM voice's samples.
            if (std::abs(out[size_t(delay + i)] - want) > 1) bad++;
        }
        EXPECT_EQ(bad, 0) << c.patch;
    }
    // The looped XA voice (parameter 3: the loop is data of its own) keeps playing.
    f32 gl = 0.0f;
    std::vector<s16> loop = PlayRight(bank.index, 3, 100, &gl);
    s64 energy = 0;
    // The last 2000 samples captured lie well after a single run of the 3000-frame sound. A mean
    // level above 1000 there means that the loop is still sounding.
    for (size_t i = loop.size() - 2000; i < loop.size(); i++)
        energy += std::abs(loop[i]);
    EXPECT_GT(energy, 2000 * 1000);
}
} // namespace
