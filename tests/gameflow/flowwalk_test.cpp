// The interface flow over the real groups, the real front-end glue and
// services and a copy of the built disc whose UI project holds one movie per
// host mode, each filling the screen with its own colour. The walk goes from
// power-on to the front end, through the front-end loading screens and back,
// into a race and home again; at set frames it does what the front end's
// adapters and the race would do. Per stage it checks the running host mode,
// the movie at level 0 and the colour the frame drew. Every frame's state and
// a digest of the drawn picture are written to the file named by
// INTERFACE_FLOW_FRAMES, so two runs can be compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "GLib.h"
#include "Kyt/Kyt.h"
#include "QZLLInput.h"
#include "V3DbStmt.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "gx.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/AdaptTORVIK.h"
#include "interface/flash.h"
#include "interface/loading.h"
#include "mkui.h"
#include "nand.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/EventManager.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/raceweekend.h"
#include "render/senseofspeed.h"
#include "support.h"
#include "terflib.h"

namespace fs = std::filesystem;

namespace {

// The fixture movies: the key the glue loads, and the colour it fills with.
struct FixtureMovie {
    const char* name;
    const char* rgba;
};
constexpr FixtureMovie kMovies[] = {{"boot", "FF0000FF"},
                                    {"loadstartup", "00FF00FF"},
                                    {"loadfrontend", "0000FFFF"},
                                    {"main", "FFFF00FF"},
                                    {"game", "FF00FFFF"}};

// A movie that fills (and overflows) the stage with one colour and answers
// its name through _level0.Level0Movie.
std::string ColourMovie(const FixtureMovie& m) {
    return std::string("movie ") + m.name +
           "\nsize 640 480\ncharacters 2\n"
           "main { frame { place { flags 0x06 depth 1 char 1 matrix 1 0 0 1 0 0 }\n"
           "  actions { DefineFunction \"Level0Movie\" ; { Push str \"" +
           m.name +
           "\" ; Return } } } }\n"
           "char 1 shape { bounds -320 -240 960 720 style solid " +
           m.rgba + " { rect -320 -240 1280 960 } }\n";
}

// The built disc copied, its UI project replaced by the fixture movies'.
bool MakeDisc(const fs::path& disc, std::string* why) {
    std::error_code ec;
    fs::copy(GAME_DISC_DIR, disc, fs::copy_options::recursive, ec);
    if (ec) {
        *why = "copy: " + ec.message();
        return false;
    }
    const fs::path src = disc / "flowui";
    fs::create_directory(src, ec);
    std::string desc = "group \"FLOWUI.DAT\"\n";
    for (const FixtureMovie& m : kMovies) {
        std::ofstream(src / (std::string(m.name) + ".kasm")) << ColourMovie(m);
        desc += std::string("movie \"") + m.name + "\" \"" + m.name + ".kasm\"\n";
    }
    mkui::Project p;
    std::map<std::string, mkui::Bytes> files;
    if (!mkui::ParseProject(desc, &p, why) || !mkui::BuildProject(p, src.string(), &files, why)) return false;
    for (const auto& f : files)
        if (!terf::WriteFile((disc / f.first).string(), f.second)) {
            *why = "cannot write " + f.first;
            return false;
        }
    return true;
}

fs::path s_root;

// The engine on the fixture disc with the main group started, as start-up
// leaves it; the interface group is started by the walk.
class Engine : public testing::Environment {
  public:
    void SetUp() override {
        std::string t = testing::TempDir() + "/interface_flow_XXXXXX";
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        s_root = t;
        std::string why;
        ASSERT_TRUE(MakeDisc(s_root / "disc", &why)) << why;
        fs::create_directory(s_root / "save");
        ASSERT_TRUE(terf::HostInit((s_root / "disc").string()));
        ASSERT_TRUE(NANDHostSetRoot((s_root / "save").c_str()));
        flowManager.Init();
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_MAIN, -1), 1);
    }
    void TearDown() override {
        for (s32 id = FLOW_GROUP_COUNT - 1; id >= 0; id--)
            if (flowManager.IsGroupStarted(id)) flowManager.StopGroup(id);
        flowManager.Shutdown();
        std::error_code ec;
        fs::remove_all(s_root, ec);
    }
};

