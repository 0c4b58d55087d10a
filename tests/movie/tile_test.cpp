// Movie texture tiling and the power-of-two texture scale.
#include <gtest/gtest.h>

#include <vector>

#include "UIGraphics.h"

namespace {

TEST(UIGTexture, RoundToPowerOf2) {
    // An exact power stays as it is, 513 goes up to 1024, and 0x80000001 would need 2^32, which a
    // u32 cannot hold, so the answer is 0.
    struct Case {
        u32 in, out;
    } cases[] = {{320, 512}, {240, 256}, {1, 1}, {0, 0}, {3, 4}, {512, 512}, {513, 1024}, {0x80000001u, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(LLUIGTexNodeRoundToPowerOf2(c.in), c.out) << c.in;
}

// Texel (x, y) of the source: b, g, r, a all derived from its place.
u8 Byte(s32 x, s32 y, s32 k) {
    return u8(x * 16 + y * 3 + k * 64);
}

TEST(UIGTexture, TilesOfASixBySixImageIncludingItsEdges) {
    const s32 w = 6, h = 6;
    // Six texels round up to two 4 x 4 tiles each way, giving four tiles of 64 bytes.
    u32 size = LLUIGFMVTiledSize(w, h);
    ASSERT_EQ(size, 4u * 64u);
    std::vector<u8> buf(size, 0), scratch(size, 0xEE);
    for (s32 y = 0; y < h; y++)
        for (s32 x = 0; x < w; x++)
            for (s32 k = 0; k < 4; k++)
                buf[size_t((y * w + x) * 4 + k)] = Byte(x, y, k);
    LLUIGFMVTileBuffer(w, h, buf.data(), scratch.data());
    for (s32 y = 0; y < 8; y++)
        for (s32 x = 0; x < 8; x++) {
            // A tile holds 32 bytes of alpha and red pairs, then 32 of green and blue. Texel (5,
            // 2) is in tile 1 with i = 2 and j = 1, so its alpha is at 64 + 18 = 82 and its green
            // at 114.
            const u8* tile = buf.data() + ((y / 4) * 2 + x / 4) * 64;
            s32 i = y % 4, j = x % 4;
            u8 ar0 = tile[8 * i + 2 * j], ar1 = tile[8 * i + 2 * j + 1];
            u8 gb0 = tile[32 + 8 * i + 2 * j], gb1 = tile[32 + 8 * i + 2 * j + 1];
            if (x < w && y < h) {
                EXPECT_EQ(ar0, Byte(x, y, 3)) << x << "," << y;
                EXPECT_EQ(ar1, Byte(x, y, 2));
                EXPECT_EQ(gb0, Byte(x, y, 1));
                EXPECT_EQ(gb1, Byte(x, y, 0));
            } else {
                // Past the image: the scratch's bytes stay.
                EXPECT_EQ(ar0, 0xEE) << x << "," << y;
                EXPECT_EQ(gb1, 0xEE);
            }
        }
}

TEST(UIGTexture, AMovieTextureTilesIntoItsOwnSize) {
    EXPECT_EQ(LLUIGFMVTiledSize(UIGFMV_TEX_WIDTH, UIGFMV_TEX_HEIGHT), 320u * 240u * 4u);
    EXPECT_EQ(LLUIGFMVTiledSize(0, 4), 0u);
}

} // namespace
