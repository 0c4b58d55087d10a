// Scrape sounds.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Runs the scrape sounds between start and stop, over the file, resource and main sound modules.
GS_FLOW_MODULE(FlowModuleSoundScrapesC, FMSoundScrapes, "Sound (Scrapes)", &FMFileIO, &FMResource, &FMSound)

u8 FlowModuleSoundScrapesC::GSStart() {
    NSndScrapesInit();
    return 1;
}

u8 FlowModuleSoundScrapesC::GSStop() {
    NSndScrapesShutdown();
    return 1;
}
