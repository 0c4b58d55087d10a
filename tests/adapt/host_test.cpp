// The host facade and its callbacks: the table after Init, the sizes handed
// to the runtime, option bits, input rows, the background colour, constant
// tables, overrides and movies the project does not hold.
#include <set>

#include "Kyt/KytAnimationPool.h"
#include "Resource.h"
#include "adapttest.h"
#include "fixtures.h"
#include "gx.h"
#include "os.h"
#include <cstring>
#include "terflib.h"

namespace {

// Drives a host through the callbacks it puts in gKytFuncs and through its own calls, with rec in
// the place of the game. Start makes the host, LoadProject opens the fixture project, and Load
// asks for a movie and runs a frame. What happened is then read from the trace lines, rec.log,
// g_Doubles.log or the runtime's globals. Settings on rec have to be made before Start, because
// Init is what hands them on.
class Host : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        MakeFixtureProject();
    }
    void StartWithProject() {
        // Start comes first: it creates the adapt object that LoadProject is called on.
        Start(&rec);
        adapt->LoadProject("UI_PROJ2.DAT");
    }
};

TEST_F(Host, TheCallbackTableAfterInit) {
    Start(&rec);
    // The table is read as a plain array of pointers, so a slot number is the position of a
    // callback in gKytFuncs. A callback inserted in the middle shifts every number after it.
    void* const* slot = reinterpret_cast<void* const*>(&gKytFuncs);
    // The comparison below works both ways: a null slot missing from this set fails, and so does a
    // slot in the set that has been filled.
    const std::set<int> unset = {11, 17, 34, 39, 42};
    for (int i = 0; i < 43; ++i)
        EXPECT_EQ(slot[i] == nullptr, unset.count(i) == 1) << "slot " << i;
    // Slot 2, left null by the host, holds the runtime's pass-through.
    EXPECT_NE(gKytFuncs.pfnMemFreeSize, nullptr);
    EXPECT_EQ(gKytFuncs.pfnPointHitTest(1, 2, nullptr), 0);
    EXPECT_EQ(gKytFuncs.pfnGetStageWidth(), 854.0f);
    EXPECT_EQ(gKytFuncs.pfnGetStageHeight(), 480.0f);
    EXPECT_TRUE(gKytFuncs.pfnLoadVariablesNULL()->isUndefined());
    EXPECT_TRUE(gKytFuncs.pfnLoadVariables("x")->isUndefined());
}

TEST_F(Host, TheRuntimeGetsTheInterfaceSizes) {
    // Each size has a value of its own, so two fields swapped on the way to gKytInitParms would
    // show.
    rec.m_iStackSize = 77;
    rec.m_iDeferredVectorSize = 999;
    rec.m_iZombieVectorSize = 3;
    rec.m_iMaxQueuedInputs = 5;
    rec.m_bPrintZombieDump = true;
    Start(&rec);
    EXPECT_EQ(gKytInitParms.iStackSize, 77);
    EXPECT_EQ(gKytInitParms.iDeferedVectorSize, 999);
    EXPECT_EQ(gKytInitParms.iZombieVectorSize, 3);
    EXPECT_EQ(gKytInitParms.iMaxQueuedInputs, 5);
    EXPECT_TRUE(gKytInitParms.bPrintZombieDump);
    // Nothing in this test sets these last two; they are what Init passes along with the
    // interface's values.
    EXPECT_EQ(gKytInitParms.iRegArraySize, 128);
    EXPECT_FALSE(gKytInitParms.bDefaultMouseWheelFlag);
}

TEST_F(Host, OptionBits) {
    for (bool allow : {true, false}) {
        // Cleared on each round, so that a bit left by the round before cannot pass for one set by
        // this Start.
        gKytOptFlags = 0;
        rec.m_bAllowOnEnterFrame = allow;
        Start(&rec);
        // Bit 2 (value 4) is set in both cases. Bit 1 (value 2) is added when enter-frame handlers
        // are not allowed, which makes 4 + 2 = 6.
        EXPECT_EQ(gKytOptFlags, allow ? 4u : 6u);
        // Start overwrites the adapt pointer without looking at it, so a host still running here
        // would be lost before the next round.
        Stop();
    }
}

TEST_F(Host, UserInputRows) {
    Start(&rec);
    // Only a value above zero counts as pressed: 0.01 is enough, while 0 and -0.5 are both
    // released. The controller number is the channel plus 2, so channel 3 arrives as controller 5.
    const struct {
        u32 channel;
        f32 value;
        KytInputState state;
    } rows[] = {{0, 1.0f, KytInputState_Pressed},
                {1, 0.0f, KytInputState_Released},
                {3, -0.5f, KytInputState_Released},
                {2, 0.01f, KytInputState_Pressed}};
    for (const auto& r : rows) {
        adapt->AddUserInput(r.channel, KytInputType_PadA, r.value);
        // The newest input sits at nQueuedInputs - 1, so an empty queue must stop the test before
        // the index goes to -1.
        ASSERT_GT(gpPool->nQueuedInputs, 0);
        EXPECT_EQ(gpPool->aQueuedInputs[gpPool->nQueuedInputs - 1],
                  KytMakeInputWord(KytInputType_PadA, r.state, KytInputController(r.channel + 2)));
    }
}

