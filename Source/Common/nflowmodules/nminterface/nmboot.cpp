// The boot group lives as long as the interface's boot stage.
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleBootC, FMBoot, "Boot", &FMAdaptBoot)

u8 FlowModuleBootC::GSStart() {
    flowManager.StartGroup(FLOW_GROUP_BOOT, -1);
    return 1;
}

u8 FlowModuleBootC::GSStop() {
    if (flowManager.IsGroupStarted(FLOW_GROUP_BOOT)) flowManager.StopGroup(FLOW_GROUP_BOOT);
    return 1;
}
