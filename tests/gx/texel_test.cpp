// Texel codecs: each format decodes a known pattern and its encoder gives
// the bytes back; palettes; tile padding and level offsets.
#include "gx.h"
#include "texel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the texel codec against byte patterns worked out by hand. For each case the pokes are
// laid over a zeroed tiled image, the whole level is decoded into row-order texels, and the probes
// compare chosen texels with both that result and a single-texel fetch. Encoding the texels must
// then rebuild the image byte for byte. Separate tests run 16-bit palette entries through decode
// and encode, pin level sizes and offsets to exact byte counts, and check that short buffers,
// unknown formats and empty sizes are refused.
struct Poke {
    // Byte position in the tiled image, not a texel index: in I8, byte 33 is the second byte of
    // the second 32-byte tile, so it is texel (9, 0).
    u32 offset;
    u8 value;
};
struct Probe {
    u32 x, y, value; // packed RGBA, or the index of an indexed format
};
struct Case {
    const char* name;
    u32 format, w, h;
    std::vector<Poke> bytes; // the rest of the image is zero
    std::vector<Probe> probes;
};

u32 P(u32 r, u32 g, u32 b, u32 a) {
    return TexelPack(r, g, b, a);
}

TEST(Texel, EachFormatDecodesItsPatternAndEncodesItBack) {
    // In the CMPR case, block 0 has 0xF800 above 0x001F, so it mixes four colours; 0x1B is indices
    // 0, 1, 2, 3 from the left. Block 1 has 0x0000 below 0xFFFF, so index 2 is the midpoint and
    // index 3 is transparent; 0xE4 is indices 3, 2, 1, 0. Patterns must be ones the encoder can
    // reproduce, so bits that decoding drops, such as the top two of C14X2, stay zero.
    const Case cases[] = {
        {"I4: high nibble first, 8x8 tiles",
         TEXEL_I4,
         8,
         8,
         {{0, 0x1F}, {4, 0xA0}},
         {{0, 0, P(17, 17, 17, 17)}, {1, 0, P(255, 255, 255, 255)}, {0, 1, P(170, 170, 170, 170)}}},
        {"I8: 8x4 tiles, second tile", TEXEL_I8, 16, 4, {{33, 0x80}}, {{9, 0, P(128, 128, 128, 128)}}},
        {"IA4: alpha in the high nibble", TEXEL_IA4, 8, 4, {{0, 0x3C}}, {{0, 0, P(204, 204, 204, 51)}}},
        {"IA8: alpha in the first byte",
         TEXEL_IA8,
         4,
         4,
         {{0, 0x40}, {1, 0xC0}},
         {{0, 0, P(0xC0, 0xC0, 0xC0, 0x40)}}},
        {"RGB565 big-endian",
         TEXEL_RGB565,
         4,
         4,
         {{0, 0xF8}, {1, 0x1F}, {2, 0x07}, {3, 0xE0}},
         {{0, 0, P(255, 0, 255, 255)}, {1, 0, P(0, 255, 0, 255)}}},
        {"RGB5A3 opaque and 3-bit alpha",
         TEXEL_RGB5A3,
         4,
         4,
         {{0, 0xFC}, {2, 0x3F}, {4, 0x80}, {5, 0x1F}},
         {{0, 0, P(255, 0, 0, 255)},
          {1, 0, P(255, 0, 0, 109)},
          {2, 0, P(0, 0, 255, 255)},
          {3, 0, P(0, 0, 0, 0)}}},
        {"RGBA8: (alpha, red) pairs then (green, blue)",
         TEXEL_RGBA8,
         4,
         4,
         {{0, 0x11}, {1, 0x22}, {32, 0x33}, {33, 0x44}, {10, 0x55}, {11, 0x66}, {42, 0x77}, {43, 0x88}},
         {{0, 0, P(0x22, 0x33, 0x44, 0x11)}, {1, 1, P(0x66, 0x77, 0x88, 0x55)}}},
        {"C4", TEXEL_C4, 8, 8, {{0, 0x5A}}, {{0, 0, 5}, {1, 0, 10}}},
        {"C8", TEXEL_C8, 8, 4, {{5, 200}}, {{5, 0, 200}}},
        {"C14X2: low 14 bits",
         TEXEL_C14X2,
         4,
         4,
         {{0, 0x3F}, {1, 0xFF}, {2, 0x12}, {3, 0x34}},
         {{0, 0, 0x3FFF}, {1, 0, 0x1234}}},
        {"CMPR: four-colour and three-colour blocks",
         TEXEL_CMPR,
         8,
         8,
         {{0, 0xF8}, {1, 0x00}, {2, 0x00}, {3, 0x1F}, {4, 0x1B}, {10, 0xFF}, {11, 0xFF}, {12, 0xE4}},
         {{0, 0, P(255, 0, 0, 255)},
          {1, 0, P(0, 0, 255, 255)},
          {2, 0, P(170, 0, 85, 255)},
          {3, 0, P(85, 0, 170, 255)},
          {0, 1, P(255, 0, 0, 255)},
          {4, 0, 0},
          {5, 0, P(127, 127, 127, 255)},
          {6, 0, P(255, 255, 255, 255)},
          {7, 0, P(0, 0, 0, 255)},
          {0, 4, P(0, 0, 0, 255)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u32 size = TexelLevelSize(c.format, c.w, c.h);
        // An ASSERT leaves the whole test, so a zero size stops here before the pokes index an
        // empty vector.
        ASSERT_GT(size, 0u);
        std::vector<u8> img(size, 0);
        for (const Poke& p : c.bytes)
            img[p.offset] = p.value;
        std::vector<u32> texels(c.w * c.h);
        ASSERT_TRUE(TexelDecode(c.format, img.data(), size, c.w, c.h, texels.data()));
        for (const Probe& p : c.probes) {
            EXPECT_EQ(texels[p.y * c.w + p.x], p.value) << p.x << "," << p.y;
            EXPECT_EQ(TexelFetch(c.format, img.data(), c.w, p.x, p.y), p.value);
        }
        // Filled with a non-zero byte so that any byte the encoder leaves unwritten differs from
        // the zeros in img.
        std::vector<u8> again(size, 0xEE);
        ASSERT_TRUE(TexelEncode(c.format, texels.data(), c.w, c.h, again.data(), size));
        EXPECT_EQ(again, img);
    }
}

TEST(Texel, LossyEncodersRoundTripEveryStoredValue) {
    // Every 5- and 6-bit value comes back through RGB565 and RGB5A3; every
    // 4-bit intensity through I4.
    for (u32 v = 0; v < 65536; v++) {
        // The counter is wider than u16 because a 16-bit one would wrap to 0 and never reach
        // 65536.
        u16 e = u16(v);
        EXPECT_EQ(TexelPaletteEncode(TEXEL_PAL_RGB565, TexelPaletteDecode(TEXEL_PAL_RGB565, e)), e);
        // A 3-bit alpha of 7 is opaque: the encoder keeps 5-bit colour then.
        if ((e & 0xF000) != 0x7000) {
            // The skipped entries have no unique encoding: 0x7F00 and 0xFC00 both decode to opaque
            // red, so 0x7F00 cannot come back.
            EXPECT_EQ(TexelPaletteEncode(TEXEL_PAL_RGB5A3, TexelPaletteDecode(TEXEL_PAL_RGB5A3, e)), e);
        }
        EXPECT_EQ(TexelPaletteEncode(TEXEL_PAL_IA8, TexelPaletteDecode(TEXEL_PAL_IA8, e)), e);
        // One bad codec could fail for thousands of values, so the loop stops after the first.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Texel, PaletteFormats) {
    struct {
        u32 fmt;
        // The assembled 16-bit value. In RGB5A3, 0x4F0F has a clear top bit, alpha 4 (binary 100,
        // repeated to 10010010 = 146), and nibbles F, 0, F for the colour.
        u16 entry;
        u32 rgba;
    } cases[] = {
        {TEXEL_PAL_IA8, 0x80FF, P(255, 255, 255, 128)}, {TEXEL_PAL_IA8, 0x00FF, P(255, 255, 255, 0)},
        {TEXEL_PAL_RGB565, 0x07E0, P(0, 255, 0, 255)},  {TEXEL_PAL_RGB5A3, 0x801F, P(0, 0, 255, 255)},
        {TEXEL_PAL_RGB5A3, 0x7F00, P(255, 0, 0, 255)},  {TEXEL_PAL_RGB5A3, 0x4F0F, P(255, 0, 255, 146)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TexelPaletteDecode(c.fmt, c.entry), c.rgba) << std::hex << c.entry;
}

TEST(Texel, SizesPadToWholeTilesAndLevelsFollowOneAnother) {
    // 9 x 9 needs two 8 x 8 tiles each way, so four tiles of 32 bytes.
    EXPECT_EQ(TexelLevelSize(TEXEL_I4, 9, 9), 4u * 32u);
    EXPECT_EQ(TexelLevelSize(TEXEL_I8, 8, 5), 2u * 32u);
    EXPECT_EQ(TexelLevelSize(TEXEL_RGB565, 5, 4), 2u * 32u);
    EXPECT_EQ(TexelLevelSize(TEXEL_RGBA8, 5, 5), 4u * 64u);
    EXPECT_EQ(TexelLevelSize(TEXEL_CMPR, 1, 1), 32u);
    // Both sides are multiples of 4, so there is no padding and the size is exactly four bytes a
    // texel.
    EXPECT_EQ(TexelLevelSize(TEXEL_RGBA8, 608, 456), 608u * 456u * 4u);
    EXPECT_EQ(TexelLevelSize(7, 4, 4), 0u);
    EXPECT_EQ(TexelLevelSize(TEXEL_I8, 0, 4), 0u);
    // 16 x 8 RGB565: 256, 64 (8x4), 32 (4x2), 32 (2x1), 32 (1x1).
    EXPECT_EQ(TexelLevelOffset(TEXEL_RGB565, 16, 8, 1), 256u);
    // The offset of level 3 is the sum of levels 0 to 2; the 4 x 2 level still takes a whole
    // 32-byte tile.
    EXPECT_EQ(TexelLevelOffset(TEXEL_RGB565, 16, 8, 3), 256u + 64u + 32u);
    EXPECT_EQ(GXGetTexBufferSize(16, 8, GX_TF_RGB565, GX_FALSE, 0), 256u);
    EXPECT_EQ(GXGetTexBufferSize(16, 8, GX_TF_RGB565, GX_TRUE, 5), 256u + 64u + 32u + 32u + 32u);
    // The chain ends at 1 x 1, the fifth level, so asking for nine adds nothing.
    EXPECT_EQ(GXGetTexBufferSize(16, 8, GX_TF_RGB565, GX_TRUE, 9), 256u + 64u + 32u + 32u + 32u);
    EXPECT_EQ(GXGetTexBufferSize(608, 456, GX_TF_RGBA8, GX_FALSE, 0), 608u * 456u * 4u);
}

TEST(Texel, WholeLevelCallsRefuseWhatTheyCannotHold) {
    // One byte short of the single 32-byte tile that a 4 x 4 RGB565 level needs.
    std::vector<u8> img(31);
    std::vector<u32> px(16);
    EXPECT_FALSE(TexelDecode(TEXEL_RGB565, img.data(), 31, 4, 4, px.data()));
    EXPECT_FALSE(TexelEncode(TEXEL_RGB565, px.data(), 4, 4, img.data(), 31));
    EXPECT_FALSE(TexelDecode(12, img.data(), 31, 1, 1, px.data()));
    EXPECT_FALSE(TexelEncode(TEXEL_I8, px.data(), 0, 0, img.data(), 31));
}

} // namespace
