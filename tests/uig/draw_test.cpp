// Interface textures drawn through their drawing set-up: plain, 4-bit and
// 8-bit indexed with 16-bit palettes, and 8-bit indices over a 32-bit
// palette (the indirect route), each loaded from a terf-packed mktex image
// and drawn one texel a pixel to its own colours.
#include <functional>

#include "Mem.h"
#include "TMRender.h"
#include "UIGraphics.h"
#include "gxtest.h"
#include "mktex.h"
#include "terflib.h"
#include "texel.h"
#include "uigtest.h"

namespace {

// Whole tiles of every format drawn (the texture module keeps no padding).
constexpr u32 kSide = 8;

// A texture to draw and the colours expected on screen, after any loss from its palette format.
struct Sample {
    const char* name;
    u16 format, palFormat;
    mktex::Bytes image;
    std::vector<u32> want; // RGBA a texel, row order
};

// A colour for index or texel k, distinct for every k below 256.
u32 Colour(u32 k) {
    // 37 is odd, so red alone already differs for every k below 256. Colour(1) is red 37, green
    // 244, blue 93. Unsigned wrap in the green term does no harm, as only the low 8 bits are kept.
    return TexelPack((k * 37) & 255, (255 - k * 11) & 255, (k * 73 + 20) & 255, 255);
}

// Texels are palette indices for the indexed formats and colours for the plain one. The expected
// picture is worked out beside the image from the same values.
Sample Make(const char* name, u16 format, u16 palFormat) {
    Sample s{name, format, palFormat, {}, {}};
    const bool indexed = format == GLIB_TEXSTORAGETYPE_C4 || format == GLIB_TEXSTORAGETYPE_C8;
    const u32 entries = format == GLIB_TEXSTORAGETYPE_C4 ? 16 : 256;
    std::vector<u32> px(kSide * kSide);
    // 53 shares no factor with 16 or 256, so the 64 texels use each of 16 entries four times, or
    // 64 different entries of 256. Texel 0 gets index 7; texel 1 gets 60, or 12 with 16 entries.
    for (u32 i = 0; i < px.size(); i++)
        px[i] = indexed ? (i * 53 + 7) % entries : Colour(i);
    mktex::Raw1 r;
    r.width = r.height = kSide;
    r.format = format;
    r.palFormat = palFormat;
    mktex::Frame fr;
    std::string why;
    EXPECT_TRUE(mktex::EncodeTexels(format, px, kSide, kSide, 1, &fr.texels, &why)) << why;
    std::vector<u32> colours(entries);
    for (u32 k = 0; k < entries; k++)
        colours[k] = Colour(k);
    if (palFormat == GLIB_PALSTORAGETYPE_32BIT) {
        // The entries as a 16 x 16 RGBA8 texture: entry k at (k % 16, k / 16).
        EXPECT_TRUE(mktex::EncodeTexels(GLIB_TEXSTORAGETYPE_32BIT, colours, 16, 16, 1, &fr.palette, &why))
            << why;
    } else if (indexed) {
        fr.palette = mktex::EncodePalette(palFormat, colours, entries);
        // A 16-bit entry cannot hold 8 bits of each channel, so the expected colours take the same
        // round trip. The 32-bit palette keeps them exact.
        for (u32& c : colours)
            c = TexelPaletteDecode(palFormat, TexelPaletteEncode(palFormat, c));
    }
    // Must follow the palette step, which may have changed the colours looked up here.
    for (u32 p : px)
        s.want.push_back(indexed ? colours[p] : p);
    r.frames.push_back(fr);
    s.image = mktex::BuildRaw1(r);
    return s;
}

std::vector<Sample> Samples() {
    return {
        Make("plain RGBA8", GLIB_TEXSTORAGETYPE_32BIT, GLIB_PALSTORAGETYPE_NONE),
        Make("C4 over RGB5A3", GLIB_TEXSTORAGETYPE_C4, GLIB_PALSTORAGETYPE_16BIT_RGB5A3),
        Make("C8 over RGB565", GLIB_TEXSTORAGETYPE_C8, GLIB_PALSTORAGETYPE_16BIT_RGB565),
        Make("C8 over a 32-bit palette", GLIB_TEXSTORAGETYPE_C8, GLIB_PALSTORAGETYPE_32BIT),
    };
}

class UIGDraw : public GXTest {
  protected:
    // Packs the samples in order, so sample i is item i of the loaded file. The file has to be on
    // the disc before the library loads it.
    void SetUp() override {
        GXTest::SetUp();
        // Keeps 8 bits of red, green and blue, which exact comparison needs, but stores no alpha.
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        samples = Samples();
        std::vector<terf::Entry> e(samples.size());
        std::string why;
        for (size_t i = 0; i < samples.size(); i++)
            ASSERT_TRUE(terf::MakeEntry(samples[i].name, samples[i].image, 0, &e[i], &why)) << why;
        terf::Bytes out;
        ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why)) << why;
        ASSERT_TRUE(terf::WriteFile(UIGDiscRoot() + "/draw.dat", out));
        set = UIGLibraryCreateSet(MEM_HEAP_HI, 1, 0, 2);
        ASSERT_NE(set, nullptr);
        set->pEntries[0].Name.pFilename = "draw.dat";
        set->pEntries[0].eType = UIGLIBRARY_TEXTURE;
        set->pEntries[0].HeapID = MEM_HEAP_HI;
        UIGLibrarySetGlobal(UIGLIBRARY_GLOBAL_1, set);
        UIGLibraryLoadItem(set, 0, -1);
    }
    // The global slot is cleared before the set is destroyed, so it is not left naming a freed
    // set.
    void TearDown() override {
        UIGLibraryUnLoadItem(set, 0, -2);
        UIGLibrarySetGlobal(UIGLIBRARY_GLOBAL_1, nullptr);
        UIGLibraryDestroySet(set);
    }
    // The caller's part of drawing an interface texture: the texture's
    // colour straight through one stage, one texel a pixel.
    static void Draw(UIGTexNode_t* node, GXTexWrapMode wrap) {
        GXSetNumChans(1);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetNumTevStages(1);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        // Clears what an earlier indirect draw left behind. It has to precede
        // LLUIGTexNodeRegisterObj, which sets up an indirect stage of its own for a 32-bit
        // palette.
        GXSetNumIndStages(0);
        GXSetTevDirect(GX_TEVSTAGE0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        LLUIGSetClamp(wrap, wrap, node);
        LLUIGTexNodeRegisterObj(node);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        // Position x, y and texture s, t of each corner. Eight pixels span the whole texture: the
        // centre of pixel 2 lies at 2.5 / 8 = 0.3125, which is inside texel 2.
        const f32 p[4][4] = {{0, 0, 0, 0}, {kSide, 0, 1, 0}, {kSide, kSide, 1, 1}, {0, kSide, 0, 1}};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (auto& v : p) {
            GXPosition3f32(v[0], v[1], -0.5f);
            GXTexCoord2f32(v[2], v[3]);
        }
        GXEnd();
    }
    UIGLibraryInfo_t* set = nullptr;
    std::vector<Sample> samples;
};

