// The entity manager's draw pass (see gameentity.h).
#include "TMRender.h"
#include "gameentity.h"
#include "gx.h"
#include "render/light.h"

// Every entity drawn with the lit one-pass shader, alpha blended and front
// faces culled; the model renderer's caches and the texture generator are
// put back for the passes that follow.
void GameEntityManager::Render(u32 ticks, u32 vpt) {
    TMShader_T* shader = TMShaderLibGetShader("ComOnePassL");
    TMRenderBindMaterialList(nullptr);
    TMRenderBindShader(shader);
    LightBind(-1.0f);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    GXSetCullMode(GX_CULL_FRONT);
    for (auto& [id, e] : mEntityMap)
        if (e) e->Render(ticks, vpt);
    TMRenderBindModel(nullptr);
    TMRenderBindMaterialList(nullptr);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    GXSetCullMode(GX_CULL_NONE);
}
