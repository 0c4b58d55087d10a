// Model resources: the chunk layer's edge cases, relocation in place,
// binding and the look-ups over chunk records.
#include "modeltest.h"

#include <cstring>
#include <strings.h>

namespace {

// Checks what the run-time side makes of a model: which chunks are found, what binding puts into a
// TMModel_T, and what the look-ups answer at and past their limits. The usual path is to build
// bytes from a description, relocate them in place and only then ask for chunks, since an
// unrelocated resource gives none. Offsets in relocated records are distances from their own
// fields, so Get() answers a pointer into the same block, or null for an empty field; Text does
// this for names. Such pointers last no longer than the byte vector.
const char* Text(const BESelfOffset& p) {
    return p.Get<const char>();
}

TEST_F(ModelTest, EveryChunkOfTheFullModelRelocatesAndBinds) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    ASSERT_TRUE(Relocate(b));
    EXPECT_EQ(Hdr(b)->bRelocated, 1);
    TMModel_T m{};
    // The answer is true because the full model carries debug information; a model without it
    // still binds but answers false.
    EXPECT_TRUE(TMModelBindModelRes(&m, Hdr(b)));
    ASSERT_NE(m.pInfo, nullptr);
    EXPECT_STREQ(m.pInfo->ExportName, "full");
    ASSERT_NE(m.pMatDefList, nullptr);
    const TMMaterialDef_T* defs = m.pMatDefList->pMaterialDefs.Get<TMMaterialDef_T>();
    EXPECT_STREQ(Text(defs[0].pName), "body");
    EXPECT_STREQ(Text(defs[0].pShaderName), "car/paint");
    EXPECT_STREQ(Text(defs[0].pTextureNames[1]), "decal");
    // 0x3f800000 is the bit pattern of 1.0f, compared as a raw word.
    EXPECT_EQ(u32(defs[0].pConstants.Get<BEU32>()[1]), 0x3f800000u);
    // A material without a shader name gives null and not an empty string, so callers must test
    // the pointer before they read it.
    EXPECT_EQ(defs[1].pShaderName.Get(), nullptr);
    EXPECT_EQ(defs[1].pTextureNames[0].Get(), nullptr); // names past the count hold no offset

    ASSERT_NE(m.pGeometry, nullptr);
    const TMGeom_T* g = m.pGeometry->pGeom.Get<TMGeom_T>();
    EXPECT_EQ(u32(m.pGeometry->nGeom), 2u);
    EXPECT_EQ(g[0].nTris, 2);
    EXPECT_EQ(g[1].nVerts, 3);
    EXPECT_EQ(f32(m.pGeometry->pChannels.Get<TMChannel_T>()[0].pData.Get<BEF32>()[3]), 1.0f);
    EXPECT_EQ(u32(m.pGeometry->pPatchList.Get<TMPatchHeader_t>()->nPatches), 1u);
    EXPECT_NE(m.pExtentsDefList, nullptr);
    EXPECT_NE(m.pClusterList, nullptr);
    EXPECT_NE(m.pSkeleton, nullptr);
    EXPECT_NE(m.pSGHeader, nullptr);
    EXPECT_NE(m.pTexXFormDefList, nullptr);
    ASSERT_NE(m.pInstances, nullptr);
    // The instances carry a skeleton of their own, apart from the one bound to m.pSkeleton.
    EXPECT_EQ(m.pInstances->pSkeleton.Get<TMSkeleton_t>()->pNames.Get<const char>()[0], 'i');
    EXPECT_EQ(s16(m.pInstances->pInstanceIDs.Get<TMInstanceID_T>()->pInstanceDefRef.Get<BES16>()[1]), 2);
    ASSERT_NE(m.pInstanceRegionHeader, nullptr);
    const TMLodRefs_T* lod = m.pInstanceRegionHeader->pLODRefs.Get<TMLodRefs_T>();
    EXPECT_EQ(s16(lod->pInstanceRefs[3].Get<TMInstanceRegionDef_t>()->idxDef), 2);
    EXPECT_EQ(lod->pInstanceRefs[1].Get(), nullptr); // no references at this level
    EXPECT_EQ(s32(m.pInstanceRegionHeader->pRegion[0].Get<TMInstanceRegion_t>()->nRefs), 1);
    ASSERT_NE(m.pFadeInfoList, nullptr);
    // Fade entries go by batch number, so [1] belongs to the second batch.
    EXPECT_EQ(u16(m.pFadeInfoList[1].uFadeFar), 40);
    EXPECT_NE(m.pDebugInfo, nullptr);

