// The host frame decoder: set-up and refusals through libavcodec, and the
// raw back end's layout (bottom-up planes, padded rows, negative pitch).
#include <gtest/gtest.h>

#include <vector>

#include "mkmovie.h"
#include "vp6.h"

namespace {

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
        VP6_StopDecoder(&inst);
        EXPECT_EQ(inst, nullptr);
    }
}

TEST(Vp6Host, LibavcodecRefusesDamagedFramesAndKeepsNoPicture) {
    VP6HostSetBackend(nullptr);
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
    mkmovie::Bytes key = mkmovie::RawKey(a), inter = mkmovie::RawInter(a, b);
    EXPECT_NE(VP6_DecodeFrameToYUV(inst, inter.data(), u32(inter.size()), 8, 4), 0); // no key frame yet
    ASSERT_EQ(VP6_DecodeFrameToYUV(inst, key.data(), u32(key.size()), 8, 4), 0);
    YUV_BUFFER_CONFIG c;
    VP6_GetYUVConfig(inst, &c);
    EXPECT_EQ(c.YStride, -(8 + 96));
    EXPECT_EQ(c.UVStride, -(8 + 96) / 2);
    for (s32 r = 0; r < 4; r++)
        for (s32 x = 0; x < 8; x++)
            EXPECT_EQ(c.YBuffer[r * c.YStride + x], a.y[size_t(r * 8 + x)]);
    ASSERT_EQ(VP6_DecodeFrameToYUV(inst, inter.data(), u32(inter.size()), 8, 4), 0);
    VP6_GetYUVConfig(inst, &c);
    EXPECT_EQ(c.YBuffer[3 * c.YStride + 7], 77);
    EXPECT_EQ(c.UBuffer[c.UVStride + 3], 128);
    key.pop_back();
    EXPECT_NE(VP6_DecodeFrameToYUV(inst, key.data(), u32(key.size()), 8, 4), 0);
    VP6_StopDecoder(&inst);
    VP6HostSetBackend(nullptr);
}

} // namespace
