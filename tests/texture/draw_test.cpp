// A texture library's objects drawn by the host graphics processor: a
// writer-made resource, relocated, duplicated, loaded into a library,
// registered and looked up by path, then textured over a quad.
#include "Mem.h"
#include "TMRender.h"
#include "gcmphost.h"
#include "gxtest.h"
#include "textest.h"

namespace {

class LibraryDraw : public GXTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(GCmpHostInit());
        GXTest::SetUp();
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    }
    static void Quad() {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 p[4][4] = {{0, 0, 0, 0}, {kW, 0, 1, 0}, {kW, kH, 1, 1}, {0, kH, 0, 1}};
        for (const auto& v : p) {
            GXPosition3f32(v[0], v[1], -0.5f);
            GXColor4u8(255, 255, 255, 255);
            GXTexCoord2f32(v[2], v[3]);
        }
        GXEnd();
    }
};

TEST_F(LibraryDraw, CentrePixelOfALibraryTexture) {
    // Left half palette index 1 (red), right half index 2 (green), through a C4 palette.
    mktex::Bytes res =
        MakeResource("cmmp\nmaterial side\ntexture C4 8 8 codec lzh1\ntexels hex " +
                     std::string("1111222211112222111122221111222211112222111122221111222211112222") +
                     "\npalette RGB565 colours 0x000000ff 0xff0000ff 0x00ff00ff\n");
    ASSERT_EQ(TexMipmapRelocate(Hdr(res), u32(res.size())), 0u);
    ASSERT_EQ(TexMipmapRelocate(Hdr(res), u32(res.size())), 0u);
    mktex::Bytes copy(res.size());
    ASSERT_EQ(TexMipmapDuplicate(Hdr(copy), Hdr(res), u32(res.size())), 0u);
    res.assign(res.size(), 0xEE); // the copy stands alone

    // Compressed texels are decompressed into memory of their own first.
    TexTextureChunk_t* chunk = TexGetTextureByIndex(Hdr(copy), 0);
    u8* texels = TexDecompressTexture(chunk, nullptr);
    ASSERT_NE(texels, nullptr);

    TMTexLib_t lib;
    TMTexLibLoad(&lib, Hdr(copy), u32(copy.size()));
    TMTexLibRegistryInit(8);
    TMTexLibRegister("car", &lib);
    TMTexture_t* tex = TMTexLibGetTexture(nullptr, "car/side");
    TMClut_t* clut = TMTexLibGetClut(nullptr, "side", 0);
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(clut, nullptr);
    TMTextureSetTexData(tex, texels, 8, 8, GX_TF_C4, 1, 32, clut);
    TMTextureSetFilter(tex, GX_NEAR, GX_NEAR, 0, 0, 0, GX_ANISO_1);
    GXLoadTexObj(&tex->TexObj, GX_TEXMAP0);
    GXLoadTlut(&clut->Clut16Obj, GX_TLUT0);
    Quad();
    // An RGB8 frame buffer: colour only.
    auto rgb = [](GXColor c) { return GXColor{c.r, c.g, c.b, 255}; };
    EXPECT_EQ(rgb(Peek(kW / 4, kH / 2)), (GXColor{255, 0, 0, 255}));
    EXPECT_EQ(rgb(Peek(kW * 3 / 4, kH / 2)), (GXColor{0, 255, 0, 255}));
    EXPECT_EQ(rgb(Peek(kW / 2, kH / 2)), (GXColor{0, 255, 0, 255})); // the centre falls on the right half
    TMTexLibUnregister(&lib);
    TMTexLibRegistryShutdown();
    TMTexLibUnload(&lib);
    MemFree(texels);
}

} // namespace
