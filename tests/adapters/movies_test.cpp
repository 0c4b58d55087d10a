// The sample disc's boot and loading movies, from its UI project, call the
// global adapter when their screens are done; the in-game movie lists a
// finished race's results (drawn and compared with a golden image).
#include <algorithm>
#include <filesystem>

#include <cstdio>

#include "Matrix.h"
#include "Viewport.h"
#include "adaptertest.h"
#include "cars/car.h"
#include "golden.h"
#include "gx.h"
#include "V3DbStmt.h"
#include "interface/adapters/DataAdapter.h"
#include "interface/adapters/GlobalAdapter.h"
#include "interface/adapters/SelectionSaveAdapter.h"
#include "interface/ZoSonx.h"
#include "interface/flash.h"
#include "interface/transition.h"
#include "nflowman/gsflowman.h"
#include "race/EventManager.h"

namespace {

class SampleMovies : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        namespace fs = std::filesystem;
        const std::string disc = GAME_DISC_DIR;
        fs::copy_file(disc + "/UI_PROJ2.DAT", AdaptDiscRoot() + "/SAMPLEUI_PROJ2.DAT",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(disc + "/FRONTEND.DAT", AdaptDiscRoot() + "/FRONTEND.DAT",
                      fs::copy_options::overwrite_existing);
        _pAdapt->LoadProject("SAMPLEUI_PROJ2.DAT");
    }
    // The frame (from 1) at which the group's end stage was queued, 0 when
    // it was not within the frames.
    int FrameQueued(const char* movie, s32 group, s32 endStage, int frames) {
        flowManager.StartGroup(group, 0);
        FlashLoad(movie, "_level0");
        for (int f = 1; f <= frames; ++f) {
            FlashProcess(33);
            if (flowManager.GetQueuedTransition(group) == endStage) return f;
        }
        return 0;
    }
};

// Each car's finish as its index, so the golden shows which car is where.
class FinishEvent : public BaseEvent {
  public:
    CarPlaceCompareT GetComparator() override { return nullptr; }
    u8 IsWinner(Car_t*) override { return 0; }
    void GetPostRaceResultString(Car_t* car, char* buf) override {
        std::snprintf(buf, EVENT_RESULT_STRING_SIZE, "1:0%u.500", car->carIndex);
    }
    s32 GetNumLeaderboardRows() override { return rows; }
    s32 rows = 8;
};

// The stage drawn at half size: 854 x 480 into 427 x 240, RGB rows over the
// clear colour kClear.
constexpr u32 kStageW = 427, kStageH = 240;
constexpr GXColor kClear{24, 40, 56, 255};
std::vector<u8> DrawStage() {
    std::vector<u8> fifo(256 * 1024);
    GXInit(fifo.data(), u32(fifo.size()));
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kStageW, kStageH, 0, 1);
    GXSetScissor(0, 0, kStageW, kStageH);
    Mtx44 p = {};
    p[0][0] = 2.0f / 854.0f, p[0][3] = -1.0f;
    p[1][1] = -2.0f / 480.0f, p[1][3] = 1.0f;
    p[2][2] = 1.0f, p[2][3] = -0.5f;
    p[3][3] = 1.0f;
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    Mat_t unit;
    MatMakeUnitMatrix(&unit);
    MatSetSlot(VPT_SLOT_CAMERA, &unit);
    MatLoad(&unit);
    GXSetCopyClear(kClear, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, kStageW, kStageH);
    GXSetDispCopyDst(0, 0);
    GXCopyDisp(nullptr, GX_TRUE);
    KytRender();
    std::vector<u8> rgb;
    for (u32 y = 0; y < kStageH; ++y)
        for (u32 x = 0; x < kStageW; ++x) {
            GXColor c{};
            GXHostPeekColor(x, y, &c);
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    return rgb;
}

// Pixels of the drawn stage in the box (half-size coordinates) that are not
// the clear colour.
int Drawn(const std::vector<u8>& rgb, u32 x0, u32 y0, u32 x1, u32 y1) {
    int n = 0;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) {
            const u8* c = &rgb[(y * kStageW + x) * 3];
            n += c[0] != kClear.r || c[1] != kClear.g || c[2] != kClear.b;
        }
    return n;
}

} // namespace