    // Lights have no field in TMModel_T, so they are fetched from the resource by id, as are the
    // chunks after them.
    auto* lights = static_cast<TMLightChunk_t*>(Chunk(b, "Lite"));
    ASSERT_NE(lights, nullptr);
    EXPECT_STREQ(lights->pLightDefs.Get<TMLightDef_t>()->Name, "sun");
    auto* morph = static_cast<TMMorphAnimHeader_t*>(Chunk(b, "MAnm"));
    ASSERT_NE(morph, nullptr);
    const auto* anim = morph->pAnims[0].Get<TMMorphAnim_t>();
    EXPECT_EQ(u32(anim->nFrames), 2u);
    EXPECT_EQ(u16(anim->pFrames[0].Get<TMMorphAnimFrame_t>()->Targets[1].Weight), 2048);
    auto* tinf = static_cast<TMTexInfoChunk_t*>(Chunk(b, "Tinf"));
    ASSERT_NE(tinf, nullptr);
    EXPECT_STREQ(Text(tinf->TexInfos[0].pName), "body");
    auto* loca = static_cast<TMLocatorChunk_t*>(Chunk(b, "Loca"));
    ASSERT_NE(loca, nullptr);
    EXPECT_STREQ(loca->Locators[0].sName, "start");
}

TEST_F(ModelTest, SecondAnimChunkIsFoundWhenTheFirstIsEmpty) {
    // An empty chunk has no data to give, so the look-up has to pass over it and go on to the next
    // one with the same id.
    mkmodel::Bytes b = MakeModel("model\nchunk Anim empty\nchunk Anim\nhex 0a0b0c\nchunk Acam\nhex 01\n");
    ASSERT_TRUE(Relocate(b));
    TMModelResChunkHdr_t* hdr = nullptr;
    const u8* p = static_cast<const u8*>(TMModelResGetChunk(Hdr(b), TMChunkId("Anim"), &hdr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0x0a);
    EXPECT_EQ(u32(hdr->Length), 3u);
    // Headers follow one another from byte 16, so + 1 is the second. The header handed out must
    // belong to the data found and not to the empty chunk before it.
    EXPECT_EQ(hdr, reinterpret_cast<TMModelResChunkHdr_t*>(b.data() + 16) + 1);
    // hdr still points at the Anim header here. A failed look-up has to clear it, or a caller
    // could take the old length for an answer.
    EXPECT_EQ(TMModelResGetChunk(Hdr(b), TMChunkId("Loca"), &hdr), nullptr);
    EXPECT_EQ(hdr, nullptr);
}

TEST_F(ModelTest, UnknownIdsAndOtherVersionsAreIgnored) {
    mkmodel::Bytes b =
        MakeModel("model\nchunk Geom version 1\nflags 0\nchunk Zzzz\nhex 00\nchunk Info\nname x\n");
    // Neither an unknown id nor another version counts as damage: relocation succeeds, and the
    // look-ups then treat both chunks as absent.
    EXPECT_TRUE(Relocate(b));
    EXPECT_EQ(Chunk(b, "Geom"), nullptr);
    EXPECT_EQ(Chunk(b, "Zzzz"), nullptr);
    TMModel_T m{};
    m.pGeometry = nullptr;
    EXPECT_TRUE(TMModelBindModelChunk(&m, Hdr(b), TMChunkId("Info")));
    // A chunk that cannot be found answers false and leaves its field null.
    EXPECT_FALSE(TMModelBindModelChunk(&m, Hdr(b), TMChunkId("Geom")));
    EXPECT_EQ(m.pGeometry, nullptr);
}

TEST_F(ModelTest, RelocatingTwiceChangesNothing) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    ASSERT_TRUE(Relocate(b));
    // Moving the offsets a second time would point them elsewhere, so the whole block is compared
    // and not just a few fields.
    const mkmodel::Bytes once = b;
    EXPECT_TRUE(Relocate(b));
    EXPECT_EQ(b, once);
    // A copy is relocated already: its offsets are distances from their fields.
    mkmodel::Bytes copy = b;
    EXPECT_TRUE(Relocate(copy));
    TMModel_T m{};
    TMModelBindModelRes(&m, Hdr(copy));
    EXPECT_STREQ(m.pInfo->ExportName, "full");
    // The name alone would not show a pointer into the wrong block, because b is still alive and
    // holds the same text; the range check does.
    EXPECT_GE(reinterpret_cast<u8*>(m.pGeometry), copy.data());
    EXPECT_LT(reinterpret_cast<u8*>(m.pGeometry), copy.data() + copy.size());
}

