// Body damage (nothing to do).
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleBodyDamageC, FMBodyDamage, "BodyDamage")

u8 FlowModuleBodyDamageC::GSStart() {
    return 1;
}

u8 FlowModuleBodyDamageC::GSStop() {
    return 1;
}
