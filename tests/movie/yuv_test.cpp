// Frame conversion: the colour tables through the row converters, the
// texture writer's checks and alignment, and the frame-buffer writer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "YuvConv.h"
#include "yuvtables.h"

namespace {

struct Pixel {
    u8 b, g, r, a;
};

TEST(YuvConvert, ColoursOfKnownSamples) {
    struct Case {
        u8 y, u, v;
        Pixel want;
    } cases[] = {
        {235, 128, 128, {255, 255, 255, 255}},
        {16, 128, 128, {0, 0, 0, 255}},
        {0, 128, 128, {0, 0, 0, 255}},    // clamps below
        {128, 0, 255, {0, 77, 255, 255}}, // 130 + table terms, clamped
    };
    for (const Case& c : cases) {
        u8 y[2] = {c.y, c.y}, u = c.u, v = c.v;
        Pixel out[2];
        _yuvtoRGBA32_C(y, &u, &v, reinterpret_cast<char*>(out), reinterpret_cast<char*>(out + 2));
        for (const Pixel& p : out) {
            EXPECT_EQ(p.r, c.want.r) << int(c.y);
            EXPECT_EQ(p.g, c.want.g) << int(c.y);
            EXPECT_EQ(p.b, c.want.b) << int(c.y);
            EXPECT_EQ(p.a, 255);
        }
    }
}

TEST(YuvConvert, ColourAndAlphaPassesCombine) {
    u8 colourY[2] = {235, 16}, alphaY[2] = {16, 235}, u = 128, v = 128;
    Pixel out[2];
    std::memset(out, 0x55, sizeof out);
    char* s = reinterpret_cast<char*>(out);
    _yuvtoA32_C(alphaY, &u, &v, s, s + 8);
    EXPECT_EQ(out[0].r, 0x55); // alpha pass writes only the fourth byte
    _yuvtoRGB32_C(colourY, &u, &v, s, s + 8);
    EXPECT_EQ(out[0].r, 255);
    EXPECT_EQ(out[0].a, 0);
    EXPECT_EQ(out[1].r, 0);
    EXPECT_EQ(out[1].a, 255);
}

// Every (U, V) pair, each luma against it more than once, through the
// whole converter (the machine's fastest rows) in each of its three modes:
// every texel as the tables give it, the bytes a mode does not write kept.
TEST(YuvConvert, EveryChromaPairMatchesTheTables) {
    // An odd tail of pixels after the wide steps, and a last row without
    // the second row of its chroma pair.
    const s32 w = 518, h = 511;
    std::vector<u8> y(size_t(w * h)), u(size_t((w / 2) * ((h + 1) / 2))), v(u.size());
    for (s32 r = 0; r < h; r++)
        for (s32 c = 0; c < w; c++)
            y[size_t(r * w + c)] = u8(c * 5 + r * 3);
    for (s32 r = 0; r < (h + 1) / 2; r++)
        for (s32 c = 0; c < w / 2; c++)
            u[size_t(r * (w / 2) + c)] = u8(c), v[size_t(r * (w / 2) + c)] = u8(r);
    for (s32 type = 0; type < 3; type++) {
        std::vector<Pixel> out(size_t(w * h));
        std::memset(out.data(), 0x55, out.size() * sizeof(Pixel));
        ASSERT_EQ(YUV_convert_RGBA(y.data(), u.data(), v.data(), w, w, h, out.data(), w * 4, type), 0);
        for (s32 r = 0; r < h; r++)
            for (s32 c = 0; c < w; c++) {
                const size_t i = size_t(r * w + c), k = size_t(r / 2 * (w / 2) + c / 2);
                Pixel want;
                YuvToRgb(y[i], u[k], v[k], &want.r, &want.g, &want.b);
                want.a = type == 2 ? want.r : 255;
                if (type == 1) want.a = 0x55;
                if (type == 2) want.r = want.g = want.b = 0x55;
                const Pixel& got = out[i];
                ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
                    << "type " << type << " at " << c << "," << r;
            }
    }
}

// Rows of an 8 x 4 image with distinct luma, flat chroma per row pair.
struct Planes {
    std::vector<u8> y, u, v;
    explicit Planes(s32 w, s32 h) : y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)) {
        for (size_t i = 0; i < y.size(); i++)
            y[i] = u8(16 + i * 3);
        for (size_t i = 0; i < u.size(); i++)
            u[i] = u8(100 + i * 9), v[i] = u8(90 + i * 7);
    }
};