TEST_F(Host, BackgroundColourBytes) {
    Start(&rec);
    // The colour word is alpha, red, green, blue from the top byte down: 0x80 is alpha, 0xFF red,
    // 0x40 green and 0x20 blue.
    gKytFuncs.pfnSetBackgroundColour(0x80FF4020);
    const GXHostState* s = GXHostGetState();
    EXPECT_EQ(s->copyClearColor.r, 0xFF);
    EXPECT_EQ(s->copyClearColor.g, 0x40);
    EXPECT_EQ(s->copyClearColor.b, 0x20);
    EXPECT_EQ(s->copyClearColor.a, 0x80);
    EXPECT_EQ(s->copyClearZ, 0xFFFFFFu);
}

TEST_F(Host, TheClockFillsBothRecordsFromTheConsoleTime) {
    Start(&rec);
    OSCalendarTime ct;
    OSTicksToCalendarTime(OSGetTime(), &ct); // headless: the field clock, which no call here steps
    // Both records start zeroed, so a field that the callback leaves alone still compares equal in
    // the memcmp.
    KytSysClock local = {}, universal = {};
    gKytFuncs.pfnGetRealTimeClock(&local, true);
    gKytFuncs.pfnGetRealTimeClock(&universal, false);
    EXPECT_EQ(local.Year, ct.year);
    EXPECT_EQ(local.Month, ct.mon);
    EXPECT_EQ(local.Date, ct.mday);
    EXPECT_EQ(local.Day, ct.wday);
    EXPECT_EQ(local.Hour, ct.hour);
    EXPECT_EQ(local.Second, ct.sec);
    // The flag makes no difference: local and universal time give the same record.
    EXPECT_EQ(std::memcmp(&local, &universal, sizeof local), 0);
}

TEST_F(Host, AMovieLoadsRunsAndIsFreed) {
    StartWithProject();
    Load("Screens/menu");
    EXPECT_EQ(Traces(), std::vector<std::string>{"menu menu"});
    // Its constant file went back while the load completed.
    const AdaptProjMovieT* m =
        adapt->GetInstanceProject()->FindMovie(AdaptProject::HashMovieName("Screens/menu", nullptr), 1);
    // The folder count is part of the lookup: "Screens/menu" has one folder, hence the 1 passed to
    // FindMovie.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->uRefCount, 1);
    // Of the movie's two resources, number 1 holds the constants and is given back, while number 0
    // has to stay loaded as long as the movie runs.
    EXPECT_FALSE(ResIsLoaded(m->pMovieResFile, 1));
    EXPECT_TRUE(ResIsLoaded(m->pMovieResFile, 0));
    EXPECT_EQ(g_Doubles.log, (std::vector<std::string>{"fill", "load bank 5"}))
        << "the recording host claims no sound";
    // m points into the project's own table, so its count can still be read after the movie itself
    // has gone.
    adapt->UnloadAnimation("_level0");
    Frame();
    EXPECT_EQ(m->uRefCount, 0);
    EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "free Screens/menu"), rec.log.end());
    EXPECT_EQ(g_Doubles.log.back(), "unload bank 5");
}

// Adapt answers where a level's movie stands, and names its open project:
// the game watches level 0 through it, not through the runtime's loader.
TEST_F(Host, ALevelIsLoadingLinkedOrNone) {
    StartWithProject();
    EXPECT_STREQ(adapt->GetInstanceProject()->Path(), "UI_PROJ2.DAT");
    EXPECT_EQ(adapt->LevelState(0), ADAPT_LEVEL_NONE);
    Load("Screens/menu");
    EXPECT_EQ(adapt->LevelState(0), ADAPT_LEVEL_LINKED);
    EXPECT_EQ(adapt->LevelState(1), ADAPT_LEVEL_NONE);
    adapt->UnloadAnimation("_level0");
    Frame();
    EXPECT_EQ(adapt->LevelState(0), ADAPT_LEVEL_NONE);
    // A movie the project does not hold is never delivered.
    Load("Screens/nowhere", "_level1");
    EXPECT_EQ(adapt->LevelState(1), ADAPT_LEVEL_LOADING);
}

TEST_F(Host, ConstantTablesOfOtherMoviesAreKept) {
    StartWithProject();
    AdaptAnimation a("Screens/other");
    ASSERT_NE(a.GetConstData(), nullptr);
    // The callback compares the table it gets with that of the loading animation, which is set by
    // hand here because no load is under way.
    adapt->GetOpaque()->SetLoadingAnimation(&a);
    // The address of a local serves as a table that cannot belong to the animation.
    int other = 0;
    gKytFuncs.pfnFreeConstantTable(&other);
    EXPECT_NE(a.GetConstData(), nullptr);
    gKytFuncs.pfnFreeConstantTable(a.GetConstData());
    EXPECT_EQ(a.GetConstData(), nullptr);
    // The animation dies at the end of this body, but the host lives on until TearDown, so the
    // pointer must not stay behind.
    adapt->GetOpaque()->SetLoadingAnimation(nullptr);
}

