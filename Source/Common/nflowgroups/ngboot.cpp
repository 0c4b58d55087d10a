// Boot group: the legal and warning screens, run by the movie runtime while
// the interface is in its boot stage.
#include "GLib.h"
#include "interface/flash.h"
#include "render/framebuffer.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

FlowStageT s_stages[] = {{FLOW_STAGE_BOOT_BEGIN, "Boot Begin"},
                         {FLOW_STAGE_BOOT_SHOWLEGALSCREENS, "Show Legal Screens"},
                         {FLOW_STAGE_BOOT_END, "Boot End"},
                         {-1, nullptr}};
FlowStageTransitionT s_transitions[] = {{FLOW_STAGE_BOOT_BEGIN, FLOW_STAGE_BOOT_SHOWLEGALSCREENS},
                                        {FLOW_STAGE_BOOT_SHOWLEGALSCREENS, FLOW_STAGE_BOOT_END},
                                        {-1, -1}};
FlowModuleListEntryT s_modules[] = {{&FMGlib}, {&FMGlibRender}, {&FMPeripheral}, {&FMAdaptBoot}, {nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGBootC, "Boot_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGBootC::GSGetStageModuleList(s32) const {
    return s_modules;
}

void GSInterfaceFrame(void) {
    GlibSwapBuffers();
    GlibSetUpRender(60);
    FlashProcess(16);
    GlibFinishRender();
}

void FGBootC::GSProcess() {
    switch (GetActiveStage()) {
    case FLOW_STAGE_BOOT_BEGIN:
        flowManager.QueueTransition(FLOW_GROUP_BOOT, FLOW_STAGE_BOOT_SHOWLEGALSCREENS);
        break;
    case FLOW_STAGE_BOOT_SHOWLEGALSCREENS:
        // The front end's warning sequence queues the end.
        GSInterfaceFrame();
        FlashCountScreenWait("the boot screens", 0);
        break;
    case FLOW_STAGE_BOOT_END:
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_BRANDINGMOVIE);
        break;
    default:
        break;
    }
}

u8 FGBootC::GSTransition(s32, s32) {
    return 1;
}

void GSLoadScreenProcess(s32 group, s32 step, s32 interfaceStage) {
    const s32 begin = flowManager.GetActiveStage(group) - step;
    switch (step) {
    case 0:
        flowManager.QueueTransition(group, begin + 1);
        break;
    case 1:
        // The frame is also copied for the loading screen's texture; the
        // front end's script queues the end.
        GSInterfaceFrame();
        LLFrameBufferCopyFrame(0);
        FlashCountScreenWait("the loading screen", 0);
        break;
    case 2:
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, interfaceStage);
        break;
    default:
        break;
    }
}
