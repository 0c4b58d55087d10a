// The interface group and its modules: the walk from power-on to the front
// end and into a race and back, each stage's modules started and stopped in
// order, its frame work and its transition work, one host mode at a time,
// the retrace callback off while a loading host runs, and the boot and
// loading groups living exactly as long as their stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "GLib.h"
#include "createacar/BakeableCar.h"
#include "createacar/CustomCarMem.h"
#include "interface/HUDManager.h"
#include "interface/HomeMenu.h"
#include "llcustomcar_double.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "racedoubles.h"
#include "support.h"

namespace {

class InterfaceFlow : public testing::Test {
  protected:
    void SetUp() override {
        gf::D().loadingComplete = 0;
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_INTERFACE, -1), 1);
        EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_LEGAL);
    }
    void TearDown() override {
        g_RaceLogHook = nullptr;
        for (s32 g : {FLOW_GROUP_RACE, FLOW_GROUP_INTERFACE})
            if (flowManager.IsGroupStarted(g)) flowManager.StopGroup(g);
        gf::D().loadingComplete = 0;
    }
    // Queues the interface into a stage and runs a flow frame: the trace and
    // the doubles' log hold what the change and the frame did.
    void Enter(s32 stage) {
        gf::Trace().clear();
        RaceDoubleLog().clear();
        ASSERT_EQ(flowManager.QueueTransition(FLOW_GROUP_INTERFACE, stage), 1) << stage;
        flowManager.Process();
        ASSERT_EQ(flowManager.GetActiveStage(FLOW_GROUP_INTERFACE), stage);
    }
    // One frame's work of the active stage, with the log it leaves.
    std::vector<std::string> Frame() {
        RaceDoubleLog().clear();
        flowManager.GetGroup(FLOW_GROUP_INTERFACE)->GSProcess();
        return RaceDoubleLog();
    }
    static std::vector<std::string> Without(std::vector<std::string> log, const std::string& prefix) {
        log.erase(std::remove_if(log.begin(), log.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
                  log.end());
        return log;
    }
    static bool Retrace() {
        const bool on = GlibEnableVIRetraceCallback(true);
        GlibEnableVIRetraceCallback(on);
        return on;
    }
    // From now on, whether the in-game display's files were open as each
    // line was last logged: where the display starts and ends among the
    // interface's calls.
    void WatchHud() {
        g_RaceLogHook = [this](const std::string& l) {
            hudUpAt[l] = HUDManager::GetInstance()->textureFile != nullptr;
        };
    }
    std::string HudAt(const std::string& line) const {
        const auto it = hudUpAt.find(line);
        return it == hudUpAt.end() ? "not logged" : (it->second ? "up" : "down");
    }
    std::map<std::string, bool> hudUpAt;
    // Where a line stands in the trace (its size when absent).
    static size_t At(const std::string& line) {
        const auto& t = gf::Trace();
        return size_t(std::find(t.begin(), t.end(), line) - t.begin());
    }
};

} // namespace

// Whether the lines appear in the log in this order (others between).
bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& l : log)
        if (at < lines.size() && l == lines[at]) at++;
    return at == lines.size();
}

