// The XA and MT decoders (closed-form fixtures packed field by field), the
// encoders' quality, damaged data and the sndcodec command.
#include "sndcodeclib.h"
#include "sndcoda.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Each entry of asks becomes one Decode call on the same decoder, and the results are joined in
// order. A case can therefore split a stream into passes: {56} is one pass over two blocks, {28,
// 28} is two.
std::vector<f32> XaRun(const Bytes& data, s32 feed, const std::vector<s32>& asks,
                       Snd::XAFSTATE* state = nullptr) {
    // An exact-size heap copy: any read past the data is caught.
    std::unique_ptr<u8[]> copy(new u8[data.size() ? data.size() : 1]);
    std::copy(data.begin(), data.end(), copy.get());
    Snd::CZoXABLKDecf dec;
    // The state has to go in before decoding, since it supplies the two earlier samples that the
    // first block predicts from.
    if (state) dec.SetState(state);
    EXPECT_EQ(dec.Feed(copy.get(), s32(data.size()), feed), 0);
    std::vector<f32> all;
    for (s32 n : asks) {
        std::vector<f32> out(static_cast<size_t>(n));
        // Decode takes an array of output pointers, so a mono caller passes the address of a
        // single one.
        f32* p = out.data();
        s32 got = dec.Decode(&p, n);
        // Only the samples Decode reports are kept; an ask beyond the end of the data adds no
        // padding to the result.
        all.insert(all.end(), out.begin(), out.begin() + got);
    }
    return all;
}

// Fifteen bytes: a header, then 14 bytes of two 4-bit codes each, which makes 28 samples. The high
// nibble comes first, so a fill of 0x12 decodes as 1, 2, 1, 2 when the scale is 1.
Bytes Block(u8 head, u8 fill) {
    Bytes b(15, fill);
    b[0] = head;
    return b;
}

// Header 0x0C means filter 0 and shift 12, so samples equal their codes. Of the 56 samples fed,
// the first ask takes all 28 of block one and 2 of block two, which leaves 26 for the later ask of
// 100.
TEST(XaDecoder, LeftoversAndCounts) {
    Bytes d = Block(0x0C, 0x12);
    Bytes d2 = Block(0x0C, 0x34);
    d.insert(d.end(), d2.begin(), d2.end());
    Snd::CZoXABLKDecf dec;
    ASSERT_EQ(dec.Feed(d.data(), s32(d.size()), 56), 0);
    std::vector<f32> out(64);
    f32* p = out.data();
    EXPECT_EQ(dec.Decode(&p, 30), 30);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[28], 3.0f);
    EXPECT_EQ(out[29], 4.0f);
    // The refusal must leave the decoder as it was: the Decode after it still returns the 26
    // samples left over from the first Feed.
    EXPECT_EQ(dec.Feed(d.data(), 30, 28), -1); // samples remain: refused
    EXPECT_EQ(dec.Decode(&p, 100), 26);
    EXPECT_EQ(out[0], 3.0f); // leftovers of the second block, from its third sample
    EXPECT_EQ(dec.Decode(&p, 100), 0);
    EXPECT_EQ(dec.Feed(nullptr, 0, 28), -1);
    // Once every sample has been taken, the same decoder accepts new data again.
    EXPECT_EQ(dec.Feed(d.data(), 15, 28), 0);
}