TEST(YuvConvert, TextureWriterChecksInOrder) {
    Planes p(8, 4);
    alignas(16) u8 dest[8 * 4 * 4 + 16];
    struct Case {
        s32 ystride, deststride, offset;
        s32 want;
    } cases[] = {
        {9, 100, 1, 2}, // odd stride first
        {8, 100, 1, 3},
        {8, 32, 1, 4},
        {8, 32, 0, 0},
    };
    for (const Case& c : cases) {
        std::memset(dest, 0xEE, sizeof dest);
        EXPECT_EQ(YUV_convert_RGBA(p.y.data(), p.u.data(), p.v.data(), c.ystride, 8, 4, dest + c.offset,
                                   c.deststride, 0),
                  c.want);
        if (c.want != 0) {
            EXPECT_EQ(dest[1], 0xEE);
        }
    }
    std::memset(dest, 0xEE, sizeof dest);
    EXPECT_EQ(YUV_convert_RGBA(p.y.data(), p.u.data(), p.v.data(), 8, 1, 4, dest, 32, 0), 0);
    EXPECT_EQ(YUV_convert_RGBA(p.y.data(), p.u.data(), p.v.data(), 8, 8, 0, dest, 32, 0), 0);
    EXPECT_EQ(dest[0], 0xEE);
}

TEST(YuvConvert, TextureRowsFollowStridesAndMisalignedStartSkipsASlot) {
    Planes p(8, 4);
    alignas(16) u8 aligned[4 * 40];
    alignas(16) u8 shifted[4 * 40 + 8];
    std::memset(aligned, 0, sizeof aligned);
    std::memset(shifted, 0xEE, sizeof shifted);
    ASSERT_EQ(YUV_convert_RGBA(p.y.data(), p.u.data(), p.v.data(), 8, 7, 4, aligned, 40, 0), 0);
    ASSERT_EQ(YUV_convert_RGBA(p.y.data(), p.u.data(), p.v.data(), 8, 7, 4, shifted + 4, 40, 0), 0);
    for (s32 r = 0; r < 4; r++) {
        for (s32 x = 0; x < 8; x++) {
            const u8* px = aligned + r * 40 + x * 4;
            if (x >= 6) {
                EXPECT_EQ(px[3], 0) << "width 7 rounds down to 6";
                continue;
            }
            Pixel pair[2];
            u8 y = p.y[size_t(r * 8 + x)], u = p.u[size_t((r / 2) * 4 + x / 2)],
               v = p.v[size_t((r / 2) * 4 + x / 2)];
            u8 yy[2] = {y, y};
            _yuvtoRGBA32_C(yy, &u, &v, reinterpret_cast<char*>(pair), reinterpret_cast<char*>(pair + 2));
            EXPECT_EQ(px[0], pair[0].b) << r << "," << x;
            EXPECT_EQ(px[2], pair[0].r) << r << "," << x;
        }
        // Four past the boundary: the first slot is left, and (7 - 1) pixels
        // are written from the next.
        const u8* row = shifted + 4 + r * 40;
        EXPECT_EQ(row[3], 0xEE);
        EXPECT_EQ(std::memcmp(row + 4, aligned + r * 40, 6 * 4), 0);
        EXPECT_EQ(row[4 + 6 * 4 + 3], 0xEE);
    }
}

TEST(YuvConvert, FrameBufferWordsAtTheirPlace) {
    // A narrow frame and ones with wide steps and a tail of pairs. 608 (the
    // movies' width) and 102 leave 16 pairs after the 32-pair steps for the
    // 16-pair step; 102 then 3 for the two-pair and one-pair loops.
    for (const s32 w : {4, 70, 150, 608, 102}) {
        Planes p(w, 4);
        u8* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
        const s32 stride = w + 6, x0 = 2, y0 = 1;
        std::vector<u8> fb(size_t(stride * 8 * 2), 0xEE);
        EXPECT_EQ(YUV_convertFull(planes, x0, y0, stride, w, 4, fb.data()), 0);
        for (s32 r = 0; r < 4; r++)
            for (s32 i = 0; i < w / 2; i++) {
                const u8* at = fb.data() + ((y0 + r) * stride + x0) * 2 + i * 4;
                const size_t c = size_t((r / 2) * (w / 2) + i);
                ASSERT_EQ(at[0], p.y[size_t(r * w + 2 * i)]) << w;
                ASSERT_EQ(at[1], p.u[c]) << w;
                ASSERT_EQ(at[2], p.y[size_t(r * w + 2 * i + 1)]) << w;
                ASSERT_EQ(at[3], p.v[c]) << w;
            }
        EXPECT_EQ(fb[size_t((y0 * stride + x0) * 2 - 1)], 0xEE);
        EXPECT_EQ(fb[size_t(((y0 + 4) * stride + x0) * 2)], 0xEE);
        std::vector<u8> untouched = fb;
        EXPECT_EQ(YUV_convertFull(planes, 0, 0, stride, w, 0, fb.data()), 0);
        EXPECT_EQ(fb, untouched);
    }
}

} // namespace
