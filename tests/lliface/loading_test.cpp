// The loading screen drawn at each retrace (the copied frame, then the
// animated bar) with its begin and end, and movies played from the disc's
// "Movies.dat" with music and the cache around them.
#include "AnimTexLib.h"
#include "FileIO.h"
#include "GLib.h"
#include "MovieRcmp.h"
#include "Resource.h"
#include "TMRender.h"
#include "lliface_test.h"
#include "mktex.h"
#include "render/llloading.h"
#include "screen.h"
#include "terflib.h"
#include "vi.h"
#include "vp6.h"

namespace {

// Drawing happens inside the retrace callback, so SetUp enables it before the loading code starts.
// TearDown removes the callback before shutting that code down, so that no retrace can draw with
// state that is gone.
class Loading : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        GlibEnableVIRetraceCallback(true);
        LLLoadingInit();
    }
    void TearDown() override {
        GlibRemoveVsyncCallback();
        GlibEnableVIRetraceCallback(false);
        LLLoadingShutdown();
    }
};

// The coordinates are ignored: with one colour everywhere, a checked pixel does not depend on how
// the small texture is stretched.
u32 Frame(u32, u32) {
    return 0xFF204080u; // r 0x80, g 0x40, b 0x20
}

TEST_F(Loading, ANullPolygonShowsOnlyTheCopiedFrameAndEndRestoresTheState) {
    TestTexture frame(8, 8, Frame);
    D().frameTexture = frame.tex;
    // The first entry is the projection type and the other six are its matrix values.
    // GXGetProjectionv fills the same layout, so the two arrays can be compared entry by entry.
    const f32 before[7] = {f32(GX_PERSPECTIVE), 1.5f, 0.0f, 2.0f, 0.0f, -1.0f, -0.5f};
    GXSetProjectionv(before);
    LLLoadingBeginLoadingBar(nullptr);
    EXPECT_EQ(_LLLoading_pAsyncPoly, nullptr);
    VIWaitForRetrace();
    EXPECT_EQ(D().loadingUpdates, 1u);
    EXPECT_EQ(D().Calls("LLFrameBufferBind"), std::vector<std::string>{"LLFrameBufferBind 1"});
    // The first and last pixels of the 608 by 456 picture and one between them show that the 8 by
    // 8 frame covers the whole screen.
    for (auto [x, y] : {std::pair{0u, 0u}, {300u, 200u}, {607u, 455u}})
        EXPECT_EQ(Peek(x, y), Q({0x80, 0x40, 0x20, 0xFF})) << x << "," << y;

    LLLoadingEndLoadingBar();
    EXPECT_EQ(D().loadingUpdates, 2u) << "the end waits one retrace";
    VIWaitForRetrace();
    EXPECT_EQ(D().loadingUpdates, 2u) << "and then the callback is gone";
    EXPECT_EQ(_LLLoading_pUpdateCallback, nullptr);
    f32 after[7];
    GXGetProjectionv(after);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(after[i], before[i]) << i;
    const GXHostState& st = *GXHostGetState();
    EXPECT_TRUE(st.zCompare);
    EXPECT_TRUE(st.zUpdate);
    EXPECT_EQ(st.blendMode, GX_BM_NONE);
}

// A bar of four cells, one colour each, stepped by the update callback.
AnimTexObj_t* s_Bar = nullptr;
// The retrace callback reads this polygon while the bar is up, so it must outlive the span from
// begin to end. StepBar changes its texture coordinates in place.
LoadingPoly_t s_Poly = {};
u32 s_Tick = 0;
// The tick is raised after use, so the first update after a reset shows cell 0, the second cell 1.
void StepBar(void) {
    AnimTexGenUVsWithOffset(s_Bar, s_Tick++, 0, 1, s_Poly.TexCoords);
}

