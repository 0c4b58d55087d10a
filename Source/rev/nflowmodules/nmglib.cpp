// The graphics library, the model renderer's pools and the shaders.
#include "GLib.h"
#include "TMModel.h"
#include "TMRender.h"
#include "nflowmodules/nflowmodules.h"
#include "sc.h"
#include "shaders.h"
#include "vi.h"

// Brings up graphics in layers, from Glib through the model renderer and its material pools to the
// shaders, and GSStop takes them down in exactly the reverse order. A new layer needs its shutdown
// at the mirrored place.
GS_FLOW_MODULE(FlowModuleGlibC, FMGlib, "Glib", &FMObject)

u8 FlowModuleGlibC::GSStart() {
    // Progressive output needs both the setting and the cable.
    const bool progressive = SCGetProgressiveMode() == 1 && VIGetDTVStatus() == 1;
    const bool wide = SCGetAspectRatio() == 1;
    static GlibInitBlock_t s_block = {{0, {255, 255, 255, 255}, 0x200000}};
    // Widescreen adds 1 and progressive adds 2, so progressive without widescreen gives 2.
    s_block.LLGlibInfo.OutputMode = progressive ? (wide ? 3 : 2) : (wide ? 1 : 0);
    GlibInit(&s_block);
    TMRenderInit();
    TMModelInit(19);
    TMMaterialListInit(896);
    // The pools add up to 512 + 3 * 128 = 896, the count given to TMMaterialListInit.
    static const s32 s_pools[TM_TEXSTATE_POOLS] = {0, 512, 128, 128, 128, 0, 0, 0, 0};
    TMMaterialInit(s_pools);
    TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
    TMTexLibRegistryInit(8);
    TMTexLibRegistryReset();
    ShadersInit();
    return 1;
}

u8 FlowModuleGlibC::GSStop() {
    ShadersShutdown();
    TMTexLibRegistryShutdown();
    TMMaterialShutdown();
    TMMaterialListShutdown();
    TMModelShutdown();
    TMRenderShutdown();
    GlibShutdown();
    return 1;
}
