// The race event queue.
#include "eventqueue/eventqueue.h"
#include "nflowmodules/nflowmodules.h"

// Initialises the race event queue on start and kills it on stop; neither step reports failure.
GS_FLOW_MODULE(FlowModuleEventQueueC, FMEventQueue, "EventQueue")

u8 FlowModuleEventQueueC::GSStart() {
    EQInitEventQueueSystem();
    return 1;
}

u8 FlowModuleEventQueueC::GSStop() {
    EQKillEventQueueSystem();
    return 1;
}