// The header's high nibble picks the filter and its low nibble the shift. A code is scaled by
// 2^(12 - shift) up to shift 12; in the shift 13 and 15 rows the code 7 adds nothing and only the
// prediction is left.
TEST(XaDecoder, BlockKinds) {
    struct Case {
        u8 head;
        u8 code; // every nibble
        f32 h1, h2;
        f32 first; // first sample
    };
    const Case cases[] = {
        {0x0C, 0x77, 0, 0, 7.0f},                                  // filter 0, shift 12: the code
        {0x0C, 0x88, 0, 0, -8.0f},                                 // negative codes
        {0x00, 0x11, 0, 0, 4096.0f},                               // shift 0 scales by 4096
        {0x1D, 0x77, 1000, 0, 937.5f},                             // shift 13: prediction only
        {0x2F, 0x77, 1000, 500, 1.796875f * 1000 - 0.8125f * 500}, // shift 15, filter 2
        {0x7C, 0x77, 1000, 500, 7.0f},                             // filters above 3 predict nothing
    };
    for (const Case& c : cases) {
        // h1 is the newest earlier sample and h2 the one before it. In the 0x2F row they give
        // 1796.875 - 406.25 = 1390.625.
        Snd::XAFSTATE st = {c.h1, c.h2};
        std::vector<f32> out = XaRun(Block(c.head, c.code), 28, {28}, &st);
        ASSERT_EQ(out.size(), 28u);
        EXPECT_FLOAT_EQ(out[0], c.first) << int(c.head);
    }
}

TEST(XaDecoder, RawBlocksAndHistory) {
    // A raw block is 61 bytes: the 0xEE marker, two big-endian history values (0x0100 = 256 and
    // 0x0080 = 128), then 28 samples of 16 bits.
    Bytes raw = {0xEE, 0x01, 0x00, 0x00, 0x80};
    for (s32 i = 0; i < 28; i++) {
        s16 v = s16(i * 100 - 1000);
        // Samples are stored high byte first. They run from -1000 to 27 * 100 - 1000 = 1700, and
        // that last value is what the next block predicts from.
        raw.push_back(u8(u16(v) >> 8));
        raw.push_back(u8(v));
    }
    Bytes d = raw;
    Bytes pred = Block(0x1D, 0); // filter 1, shift 13: 0.9375 x the last sample
    d.insert(d.end(), pred.begin(), pred.end());
    // In one pass the next block predicts from the raw block's last sample...
    std::vector<f32> one = XaRun(d, 56, {56});
    EXPECT_EQ(one[27], 1700.0f);
    // The second block's codes are all 0, so its first sample is pure prediction: 0.9375 * 1700 =
    // 1593.75.
    EXPECT_FLOAT_EQ(one[28], 0.9375f * 1700.0f);
    // ...while a pass after it predicts from the header values (256, 128).
    std::vector<f32> two = XaRun(d, 56, {28, 28});
    // With the pass ending exactly on the raw block, the prediction becomes 0.9375 * 256 = 240.
    // How a caller splits its asks can therefore change the output after a raw block.
    EXPECT_FLOAT_EQ(two[28], 0.9375f * 256.0f);
}

// Four blocks are announced, which would take 60 bytes, but only 16 are there. Feed accepts this
// and Decode still delivers all 112 samples, with zeros in place of the missing codes.
TEST(XaDecoder, DataShorterThanItsCountReadsZeros) {
    Bytes d = Block(0x0C, 0x11);
    d.push_back(0x0C); // the next block's header only
    std::vector<f32> out = XaRun(d, 28 * 4, {28 * 4});
    ASSERT_EQ(out.size(), 112u);
    EXPECT_EQ(out[27], 1.0f);
    for (s32 i = 28; i < 112; i++)
        ASSERT_EQ(out[size_t(i)], 0.0f) << i;
}

// ---------------------------------------------------------------- MT
std::vector<f32> MtRun(const Bytes& data, s32 version, s32 samples) {
    // As in XaRun, the heap copy has the exact size of the data, with one byte allocated when the
    // data is empty.
    std::unique_ptr<u8[]> copy(new u8[data.size() ? data.size() : 1]);
    std::copy(data.begin(), data.end(), copy.get());
    Snd::CMTBLKDecf dec;
    Snd::MTFSTATE st = {0, 0, 1};
    // State and codec version are both set before Feed, so the first frame is already decoded
    // under them.
    dec.SetState(&st, 0);
    dec.SetCodecVersion(version);
    EXPECT_EQ(dec.Feed(copy.get(), s32(data.size()), samples), 0);
    std::vector<f32> out(static_cast<size_t>(samples));
    f32* p = out.data();
    EXPECT_EQ(dec.Decode(&p, samples), samples);
    return out;
}

