// The USB keyboard (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleUSBKeyboardC, FMUSBKeyboard, "USB Keyboard")

u8 FlowModuleUSBKeyboardC::GSStart() {
    return 1;
}

u8 FlowModuleUSBKeyboardC::GSStop() {
    return 1;
}
