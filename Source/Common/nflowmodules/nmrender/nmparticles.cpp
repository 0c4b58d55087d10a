// The race's particle manager (with the flame trail and the limit table)
// and the mark records, each started and stopped as a whole.
#include "DS.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "render/marks.h"
#include "render/particles.h"

GS_FLOW_MODULE(FlowModuleParticleSysC, FMParticleSys, "ParticleSys", &FMRenderCar, &FMGameManager,
               &FMGlibRender, &FMEffectResource, &FMAnimTexLib)
GS_FLOW_MODULE(FlowModuleMarksC, FMMarks, "Marks", &FMEventQueue, &FMGameManager, &FMGlibRender,
               &FMEffectResource)

u8 FlowModuleParticleSysC::GSStart() {
    const u32 previous = DSSetAlignment(16);
    ParticlesInit(u32(GameGetNumPlayersLocal()));
    FlameTrailInit();
    ParticleLimitsInit();
    DSSetAlignment(previous);
    return 1;
}
u8 FlowModuleParticleSysC::GSStop() {
    ParticleLimitsShutdown();
    FlameTrailShutdown();
    ParticlesShutdown();
    return 1;
}

u8 FlowModuleMarksC::GSStart() {
    SkidInitSkids();
    ScuffInitScuffs();
    return 1;
}
u8 FlowModuleMarksC::GSStop() {
    SkidDestroySkids();
    ScuffDestroyScuffs();
    return 1;
}
