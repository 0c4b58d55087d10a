// Interface group: the spine of the game from power-on to power-off. It walks
// the legal, boot and branding screens and the main loading screen into the
// front end, hands a race to the race group and follows it, and returns
// through the front-end loading screens. Its stage lists start and stop the
// interface services; its frame services the disc, sound, music and pointer
// and draws the front end.
#include "FileIO.h"
#include "GLib.h"
#include "MovieRcmp.h"
#include "QZLLInput.h"
#include "UIGraphics.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "interface/HomeMenu.h"
#include "interface/flash.h"
#include "interface/loading.h"
#include "memorycard/MemCard.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "sound/music.h"
#include "sound/nsnd.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"

namespace {

// Drives the interface through its stages by three routes: a module list for each stage, a frame
// switch on the active stage, and a switch on the stage being entered. Each frame first services
// disc, sound, music, movie codec and pointer, then does its stage's work, which often queues the
// next stage. Loading stages close their load before they queue the stage that follows. The stage
// change is where other groups are started, stopped or moved, and where engine sound, input locks
// and the pointer are set to suit the new stage.
FlowStageT s_stages[] = {{FLOW_STAGE_INTERFACE_LEGAL, "Interface Legal(Screen)"},
                         {FLOW_STAGE_INTERFACE_BOOT, "Interface Boot"},
                         {FLOW_STAGE_INTERFACE_BRANDINGMOVIE, "Interface BrandingMovie"},
                         {FLOW_STAGE_INTERFACE_MAINLOADINGINIT, "Interface MainLoadingInit"},
                         {FLOW_STAGE_INTERFACE_MAINLOADING, "Interface MainLoading"},
                         {FLOW_STAGE_INTERFACE_FRONTEND, "Interface Frontend"},
                         {FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT, "Interface LoadingFrontendInit"},
                         {FLOW_STAGE_INTERFACE_LOADINGFRONTEND, "Interface LoadingFrontend"},
                         {FLOW_STAGE_INTERFACE_LOADINGINGAME, "Interface LoadingIngame"},
                         {FLOW_STAGE_INTERFACE_RACEWEEKEND, "Interface RaceWeekend"},
                         {FLOW_STAGE_INTERFACE_INGAME, "Interface In-game"},
                         {FLOW_STAGE_INTERFACE_PAUSE, "Interface Pause"},
                         {FLOW_STAGE_INTERFACE_ENDRACE, "Interface EndRace"},
                         {-1, nullptr}};

// The pairs are raw stage numbers, not the FLOW_STAGE_INTERFACE constants, so renumbering those
// constants means editing this table too. The pair of -1 closes it.
FlowStageTransitionT s_transitions[] = {{4, 3},   {3, 5},   {5, 6},   {6, 7},   {7, 8},   {8, 9},   {8, 10},
                                        {9, 10},  {10, 11}, {12, 14}, {13, 14}, {13, 10}, {13, 11}, {11, 12},
                                        {12, 11}, {11, 10}, {12, 10}, {11, 13}, {12, 13}, {10, 13}, {10, 14},
                                        {14, 15}, {15, 8},  {11, 14}, {-1, -1}};

// An empty list, not a null one: the stage is known but asks for no module.
FlowModuleListEntryT s_legal[] = {{nullptr}};
FlowModuleListEntryT s_boot[] = {{&FMBoot}, {nullptr}};
FlowModuleListEntryT s_branding[] = {{&FMGlib}, {&FMGlibRender}, {&FMSoundMinimal}, {&FMCamera}, {nullptr}};
FlowModuleListEntryT s_mainLoadingInit[] = {{&FMAnimTexLib}, {&FMLoadStartup}, {nullptr}};
FlowModuleListEntryT s_mainLoading[] = {{&FMQuickloadFrontend},
                                        {&FMAnimTexLib},
                                        {&FMCarResource},
                                        {&FMUserFiles},
                                        {&FMSoundMinimal},
                                        {&FMSound},
                                        {&FMMusic},
                                        {&FMSoundFrontend},
                                        {&FMAdapt},
                                        {nullptr}};
// The main loading set with FMQuickloadFrontend exchanged for FMFileCacheProcess, so the other
// eight modules are wanted on both sides of the change.
FlowModuleListEntryT s_frontend[] = {
    {&FMCarResource},   {&FMUserFiles}, {&FMSoundMinimal},     {&FMSound},      {&FMMusic},
    {&FMSoundFrontend}, {&FMAdapt},     {&FMFileCacheProcess}, {&FMAnimTexLib}, {nullptr}};
FlowModuleListEntryT s_loadingInGame[] = {{&FMQuickloadInGame}, {&FMAnimTexLib},   {&FMCarResource},
                                          {&FMUserFiles},       {&FMSoundMinimal}, {&FMSound},
                                          {&FMMusic},           {&FMAdaptInGame},  {nullptr}};
// The in-game set plus FMUSBKeyboard.
FlowModuleListEntryT s_raceWeekend[] = {{&FMCarResource},  {&FMUserFiles},   {&FMAnimTexLib},
                                        {&FMSoundMinimal}, {&FMSound},       {&FMMusic},
                                        {&FMAdaptInGame},  {&FMUSBKeyboard}, {nullptr}};
FlowModuleListEntryT s_inGame[] = {{&FMCarResource}, {&FMUserFiles},  {&FMSoundMinimal}, {&FMSound},
                                   {&FMMusic},       {&FMAnimTexLib}, {&FMAdaptInGame},  {nullptr}};
// Names neither FMAdapt nor FMAdaptInGame; FMLoadFrontend stands here between the in-game lists
// and the front-end ones.
FlowModuleListEntryT s_loadingFrontendInit[] = {{&FMCarResource},  {&FMUserFiles}, {&FMAnimTexLib},
                                                {&FMSoundMinimal}, {&FMSound},     {&FMMusic},
                                                {&FMLoadFrontend}, {nullptr}};
// Holds the same modules as s_mainLoading in another order, so a return from a race loads the
// front end with the set used at start-up.
FlowModuleListEntryT s_loadingFrontend[] = {
    {&FMQuickloadFrontend}, {&FMCarResource}, {&FMUserFiles},  {&FMSoundMinimal}, {&FMSound}, {&FMMusic},
    {&FMSoundFrontend},     {&FMAdapt},       {&FMAnimTexLib}, {nullptr}};

// The interface stage whose frame draws the front end.
void FrontEndFrame(void) {
    // Closes a load that is no longer running but not yet complete. Completion is tested again on
    // the next line, so a load that completes here can draw in this same frame.
    if (!LoadingIsLoading() && !LoadingIsComplete()) LoadingEndLoad();
    if (!LoadingIsComplete()) return;
    UIGLibraryProcess(UIGLibraryGetGlobal(UIGLIBRARY_GLOBAL_1));
    if (HomeMenu::sInstance) HomeMenu::sInstance->EnableHomeMenu(1);
    // The Home Button menu draws itself while it shows.
    if (HomeMenu::IsActive()) return;
    // Comes after the Home Button menu test, so this clock update is skipped while that menu
    // shows.
    TIMEUpdate();
    GSInterfaceFrame();
}

} // namespace