// Turns the text form of a stream into packed bytes. The packer also counts the samples, which
// lets a test feed exactly as many as the text describes.
Bytes Pack(const std::string& text, s32* samples = nullptr) {
    Bytes out;
    std::string err;
    s32 n = 0;
    EXPECT_TRUE(sndcodec::MtPackText(text, &out, &n, &err)) << err;
    if (samples) *samples = n;
    return out;
}

const char* kFlat = "frame 0 0 0 0 32 32 32 32 32 32 32 32\n"; // every coefficient 0

// A frame holds 432 samples in four subframes of 108. A sub line gives lag index, pitch gain index
// and gain index, then the pulses; lag index 0 stands for a lag of 108 and pitch gain 15 for a
// factor of 1.
TEST(MtDecoder, ClosedFormExcitationAndPitch) {
    // gain[k] = 8 x 1.04^k; no prediction: each sample is gain x pulse.
    for (s32 version : {0, 1}) {
        std::string t = "version " + std::to_string(version) + "\nheader 0 0 0 0\n" + kFlat +
                        "sub 0 0 1 : 1 -1 2 -2 3 -3 6 -6 7 -9 0 0 0 0 0 0 0 0 0 0 0 5\n"
                        "sub 0 15 0\n" // pitch gain 1 at lag 108: the first subframe again
                        "sub 0 0 0\nsub 0 0 0\n";
        std::vector<f32> out = MtRun(Pack(t), version, 432);
        // Gain index 1 is 8 * 1.04 = 8.32, so the pulse of 5 at position 21 comes out as 41.6.
        const f32 g1 = 8.0f * 1.04f;
        const s32 pulses[] = {1, -1, 2, -2, 3, -3, 6, -6, 7, -9};
        for (s32 i = 0; i < 10; i++)
            EXPECT_EQ(out[size_t(i)], g1 * f32(pulses[i])) << i;
        EXPECT_EQ(out[21], g1 * 5.0f);
        EXPECT_EQ(out[20], 0.0f);
        // The second subframe has no pulses of its own. Everything in it comes from 108 samples
        // back, and the match must be exact.
        for (s32 i = 0; i < 108; i++)
            ASSERT_EQ(out[size_t(108 + i)], out[size_t(i)]) << i;
        // With pitch gain 0 and no pulses the third subframe is silent, so the repetition does not
        // run on.
        EXPECT_EQ(out[216], 0.0f);
    }
    // Ternary excitation when the first index reaches the threshold (32 - 0).
    std::string t = "header 0 0 0 0\nframe 32 0 0 0 32 32 32 32 32 32 32 32\n"
                    "sub 0 0 0 : 2 -2 0 2\nsub 0 0 0\nsub 0 0 0\nsub 0 0 0\n";
    // Gain index 0 is a plain 8, so pulses of 2 and -2 give 16 and -16.
    std::vector<f32> out = MtRun(Pack(t), 1, 432);
    EXPECT_EQ(out[0], 16.0f);
    EXPECT_EQ(out[1], -16.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 16.0f);
}

