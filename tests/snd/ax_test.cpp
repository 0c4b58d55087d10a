// The host DSP voice mixer: resampling, ADPCM, loops, end stop, ramps, the
// aux-A bus, priority drops and refused addresses.
#include "sndbanklib.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vi.h"

namespace {

class AxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AXInit();
        AIStartDMA();
    }
    void TearDown() override {
        AXQuit();
        AIStopDMA();
    }

    // A PCM16 voice over samples, full level on main left.
    AXVPB* Pcm(HostBlock& block, const std::vector<s16>& x, u32 ratio16, bool loop = false,
               u32 loopStart = 0) {
        for (size_t i = 0; i < x.size(); i++) {
            // Samples are stored high byte first, as the mixer reads them, whatever the host's
            // byte order.
            block.data()[2 * i] = u8(u16(x[i]) >> 8);
            block.data()[2 * i + 1] = u8(x[i]);
        }
        // PCM16 voice addresses count 16-bit samples, so the byte address is halved. The end
        // address names the last sample played, hence the size minus one below.
        u32 base = OSCachedToPhysical(block.data()) / 2;
        AXVPB* v = AXAcquireVoice(10, nullptr, 0);
        AXPBADDR addr = {u16(loop), AX_PB_FORMAT_PCM16, base + loopStart, base + u32(x.size()) - 1, base};
        AXSetVoiceAddr(v, &addr);
        // The ratio is 16.16 fixed point, split into a whole and a fractional half: 0x8000 becomes
        // 0 and 0x8000, a step of half a sample per output sample.
        AXPBSRC src = {u16(ratio16 >> 16), u16(ratio16), 0};
        AXSetVoiceSrc(v, &src);
        FullLeft(v);
        // The voice is started last, once its address, rate and mix are in place.
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        return v;
    }
    static void FullLeft(AXVPB* v) {
        AXPBMIX mix = {};
        // 32768 is unity gain, so the output can be compared with the source samples directly.
        mix.level[AX_MIX_L] = 32768;
        AXSetVoiceMix(v, &mix);
    }
    static std::vector<s16> Left(const std::vector<s16>& stereo) {
        std::vector<s16> l;
        // Captured output is interleaved left, right, so the left channel is every second entry
        // from 0.
        for (size_t i = 0; i < stereo.size(); i += 2)
            l.push_back(stereo[i]);
        return l;
    }
};

std::vector<s16> Ramp(size_t n) {
    std::vector<s16> x(n);
    // A constant slope makes interpolated values easy to predict. The 400 samples used run from
    // -20000 to 19900, which fits in 16 bits.
    for (size_t i = 0; i < n; i++)
        x[i] = s16(100 * s32(i) - 20000);
    return x;
}

TEST_F(AxTest, ResamplingRatios) {
    struct Case {
        const char* name;
        u32 ratio;
    };
    const Case cases[] = {{"1.0", 0x10000}, {"0.5", 0x8000}, {"2.0", 0x20000}};
    std::vector<s16> x = Ramp(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each ratio starts from a fresh mixer, so the previous case's voice, whose block is gone
        // by now, does not add to the output.
        AXInit();
        HostBlock block(x.size() * 2);
        Pcm(block, x, c.ratio);
        std::vector<s16> out = Left(PumpCapture(2));
        for (u32 i = 0; i < 150; i++) {
            // The source position is rebuilt in 16.16 fixed point. At ratio 0x8000, output 3 is at
            // 0x18000: k is 1 and frac is 0x8000, halfway between -19900 and -19800, which gives
            // -19850. At ratio 2.0 the last index read is 299, still inside the ramp.
            u64 pos = u64(i) * c.ratio;
            s32 k = s32(pos >> 16), frac = s32(pos & 0xFFFF);
            s32 want = x[k] + s32((s64(x[k + 1] - x[k]) * frac) >> 16);
            ASSERT_EQ(out[i], want) << "sample " << i;
        }
    }
}

