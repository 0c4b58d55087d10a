// The game events.
#include "nflowmodules/nflowmodules.h"
#include "race/EventManager.h"

// Ties the event manager's single instance to this module: created on start, destroyed on stop.
GS_FLOW_MODULE(FlowModuleEventManagerC, FMEventManager, "EventManager")

u8 FlowModuleEventManagerC::GSStart() {
    EventManager::CreateInstance();
    return 1;
}

u8 FlowModuleEventManagerC::GSStop() {
    EventManager::DestroyInstance();
    return 1;
}