// Frames are decoded whole and the rest is kept for later asks. An ask for 100 decodes one frame
// and leaves 432 - 100 = 332; an ask for 1000 needs all three frames and leaves 296.
TEST(MtDecoder, FramesDecodeOnDemand) {
    std::string t = "header 0 0 0 0\n";
    for (s32 f = 0; f < 3; f++)
        t += std::string(kFlat) + "sub 0 0 5 : 1\nsub 0 0 0\nsub 0 0 0\nsub 0 0 0\n";
    Bytes d = Pack(t);
    Snd::CMTBLKDecf dec;
    Snd::MTFSTATE st = {0, 0, 1};
    dec.SetState(&st, 0);
    ASSERT_EQ(dec.Feed(d.data(), s32(d.size()), 1296), 0);
    std::vector<f32> out(1296);
    f32* p = out.data();
    EXPECT_EQ(dec.Decode(&p, 100), 100);
    dec.GetState(&st);
    EXPECT_EQ(st.framesamplesleft, 332);
    Snd::CMTBLKDecf fresh;
    st = {0, 0, 1};
    fresh.SetState(&st, 0);
    ASSERT_EQ(fresh.Feed(d.data(), s32(d.size()), 1296), 0);
    EXPECT_EQ(fresh.Decode(&p, 1000), 1000);
    fresh.GetState(&st);
    EXPECT_EQ(st.framesamplesleft, 3 * 432 - 1000);
    // The ask is larger than what is left, so the count returned is the remainder, and the call
    // after it returns 0.
    EXPECT_EQ(fresh.Decode(&p, 1000), 296);
    EXPECT_EQ(fresh.Decode(&p, 1000), 0);
}

// Builds the gain by repeated f32 multiplication, because the tests compare with it exactly and
// another way of computing the power could round differently. Gain(5) is about 9.73.
f32 Gain(s32 k) {
    f32 g = 8.0f;
    for (s32 i = 0; i < k; i++)
        g *= 1.04f;
    return g;
}

// A patch line overwrites output samples from a given position in its frame. Starting at 430,
// values 7 and 8 land on 430 and 431 and the rest fall outside; starting at -2, the third value,
// 9, lands on sample 0.
TEST(MtDecoder, PatchesReplaceOnlyTheirFrame) {
    struct Case {
        const char* patch;
        s32 at;
        f32 value;
    };
    const Case cases[] = {
        {"patch 108 111 222", 108, 111.0f},
        {"patch 430 7 8 9 10", 431, 8.0f}, // clipped to the frame
        {"patch -2 7 8 9 10", 0, 9.0f},
    };
    for (const Case& c : cases) {
        // Frame 2 repeats frame 1's excitation at 108 (lag 324, the oldest
        // sample of the history).
        std::string t = std::string("version 1\nheader 0 0 0 0\n") + kFlat +
                        "sub 0 0 5\nsub 0 0 5 : 1\nsub 0 0 0\nsub 0 0 0\n" + c.patch + "\n" + kFlat +
                        "sub 216 15 0\nsub 0 0 0\nsub 0 0 0\nsub 0 0 0\n";
        s32 n = 0;
        Bytes packed = Pack(t, &n);
        // A patch adds no samples: two frames stay 2 * 432 = 864.
        ASSERT_EQ(n, 864) << c.patch;
        std::vector<f32> out = MtRun(packed, 1, n);
        EXPECT_EQ(out[size_t(c.at)], c.value) << c.patch;
        // When the patch lies elsewhere, the pulse that opens the second subframe must come
        // through untouched.
        if (c.at != 108) {
            EXPECT_EQ(out[108], Gain(5));
        }
        // The next frame predicts from the decoded excitation, not the patch.
        EXPECT_EQ(out[432], Gain(5)) << c.patch;
        // In the first case sample 109 was patched to 222, so a zero here also shows that the
        // patch stayed out of the history.
        EXPECT_EQ(out[433], 0.0f);
    }
}

// Bits least significant first.
struct Bits {
    Bytes bytes;
    s32 n = 0;
    // Takes the bits as a string in stream order. A new byte is started at every eighth bit, and
    // the first bit goes into bit 0 of its byte.
    void Put(const char* s) {
        for (; *s; s++) {
            if (n % 8 == 0) bytes.push_back(0);
            bytes.back() |= u8((*s - '0') << (n % 8));
            n++;
        }
    }
    // Writes the low k bits of v, lowest first, the order in which getbits puts them back
    // together.
    void Value(u32 v, s32 k) {
        for (s32 i = 0; i < k; i++)
            Put((v >> i) & 1 ? "1" : "0");
    }
};