TEST_F(AxTest, AdpcmFollowsThePredictorRule) {
    HostBlock block(64);
    // One frame: predictor 1, scale 2; nibbles 1..7 then -1..-7.
    u8 frame[8] = {0x12, 0x12, 0x34, 0x56, 0x7F, 0xED, 0xCB, 0xA9};
    std::memcpy(block.data(), frame, 8);
    AXPBADPCM adpcm = {};
    // Predictor 1 selects the second coefficient pair, hence indexes 2 and 3. Coefficients are in
    // units of 1/2048, so 1536 stands for 0.75.
    adpcm.coefs[2] = 1536; // 0.75
    adpcm.coefs[3] = -512; // -0.25
    adpcm.pred_scale = 0x12;
    // ADPCM addresses count nibbles, two per byte. The first two nibbles of the frame are its
    // header, so the 14 samples lie at offsets 2 to 15.
    u32 base = OSCachedToPhysical(block.data()) * 2;
    AXVPB* v = AXAcquireVoice(10, nullptr, 0);
    AXPBADDR addr = {0, AX_PB_FORMAT_ADPCM, base + 2, base + 15, base + 2};
    AXSetVoiceAddr(v, &addr);
    AXSetVoiceAdpcm(v, &adpcm);
    FullLeft(v);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    std::vector<s16> out = Left(PumpCapture(1));
    const s32 nibs[14] = {1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7};
    s32 yn1 = 0, yn2 = 0;
    for (s32 i = 0; i < 14; i++) {
        // The nibble is scaled by 4 (1 << 2), the two previous outputs are weighted in, and 1024
        // rounds before the shift by 11. Nibble 1 gives 9216 >> 11 = 4; nibble 2 then gives (16384
        // + 6144 + 1024) >> 11 = 11.
        s32 s = ((nibs[i] * 4) * 2048 + 1536 * yn1 - 512 * yn2 + 1024) >> 11;
        ASSERT_EQ(out[i], s) << i;
        // The older value must be saved before yn1 is overwritten.
        yn2 = yn1;
        yn1 = s;
    }
    EXPECT_EQ(out[14], 0); // ended after the last nibble
    EXPECT_EQ(AXGetVoiceState(v), AX_PB_STATE_STOP);
}

TEST_F(AxTest, AdpcmLoopJumpMatchesContinuousDecoding) {
    std::vector<s16> x(700);
    for (size_t i = 0; i < x.size(); i++)
        x[i] = s16(12000 * std::sin(i * 0.07));
    // Both loop points fall inside a 14-sample frame, so the jump cannot rely on a frame header to
    // set up the decoder.
    const s32 loopStart = 101, loopEnd = 600;
    SndAdpcmChannel ch;
    SndAdpcmEncode(x.data(), u32(x.size()), loopStart, &ch);
    std::vector<s16> decoded(x.size());
    SndAdpcmDecode(ch, u32(x.size()), decoded.data());
    HostBlock block(ch.frames.size());
    std::memcpy(block.data(), ch.frames.data(), ch.frames.size());
    u32 base = OSCachedToPhysical(block.data()) * 2;
    // Turns a sample number into a nibble address: 16 nibbles per frame of 14 samples, plus 2 for
    // the header. Sample 101 is sample 3 of frame 7, so it lies at base + 112 + 3 + 2 = base +
    // 117.
    auto pos = [base](s32 s) { return base + u32(s / 14) * 16 + u32(s % 14) + 2; };
    AXVPB* v = AXAcquireVoice(10, nullptr, 0);
    AXPBADDR addr = {1, AX_PB_FORMAT_ADPCM, pos(loopStart), pos(loopEnd), pos(0)};
    AXSetVoiceAddr(v, &addr);
    AXPBADPCM adpcm = {};
    std::memcpy(adpcm.coefs, ch.coefs, sizeof adpcm.coefs);
    adpcm.pred_scale = ch.initialPs;
    AXSetVoiceAdpcm(v, &adpcm);
    // Decoding depends on the two previous outputs. At the jump these values replace the ones left
    // from the loop's end; without them the samples after loopStart would be predicted from the
    // wrong history.
    AXPBADPCMLOOP lp = {ch.loopPs, ch.loopYn1, ch.loopYn2};
    AXSetVoiceAdpcmLoop(v, &lp);
    FullLeft(v);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    std::vector<s16> out = Left(PumpCapture(15)); // 1440 samples: two loop passes and more
    for (s32 i = 0; i <= loopEnd; i++)
        ASSERT_EQ(out[i], decoded[i]) << i;
    // Both ends are played, so one pass is 600 - 101 + 1 = 500 samples. Output 601 maps to 101 +
    // 500 % 500, which is loopStart again.
    const s32 period = loopEnd - loopStart + 1;
    for (s32 i = loopEnd + 1; i < 1440; i++)
        ASSERT_EQ(out[i], decoded[loopStart + (i - loopStart) % period]) << i;
}

