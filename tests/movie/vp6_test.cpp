// The host frame decoder: set-up and refusals through libavcodec, and the
// raw back end's layout (bottom-up planes, padded rows, negative pitch).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mkmovie.h"
#include "vp6.h"

namespace {

// Counts kept by the two hooks below. They belong to the whole process, so a test zeroes them
// before it starts a decoder.
s32 g_Allocs = 0, g_Frees = 0;
void* CountingAlloc(u32 size) {
    g_Allocs++;
    return std::malloc(size);
}
void CountingFree(void* p) {
    g_Frees++;
    std::free(p);
}

TEST(Vp6Host, StartRefusesSizesItCannotDecode) {
    VP6HostSetBackend(nullptr);
    struct Case {
        s32 w, h;
        bool ok;
    } cases[] = {{32, 16, true},  {320, 240, true}, {0, 16, false},
                 {32, -2, false}, {33, 16, false},  {8192, 16, false}};
    for (const Case& c : cases) {
        PB_INSTANCE inst = nullptr;
        EXPECT_EQ(VP6_StartDecoder(&inst, c.w, c.h) == 0, c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(inst != nullptr, c.ok);
        // Stop also runs after a refused start, where the instance is still null, and the handle
        // must be null afterwards in either case.
        VP6_StopDecoder(&inst);
        EXPECT_EQ(inst, nullptr);
    }
}

TEST(Vp6Host, LibavcodecRefusesDamagedFramesAndKeepsNoPicture) {
    VP6HostSetBackend(nullptr);
    // The hooks go in before the start so that they see the decoder's whole life: one allocation
    // and one free, however many frames were refused in between.
    VP6HostSetMemoryFuncs(CountingAlloc, CountingFree);
    g_Allocs = g_Frees = 0;
    PB_INSTANCE inst = nullptr;
    ASSERT_EQ(VP6_StartDecoder(&inst, 32, 16), 0);
    std::vector<std::vector<u8>> frames = {
        {}, {0x00}, {0x00, 0x01, 0x02}, std::vector<u8>(100, 0), {0x80, 0, 0, 0}};
    for (const auto& f : frames) {
        EXPECT_NE(VP6_DecodeFrameToYUV(inst, f.data(), u32(f.size()), 32, 16), 0) << f.size();
        YUV_BUFFER_CONFIG c;
        VP6_GetYUVConfig(inst, &c);
        // A null luma pointer is how the configuration says that there is no picture to show.
        EXPECT_EQ(c.YBuffer, nullptr);
    }
    // A frame of another size than the decoder's is refused before decoding.
    u8 one = 0;
    EXPECT_NE(VP6_DecodeFrameToYUV(inst, &one, 1, 64, 16), 0);
    VP6_StopDecoder(&inst);
    EXPECT_EQ(g_Allocs, 1);
    EXPECT_EQ(g_Frees, 1);
    VP6HostSetMemoryFuncs(nullptr, nullptr);
}

TEST(Vp6Host, RawBackEndHandsOverBottomUpPaddedPlanes) {
    VP6HostSetBackend(VP6HostRawBackend());
    PB_INSTANCE inst = nullptr;
    ASSERT_EQ(VP6_StartDecoder(&inst, 8, 4), 0);
    mkmovie::Picture a, b;
    std::string why;
    ASSERT_TRUE(mkmovie::PatternPicture("bars", {}, 8, 4, &a, &why)) << why;
    ASSERT_TRUE(mkmovie::PatternPicture("grey", {77}, 8, 4, &b, &why)) << why;
    // The inter frame leads from a to b, so it can be decoded only once the key frame has put a in
    // place.
    mkmovie::Bytes key = mkmovie::RawKey(a), inter = mkmovie::RawInter(a, b);
    EXPECT_NE(VP6_DecodeFrameToYUV(inst, inter.data(), u32(inter.size()), 8, 4), 0); // no key frame yet
    ASSERT_EQ(VP6_DecodeFrameToYUV(inst, key.data(), u32(key.size()), 8, 4), 0);
    YUV_BUFFER_CONFIG c;
    VP6_GetYUVConfig(inst, &c);
    // Each row is 8 pixels plus 96 of padding, 104 bytes. The pitch is negative because YBuffer
    // points at the top row, which lies last in memory: row r starts 104 * r bytes before it.
    // Chroma has half of that, -52.
    EXPECT_EQ(c.YStride, -(8 + 96));
    EXPECT_EQ(c.UVStride, -(8 + 96) / 2);
    for (s32 r = 0; r < 4; r++)
        for (s32 x = 0; x < 8; x++)
            EXPECT_EQ(c.YBuffer[r * c.YStride + x], a.y[size_t(r * 8 + x)]);
    ASSERT_EQ(VP6_DecodeFrameToYUV(inst, inter.data(), u32(inter.size()), 8, 4), 0);
    VP6_GetYUVConfig(inst, &c);
    // The last pixel of the bottom row now has the grey level of b, which shows that the inter
    // frame replaced the bars.
    EXPECT_EQ(c.YBuffer[3 * c.YStride + 7], 77);
    EXPECT_EQ(c.UBuffer[c.UVStride + 3], 128);
    // One byte short of a full key frame is enough for a refusal, even with a good picture already
    // decoded.
    key.pop_back();
    EXPECT_NE(VP6_DecodeFrameToYUV(inst, key.data(), u32(key.size()), 8, 4), 0);
    VP6_StopDecoder(&inst);
    VP6HostSetBackend(nullptr);
}

// A picture of flat 8 x 8 blocks (chroma blocks cover 16 x 16 pixels), with
// the extremes in the first blocks.
mkmovie::Picture FlatBlocks(u32 w, u32 h, u32 seed) {
    std::mt19937 rng(seed);
    mkmovie::Picture p;
    p.width = w;
    p.height = h;
    auto fill = [&](mkmovie::Bytes& plane, u32 pw, u32 ph, std::vector<u8> first) {
        plane.resize(size_t(pw) * ph);
        // Block counts round up so that a cut block still has a value. A 40 x 24 picture has
        // chroma of 20 x 12, which gives 3 x 2 blocks, the last column 4 pixels wide and the last
        // row 4 high.
        u32 bw = (pw + 7) / 8, bh = (ph + 7) / 8;
        std::vector<u8> value(size_t(bw) * bh);
        for (size_t i = 0; i < value.size(); i++)
            value[i] = i < first.size() ? first[i] : u8(rng());
        for (u32 y = 0; y < ph; y++)
            for (u32 x = 0; x < pw; x++)
                plane[size_t(y) * pw + x] = value[size_t(y / 8) * bw + x / 8];
    };
    fill(p.y, w, h, {0, 255, 128, 1, 254});
    fill(p.u, w / 2, h / 2, {255, 0});
    fill(p.v, w / 2, h / 2, {0, 255});
    return p;
}

// The picture decoded through libavcodec, each plane compared to `want`
// within the writer's tolerance.
void ExpectDecodes(PB_INSTANCE inst, const mkmovie::Bytes& frame, const mkmovie::Picture& want) {
    s32 w = s32(want.width), h = s32(want.height);
    ASSERT_EQ(VP6_DecodeFrameToYUV(inst, frame.data(), u32(frame.size()), w, h), 0);
    YUV_BUFFER_CONFIG c;
    VP6_GetYUVConfig(inst, &c);
    ASSERT_NE(c.YBuffer, nullptr);
    struct Plane {
        const u8* got;
        s32 pitch, pw, ph;
        const mkmovie::Bytes& want;
    } planes[] = {{c.YBuffer, c.YStride, w, h, want.y},
                  {c.UBuffer, c.UVStride, w / 2, h / 2, want.u},
                  {c.VBuffer, c.UVStride, w / 2, h / 2, want.v}};
    for (const Plane& p : planes)
        for (s32 y = 0; y < p.ph; y++)
            for (s32 x = 0; x < p.pw; x++) {
                // Both samples are widened to signed values first, so the difference can go below
                // zero before abs. The pitch is signed too and may step backwards through memory.
                s32 got = p.got[y * p.pitch + x], exp = p.want[size_t(y * p.pw + x)];
                ASSERT_LE(std::abs(got - exp), mkmovie::kVp6Tolerance)
                    << "plane " << (&p - planes) << " at " << x << "," << y << ": " << got << " for " << exp;
            }
}

TEST(Vp6Writer, KeyFramesDecodeThroughLibavcodecWithinTheTolerance) {
    VP6HostSetBackend(nullptr);
    // Whole blocks, a size cut inside the last blocks, one block.
    struct Case {
        u32 w, h;
    } cases[] = {{64, 48}, {40, 24}, {16, 16}, {320, 240}};
    // Pictures the writer cannot code give no frame.
    mkmovie::Picture none, wide = FlatBlocks(4096, 16, 1), cut = FlatBlocks(16, 16, 1);
    cut.v.pop_back();
    for (const mkmovie::Picture* p : {&none, &wide, &cut})
        EXPECT_TRUE(mkmovie::Vp6Key(*p).empty()) << p->width;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        PB_INSTANCE inst = nullptr;
        ASSERT_EQ(VP6_StartDecoder(&inst, s32(k.w), s32(k.h)), 0);
        for (u32 seed = 1; seed <= 3; seed++) // each frame stands alone
            ExpectDecodes(inst, mkmovie::Vp6Key(FlatBlocks(k.w, k.h, seed)), FlatBlocks(k.w, k.h, seed));
        VP6_StopDecoder(&inst);
    }
}

TEST(Vp6Writer, EveryBlockDecodesToItsMean) {
    // Moving colour blocks cross the 8 x 8 grid: each block comes back as its
    // mean, so a picture of the block means is what decodes.
    VP6HostSetBackend(nullptr);
    const u32 w = 48, h = 32;
    mkmovie::Picture p;
    std::string why;
    ASSERT_TRUE(mkmovie::PatternPicture("blocks", {3}, w, h, &p, &why)) << why;
    // The means go into a copy, because p itself must reach the writer unaveraged.
    mkmovie::Picture means = p;
    // Works in place, which is sound because a block's sum is complete before the block is
    // overwritten. It walks full 8 x 8 blocks, so both plane sides must be multiples of 8, as 48 x
    // 32 and 24 x 16 are. Adding 32 rounds to the nearest value: a sum of 100 gives 132 / 64 = 2.
    auto average = [](mkmovie::Bytes& plane, u32 pw, u32 ph) {
        for (u32 by = 0; by < ph; by += 8)
            for (u32 bx = 0; bx < pw; bx += 8) {
                u32 sum = 0;
                for (u32 i = 0; i < 64; i++)
                    sum += plane[size_t(by + i / 8) * pw + bx + i % 8];
                for (u32 i = 0; i < 64; i++)
                    plane[size_t(by + i / 8) * pw + bx + i % 8] = u8((sum + 32) / 64);
            }
    };
    average(means.y, w, h);
    average(means.u, w / 2, h / 2);
    average(means.v, w / 2, h / 2);
    PB_INSTANCE inst = nullptr;
    ASSERT_EQ(VP6_StartDecoder(&inst, s32(w), s32(h)), 0);
    ExpectDecodes(inst, mkmovie::Vp6Key(p), means);
    // A frame cut before its coefficients is refused.
    mkmovie::Bytes cut = mkmovie::Vp6Key(p);
    cut.resize(408);
    EXPECT_NE(VP6_DecodeFrameToYUV(inst, cut.data(), u32(cut.size()), s32(w), s32(h)), 0);
    VP6_StopDecoder(&inst);
}

} // namespace