TEST(MtDecoder, ExcitationCodes) {
    struct Case {
        s32 stride, phase;
        s32 zeros; // ordinary zero codes before a run of 70
    };
    // With stride 1 there are 108 positions, so after 100 zeros the run of 70 is cut to 8. With
    // stride 2 from phase 1 there are 54, so after 50 zeros it is cut to 4.
    for (Case c : {Case{1, 0, 100}, Case{2, 1, 50}}) {
        Bits b;
        for (s32 i = 0; i < c.zeros; i++)
            b.Put("00");
        b.Put("11111111");
        b.Value(63, 6); // 70 zeros, cut to the positions left
        // A marker right behind the run code. Reading it back intact shows that cutting the run
        // short still consumed exactly the bits of its code.
        b.Value(0xA5, 8);
        b.Value(0, 16);
        Snd::QUIRLSTATE_CODA q = {};
        // The reader starts with the first byte already in its bit buffer, so next points at the
        // second byte and bitcount is 8. Both must agree, or a byte would be read twice or
        // skipped.
        q.next = b.bytes.data() + 1;
        q.end = b.bytes.data() + b.bytes.size();
        q.bitbuf = b.bytes[0];
        q.bitcount = 8;
        f32 x[108];
        // 99 marks positions that were never written: visited ones must turn to 0, and with stride
        // 2 the even ones must keep it.
        for (f32& v : x)
            v = 99.0f;
        Snd::readsamples(&q, true, x + c.phase, c.stride);
        for (s32 i = c.phase; i < 108; i += c.stride)
            ASSERT_EQ(x[i], 0.0f) << i;
        if (c.stride == 2) {
            EXPECT_EQ(x[0], 99.0f);
        }
        EXPECT_EQ(Snd::getbits(&q, 8), 0xA5u) << c.stride;
    }
    // A large pulse of twelve ones and sign 0 is -19; context 1 follows.
    Bits b;
    b.Put("11111110");
    // Twelve ones closed by a zero carry the size of the pulse, and the separate bit after them
    // carries its sign.
    b.Put("1111111111110");
    b.Put("0");
    b.Put("100"); // context 1: -2
    // The other 106 positions need codes too, since one call fills all 108.
    for (s32 i = 2; i < 108; i++)
        b.Put("00");
    b.Value(0, 16);
    Snd::QUIRLSTATE_CODA q = {};
    q.next = b.bytes.data() + 1;
    q.end = b.bytes.data() + b.bytes.size();
    q.bitbuf = b.bytes[0];
    q.bitcount = 8;
    f32 x[108];
    Snd::readsamples(&q, true, x, 1);
    EXPECT_EQ(x[0], -19.0f);
    EXPECT_EQ(x[1], -2.0f);
    EXPECT_EQ(x[2], 0.0f);
}

// The last subframe of the first piece starts at 324, so its pulse of 3 sits at sample 348. Sample
// 24 of the second piece looks back 108 samples, to 432 + 24 - 108 = 348, and repeats that pulse
// if the history survived.
TEST(MtDecoder, FeedWithoutHeaderKeepsPrediction) {
    std::string first =
        "version 0\nheader 0 0 0 0\n" + std::string(kFlat) +
        "sub 0 0 5\nsub 0 0 5\nsub 0 0 5\nsub 0 0 5 : 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3\n";
    // A second piece of data with no header: lag 216 reaches the first
    // piece's excitation history.
    std::vector<sndcodec::MtFrame> frames(1);
    frames[0].sub[0].lag = 0; // 108: at 24 it reads the first piece's frame sample 348
    frames[0].sub[0].pitchGain = 15;
    Bytes one = Pack(first);
    for (s32 header : {0, 1}) {
        Bytes second = sndcodec::MtPack(sndcodec::MtHeader{0, 0, 0, 0}, frames, 0, header == 1);
        Snd::CMTBLKDecf dec;
        Snd::MTFSTATE st = {0, 0, 1};
        dec.SetState(&st, 0);
        dec.SetCodecVersion(0);
        dec.Feed(one.data(), s32(one.size()), 432);
        std::vector<f32> out(432);
        f32* p = out.data();
        dec.Decode(&p, 432);
        dec.GetState(&st);
        // The flag must agree with how the second piece was packed, because it tells the decoder
        // whether to expect a header. All other state is handed back unchanged.
        st.headerflag = header;
        dec.SetState(&st, 0);
        dec.Feed(second.data(), s32(second.size()), 432);
        dec.Decode(&p, 432);
        // With a header the history starts out empty and the repeated sample is 0; without one it
        // is Gain(5) * 3.
        EXPECT_EQ(out[24], header ? 0.0f : Gain(5) * 3.0f) << header;
    }
}

