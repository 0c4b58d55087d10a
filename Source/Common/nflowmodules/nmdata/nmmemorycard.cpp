// The save layer: storage, banner, the profiles on flash and the icon.
#include "db/dbuserfile.h"
#include "memorycard/LLMemCard.h"
#include "memorycard/ProfileManager.h"
#include "memorycard/memorycard.h"
#include "nflowmodules/nflowmodules.h"
#include "torvikmain.h"

// Brings up the memory-card layer with its banner and device-change callback, then the profile
// manager on the flash port, then the icon resource. Stopping undoes these in reverse, so the
// profile manager shuts down while the card layer is still up.
GS_FLOW_MODULE(FlowModuleMemoryCardC, FMMemoryCard, "MemoryCard", &FMUIListener)

u8 FlowModuleMemoryCardC::GSStart() {
    MemCInit();
    MemCSetupBanner(TorvikBannerTitle(), TorvikBannerDescription());
    MemCSetDeviceChangeCallback(DbUserFileDeviceStatusCallback);
    ProfileManager::GetInstance()->Init();
    ProfileManager::GetInstance()->SetPort(MEMC_PORT_FLASH);
    LLmcOpenIconResource();
    return 1;
}

u8 FlowModuleMemoryCardC::GSStop() {
    LLmcCloseIconResource();
    ProfileManager::GetInstance()->Shutdown();
    MemCShutdown();
    return 1;
}
