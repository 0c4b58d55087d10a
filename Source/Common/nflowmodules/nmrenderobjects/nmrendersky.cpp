// The sky: the optics over the effect resource file, the crowd's camera
// flashes, the sky object with its dome and sun, the track lights' flares and
// their glow texture; stopped in the reverse order.
#include "camera/camgame.h"
#include "llobjects/lltrackobj.h"
#include "nflowmodules/nflowmodules.h"
#include "optics/optics.h"
#include "optics/skyobj.h"
#include "resourceman/resourceman.h"
#include "track/ptrack.h"

GS_FLOW_MODULE(FlowModuleRenderSkyC, FMRenderSky, "Sky(Render)", &FMEffectResource, &FMEnvMgr)

u8 FlowModuleRenderSkyC::GSStart() {
    OpticsInit(ResManGetResource(RESFILE_EFFECT));
    CameraFlashInit();
    SkyObjAddObjType();
    TrackLightsInitOptics();
    LLTracklightInstallTextures();
    return 1;
}

u8 FlowModuleRenderSkyC::GSStop() {
    LLTracklightUninstallTextures();
    TrackLightsShutdownOptics();
    SkyObjDelObjType();
    CameraFlashShutdown();
    OpticsShutdown();
    return 1;
}
