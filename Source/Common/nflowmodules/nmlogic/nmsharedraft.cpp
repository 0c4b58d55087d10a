// Share-draft mode.
#include "nflowmodules/nflowmodules.h"
#include "race/sharedraft.h"

// Initialises share-draft mode on start and shuts it down on stop, with no dependencies listed.
GS_FLOW_MODULE(FlowModuleShareDraftC, FMShareDraft, "ShareDraft")

u8 FlowModuleShareDraftC::GSStart() {
    ShareDraftInit();
    return 1;
}

u8 FlowModuleShareDraftC::GSStop() {
    ShareDraftShutdown();
    return 1;
}
