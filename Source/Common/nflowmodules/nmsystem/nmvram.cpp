// The video-memory table.
#include "Vram.h"
#include "nflowmodules/nflowmodules.h"

// Sets up the video-memory table from a constant block and shuts it down at the stop.
GS_FLOW_MODULE(FlowModuleVRAMC, FMVRAM, "VRAM")

u8 FlowModuleVRAMC::GSStart() {
    static const VramInitBlock_t s_block = {1};
    VramInit(&s_block);
    return 1;
}

u8 FlowModuleVRAMC::GSStop() {
    VramShutdown();
    return 1;
}