TEST_F(ModelTest, ThirtyThreeFormatsNumberTheFirstThirtyTwo) {
    // Batch i uses channel i, whose fraction bits make its format its own;
    // batch 33 repeats the 33rd format, batch 34 the first.
    std::string text = "model\nchunk Geom\n";
    // Fraction bits 0 to 32 make 33 formats, one more than can be numbered.
    for (u32 i = 0; i < 33; i++)
        text += "channel attr 9 stride 6 cnt 1 type 3 frac " + std::to_string(i) + " desc 3\n";
    for (u32 i = 0; i < 33; i++)
        text += "batch channels " + std::to_string(i) + " 1\n";
    text += "batch channels 32 1\nbatch channels 0 1\n";
    mkmodel::Bytes b = MakeModel(text);
    ASSERT_TRUE(Relocate(b));
    auto* geo = static_cast<TMGeometry_t*>(Chunk(b, "Geom"));
    ASSERT_NE(geo, nullptr);
    const TMGeom_T* g = geo->pGeom.Get<TMGeom_T>();
    // Numbers start at 1, which leaves 0 to mark a batch without one.
    for (u32 i = 0; i < 32; i++)
        EXPECT_EQ(g[i].FmtAttribute, i + 1) << i;
    EXPECT_EQ(g[32].FmtAttribute, 0);
    // A repeat of the 33rd format has no number to share, while batch 34 still finds the first
    // format after the numbers have run out.
    EXPECT_EQ(g[33].FmtAttribute, 0);
    EXPECT_EQ(g[34].FmtAttribute, 1);
    // The flag is set even though two batches were left at 0, so it does not promise a number for
    // each batch.
    EXPECT_TRUE(u32(geo->Flags) & TMGEOMETRY_FLAG_FORMATS_NUMBERED);
}

TEST_F(ModelTest, FormatsCompareSkinningAndDescriptorsButNotStride) {
    // Batches 0 and 1 share number 1: 19 & 15 is 3, like the first descriptor, and the stride has
    // no effect. Batch 2 uses channel 0 again, but its flag asks for skinning, so it gets 2.
    // Descriptor 2 in place of 3 gives the last batch number 3.
    mkmodel::Bytes b =
        MakeModel("model\nchunk Geom\n"
                  "channel attr 9 stride 6 cnt 1 type 3 desc 3\n"
                  "channel attr 9 stride 8 cnt 1 type 3 desc 19\n" // same low bits, other stride
                  "channel attr 9 stride 6 cnt 1 type 3 desc 2\n"
                  "batch channels 0 1\nbatch channels 1 1\nbatch channels 0 1 flags 1\n"
                  "batch channels 2 1\n");
    ASSERT_TRUE(Relocate(b));
    const TMGeom_T* g = static_cast<TMGeometry_t*>(Chunk(b, "Geom"))->pGeom.Get<TMGeom_T>();
    EXPECT_EQ(g[0].FmtAttribute, 1);
    EXPECT_EQ(g[1].FmtAttribute, 1);
    EXPECT_EQ(g[2].FmtAttribute, 2);
    EXPECT_EQ(g[3].FmtAttribute, 3);
}

TEST_F(ModelTest, ExtentLookUps) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    ASSERT_TRUE(Relocate(b));
    auto* list = static_cast<TMExtentsDefList_t*>(Chunk(b, "Extn"));
    ASSERT_NE(list, nullptr);
    // -1 is a valid index with an extent of its own. The listed extents are 0 and 1, so the 2 and
    // -2 tried below lie just outside the range.
    EXPECT_EQ(f32(TMExtentsDefGetExtentAABB(list, -1)->Min[0]), -2.0f);
    EXPECT_EQ(f32(TMExtentsDefGetExtentAABB(list, 0)->Max[0]), 1.0f);
    EXPECT_EQ(f32(TMExtentsDefGetExtentSphere(list, -1)->Radius), 3.5f);
    EXPECT_EQ(TMExtentsDefGetExtentAABB(list, 2), nullptr);
    EXPECT_EQ(TMExtentsDefGetExtentAABB(list, -2), nullptr);
    EXPECT_EQ(TMExtentsDefGetExtentSphere(nullptr, -1), nullptr);
    mkmodel::Bytes none = MakeModel("model\nchunk Extn\n");
    ASSERT_TRUE(Relocate(none));
    // With no extents in the chunk, even -1 has nothing to answer, so callers cannot count on it
    // for a non-null list.
    EXPECT_EQ(TMExtentsDefGetExtentAABB(static_cast<TMExtentsDefList_t*>(Chunk(none, "Extn")), -1), nullptr);
}

