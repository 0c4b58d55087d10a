// Start and stop of the shader libraries, and the set-up steps they share.
#include "shaders.h"

// Starts and stops the shader libraries in mirrored order and wraps the chip calls their bind
// functions share. The registry has to exist before a library registers its name, so it comes up
// first and goes down last.
void ShadersInit(void) {
    TMShaderLibRegistryInit(45, 4);
    TMShaderStockInit();
    CommonShInit();
    CarShInit();
    TrackShInit();
}

void ShadersShutdown(void) {
    TrackShShutdown();
    CarShShutdown();
    CommonShShutdown();
    TMShaderStockShutdown();
    TMShaderLibRegistryShutdown();
}

namespace shaders {

void StageOps(GXTevStageID stage, GXTevScale colourScale, GXTevScale alphaScale, GXTevRegID out) {
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, colourScale, GX_TRUE, out);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, alphaScale, GX_TRUE, out);
}
// A stage computes d + (1 - c) * a + c * b, so a = d = zero multiplies b by c, and c = zero adds a
// and d. AlphaIn follows the same formula.
void ColourIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
    GXSetTevColorIn(stage, a, b, c, d);
}
void AlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
    GXSetTevAlphaIn(stage, a, b, c, d);
}
void Unlit(GXChannelID chan, GXColorSrc mat) {
    GXSetChanCtrl(chan, GX_FALSE, GX_SRC_REG, mat, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
}
void Lit(GXChannelID chan, GXColorSrc amb, GXColorSrc mat, u32 lights, GXDiffuseFn diff, GXAttnFn attn) {
    GXSetChanCtrl(chan, GX_TRUE, amb, mat, lights, diff, attn);
}

} // namespace shaders