// Sizes run from 1 to 1 + 39 * 7 = 274 bytes, filled from a fixed seed so that a failure can be
// repeated. Whatever the bytes are, both decoders must deliver the full count they were asked for.
TEST(MtDecoder, CorruptDataStaysInside) {
    u32 seed = 12345;
    for (s32 round = 0; round < 40; round++) {
        Bytes d(size_t(1 + round * 7));
        for (u8& b : d) {
            seed = seed * 1103515245u + 12345u;
            b = u8(seed >> 16);
        }
        if (round % 3 == 0) std::fill(d.begin(), d.end(), 0xFF); // runs of ones without end
        std::vector<f32> a = MtRun(d, round & 1, 432 * 3);
        std::vector<f32> b = XaRun(d, 28 * 5, {28 * 5});
        EXPECT_EQ(a.size(), 1296u);
        EXPECT_EQ(b.size(), 140u);
    }
}

// ---------------------------------------------------------------- encoders
std::vector<s16> Signal(bool chirp) {
    std::vector<s16> v(32000);
    for (size_t i = 0; i < v.size(); i++) {
        f64 t = f64(i) / 32000.0;
        // The chirp's phase is the integral of a frequency rising from 100 to 4000 Hz over one
        // second, hence the halved factor on t squared.
        f64 ph = chirp ? 2 * 3.14159265 * (100 * t + (4000 - 100) / 2.0 * t * t) : 2 * 3.14159265 * 440 * t;
        v[i] = s16(std::lround(12000 * std::sin(ph)));
    }
    return v;
}

TEST(Encoders, XaAndMtFollowTheirInput) {
    for (bool chirp : {false, true}) {
        std::vector<s16> pcm = Signal(chirp);
        Bytes xa = sndcodec::XaEncode(pcm, false);
        // A partial last block is padded to a whole one: 32000 samples need 1143 blocks, or 17145
        // bytes.
        EXPECT_EQ(xa.size(), (pcm.size() + 27) / 28 * 15);
        f64 snr = sndcodec::SnrDb(pcm, sndcodec::XaDecode(xa, s32(pcm.size())));
        EXPECT_GE(snr, 30.0) << chirp;
        Bytes raw = sndcodec::XaEncode(pcm, true);
        // Raw blocks hold the samples themselves, so nothing is lost, and SnrDb reports an exact
        // match as 200.
        EXPECT_EQ(sndcodec::SnrDb(pcm, sndcodec::XaDecode(raw, s32(pcm.size()))), 200.0);
        for (s32 version : {0, 1}) {
            sndcodec::MtOptions o;
            o.version = version;
            s32 n = 0;
            Bytes mt = sndcodec::MtEncode(pcm, o, &n);
            // The encoder's own count n goes to the decoder, since MT data comes in whole frames
            // of 432 samples.
            f64 mtSnr = sndcodec::SnrDb(pcm, sndcodec::MtDecode(mt, n, version));
            std::printf("%s: XA %.1f dB, MT v%d %.1f dB (%zu bytes)\n", chirp ? "chirp" : "sine", snr,
                        version, mtSnr, mt.size());
            EXPECT_GE(mtSnr, 20.0) << chirp << version;
        }
    }
}

