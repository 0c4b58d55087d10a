// Sorting.
#include "Sort.h"
#include "nflowmodules/nflowmodules.h"

// Initialises the sorting library at the start and shuts it down at the stop.
GS_FLOW_MODULE(FlowModuleSortC, FMSort, "Sort")

u8 FlowModuleSortC::GSStart() {
    SortInit();
    return 1;
}

u8 FlowModuleSortC::GSStop() {
    SortShutdown();
    return 1;
}
