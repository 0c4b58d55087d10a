// The interface services: the message listener, the loading screens with the
// native bar, and the transitions.
#include <cstdio>
#include <filesystem>

#include "AnimTexLib.h"
#include "System.h"
#include "gluetest.h"
#include "interface/UIListener.h"
#include "interface/loading.h"
#include "interface/transition.h"
#include "mktex.h"
#include "terflib.h"

namespace {

// Runs the front end with the "main" movie at level 0. Its _global functions trace their
// arguments, so a test sees each script call of the listener as one line of text.
class ListenerTest : public GlueTest {
  protected:
    void SetUp() override {
        GlueTest::SetUp();
        FlashStart(FLASH_MODE_FRONTEND);
        FlashLoad("main", "_level0");
        FlashProcess(100);
        // Takes the "main loaded" trace out of the way, because the tests compare the whole list
        // of traces.
        Traces();
        UIListenerInit();
        // The minimum times in the tests are counted from this clock value.
        SysSetSystemTime(1000);
    }
    void TearDown() override {
        // Goes before the base TearDown, which stops the interface. One test has already shut the
        // listener down itself, so this can be the second call in a row.
        UIListenerShutdown();
        GlueTest::TearDown();
    }
};

} // namespace

TEST_F(ListenerTest, AShownMessageStaysForItsMinimumTime) {
    // The minimum is in units of the system time and depends on the message: 120 for message 2, 60
    // for message 5. The same message 2 queued as blocking has none.
    struct Case {
        s32 id;
        u8 blocking;
        u32 minimum;
    } cases[] = {{2, 0, 120}, {5, 0, 60}, {2, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << (c.blocking ? " blocking" : ""));
        UIListenerQueueMessageById(c.id, c.blocking);
        UIListenerProcessQueue();
        // The four script arguments are joined with "|": for message 2 they are "T2", "Body 2",
        // "^Yes|No" and "0". The button text holds a "|" of its own, and the last argument is the
        // blocking flag as a string.
        EXPECT_EQ(Traces(),
                  std::vector<std::string>{"ListenerShow T" + std::to_string(c.id) + "|Body " +
                                           std::to_string(c.id) + "|^Yes|No|" + (c.blocking ? "1" : "0")});
        // Stopping is only a request. The script call that takes the message down comes from a
        // later UIListenerProcessQueue, once the minimum time is over.
        UIListenerStop();
        // With a minimum of 0 the time tested below would be 999, before the message was shown, so
        // the blocking case skips it. For message 2 the last held tick is 1119, and 1120 lets it
        // go.
        if (c.minimum) {
            SysSetSystemTime(1000 + c.minimum - 1);
            EXPECT_FALSE(UIListenerMinWaitTimeIsOver());
            UIListenerProcessQueue();
            EXPECT_TRUE(Traces().empty()) << "still shown";
        }
        SysSetSystemTime(1000 + c.minimum);
        EXPECT_TRUE(UIListenerMinWaitTimeIsOver());
        UIListenerProcessQueue();
        EXPECT_EQ(Traces(), std::vector<std::string>{"ListenerShutdown"});
        EXPECT_FALSE(_UIListener_pData->CurrentData.bPopupIsActive);
        // Puts the clock back so that the next case is again shown at 1000.
        SysSetSystemTime(1000);
    }
    UIListenerQueueMessageById(97, 0);
    // The 4096 is the requiredSpace default of the doubles, which shows that this message is
    // formatted with the space a save needs.
    EXPECT_EQ(g_Glue.Calls("format 97"), std::vector<std::string>{"format 97 0 4096"})
        << "with the space needed";
}

