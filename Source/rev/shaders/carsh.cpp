// The "car" library: car bodies, tyres, windows and decals, lit by two
// lights, the decal shaders with a specular term and an environment map.
#include "shaders.h"

using namespace shaders;

namespace {

// Programs the light channels and combiner stages for the car shaders. CarShInit pairs each
// definition with a bind function and registers the filled library as "car"; binding a shader then
// runs its function. Two set-ups do the work: BindUniv adds two lit copies of one texture, and
// Decal runs four stages for a highlight and an optional environment map. The settings stay on the
// chip until something changes them, so the full decal's unbind function takes back its second
// generator.
TMShaderLib_T s_Lib;

const TMShaderParm_T kBase = {"base", TMSHADERPARM_TEXTURE, 0, 0};
// Index 1 is the slot Decal samples as GX_TEXMAP1; the base texture has slot 0.
const TMShaderParm_T kEnv = {"envmap", TMSHADERPARM_TEXTURE, 1, 1};

const TMShaderDef_T kUnivL = {"CarUnivL", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}};
const TMShaderDef_T kTireL = {"CarTireL", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}};
const TMShaderDef_T kFEDecal3L = {"CarFEDecal3L", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}};
const TMShaderDef_T kLowWinL = {"CarLowWinL", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}};
const TMShaderDef_T kWinL = {"CarWinL", TMSHADERTYPE_PIXEL, nullptr, 1, {kBase}};
const TMShaderDef_T kLowDecalL = {"CarLowDecalL", TMSHADERTYPE_PIXEL, nullptr, 2, {kBase, kEnv}};
const TMShaderDef_T kDecalL = {"CarDecalL", TMSHADERTYPE_PIXEL, nullptr, 2, {kBase, kEnv}};

void Gen0Identity(void) {
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
}

// The texture lit by two lights (light 1 signed, light 0 clamped), texture alpha.
void BindUniv(TMShader_T*) {
    GXSetNumChans(2);
    Lit(GX_COLOR0, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    Unlit(GX_ALPHA0, GX_SRC_REG);
    // A signed diffuse term turns negative on faces pointing away from light 1 and then takes away
    // from the ambient; clamped light 0 can only add.
    Lit(GX_COLOR1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT1, GX_DF_SIGN, GX_AF_NONE);
    Unlit(GX_ALPHA1, GX_SRC_REG);
    GXSetNumTexGens(1);
    Gen0Identity();
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR1A1);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_1, GX_CS_SCALE_1);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    // Adds to stage 0's result: a texel of 200 with light 1 at 0.25 and light 0 at 0.5 gives 50 +
    // 100 = 150. A stage reads one channel, hence the two stages.
    ColourIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_CPREV);
    AlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    StageOps(GX_TEVSTAGE1, GX_CS_SCALE_1, GX_CS_SCALE_1);
}

// The stages of the shader bound before stay.
void BindNothing(TMShader_T*) {}

void UnbindWin(TMShader_T*) {
    GXSetNumTexGens(1);
}

// Decals: stage 0 makes 1 minus light 2's term, stage 1 adds light 0 and
// squares that term, stage 2 lights the texture and adds the term as grey,
// stage 3 adds the specular term (and, on the full shader, half the
// environment map).
void Decal(bool envMap) {
    GXSetNumChans(2);
    Lit(GX_COLOR0, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    // Both channel alphas carry light terms here, the highlight in 0 and light 2 in 1, so opacity
    // must come from the texture.
    Lit(GX_ALPHA0, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_SPEC);
    Lit(GX_COLOR1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT1, GX_DF_SIGN, GX_AF_NONE);
    Lit(GX_ALPHA1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT2, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTexGens(envMap ? 2 : 1);
    Gen0Identity();
    // The normal, not the UV, is the source, so texture 1 is looked up by the direction the
    // surface faces.
    if (envMap) GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_NRM, GX_TEXMTX3);
    GXSetNumTevStages(4);

    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
    ColourIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    // Computes (1 - c) * a with a = 1: light 2 at 0.25 gives 0.75, which stage 1 squares to about
    // 0.56.
    AlphaIn(GX_TEVSTAGE0, GX_CA_KONST, GX_CA_ZERO, GX_CA_RASA, GX_CA_ZERO);
    StageOps(GX_TEVSTAGE0, GX_CS_SCALE_1, GX_CS_SCALE_1);

    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    ColourIn(GX_TEVSTAGE1, GX_CC_CPREV, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    AlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_APREV, GX_CA_APREV, GX_CA_ZERO);
    StageOps(GX_TEVSTAGE1, GX_CS_SCALE_1, GX_CS_SCALE_1);

    GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    ColourIn(GX_TEVSTAGE2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_APREV);
    AlphaIn(GX_TEVSTAGE2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    StageOps(GX_TEVSTAGE2, GX_CS_SCALE_1, GX_CS_SCALE_1);

    if (envMap) {
        GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR0A0);
        // The factor of one half applies to both inputs: a highlight of 200 and an environment
        // texel of 100 add 150. The other branch adds the highlight in full.
        ColourIn(GX_TEVSTAGE3, GX_CC_RASA, GX_CC_TEXC, GX_CC_HALF, GX_CC_CPREV);
    } else {
        GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        ColourIn(GX_TEVSTAGE3, GX_CC_RASA, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
    }
    AlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    StageOps(GX_TEVSTAGE3, GX_CS_SCALE_1, GX_CS_SCALE_1);
}

void BindDecal(TMShader_T*) {
    Decal(true);
}
void BindLowDecal(TMShader_T*) {
    Decal(false);
}

// The common library's bind functions set no generator count, so they would inherit the decal's
// second generator without this.
void UnbindDecal(TMShader_T*) {
    GXSetNumTexGens(1);
    Gen0Identity();
}

} // namespace

void CarShInit(void) {
    // The capacity must match the number of shaders added below.
    TMShaderLibAlloc(&s_Lib, 7);
    TMShaderLibAddShader(&s_Lib, &kUnivL, BindUniv);
    TMShaderLibAddShader(&s_Lib, &kTireL, BindUniv);
    TMShaderLibAddShader(&s_Lib, &kFEDecal3L, BindNothing);
    TMShaderLibAddShader(&s_Lib, &kLowWinL, BindUniv);
    if (TMShader_T* s = TMShaderLibAddShader(&s_Lib, &kWinL, BindUniv)) TMShaderSetUnbindFunc(s, UnbindWin);
    TMShaderLibAddShader(&s_Lib, &kLowDecalL, BindLowDecal);
    if (TMShader_T* s = TMShaderLibAddShader(&s_Lib, &kDecalL, BindDecal))
        TMShaderSetUnbindFunc(s, UnbindDecal);
    TMShaderLibRegister("car", &s_Lib);
}

void CarShShutdown(void) {
    TMShaderLibUnregister("car");
    TMShaderLibFree(&s_Lib);
}
