// The demo camera director's manager.
#include "camera/camgame.h"
#include "nflowmodules/nflowmodules.h"

// Brings the demo camera director up and down; the viewport it is shown in belongs to
// FMDemoCameraVpt.
GS_FLOW_MODULE(FlowModuleDemoCameraC, FMDemoCamera, "Demo Camera", &FMCamera, &FMRenderTrack, &FMSimpleObject)

u8 FlowModuleDemoCameraC::GSStart() {
    CamDemoInitDemoCam();
    return 1;
}

u8 FlowModuleDemoCameraC::GSStop() {
    CamDemoShutdownDemoCam();
    return 1;
}