TEST_F(Loading, TheBarAdvancesOverFieldsByItsUpdate) {
    // The red byte is the lowest, so these are red, green, blue and yellow. Each cell is 8 of the
    // 32 texels wide, which is why x / 8 picks the colour.
    const u32 cells[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
    std::vector<u32> px(32 * 8);
    for (u32 y = 0; y < 8; y++)
        for (u32 x = 0; x < 32; x++)
            px[y * 32 + x] = cells[x / 8];
    mktex::Raw1 raw;
    raw.width = 32, raw.height = 8, raw.format = GX_TF_RGBA8;
    mktex::Frame f;
    std::string why;
    ASSERT_TRUE(mktex::EncodeTexels(GX_TF_RGBA8, px, 32, 8, 1, &f.texels, &why)) << why;
    raw.frames.push_back(f);
    mktex::AnimTex a;
    a.name = "bar";
    a.cols = 4, a.frames = 4, a.animated = true;
    a.image = mktex::BuildRaw1(raw);
    mktex::Bytes bytes;
    ASSERT_TRUE(mktex::BuildAnimTex(a, &bytes, &why)) << why;
    AnimTexInitParms parms = {4, 0, 0};
    AnimTexLibInit(&parms);
    AnimExternRes ext{};
    s_Bar = AnimTexObjAddExtern(reinterpret_cast<AnimTexParms*>(bytes.data()), u32(bytes.size()), &ext, 0);
    ASSERT_NE(s_Bar, nullptr);

    TestTexture frame(8, 8, Frame);
    D().frameTexture = frame.tex;
    D().onLoadingUpdate = StepBar;
    s_Tick = 0;
    s_Poly = {};
    s_Poly.Verts[0] = {100, 380};
    s_Poly.Verts[1] = {300, 380};
    s_Poly.Verts[2] = {300, 420};
    s_Poly.Verts[3] = {100, 420};
    s_Poly.Color = {255, 255, 255, 255};
    s_Poly.pAnimTexObj = s_Bar;
    LLLoadingBeginLoadingBar(&s_Poly);
    const GXColor want[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    // Three retraces show cells 0, 1 and 2: red, green, then blue, so the golden picture has the
    // blue bar. The point (200, 400) is inside the bar and (50, 400) is left of it, where the
    // copied frame must still show.
    for (u32 field = 0; field < 3; field++) {
        VIWaitForRetrace();
        EXPECT_EQ(Peek(200, 400), Q(want[field])) << "field " << field;
        EXPECT_EQ(Peek(50, 400), Q({0x80, 0x40, 0x20, 0xFF})) << "field " << field;
    }
    Golden("loading_bar");
    // Ending waits for one more retrace, which runs StepBar again, so the bar's object can be
    // deleted only after this call.
    LLLoadingEndLoadingBar();
    AnimTexObjDelete(s_Bar);
    AnimTexLibShutdown();
}

// ---------------------------------------------------------------- movies

u32 s_Fields = 0, s_AbortAt = 0;
s32 s_AbortWith = 0;
// Counts fields and sets the abort status on the field numbered s_AbortAt. The count is raised
// before the comparison, so an s_AbortAt of 0 lets the movie run to its end.
void CountField(u32) {
    if (++s_Fields == s_AbortAt) eMPCAbortPlayback = s_AbortWith;
}

class Movies : public Loading {
  protected:
    void SetUp() override {
        Loading::SetUp();
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        VP6HostSetBackend(nullptr);
        MovieRcmpInstallVP6Codec(RCMP::VP6_CODEC_create);
        s_Fields = 0;
        s_AbortAt = 0;
        VISetPreRetraceCallback(CountField);
    }
    void TearDown() override {
        VISetPreRetraceCallback(nullptr);
        Loading::TearDown();
    }
};

TEST_F(Movies, PlaysToTheEndWithMusicStoppedAroundItAndTheFileClosed) {
    // MusicStop is called even when nothing plays, but MusicPlay only when music was playing
    // before the movie.
    const struct {
        bool music;
        std::vector<std::string> calls;
    } cases[] = {{true, {"MusicStop", "MusicPlay"}}, {false, {"MusicStop"}}};
    for (const auto& c : cases) {
        D().log.clear();
        D().musicPlaying = c.music;
        // Sixty frames at 30 a second last two seconds, or 120 fields at 60 a second, so the lower
        // bound of 118 checked below leaves two to spare.
        s_Fields = 0;
        LLPlayMovie(0, "Movies.dat", 1);
        EXPECT_EQ(D().Calls("Music"), c.calls);
        EXPECT_EQ(D().musicPlaying, c.music) << "no music after a movie played in silence";
        // 60 frames at 30 a second.
        EXPECT_GE(s_Fields, 118u);
        EXPECT_FALSE(ResIsOpen("Movies.dat"));
    }
}

TEST_F(Movies, AbortStatusesStopItAndAMissingFilePlaysNothing) {
    for (s32 status :
         {MOVIE_STATUS_NOMOVIE, MOVIE_STATUS_ABORT, MOVIE_STATUS_SKIPFORWARD, MOVIE_STATUS_SKIPBACKWARD}) {
        s_Fields = 0;
        // The abort comes on the tenth field, and the limit of 20 gives playback less than ten
        // more to wind down.
        s_AbortAt = 10;
        s_AbortWith = status;
        LLPlayMovie(0, "Movies.dat", 1);
        EXPECT_LT(s_Fields, 20u) << status;
        EXPECT_FALSE(ResIsOpen("Movies.dat"));
    }
    s_Fields = 0;
    // Setting this back to 0 keeps the counter from raising another abort. An unknown file and a
    // movie index of 9 must then both return without waiting for a single field.
    s_AbortAt = 0;
    LLPlayMovie(0, "NoSuch.dat", 1);
    LLPlayMovie(9, "Movies.dat", 1);
    EXPECT_EQ(s_Fields, 0u);
    EXPECT_FALSE(ResIsOpen("Movies.dat"));
}

} // namespace
