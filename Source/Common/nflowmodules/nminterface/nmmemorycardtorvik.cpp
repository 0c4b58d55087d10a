// The autosave group's save layer: the memory-card group polling the flash.
#include "memorycard/memorycard.h"
#include "nflowgroups/fgmemorycard.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleMemoryCardTorvikC, FMMemoryCardTorvik, "MemoryCardTORVIK")

u8 FlowModuleMemoryCardTorvikC::GSStart() {
    MemoryCardStartGroup();
    MemoryCardSetPort(MEMC_PORT_FLASH);
    MemoryCardSetPollingType(FLOW_STAGE_MEMCARD_IDLE);
    MemoryCardEnablePolling(1);
    return 1;
}

u8 FlowModuleMemoryCardTorvikC::GSStop() {
    MemoryCardStopGroup();
    return 1;
}
