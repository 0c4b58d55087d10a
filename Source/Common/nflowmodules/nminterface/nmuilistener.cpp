// The message listener, from start-up to shut-down.
#include "interface/UIListener.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleUIListenerC, FMUIListener, "UIListener")

u8 FlowModuleUIListenerC::GSStart() {
    UIListenerInit();
    return 1;
}

u8 FlowModuleUIListenerC::GSStop() {
    UIListenerShutdown();
    return 1;
}
