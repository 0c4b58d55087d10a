// The achievements of a race: logged when it ends.
#include "nflowmodules/nflowmodules.h"
#include "stylepoints/StylePointsManager.h"

GS_FLOW_MODULE(FlowModuleStylePointMonitorC, FMStylePointMonitor, "Style Point Monitor", &FMStylePointManager)

u8 FlowModuleStylePointMonitorC::GSStart() {
    StylePointsManagerC::s_pInstance->ResetAchievementsLog();
    return 1;
}

u8 FlowModuleStylePointMonitorC::GSStop() {
    StylePointsManagerC::s_pInstance->LogAchievements();
    return 1;
}
