// Fonts and the error screen's font.
#include "Font.h"
#include "GLib.h"
#include "nflowmodules/nflowmodules.h"

// Starts fonts before the error screen and stops them after it, so the error screen's font support
// outlives its user.
GS_FLOW_MODULE(FlowModuleFontC, FMFont, "Font")

u8 FlowModuleFontC::GSStart() {
    static FontInitParms_t s_parms = {10, 1, 1, 640, 480};
    FontInit(&s_parms);
    LLErrorMessageInit();
    return 1;
}

u8 FlowModuleFontC::GSStop() {
    LLErrorMessageShutdown();
    FontShutdown();
    return 1;
}