TEST_F(ListenerTest, TheOnlyOwnReplyIsTheTimeOut) {
    // The time-out runs on this clock, not on the system time that the minimum wait uses.
    g_Doubles.time = 10000;
    UIListenerQueueMessageById(5, 1);
    // Set after queueing, which fills the queued entry, and before processing, which shows it. The
    // message was queued as blocking, and processing turns that into "0".
    _UIListener_pData->QueuedData.bUseTimeOut = 1;
    _UIListener_pData->QueuedData.numSecsBeforeTimeout = 2.0f;
    UIListenerProcessQueue();
    EXPECT_EQ(_UIListener_pData->QueuedData.sBlocking, std::string("0")) << "a timed message never blocks";
    Traces();
    // 2.0 seconds are 2000 ticks here, so 10000 + 2000 = 12000 is the last moment without a
    // time-out. The comparison is strict and 12001 fires it.
    g_Doubles.time = 12000;
    UIListenerProcessQueue();
    EXPECT_FALSE(UIListenerGetUserInput(nullptr));
    g_Doubles.time = 12001;
    UIListenerProcessQueue();
    EXPECT_EQ(Traces(), std::vector<std::string>{"ListenerHide"});
    EXPECT_TRUE(UIListenerGetUserInput(nullptr));
    EXPECT_TRUE(UIListenerGetUserInput(nullptr)) << "a null reply keeps the answer";
    // Starts from a different value, so that the check below proves the reply was written. Reading
    // with a real pointer also uses the answer up, unlike the null calls above.
    UIListenerReplyE reply = UILISTENER_NONE;
    EXPECT_TRUE(UIListenerGetUserInput(&reply));
    EXPECT_EQ(reply, UILISTENER_TIMED_OUT);
    EXPECT_FALSE(UIListenerGetUserInput(&reply)) << "handed out once";
}

TEST_F(ListenerTest, AMessageQueuedBeforeTheLastShowedReplacesIt) {
    UIListenerQueueMessageById(5, 0);
    // There is one queued entry: message 7 overwrites message 5, which never reaches the script.
    UIListenerQueueMessageById(7, 0);
    UIListenerProcessQueue();
    const std::vector<std::string> t = Traces();
    ASSERT_EQ(t.size(), 1u);
    // rfind from position 0 tests for a prefix, so only the title is compared here.
    EXPECT_EQ(t[0].rfind("ListenerShow T7|", 0), 0u) << t[0];
    UIListenerProcessQueue();
    EXPECT_TRUE(Traces().empty());
}

TEST_F(ListenerTest, ShutdownWaitsWhileAControllerIsLostInAStartedGame) {
    UIListenerQueueMessageById(5, 1);
    UIListenerProcessQueue();
    Traces();
    UIListenerStop();
    g_Glue.gameStarted = 1;
    // A value of -1 means that no controller is missing. The clock stands still between the two
    // process calls, so the controller alone holds the shutdown back, and the stop request stays
    // pending until it returns.
    g_Glue.disconnected = 2;
    UIListenerProcessQueue();
    EXPECT_TRUE(Traces().empty());
    g_Glue.disconnected = -1;
    UIListenerProcessQueue();
    EXPECT_EQ(Traces(), std::vector<std::string>{"ListenerShutdown"});
}

TEST_F(ListenerTest, ScriptCallsAreSkippedWhileTheInterfaceIsStoppedAndTheStateStillAdvances) {
    // With no movie running the script call cannot trace anything, so the test looks at the
    // listener's own state instead.
    FlashStop(FLASH_MODE_FRONTEND);
    UIListenerQueueMessageById(5, 1);
    UIListenerProcessQueue();
    EXPECT_TRUE(_UIListener_pData->CurrentData.bPopupIsActive);
    UIListenerShutdown();
    EXPECT_FALSE(UIListenerIsInitialized());
    // After the shutdown the calls must still be harmless: no reply is handed out, and the minimum
    // wait counts as over so that no caller waits for it.
    UIListenerProcessQueue();
    UIListenerReplyE reply = UILISTENER_YES;
    EXPECT_FALSE(UIListenerGetUserInput(&reply));
    EXPECT_TRUE(UIListenerMinWaitTimeIsOver());
}

