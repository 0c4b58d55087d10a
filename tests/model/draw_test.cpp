// A writer-made textured cube: relocated twice, bound, its embedded texture
// resource loaded as a library, and its batch drawn by the host graphics
// processor with the vertex description its channels give.
#include "Mem.h"
#include "TMRender.h"
#include "gxtest.h"
#include "modeltest.h"

namespace {

// Draws one batch of the cube from what the file holds: its channels set the vertex description
// and arrays, its display list is called, and its texture comes from a library made of the
// embedded Text chunk. SetUp leaves a pipeline of one texture and one stage, so a pixel shows the
// plain texel colour. The test relocates and binds before it looks anything up, and unloads the
// library last.
class ModelDraw : public GXTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(GCmpHostInit());
        GXTest::SetUp();
        TMModelInit(TM_MODEL_CHUNK_TYPES);
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    }
    void TearDown() override { TMModelShutdown(); }
};

TEST_F(ModelDraw, TexturedCubeCentrePixel) {
    mkmodel::Bytes b = MakeModel(kCubeModel);
    ASSERT_TRUE(TMModelResRelocate(Hdr(b), u32(b.size())));
    ASSERT_TRUE(TMModelResRelocate(Hdr(b), u32(b.size())));
    TMModel_T model{};
    TMModelReset(&model);
    TMModelBindModelRes(&model, Hdr(b));
    ASSERT_NE(model.pGeometry, nullptr);
    ASSERT_NE(model.pMatDefList, nullptr);

    TMModelResChunkHdr_t* text = nullptr;
    auto* res = static_cast<TexMatTypeHdr_t*>(TMModelResGetChunk(Hdr(b), TMChunkId("Text"), &text));
    ASSERT_NE(res, nullptr);
    TMTexLib_t lib;
    TMTexLibLoad(&lib, res, text->Length);
    const TMMaterialDef_T& def = model.pMatDefList->pMaterialDefs.Get<TMMaterialDef_T>()[0];
    TMTexture_t* tex = TMTexLibGetTexture(&lib, def.pTextureNames[0].Get<const char>());
    ASSERT_NE(tex, nullptr);
    // Nearest filtering keeps red and green texels unmixed, so the exact comparisons below can
    // hold.
    TMTextureSetFilter(tex, GX_NEAR, GX_NEAR, 0, 0, 0, GX_ANISO_1);
    GXLoadTexObj(&tex->TexObj, GX_TEXMAP0);

    // The batch's channels describe its vertices; its list indexes them.
    const TMGeom_T& g = model.pGeometry->pGeom.Get<TMGeom_T>()[0];
    // The geometry's batches share one channel list; iChannel is where this batch's run starts.
    const TMChannel_T* chans = model.pGeometry->pChannels.Get<TMChannel_T>() + u16(g.iChannel);
    GXClearVtxDesc();
    for (u32 k = 0; k < g.nChannels; k++) {
        const TMChannel_T& c = chans[k];
        // The attribute type is in the low four bits: 19 & 15 gives 3, GX_INDEX16.
        GXSetVtxDesc(GXAttr(c.Attr), GXAttrType(c.Descriptor & 15));
        GXSetVtxAttrFmt(GX_VTXFMT0, GXAttr(c.Attr), GXCompCnt(c.Cnt), GXCompType(c.Type), c.Frac);
        GXSetArray(c.Attr, c.pData.Get(), c.Stride);
    }
    // dlSize counts units of 32 bytes.
    GXCallDisplayList(g.pDisplayList.Get(), u32(g.dlSize) * 32);

    // A fixed alpha makes the comparisons judge colour alone.
    auto rgb = [](GXColor c) { return GXColor{c.r, c.g, c.b, 255}; };
    EXPECT_EQ(rgb(Peek(kW / 2, kH / 2)), (GXColor{0, 255, 0, 255})); // the centre falls on the right half
    EXPECT_EQ(rgb(Peek(10, 16)), (GXColor{255, 0, 0, 255}));
    EXPECT_NE(rgb(Peek(2, 2)), (GXColor{255, 0, 0, 255}));
    EXPECT_NE(rgb(Peek(2, 2)), (GXColor{0, 255, 0, 255}));
    TMTexLibUnload(&lib);
}

} // namespace
