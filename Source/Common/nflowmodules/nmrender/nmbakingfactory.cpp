// The create-a-car baking factory; whoever queues bakes steps it.
#include "createacar/BakingFactory.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleBakingFactoryC, FMBakingFactory, "Baking Factory")

u8 FlowModuleBakingFactoryC::GSStart() {
    BakingFactoryC::Init();
    return 1;
}

u8 FlowModuleBakingFactoryC::GSStop() {
    BakingFactoryC::Shutdown();
    return 1;
}
