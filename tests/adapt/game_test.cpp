// The game's host: its sizes per interface mode, the extern variables, the
// music and autosave settings, the heads-up overrides, and the sounds,
// commands and messages it claims and ignores.
#include "adapttest.h"
#include "fixtures.h"
#include "interface/AdaptTORVIK.h"

namespace {

// Calls the game's own interface object and compares its answers with tables of expected results.
// Tests that need a running host call Up, which starts it over the game member; the size and
// override tests use the object alone. Whatever the object asks of other subsystems is set
// beforehand in g_Doubles or by SetWidescreen, and what it does to them is read from the doubles'
// log. The member lasts until after TearDown, so the host is gone before its interface is.
class GameHost : public HostTest {
  protected:
    // The host up over a game host of the front-end mode.
    AdaptTORVIK& Up() {
        Start(&game);
        return game;
    }
    std::string Get(const char* name) {
        KytValue* v = game.GetExternVariable(name);
        // A null answer means that the name is not claimed, which is kept apart from a claimed
        // name with a blank answer, such as the pause channel's " ".
        if (!v) return "(none)";
        char buf[64];
        v->toString(buf, sizeof buf);
        return buf;
    }
    AdaptTORVIK game{FLASH_MODE_FRONTEND};
};

TEST_F(GameHost, SizesForEachMode) {
    const struct {
        FlashModeE mode;
        u32 libraries, swappables;
        s32 actions, clips;
    } rows[] = {
        {FLASH_MODE_BOOT, 0, 0, 256, 384},          {FLASH_MODE_LOAD_STARTUP, 0, 0, 256, 384},
        {FLASH_MODE_LOAD_FRONTEND, 0, 0, 256, 384}, {FLASH_MODE_FRONTEND, 6, 60, 512, 2048},
        {FLASH_MODE_INGAME, 5, 25, 128, 256},
    };
    for (bool wide : {false, true}) {
        SetWidescreen(wide);
        for (const auto& r : rows) {
            // Built anew for each row, after SetWidescreen, because the sizes and the widescreen
            // flag are read from a fresh object. Of the values checked, only that flag differs
            // between the two passes.
            AdaptTORVIK t(r.mode);
            EXPECT_EQ(t.m_uMaxLibraries, r.libraries) << r.mode;
            EXPECT_EQ(t.m_uMaxSwappables, r.swappables) << r.mode;
            EXPECT_EQ(t.m_iActionPoolSize, r.actions) << r.mode;
            EXPECT_EQ(t.m_iMaxNewMovieClipsPerFrame, r.clips) << r.mode;
            EXPECT_EQ(t.m_iStackSize, 64);
            EXPECT_EQ(t.m_iDeferredVectorSize, 1088);
            EXPECT_EQ(t.m_iZombieVectorSize, 20);
            EXPECT_TRUE(t.m_bPrintZombieDump);
            EXPECT_EQ(t.m_bWidescreen, wide ? 1 : 0);
            EXPECT_EQ(t.m_fStageWidth, 854.0f);
            EXPECT_EQ(t.m_uGCMainPoolSize, 0x10000u);
            EXPECT_EQ(t.m_uNonGCOverflowPoolSize, 0x4000u);
            EXPECT_TRUE(t.m_bAllowOnEnterFrame);
        }
    }
    // The setting is shared by the whole process, so it is put back for the tests that follow.
    SetWidescreen(false);
}

// iPauseInputControllerID has to match whole, so one more letter gives no answer. The others match
// by their beginning and by case: iPlatformVersion answers as iPlatform does, and iplatform is
// unknown.
TEST_F(GameHost, ExternVariablesExactAndByPrefix) {
    Up();
    const struct {
        const char* name;
        s32 channel;
        u8 autosave;
        const char* answer;
    } rows[] = {
        {"iPauseInputControllerID", 2, 1, "2"},
        {"iPauseInputControllerID", 10, 1, " "}, // no channel
        {"iPauseInputControllerIDs", 2, 1, "(none)"},
        {"iPlatform", 0, 1, "2"},
        {"iPlatformVersion", 0, 1, "2"},
        {"sPlatform", 0, 1, "CON"},
        {"iDemoType", 0, 1, "0"},
        {"DebugBuildFlag", 0, 1, "0"},
        {"Autosave", 0, 1, "1"},
        {"AutosaveOn", 0, 0, "0"},
        {"iplatform", 0, 1, "(none)"},
        {"Music", 0, 1, "(none)"},
    };
    for (const auto& r : rows) {
        g_Doubles.channelOfPlayer = r.channel;
        g_Doubles.autosave = r.autosave;
        EXPECT_EQ(Get(r.name), r.answer) << r.name;
        if (std::string(r.answer) != "(none)") {
            // The answer's text is left in one static buffer, so a caller that needs it beyond the
            // next query has to copy it first.
            EXPECT_STREQ(AdaptTORVIK::m_aExternBuffer, r.answer);
        }
    }
}

// Names and values both match by their beginning: "|<x" still rewinds, "||" is neither skip and
// does nothing. Autosave works with the feature off too, and 257 is 256 + 1, so its low byte logs
// 1.
TEST_F(GameHost, MusicSkipsOnlyWithTheFeatureOn) {
    Up();
    const struct {
        bool feature;
        const char* name;
        const char* value;
        const char* logged;
    } rows[] = {
        {false, "Music", ">|", nullptr},
        {true, "Music", ">|", "music >|"},
        {true, "MusicSkip", "|<x", "music |<"},
        {true, "Music", "||", nullptr},
        {true, "music", ">|", nullptr},
        {true, "Autosave", "0", "autosave 0"},
        {false, "AutosaveX", "257", "autosave 1"}, // the low byte
    };
    for (const auto& r : rows) {
        // Each row starts with an empty log, so an action from the row before cannot pass for its
        // own.
        g_Doubles.log.clear();
        g_Doubles.sonxEnabled = r.feature;
        game.SetExternVariable(r.name, r.value);
        const std::vector<std::string> want =
            r.logged ? std::vector<std::string>{r.logged} : std::vector<std::string>{};
        EXPECT_EQ(g_Doubles.log, want) << r.name << " " << r.value;
    }
}

// One player gets the wide or the full layout by the screen setting; two to four get h2p, h3p or
// h4p on either screen; 0 and 5 are refused. The letterbox keeps its name for one player yet still
// reports an override, and with three it becomes letterb2p. The path must begin with ../../, as
// the last row shows.
TEST_F(GameHost, HeadsUpOverrides) {
    const struct {
        s32 players;
        bool wide;
        const char* name;
        bool result;
        const char* newName;
    } rows[] = {
        {1, true, "../../Screens/hud/hud", true, "../../Screens/hud/hudwide"},
        {1, true, "../../Screens/hud/hudfull", true, "../../Screens/hud/hudwide"}, // the tail is replaced
        {1, false, "../../Screens/hud/hud", true, "../../Screens/hud/hudfull"},
        {2, false, "../../Screens/hud/hud", true, "../../Screens/hud/h2p"},
        {3, false, "../../Screens/hud/hud", true, "../../Screens/hud/h3p"},
        {4, true, "../../Screens/hud/hudwide", true, "../../Screens/hud/h4p"},
        {0, false, "../../Screens/hud/hud", false, ""},
        {5, false, "../../Screens/hud/hud", false, ""},
        {1, false, "../../Screens/hud/letterbox", true, "../../Screens/hud/letterbox"},
        {3, false, "../../Screens/hud/letterboxes", true, "../../Screens/hud/letterb2p"},
        {0, false, "../../Screens/hud/letterbox", false, ""},
        {1, false, "Screens/hud/hud", false, ""},
    };
    for (const auto& r : rows) {
        SetWidescreen(r.wide);
        g_Doubles.localPlayers = r.players;
        char out[256] = {};
        EXPECT_EQ(game.OnOverrideAnimation(r.name, out), r.result) << r.players << " " << r.name;
        // After a refusal the output is not looked at, so the empty name in those rows stands for
        // no expected text.
        if (r.result) {
            EXPECT_STREQ(out, r.newName) << r.players << " " << r.name;
        }
    }
    SetWidescreen(false);
}

TEST_F(GameHost, SoundsAreClaimedCommandsAndMessagesIgnored) {
    MakeFixtureProject();
    Up();
    adapt->LoadProject("UI_PROJ2.DAT");
    // Zeroed first, so that the 1 checked below can only come from this load.
    g_Flash_TriggerGarbageCollect = 0;
    Load("Screens/menu");
    EXPECT_EQ(Traces(), std::vector<std::string>{"menu menu"});
    EXPECT_EQ(g_Flash_TriggerGarbageCollect, 1) << "each load asks for a collection";
    EXPECT_TRUE(g_Doubles.log.empty()) << "no bank is loaded: the game claims every sound";
    void* h = nullptr;
    EXPECT_TRUE(game.OnLoadSound(3, "click", &h));
    // The handle is the plain number 1, a mark that the sound was claimed. It points to nothing
    // and must not be followed.
    EXPECT_EQ(h, reinterpret_cast<void*>(1));
    EXPECT_TRUE(game.OnStartSound(h, "click"));
    EXPECT_TRUE(game.OnFreeSound(h));
    gKytFuncs.pfnCommand("quit", "now");
    EXPECT_EQ(game.LoadVariables("x"), nullptr);
    AdaptMessage p, ret;
    p.AddInt(1);
    game.SendMessage(7, p, &ret);
    // The message is accepted without a reply, so the returns stay as empty as they were passed
    // in.
    EXPECT_EQ(ret.GetNumFields(), 0u);
    adapt->UnloadAnimation("_level0");
    Frame();
    // Unloading frees the movie's sound as well. The game claims that call too, so no bank is
    // touched, and the command sent earlier left no entry either.
    EXPECT_TRUE(g_Doubles.log.empty());
}

} // namespace