// ---------------------------------------------------------------- loading

namespace {

// "effect.dat" with the bar's animated textures at 108 and 109: 4 frames in
// a 2 x 2 sheet of an 8 x 8 image.
void MakeEffectFile() {
    // Indices run from 0 to 109, so the two textures are the last entries. The others hold four
    // zero bytes as filler to keep the numbering.
    std::vector<terf::Entry> entries(110);
    std::string why;
    mktex::Raw1 raw;
    raw.width = raw.height = 8;
    raw.format = 5; // RGB5A3
    mktex::Frame f;
    // RGB5A3 takes two bytes per texel, so the image is 8 * 8 * 2 = 128 bytes.
    f.texels.assign(8 * 8 * 2, 0x7F);
    raw.frames.push_back(f);
    for (u32 i = 0; i < entries.size(); ++i) {
        mktex::Bytes bytes{0, 0, 0, 0};
        if (i >= 108) {
            mktex::AnimTex a;
            a.name = i == 108 ? "loadbar" : "coldwheel";
            a.rows = a.cols = 2;
            a.frames = 4;
            a.animated = true;
            a.image = mktex::BuildRaw1(raw);
            // A failed ASSERT leaves only this helper, but as it runs within SetUp, gtest then
            // skips the test body.
            ASSERT_TRUE(mktex::BuildAnimTex(a, &bytes, &why)) << why;
        }
        ASSERT_TRUE(terf::MakeEntry("e" + std::to_string(i), bytes, 0, &entries[i], &why)) << why;
    }
    terf::Bytes out;
    ASSERT_TRUE(terf::Build(entries, terf::PackOptions{}, &out, &why)) << why;
    ASSERT_TRUE(terf::WriteFile(AdaptDiscRoot() + "/effect.dat", out));
}

class LoadingTest : public GlueTest {
  protected:
    void SetUp() override {
        GlueTest::SetUp();
        // Written anew for each test, since some tests delete the file or replace it.
        MakeEffectFile();
    }
};

} // namespace

TEST_F(LoadingTest, TheBarSitsWhereTheScreenAndTheLoadKindPutIt) {
    // Corners in screen pixels. The cold-boot bar is 61 high in both modes, but 544 - 498 = 46
    // wide on a wide screen against 566 - 505 = 61 on a normal one.
    struct Case {
        bool wide;
        LoadingStateEnumT state;
        s32 x0, y0, x1, y1;
    } cases[] = {
        {true, LOADING_COLDBOOT, 498, 356, 544, 417},
        {false, LOADING_COLDBOOT, 505, 356, 566, 417},
        {true, LOADING_FRONTEND, 67, 375, 310, 436},
        {false, LOADING_INGAME, 57, 375, 301, 436},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wide << " " << c.state);
        SetWidescreen(c.wide);
        // The counts below are per case, so calls of the previous case must go.
        g_Glue.log.clear();
        LoadingBeginLoad(c.state);
        EXPECT_EQ(gLoadingScreenSetup, 1);
        EXPECT_FALSE(LoadingIsComplete());
        EXPECT_TRUE(LoadingUnloadLoadScreen());
        EXPECT_EQ(g_Glue.Calls("LLLoadingBeginLoadingBar").size(), 1u);
        const LoadingPoly_t& p = _Loading_LoadingAnimPoly;
        // The corners go round the rectangle from (x0, y0), along y0 first.
        const iVec2T expected[4] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.Verts[i].vx, expected[i].vx) << i;
            EXPECT_EQ(p.Verts[i].vy, expected[i].vy) << i;
        }
        ASSERT_NE(p.pAnimTexObj, nullptr);
        EXPECT_EQ(p.Color.a, 255);
        EXPECT_FALSE(LoadingIsLoading()) << "always false";
        LoadingEndLoad();
        EXPECT_TRUE(LoadingIsComplete());
        EXPECT_EQ(gLoadingScreenSetup, 0);
        EXPECT_EQ(g_Glue.Calls("LLLoadingEndLoadingBar").size(), 1u);
        EXPECT_EQ(g_Glue.Calls("MusicOnLoadingScreen").size(), 1u);
        EXPECT_EQ(_Loading_bRenderLoadingBar, 0);
        EXPECT_FALSE(ResIsOpen("effect.dat")) << "the bar's texture and file are freed";
    }
}