TEST_F(InterfaceFlow, PowerOnWalksTheBootAndLoadingScreensIntoTheFrontEnd) {
    // The legal stage lists no module: the first frame only queues the boot.
    EXPECT_EQ(Without(Frame(), "MusicProcess"), std::vector<std::string>{"NSndProcess()"});
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_BOOT);
    gf::Trace().clear();
    RaceDoubleLog().clear();
    flowManager.Process();
    // Boot: the boot host, then the boot group over it.
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_BOOT));
    EXPECT_LT(At("start AdaptBoot"), At("start Boot"));
    EXPECT_TRUE(InOrder(RaceDoubleLog(), {"FlashStart(0)", "FlashLoad(boot, _level0)"}));

    // The warning screens' script ends the boot group, which hands on to the
    // branding movie; leaving the boot stage stops the boot group.
    flowManager.QueueTransition(FLOW_GROUP_BOOT, FLOW_STAGE_BOOT_END);
    gf::Trace().clear();
    RaceDoubleLog().clear();
    flowManager.Process(); // boot end: queues the branding movie
    flowManager.Process(); // branding: the movie, then the main loading screen
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_BRANDINGMOVIE);
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_BOOT));
    EXPECT_EQ(gf::TraceOf("stop AdaptBoot").size(), 1u) << "counted by the stage and the group, stopped once";
    EXPECT_TRUE(
        InOrder(RaceDoubleLog(), {"FlashStop(0)", "PlayMovie(0, 0) Movies.dat", "LoadingBeginLoad(1)"}));

    // Main loading init: the start-up loading host with the retrace off;
    // its group runs the loading screen and hands on to main loading.
    gf::Trace().clear();
    RaceDoubleLog().clear();
    flowManager.Process();
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_MAINLOADINGINIT);
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_LOAD_STARTUP));
    EXPECT_FALSE(Retrace()) << "the loading host draws the screen itself";
    EXPECT_TRUE(InOrder(RaceDoubleLog(), {"FlashStart(1)", "FlashLoad(loadstartup, _level0)"}));
    flowManager.QueueTransition(FLOW_GROUP_LOAD_STARTUP, FLOW_STAGE_LOAD_STARTUP_END);
    for (int i = 0;
         i < 3 && flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) != FLOW_STAGE_INTERFACE_MAINLOADING; i++)
        flowManager.Process();

    // Main loading: the old host stops before the front end's starts.
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_MAINLOADING);
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_LOAD_STARTUP));
    EXPECT_LT(At("stop AdaptLoadStartup"), At("start Adapt"));
    EXPECT_TRUE(Retrace());
    EXPECT_TRUE(
        InOrder(RaceDoubleLog(),
                {"FlashStop(1)", "FlashStart(3)", "FlashSetLibrary(1, DRIVER_PICTURES.DAT, 1)",
                 "FlashSetLibrary(2, TRACK_PICTURES.DAT, 1)", "FlashSetLibrary(3, DRIVER_HEADS.DAT, 0)",
                 "FlashSetLibrary(4, TROPHY_PICTURES.DAT, 0)", "FlashSetLibrary(5, DRIVER_BODIES.DAT, 0)",
                 "FlashLoad(main, _level0)", "LoadingEndLoad()"}));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_MAIN), FLOW_STAGE_MAIN_FULLINIT);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_FRONTEND);
    gf::Trace().clear();
    flowManager.Process();

    // Front end: the host carries over; the frame allows the Home Button
    // menu (started with the main group's full initialisation) and draws
    // unless the menu shows.
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_FRONTEND);
    EXPECT_TRUE(gf::TraceOf("start Adapt").empty() && gf::TraceOf("stop Adapt").empty());
    HomeMenu* menu = HomeMenu::sInstance;
    ASSERT_NE(menu, nullptr);
    menu->EnableHomeMenu(0);
    EXPECT_EQ(Without(Without(Frame(), "MusicProcess"), "NSndProcess"),
              std::vector<std::string>{"FlashProcess(16)"});
    EXPECT_EQ(menu->EnableHomeMenu(1), 1);
    menu->mIsActive = 1;
    EXPECT_TRUE(Without(Without(Frame(), "MusicProcess"), "NSndProcess").empty());
    menu->mIsActive = 0;
    flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN);
    flowManager.Process();
}