TEST(Encoders, SpliceMap) {
    std::vector<s16> pcm = Signal(false);
    Bytes map = sndcodec::SpliceMap(pcm, 200);
    // Six header bytes, then one entry for each 200-sample unit: 32000 / 200 = 160.
    ASSERT_EQ(map.size(), 6 + 160u);
    EXPECT_EQ(map[1], 100);
    EXPECT_EQ((map[2] << 24 | map[3] << 16 | map[4] << 8 | map[5]), 32000);
    for (size_t i = 6; i < map.size(); i++)
        EXPECT_LE(map[i], 100);
    // 440 Hz: a period is 72.7 frames; the best distance 100 + s is near 145.5.
    EXPECT_NEAR(map[10] + 100, 145, 2);
}

// The plain search: every lag's correlation and both energies summed anew.
Bytes PlainSpliceMap(const std::vector<s16>& pcm, s32 L) {
    // The header holds 1, half the unit length and the sample count, high byte first.
    Bytes map = {
        1, u8(L / 2), u8(pcm.size() >> 24), u8(pcm.size() >> 16), u8(pcm.size() >> 8), u8(pcm.size())};
    for (size_t p = 0; p < pcm.size(); p += size_t(L)) {
        s32 best = 0;
        // A correlation is never below -1, so starting at -2 means that s = 0 is always taken as
        // the first candidate.
        f64 bestScore = -2.0;
        for (s32 s = 0; s <= L / 2; s++) {
            f64 c = 0.0, ea = 0.0, eb = 0.0;
            for (s32 j = 0; j < L; j++) {
                size_t i = p + size_t(j), k = i + size_t(L / 2 + s);
                // Samples past the end count as 0, which covers both a short last unit and a
                // window reaching beyond the data.
                f64 x = i < pcm.size() ? pcm[i] : 0.0, y = k < pcm.size() ? pcm[k] : 0.0;
                c += x * y, ea += x * x, eb += y * y;
            }
            // A silent window would divide by zero, so it scores 0.
            f64 score = ea > 0.0 && eb > 0.0 ? c / std::sqrt(ea * eb) : 0.0;
            // The strict comparison keeps the smallest s when scores tie. SpliceMap has to break
            // ties the same way, most visibly in silence, where every score is 0 and the entry is
            // 0.
            if (score > bestScore) bestScore = score, best = s;
        }
        map.push_back(u8(best));
    }
    return map;
}

TEST(Encoders, SpliceMapMatchesThePlainSearch) {
    // Tones, full-scale noise (both extremes), silence and a ragged end.
    std::vector<s16> tone = Signal(false), noise(20011), quiet(3000, 0);
    u32 x = 7;
    for (s16& v : noise) {
        x = x * 1103515245u + 12345u;
        v = (x >> 16) % 5 == 0 ? s16(-32768) : (x >> 16) % 5 == 1 ? s16(32767) : s16(x >> 16);
    }
    // Units are even because half of one is stored, and at 510 that half is 255, the largest value
    // a byte holds. The odd noise length of 20011 leaves a partial last unit for each of them.
    for (s32 unit : {2, 6, 100, 320, 510})
        for (const std::vector<s16>* pcm : {&tone, &noise, &quiet})
            EXPECT_EQ(sndcodec::SpliceMap(*pcm, unit), PlainSpliceMap(*pcm, unit)) << unit;
}

// ---------------------------------------------------------------- the command
std::string Tmp(const std::string& name) {
    // The process id keeps test processes running at the same time out of each other's files.
    return testing::TempDir() + "sndcodec_" + std::to_string(getpid()) + "_" + name;
}

