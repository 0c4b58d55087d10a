// The "trackshaders" library: flat, single-texture and multi-pass surfaces
// of the track and its objects. The textured shaders install a material
// bind function that binds the material's textures and transforms itself;
// the multi-pass ones program one combiner stage per texture the material
// names, reprogramming only when that count changes.
#include "Matrix.h"
#include "shaders.h"
#include "vptmanager.h"

#include <cstring>

using namespace shaders;

namespace {

// Sets up the track shaders in two steps, because the number of stages is known only once a
// material arrives. A begin function programs channels, generators and stage 0, and for textured
// shaders installs a material function; that function then runs per material to bind textures and
// transforms. The multi-pass begins also leave s_Specular and s_FinalScale for ProgramPasses,
// which builds the stages after the first. TrackShInit joins kDefs and kBegins by index, so both
// tables must keep the same order.
enum : u32 { kShaders = 15, kMaxPasses = 4 };

TMShaderLib_T s_Lib;
TMShader_T* s_Shaders[kShaders];

// Forces the next material to program its stages even when its pass count equals s_PrevPasses,
// since another shader may have overwritten them in between.
u8 s_FirstMaterial = 1;
s32 s_PrevPasses;
u8 s_Specular;
// Read by ProgramPasses on the path without the specular flag; MultiPass sets it anew at each
// begin.
GXTevScale s_FinalScale = GX_CS_SCALE_2;
// Scales the surface under the highlight by 240 / 255, about 0.94.
const GXColor kSpecColour = {240, 240, 240, 240};
const GXColor kWhite = {255, 255, 255, 255};
// Per-viewport tiling of the distance-stretch shaders; nothing sets them.
f32 s_Tiling[4];

constexpr u8 kKColor3 = GX_TEV_KCSEL_K3;
// One past constant 0's alpha is constant 1's alpha. No function of this library loads that
// constant, so it must hold the wanted opacity before a draw.
constexpr u8 kKAlpha1 = u8(GX_TEV_KASEL_K0_A + 1);

// ---------------------------------------------------------------- definitions
constexpr TMShaderParm_T Pass(u8 k) {
    // Names count from 1 and slots from 0: Pass(0) is "Pass1" in slot 0.
    return TMShaderParm_T{{'P', 'a', 's', 's', char('1' + k), 0}, TMSHADERPARM_TEXTURE, k, k};
}
#define TM_MP(name)                                                                                          \
    {                                                                                                        \
        name, TMSHADERTYPE_PIXEL, nullptr, 4, {                                                              \
            Pass(0), Pass(1), Pass(2), Pass(3)                                                               \
        }                                                                                                    \
    }
// The position of an entry matters: it selects the begin function in kBegins, and TrackShInit
// treats the first three as untextured.
const TMShaderDef_T kDefs[kShaders] = {
    {"FL_BT", TMSHADERTYPE_PIXEL, nullptr, 0, {}},
    {"FL_LBT", TMSHADERTYPE_PIXEL, nullptr, 0, {}},
    {"FL_VBT", TMSHADERTYPE_PIXEL, nullptr, 0, {}},
    {"1P_BT", TMSHADERTYPE_PIXEL, nullptr, 1, {Pass(0)}},
    {"1P_LBT", TMSHADERTYPE_PIXEL, nullptr, 1, {Pass(0)}},
    {"1P_VBT", TMSHADERTYPE_PIXEL, nullptr, 1, {Pass(0)}},
    TM_MP("MP_BT"),
    TM_MP("MP_LBT"),
    TM_MP("MP_VBT"),
    TM_MP("MP_SBT"),
    TM_MP("MP_DBT"),
    TM_MP("MP_DLBT"),
    TM_MP("MP_DVBT"),
    TM_MP("MP_DSBT"),
    {"MP_EBT",
     TMSHADERTYPE_PIXEL,
     nullptr,
     3,
     {{"base", TMSHADERPARM_TEXTURE, 0, 0},
      {"env", TMSHADERPARM_TEXTURE, 1, 1},
      {"reflectance", TMSHADERPARM_TEXTURE, 2, 2}}},
};
#undef TM_MP

// ---------------------------------------------------------------- material functions
void BindState(const TMMaterial_t* m, s32 k, bool transform) {
    // A slot beyond the material's states is bound to null, so it does not keep the texture of the
    // material before. With two states, k = 2 takes that path.
    const TMTexState_T* st = m->TexState && k < m->iNumTexStates ? &m->TexState[k] : nullptr;
    TMRenderBindTexture(k, st ? st->pTexture : nullptr, st ? st->pClut : nullptr);
    if (transform) TMRenderBindTexXForm(m, k);
}

void SinglePassMaterial(const TMMaterial_t* m) {
    BindState(m, 0, true);
}

// Passes the material's definition names; one when it names none, so the
// final stage never reads a previous colour nothing wrote.
s32 PassCount(const TMMaterial_t* m) {
    s32 n = m->pMaterialDef ? s32(m->pMaterialDef->nTextureNames) : 0;
    if (n < 1) n = 1;
    // The upper limit matches the four generators MultiPass sets up.
    if (n > s32(kMaxPasses)) n = kMaxPasses;
    return n;
}

// Stages 1 to n - 1 lay each texture over the previous result by its alpha;
// then the final stage (or three with the specular flag).
void ProgramPasses(s32 n) {
    for (s32 k = 1; k < n; k++) {
        const GXTevStageID st = GXTevStageID(k);
        GXSetTevOrder(st, GXTexCoordID(k), u32(k), GX_COLOR_NULL);
        // Blends by the new texture's alpha: 100 below, 200 above and an alpha of 0.25 give 75 +
        // 50 = 125.
        ColourIn(st, GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
        // Coverage adds up and clamps at full: 0.5 and 0.75 give 1.
        AlphaIn(st, GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        StageOps(st, GX_CS_SCALE_1, GX_CS_SCALE_1);
    }
    // Stages 0 to n - 1 belong to the textures, so n is the first free one.
    const GXTevStageID s = GXTevStageID(n);
    if (!s_Specular) {
        GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevKAlphaSel(s, kKAlpha1);
        ColourIn(s, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO);
        // Opacity is the gathered texture alpha times constant 1's alpha; the channel's alpha
        // stays out of it.
        AlphaIn(s, GX_CA_ZERO, GX_CA_APREV, GX_CA_KONST, GX_CA_ZERO);
        StageOps(s, s_FinalScale, GX_CS_SCALE_1);
        GXSetNumTevStages(u8(n + 1));
        return;
    }
    const GXTevStageID s1 = GXTevStageID(n + 1), s2 = GXTevStageID(n + 2);
    GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevKColorSel(s, GX_TEV_KCSEL_K0);
    ColourIn(s, GX_CC_ZERO, GX_CC_KONST, GX_CC_RASA, GX_CC_ZERO);
    AlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    // The highlight goes to register 0, which leaves the layered colour and its alpha in the
    // previous-result register for the next stage.
    StageOps(s, GX_CS_SCALE_1, GX_CS_SCALE_1, GX_TEVREG0);

    GXSetTevKColor(GX_KCOLOR3, kSpecColour);
    GXSetTevOrder(s1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevKColorSel(s1, kKColor3);
    ColourIn(s1, GX_CC_ZERO, GX_CC_KONST, GX_CC_CPREV, GX_CC_ZERO);
    AlphaIn(s1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    StageOps(s1, GX_CS_SCALE_1, GX_CS_SCALE_1);

    // Samples texture 0 a second time to weight the highlight held in register 0, so dark texels
    // shine less. Generator 0 is there even for one pass, as PassCount returns at least 1.
    GXSetTevOrder(s2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    ColourIn(s2, GX_CC_ZERO, GX_CC_C0, GX_CC_TEXC, GX_CC_CPREV);
    AlphaIn(s2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    StageOps(s2, GX_CS_SCALE_1, GX_CS_SCALE_1);
    // Three stages follow the textures here, so four passes take seven stages.
    GXSetNumTevStages(u8(n + 3));
}

// Returns the count the stages were built for, and the callers bind exactly that many textures. A
// run of materials with equal counts skips the programming.
s32 PrepareStages(const TMMaterial_t* m) {
    const s32 n = PassCount(m);
    if (s_FirstMaterial || n != s_PrevPasses) {
        GXSetNumTexGens(u8(n));
        ProgramPasses(n);
        s_PrevPasses = n;
        s_FirstMaterial = 0;
    }
    return n;
}

void MultiPassMaterial(const TMMaterial_t* m) {
    const s32 n = PrepareStages(m);
    for (s32 k = 0; k < n; k++)
        BindState(m, k, true);
}

// Texture 1 stretches with distance: its matrix scales v by the viewport's
// tiling value instead of the model's transform.
void DistanceStretchMaterial(const TMMaterial_t* m) {
    const s32 n = PrepareStages(m);
    for (s32 k = 0; k < n; k++) {
        if (k != 1) {
            BindState(m, k, true);
            continue;
        }
        // The model's transform is left out because matrix 1 is loaded by hand below.
        BindState(m, 1, false);
        f32 su = 1, ou = 0;
        const TMTexXFormList_t* l = TMRender_State.pTexXFormDefList;
        const s32 ref = m->TexState && 1 < m->iNumTexStates ? m->TexState[1].TexMatRef : -1;
        // Without a usable transform, u keeps scale 1 and offset 0. The sign test must come before
        // the cast, which would turn -1 into a huge index.
        if (l && ref >= 0 && u32(ref) < l->nTextureXformsDefs) {
            su = l->pTextureXformsDefs[ref].Scale[0];
            ou = l->pTextureXformsDefs[ref].Offset[0];
        }
        const s32 v = VptParmGetVpt();
        const f32 t = v >= 0 && v < 4 ? s_Tiling[v] : 0.0f;
        // The offset of -t / 2 keeps v = 0.5 at 0 whatever the tiling: with t = 4, v from 0 to 1
        // runs from -2 to 2.
        Mtx mx = {{su, 0, 0, ou}, {0, t, 0, -t / 2}, {0, 0, 1, 0}};
        GXLoadTexMtxImm(mx, GX_TEXMTX1, GX_MTX2x4);
        // Matrix 1 holds no transform of the model now.
        _TMRender_TexXFormIdx[1] = -2;
    }
}

// ---------------------------------------------------------------- begins
void ChanColours(GXChannelID chan, GXColor mat) {
    GXSetChanMatColor(chan, mat);
}

// Outputs the white material colour through one stage. The two other flat begins call this first
// and then change only what differs.
void BeginFL_BT(TMShader_T*) {
    GXSetNumTexGens(0);
    GXSetNumChans(1);
    ChanColours(GX_COLOR0A0, kWhite);
    Unlit(GX_COLOR0A0, GX_SRC_REG);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_1, GX_CS_SCALE_1);
}

void BeginFL_LBT(TMShader_T* s) {
    BeginFL_BT(s);
    GXSetNumChans(2);
    ChanColours(GX_COLOR1A1, kWhite);
    Lit(GX_COLOR1A1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
    ColourIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    // The doubling brings a light of 0.5 to full white; anything brighter clamps.
    StageOps(GX_TEVSTAGE1, GX_CS_SCALE_2, GX_CS_SCALE_1);
}

// Only the material source changes, so vertex colours replace the white register in the stage
// already built.
void BeginFL_VBT(TMShader_T* s) {
    BeginFL_BT(s);
    Unlit(GX_COLOR0A0, GX_SRC_VTX);
}

// Single pass: generator 0 through texture matrix 0, one stage of texture
// and channel 0.
void SinglePass(void) {
    // The caller still has to set the channel control and the inputs of stage 0; only the order
    // and counts are fixed here.
    TMRenderBindMaterialBindFunc(SinglePassMaterial);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    GXSetNumChans(1);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
}

// The grey material and ambient of the unlit and vertex-lit single-pass
// shaders, and a dim light far in front of the view as light 1.
void GreyAndLight1(void) {
    // Half grey cancels the doubling in Begin1P_BTStage: a texel of 200 comes out as 200 * 127 /
    // 255 * 2, about 199.
    GXSetChanMatColor(GX_COLOR0A0, GXColor{127, 127, 127, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{130, 130, 130, 255});
    Mat_t view;
    MatGetSlot(3, &view);
    const f32* v = view.m;
    GXLightObj l;
    // Clears the fields that the two calls below do not fill, such as attenuation and direction.
    std::memset(&l, 0, sizeof(l));
    GXInitLightColor(&l, GXColor{10, 10, 10, 255});
    // This is the matrix applied to the point (0, 0, 40000): its third column times the distance
    // plus its translation. The distance does not dim the light, as the channel using it here has
    // attenuation off.
    GXInitLightPos(&l, v[2] * 40000 + v[3], v[6] * 40000 + v[7], v[10] * 40000 + v[11]);
    // The car shaders read light 1 too, and it keeps this value until something loads it again.
    GXLoadLightObjImm(&l, GX_LIGHT1);
}

void Begin1P_BTStage(void) {
    GXSetTevKAlphaSel(GX_TEVSTAGE0, kKAlpha1);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_2, GX_CS_SCALE_1);
}

void Begin1P_BT(TMShader_T*) {
    SinglePass();
    GreyAndLight1();
    Unlit(GX_COLOR0A0, GX_SRC_REG);
    Begin1P_BTStage();
}

void Begin1P_VBT(TMShader_T*) {
    SinglePass();
    GreyAndLight1();
    // Ambient 130 plus or minus at most 10 from the signed light, doubled by the stage, scales the
    // vertex colour by about 0.94 to 1.10.
    Lit(GX_COLOR0, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT1, GX_DF_SIGN, GX_AF_NONE);
    Unlit(GX_ALPHA0, GX_SRC_REG);
    Begin1P_BTStage();
}

// Needs no doubling because its material is white, not grey. The alpha comes from the channel, so
// constant 1 has no effect here.
void Begin1P_LBT(TMShader_T*) {
    SinglePass();
    GXSetChanMatColor(GX_COLOR0A0, kWhite);
    Lit(GX_COLOR0, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    Unlit(GX_ALPHA0, GX_SRC_REG);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_1, GX_CS_SCALE_1);
}

enum Lighting { kUnlit, kLight0, kVertex, kSpecular };

void MultiPass(Lighting lighting, bool stretch) {
    s_FirstMaterial = 1;
    TMRenderBindMaterialBindFunc(stretch ? DistanceStretchMaterial : MultiPassMaterial);
    // All four generators are prepared once, and PrepareStages changes only how many are active.
    // Matrix names count in rows, three to a matrix, so generator 1 reads GX_TEXMTX1, the one
    // DistanceStretchMaterial loads.
    for (u32 k = 0; k < kMaxPasses; k++)
        GXSetTexCoordGen(GXTexCoordID(k), GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0 + 3 * k);
    GXSetNumChans(1);
    s_Specular = lighting == kSpecular;
    s_FinalScale = lighting == kLight0 || lighting == kSpecular ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
    if (lighting != kVertex) GXSetChanMatColor(GX_COLOR0A0, kWhite);
    switch (lighting) {
    case kUnlit:
        Unlit(GX_COLOR0A0, GX_SRC_REG);
        break;
    case kLight0:
        Lit(GX_COLOR0, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
        Unlit(GX_ALPHA0, GX_SRC_REG);
        break;
    case kVertex:
        Unlit(GX_COLOR0A0, GX_SRC_VTX);
        break;
    case kSpecular:
        Unlit(GX_COLOR0, GX_SRC_REG);
        // Diffuse is off, so the alpha channel carries the highlight alone while the colour
        // channel stays white.
        Lit(GX_ALPHA0, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_SPEC);
        break;
    }
    // With the specular flag the channel's alpha is the highlight, and multiplying by it would
    // make the surface transparent wherever it does not shine. For the unlit case the channel is
    // white and would change nothing.
    if (lighting == kUnlit || lighting == kSpecular) {
        // The first texture passed as it is.
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    } else {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    }
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_1, GX_CS_SCALE_1);
}

void BeginMP_BT(TMShader_T*) {
    MultiPass(kUnlit, false);
}
void BeginMP_LBT(TMShader_T*) {
    MultiPass(kLight0, false);
}
void BeginMP_VBT(TMShader_T*) {
    MultiPass(kVertex, false);
}
void BeginMP_SBT(TMShader_T*) {
    MultiPass(kSpecular, false);
}
void BeginMP_DBT(TMShader_T*) {
    MultiPass(kUnlit, true);
}
void BeginMP_DLBT(TMShader_T*) {
    MultiPass(kLight0, true);
}
void BeginMP_DVBT(TMShader_T*) {
    MultiPass(kVertex, true);
}
void BeginMP_DSBT(TMShader_T*) {
    MultiPass(kSpecular, true);
}

// Swap tables 1 to 3 back to their grey forms and every stage back to table 0.
void PixelUnbind(TMShader_T*) {
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
    // Covers every stage because the number in use varies with the shader and the material.
    for (u32 s = 0; s < GX_MAX_TEVSTAGE; s++)
        GXSetTevSwapMode(GXTevStageID(s), GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// The last entry belongs to "MP_EBT", which therefore draws as a lit single pass with its base
// texture.
const TMShaderFunc_T kBegins[kShaders] = {
    BeginFL_BT,  BeginFL_LBT, BeginFL_VBT, Begin1P_BT,   Begin1P_LBT,  Begin1P_VBT,  BeginMP_BT,  BeginMP_LBT,
    BeginMP_VBT, BeginMP_SBT, BeginMP_DBT, BeginMP_DLBT, BeginMP_DVBT, BeginMP_DSBT, Begin1P_LBT,
};

} // namespace

void TrackShInit(void) {
    TMShaderLibAlloc(&s_Lib, kShaders);
    for (u32 i = 0; i < kShaders; i++) {
        s_Shaders[i] = TMShaderLibAddShader(&s_Lib, &kDefs[i], kBegins[i]);
        // The flat shaders, 0 to 2, get no unbind function. An add that returned null is passed
        // over.
        if (s_Shaders[i] && i >= 3) TMShaderSetUnbindFunc(s_Shaders[i], PixelUnbind);
    }
    s_FirstMaterial = 1;
    TMShaderLibRegister("trackshaders", &s_Lib);
}

// Takes the library out of the registry first, then removes the shaders by name and drops their
// pointers while the library still exists, and frees it last.
void TrackShShutdown(void) {
    TMShaderLibUnregister("trackshaders");
    for (u32 i = 0; i < kShaders; i++) {
        TMShaderLibRemoveShader(&s_Lib, kDefs[i].Name);
        s_Shaders[i] = nullptr;
    }
    TMShaderLibFree(&s_Lib);
}
