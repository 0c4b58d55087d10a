// The "common" library: unlit and lit single-texture shaders, a specular
// variant and a vertex-colour tint, used by 2D primitives, particles,
// transitions, skids, sky and item objects.
#include "shaders.h"

using namespace shaders;

namespace {

TMShaderLib_T s_Lib;

const TMShaderParm_T kBase = {"base", TMSHADERPARM_TEXTURE, 0, 0};
const TMShaderParm_T kSpec = {"specclr", TMSHADERPARM_TEVKCOLOR, 0, 0};

const TMShaderDef_T kDefs[] = {
    {"ComColorNL", TMSHADERTYPE_PIXEL, nullptr, 0, {}},
    {"ComOnePassNL", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}},
    {"OnePass2XModNL", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}},
    {"ComOnePassL", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}},
    {"ComOnePassSL", TMSHADERTYPE_PIXEL, nullptr, 2, {kBase, kSpec}},
    {"ComOnePassVSL", TMSHADERTYPE_PIXEL, nullptr, 2, {kBase, kSpec}},
    {"ComTVC", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}},
};

// Channel 0 unlit: ambient from the register, material from the vertex.
void VertexColour(void) {
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
}

// Texture times the rasterised colour (and alpha) in stage 0.
void TexTimesRas(GXTevScale scale) {
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    StageOps(GX_TEVSTAGE0, scale, scale);
}

// Lit texture in stage 0: twice texture times light, texture alpha.
void LitStage0(void) {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_2, GX_CS_SCALE_1);
}

void BindColorNL(TMShader_T*) {
    VertexColour();
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
}

void BindOnePassNL(TMShader_T*) {
    VertexColour();
    TexTimesRas(GX_CS_SCALE_1);
}

void BindOnePass2XModNL(TMShader_T*) {
    VertexColour();
    TexTimesRas(GX_CS_SCALE_2);
}

void BindOnePassL(TMShader_T*) {
    GXSetNumChans(1);
    Lit(GX_COLOR0A0, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTevStages(1);
    LitStage0();
}

// Stage 0 as "ComOnePassL"; stage 1 adds constant 0 scaled by the specular
// term the alpha channel computes.
void Specular(GXColorSrc mat) {
    GXSetNumChans(1);
    Lit(GX_COLOR0, GX_SRC_REG, mat, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    Lit(GX_ALPHA0, GX_SRC_REG, mat, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPEC);
    GXSetNumTevStages(2);
    LitStage0();
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K0_A);
    ColourIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_KONST, GX_CC_RASA, GX_CC_CPREV);
    AlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_KONST, GX_CA_RASA, GX_CA_APREV);
    StageOps(GX_TEVSTAGE1, GX_CS_SCALE_1, GX_CS_SCALE_1);
}

void BindOnePassSL(TMShader_T*) {
    Specular(GX_SRC_REG);
}

void BindOnePassVSL(TMShader_T*) {
    Specular(GX_SRC_VTX);
}

// Texture times vertex colour, plus constant 1 (which its user sets).
void BindTVC(TMShader_T*) {
    VertexColour();
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_1, GX_CS_SCALE_1);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColorSel(GX_TEVSTAGE1, u8(GX_TEV_KCSEL_K0 + 1));
    ColourIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ONE, GX_CC_KONST, GX_CC_CPREV);
    AlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    StageOps(GX_TEVSTAGE1, GX_CS_SCALE_1, GX_CS_SCALE_1);
}

const TMShaderFunc_T kBinds[] = {
    BindColorNL, BindOnePassNL, BindOnePass2XModNL, BindOnePassL, BindOnePassSL, BindOnePassVSL, BindTVC};

} // namespace

void CommonShInit(void) {
    TMShaderLibAlloc(&s_Lib, 7);
    for (u32 i = 0; i < 7; i++)
        TMShaderLibAddShader(&s_Lib, &kDefs[i], kBinds[i]);
    TMShaderLibRegister("common", &s_Lib);
}

void CommonShShutdown(void) {
    TMShaderLibUnregister("common");
    TMShaderLibFree(&s_Lib);
}