// The in-game host with the sample fonts, its movie told the race is over
// as the race logic tells it.
static void ShowRaceResults() {
    namespace fs = std::filesystem;
    FlashStop(FLASH_MODE_FRONTEND);
    fs::copy_file(std::string(GAME_DISC_DIR) + "/FONTS.DAT", AdaptDiscRoot() + "/FONTS.DAT",
                  fs::copy_options::overwrite_existing);
    FlashStart(FLASH_MODE_INGAME);
    ASSERT_TRUE(FlashIsStarted());
    _pAdapt->LoadProject("SAMPLEUI_PROJ2.DAT");
    FlashLoad("game", "_level0");
    FlashProcess(33);
    KytCallFunction("_global.DisplayRaceResults", nullptr, nullptr, 0);
    FlashProcess(33);
}

// The race over (four cars in the order 2, 0, 1, 3; car 1 timed out), the
// in-game movie lists the places with names and times when the race logic
// calls _global.DisplayRaceResults.
TEST_F(SampleMovies, TheResultsScreenListsAFinishedRace) {
    FinishEvent event;
    for (BaseEvent*& e : EventManager::sEventManagerInstance->mEvent)
        e = &event;
    EventManager::sEventManagerInstance->mEventType = EVENTTYPE_RACE;
    g_Adapt.raceOrder = {2, 0, 1, 3};
    g_Adapt.numRacers = 4;
    cars[1].pPlayerInfo->bTimedOut = 1;
    ASSERT_NO_FATAL_FAILURE(ShowRaceResults());

    const std::vector<u8> rgb = DrawStage();
    ExpectGolden(ADAPTERS_GOLDEN_DIR, ADAPTERS_OUT_DIR, "results", rgb, kStageW, kStageH);
    for (BaseEvent*& e : EventManager::sEventManagerInstance->mEvent)
        e = nullptr;
}

// A best-lap event's leaderboard is built only when the post-race menu is
// queued, so at DisplayRaceResults it still holds an earlier event's rows
// (driver 7's 50 s lap): the results show the player's own best lap (lap 3
// of the doubles, 63 s) instead, and the new leaderboard once the post-race
// menu is up (the player's 63 s as driver 3, ahead of driver 5's target).
TEST_F(SampleMovies, ABestLapEventsResultsShowItsOwnLapsThenItsLeaderboard) {
    FinishEvent event;
    // A leaderboard lists its own rows, more than the racers when it holds
    // stored records: here one racer and two rows.
    event.rows = 2;
    for (BaseEvent*& e : EventManager::sEventManagerInstance->mEvent)
        e = &event;
    EventManager::sEventManagerInstance->mEventType = EVENTTYPE_BESTLAP;
    g_Adapt.raceOrder = {0, 1};
    g_Adapt.numRacers = 1;
    g_Adapt.bestLap = {{7, 50.0f, 0, 0}};
    ASSERT_NO_FATAL_FAILURE(ShowRaceResults());
    ExpectGolden(ADAPTERS_GOLDEN_DIR, ADAPTERS_OUT_DIR, "results-bestlap-own", DrawStage(), kStageW, kStageH);

    g_Adapt.bestLap = {{3, 63.0f, 0, 0}, {5, 70.0f, 0, 4}};
    FlashLoad("scrbestlaps", "_level4");
    FlashProcess(33);
    FlashProcess(33);
    ExpectGolden(ADAPTERS_GOLDEN_DIR, ADAPTERS_OUT_DIR, "results-bestlap-board", DrawStage(), kStageW,
                 kStageH);
    for (BaseEvent*& e : EventManager::sEventManagerInstance->mEvent)
        e = nullptr;
}

TEST_F(SampleMovies, BootShowsItsScreensThenEndsTheBootGroup) {
    const int f = FrameQueued("boot", FLOW_GROUP_BOOT, FLOW_STAGE_BOOT_END, 200);
    EXPECT_GE(f, 140) << "two screens of two and a half seconds";
    EXPECT_LE(f, 160);
}

TEST_F(SampleMovies, TheLoadingScreensBeginTheirLoadsAfterTheirBar) {
    const int s = FrameQueued("loadstartup", FLOW_GROUP_LOAD_STARTUP, FLOW_STAGE_LOAD_STARTUP_END, 60);
    EXPECT_GE(s, 25);
    EXPECT_LE(s, 35);
    const int f = FrameQueued("loadfrontend", FLOW_GROUP_LOAD_FRONTEND, FLOW_STAGE_LOAD_FRONTEND_END, 60);
    EXPECT_GE(f, 25);
    EXPECT_LE(f, 35);
}