int RunTool(const std::string& args) {
    std::string cmd = std::string(SNDCODEC_TOOL) + " " + args + " 2>/dev/null";
    int r = std::system(cmd.c_str());
    // A command that did not exit normally gives -1, which matches neither the 0 nor the 1 the
    // tests expect.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

void WriteFile(const std::string& path, const Bytes& b) {
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the tool is started.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty, so a missing output shows up as a mismatch in
    // the comparison.
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), {});
}

TEST(SndcodecTool, RoundTripsAndRefusals) {
    std::vector<s16> chirp = Signal(true);
    std::vector<s16> pcm(chirp.begin(), chirp.begin() + 4000);
    WriteFile(Tmp("in.wav"), sndcodec::WriteWav(pcm, 32000));
    ASSERT_EQ(RunTool("enc -c XA " + Tmp("in.wav") + " " + Tmp("out.xa")), 0);
    EXPECT_EQ(ReadFile(Tmp("out.xa")), sndcodec::XaEncode(pcm, false));
    ASSERT_EQ(RunTool("dec -c XA " + Tmp("out.xa") + " " + Tmp("back.wav")), 0);
    std::vector<s16> back;
    u32 rate = 0;
    std::string err;
    ASSERT_TRUE(sndcodec::ReadWav(ReadFile(Tmp("back.wav")), &back, &rate, &err)) << err;
    // Without a count, dec writes whole blocks: 4000 samples come back as 143 * 28 = 4004.
    EXPECT_EQ(back.size(), (pcm.size() + 27) / 28 * 28);
    ASSERT_EQ(RunTool("enc -c MT --version 0 " + Tmp("in.wav") + " " + Tmp("out.mt")), 0);
    ASSERT_EQ(RunTool("dec -c MT --version 0 " + Tmp("out.mt") + " " + Tmp("back.wav")), 0);
    ASSERT_TRUE(sndcodec::ReadWav(ReadFile(Tmp("back.wav")), &back, &rate, &err)) << err;
    // MT rounds up to whole frames in the same way: 10 * 432 = 4320 samples.
    EXPECT_EQ(back.size(), (pcm.size() + 431) / 432 * 432);
    std::ofstream(Tmp("frames.txt")) << "header 0 0 0 0\n"
                                     << kFlat << "sub 0 0 0 : 1\nsub 0 0 0\nsub 0 0 0\nsub 0 0 0\n";
    ASSERT_EQ(RunTool("mtpack " + Tmp("frames.txt") + " " + Tmp("frames.mt")), 0);
    ASSERT_EQ(RunTool("splice -L 100 " + Tmp("in.wav") + " " + Tmp("in.map")), 0);
    EXPECT_EQ(ReadFile(Tmp("in.map")), sndcodec::SpliceMap(pcm, 100));
    std::ofstream(Tmp("bad.txt")) << "header 0 0 0 0\nframe 1 2 3\n";
    // The data chunk claims 0xFFFFFFF0 bytes in a file of 20, with no format chunk before it.
    WriteFile(Tmp("bad.wav"), Bytes{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',
                                    'V', 'E', 'd', 'a', 't',  'a',  0xF0, 0xFF, 0xFF, 0xFF});
    // Each of these must end with status 1: a missing input, a directory as input, an unknown
    // codec, the damaged WAV, a count far beyond the data, a frame line with too few values, an
    // odd unit length and an unknown command.
    for (const std::string& args :
         {"enc -c XA " + Tmp("missing.wav") + " " + Tmp("x"),
          "enc -c XA " + testing::TempDir() + " " + Tmp("x"), "enc -c QQ " + Tmp("in.wav") + " " + Tmp("x"),
          "enc -c XA " + Tmp("bad.wav") + " " + Tmp("x"),
          "dec -c XA -n 2000000000 " + Tmp("out.xa") + " " + Tmp("x"),
          "mtpack " + Tmp("bad.txt") + " " + Tmp("x"), "splice -L 3 " + Tmp("in.wav") + " " + Tmp("x"),
          std::string("frob a b")})
        EXPECT_EQ(RunTool(args), 1) << args;
}

} // namespace
