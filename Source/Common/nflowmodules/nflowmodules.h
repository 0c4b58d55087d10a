// The game's flow modules: one class and one global object per service,
// started and stopped by the flow framework as stages need them. Modules of
// services not built yet are added with those services.
#pragma once

#include <array>

#include "nflowman/gsflowman.h"

namespace Zo::Allocator {
// FlowModulePeripheralC holds only a pointer to this type, so a forward declaration is enough
// here. A file that calls through that pointer must include the full definition.
class ICoreAllocator;
}

// Opens with public:, so whatever a class declares after it, such as GSReset or m_pAllocator, is
// public too. The source file of a module writes GSStart and GSStop by hand and gets the two list
// functions and the name function from GS_FLOW_MODULE or GS_FLOW_MODULE_EXCLUDING; writing one of
// those three by hand as well would define it twice.
#define GS_FLOW_MODULE_MEMBERS                                                                               \
  public:                                                                                                    \
    u8 GSStart() override;                                                                                   \
    u8 GSStop() override;                                                                                    \
    FlowModuleListEntryT* GSGetDependencyList() const override;                                              \
    FlowModuleListEntryT* GSGetAntiDependencyList() const override;                                          \
    const char* GSGetModuleName() const override;

// A module list of the given modules, terminated.
template <typename... M>
constexpr std::array<FlowModuleListEntryT, sizeof...(M) + 1> GSModuleList(M*... modules) {
    // The outer braces make the std::array and the array inside it, each module gets one entry,
    // and the null entry ends the list for a reader that has no size. Three modules, as for
    // FMDemoCamera, give four entries. No modules give one null entry, so GSGetDependencyList
    // returns a pointer to an empty list and not null. Only addresses are stored, so a list may
    // name objects of other files whose constructors have not run yet.
    return {{{modules}..., {nullptr}}};
}

// The object, its display name and its dependency list (none: empty), with
// no anti-dependencies.
#define GS_FLOW_MODULE(Cls, Obj, Name, ...)                                                                  \
    static std::array Obj##_Dependencies = GSModuleList(__VA_ARGS__);                                        \
    FlowModuleListEntryT* Cls::GSGetDependencyList() const {                                                 \
        return Obj##_Dependencies.data();                                                                    \
    }                                                                                                        \
    FlowModuleListEntryT* Cls::GSGetAntiDependencyList() const {                                             \
        return nullptr;                                                                                      \
    }                                                                                                        \
    const char* Cls::GSGetModuleName() const {                                                               \
        return Name;                                                                                         \
    }                                                                                                        \
    Cls Obj;

// The pattern for the classes below: derive from GSFlowModuleC to get its shared hooks, then
// declare the one object extern. Other modules put the address of that object in their lists, so a
// dependency is on the object and not on the class. A new module needs its declaration here and a
// definition of its object in exactly one source file, which the GS_FLOW_MODULE macros supply.
class FlowModuleAIC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAIC FMAI;

// As GS_FLOW_MODULE, with the modules that may not run beside it (an array
// made with GSModuleList).
#define GS_FLOW_MODULE_EXCLUDING(Cls, Obj, Name, Anti, ...)                                                  \
    static std::array Obj##_Dependencies = GSModuleList(__VA_ARGS__);                                        \
    FlowModuleListEntryT* Cls::GSGetDependencyList() const {                                                 \
        return Obj##_Dependencies.data();                                                                    \
    }                                                                                                        \
    FlowModuleListEntryT* Cls::GSGetAntiDependencyList() const {                                             \
        return Anti.data();                                                                                  \
    }                                                                                                        \
    const char* Cls::GSGetModuleName() const {                                                               \
        return Name;                                                                                         \
    }                                                                                                        \
    Cls Obj;