// Loading in game starts the race group when entered from the front end or,
// though no listed transition leads there, from main loading init; entered
// from elsewhere it does not.
TEST_F(InterfaceFlow, LoadingInGameStartsTheRaceFromTheFrontEndOrMainLoadingInit) {
    const struct {
        s32 from;
        bool starts;
    } cases[] = {{FLOW_STAGE_INTERFACE_MAINLOADINGINIT, true},
                 {FLOW_STAGE_INTERFACE_FRONTEND, true},
                 {FLOW_STAGE_INTERFACE_LOADINGFRONTEND, false}};
    for (const auto& c : cases) {
        flowManager.StopGroup(FLOW_GROUP_INTERFACE);
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_INTERFACE, c.from), 1) << c.from;
        Enter(FLOW_STAGE_INTERFACE_LOADINGINGAME);
        EXPECT_EQ(flowManager.IsGroupStarted(FLOW_GROUP_RACE), c.starts) << c.from;
        if (flowManager.IsGroupStarted(FLOW_GROUP_RACE)) flowManager.StopGroup(FLOW_GROUP_RACE);
    }
}

TEST_F(InterfaceFlow, TheRaceStagesBringTheRaceGroupMusicAndEnginesAlong) {
    flowManager.StopGroup(FLOW_GROUP_INTERFACE);
    gf::Trace().clear();
    ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_FRONTEND), 1);
    EXPECT_EQ(gf::TraceOf("start Adapt").size(), 1u);
    gf::D().loadingComplete = 1;
    WatchHud();
    Enter(FLOW_STAGE_INTERFACE_LOADINGINGAME);
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_RACE)) << "entering 9 from 8 starts the race";
    // The race's own frames are the race group's tests.
    flowManager.StopGroup(FLOW_GROUP_RACE);
    EXPECT_LT(At("stop Adapt"), At("start AdaptInGame"));
    EXPECT_TRUE(InOrder(RaceDoubleLog(), {"FlashStart(4)", "FlashSetLibrary(1, DRIVER_PICTURES.DAT, 0)",
                                          "FlashSetLibrary(3, DRIVER_HEADS.DAT, 0)",
                                          "FlashLoad(game, _level0)", "TransitionInit()"}));
    // The in-game display starts last, its files from the disc.
    EXPECT_EQ(HudAt("TransitionInit()"), "down");
    EXPECT_NE(HUDManager::GetInstance()->textureFile, nullptr);
    gf::D().loadingComplete = 0;
    EXPECT_EQ(Without(Frame(), "MusicProcess"),
              (std::vector<std::string>{"NSndProcess()", "LoadingEndLoad()"}));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_RACEWEEKEND);

    // Each stage's sound work, in the transition's order.
    struct Step {
        s32 stage;
        std::vector<std::string> sound;
    } steps[] = {
        {FLOW_STAGE_INTERFACE_RACEWEEKEND,
         {"NSndEngineMute(1)", "NSndAIEngineMute(1)", "NSndFXStartThemeMusic()", "NSndEngineMute(1)",
          "NSndAIEngineMute(1)"}},
        {FLOW_STAGE_INTERFACE_INGAME,
         {"NSndFXStopThemeMusic()", "NSndEngineMute(0)", "NSndEngineResume()", "NSndAIEngineMute(0)",
          "MusicEnable(1)"}},
        {FLOW_STAGE_INTERFACE_PAUSE, {}},
        {FLOW_STAGE_INTERFACE_ENDRACE, {"NSndEngineMute(1)", "NSndAIEngineMute(1)"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.stage);
        Enter(s.stage);
        std::vector<std::string> sound;
        for (const std::string& l : RaceDoubleLog()) {
            if (l == "NSndProcess()") break; // the frame after the transition
            if (l.rfind("NSnd", 0) == 0 || l.rfind("MusicEnable", 0) == 0) sound.push_back(l);
        }
        EXPECT_EQ(sound, s.sound);
        EXPECT_TRUE(gf::TraceOf("start Adapt").empty()) << "the in-game host carries over";
    }
    // Quitting: the loading screen back to the front end.
    Enter(FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT);
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_LOAD_FRONTEND));
    EXPECT_LT(At("stop AdaptInGame"), At("start AdaptLoadFrontend"));
    EXPECT_TRUE(InOrder(RaceDoubleLog(),
                        {"FlashUnload(_level4)", "FlashReleasePreloads()", "FlashStop(4)", "FlashStart(2)"}));
    // The display ends between the preloads' release and the movie's stop.
    EXPECT_EQ(HudAt("FlashReleasePreloads()"), "up");
    EXPECT_EQ(HudAt("FlashStop(4)"), "down");
    EXPECT_FALSE(Retrace());
    Enter(FLOW_STAGE_INTERFACE_LOADINGFRONTEND);
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_LOAD_FRONTEND));
    EXPECT_LT(At("stop AdaptLoadFrontend"), At("start Adapt"));
    EXPECT_TRUE(Retrace());
    EXPECT_TRUE(InOrder(RaceDoubleLog(), {"FlashStop(2)", "FlashStart(3)", "LoadingEndLoad()"}));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_INTERFACE), FLOW_STAGE_INTERFACE_FRONTEND);
    RaceDoubleLog().clear();
    flowManager.Process();
    EXPECT_TRUE(InOrder(RaceDoubleLog(), {"PlaylistMgrGetCurrentPlaylist(1)"}));
}

