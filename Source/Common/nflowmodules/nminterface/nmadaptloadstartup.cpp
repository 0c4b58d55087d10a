// The start-up loading screen's host. The movie's own drawing takes the retrace while it runs.
#include "GLib.h"
#include "interface/flash.h"
#include "nflowmodules/nflowmodules.h"

// Hosts the start-up loading movie in its own flash mode and refuses the start when fonts or
// project are missing. The retrace callback is switched off before the flash layer starts. The
// list names the four hosts that this one excludes.
static std::array FMAdaptLoadStartup_AntiDependencies =
    GSModuleList(&FMAdapt, &FMAdaptBoot, &FMAdaptInGame, &FMAdaptLoadFrontend);
GS_FLOW_MODULE_EXCLUDING(FlowModuleAdaptLoadStartupC, FMAdaptLoadStartup, "AdaptLoadStartup",
                         FMAdaptLoadStartup_AntiDependencies, &FMViewport, &FMCamera, &FMFont)

u8 FlowModuleAdaptLoadStartupC::GSStart() {
    GlibEnableVIRetraceCallback(false);
    FlashStart(FLASH_MODE_LOAD_STARTUP);
    if (!FlashHasFonts() || !FlashHasProject()) {
        FlashStop(FLASH_MODE_LOAD_STARTUP);
        return 0;
    }
    FlashLoad("loadstartup", "_level0");
    return 1;
}

u8 FlowModuleAdaptLoadStartupC::GSStop() {
    FlashStop(FLASH_MODE_LOAD_STARTUP);
    // The callback comes back only after the flash layer has stopped.
    GlibEnableVIRetraceCallback(true);
    return 1;
}