TEST_F(ModelTest, JointNamesCompareTheirFirstSixteenCharacters) {
    // The last two names differ only in their sixteenth character, so the comparison must reach
    // it. A longer request is cut there, and the one ending in XYZ matches joint 1. A shorter
    // request gets no prefix match: 15 characters or "roo" find nothing.
    mkmodel::Bytes b = MakeModel("model\nchunk Skel\n"
                                 "bone root 0 0 0 -1 0 0 0 0\n"
                                 "bone abcdefghijklmnop 0 0 0 0 0 0 0 0\n"
                                 "bone abcdefghijklmnoq 0 0 0 0 0 0 0 0\n");
    ASSERT_TRUE(Relocate(b));
    auto* skel = static_cast<TMSkeleton_t*>(Chunk(b, "Skel"));
    ASSERT_NE(skel, nullptr);
    struct {
        const char* name;
        u16 joint;
    } cases[] = {{"root", 0},
                 {"abcdefghijklmnop", 1},
                 {"abcdefghijklmnopXYZ", 1},
                 {"abcdefghijklmnoq", 2},
                 {"abcdefghijklmno", TM_JOINT_NONE},
                 {"roo", TM_JOINT_NONE},
                 {"", TM_JOINT_NONE}};
    for (const auto& c : cases)
        EXPECT_EQ(TMSkelFindJointByName(skel, c.name), c.joint) << c.name;
    // No bone gave a scale, so the skeleton has no scale array and the pointer must be tested
    // before use.
    EXPECT_EQ(skel->pScale.Get(), nullptr);
}

TEST_F(ModelTest, SwapStatesAndTheirOriginalCounts) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    ASSERT_TRUE(Relocate(b));
    auto* sg = static_cast<TMSGHeader_t*>(Chunk(b, "Swap"));
    ASSERT_NE(sg, nullptr);
    // The node comes before the state, and both count from 0: this is the second state of the
    // first node.
    TMSGState_t* on = TMSwapGetState(sg, 0, 1);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(std::string(on->name), "on");
    EXPECT_EQ(u16(on->nGeomRefs), 2);
    // A state holds a start and a count into a reference list shared by the whole header. Adding 1
    // to the start reaches the second of its two references, which names batch 0.
    EXPECT_EQ(u16(sg->pSGGeomRefs.Get<BEU16>()[u16(on->iGeomRef) + 1]), 0);
    // The count as stored in the file, whatever the field held.
    EXPECT_EQ(u32(TMSwapGetState(sg, 0, 0)->nOrigGeomRefs), 1u);
    // One past the last state, one past the last node, a negative node and a missing header each
    // answer null, so a caller need not check the range first.
    EXPECT_EQ(TMSwapGetState(sg, 0, 2), nullptr);
    EXPECT_EQ(TMSwapGetState(sg, 1, 0), nullptr);
    EXPECT_EQ(TMSwapGetState(sg, -1, 0), nullptr);
    EXPECT_EQ(TMSwapGetState(nullptr, 0, 0), nullptr);
}

TEST_F(ModelTest, TextureTransformsAreFoundFromTheLastEntry) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    ASSERT_TRUE(Relocate(b));
    // The look-up takes no list argument; it searches the one selected last and answers -1 when
    // that is null.
    TMTexXformSelect(nullptr);
    EXPECT_EQ(TMTexXformFind("rim"), -1);
    TMTexXformSelect(static_cast<TMTexXFormList_t*>(Chunk(b, "Txfm")));
    EXPECT_EQ(TMTexXformFind("rim"), 1);
    // Letter case is ignored in these names.
    EXPECT_EQ(TMTexXformFind("Rim"), 1);
    EXPECT_EQ(TMTexXformFind("tyre"), -1);
    // The selection outlives this test but b does not, so it is cleared before the list's memory
    // goes away.
    TMTexXformSelect(nullptr);
}

