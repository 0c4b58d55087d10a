// Viewports and the game's viewport manager at the console's aspect ratio.
#include "GLib.h"
#include "Viewport.h"
#include "nflowmodules/nflowmodules.h"
#include "vptmanager.h"

GS_FLOW_MODULE(FlowModuleViewportC, FMViewport, "Viewport", &FMMatrix, &FMObject, &FMGlib)

u8 FlowModuleViewportC::GSStart() {
    static const VptInitBlock_t s_block = {5, 12, 80, 0, 8, {}};
    VptInit(&s_block);
    VptManagerInit();
    VptManagerSetAspectRatio(GlibGetWidescreenMode() == 1 ? 1.7777778f : 1.3333334f);
    return 1;
}

u8 FlowModuleViewportC::GSStop() {
    VptManagerShutdown();
    VptShutdown();
    return 1;
}
