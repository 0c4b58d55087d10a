// Textures.
#include "Tex.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleTextureC, FMTexture, "Texture")

u8 FlowModuleTextureC::GSStart() {
    // Images on the high heap; room for one file type beside raw and mipmap.
    TexInit(0x40000000, 1, 1);
    return 1;
}

u8 FlowModuleTextureC::GSStop() {
    TexShutdown();
    return 1;
}