GS_FLOW_GROUP_TABLES(FGInterfaceC, "Interface_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGInterfaceC::GSGetStageModuleList(s32 stageId) const {
    // In-game, pause and end-race share one list, so moving between them asks for no module
    // change. A stage with no case gets a null list.
    switch (stageId) {
    case FLOW_STAGE_INTERFACE_LEGAL:
        return s_legal;
    case FLOW_STAGE_INTERFACE_BOOT:
        return s_boot;
    case FLOW_STAGE_INTERFACE_BRANDINGMOVIE:
        return s_branding;
    case FLOW_STAGE_INTERFACE_MAINLOADINGINIT:
        return s_mainLoadingInit;
    case FLOW_STAGE_INTERFACE_MAINLOADING:
        return s_mainLoading;
    case FLOW_STAGE_INTERFACE_FRONTEND:
        return s_frontend;
    case FLOW_STAGE_INTERFACE_LOADINGINGAME:
        return s_loadingInGame;
    case FLOW_STAGE_INTERFACE_RACEWEEKEND:
        return s_raceWeekend;
    case FLOW_STAGE_INTERFACE_INGAME:
    case FLOW_STAGE_INTERFACE_PAUSE:
    case FLOW_STAGE_INTERFACE_ENDRACE:
        return s_inGame;
    case FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT:
        return s_loadingFrontendInit;
    case FLOW_STAGE_INTERFACE_LOADINGFRONTEND:
        return s_loadingFrontend;
    default:
        return nullptr;
    }
}

void FGInterfaceC::TransitionStartCallback(s32) const {}