class FlowModuleAnimC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAnimC FMAnim;
class FlowModuleAnimTexLibC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAnimTexLibC FMAnimTexLib;
class FlowModuleBodyDamageC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleBodyDamageC FMBodyDamage;
// Keeps the race car data, car skin and driver skin files open from start to stop. FMCarResourceFE
// opens a different set of files, and neither module lists the other as a dependency or as an
// anti-dependency.
class FlowModuleCarResourceC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleCarResourceC FMCarResource;
class FlowModuleCareerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleCareerC FMCareer;
class FlowModuleChampionshipC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleChampionshipC FMChampionship;
// GSStart can return 0: when the primary database does not load, it reports the reason and leaves
// before the copy tables are filled. A module that reads the database should list FMDB, as
// FMDBConst does, so that it is not started ahead of its tables.
class FlowModuleDBC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDBC FMDB;
// Its list names FMDB and FMSort only; the need for FMResource comes through FMDB.
class FlowModuleDBConstC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDBConstC FMDBConst;
class FlowModuleDMAC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDMAC FMDMA;
class FlowModuleDMAMemC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDMAMemC FMDMAMem;
class FlowModuleDMAResizeFEToRaceC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDMAResizeFEToRaceC FMDMAResizeFEToRace;
class FlowModuleDMAResizeRaceToFEC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDMAResizeRaceToFEC FMDMAResizeRaceToFE;
class FlowModuleDebugC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDebugC FMDebug;
class FlowModuleDMShadowC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDMShadowC FMDMShadow;
// Holds one resource file open. The module keeps no count of users, and GSStop closes the file at
// once, so a module that reads from it should list FMEffectResource as a dependency.
class FlowModuleEffectResourceC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleEffectResourceC FMEffectResource;
class FlowModuleEnvMgrC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleEnvMgrC FMEnvMgr;
class FlowModuleEventManagerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleEventManagerC FMEventManager;
class FlowModuleEventQueueC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleEventQueueC FMEventQueue;
class FlowModuleFileCacheC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleFileCacheC FMFileCache;
class FlowModuleFileCacheProcessC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleFileCacheProcessC FMFileCacheProcess;
class FlowModuleFileIOC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleFileIOC FMFileIO;
class FlowModuleHomeMenuC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleHomeMenuC FMHomeMenu;
class FlowModuleFontC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleFontC FMFont;
class FlowModuleGameManagerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleGameManagerC FMGameManager;
class FlowModuleGameSettingsC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleGameSettingsC FMGameSettings;
class FlowModuleGlibC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleGlibC FMGlib;
class FlowModuleGlibRenderC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleGlibRenderC FMGlibRender;
// Has a GSReset of its own, as FlowModuleTeamManagerC does, but the two differ: this one repeats
// part of the set-up in place, while the team manager's goes through a stop and a start. It is
// declared without override, so call it on FMLogicalCar itself.
class FlowModuleLogicalCarC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
    // Re-runs the cars' physics start and per-car set-up for a race entered
    // again; nothing while the module is stopped.
    u8 GSReset();
};
extern FlowModuleLogicalCarC FMLogicalCar;
// FMDemoCameraVpt lists this module together with FMPhysicalTrack. FMDemoCamera names neither of
// them, only FMRenderTrack, so the need for these two comes in with the viewport and not with the
// director.
class FlowModuleLogicalTrackC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleLogicalTrackC FMLogicalTrack;
class FlowModuleMathC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMathC FMMath;
class FlowModuleMatrixC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMatrixC FMMatrix;
class FlowModuleMemoryCardC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMemoryCardC FMMemoryCard;
class FlowModuleMotionObjC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMotionObjC FMMotionObj;
// The one dependency of FMCamera. The demo camera modules all list FMCamera and so reach this
// module through it.
class FlowModuleObjectC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleObjectC FMObject;
class FlowModuleOscilloscopeC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleOscilloscopeC FMOscilloscope;
// The one class here with a data member. m_pAllocator begins as null, so it must not be used
// before it has been given an allocator. Other modules keep their state in file-level variables,
// as FMDemoCameraVpt does with its viewport.
class FlowModulePeripheralC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
    Zo::Allocator::ICoreAllocator* m_pAllocator = nullptr;
};
extern FlowModulePeripheralC FMPeripheral;
class FlowModulePhysicalTrackC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModulePhysicalTrackC FMPhysicalTrack;
// Other code sees this module as a plain FlowModuleC, so anything added to this class is out of
// reach through FMPhysics without a cast. Its address still fits in a GSModuleList. Because
// FMPhysics is a reference, the GS_FLOW_MODULE macros cannot take it as their object name: they
// would declare the same name again as a FlowModulePhysicsC.
class FlowModulePhysicsC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
// The physics module is reached through a reference the race manager also reads.
extern FlowModuleC& FMPhysics;
class FlowModulePitManagerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModulePitManagerC FMPitManager;
class FlowModulePlayerManagerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModulePlayerManagerC FMPlayerManager;
class FlowModuleProfileC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleProfileC FMProfile;
class FlowModuleQuickRaceC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleQuickRaceC FMQuickRace;
class FlowModuleQuickloadFrontendC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleQuickloadFrontendC FMQuickloadFrontend;
class FlowModuleQuickloadInGameC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleQuickloadInGameC FMQuickloadInGame;
class FlowModuleRaceCameraFlyThrough : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRaceCameraFlyThrough FMRaceCameraFlyThrough;
class FlowModuleRaceManagerDebrisC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRaceManagerDebrisC FMRaceManagerDebris;
class FlowModuleRaceManagerSysC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRaceManagerSysC FMRaceManagerSys;
class FlowModuleRaceMonitorC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRaceMonitorC FMRaceMonitor;
class FlowModuleRacePreGreenC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRacePreGreenC FMRacePreGreen;
class FlowModuleRandC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRandC FMRand;
// A direct dependency of FMDemoCamera, and through it an indirect one of FMDemoCameraVpt and
// FMDemoCameraEnable.
class FlowModuleRenderTrackC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRenderTrackC FMRenderTrack;
class FlowModuleRenderSkyC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRenderSkyC FMRenderSky;
class FlowModuleMotionBlurC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMotionBlurC FMMotionBlur;
class FlowModuleBloomC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleBloomC FMBloom;
class FlowModuleHeatShimmerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleHeatShimmerC FMHeatShimmer;
class FlowModuleSpeedFXC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSpeedFXC FMSpeedFX;
class FlowModuleSwapObjC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSwapObjC FMSwapObj;
class FlowModulePitBnrC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModulePitBnrC FMPitBnr;
// Every pit stall on, then each run no racer uses off.
void _NMPitBnr_TurnOffInappropriatePits(void);
class FlowModuleCustomPitBnrC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleCustomPitBnrC FMCustomPitBnr;
// FMCarResource, FMCarResourceFE, FMDB and FMEffectResource list this module directly, and
// FMDBConst reaches it through FMDB. The resource modules among them still call the resource
// manager in GSStop to close their files, so this module has to stay started until they have
// stopped.
class FlowModuleResourceC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleResourceC FMResource;
class FlowModuleSeasonC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSeasonC FMSeason;
class FlowModuleSeasonStatMgrC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSeasonStatMgrC FMSeasonStatMgr;
class FlowModuleShareDraftC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleShareDraftC FMShareDraft;
class FlowModuleSharedMemC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSharedMemC FMSharedMem;
class FlowModuleSharedMemAnimSoundC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSharedMemAnimSoundC FMSharedMemAnimSound;
class FlowModuleSimpleObjectC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSimpleObjectC FMSimpleObject;
// FMDBConst lists it beside FMDB, so a change to what this module offers after its start can
// affect the set-up of the database constants.
class FlowModuleSortC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSortC FMSort;
class FlowModuleStatMgrC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleStatMgrC FMStatMgr;
class FlowModuleStylePointManagerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleStylePointManagerC FMStylePointManager;
class FlowModuleStylePointMonitorC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleStylePointMonitorC FMStylePointMonitor;
// GSReset takes the module down and up again, so whatever GSStop releases is gone afterwards; do
// not keep pointers to such data across the call. On a stopped module it starts nothing, so it
// cannot stand in for GSStart.
class FlowModuleTeamManagerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
    // Stops and starts the module again; nothing while it is stopped.
    u8 GSReset();
};
extern FlowModuleTeamManagerC FMTeamManager;
class FlowModuleTextureC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleTextureC FMTexture;
class FlowModuleTimeC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleTimeC FMTime;
class FlowModuleUSBKeyboardC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleUSBKeyboardC FMUSBKeyboard;
class FlowModuleUserFilesC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleUserFilesC FMUserFiles;
class FlowModuleVRAMC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleVRAMC FMVRAM;
// GSStart keeps the alignment that DSSetAlignment returns and sets it again after CamInit, so the
// 16 applies to the camera library's set-up alone and does not leak into later work. CAMTYPE_NUM
// and CamType_CameraList are passed as a pair, so a new camera kind must keep the count and the
// list in step.
class FlowModuleCameraC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleCameraC FMCamera;
// Needs no viewport: FMDemoCameraVpt lists this module, not the other way round. The chain runs
// FMCamera, FMDemoCamera, FMDemoCameraVpt, FMDemoCameraEnable, and adding either of the last two
// to this module's list would close it into a circle.
class FlowModuleDemoCameraC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDemoCameraC FMDemoCamera;
// Does its work once, in GSStart; GSStop has nothing to undo. The order of the steps matters: the
// first car is forced as the target, the previous camera is invalidated and CAMDEMO_NO_CAMERA is
// forced, and only then does CamGameProcess run, so that its frame is worked out from the new
// target. It fetches the camera of VIEWPORT_TYPE_FULL, which FMDemoCameraVpt starts, hence that
// dependency.
class FlowModuleDemoCameraEnableC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDemoCameraEnableC FMDemoCameraEnable;
// Changes a setting it does not own, the far plane of the game cameras, and puts the earlier value
// back when it stops. A far plane set by other code while this module runs is therefore
// overwritten at that point.
class FlowModuleDemoCameraVptC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleDemoCameraVptC FMDemoCameraVpt;
// FMDemoCameraVpt names this module as the one it may not run beside, so going from one to the
// other needs a stop in between. If this module is ever split, each new part that must not meet
// the demo viewport has to be added to FMDemoCameraVpt_AntiDependencies.
class FlowModuleRaceVptC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRaceVptC FMRaceVpt;
class FlowModuleViewportC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleViewportC FMViewport;

