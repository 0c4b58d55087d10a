// Main group: the engine and data services, up from start-up to shut-down;
// the full initialisation adds the database constants and the game events.
#include "FileIO.h"
#include "interface/HomeMenu.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

namespace {

FlowStageT s_stages[] = {{FLOW_STAGE_MAIN, "Main Stage"},
                         {FLOW_STAGE_MAIN_FULLINIT, "Full Init Stage"},
                         {FLOW_STAGE_MAIN_HOMEMENU, "Home Menu"},
                         {-1, nullptr}};

FlowStageTransitionT s_transitions[] = {{FLOW_STAGE_MAIN, FLOW_STAGE_MAIN_FULLINIT},
                                        {FLOW_STAGE_MAIN_FULLINIT, FLOW_STAGE_MAIN_HOMEMENU},
                                        {FLOW_STAGE_MAIN_HOMEMENU, FLOW_STAGE_MAIN_FULLINIT},
                                        {-1, -1}};

#define MAIN_MODULES                                                                                         \
    {&FMFileIO}, {&FMMath}, {&FMMatrix}, {&FMObject}, {&FMPeripheral}, {&FMResource}, {&FMFont}, {&FMGlib},  \
        {&FMGlibRender}, {&FMViewport}, {&FMFileCache}, {&FMSort}, {&FMVRAM}, {&FMRand}, {&FMTexture}, {&FMMemoryCard}, {     \
        &FMDB                                                                                                \
    }

FlowModuleListEntryT s_mainModules[] = {MAIN_MODULES, {nullptr}};
// Stages 1 and 2 share one list: the Home Button menu starts no module.
FlowModuleListEntryT s_fullInitModules[] = {
    MAIN_MODULES, {&FMDBConst}, {&FMEventManager}, {&FMHomeMenu}, {nullptr}};

} // namespace

GS_FLOW_GROUP_TABLES(FGMainC, "Main Group", s_stages, s_transitions)

FlowModuleListEntryT* FGMainC::GSGetStageModuleList(s32 stageId) const {
    switch (stageId) {
    case FLOW_STAGE_MAIN:
        return s_mainModules;
    case FLOW_STAGE_MAIN_FULLINIT:
    case FLOW_STAGE_MAIN_HOMEMENU:
        return s_fullInitModules;
    default:
        return nullptr;
    }
}

void FGMainC::GSProcess() {
    // Returns only while no disc error is pending.
    FileAsyncCheckError();
    if (GetActiveStage() == FLOW_STAGE_MAIN_HOMEMENU && HomeMenu::sInstance)
        HomeMenu::sInstance->DrawHomeMenu();
}

u8 FGMainC::GSTransition(s32, s32) {
    return 1;
}