// The post-race menu (level 4 over the results): a continues to the front
// end through QuitRace; Down, a restarts the race and clears the results.
TEST_F(SampleMovies, ThePostRaceMenuContinuesOrRestarts) {
    struct Case {
        std::vector<const char*> keys;
        const char* queued;
    } cases[] = {
        {{"302"}, "FGRaceQueueTransition 32"},
        {{"40", "302"}, "FGRaceQueueTransition 34"},
        {{"38", "38", "301"}, "FGRaceQueueTransition 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        SetStages(FLOW_STAGE_INTERFACE_ENDRACE, FLOW_STAGE_RACE_POSTRACEMENU);
        FlashLoad("game", "_level0");
        FlashLoad("scrleaderboard", "_level4");
        FlashProcess(33);
        FlashProcess(33);
        g_Adapt.log.clear();
        for (const char* k : c.keys)
            KytCallFunction("_level4.onKey", nullptr, nullptr, 2, k, "0");
        const std::vector<std::string> queued = g_Adapt.Calls("FGRaceQueueTransition");
        EXPECT_EQ(queued, std::vector<std::string>{c.queued});
    }
}

// The main movie at a later start-up: the title leads to the trophy check,
// which shows each unshown trophy (a marks it shown), then the profiles and
// the main menu, whose third entry opens the credits; b (message 6 from the
// controller) closes their cursor and goes back. Each screen takes exactly its keys, so the credits open
// only when the trophy check took one.
TEST_F(SampleMovies, TheTrophyCheckAndTheCreditsScreens) {
    Sql("insert into 'RERT' set 'DIIA' = 3 and 'SMHS' = 0\n");
    GlobalAdapter::mShowTitleScreen = false;
    FlashLoad("main", "_level0");
    FlashProcess(33);
    FlashProcess(33);
    auto key = [](const char* k) { KytCallFunction("_level0.onKey", nullptr, nullptr, 2, k, "0"); };
    auto unshown = [] {
        s32 n = -1;
        VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'RERT' where 'SMHS' = 0\n", &n);
        return n;
    };
    key("302"); // the title: the trophy check shows trophy 3
    EXPECT_EQ(unshown(), 0);
    for (const char* k : {"302", "302", "40", "40"}) // no trophy left, the profile, down twice
        key(k);
    EXPECT_FALSE(DataAdapter::m_bCreditsInitialized);
    key("302");
    EXPECT_TRUE(DataAdapter::m_bCreditsInitialized) << "the credits open";
    // b (interface message 6) from the controller, as the input path sends it.
    FlashAddUserInput(0, 6, 1.0f);
    FlashProcess(33);
    FlashAddUserInput(0, 6, 0.0f);
    FlashProcess(33);
    EXPECT_FALSE(DataAdapter::m_bCreditsInitialized) << "and close";
}

// The profile screen holds the four slots: Up and Down choose one, a picks
// it, making it first when it is new; a made one is picked as it is.
TEST_F(SampleMovies, AnyOfTheFourProfilesIsPickedAndANewOneMade) {
    Sql("delete from 'RERT'\n"); // no trophy check
    GlobalAdapter::mShowTitleScreen = false;
    struct Case {
        std::vector<const char*> keys; // on the profile screen
        bool exists;
        std::vector<std::string> calls;
    } cases[] = {
        {{"302"}, false, {"CreateProfile 0", "SelectProfile 0"}},
        {{"40", "40", "302"}, false, {"CreateProfile 2", "SelectProfile 2"}},
        {{"38", "302"}, true, {"SelectProfile 3"}},
        {{"40", "40", "40", "40", "40", "302"}, true, {"SelectProfile 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        for (bool& e : g_Adapt.exists)
            e = c.exists;
        GlobalAdapter::mHaveSeenTitleScreen = false;
        FlashLoad("main", "_level0");
        FlashProcess(33);
        FlashProcess(33);
        auto key = [](const char* k) { KytCallFunction("_level0.onKey", nullptr, nullptr, 2, k, "0"); };
        key("302"); // the title
        g_Adapt.log.clear();
        for (const char* k : c.keys)
            key(k);
        std::vector<std::string> calls;
        for (const std::string& l : g_Adapt.log)
            if (l.find("Profile ") != std::string::npos && l.rfind("UpdateProfileFiles", 0) != 0)
                calls.push_back(l);
        EXPECT_EQ(calls, c.calls);
    }
}

// The main menu's fourth entry lists the championship's series; a locked
// series does not open, an unlocked one opens its events, and a starts the
// chosen event: the championship group, the event chosen and started, and
// the race loaded as the quick race loads.
TEST_F(SampleMovies, TheChampionshipStartsTheChosenEventOfAnUnlockedSeries) {
    Sql("delete from 'RERT'\n"); // no trophy check
    Sql("update 'RSHC' set 'LUIT' = 0 where 'DIMC' = 3\n");
    Sql("update 'RSHC' set 'LUIT' = 1 where 'DIMC' = 2\n");
    GlobalAdapter::mShowTitleScreen = false;
    FlashLoad("main", "_level0");
    FlashProcess(33);
    FlashProcess(33);
    auto key = [](const char* k) { KytCallFunction("_level0.onKey", nullptr, nullptr, 2, k, "0"); };
    // The title (no trophy to show), the profile, up to the fourth entry.
    for (const char* k : {"302", "302", "38", "302"})
        key(k);
    // The sample's fourth series (row 3) is locked: a leaves the list open.
    for (const char* k : {"40", "40", "40", "302"})
        key(k);
    EXPECT_TRUE(g_Adapt.Calls("ChampionshipSetSeries").empty());
    g_Adapt.log.clear();
    for (const char* k : {"38", "302", "40", "302"}) // series 2, its second event
        key(k);
    EXPECT_EQ(g_Adapt.Calls("ChampionshipSetSeries"), std::vector<std::string>{"ChampionshipSetSeries 2"});
    EXPECT_EQ(g_Adapt.Calls("ChampionshipSelectEvent"),
              std::vector<std::string>{"ChampionshipSelectEvent 1"});
    EXPECT_EQ(g_Adapt.Calls("ChampionshipStartEvent"), std::vector<std::string>{"ChampionshipStartEvent 1"});
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP));
    EXPECT_EQ(g_Adapt.Calls("GameStartQuickRace"), std::vector<std::string>{"GameStartQuickRace 1 1"})
        << "the race loads as a quick race does";
}

// Back in the front end with the championship running (after an event): the
// profile is saved and the series' events show with the first not won
// chosen; a starts it. Leaving for the main menu (b twice) ends the mode,
// so the next race is not taken for a championship event.
TEST_F(SampleMovies, BackFromAChampionshipEventTheProfileIsSavedAndTheNextEventIsChosen) {
    Sql("delete from 'RERT'\n"); // no trophy check
    GlobalAdapter::mHaveSeenTitleScreen = true;
    g_Adapt.saving = true;
    g_Adapt.activeProfile = 0;
    g_Adapt.dirty[0] = true;
    g_Adapt.eventComplete[0] = g_Adapt.eventComplete[1] = true;
    auto key = [](const char* k) { KytCallFunction("_level0.onKey", nullptr, nullptr, 2, k, "0"); };
    for (bool start : {true, false}) {
        SCOPED_TRACE(start);
        g_Adapt.log.clear();
        // Started once: the event chosen on the first pass leaves it running
        // (the movie starts it only when it is not).
        if (!flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP))
            flowManager.StartGroup(FLOW_GROUP_CHAMPIONSHIP, -1);
        FlashLoad("main", "_level0");
        FlashProcess(33);
        FlashProcess(33);
        EXPECT_EQ(g_Adapt.Calls("UpdateProfileFiles"), std::vector<std::string>{"UpdateProfileFiles 0"});
        if (start) {
            key("302");
            EXPECT_EQ(g_Adapt.Calls("ChampionshipSelectEvent"),
                      std::vector<std::string>{"ChampionshipSelectEvent 2"});
            EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP));
        } else {
            key("304");
            key("304");
            EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP));
        }
    }
}

