// Shader objects and libraries, and what the common, car and track shaders
// program.
#include "rendertest.h"

#include <cstring>

namespace {

using Shaders = RenderTest;

TEST_F(Shaders, EveryShaderIsFoundByPathAndBareName) {
    // Column 0 is the library, the rest its shaders. Short rows end at the null entries that fill
    // the array; the track row uses all 16 columns, so there the index limit ends the loop.
    const char* const libs[][16] = {
        {"stock", "NULL", "Flat", "Replace", "OnePass", "OnePassTX"},
        {"common", "ComColorNL", "ComOnePassNL", "OnePass2XModNL", "ComOnePassL", "ComOnePassSL",
         "ComOnePassVSL", "ComTVC"},
        {"car", "CarUnivL", "CarTireL", "CarFEDecal3L", "CarLowWinL", "CarWinL", "CarLowDecalL", "CarDecalL"},
        {"trackshaders", "FL_BT", "FL_LBT", "FL_VBT", "1P_BT", "1P_LBT", "1P_VBT", "MP_BT", "MP_LBT",
         "MP_VBT", "MP_SBT", "MP_DBT", "MP_DLBT", "MP_DVBT", "MP_DSBT", "MP_EBT"},
    };
    int total = 0;
    for (const auto& lib : libs) {
        for (u32 i = 1; i < 16 && lib[i]; i++, total++) {
            const std::string path = std::string(lib[0]) + "/" + lib[i];
            TMShader_T* s = TMShaderLibGetShader(path.c_str());
            ASSERT_NE(s, nullptr) << path;
            EXPECT_STREQ(s->pShaderDef->Name, lib[i]);
            EXPECT_EQ(TMShaderLibGetShader(lib[i]), s) << lib[i];
        }
    }
    // 5 stock + 7 common + 7 car + 15 track shaders. A shader added to the table must be added to
    // this sum.
    EXPECT_EQ(total, 34);
    // ComTVC exists, but in "common": a path confines the search to the library it names and does
    // not fall back to the others.
    EXPECT_EQ(TMShaderLibGetShader("car/ComTVC"), nullptr);
    EXPECT_EQ(TMShaderLibGetShader("nosuch"), nullptr);
    // The library part may be a pattern. Both "common" and "car" fit this one, and only "car"
    // holds the shader.
    EXPECT_EQ(TMShaderLibGetShader("c*/CarTireL"), TMShaderLibGetShader("CarTireL"));
}

TEST_F(Shaders, NullShaderBindsOnePassColourStage) {
    TMShader_T* s = TMShaderLibGetShader(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, TMShaderLibGetShader("stock/NULL")) << "an object of its own";
    // Another shader goes first so that binding null is a real change and not skipped as already
    // bound.
    TMRenderBindShader(TMShaderLibGetShader("ComTVC"));
    TMRenderBindShader(nullptr);
    EXPECT_EQ(TMRender_State.pPixelShader, s);
    EXPECT_EQ(GX().numTevStages, 1);
    EXPECT_EQ(GX().numChans, 1);
    EXPECT_EQ(GX().tev[0].texMap, GX_TEXMAP_NULL);
    EXPECT_EQ(GX().tev[0].channel, GX_COLOR0A0);
    // Inputs a, b and c are zero, so the stage puts out d alone, the rasterised colour. With
    // lighting off and the register as source, that is the channel's material colour.
    const u8 pass[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
    EXPECT_EQ(0, std::memcmp(GX().tev[0].colorIn, pass, 4));
    EXPECT_EQ(GX().chanCtrl[0].enable, 0);
    EXPECT_EQ(GX().chanCtrl[0].matSrc, GX_SRC_REG);
}

TEST_F(Shaders, ParametersGiveStatesAndConstants) {
    struct Case {
        const char* name;
        s32 states, consts, data;
        u8 firstConstType;
    };
    const Case cases[] = {
        {"OnePassTX", 1, 1, 1, TMSHADERPARM_TEXMTX}, // its size stays one word
        {"MP_BT", 4, 0, 0, 0},
        {"ComOnePassSL", 1, 1, 1, TMSHADERPARM_TEVKCOLOR},
        {"CarLowDecalL", 2, 0, 0, 0},
        {"MP_EBT", 3, 0, 0, 0},
        {"Flat", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TMShader_T* s = TMShaderLibGetShader(c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nTexStates, c.states);
        EXPECT_EQ(s->nConstParms, c.consts);
        EXPECT_EQ(s->nData, c.data);
        // The data size is still counted, as OnePassTX shows with nData 1, but no storage hangs on
        // the shader.
        EXPECT_EQ(s->pData, nullptr) << "pixel shaders keep no data";
        if (c.consts)
            EXPECT_EQ(s->pConstParms->ParmType, c.firstConstType);
        else
            EXPECT_EQ(s->pConstParms, nullptr);
    }
    EXPECT_EQ(TMShaderParmGetSize(9), 4);
    EXPECT_EQ(TMShaderParmGetSize(40), 0);
}

TEST_F(Shaders, BareNameIsFoundInTheFirstLibraryRegistered) {
    // A fifth library does not fit the game's registry of 4; make room.
    TMShaderLibUnregister("trackshaders");
    // The name repeats one in "stock" on purpose, to make the bare name ambiguous. The type is
    // vertex because only then is pData expected to be filled.
    static const TMShaderDef_T def = {
        "Flat", TMSHADERTYPE_VERTEX, nullptr, 1, {{"k", TMSHADERPARM_TEVREG, 1, 0}}};
    TMShaderLib_T lib;
    TMShaderLibAlloc(&lib, 1);
    TMShader_T* mine = TMShaderLibAddShader(&lib, &def, nullptr);
    ASSERT_NE(mine, nullptr);
    // Adding a shader also selects it, so code that relies on the selection must select again
    // after an add.
    EXPECT_EQ(TMShaderGetSelected(), mine);
    ASSERT_NE(mine->pData, nullptr) << "a vertex shader keeps its words";
    TMShaderLibRegister("late", &lib);
    // "stock" was registered before "late", so the bare name goes to it; the second shader is
    // reached only by its path.
    EXPECT_EQ(TMShaderLibGetShader("Flat"), TMShaderLibGetShader("stock/Flat"));
    EXPECT_NE(TMShaderLibGetShader("Flat"), mine);
    EXPECT_EQ(TMShaderLibGetShader("late/Flat"), mine);
    TMShaderLibRemoveShader(&lib, "Flat");
    EXPECT_EQ(TMShaderLibGetShader("late/Flat"), nullptr);
    // The library is a local object, so it has to leave the registry before it is freed and goes
    // out of scope.
    TMShaderLibUnregister("late");
    TMShaderLibFree(&lib);
}

TEST_F(Shaders, CarDecalThenCarUnivLeavesOneIdentityGenerator) {
    TMRenderBindShader(TMShaderLibGetShader("CarDecalL"));
    EXPECT_EQ(GX().numTexGens, 2);
    EXPECT_EQ(GX().texGen[1].src, GX_TG_NRM);
    EXPECT_EQ(GX().texGen[1].mtx, u32(GX_TEXMTX3));
    EXPECT_EQ(GX().numTevStages, 4);
    // Generator 0 is spoilt with a position source and matrix 5. The change of shader has to put
    // back both source and matrix, not just lower the count from 2 to 1.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX5);
    TMRenderBindShader(TMShaderLibGetShader("CarUnivL"));
    EXPECT_EQ(GX().numTexGens, 1);
    EXPECT_EQ(GX().texGen[0].src, GX_TG_TEX0);
    EXPECT_EQ(GX().texGen[0].mtx, u32(GX_IDENTITY));
    EXPECT_EQ(GX().numChans, 2);
    EXPECT_EQ(GX().chanCtrl[GX_COLOR1].lightMask, u32(GX_LIGHT1));
    EXPECT_EQ(GX().chanCtrl[GX_COLOR1].diffFn, GX_DF_SIGN);
}

TEST_F(Shaders, CarWindowsAndFrontEndDecals) {
    TMRenderBindShader(TMShaderLibGetShader("CarDecalL"));
    // Three is a count that the decal does not set, so finding 1 after the next bind shows that
    // the change of shader reset it. The same trick is used for the window shader below.
    GXSetNumTexGens(3);
    TMRenderBindShader(TMShaderLibGetShader("CarFEDecal3L"));
    EXPECT_EQ(GX().numTevStages, 4) << "the decal's stages stay";
    EXPECT_EQ(GX().numTexGens, 1) << "the decal's unbind ran";
    TMRenderBindShader(TMShaderLibGetShader("CarWinL"));
    GXSetNumTexGens(3);
    TMRenderBindShader(TMShaderLibGetShader("CarLowDecalL"));
    EXPECT_EQ(GX().numTexGens, 1);
    EXPECT_EQ(GX().tev[3].texMap, GX_TEXMAP_NULL) << "no environment map";
}

TEST_F(Shaders, MultiPassProgramsStagesWhenTheTextureCountChanges) {
    BoundModel* m = Load(kTrackMaterials);
    TMRenderBindMaterial(m->Material(0)); // 3 textures
    // One stage per texture plus a final one: 3 textures give 4 stages, 2 give 3 and 1 gives 2.
    EXPECT_EQ(GX().numTevStages, 4);
    EXPECT_EQ(GX().numTexGens, 3);
    EXPECT_EQ(GX().tev[2].texMap, GX_TEXMAP2);
    // Nine is a count no material here asks for. It survives the next bind because that material
    // also has 3 textures, and only a changed count programs the stages.
    GXSetNumTevStages(9);
    TMRenderBindMaterial(m->Material(1)); // 3 again
    EXPECT_EQ(GX().numTevStages, 9) << "programmed once";
    // Skipping the stages must not skip the textures: map 0 now holds the second material's own
    // first texture.
    EXPECT_EQ(GX().texMaps[0].image, m->lib.pTextures[2].TexObj.image) << "its textures are bound";
    TMRenderBindMaterial(m->Material(2)); // 2
    EXPECT_EQ(GX().numTevStages, 3);
    TMRenderBindMaterial(m->Material(3)); // 1: stage 0 and the final stage
    EXPECT_EQ(GX().numTevStages, 2);
    EXPECT_EQ(GX().tev[1].channel, GX_COLOR0A0);
    EXPECT_EQ(GX().tev[1].colorIn[1], GX_CC_CPREV);
    // One past K0_A is K1_A, so the final stage takes its constant alpha from register 1.
    EXPECT_EQ(GX().tev[1].kalphaSel, GX_TEV_KASEL_K0_A + 1);
    EXPECT_EQ(GX().tev[1].colorScale, GX_CS_SCALE_1);
}

TEST_F(Shaders, MultiPassMaterialNamingNoTextureDrawsItsFirstState) {
    BoundModel* m = Load(kTrackMaterials);
    TMRenderBindMaterial(m->Material(4));
    // With no textures the count is treated as 1, which gives the same two stages as a one-texture
    // material. Without stage 0 the final stage would read an output nobody wrote.
    EXPECT_EQ(GX().numTevStages, 2) << "stage 0 writes what the final stage reads";
    EXPECT_EQ(GX().texMaps[0].image, _TMRender_NullTexture.TexObj.image);
}

TEST_F(Shaders, SpecularMultiPassUsesThreeFinalStages) {
    BoundModel* m = Load(kTrackMaterials);
    TMRenderBindMaterial(m->Material(5)); // "MP_SBT", 2 textures
    // Two texture stages, 0 and 1, then final stages 2, 3 and 4.
    EXPECT_EQ(GX().numTevStages, 5);
    // Stage 2 parks its result in register 0 and stage 4 reads it back as C0, so the stages
    // between them must leave that register alone.
    EXPECT_EQ(GX().tev[2].colorOut, GX_TEVREG0);
    EXPECT_EQ(GX().tev[3].kcolorSel, GX_TEV_KCSEL_K3);
    EXPECT_EQ(GX().tevKColor[3].r, 240);
    EXPECT_EQ(GX().tev[4].colorIn[1], GX_CC_C0);
    EXPECT_EQ(GX().tev[4].texMap, GX_TEXMAP0);
}

TEST_F(Shaders, RebindingAMultiPassShaderReprogramsItsFirstMaterial) {
    BoundModel* m = Load(kTrackMaterials);
    TMRenderBindMaterial(m->Material(6)); // "MP_LBT", 3
    EXPECT_EQ(GX().numTevStages, 4);
    EXPECT_EQ(GX().tev[3].colorScale, GX_CS_SCALE_2);
    TMRenderBindMaterial(m->Material(7)); // common: 1 stage
    EXPECT_EQ(GX().numTevStages, 1);
    // The texture count is 3 as before, so the count remembered from the first bind has to be
    // dropped when the shader changes. If it were kept, the common shader's single stage would
    // remain.
    TMRenderBindMaterial(m->Material(6));
    EXPECT_EQ(GX().numTevStages, 4);
}

TEST_F(Shaders, PixelUnbindRestoresSwapTables) {
    TMRenderBindShader(TMShaderLibGetShader("1P_BT"));
    // Table and stage selections are changed while the track shader is bound, so the values
    // checked after the next bind can only come from the switch.
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_RED);
    for (u32 s = 0; s < GX_MAX_TEVSTAGE; s++)
        GXSetTevSwapMode(GXTevStageID(s), GX_TEV_SWAP1, GX_TEV_SWAP3);
    TMRenderBindShader(TMShaderLibGetShader("Flat"));
    const u8 tables[3][4] = {{GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA},
                             {GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA},
                             {GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA}};
    // Row t is compared with table t + 1; table 0 is not checked. Tables 1 to 3 spread red, green
    // and blue over the three colour channels and keep alpha.
    for (u32 t = 0; t < 3; t++)
        EXPECT_EQ(0, std::memcmp(GX().swapTable[t + 1], tables[t], 4)) << t;
    for (u32 s = 0; s < GX_MAX_TEVSTAGE; s++) {
        EXPECT_EQ(GX().tev[s].rasSwap, 0) << s;
        EXPECT_EQ(GX().tev[s].texSwap, 0) << s;
    }
}

TEST_F(Shaders, DistanceStretchLoadsTheViewportTiling) {
    BoundModel* m = Load(kTrackMaterials);
    TMMaterial_t* mat = m->Material(0);
    // The shader is exchanged by hand, while the material keeps the state block and textures it
    // was loaded with.
    mat->pShader = TMShaderLibGetShader("MP_DBT");
    // The 9s are put in matrix 1, which serves the second texture, so a bind that fails to load it
    // is seen at once.
    const Mtx spoilt = {{9, 0, 0, 9}, {0, 9, 0, 9}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(spoilt, GX_TEXMTX1, GX_MTX2x4);
    g_TestVpt = 2;
    TMRenderBindMaterial(mat);
    // No transform for the second texture and no tiling value: scale 1, v 0.
    const f32 row0[4] = {1, 0, 0, 0}, row1[4] = {0, 0, 0, -0.0f};
    // A byte comparison tells 0 from -0, which compare equal as floats. It is used for the u row
    // only; the next check looks at the v scale alone.
    EXPECT_EQ(0, std::memcmp(GX().texMtx[1][0], row0, sizeof(row0)));
    EXPECT_EQ(GX().texMtx[1][1][1], row1[1]);
    EXPECT_EQ(GX().texMaps[1].image, m->lib.pTextures[1].TexObj.image);
}

} // namespace