TEST_F(Host, AnOverrideLoadsAnotherMovie) {
    StartWithProject();
    rec.bOverride = true;
    rec.overrideName = "Screens/other";
    Load("Screens/menu");
    EXPECT_EQ(Traces(), std::vector<std::string>{"menu other"});
    // The hook is asked with the name the caller wanted; the replacement shows only in the trace.
    EXPECT_EQ(rec.log.front(), "override Screens/menu");
}

TEST_F(Host, AMovieOutsideTheProjectIsFreedAtOnce) {
    StartWithProject();
    // Measured once the project is open, so that only what the failed load leaves behind can make
    // a difference.
    const u64 before = terf::HostHeapInUse();
    Load("Screens/nothing");
    Frame();
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(terf::HostHeapInUse(), before) << "no animation record is left behind";
    EXPECT_EQ(terf::HostHeapCheck(), nullptr);
    // The runtime goes on: another movie still loads.
    Load("Screens/menu", "_level1");
    EXPECT_EQ(Traces(), std::vector<std::string>{"menu menu"});
}

TEST_F(Host, AssetsOutsideTheTableAreNone) {
    StartWithProject();
    AdaptAnimation a("Screens/menu");
    // The fixture movie defines characters 1 to 3, so id 99 lies well outside its table.
    EXPECT_EQ(a.m_iNumAssets, 3);
    EXPECT_EQ(a.LoadAsset(99, nullptr, nullptr), nullptr);
    AdaptAnimation none("Screens/nothing");
    EXPECT_EQ(none.GetMovieData(), nullptr);
    EXPECT_EQ(none.LoadAsset(1, nullptr, nullptr), nullptr);
}

// The runtime names assets by the ids in the movie: an id whose entry holds
// another kind of asset is none, not a render unit handed back as a texture.
TEST_F(Host, AssetsAreLoadedOnlyAsTheirOwnKind) {
    StartWithProject();
    AdaptAnimation a("Screens/menu"); // 1: render unit, 2: texture, 3: sound
    struct Row {
        int id;
        AssetType kind;
        bool loads;
    } rows[] = {
        {1, ASSET_TYPE_RENDER_UNIT, true},  {2, ASSET_TYPE_TEXTURE, true},  {1, ASSET_TYPE_TEXTURE, false},
        {2, ASSET_TYPE_RENDER_UNIT, false}, {3, ASSET_TYPE_TEXTURE, false}, {2, ASSET_TYPE_SOUND, false},
        {99, ASSET_TYPE_TEXTURE, false},
    };
    for (const Row& r : rows) {
        // HasAsset and the load callback must agree for every row.
        EXPECT_EQ(a.HasAsset(r.id, r.kind), r.loads) << r.id << " as " << r.kind;
        void* got = nullptr;
        if (r.kind == ASSET_TYPE_TEXTURE) got = gKytFuncs.pfnLoadTexture(&a, r.id);
        if (r.kind == ASSET_TYPE_RENDER_UNIT) got = gKytFuncs.pfnLoadRenderingUnit(&a, r.id);
        if (r.kind == ASSET_TYPE_SOUND) got = gKytFuncs.pfnLoadSound(&a, r.id, "fx");
        EXPECT_EQ(got != nullptr, r.loads) << r.id << " as " << r.kind;
        // What was loaded goes back through the callback of its own kind. Sounds need no such
        // line, as the only sound row expects null.
        if (got && r.kind == ASSET_TYPE_TEXTURE) gKytFuncs.pfnFreeTexture(got);
        if (got && r.kind == ASSET_TYPE_RENDER_UNIT) gKytFuncs.pfnFreeRenderingUnit(got);
    }
}

TEST_F(Host, FontsAreBorrowedByNameAndSize) {
    ASSERT_TRUE(MakeFonts({{"Sans", 12, 6}, {"Sans", 16, 8}}));
    Start(&rec);
    PrFont_t* f = nullptr;
    EXPECT_TRUE(adapt->BorrowFont("Sans", 16, &f));
    // Fonts keep the order of the file, so index 1 is the second entry, size 16.
    EXPECT_EQ(f, adapt->GetOpaque()->m_fonts.GetFont(1));
    PrFont_t* keep = f;
    // There is no nearest match: 14 lies between the two sizes held and still finds nothing. Upper
    // and lower case in the name count too.
    EXPECT_FALSE(adapt->BorrowFont("Sans", 14, &f));
    EXPECT_FALSE(adapt->BorrowFont("sans", 12, &f));
    // A failed borrow leaves the caller's pointer as it was.
    EXPECT_EQ(f, keep);
}

} // namespace
