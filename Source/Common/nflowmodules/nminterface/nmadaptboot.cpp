// The boot screens' host.
#include "interface/flash.h"
#include "nflowmodules/nflowmodules.h"

static std::array FMAdaptBoot_AntiDependencies =
    GSModuleList(&FMAdapt, &FMAdaptInGame, &FMAdaptLoadFrontend, &FMAdaptLoadStartup);
GS_FLOW_MODULE_EXCLUDING(FlowModuleAdaptBootC, FMAdaptBoot, "AdaptBoot", FMAdaptBoot_AntiDependencies,
                         &FMViewport, &FMCamera, &FMFont)

u8 FlowModuleAdaptBootC::GSStart() {
    FlashStart(FLASH_MODE_BOOT);
    // The boot opens every movie once: a damaged group stops it here.
    if (!FlashHasFonts() || !FlashHasProject() || !FlashProjectMoviesOpen()) {
        FlashStop(FLASH_MODE_BOOT);
        return 0;
    }
    FlashLoad("boot", "_level0");
    return 1;
}

u8 FlowModuleAdaptBootC::GSStop() {
    FlashStop(FLASH_MODE_BOOT);
    return 1;
}