const testing::Environment* const s_engine = testing::AddGlobalTestEnvironment(new Engine);

// The race frame's layers over the scene, as the race renderer draws them:
// the swap and set-up, then the interface movie unless the green-flag race
// runs with the in-game interface; the finish at the frame's end.
void RaceFrameLayer(bool end) {
    if (end) {
        GlibFinishRender();
        return;
    }
    GlibSwapBuffers();
    GlibSetUpRender(60);
    if (flowManager.GetActiveStage(FLOW_GROUP_RACE) != FLOW_STAGE_RACE_RACE ||
        flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) != FLOW_STAGE_INTERFACE_INGAME)
        FlashProcess(16);
}

// A pixel the flow never draws with: left in place, no frame was drawn. The
// probe lies where a movie fills the screen but the one-player HUD draws
// nothing (its flags and countdown sit at the centre).
constexpr GXColor kUndrawn = {4, 8, 12, 255};
constexpr u32 kProbeX = 320, kProbeY = 440;

std::string ColourName(const GXColor& c) {
    if (c.r == kUndrawn.r && c.g == kUndrawn.g && c.b == kUndrawn.b) return "none";
    for (const FixtureMovie& m : kMovies) {
        const u32 v = u32(std::strtoul(m.rgba, nullptr, 16));
        if (c.r == u8(v >> 24) && c.g == u8(v >> 16) && c.b == u8(v >> 8)) return m.name;
    }
    std::ostringstream o;
    o << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
    return o.str();
}

// What a frame left: the groups' stages, the host, the level-0 movie and
// the colour drawn at the probe.
struct FrameState {
    s32 iface, race, mode;
    std::string movie, colour;
    u64 digest;
};

std::string Level0Movie() {
    if (!FlashIsStarted()) return "";
    char out[kKytCallFunctionResultSize] = {};
    KytCallFunction("_level0.Level0Movie", out, nullptr, 0);
    return out;
}

// FNV-1a over every second pixel of the frame buffer.
u64 PictureDigest() {
    u64 h = 1469598103934665603ull;
    GXColor c{};
    for (u32 y = 0; y < 480; y += 2)
        for (u32 x = 0; x < 640 && GXHostPeekColor(x, y, &c); x += 2)
            for (u8 b : {c.r, c.g, c.b, c.a})
                h = (h ^ b) * 1099511628211ull;
    return h;
}

class InterfaceFlowWalk : public testing::Test {
  protected:
    void SetUp() override { gf::D().raceFrameLayer = RaceFrameLayer; }
    void TearDown() override {
        gf::D().raceFrameLayer = nullptr;
        if (const char* out = std::getenv("INTERFACE_FLOW_FRAMES")) std::ofstream(out) << m_log.str();
    }
    // One flow frame, its state recorded.
    FrameState Frame() {
        GXHostPokeColor(kProbeX, kProbeY, kUndrawn);
        flowManager.Process();
        GXColor c{};
        GXHostPeekColor(kProbeX, kProbeY, &c);
        FrameState s{flowManager.GetActiveStage(FLOW_GROUP_INTERFACE),
                     flowManager.GetActiveStage(FLOW_GROUP_RACE),
                     _pAdaptTORVIK ? s32(_pAdaptTORVIK->m_eMode) : -1,
                     Level0Movie(),
                     ColourName(c),
                     PictureDigest()};
        m_log << "frame " << ++m_frame << " interface " << s.iface << " race " << s.race << " mode " << s.mode
              << " movie '" << s.movie << "' colour " << s.colour << " digest " << std::hex << s.digest
              << std::dec << "\n";
        return s;
    }
    std::ostringstream m_log;
    int m_frame = 0;
};