TEST_F(AxTest, OneShotStopsAtItsEnd) {
    std::vector<s16> x(50, 1000);
    HostBlock block(100);
    AXVPB* v = Pcm(block, x, 0x10000);
    std::vector<s16> out = Left(PumpCapture(1));
    for (s32 i = 0; i < 50; i++)
        ASSERT_EQ(out[i], 1000);
    for (s32 i = 50; i < 96; i++)
        ASSERT_EQ(out[i], 0);
    EXPECT_EQ(AXGetVoiceState(v), AX_PB_STATE_STOP);
    // A stopped voice keeps pointing at the last sample it played, 49, not at the one after it.
    EXPECT_EQ(AXGetVoiceCurrentAddr(v), OSCachedToPhysical(block.data()) / 2 + 49);
}

TEST_F(AxTest, MixStepsRampEverySample) {
    std::vector<s16> x(200, 16384);
    HostBlock block(400);
    AXVPB* v = Pcm(block, x, 0x10000);
    AXPBMIX mix = {};
    mix.level[AX_MIX_R] = 0;
    mix.step[AX_MIX_R] = 100.0f;
    mix.level[AX_MIX_L] = 32768;
    AXSetVoiceMix(v, &mix);
    std::vector<s16> out = PumpCapture(1);
    // The level is used before it is stepped, so sample 0 is silent and each later one gains 16384
    // * 100 / 32768 = 50.
    for (s32 i = 0; i < 96; i++)
        ASSERT_EQ(out[2 * i + 1], 16384 * 100 * i / 32768) << i;
}

void DoubleAux(void* buffers, void* context) {
    // The callback gets an array of pointers to 32-bit channel buffers and changes them in place.
    // Only the first, the left channel, is doubled; the context counts the calls.
    s32** b = static_cast<s32**>(buffers);
    for (s32 i = 0; i < 96; i++)
        b[0][i] *= 2;
    ++*static_cast<s32*>(context);
}

TEST_F(AxTest, AuxACallbackReturnIsAddedToTheOutput) {
    std::vector<s16> x(200, 1000);
    HostBlock block(400);
    AXVPB* v = Pcm(block, x, 0x10000);
    AXPBMIX mix = {};
    mix.level[AX_MIX_L] = 32768;
    mix.level[AX_MIX_AUXA_L] = 16384;
    AXSetVoiceMix(v, &mix);
    s32 calls = 0;
    AXRegisterAuxACallback(DoubleAux, &calls);
    std::vector<s16> out = PumpCapture(1);
    EXPECT_EQ(calls, 1);
    // The direct path gives 1000. The half-level send puts 500 on the bus, the callback doubles
    // it, and the sum is 2000.
    EXPECT_EQ(out[0], 1000 + 2 * 500);
}

// -1 means no voice has been dropped; otherwise this holds the context of the last one, which is
// its index in the test.
s32 s_Dropped = -1;
void OnDrop(void* vpb) {
    s_Dropped = s32(static_cast<AXVPB*>(vpb)->userContext);
}

TEST_F(AxTest, PriorityDropsTheOldestLowest) {
    AXVPB* voices[AX_MAX_VOICES];
    // Voices 0 and 1 cannot be dropped. From 2 on, even ones get priority 12 and odd ones 10, so
    // voice 3 is the oldest at the lowest priority.
    for (u32 i = 0; i < AX_MAX_VOICES; i++)
        voices[i] = AXAcquireVoice(i < 2 ? u32(AX_PRIORITY_NODROP) : (i % 2 ? 10u : 12u), OnDrop, i);
    // An equal priority is not enough to take a voice: the new one must be strictly higher, as the
    // request at 11 is.
    EXPECT_EQ(AXAcquireVoice(10, OnDrop, 100), nullptr); // nothing below 10
    s_Dropped = -1;
    AXVPB* got = AXAcquireVoice(11, OnDrop, 200);
    ASSERT_NE(got, nullptr);
    // The callback saw context 3, so it ran before the voice took on its new owner's 200.
    EXPECT_EQ(s_Dropped, 3); // the first voice at 10
    EXPECT_EQ(got, voices[3]);
    EXPECT_EQ(got->userContext, 200u);
    // Voices at 31 never go.
    for (u32 i = 0; i < 200; i++) {
        // Each request takes over a voice of lower priority until only undroppable ones are left
        // and null comes back; the count of 200 merely bounds the loop.
        AXVPB* w = AXAcquireVoice(AX_PRIORITY_NODROP, nullptr, 0);
        if (!w) break;
    }
    EXPECT_EQ(voices[0]->priority, u32(AX_PRIORITY_NODROP));
    EXPECT_EQ(voices[0]->userContext, 0u);
}

