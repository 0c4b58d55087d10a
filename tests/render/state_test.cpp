// The renderer's caches seen through the graphics processor's state: what a
// bind sends, and what it leaves alone when nothing changed. Each test
// changes the state behind the renderer's back and checks whether the next
// call sends it again.
#include "Matrix.h"
#include "rendertest.h"

#include <cstring>

namespace {

using State = RenderTest;

// Changes the position format behind the renderer: a resent description
// puts it back.
void SpoilPositionFormat() {
    // Five fraction bits serve as a mark: a resent description writes 0. The null array below does
    // the same for the pointers.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 5);
    GXSetArray(GX_VA_POS, nullptr, 0);
}
bool DescriptionResent() {
    return GX().vtxFmt[0][GX_VA_POS].frac == 0;
}

TEST_F(State, VertexDescriptionsAreSentWhenTheFormatNumberChanges) {
    BoundModel* m = Load(kTestCube);
    ASSERT_NE(m->model.pGeometry, nullptr);
    // The cast is there because the cases overwrite the format numbers in the loaded model.
    // Batches 0 and 1 share a vertex layout, so claiming equal numbers for them is true to the
    // data; batch 2 has a different one.
    auto* b0 = const_cast<TMGeom_T*>(m->Batch(0));
    auto* b1 = const_cast<TMGeom_T*>(m->Batch(1));
    auto* b2 = const_cast<TMGeom_T*>(m->Batch(2));
    ASSERT_EQ(b0->FmtAttribute, b1->FmtAttribute);
    ASSERT_NE(b0->FmtAttribute, b2->FmtAttribute);
    struct Case {
        const char* name;
        u8 first, between, second; // format numbers; between 255: no batch
        bool resent;
    };
    const Case cases[] = {
        {"same number twice", 1, 255, 1, false},
        {"another number", 1, 255, 2, true},
        {"0 every time", 0, 255, 0, true},
        {"0 between two equal numbers", 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no remembered format; otherwise the last number of the case before
        // could make the first batch skip its description.
        TMRenderBindModel(&m->model); // forget the last format
        b0->FmtAttribute = c.first;
        TMRenderGeomPtr(b0);
        // A batch numbered 0 in between sends its own layout, so the remembered 1 no longer
        // describes the processor's state and the second 1 must be sent again.
        if (c.between != 255) {
            b2->FmtAttribute = c.between;
            TMRenderGeomPtr(b2);
        }
        b1->FmtAttribute = c.second;
        // Spoilt only after the first and middle batches are drawn, since either could repair the
        // format and hide whether the last one did.
        SpoilPositionFormat();
        TMRenderGeomPtr(b1);
        EXPECT_EQ(DescriptionResent(), c.resent);
        // The arrays are pointed at again either way.
        EXPECT_EQ(GX().arrays[GX_VA_POS].base, m->Channel(0)->pData.Get<u8>());
        // Three floats of 4 bytes.
        EXPECT_EQ(GX().arrays[GX_VA_POS].stride, 12);
    }
}

TEST_F(State, SameMaterialTwiceProgramsOnceAndSameShaderIsNotBoundAgain) {
    BoundModel* m = Load(kTestCube);
    TMRenderBindMaterial(m->Material(0));
    EXPECT_EQ(GX().numTevStages, 1);
    EXPECT_EQ(GX().texMaps[0].image, m->lib.pTextures[0].TexObj.image);
    // Two separate marks: the stage count shows whether the shader is programmed again, the
    // texture in map 0 whether the material's textures are. The repeated bind must leave both, the
    // next material only the first.
    GXSetNumTevStages(3);
    GXLoadTexObj(&m->lib.pTextures[1].TexObj, GX_TEXMAP0);
    TMRenderBindMaterial(m->Material(0));
    EXPECT_EQ(GX().numTevStages, 3) << "material cached";
    EXPECT_EQ(GX().texMaps[0].image, m->lib.pTextures[1].TexObj.image);
    // Material 2 has the same shader: its textures are bound, the shader not.
    TMRenderBindMaterial(m->Material(2));
    EXPECT_EQ(GX().numTevStages, 3) << "shader cached";
    EXPECT_EQ(GX().texMaps[0].image, m->lib.pTextures[0].TexObj.image);
    EXPECT_EQ(TMRender_State.pMaterial, m->Material(2));
}

TEST_F(State, NullOrOutOfRangeMaterialBindsTheNullShader) {
    Load(kTestCube);
    // A valid material goes first, so that the null shader found after index 99 is a change and
    // not what the frame start left.
    TMRenderBindMaterialIndex(1);
    EXPECT_EQ(TMRender_State.pPixelShader, TMShaderLibGetShader("ComOnePassNL"));
    TMRenderBindMaterialIndex(99);
    EXPECT_EQ(TMRender_State.pMaterial, nullptr);
    EXPECT_EQ(TMRender_State.pPixelShader, TMShaderLibGetShader(nullptr));
    TMRenderBindMaterialList(nullptr);
    TMRenderBindMaterialIndex(0); // no list: nothing
    EXPECT_EQ(TMRender_State.pMaterial, nullptr);
}

TEST_F(State, ShaderChangeClearsTheMaterialBindOverride) {
    TMRenderBindShader(TMShaderLibGetShader("MP_BT"));
    EXPECT_NE(TMRender_State.pMaterialBindFnc, nullptr);
    // The repeat has to be skipped whole. Clearing the override without running the shader's bind
    // again would leave track materials without their own bind function.
    TMRenderBindShader(TMShaderLibGetShader("MP_BT"));
    EXPECT_NE(TMRender_State.pMaterialBindFnc, nullptr) << "same shader: nothing happens";
    // If the override stayed, materials of the new shader would go through the track shader's
    // function.
    TMRenderBindShader(TMShaderLibGetShader("Flat"));
    EXPECT_EQ(TMRender_State.pMaterialBindFnc, nullptr);
}

// A material bound through an override is current, so a material bound
// before it is bound again after it, not skipped by the cache.
TEST_F(State, MaterialBoundAroundATrackMaterialIsBoundAgain) {
    BoundModel* m = Load(kTrackMaterials);
    TMMaterial_t* common = m->Material(7);
    TMMaterial_t* track = m->Material(0);
    TMRenderBindMaterial(common);
    EXPECT_EQ(GX().numTevStages, 1);
    // This bind goes through the override, which must record the track material as current. If
    // common stayed recorded, the bind after it would be skipped and the 4 stages would remain.
    TMRenderBindMaterial(track);
    EXPECT_EQ(TMRender_State.pMaterial, track);
    EXPECT_EQ(GX().numTevStages, 4);
    TMRenderBindMaterial(common);
    EXPECT_EQ(TMRender_State.pMaterial, common);
    EXPECT_EQ(GX().numTevStages, 1);
    EXPECT_EQ(GX().tev[0].colorIn[1], GX_CC_TEXC);
    EXPECT_EQ(GX().tev[0].colorIn[2], GX_CC_RASC);
}

TEST_F(State, BlendTable) {
    struct Case {
        TMRenderBlendTypeT mode;
        u8 gxMode, src, dst;
    };
    // The result is source x first factor + destination x second. For the colour multiply, source
    // 0.5 over destination 0.8 gives 0.5 x 0 + 0.8 x 0.5 = 0.4. With no blending the factors are
    // still sent, as the alpha pair.
    const Case cases[] = {
        {TMRENDER_BLEND_ALPHA, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},
        {TMRENDER_BLEND_COLORMULTIPLY, GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCCLR},
        {TMRENDER_BLEND_ALPHAMULTIPLY, GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCALPHA},
        {TMRENDER_BLEND_ADD, GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE},
        {TMRENDER_BLEND_ADDALPHA, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE},
        {TMRENDER_BLEND_NONE, GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TMRenderSetBlendMode(c.mode);
        EXPECT_EQ(GX().blendMode, c.gxMode);
        EXPECT_EQ(GX().blendSrc, c.src);
        EXPECT_EQ(GX().blendDst, c.dst);
        EXPECT_EQ(GX().logicOp, GX_LO_NOOP);
    }
}

TEST_F(State, CustomBlendSendsNothingButMakesTheNextBlendSent) {
    EXPECT_EQ(TMRender_State.BlendMode, u32(TMRENDER_BLEND_NONE)); // the frame start's
    // Goes straight to the processor, so the renderer still believes that no blending is set and
    // skips the next request for it.
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    EXPECT_EQ(GX().blendMode, GX_BM_SUBTRACT) << "cached";
    // Code that sets its own blend mode announces it this way. Only the remembered mode changes,
    // so the following request differs from it and is sent.
    TMRenderSetBlendMode(TMRENDER_BLEND_CUSTOM);
    EXPECT_EQ(GX().blendMode, GX_BM_SUBTRACT);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    EXPECT_EQ(GX().blendMode, GX_BM_NONE);
}

TEST_F(State, TextureTransformCacheHoldsUntilTheModelIsRebound) {
    BoundModel* m = Load(kTestCube);
    TMMaterial_t* none = m->Material(4); // its texture has no transform
    TMMaterial_t* red = m->Material(0);  // "red" has one
    // -1 stands for no transform and loads the identity; 0 or more is an index into the model's
    // transforms.
    ASSERT_EQ(none->TexState[0].TexMatRef, -1);
    ASSERT_EQ(red->TexState[0].TexMatRef, 0);
    const Mtx spoilt = {{9, 0, 0, 0}, {0, 9, 0, 0}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(spoilt, GX_TEXMTX0, GX_MTX2x4);
    // The first request has to load even the identity, so the cache must start out as unknown and
    // not as -1.
    TMRenderBindTexXForm(none, 0);
    EXPECT_EQ(GX().texMtx[0][0][0], 1.0f);
    EXPECT_EQ(GX().texMtx[0][1][1], 1.0f);
    GXLoadTexMtxImm(spoilt, GX_TEXMTX0, GX_MTX2x4);
    TMRenderBindTexXForm(none, 0);
    EXPECT_EQ(GX().texMtx[0][0][0], 9.0f) << "identity already loaded";
    // An index means something only within its model, so a bind forgets what the matrices hold,
    // even when it is the same model again.
    TMRenderBindModel(&m->model);
    TMRenderBindTexXForm(none, 0);
    EXPECT_EQ(GX().texMtx[0][0][0], 1.0f);
    // A transform of the model: scale 2, 4 and offset 0.5, 0.25, in slot 1's matrix.
    TMRenderBindTexXForm(red, 0);
    const f32 row0[4] = {2, 0, 0, 0.5f}, row1[4] = {0, 4, 0, 0.25f};
    EXPECT_EQ(0, std::memcmp(GX().texMtx[0][0], row0, sizeof(row0)));
    EXPECT_EQ(0, std::memcmp(GX().texMtx[0][1], row1, sizeof(row1)));
}

// The parameter takes four words from its address, so only address 0 fits
// the material's four; it always loads matrix 0, which then no longer holds
// the model's transform for slot 0.
TEST_F(State, TextureMatrixParameterLoadsMatrixZeroFromAddressZeroOnly) {
    BoundModel* m = Load(kTestCube);
    TMRenderBindModel(&m->model);
    TMMaterial_t* tx = m->Material(4);                                     // "OnePassTX"
    // The bit patterns of four floats: u scale, v scale, u offset, v offset.
    const u32 words[4] = {0x40000000, 0x40400000, 0x3e800000, 0x3f000000}; // 2, 3, 0.25, 0.5
    std::memcpy(tx->ConstData, words, sizeof(words));
    TMShader_T* stock = tx->pShader;
    ASSERT_EQ(stock->nConstParms, 1);
    ASSERT_EQ(stock->pConstParms[0].ParmType, TMSHADERPARM_TEXMTX);
    const Mtx spoilt = {{9, 0, 0, 0}, {0, 9, 0, 0}, {0, 0, 1, 0}};
    // Copies, because the library's shader is shared: changing the address in place would reach
    // other materials that use it.
    TMShaderParm_T parm = stock->pConstParms[0];
    TMShader_T shader = *stock; // the renderer keeps it bound until the next bind
    shader.pConstParms = &parm;
    tx->pShader = &shader;
    // Address 0 takes words 0 to 3; address 1 would already need word 4, which the material does
    // not have.
    for (u8 address : {0, 1, 2, 3}) {
        parm.Address = address;
        // Drops the material and shader of the round before; without it the caches would skip the
        // bind and the new address would not be tried.
        TMRenderBindMaterial(nullptr);
        GXLoadTexMtxImm(spoilt, GX_TEXMTX0, GX_MTX2x4);
        // Starts coordinate 0 on the identity, so a refused parameter is seen in the generator as
        // well as in the matrix.
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        TMRenderBindMaterial(tx);
        if (address == 0) {
            const f32 row0[4] = {2, 0, 0, 0.25f}, row1[4] = {0, 3, 0, 0.5f};
            EXPECT_EQ(0, std::memcmp(GX().texMtx[0][0], row0, sizeof(row0)));
            EXPECT_EQ(0, std::memcmp(GX().texMtx[0][1], row1, sizeof(row1)));
            EXPECT_EQ(GX().texGen[0].mtx, u32(GX_TEXMTX0));
            EXPECT_EQ(GX().texGen[0].src, GX_TG_TEX0);
            EXPECT_EQ(GX().texGen[0].postMtx, u32(GX_PTIDENTITY));
        } else {
            EXPECT_EQ(GX().texMtx[0][0][0], 9.0f) << "address " << int(address) << " refused";
            EXPECT_EQ(GX().texGen[0].mtx, u32(GX_IDENTITY)) << "address " << int(address);
        }
    }
    // The null bind comes first, while the local copy is still there to be unbound; then the
    // material gets the library's shader back, so nothing points at the locals when the test
    // returns.
    TMRenderBindMaterial(nullptr);
    tx->pShader = stock;
    // Its unbind routes coordinate 0 back through the identity.
    TMMaterial_t* red = m->Material(0); // slot 0 has the model's transform 0
    TMRenderBindMaterial(red);
    EXPECT_EQ(GX().texGen[0].mtx, u32(GX_IDENTITY));
    // The model's transform goes back into matrix 0 although slot 0 last
    // loaded the same one before the parameter replaced it.
    TMRenderBindTexXForm(red, 0);
    TMRenderBindMaterial(nullptr);
    TMRenderBindMaterial(tx);
    // Both matrices have a u scale of 2, so this value alone cannot tell them apart. The row
    // checks below do: the parameter gives u offset 0.25 and v scale 3, the model 0.5 and 4.
    EXPECT_EQ(GX().texMtx[0][0][0], 2.0f);
    // Asks for index 0 again. The parameter must have cleared the slot's record, or this would be
    // skipped and textures would be drawn with the parameter's matrix.
    TMRenderBindTexXForm(red, 0);
    const f32 row0[4] = {2, 0, 0, 0.5f}, row1[4] = {0, 4, 0, 0.25f};
    EXPECT_EQ(0, std::memcmp(GX().texMtx[0][0], row0, sizeof(row0)));
    EXPECT_EQ(0, std::memcmp(GX().texMtx[0][1], row1, sizeof(row1)));
}

TEST_F(State, FloatPositionsReplaceSixteenBitOnesOnlyWithReplacementData) {
    BoundModel* m = Load(kTestCube);
    const TMGeom_T* g = m->Batch(4);
    TMRenderGeomPtr(g);
    EXPECT_EQ(GX().vtxFmt[0][GX_VA_POS].type, GX_S16) << "the file's array stays 16-bit";
    // Three 16-bit values, 6 bytes; the replacement below has 12, so type and stride must change
    // together or the positions would be misread.
    EXPECT_EQ(GX().arrays[GX_VA_POS].stride, 6);

    alignas(32) static u8 floats[4 * 12];
    // One pointer per channel; a null entry leaves that channel on the file's data. Only channel
    // 4, this batch's positions, is replaced.
    std::vector<void*> data(m->model.pGeometry->nChannels, nullptr);
    data[4] = floats;
    m->model.ppChannelData = data.data();
    TMRenderBindModel(nullptr); // another geometry in between: the format is sent again
    TMRenderBindModel(&m->model);
    TMRenderGeomPtr(g);
    EXPECT_EQ(GX().vtxFmt[0][GX_VA_POS].type, GX_F32);
    EXPECT_EQ(GX().arrays[GX_VA_POS].stride, 12);
    EXPECT_EQ(GX().arrays[GX_VA_POS].base, floats);
    // The model belongs to the fixture and outlives this function, the vector does not.
    m->model.ppChannelData = nullptr;
}

TEST_F(State, PalettesLandInTheirSlots) {
    BoundModel* m = Load(kTestCube);
    const TMTexture_t* tex = &m->lib.pTextures[0];
    alignas(32) static u8 rg[32], ba[32], p16[32];
    TMClut_t c16{};
    c16.Type = TM_CLUT_16;
    GXInitTlutObj(&c16.Clut16Obj, p16, GX_TL_RGB5A3, 16);
    // A single palette goes into the slot with the map's own number, here 1, and the bound texture
    // is pointed at it.
    TMRenderBindTexture(1, tex, &c16);
    EXPECT_EQ(GX().tluts[1].data, p16);
    EXPECT_EQ(GX().texMaps[1].tlut, 1u);

    TMClut_t split{};
    split.Type = TM_CLUT_RG_BA;
    GXInitTlutObj(&split.ClutRG16Obj, rg, GX_TL_IA8, 16);
    GXInitTlutObj(&split.ClutBA16Obj, ba, GX_TL_IA8, 16);
    // A split palette needs two lookups of the same texels. For map 2 the red-green half uses slot
    // 2 and map 2, the blue-alpha half slot 2 + 8 = 10 and map 2 + 4 = 6, so the maps four higher
    // are taken as well.
    TMRenderBindTexture(2, tex, &split);
    EXPECT_EQ(GX().tluts[2].data, rg);
    EXPECT_EQ(GX().tluts[10].data, ba);
    EXPECT_EQ(GX().texMaps[2].tlut, 2u);
    EXPECT_EQ(GX().texMaps[6].tlut, 10u);
    EXPECT_EQ(GX().texMaps[6].image, tex->TexObj.image) << "the same texels sampled twice";
    // The slot number is set on what is bound, not on the library's texture, which other materials
    // may bind to other maps.
    EXPECT_EQ(tex->TexObj.tlut, 0u) << "the texture's own object is untouched";

    // A null texture binds the null texture without its palette.
    TMRenderBindTexture(3, nullptr, &c16);
    EXPECT_EQ(GX().texMaps[3].image, _TMRender_NullTexture.TexObj.image);
    EXPECT_EQ(GX().texMaps[3].width, 8);
}

TEST_F(State, SkinnedBatchNeedsMatrices) {
    BoundModel* m = Load(kTestCube);
    const TMGeom_T* g = m->Batch(3);
    TMClusterObj_t obj;
    TMClusterObjInitObj(&obj);
    EXPECT_EQ(obj.pScratchBuf, nullptr);
    TMRenderBindClusterObj(&obj);
    // A drawn batch would bind its material and replace this count, so finding 5 shows that the
    // skip comes before the material bind.
    GXSetNumTevStages(5);
    TMRenderGeomPtr(g);
    EXPECT_EQ(GX().numTevStages, 5) << "no matrices: the batch is skipped";

    // Three matrices for the three clusters the batch is skinned over.
    TMClusterObjAllocMatrices(&obj, 3);
    TMClusterObjSynthesizeMatrices(&obj, m->model.pSkeleton, m->model.pClusterList, nullptr);
    // Bound again because the processor's matrix arrays are pointed at the object's storage by the
    // bind, and at the first bind there was none.
    TMRenderBindClusterObj(&obj);
    EXPECT_EQ(GX().arrays[GX_POS_MTX_ARRAY].base, reinterpret_cast<const u8*>(obj.pMatrices));
    EXPECT_EQ(GX().arrays[GX_POS_MTX_ARRAY].stride, 48);
    EXPECT_EQ(GX().arrays[GX_NRM_MTX_ARRAY].stride, 16);
    // Index 6 is a leftover such as an earlier draw could leave; a skinned batch must reset it to
    // 0, since its vertices carry their own matrix index.
    GXSetCurrentMtx(6);
    TMRenderGeomPtr(g);
    EXPECT_EQ(GX().vtxDesc[GX_VA_PNMTXIDX], GX_DIRECT);
    EXPECT_EQ(GX().currentMtx, 0u);
}

TEST_F(State, SwapGroupStatesDrawTheirBatches) {
    BoundModel* m = Load(kTestCube);
    struct Case {
        s32 node, state;
        // Null means that the node and state draw no batch.
        const TMMaterial_t* last; // the material of the last batch drawn
    };
    const Case cases[] = {{0, 0, m->Material(2)}, {0, 1, m->Material(0)}, {0, 2, nullptr}, {1, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.node << " " << c.state);
        // Without this a case that draws nothing would show the material of the case before.
        TMRenderBindMaterial(nullptr);
        TMRenderGeomNode(c.node, c.state);
        EXPECT_EQ(TMRender_State.pMaterial, c.last);
    }
    // Every batch in order; the skinned one has no matrices and is skipped.
    TMRenderGeomAll();
    EXPECT_EQ(TMRender_State.pMaterial, m->Material(3));
    // The model goes first, then the material, so a batch drawn by either call below would leave
    // its material in the null field.
    TMRenderBindModel(nullptr);
    TMRenderBindMaterial(nullptr);
    TMRenderGeomAll();
    TMRenderGeomNode(0, 0);
    EXPECT_EQ(TMRender_State.pMaterial, nullptr) << "no model: nothing drawn";
}

TEST_F(State, FrameStartLeavesOnlyTheNullShaderAndBlendNone) {
    BoundModel* m = Load(kTestCube);
    // Material and blend mode are both moved off their frame-start values, so the checks below see
    // a real reset.
    TMRenderBindMaterial(m->Material(1));
    TMRenderSetBlendMode(TMRENDER_BLEND_ADD);
    TMRenderBeginFrame();
    EXPECT_EQ(TMRender_State.pGeometry, nullptr);
    EXPECT_EQ(TMRender_State.pMaterialList, nullptr);
    EXPECT_EQ(TMRender_State.pMaterial, nullptr);
    EXPECT_EQ(TMRender_State.pPixelShader, TMShaderLibGetShader(nullptr));
    EXPECT_EQ(TMRender_State.BlendMode, u32(TMRENDER_BLEND_NONE));
    // The remembered mode and the processor must agree. If only the record were reset, the next
    // request for no blending would be skipped while adding stayed on.
    EXPECT_EQ(GX().blendMode, GX_BM_NONE);
    // No real format counts as the last one, so the first batch of a frame sends its description.
    EXPECT_EQ(TMRender_State.GeomFmtAttribute, TM_FMT_NONE);
}

TEST_F(State, TevOpModes) {
    struct Case {
        GXTevMode mode;
        // Inputs a, b, c, d, combined as d + a(1 - c) + bc. For the decal, previous colour 0.8,
        // texture colour 0.4 and texture alpha 0.25 give 0.8 x 0.75 + 0.4 x 0.25 = 0.7.
        u8 c[4], a[4];
    };
    // Stage 1: "previous" is the previous stage's output.
    const Case cases[] = {
        {GX_MODULATE,
         {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO},
         {GX_CA_ZERO, GX_CA_TEXA, GX_CA_APREV, GX_CA_ZERO}},
        {GX_DECAL,
         {GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO},
         {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}},
        {GX_BLEND,
         {GX_CC_CPREV, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO},
         {GX_CA_ZERO, GX_CA_TEXA, GX_CA_APREV, GX_CA_ZERO}},
        {GX_REPLACE,
         {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
         {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA}},
        {GX_PASSCLR,
         {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV},
         {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // One scale argument serves colour and alpha, so both are checked; 4 is used because a
        // scale left at 1 would then show.
        TMTevSetTevOp(GX_TEVSTAGE1, c.mode, GX_CS_SCALE_4);
        const GXHostTevStage& t = GX().tev[1];
        EXPECT_EQ(0, std::memcmp(t.colorIn, c.c, 4));
        EXPECT_EQ(0, std::memcmp(t.alphaIn, c.a, 4));
        EXPECT_EQ(t.colorScale, GX_CS_SCALE_4);
        EXPECT_EQ(t.alphaScale, GX_CS_SCALE_4);
        EXPECT_EQ(t.colorOut, GX_TEVPREV);
        EXPECT_EQ(t.colorClamp, 1);
    }
    // Stage 0 has no stage before it, so the inputs that mean "previous" elsewhere must switch to
    // the rasterised colour and alpha here.
    TMTevSetTevOp(GX_TEVSTAGE0, GX_PASSCLR, GX_CS_SCALE_1);
    EXPECT_EQ(GX().tev[0].colorIn[3], GX_CC_RASC) << "stage 0's previous is the rasterised colour";
    EXPECT_EQ(GX().tev[0].alphaIn[3], GX_CA_RASA);
}

TEST_F(State, DepthRangeAndTransforms) {
    GXSetViewport(1, 2, 30, 20, 0, 1);
    // Comes after the viewport is set and before the depth range. The rectangle 1, 2, 30, 20 has
    // to come through unchanged, with only the near and far values replaced.
    TMRenderBeginViewport();
    TMRenderSetZRange(0.25f, 0.5f);
    const f32 want[6] = {1, 2, 30, 20, 0.25f, 0.5f};
    EXPECT_EQ(0, std::memcmp(GX().viewport, want, sizeof(want)));
    // Written row by row, with the translation 5, 6, 7 in the fourth column; row 1, column 3 of
    // the position matrix is therefore 6.
    Mat_t mm = {{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}};
    TMXform(2, &mm);
    EXPECT_EQ(GX().posMtx[2][1][3], 6.0f);
    // The same slot number also fills the normal matrix, which lighting needs along with the
    // position matrix.
    EXPECT_EQ(GX().nrmMtx[2][2][2], 1.0f);
    // Test on, less-or-equal, writing off: the last argument must reach the processor apart from
    // the first.
    TMRenderSetZMode(1, GX_LEQUAL, 0);
    EXPECT_EQ(GX().zFunc, GX_LEQUAL);
    EXPECT_EQ(GX().zUpdate, 0);
}

} // namespace