TEST_F(LoadingTest, TheBarShowsOneTextureFrameEveryFiveDraws) {
    LoadingBeginLoad(LOADING_FRONTEND);
    LoadingUnloadLoadScreen();
    std::vector<f32> u;
    for (int i = 0; i < 11; ++i) {
        LoadingUpdateLoadingBar();
        // Folds the first corner into one number that differs for each frame: with frames half a
        // sheet apart, the 2 x 2 sheet gives 0, 0.5, 1 and 1.5.
        u.push_back(_Loading_LoadingAnimPoly.TexCoords[0].vx + 2 * _Loading_LoadingAnimPoly.TexCoords[0].vy);
    }
    // Entry 0 is taken after the first update, so entries 0 to 4 share a frame and the changes
    // fall at 5 and 10.
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(u[size_t(i)] != u[size_t(i - 1)], i % 5 == 0) << i;
    LoadingEndLoad();
}

TEST_F(LoadingTest, TheSampleDiscsBarTexturesAnimate) {
    // Replaces the file that SetUp wrote.
    std::filesystem::copy_file(std::string(GAME_DISC_DIR) + "/effect.dat", AdaptDiscRoot() + "/effect.dat",
                               std::filesystem::copy_options::overwrite_existing);
    for (LoadingStateEnumT state : {LOADING_COLDBOOT, LOADING_FRONTEND}) {
        SCOPED_TRACE(state);
        LoadingBeginLoad(state);
        LoadingUnloadLoadScreen();
        ASSERT_NE(_Loading_LoadingAnimPoly.pAnimTexObj, nullptr);
        LoadingUpdateLoadingBar();
        const Vec2_t first = _Loading_LoadingAnimPoly.TexCoords[2];
        // Five more updates are enough to cross one frame change, whatever the starting frame.
        for (int i = 0; i < 5; ++i)
            LoadingUpdateLoadingBar();
        EXPECT_NE(first.vx + 3 * first.vy,
                  _Loading_LoadingAnimPoly.TexCoords[2].vx + 3 * _Loading_LoadingAnimPoly.TexCoords[2].vy);
        LoadingEndLoad();
    }
}

TEST_F(LoadingTest, TheBarIsSetUpOnceUntilTheLoadEnds) {
    LoadingBeginLoad(LOADING_INGAME);
    LoadingUnloadLoadScreen();
    LoadingUnloadLoadScreen();
    EXPECT_EQ(g_Glue.Calls("LLLoadingBeginLoadingBar").size(), 1u);
    LoadingEndLoad();
    EXPECT_FALSE(ResIsOpen("effect.dat")) << "nothing left open";
}

TEST_F(LoadingTest, WithoutTheEffectFileNoBarIsShownAndNothingIsFreed) {
    std::remove((AdaptDiscRoot() + "/effect.dat").c_str());
    LoadingBeginLoad(LOADING_COLDBOOT);
    // Reports success even without a bar, so a missing file cannot hold up the load.
    EXPECT_TRUE(LoadingUnloadLoadScreen());
    EXPECT_TRUE(g_Glue.Calls("LLLoadingBeginLoadingBar").empty());
    EXPECT_EQ(_Loading_bRenderLoadingBar, 0);
    LoadingEndLoad();
    EXPECT_TRUE(g_Glue.Calls("LLLoadingEndLoadingBar").empty());
    EXPECT_TRUE(LoadingIsComplete());
}