TEST_F(AxTest, AddressesOutsideTheArenaAreRefused) {
    struct Case {
        const char* name;
        s32 startOffset; // samples from the block's start
        s32 endOffset;
        bool loop;
        s32 loopOffset;
    };
    HostBlock block(200); // 100 samples
    for (u32 i = 0; i < 100; i++)
        block.data()[2 * i] = 0x10;
    // The end is inclusive, so 99 is the last valid offset in a block of 100 samples and 100 is
    // already one too far. A loop point must lie between the start and the end.
    const Case cases[] = {
        {"inside", 0, 99, false, 0},
        {"end past the block", 0, 100, false, 0},
        {"unregistered start", -64, 10, false, 0},
        {"loop before start", 10, 99, true, 5},
        {"loop after end", 0, 50, true, 60},
    };
    u32 base = OSCachedToPhysical(block.data()) / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AXVPB* v = AXAcquireVoice(10, nullptr, 0);
        // The sum is done in signed arithmetic because a start offset can be negative.
        AXPBADDR addr = {u16(c.loop), AX_PB_FORMAT_PCM16, u32(s32(base) + c.loopOffset),
                         u32(s32(base) + c.endOffset), u32(s32(base) + c.startOffset)};
        AXSetVoiceAddr(v, &addr);
        FullLeft(v);
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        bool inside = std::string(c.name) == "inside";
        // A voice with a refused address does not start even though it was told to run, and it
        // adds nothing to the output.
        EXPECT_EQ(AXGetVoiceState(v), u16(inside ? 1 : 0));
        std::vector<s16> out = PumpCapture(1);
        EXPECT_EQ(out[0], inside ? 0x1000 : 0);
        AXFreeVoice(v);
    }
    // The HostBlock object itself lies outside the memory it registers, and an unregistered
    // pointer translates to 0.
    EXPECT_EQ(OSCachedToPhysical(&block), 0u);
    EXPECT_EQ(OSPhysicalToCached(OSCachedToPhysical(block.data()) + 10), block.data() + 10);
}

TEST_F(AxTest, MatrixSurroundEncodesTheSurroundsIntoBothSides) {
    AXSetMode(AX_MODE_DPL2);
    std::vector<s16> x(200, 10000);
    HostBlock block(400);
    AXVPB* v = Pcm(block, x, 0x10000);
    AXPBMIX mix = {};
    mix.level[AX_MIX_S] = 32768; // left surround only
    AXSetVoiceMix(v, &mix);
    std::vector<s16> out = PumpCapture(1);
    // The left surround reaches both sides with opposite signs. The squares of 8718 and 4899 add
    // up to about 10000 squared, so the signal's power is kept.
    EXPECT_EQ(out[0], s16(-8718));
    EXPECT_EQ(out[1], s16(4899));
}

TEST_F(AxTest, FieldStepPumpsFiftyNinthsOfAFramePerField) {
    AXInit();
    u64 before = AXHostFramesRun();
    for (s32 i = 0; i < 9; i++)
        VIHostStepField();
    // 50/9 is not a whole number, so the remainder has to carry over between fields; a fixed 5 per
    // field would give 45 here. After 300 fields the exact value is 1666.67, of which 1666 frames
    // are complete.
    EXPECT_EQ(AXHostFramesRun() - before, 50u);
    for (s32 i = 0; i < 291; i++)
        VIHostStepField();
    EXPECT_EQ(AXHostFramesRun() - before, 1666u);
}

} // namespace