TEST_F(ModelTest, DebugInfoOffsetsCountFromTheirOwnRecord) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    // A list with an offset but no count holds nothing.
    auto* chunks = reinterpret_cast<TMModelResChunkHdr_t*>(b.data() + 16);
    // The record has to be found by hand, because the chunk look-up gives nothing before
    // relocation. Raw() is then still an offset from the start of the file and can index b.
    u32 dinf = 0;
    for (u32 i = 0; i < Hdr(b)->NumChunks; i++)
        if (chunks[i].ChunkID == TMChunkId("DInf")) dinf = chunks[i].pChunkData.Raw();
    // 0 would mean that no DInf chunk was found, and the patch below would then land in the file
    // header.
    ASSERT_NE(dinf, 0u);
    BEPut32(&b[dinf + 12], 0); // fade groups: count 0, offset kept
    ASSERT_TRUE(Relocate(b));
    auto* info = static_cast<TMDebugInfoHeader_t*>(Chunk(b, "DInf"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(u32(info->uGeomInfoCount), 2u);
    EXPECT_STREQ(info->pGeomInfoList.Get<TMGeomInfo_t>()[1].strName, "glass");
    EXPECT_EQ(u32(info->pGeomInfoList.Get<TMGeomInfo_t>()[1].uFadeGroup), 1u);
    // Relocation turned the kept offset into null, so code that tests only the pointer does not
    // walk into a list without entries.
    EXPECT_EQ(info->pFadeGroupsList.Get(), nullptr);
    EXPECT_EQ(u32(info->uFadeGroupsCount), 0u);
}

// The material look-up leaves the comparison to its caller. This one ignores letter case, so
// "GLASS" finds index 1 however the file spells it.
bool SameName(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

TEST_F(ModelTest, MaterialIndexByCallback) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    ASSERT_TRUE(Relocate(b));
    auto* list = static_cast<TMMaterialDefList_T*>(Chunk(b, "Matl"));
    EXPECT_EQ(TMMaterialDefGetIndexByCallback(list, "GLASS", SameName), 1);
    EXPECT_EQ(TMMaterialDefGetIndexByCallback(list, "chrome", SameName), -1);
}

TEST_F(ModelTest, ResetKeepsTheInfoAndBindingSkipsMissingChunks) {
    mkmodel::Bytes b = MakeModel(kFullModel);
    ASSERT_TRUE(Relocate(b));
    TMModel_T m{};
    TMModelBindModelRes(&m, Hdr(b));
    TMInfo_t* info = m.pInfo;
    TMModelReset(&m);
    EXPECT_EQ(m.pInfo, info);
    EXPECT_EQ(m.pGeometry, nullptr);
    EXPECT_EQ(m.pFadeInfoList, nullptr);
    // Ids without a model field are accepted and bind nothing.
    EXPECT_TRUE(TMModelBindModelChunk(&m, Hdr(b), TMChunkId("Lite")));
    // Binding a model without debug information answers false but binds the rest.
    mkmodel::Bytes small =
        MakeModel("model\nchunk Info\nname s\nchunk Extn\nextent 0 0 0 0 0 0 0 0 0 0 0 0 1\n");
    ASSERT_TRUE(Relocate(small));
    // Plants a stale pointer, because the small model has no Fade chunk: binding must clear the
    // field of a missing chunk, not just pass over it.
    m.pFadeInfoList = reinterpret_cast<TMFadeInfo_t*>(&m);
    EXPECT_FALSE(TMModelBindModelRes(&m, Hdr(small)));
    EXPECT_STREQ(m.pInfo->ExportName, "s");
    EXPECT_NE(m.pExtentsDefList, nullptr);
    EXPECT_EQ(m.pFadeInfoList, nullptr);
}

TEST_F(ModelTest, ChunkTableHoldsItsCountAndRelocatePtrMovesBases) {
    EXPECT_FALSE(TMModelResAddChunkType(TMChunkId("Xtra"), nullptr, 0)); // 19 of 19 taken
    u8 block[16];
    EXPECT_EQ(TMModelResRelocatePtr(nullptr, block, block + 4), nullptr);
    // The distance from the old base is kept: block + 3 lies 3 past block, so it becomes 3 past
    // block + 8, which is block + 11. The null case above stays null and is not moved.
    EXPECT_EQ(TMModelResRelocatePtr(block + 3, block, block + 8), block + 11);
    // Unrelocated resources give no chunks.
    mkmodel::Bytes b = MakeModel("model\nchunk Info\nname x\n");
    // Info is present in the file, but without relocation its offset is not yet usable, so the
    // look-up answers null.
    EXPECT_EQ(Chunk(b, "Info"), nullptr);
}

} // namespace
