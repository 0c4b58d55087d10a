// The engine camera library with the game's camera kinds.
#include "DS.h"
#include "camera/camgame.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleCameraC, FMCamera, "Camera", &FMObject)

u8 FlowModuleCameraC::GSStart() {
    const u32 previous = DSSetAlignment(16);
    CamInit(5, CAMTYPE_NUM, CamType_CameraList, 0);
    DSSetAlignment(previous);
    return 1;
}

u8 FlowModuleCameraC::GSStop() {
    CamShutdown();
    return 1;
}
