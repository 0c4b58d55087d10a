// Puts the full-screen camera on the first car and runs one camera frame.
#include "camera/camgame.h"
#include "cars/car.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleDemoCameraEnableC, FMDemoCameraEnable, "Demo Camera Enable", &FMCamera,
               &FMDemoCamera, &FMDemoCameraVpt)

u8 FlowModuleDemoCameraEnableC::GSStart() {
    CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    CamDemoDirectorForceTargets(camera, &cars[0], nullptr);
    CamDemoDirectorInvalidatePreviousCamera(camera);
    CamDemoDirectorForceCamera(camera, CAMDEMO_NO_CAMERA);
    CamGameProcess();
    return 1;
}

u8 FlowModuleDemoCameraEnableC::GSStop() {
    return 1;
}
