// The front-end car data and car parts, with their managers.
#include "interface/CarPartsResMgr.h"
#include "interface/FECarSkinMgr.h"
#include "nflowmodules/nflowmodules.h"
#include "resourceman/resourceman.h"

// Opens the two front-end resource files, then brings up the car parts manager and the skin
// manager. Stopping runs the exact reverse, so both managers are gone before their files close.
GS_FLOW_MODULE(FlowModuleCarResourceFEC, FMCarResourceFE, "CarResourceFE", &FMResource)

u8 FlowModuleCarResourceFEC::GSStart() {
    ResManOpenResource(RESFILE_CARDATFE);
    ResManOpenResource(RESFILE_CARPARTS);
    CarPartsResMgrInit();
    FECarSkinMgrC::Create();
    return 1;
}

u8 FlowModuleCarResourceFEC::GSStop() {
    FECarSkinMgrC::Destroy();
    CarPartsResMgrShutdown();
    ResManCloseResource(RESFILE_CARPARTS);
    ResManCloseResource(RESFILE_CARDATFE);
    return 1;
}
