// The loading screen back to the front end's host. The movie's own drawing takes the retrace while it runs.
#include "GLib.h"
#include "interface/flash.h"
#include "nflowmodules/nflowmodules.h"

static std::array FMAdaptLoadFrontend_AntiDependencies =
    GSModuleList(&FMAdapt, &FMAdaptBoot, &FMAdaptInGame, &FMAdaptLoadStartup);
GS_FLOW_MODULE_EXCLUDING(FlowModuleAdaptLoadFrontendC, FMAdaptLoadFrontend, "AdaptLoadFrontend",
                         FMAdaptLoadFrontend_AntiDependencies, &FMViewport, &FMCamera, &FMFont)

u8 FlowModuleAdaptLoadFrontendC::GSStart() {
    GlibEnableVIRetraceCallback(false);
    FlashStart(FLASH_MODE_LOAD_FRONTEND);
    if (!FlashHasFonts() || !FlashHasProject()) {
        FlashStop(FLASH_MODE_LOAD_FRONTEND);
        return 0;
    }
    FlashLoad("loadfrontend", "_level0");
    return 1;
}

u8 FlowModuleAdaptLoadFrontendC::GSStop() {
    FlashStop(FLASH_MODE_LOAD_FRONTEND);
    GlibEnableVIRetraceCallback(true);
    return 1;
}
