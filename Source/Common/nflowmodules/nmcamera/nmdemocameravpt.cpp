// The single full-screen viewport of the non-driving race stages and its
// game camera, at the far plane the demo shots use.
#include "camera/camgame.h"
#include "nflowmodules/nflowmodules.h"
#include "render/RaceRender.h"
#include "vptmanager.h"

namespace {
VptViewportHdr_t* s_pViewport = nullptr;
f32 s_fSavedFarPlane = 0.0f;
// Kept apart from the dependency list because the macro takes it by name and returns its data as
// the anti-dependency list.
std::array FMDemoCameraVpt_AntiDependencies = GSModuleList(&FMRaceVpt);
} // namespace

GS_FLOW_MODULE_EXCLUDING(FlowModuleDemoCameraVptC, FMDemoCameraVpt, "Demo Camera Vpt",
                         FMDemoCameraVpt_AntiDependencies, &FMCamera, &FMLogicalTrack, &FMPhysicalTrack,
                         &FMDemoCamera)

u8 FlowModuleDemoCameraVptC::GSStart() {
    RaceRender::CreateInstance();
    // Must be read before the next line: saved after it, the value would be 10000 and GSStop could
    // not restore the earlier plane.
    s_fSavedFarPlane = CamGameGetFarPlane();
    CamGameSetFarPlane(10000.0f);
    s_pViewport = VptManagerInitViewport(VIEWPORT_TYPE_FULL);
    VptManagerAddViewport(s_pViewport, VIEWPORT_TYPE_FULL);
    CamGameStart(s_pViewport, VIEWPORT_TYPE_FULL);
    return 1;
}

u8 FlowModuleDemoCameraVptC::GSStop() {
    CamGameSetFarPlane(s_fSavedFarPlane);
    CamGameShutdown(VIEWPORT_TYPE_FULL);
    // The viewport leaves the manager before it is closed, so the manager never holds a closed
    // one. Clearing the pointer makes a repeated stop skip both calls.
    if (s_pViewport) {
        VptManagerRemoveViewport(s_pViewport);
        VptClose(s_pViewport);
        s_pViewport = nullptr;
    }
    RaceRender::DestroyInstance();
    return 1;
}