// The sound modules.
class FlowModuleSoundMinimalC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundMinimalC FMSoundMinimal;
class FlowModuleSoundC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundC FMSound;
class FlowModuleMusicC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMusicC FMMusic;
class FlowModuleSoundFrontendC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundFrontendC FMSoundFrontend;
class FlowModuleSoundDataC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundDataC FMSoundData;
class FlowModuleSoundOnlineC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundOnlineC FMSoundOnline;
class FlowModuleSoundGameC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundGameC FMSoundGame;
class FlowModuleSoundCollisionC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundCollisionC FMSoundCollision;
class FlowModuleSoundDamageC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundDamageC FMSoundDamage;
class FlowModuleSoundDebrisC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundDebrisC FMSoundDebris;
class FlowModuleSoundDriverVoiceoverC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundDriverVoiceoverC FMSoundDriverVoiceover;
class FlowModuleSoundEffectsC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundEffectsC FMSoundEffects;
class FlowModuleSoundEngineC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundEngineC FMSoundEngine;
class FlowModuleSoundScrapesC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundScrapesC FMSoundScrapes;
class FlowModuleSoundTiresC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundTiresC FMSoundTires;
class FlowModuleSoundWindC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundWindC FMSoundWind;
class FlowModuleSoundSwapCrashC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundSwapCrashC FMSoundSwapCrash;
class FlowModuleSoundSwapPreRaceC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleSoundSwapPreRaceC FMSoundSwapPreRace;
// The interface: the movie runtime's host in each mode, the boot and loading
// groups, the message listener and the front-end car resources.
class FlowModuleAdaptC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAdaptC FMAdapt;
class FlowModuleAdaptBootC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAdaptBootC FMAdaptBoot;
class FlowModuleAdaptInGameC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAdaptInGameC FMAdaptInGame;
class FlowModuleAdaptLoadFrontendC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAdaptLoadFrontendC FMAdaptLoadFrontend;
class FlowModuleAdaptLoadStartupC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleAdaptLoadStartupC FMAdaptLoadStartup;
class FlowModuleBootC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleBootC FMBoot;
class FlowModuleLoadFrontendC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleLoadFrontendC FMLoadFrontend;
class FlowModuleLoadStartupC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleLoadStartupC FMLoadStartup;
class FlowModuleUIListenerC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleUIListenerC FMUIListener;
class FlowModuleMemoryCardTorvikC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMemoryCardTorvikC FMMemoryCardTorvik;
// The front end's counterpart to FMCarResource. Besides opening its files it brings up two
// managers, so a stage that needs the car parts or front-end skins depends on this module and not
// just on the files.
class FlowModuleCarResourceFEC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleCarResourceFEC FMCarResourceFE;
class FlowModuleBakingFactoryC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleBakingFactoryC FMBakingFactory;
class FlowModuleUISCarObjC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleUISCarObjC FMUISCarObj;
class FlowModuleRenderCarC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRenderCarC FMRenderCar;
class FlowModuleRenderLogicalCarC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleRenderLogicalCarC FMRenderLogicalCar;
class FlowModuleCarShadowC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleCarShadowC FMCarShadow;
class FlowModuleParticleSysC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleParticleSysC FMParticleSys;
class FlowModuleMarksC : public GSFlowModuleC {
    GS_FLOW_MODULE_MEMBERS
};
extern FlowModuleMarksC FMMarks;

#undef GS_FLOW_MODULE_MEMBERS

// The race types without a start: practice and the last practice.
bool NMRaceTypeIsPractice(void);