TEST_F(UIGDraw, EachTextureKindDrawsItsTexels) {
    for (size_t i = 0; i < samples.size(); i++) {
        const Sample& s = samples[i];
        SCOPED_TRACE(s.name);
        auto* node = static_cast<UIGTexNode_t*>(UIGLibraryGetItemData(set, 0, s32(i)));
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->LLTexNode.Texture.PalStorageType, s.palFormat);
        // The copy clears the frame buffer, so pixels of the previous sample cannot pass for this
        // one's.
        GXCopyDisp(nullptr, GX_TRUE);
        // Even samples repeat and odd ones clamp. Coordinates stay within 0 to 1, so both must
        // give the same texels.
        Draw(node, i % 2 ? GX_CLAMP : GX_REPEAT);
        for (u32 y = 0; y < kSide; y++)
            for (u32 x = 0; x < kSide; x++) {
                const u32 w = s.want[y * kSide + x];
                const GXColor got = Peek(x, y);
                // Red is the lowest byte of the expected value. Alpha is set to 0 on both sides to
                // leave it out.
                ASSERT_EQ((GXColor{got.r, got.g, got.b, 0}), (GXColor{u8(w), u8(w >> 8), u8(w >> 16), 0}))
                    << "texel " << x << "," << y;
            }
        // Column 8 is the first one right of the quad; its alpha is compared with itself, so only
        // the colour counts.
        EXPECT_EQ(Peek(kSide, 0), (GXColor{0, 0, 0, Peek(kSide, 0).a})); // nothing beyond the quad
    }
}

// Item 3 is the sample with the 32-bit palette.
TEST_F(UIGDraw, TheIndirectRouteScalesItsCoordinateToTheIndexTexture) {
    auto* node = static_cast<UIGTexNode_t*>(UIGLibraryGetItemData(set, 0, 3));
    ASSERT_NE(node, nullptr);
    LLUIGSetClamp(GX_CLAMP, GX_CLAMP, node);
    EXPECT_EQ(LLUIGTexNodeRegisterObj(node), 1);
    const GXHostState& g = *GXHostGetState();
    // One coordinate serves two textures of different size, so its scale is fixed by hand to the 8
    // by 8 index texture and not taken from the 16 by 16 palette.
    EXPECT_EQ(g.texScaleManual[GX_TEXCOORD0], 1);
    EXPECT_EQ(g.texScale[GX_TEXCOORD0][0], kSide);
    EXPECT_EQ(g.texScale[GX_TEXCOORD0][1], kSide);
    EXPECT_EQ(g.numIndStages, 1);
    EXPECT_EQ(g.texMaps[GX_TEXMAP1].width, 16);
    // IA4 splits each 8-bit index into two 4-bit halves, the palette's row and column: index 53 is
    // row 3, column 5.
    EXPECT_EQ(g.texMaps[GX_TEXMAP0].format, u32(GX_TF_IA4));
}

} // namespace