TEST_F(InterfaceFlow, TheMessageListenerAndTheFrontEndCarResourcesStartTheirServices) {
    FlowModuleListEntryT list[] = {{&FMUIListener}, {&FMCarResourceFE}, {nullptr}};
    RaceDoubleLog().clear();
    flowManager.PreStartModuleList(list);
    flowManager.StartModuleList(list);
    flowManager.StopModuleList(list);
    EXPECT_EQ(Without(RaceDoubleLog(), "MusicProcess"),
              (std::vector<std::string>{"CarPartsResMgrInit()", "FECarSkinMgrC::Create()",
                                        "FECarSkinMgrC::Destroy()", "CarPartsResMgrShutdown()"}))
        << "the listener already runs for the save layer";
    EXPECT_TRUE(FMUIListener.IsStarted());
}

// The create-a-car modules, in no stage list: the factory lives as long as
// its module; the front-end car prepares the bakeable cars in front-end mode
// with double buffering and shows the first player's custom buffer in slots
// 4-7.
TEST_F(InterfaceFlow, TheBakingFactoryAndTheFrontEndCarStartAndStop) {
    FlowModuleListEntryT list[] = {{&FMBakingFactory}, {&FMUISCarObj}, {nullptr}};
    g_LLCustomCar.Reset();
    ASSERT_EQ(flowManager.PreStartModuleList(list), 1);
    ASSERT_EQ(flowManager.StartModuleList(list), 1);
    ASSERT_NE(BakingFactoryC::_pInstance, nullptr);
    EXPECT_EQ(BakingFactoryC::_pInstance->m_eStatus, FACTORY_IDLE);
    EXPECT_EQ(BakeableCarC::_m_bAllInit, 1);
    EXPECT_EQ(BakeableCarC::_m_eMode, BAKEABLE_MODE_FRONTEND);
    EXPECT_EQ(BakeableCarC::_m_bDoubleBuffer, 1);
    TexMatTypeHdr_t* custom = nullptr;
    CustomCarMemGetCustomTextureSlot(PlayerIdE(0), &custom);
    ASSERT_EQ(g_LLCustomCar.uisTextures.size(), 8u);
    for (s32 slot = 4; slot < 8; ++slot)
        EXPECT_EQ(g_LLCustomCar.uisTextures[size_t(slot)], custom) << slot;
    EXPECT_EQ(g_LLCustomCar.Count("UISCarObjInitModel"), 1u);
    ASSERT_EQ(flowManager.StopModuleList(list), 1);
    EXPECT_EQ(BakingFactoryC::_pInstance, nullptr);
    EXPECT_EQ(BakeableCarC::_m_bAllInit, 0);
    EXPECT_EQ(BakeableCarC::_m_eMode, BAKEABLE_MODE_INVALID);
    EXPECT_EQ(g_LLCustomCar.Count("UISCarObjShutdownTexture"), 8u);
    EXPECT_EQ(g_LLCustomCar.calls.back(), "UISCarObjShutdownModel");
}