TEST_F(LoadingTest, TheLoadProcessPumpsInterfaceFramesUntilTheLoadingMovieGivesWay) {
    FlashStart(FLASH_MODE_LOAD_STARTUP);
    FlashLoad("loadstartup", "_level0");
    LoadingBeginLoad(LOADING_COLDBOOT);
    int frames = 0;
    // The third scan ends the loading screen from inside the loop. That frame is still finished,
    // hence three copies for three scans.
    g_Glue.onInputScan = [&frames] {
        if (++frames == 3) LoadingUnloadLoadScreen();
    };
    g_Flash_TriggerGarbageCollect = 1;
    LoadingFlashLoadProcess();
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(g_Glue.Calls("LLFrameBufferCopyFrame 0").size(), 3u);
    EXPECT_EQ(g_Flash_TriggerGarbageCollect, 1) << "no collection while the loading screen is up";
    EXPECT_EQ(gLoadingScreenSetup, 0);
    EXPECT_EQ(Traces(), std::vector<std::string>{"loadstartup loaded"});
    // The callback refers to the local counter, which is gone by the time TearDown runs.
    g_Glue.onInputScan = nullptr;
    LoadingEndLoad();
    // The request was left pending, and this global would carry over into the next test.
    g_Flash_TriggerGarbageCollect = 0;
}

// ---------------------------------------------------------------- transitions

TEST_F(GlueTest, ATransitionRunsAloneWithGameInputOff) {
    TransitionInit();
    EXPECT_EQ(g_Glue.Calls("LLTransitionInit").size(), 1u);
    // Values on either side of the valid types are refused and leave the state untouched.
    for (s32 type : {0, 18, -1})
        EXPECT_FALSE(TransitionBegin(type)) << type;
    EXPECT_EQ(TransitionGetState(), TRANSITION_STATE_NONE);
    g_Glue.log.clear();
    EXPECT_TRUE(TransitionBegin(TRANSITION_TYPE_WIPE_RL));
    EXPECT_EQ(g_Glue.log, (std::vector<std::string>{"InputMgrProcessInputs 0", "LLTransWipeRLInit"}));
    EXPECT_FALSE(TransitionBegin(TRANSITION_TYPE_FADE)) << "busy";
    EXPECT_EQ(g_Glue.log.size(), 2u);
    // Ends the transition from within the native draw, which must also give input back to the
    // game.
    g_Glue.onTransDraw = [] { TransitionEnd(); };
    TransitionDraw();
    EXPECT_EQ(TransitionGetState(), TRANSITION_STATE_NONE);
    EXPECT_EQ(g_Glue.canProcessInputs, 1);
}

TEST_F(GlueTest, ScreenTransitionsPlayTheirMovieInLevelTen) {
    FlashStart(FLASH_MODE_INGAME);
    FlashLoad("game", "_level0");
    FlashProcess(100);
    Traces();
    TransitionInit();
    for (s32 type : {TRANSITION_TYPE_SERIES, TRANSITION_TYPE_HIGHLIGHTS}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(TransitionBegin(type));
        // The movie's actions run when the interface is processed, so its trace appears only after
        // this call. The unloading below needs the same.
        FlashProcess(100);
        EXPECT_EQ(Traces(), std::vector<std::string>{"transitions loaded"});
        EXPECT_EQ(Probe("_global.ValueOfVar", "_level10.movieName"), "transitions");
        g_Glue.log.clear();
        TransitionDraw();
        EXPECT_TRUE(g_Glue.log.empty()) << "the movie draws it";
        TransitionEnd();
        FlashProcess(100);
        EXPECT_NE(Probe("_global.ValueOfVar", "_level10.movieName"), "transitions") << "unloaded";
    }
}

TEST_F(GlueTest, AMovieAsksForACollectionFirst) {
    PlayMovie(1, "Movies.dat", 0);
    EXPECT_EQ(g_Glue.log, std::vector<std::string>{"LLPlayMovie 1 Movies.dat 0"});
}