// What the adapters and the race do at the walk's set frames.
void Queue(s32 group, s32 stage) {
    flowManager.QueueTransition(group, stage);
}
void Exec(const char* statement) {
    VDbCompilePerformOp(nullptr, statement);
}
// The load screen's script is ready: the native bar takes over and the
// loading group ends.
void BeginLoadScreen(s32 group, s32 endStage) {
    LoadingUnloadLoadScreen();
    Queue(group, endStage);
}
// Until the AI is built: every car on the start of its lines.
AILine_t s_lines[CAR_MAX_CARS][2] = {};
void PutCarsOnLines() {
    for (s32 i = 0; i < CAR_MAX_CARS; i++) {
        cars[i].ai.pRefLine = &s_lines[i][0];
        cars[i].ai.pCurLine = &s_lines[i][1];
    }
}
// The session screens: the sample oval, one racer in car 1, a quick race
// loaded (the session adapter's load and load-screen methods).
void LoadQuickRace() {
    Exec("update 'FNIG' set 'DIRT' = 0 and 'DIAR' = 0\n");
    Exec("update 'ECAR' set 'PALR' = 2 where 'DIAR' = 0\n");
    Exec("update 'PMRC' set 'DILP' = -2 where 'DILP' >= 0\n");
    Exec("update 'PMRC' set 'DILP' = 0 where 'DIRC' = 1\n");
    GameStartQuickRace(1, 1);
    EventManager::sEventManagerInstance->SetEventType(EVENTTYPE_RACE);
    EventManager::sEventManagerInstance->DeterminePlayerConfiguration();
    GameSetGameMode(GAMEMODE_QUICKRACE);
    LoadingBeginLoad(LOADING_INGAME);
    EnableQuickRaceProcess();
    LoadingUnloadLoadScreen();
    Queue(FLOW_GROUP_QUICKRACE, FLOW_STAGE_QUICKRACE_RACESETUP);
    Queue(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_LOADINGINGAME);
}
// The pause menu's resume.
void ResumeRace() {
    FGRaceQueueTransition(FLOW_STAGE_RACE_RESUME);
    RaceManagerResume(1, 1);
    RumbleUnpause();
    SenseOfSpeedEnable();
    RaceManagerSetPausePlayer(-2);
    Queue(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_INGAME);
}
// The end-of-race menu's quit.
void QuitRace() {
    RaceLogicPartialInit();
    RaceManagerResume(0, 1);
    RaceManagerSetPausePlayer(-2);
    FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT);
    InputMgrUnLockDevices();
    InputMgrUnAssignAll();
    QZLLSetDisconnectBehaviorState(DC_BEHAVIORSTATE_ONEPLAYERONLY);
}

constexpr s32 kNone = -1;

} // namespace

