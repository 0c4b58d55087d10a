// Full-screen playback into the displayed frame buffer: each frame lands
// centred on an even row (cut to the buffer when larger), nothing else is
// touched while the movie runs, and both buffers are cleared at the end.
#include <cstring>

#include "GLib.h"
#include "YuvConv.h"
#include "movietest.h"

namespace {

constexpr s32 kFbWidth = 608, kFbHeight = 456;
constexpr size_t kFbBytes = size_t(kFbWidth) * kFbHeight * 2;

// The frame buffer as each poll found it.
std::vector<std::vector<u8>> s_Seen;

u8 Poll(u8) {
    const u8* fb = static_cast<const u8*>(GlibGetFrameBufferAddr(GlibGetFrame()));
    if (s_Seen.empty() || std::memcmp(s_Seen.back().data(), fb, kFbBytes) != 0)
        s_Seen.emplace_back(fb, fb + kFbBytes);
    return 1;
}

class FullScreen : public MovieTest {
  protected:
    static void SetUpTestSuite() {
        GlibInitBlock_t b{};
        b.LLGlibInfo.EraseColor[3] = 255; // black
        b.LLGlibInfo.FifoSize = 0x200000;
        ASSERT_EQ(GlibInit(&b), 0u);
    }
    static void TearDownTestSuite() {
        GlibShutdown();
        GlibEnableVIRetraceCallback(false);
    }
};

TEST_F(FullScreen, FramesLandCentredOnAnEvenRowThenBothBuffersAreCleared) {
    struct Case {
        u32 w, h;
        s32 x, y, shownW, shownH;
    } cases[] = {
        {100, 62, 254, 196, 100, 62}, // centred, the odd middle row rounded down to even
        {624, 16, 0, 220, 608, 16},   // wider than the buffer: each row cut
        {16, 460, 296, 0, 16, 456},   // taller: the last rows cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const u32 n = 4;
        std::vector<mkmovie::Picture> pics(n);
        std::vector<mkmovie::Chunk> movie{Header(c.w, c.h)};
        std::string why;
        for (u32 t = 0; t < n; t++) {
            ASSERT_TRUE(mkmovie::PatternPicture("blocks", {s64(t * 3)}, c.w, c.h, &pics[t], &why)) << why;
            movie.push_back({{'M', 'V', '0', 'K'}, mkmovie::RawKey(pics[t])});
        }
        // What each frame should leave: the scribble with the frame's shown
        // part converted in place.
        std::vector<std::vector<u8>> want(n);
        for (u32 t = 0; t < n; t++) {
            mkmovie::Picture shown;
            shown.y.resize(size_t(c.shownW) * c.shownH);
            shown.u.resize(size_t(c.shownW / 2) * (c.shownH / 2));
            shown.v.resize(shown.u.size());
            for (s32 r = 0; r < c.shownH; r++)
                for (s32 x = 0; x < c.shownW; x++) {
                    shown.y[size_t(r * c.shownW + x)] = pics[t].y[size_t(r) * c.w + x];
                    if (r % 2 == 0 && x % 2 == 0) {
                        size_t to = size_t(r / 2 * (c.shownW / 2) + x / 2),
                               from = size_t(r / 2) * (c.w / 2) + x / 2;
                        shown.u[to] = pics[t].u[from];
                        shown.v[to] = pics[t].v[from];
                    }
                }
            want[t].assign(kFbBytes, 0x55);
            u8* planes[3] = {shown.y.data(), shown.u.data(), shown.v.data()};
            YUV_convertFull(planes, c.x, c.y, kFbWidth, c.shownW, c.shownH, want[t].data());
        }
        for (u8 b = 0; b < 2; b++)
            std::memset(GlibGetFrameBufferAddr(b), 0x55, kFbBytes);
        s_Seen.clear();
        stream = std::make_unique<MovieStream>(movie);
        MovieRcmpPlay(stream->video, nullptr, 0, Poll, 0);
        stream.reset();

        // Every frame was shown, in order, exactly where it belongs.
        ASSERT_FALSE(s_Seen.empty());
        u32 next = 0;
        for (const auto& seen : s_Seen) {
            u32 t = next;
            while (t < n && seen != want[t])
                t++;
            ASSERT_LT(t, n) << "a poll found a buffer no frame leaves";
            next = t;
        }
        EXPECT_EQ(s_Seen.front(), want[0]);
        EXPECT_EQ(s_Seen.back(), want[n - 1]);
        EXPECT_EQ(c.y % 2, 0);
        for (u8 b = 0; b < 2; b++) {
            const u8* fb = static_cast<const u8*>(GlibGetFrameBufferAddr(b));
            size_t off = 0;
            for (size_t i = 0; i < kFbBytes; i += 2)
                off += fb[i] != 16 || fb[i + 1] != 128;
            EXPECT_EQ(off, 0u) << "buffer " << int(b) << " not cleared to black";
        }
    }
}

} // namespace