// The options' music row (the fourth): Right skips to the playlist's next
// song and Left to the one before, through the host's "Music" variable,
// which moves the music only while the in-game music feature is on. The
// other rows change no song.
TEST_F(SampleMovies, TheMusicRowSkipsSongsWhileTheMusicFeatureIsOn) {
    struct Case {
        bool feature;
        std::vector<const char*> keys; // on the options screen, from its first row
        std::vector<std::string> music;
    } cases[] = {
        {true, {"40", "40", "40", "39"}, {"music >|"}},
        {true, {"38", "37", "39", "37"}, {"music |<", "music >|", "music |<"}},
        {true, {"39", "40", "39", "40", "39"}, {}},
        {false, {"38", "39", "37"}, {}},
    };
    Sql("delete from 'RERT'\n"); // no trophy check
    GlobalAdapter::mShowTitleScreen = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        if (c.feature)
            ZoSonxInit(1);
        else
            ZoSonxShutdown();
        GlobalAdapter::mHaveSeenTitleScreen = false;
        SelectionSaveAdapter::lastMainMenu = 0;
        FlashLoad("main", "_level0");
        FlashProcess(33);
        FlashProcess(33);
        auto key = [](const char* k) { KytCallFunction("_level0.onKey", nullptr, nullptr, 2, k, "0"); };
        for (const char* k : {"302", "302", "40", "302"}) // the title, the profile, the options
            key(k);
        g_Doubles.log.clear();
        for (const char* k : c.keys)
            key(k);
        std::vector<std::string> music;
        for (const std::string& l : g_Doubles.log)
            if (l.rfind("music ", 0) == 0) music.push_back(l);
        EXPECT_EQ(music, c.music);
        key("302"); // back to the main menu
    }
    ZoSonxShutdown();
}