TEST_F(InterfaceFlowWalk, PowerOnToTheFrontEndIntoARaceAndHome) {
    ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_INTERFACE, -1), 1);
    // Each step: what the adapters or the race do before its frames, how
    // many frames run, and what the last of them shows.
    struct Step {
        const char* what;
        std::function<void()> act;
        int frames;
        s32 iface, race, mode;
        const char* movie;
        const char* colour;
    } steps[] = {
        {"legal", [] {}, 1, FLOW_STAGE_INTERFACE_LEGAL, kNone, kNone, "", "none"},
        {"boot", [] {}, 3, FLOW_STAGE_INTERFACE_BOOT, kNone, FLASH_MODE_BOOT, "boot", "boot"},
        {"warning sequence done: branding", [] { Queue(FLOW_GROUP_BOOT, FLOW_STAGE_BOOT_END); }, 2,
         FLOW_STAGE_INTERFACE_BRANDINGMOVIE, kNone, kNone, "", "none"},
        {"main loading init", [] {}, 2, FLOW_STAGE_INTERFACE_MAINLOADINGINIT, kNone, FLASH_MODE_LOAD_STARTUP,
         "loadstartup", "loadstartup"},
        {"start-up load screen ready: main loading",
         [] { BeginLoadScreen(FLOW_GROUP_LOAD_STARTUP, FLOW_STAGE_LOAD_STARTUP_END); }, 2,
         FLOW_STAGE_INTERFACE_MAINLOADING, kNone, FLASH_MODE_FRONTEND, "", "none"},
        {"front end", [] {}, 2, FLOW_STAGE_INTERFACE_FRONTEND, kNone, FLASH_MODE_FRONTEND, "main", "main"},
        {"loading front end init",
         [] {
             LoadingBeginLoad(LOADING_FRONTEND);
             Queue(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT);
         },
         2, FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT, kNone, FLASH_MODE_LOAD_FRONTEND, "loadfrontend",
         "loadfrontend"},
        {"front-end load screen ready: loading front end",
         [] { BeginLoadScreen(FLOW_GROUP_LOAD_FRONTEND, FLOW_STAGE_LOAD_FRONTEND_END); }, 2,
         FLOW_STAGE_INTERFACE_LOADINGFRONTEND, kNone, FLASH_MODE_FRONTEND, "", "none"},
        {"back in the front end", [] {}, 2, FLOW_STAGE_INTERFACE_FRONTEND, kNone, FLASH_MODE_FRONTEND, "main",
         "main"},
        {"quick race loaded: loading in game, the race waiting", LoadQuickRace, 1,
         FLOW_STAGE_INTERFACE_LOADINGINGAME, FLOW_STAGE_RACE_CAMERAFLYTHROUGH, FLASH_MODE_INGAME, "", "none"},
        {"race weekend over the fly-through", PutCarsOnLines, 1, FLOW_STAGE_INTERFACE_RACEWEEKEND,
         FLOW_STAGE_RACE_CAMERAFLYTHROUGH, FLASH_MODE_INGAME, "game", "game"},
        {"fly-through over: pre-green", [] {}, 1, FLOW_STAGE_INTERFACE_RACEWEEKEND, FLOW_STAGE_RACE_PREGREEN,
         FLASH_MODE_INGAME, "game", "game"},
        {"race session started: in game, the race frame draws no interface",
         [] { RaceWeekendUiStateStartSession(RACEWEEKEND_SESSION_RACE); }, 1, FLOW_STAGE_INTERFACE_INGAME,
         FLOW_STAGE_RACE_RACE, FLASH_MODE_INGAME, "game", "none"},
        {"pause", [] { FlashDoPauseLogic(0); }, 1, FLOW_STAGE_INTERFACE_PAUSE, FLOW_STAGE_RACE_PAUSE,
         FLASH_MODE_INGAME, "game", "game"},
        {"resume: in game", ResumeRace, 2, FLOW_STAGE_INTERFACE_INGAME, FLOW_STAGE_RACE_RACE,
         FLASH_MODE_INGAME, "game", "none"},
        {"flag: post-race", [] { FGRaceQueueTransition(FLOW_STAGE_RACE_POSTRACE); }, 1,
         FLOW_STAGE_INTERFACE_INGAME, FLOW_STAGE_RACE_POSTRACE, FLASH_MODE_INGAME, "game", "game"},
        {"post-race menu: end race", [] { FGRaceQueueTransition(FLOW_STAGE_RACE_POSTRACEMENU); }, 1,
         FLOW_STAGE_INTERFACE_ENDRACE, FLOW_STAGE_RACE_POSTRACEMENU, FLASH_MODE_INGAME, "game", "game"},
        {"quit: loading front end init", QuitRace, 3, FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT, kNone,
         FLASH_MODE_LOAD_FRONTEND, "loadfrontend", "loadfrontend"},
        {"front-end load screen ready: loading front end",
         [] { BeginLoadScreen(FLOW_GROUP_LOAD_FRONTEND, FLOW_STAGE_LOAD_FRONTEND_END); }, 2,
         FLOW_STAGE_INTERFACE_LOADINGFRONTEND, kNone, FLASH_MODE_FRONTEND, "", "none"},
        {"home: the front end", [] {}, 2, FLOW_STAGE_INTERFACE_FRONTEND, kNone, FLASH_MODE_FRONTEND, "main",
         "main"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        FrameState f{};
        for (int i = 0; i < s.frames; i++)
            f = Frame();
        EXPECT_EQ(f.iface, s.iface);
        EXPECT_EQ(f.race, s.race);
        EXPECT_EQ(f.mode, s.mode);
        EXPECT_EQ(f.movie, s.movie);
        EXPECT_EQ(f.colour, s.colour);
    }
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE)) << "left with the race";
}
