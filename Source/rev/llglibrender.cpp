// The game's render bins, the default render state and the material holder
// of the sky and the pit banners.
#include <cstring>

#include "GLib.h"
#include "gx.h"
#include "render/RaceRender.h"
#include "render/framebuffer.h"

// The first three bins are named; none has begin or end functions or flags.
GlibRenderBin_T RenderBin_GameDefs[RENDERBIN_GAME_COUNT] = {};
namespace {
const char* const kBinNames[RENDERBIN_GAME_COUNT] = {"STATIC", "PITCREW", "UISTUDIO"};
} // namespace

// Depth test less-or-equal with writes, no blending, one texture generator
// from texture coordinate 0, no culling, position matrix 0, depth compare
// before texturing, alpha test always passing, clipping and dithering on.
u8 RenderstReset(void) {
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetCullMode(GX_CULL_NONE);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetZCompLoc(GX_TRUE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetClipMode(GX_CLIP_ENABLE);
    GXSetDither(GX_TRUE);
    return 1;
}

u32 LLGlibRenderInit(u32) {
    GlibRenderInit();
    for (u32 i = 0; i < RENDERBIN_GAME_COUNT; i++)
        RenderBin_GameDefs[i].pName = kBinNames[i];
    GlibBinAllocList(RenderBin_GameDefs, RENDERBIN_GAME_COUNT);
    GlibRenderSetBinList(RenderBin_GameDefs, RENDERBIN_GAME_COUNT);
    GlibRenderSetDefaultBin(GlibRenderGetBin(RENDERBIN_GAME_DEFAULT));
    LLFrameBufferInit();
    return 1;
}

u32 LLGlibRenderShutdown(void) {
    LLFrameBufferShutdown();
    GlibBinFreeList(RenderBin_GameDefs);
    GlibRenderFreeList();
    GlibRenderShutdown();
    return 1;
}

MaterialAllocC::MaterialAllocC() {
    std::memset(&m_Material, 0, sizeof m_Material);
    TMMaterialReset(&m_Material);
}

MaterialAllocC::~MaterialAllocC() {
    TMMaterialReset(&m_Material);
}