// The in-game movie's heads-up and letterbox movies, as the game's host picks
// them for the screen and the players: each is drawn where its layout puts
// it (the player's tag in the 4:3 corner, the 16:9 corner or in the upper
// split view; the bars over the screen or over each half) and nowhere else.
TEST_F(SampleMovies, TheHostPicksTheHeadsUpAndLetterboxMoviesForTheScreenAndPlayers) {
    namespace fs = std::filesystem;
    enum { kFull, kWide, kSplit, kTop, kMiddle, kPlaces };
    // Half-size boxes: the first player's tag in each layout, the top bar,
    // the bar between split halves.
    const u32 box[kPlaces][4] = {
        {300, 198, 360, 213}, {362, 198, 422, 213}, {195, 94, 255, 108}, {0, 0, 427, 18}, {0, 112, 150, 128}};
    struct Case {
        const char* movie;
        s32 players;
        bool wide;
        std::vector<int> drawn;
    } cases[] = {
        {"../../Screens/hud/hud", 1, false, {kFull}},
        {"../../Screens/hud/hud", 1, true, {kWide}},
        {"../../Screens/hud/hud", 2, false, {kSplit}},
        {"../../Screens/hud/hud", 4, true, {kSplit}},
        {"../../Screens/hud/letterbox", 1, true, {kTop}},
        {"../../Screens/hud/letterbox", 3, false, {kTop, kMiddle}},
    };
    FlashStop(FLASH_MODE_FRONTEND);
    fs::copy_file(std::string(GAME_DISC_DIR) + "/FONTS.DAT", AdaptDiscRoot() + "/FONTS.DAT",
                  fs::copy_options::overwrite_existing);
    FlashStart(FLASH_MODE_INGAME);
    ASSERT_TRUE(FlashIsStarted());
    _pAdapt->LoadProject("SAMPLEUI_PROJ2.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " players " + std::to_string(c.players) +
                     (c.wide ? " 16:9" : " 4:3"));
        g_Doubles.localPlayers = c.players;
        SetWidescreen(c.wide);
        FlashLoad(c.movie, "_level2");
        FlashProcess(33);
        FlashProcess(33);
        const std::vector<u8> rgb = DrawStage();
        for (int b = 0; b < kPlaces; ++b) {
            const bool want = std::find(c.drawn.begin(), c.drawn.end(), b) != c.drawn.end();
            EXPECT_EQ(Drawn(rgb, box[b][0], box[b][1], box[b][2], box[b][3]) > 0, want) << "box " << b;
        }
        FlashUnload("_level2");
        FlashProcess(33);
    }
    SetWidescreen(false);
    g_Doubles.localPlayers = 1;
}

// A screen transition loads the transition movie into level 10: its band
// wipes the screen from the left in eight steps, and the end of the
// transition unloads it.
TEST_F(SampleMovies, TheScreenTransitionWipesTheScreenUntilItEnds) {
    struct Case {
        int frames;
        bool left, right;
    } cases[] = {{2, true, false}, {8, true, false}, {20, true, true}};
    Run({}); // a movie in level 0, as the game always has
    _pAdapt->LoadProject("SAMPLEUI_PROJ2.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ASSERT_TRUE(TransitionBegin(TRANSITION_TYPE_SERIES));
        for (int f = 0; f < c.frames; ++f)
            FlashProcess(33);
        std::vector<u8> rgb = DrawStage();
        EXPECT_EQ(Drawn(rgb, 0, 0, 50, kStageH) == 50 * int(kStageH), c.left);
        EXPECT_EQ(Drawn(rgb, 380, 0, 427, kStageH) == 47 * int(kStageH), c.right);
        TransitionEnd();
        FlashProcess(33);
        rgb = DrawStage();
        EXPECT_EQ(Drawn(rgb, 0, 0, kStageW, kStageH), 0) << "unloaded";
    }
}
