// The engine renderer, the game's render bins and the frame-buffer copies.
#include "nflowmodules/nflowmodules.h"
#include "render/RaceRender.h"

GS_FLOW_MODULE(FlowModuleGlibRenderC, FMGlibRender, "GlibRender", &FMObject)

u8 FlowModuleGlibRenderC::GSStart() {
    return u8(LLGlibRenderInit(0));
}

u8 FlowModuleGlibRenderC::GSStop() {
    return u8(LLGlibRenderShutdown());
}