// Does the shared services first, then one step for the active stage. Stages without a case, such
// as boot and the two loading init stages, get the services alone.
void FGInterfaceC::GSProcess() {
    // Returns only once no disc error is pending.
    FileAsyncCheckError();
    NSndProcess();
    MusicProcess();
    // Stands before the switch, so the codec is installed by the time the branding stage plays its
    // movie.
    MovieRcmpInstallVP6Codec(RCMP::VP6_CODEC_create);
    if (QZLLInputIsDpdRequestedOn())
        QZLLTurnOnDpdAllControllers();
    else
        QZLLTurnOffDpdAllControllers();
    switch (GetActiveStage()) {
    case FLOW_STAGE_INTERFACE_LEGAL:
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_BOOT);
        break;
    case FLOW_STAGE_INTERFACE_BRANDINGMOVIE:
        // The first argument is 1 only when the widescreen mode is exactly 1; any other mode gives
        // 0.
        PlayMovie(GlibGetWidescreenMode() == 1 ? 1 : 0, "Movies.dat", 0);
        LoadingBeginLoad(LOADING_COLDBOOT);
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_MAINLOADINGINIT);
        break;
    case FLOW_STAGE_INTERFACE_MAINLOADING:
        LoadingEndLoad();
        // Queued ahead of the front end because the full initialisation brings in FMHomeMenu and
        // the database constants.
        flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_FULLINIT);
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_FRONTEND);
        break;
    case FLOW_STAGE_INTERFACE_FRONTEND:
        FrontEndFrame();
        break;
    case FLOW_STAGE_INTERFACE_LOADINGINGAME:
        // Acts only when the load has stopped and is not yet marked complete. While it is still
        // loading the stage just waits.
        if (!LoadingIsLoading() && !LoadingIsComplete()) {
            LoadingEndLoad();
            flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_RACEWEEKEND);
        }
        break;
    case FLOW_STAGE_INTERFACE_PAUSE:
        MemCardProcessMessages();
        break;
    case FLOW_STAGE_INTERFACE_LOADINGFRONTEND:
        LoadingEndLoad();
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_FRONTEND);
        break;
    default:
        break;
    }
}

// Undoes what the old stage set, moves the other groups, then sets up the new stage. The order
// matters where both sides touch the same setting, as with the pointer.
u8 FGInterfaceC::GSTransition(s32 fromStageId, s32 toStageId) {
    // Only records the request; GSProcess reads it every frame and switches the controllers.
    // Entering the in-game stage withdraws it further down.
    if (fromStageId == FLOW_STAGE_INTERFACE_INGAME) QZLLInputRequestDpdOn(1);
    if (toStageId == FLOW_STAGE_INTERFACE_RACEWEEKEND) {
        NSndEngineMute(1);
        NSndAIEngineMute(1);
        // Online games get no theme music here.
        if (!GameIsOnline()) NSndFXStartThemeMusic();
    }
    if (fromStageId == FLOW_STAGE_INTERFACE_RACEWEEKEND) NSndFXStopThemeMusic();
    // Only these two origins start the race group; reaching the in-game loading stage from
    // elsewhere leaves the group as it is.
    if (toStageId == FLOW_STAGE_INTERFACE_LOADINGINGAME &&
        (fromStageId == FLOW_STAGE_INTERFACE_MAINLOADINGINIT ||
         fromStageId == FLOW_STAGE_INTERFACE_FRONTEND)) {
        flowManager.StartGroup(FLOW_GROUP_RACE, -1);
    } else if (toStageId == FLOW_STAGE_INTERFACE_LOADINGFRONTEND) {
        if (flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE)) flowManager.StopGroup(FLOW_GROUP_QUICKRACE);
        // The season is tested first: if both groups were started, only the season would go to its
        // management stage.
        if (flowManager.IsGroupStarted(FLOW_GROUP_SEASON))
            flowManager.QueueTransition(FLOW_GROUP_SEASON, FLOW_STAGE_SEASON_MANAGEMENT);
        else if (flowManager.IsGroupStarted(FLOW_GROUP_CAREER))
            flowManager.QueueTransition(FLOW_GROUP_CAREER, FLOW_STAGE_CAREER_MANAGEMENT);
    } else if (fromStageId == FLOW_STAGE_INTERFACE_LOADINGFRONTEND &&
               toStageId == FLOW_STAGE_INTERFACE_FRONTEND &&
               flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE)) {
        // Speedzone waits for the front end itself, whereas season and career are moved when its
        // loading starts.
        flowManager.QueueTransition(FLOW_GROUP_SPEEDZONE, FLOW_STAGE_SPEEDZONE_SETUP);
    }
    switch (toStageId) {
    case FLOW_STAGE_INTERFACE_FRONTEND:
        InputMgrRefreshModes();
        PlaylistMgrGetCurrentPlaylist(true);
        InputMgrUnLockDevices();
        break;
    case FLOW_STAGE_INTERFACE_LOADINGFRONTEND:
        InputMgrUnLockDevices();
        break;
    case FLOW_STAGE_INTERFACE_RACEWEEKEND:
    case FLOW_STAGE_INTERFACE_ENDRACE:
        NSndEngineMute(1);
        NSndAIEngineMute(1);
        break;
    case FLOW_STAGE_INTERFACE_INGAME:
        QZLLInputRequestDpdOn(0);
        InputMgrLockDevices();
        // Reverses the mute set on entering the race weekend or end-race stage; the engine sound
        // is also resumed, not just made audible.
        NSndEngineMute(0);
        NSndEngineResume();
        NSndAIEngineMute(0);
        MusicEnable(true);
        break;
    default:
        break;
    }
    // Runs after the locks above have changed, so the modes are worked out from the new state,
    // whichever stage was entered.
    InputMgrRefreshModes();
    return 1;
}
