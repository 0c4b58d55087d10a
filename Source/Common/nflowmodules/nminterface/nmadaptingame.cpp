// The race's host: the race weekend, pause and end-of-race screens, the
// transitions and the heads-up display.
#include "Adapt/AdaptProject.h"
#include "interface/HUDManager.h"
#include "interface/flash.h"
#include "interface/transition.h"
#include "nflowmodules/nflowmodules.h"
#include "race/EventManager.h"

// Hosts the race's screens: once the flash layer has its fonts and project, the start loads the
// game movie, then sets up transitions, the heads-up display and the current event's screens. The
// list names the four hosts it excludes.
static std::array FMAdaptInGame_AntiDependencies =
    GSModuleList(&FMAdapt, &FMAdaptBoot, &FMAdaptLoadFrontend, &FMAdaptLoadStartup);
GS_FLOW_MODULE_EXCLUDING(FlowModuleAdaptInGameC, FMAdaptInGame, "AdaptInGame", FMAdaptInGame_AntiDependencies,
                         &FMViewport, &FMCamera, &FMFont, &FMGameManager)

u8 FlowModuleAdaptInGameC::GSStart() {
    FlashStart(FLASH_MODE_INGAME);
    if (!FlashHasFonts() || !FlashHasProject()) {
        FlashStop(FLASH_MODE_INGAME);
        return 0;
    }
    // Libraries 1 and 3 keep their front-end numbers, but the driver pictures are only pre-opened
    // here, not preloaded.
    FlashSetLibrary(1, "DRIVER_PICTURES.DAT", ADAPT_LIBTYPE_PREOPEN);
    FlashSetLibrary(3, "DRIVER_HEADS.DAT", ADAPT_LIBTYPE_PREOPEN);
    FlashLoad("game", "_level0");
    TransitionInit();
    HUDManager::GetInstance()->Init();
    // With no current event there are no event screens to set up, and the start still succeeds.
    if (BaseEvent* event = EventManager::CurrentEvent()) event->InitUI();
    return 1;
}

u8 FlowModuleAdaptInGameC::GSStop() {
    FlashUnload("_level4");
    FlashReleasePreloads();
    // The display goes down before the flash layer.
    HUDManager::GetInstance()->Shutdown();
    FlashStop(FLASH_MODE_INGAME);
    return 1;
}
