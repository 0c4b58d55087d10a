// Materials, material lists and the texture-state pools.
#include "rendertest.h"

namespace {

using Materials = RenderTest;

// Tests index these by position: 0 names one texture that exists and one that does not, 1 names a
// shader in no library, 2 is an ordinary one-texture material. Adding or reordering lines shifts
// the indexes and the pool counts checked below.
const char* kOneMaterial = R"(model
chunk Text
mmap
material red
texture RGBA8 4 4
texels fill 0xff0000ff
end
chunk Matl
material decal shader car/CarDecalL textures red nothere
material lost shader nolib/NoShader
material plain shader common/ComOnePassNL textures red
)";

TEST_F(Materials, StatesComeFromTheirPoolAndGoBackOnReset) {
    // Taken before loading, so the checks compare with the pool's own level instead of a fixed
    // size. Of the three materials only decal draws on this pool.
    const u32 free2 = TMMaterialTexStatePoolFree(2);
    BoundModel* m = Load(kOneMaterial);
    TMMaterial_t* decal = m->Material(0);
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->pShader, TMShaderLibGetShader("CarDecalL"));
    EXPECT_EQ(decal->iNumTexStates, 2);
    EXPECT_EQ(TMMaterialTexStatePoolFree(2), free2 - 1);
    EXPECT_EQ(decal->TexState[0].pTexture, &m->lib.pTextures[0]);
    EXPECT_EQ(decal->TexState[1].pTexture, nullptr) << "a name no library holds";
    EXPECT_EQ(decal->TexState[1].TexMatRef, -1);
    EXPECT_EQ(decal->pMaterialDef, m->model.pMatDefList->pMaterialDefs.Get<TMMaterialDef_T>());
    // The reset must return the block and also clear the pointer and count. The shader falls back
    // to the null shader's object, not to a null pointer.
    TMMaterialReset(decal);
    EXPECT_EQ(TMMaterialTexStatePoolFree(2), free2);
    EXPECT_EQ(decal->iNumTexStates, 0);
    EXPECT_EQ(decal->TexState, nullptr);
    EXPECT_EQ(decal->pShader, TMShaderLibGetShader(nullptr));
    EXPECT_EQ(decal->pMaterialDef, nullptr);
}

TEST_F(Materials, UnknownShaderKeepsTheNullShaderAndRecordsTheDefinition) {
    BoundModel* m = Load(kOneMaterial);
    TMMaterial_t* lost = m->Material(1);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->pShader, TMShaderLibGetShader(nullptr));
    EXPECT_EQ(lost->iNumTexStates, 0);
    // The definition is recorded although the shader lookup failed; + 1 because this is the second
    // material in the text.
    EXPECT_EQ(lost->pMaterialDef, m->model.pMatDefList->pMaterialDefs.Get<TMMaterialDef_T>() + 1);
    EXPECT_EQ(lost->RefCount, 1);
}

TEST_F(Materials, SharedMaterialSurvivesOneFree) {
    const u32 before = TMMaterialPoolFree();
    BoundModel* m = Load(kOneMaterial);
    EXPECT_EQ(TMMaterialPoolFree(), before - 3);
    TMMaterial_t* plain = m->Material(2);
    // Stands for a second owner. Freeing the list drops one reference per material: this one goes
    // from 2 to 1 and stays, the other two reach 0 and return, so the pool ends at before - 3 + 2.
    plain->RefCount++;
    TMMaterialListFree(&m->list);
    EXPECT_EQ(m->list.nMaterials, 0u);
    EXPECT_EQ(m->list.ppMaterials, nullptr);
    EXPECT_EQ(plain->RefCount, 1);
    EXPECT_EQ(TMMaterialPoolFree(), before - 1);
    EXPECT_EQ(plain->pShader, TMShaderLibGetShader("ComOnePassNL")) << "still set up";
}

TEST_F(Materials, IndexesOutsideTheListGiveNull) {
    BoundModel* m = Load(kOneMaterial);
    EXPECT_EQ(TMMaterialListGetMaterial(&m->list, s32(m->list.nMaterials)), nullptr);
    EXPECT_EQ(TMMaterialListGetMaterial(&m->list, -1), nullptr);
    EXPECT_EQ(TMMaterialListGetMaterial(nullptr, 0), nullptr);
    // Declared without an initialiser, so the call has to write both fields even when there are no
    // definitions.
    TMMaterialList_t empty;
    TMMaterialListAllocDefs(&empty, nullptr);
    EXPECT_EQ(empty.nMaterials, 0u);
    EXPECT_EQ(empty.ppMaterials, nullptr);
}

TEST_F(Materials, AnExhaustedPoolHandsOutTheNextBiggerBlock) {
    TMMaterialShutdown();
    // Indexed by states per block: a single block of three states and nothing else. Decal needs
    // two and takes it, and its count then reports the block's size, 3.
    const s32 counts[TM_TEXSTATE_POOLS] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    TMMaterialInit(counts);
    BoundModel* m = Load(kOneMaterial);
    EXPECT_EQ(m->Material(0)->iNumTexStates, 3) << "pool 2 does not exist";
    EXPECT_EQ(m->Material(0)->pShader, TMShaderLibGetShader("CarDecalL"));
    // The last one finds no block at all: the null shader needs none.
    TMMaterial_t* plain = m->Material(2);
    EXPECT_EQ(plain->pShader, TMShaderLibGetShader(nullptr));
    EXPECT_EQ(plain->iNumTexStates, 0);
    EXPECT_EQ(plain->TexState, nullptr);
    EXPECT_NE(plain->pMaterialDef, nullptr);
}

TEST_F(Materials, AnExhaustedMaterialPoolLeavesTheEntryNull) {
    TMMaterialListShutdown();
    // Two entries for three materials: the list keeps its length of 3, so indexes still match the
    // definitions, and the last entry is null.
    TMMaterialListInit(2);
    BoundModel* m = Load(kOneMaterial);
    EXPECT_EQ(m->list.nMaterials, 3u);
    EXPECT_NE(m->Material(1), nullptr);
    EXPECT_EQ(m->Material(2), nullptr);
    TMRenderBindMaterialIndex(2);
    EXPECT_EQ(TMRender_State.pMaterial, nullptr);
}

TEST_F(Materials, SelectedMaterialTakesDecalTextures) {
    BoundModel* m = Load(kOneMaterial);
    TMMaterial_t* decal = m->Material(0);
    TMClut_t clut{};
    TMMaterialSelect(decal);
    TMMaterialStateBindTextureClut(1, &m->lib.pTextures[0], &clut);
    // Decal has two states, so slot 7 must be refused before anything is written past its block.
    TMMaterialStateBindTextureClut(7, &m->lib.pTextures[0], &clut); // beyond its block: nothing
    TMMaterialSelect(nullptr);
    // Were decal still selected, this would clear slot 0; the last check shows its texture still
    // there.
    TMMaterialStateBindTextureClut(0, nullptr, nullptr); // none selected: nothing
    EXPECT_EQ(decal->TexState[1].pTexture, &m->lib.pTextures[0]);
    EXPECT_EQ(decal->TexState[1].pClut, &clut);
    EXPECT_EQ(decal->TexState[0].pTexture, &m->lib.pTextures[0]);
}

} // namespace
