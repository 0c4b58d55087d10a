// The home-button menu wrapper, from the full initialisation on.
#include "interface/HomeMenu.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleHomeMenuC, FMHomeMenu, "HomeMenu")

u8 FlowModuleHomeMenuC::GSStart() {
    HomeMenu::CreateInstance();
    return 1;
}

u8 FlowModuleHomeMenuC::GSStop() {
    HomeMenu::DestroyInstance();
    return 1;
}
