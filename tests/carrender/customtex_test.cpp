// Custom car textures: the linear and tiled layouts both ways and the
// patch of a baked 8-bit body into a car texture.
#include "Tex.h"
#include "llobjects/llcustomcar.h"
#include "mkcarparts.h"
#include "support.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Multiplying by the odd number 7 gives any 256 bytes in a row distinct values, so a byte that
// moves within that span shows up in a comparison; the pattern repeats after that.
Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = u8(i * 7 + 3);
    return b;
}

TEST(CustomCarTex, EightBitTiles) {
    Bytes a = Ramp(8 * 4);
    const Bytes a0 = a;
    LLCustomCarTexSwizzleTexture(a.data(), 8, 4, 8, 1);
    EXPECT_EQ(a, a0) << "one tile is its own layout";
    Bytes b = Ramp(16 * 4);
    const Bytes b0 = b;
    LLCustomCarTexSwizzleTexture(b.data(), 16, 4, 8, 1);
    // Each 8x4 tile fills 32 bytes in a row, so the right tile starts at byte 32: the texel at
    // column 8 of row 0 moves from offset 8 to 32.
    for (u32 r = 0; r < 4; r++)
        for (u32 c = 0; c < 8; c++) {
            EXPECT_EQ(b[r * 8 + c], b0[r * 16 + c]) << "left block";
            EXPECT_EQ(b[32 + r * 8 + c], b0[r * 16 + 8 + c]) << "right block";
        }
}

TEST(CustomCarTex, ThirtyTwoBitTileHalves) {
    Bytes t(4 * 4 * 4);
    // The high digit marks the byte within the texel and the low digit the texel, so a misplaced
    // byte names its origin. Texel 5, at bytes 20 to 23, ends up at 10, 11, 42 and 43.
    for (u32 i = 0; i < 16; i++) {
        t[4 * i] = u8(0xA0 + i), t[4 * i + 1] = u8(0xB0 + i), t[4 * i + 2] = u8(0xC0 + i),
              t[4 * i + 3] = u8(0xD0 + i);
    }
    const Bytes t0 = t;
    LLCustomCarTexSwizzleTexture(t.data(), 4, 4, 32, 1);
    for (u32 i = 0; i < 16; i++) {
        EXPECT_EQ(t[2 * i], 0xA0 + i);
        EXPECT_EQ(t[2 * i + 1], 0xB0 + i);
        EXPECT_EQ(t[32 + 2 * i], 0xC0 + i);
        EXPECT_EQ(t[32 + 2 * i + 1], 0xD0 + i);
    }
    LLCustomCarTexSwizzleTexture(t.data(), 4, 4, 32, 0);
    EXPECT_EQ(t, t0);
}

TEST(CustomCarTex, RoundTripsAndRefusals) {
    struct Case {
        u32 w, h;
        u8 bits;
        bool converts;
    };
    // The refused cases are a width of 12 that is not a multiple of 8, a height of 6 not a
    // multiple of 4, a 32-bit width of 6 not a multiple of 4, and a 16-bit depth.
    const Case cases[] = {
        {8, 4, 8, true},    {16, 8, 8, true},  {64, 32, 8, true}, {4, 4, 32, true},  {12, 8, 32, true},
        {64, 32, 32, true}, {12, 4, 8, false}, {8, 6, 8, false},  {6, 4, 32, false}, {16, 4, 16, false},
    };
    for (const Case& c : cases) {
        const size_t n = size_t(c.w) * c.h * (c.bits == 32 ? 4 : c.bits == 16 ? 2 : 1);
        Bytes b = Ramp(n);
        const Bytes b0 = b;
        LLCustomCarTexSwizzleTexture(b.data(), c.w, c.h, c.bits, 1);
        if (!c.converts) {
            EXPECT_EQ(b, b0) << c.w << "x" << c.h << " " << int(c.bits) << " unchanged";
            continue;
        }
        // An 8-bit image one tile wide is already in tile order at any height, so a change is
        // demanded only of wider ones.
        if (c.w > (c.bits == 8 ? 8u : 4u)) {
            EXPECT_NE(b, b0) << c.w << "x" << c.h;
        }
        LLCustomCarTexSwizzleTexture(b.data(), c.w, c.h, c.bits, 0);
        EXPECT_EQ(b, b0) << c.w << "x" << c.h << " " << int(c.bits) << " back";
    }
}

// A relocated 8-bit texture resource of w x h with a palette of `entries`.
struct Tex {
    std::vector<u64> block;
    TexMatTypeHdr_t* hdr = nullptr;
    Tex(u16 w, u16 h, u8 fill, u32 entries = 256) {
        Bytes pal(2 * entries, 0x11);
        Bytes b = mkcarparts::IndexedRaw(w, h, Bytes(size_t(w) * h, fill), 2, pal);
        // The division rounds down, so the two extra words cover the remainder and leave spare
        // room: 100 bytes get 14 words, or 112 bytes. hdr points into this block, which must not
        // be resized afterwards.
        block.assign(b.size() / 8 + 2, 0);
        std::memcpy(block.data(), b.data(), b.size());
        hdr = reinterpret_cast<TexMatTypeHdr_t*>(block.data());
        EXPECT_EQ(TexMipmapRelocate(hdr, u32(b.size())), 0u);
    }
    u8 Texel(u32 i) { return TexGetTextureByIndex(hdr, 0)->pData.Get<u8>()[i]; }
};

TEST(CustomCarTex, PatchesOnlyWhatFits) {
    struct Case {
        const char* name;
        u16 sw, sh, dw, dh;
        u32 srcPal, dstPal;
        bool patched;
    };
    const Case cases[] = {
        {"same size", 16, 8, 16, 8, 256, 256, true},
        {"other size", 16, 8, 8, 8, 256, 256, false},
        {"short destination palette", 16, 8, 16, 8, 256, 16, false},
        {"not whole tiles", 12, 8, 12, 8, 256, 256, false},
    };
    for (const Case& c : cases) {
        // The fills differ, 7 against 1, so texel 0 alone tells whether the patch wrote; a refused
        // destination must still read 1.
        Tex src(c.sw, c.sh, 7, c.srcPal), dst(c.dw, c.dh, 1, c.dstPal);
        EXPECT_EQ(LLCustomCarTexPatchTex(src.hdr, dst.hdr), c.patched) << c.name;
        EXPECT_EQ(dst.Texel(0), c.patched ? 7 : 1) << c.name;
    }
    Tex dst(16, 8, 1);
    EXPECT_FALSE(LLCustomCarTexPatchTex(nullptr, dst.hdr));
    EXPECT_FALSE(LLCustomCarTexPatchTex(dst.hdr, nullptr));
}

} // namespace
