// The sky dome: drawn first without depth test or writes under its own far
// plane, the viewport's projection restored; nothing without a dome or its
// instances; a missing or refused dome loads nothing.
#include "GLib.h"
#include "Resource.h"
#include "doubles.h"
#include "llskyobj.h"
#include "resourceman/resourceman.h"
#include "support.h"

#include <cmath>
#include <cstring>

namespace {

// A single geometry straight ahead, so a dome that is drawn gives exactly one draw.
TestModel Dome() {
    TestModel m;
    m.geoms = {{0, 0, -100, 1}};
    m.lods = {{Around(0, 0, -100, 1), {{0, 0}}}};
    m.regions = {{Around(0, 0, -100, 5), {{0, 0}}}};
    return m;
}

// Each test starts with the sky object initialised but no dome loaded. Teardown shuts the sky down
// while its file is still open, and clears the named file entry before closing the handle it
// holds.
class Sky : public TrackRenderTest {
  protected:
    void SetUp() override {
        TrackRenderTest::SetUp();
        TestModel bare = Dome();
        bare.instances = false;
        // Position in this list is the dome number the tests load: 0 is complete, 1 has no
        // instances, and 2 is 64 zero bytes that are no model.
        WriteResourceFile("tk_sky.dat", {BuildModel(TestModelText(Dome())), BuildModel(TestModelText(bare)),
                                         mkmodel::Bytes(64, 0)});
        file = ResOpenDevice("tk_sky.dat", 44);
        ASSERT_NE(file, nullptr);
        g_NamedFile[RESFILE_TK_SKY] = file;
        // The camera undoes the dome's quarter turn.
        Mat_t cam = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}};
        std::memcpy(g_EngineVpt[0].Camera, cam.m, sizeof(cam.m));
        SetViewport(6000, 6000);
        LLSkyObjInit();
    }
    void TearDown() override {
        LLSkyObjShutdown();
        g_NamedFile[RESFILE_TK_SKY] = nullptr;
        ResClose(file);
        TrackRenderTest::TearDown();
    }
    // The projection the viewport's own far plane gives.
    static void NormalProjection(f32 out[6]) {
        const VptViewportHdr_t* h = VptGetCurrentViewport();
        Mat_t p;
        VptFrustum(&p, h->Left, h->Right, h->Bottom, h->Top, h->NearPlane, h->FarPlane);
        GlibSetProjection(&p);
        std::memcpy(out, GXHostGetState()->proj, 6 * sizeof(f32));
        Mtx44 zero = {};
        GXSetProjection(zero, GX_ORTHOGRAPHIC);
    }
    void* file = nullptr;
};

} // namespace

TEST_F(Sky, DrawsWithoutDepthAndRestoresTheViewportsProjection) {
    f32 normal[6];
    NormalProjection(normal);
    LLSkyObjLoadDome(0);
    ASSERT_NE(_LLSkyObj_pDomeInfo->pHeader, nullptr);
    LLSkyObjDrawVpt(0, 1);
    const std::vector<Draw> d = TakeDraws();
    ASSERT_EQ(d.size(), 1u);
    // The recorded draw keeps the depth state of its own moment, while the host state read below
    // shows what is left after the sky has finished.
    EXPECT_EQ(d[0].zCompare, 0);
    EXPECT_EQ(d[0].zUpdate, 0);
    const GXHostState& gx = *GXHostGetState();
    EXPECT_EQ(gx.zCompare, 1);
    EXPECT_EQ(gx.zUpdate, 1);
    EXPECT_EQ(std::memcmp(gx.proj, normal, sizeof(normal)), 0);
    EXPECT_EQ(TMRender_State.pGeometry, nullptr);
    // The viewport record the renderer was prepared with carries the own far plane again.
    Mat_t sky;
    // Both matrices come from the same frustum inputs, so they can be compared byte for byte with
    // no tolerance.
    std::memcpy(sky.m, _LLSkyObj_pDomeInfo->SkyVpt[0].Projection, sizeof(sky.m));
    Mat_t far;
    const VptViewportHdr_t* h = VptGetCurrentViewport();
    VptFrustum(&far, h->Left, h->Right, h->Bottom, h->Top, h->NearPlane, h->FarPlane);
    EXPECT_EQ(std::memcmp(sky.m, far.m, sizeof(far.m)), 0);
}

// Two different reasons for an empty sky: dome 1 loads and keeps its number but has nothing to
// draw, while the other rows leave the header null and the number at -1.
TEST_F(Sky, NothingWithoutADomeOrItsInstances) {
    const struct {
        const char* what;
        s32 dome;
        bool loaded;
    } rows[] = {
        {"no instances", 1, true},
        {"not a model", 2, false},
        {"no such dome", 9, false},
        {"negative", -1, false},
    };
    LLSkyObjDrawVpt(0, 1); // none loaded yet
    EXPECT_TRUE(TakeDraws().empty());
    for (const auto& r : rows) {
        LLSkyObjLoadDome(r.dome);
        EXPECT_EQ(_LLSkyObj_pDomeInfo->pHeader != nullptr, r.loaded) << r.what;
        EXPECT_EQ(_LLSkyObj_pDomeInfo->iResID, r.loaded ? r.dome : -1) << r.what;
        LLSkyObjDrawVpt(0, 1);
        EXPECT_TRUE(TakeDraws().empty()) << r.what;
        // Unloading after each row makes the next row's header check speak for its own load only.
        LLSkyObjUnloadDome();
    }
}

// The value is limited to 0..1, so 1.5 is stored as 1 and -1 as 0, and NaN counts as 0. With the
// blend flag off, 0.5 is stored as 0, as the first two rows show.
TEST_F(Sky, ColourBlendIsStoredOnly) {
    const struct {
        u8 blend;
        f32 t, stored;
    } rows[] = {{0, 0.5f, 0.0f}, {1, 0.5f, 0.5f}, {1, 1.5f, 1.0f}, {1, -1.0f, 0.0f}, {1, NAN, 0.0f}};
    LLSkyObjLoadDome(0);
    for (const auto& r : rows) {
        _LLSkyObj_pDomeInfo->bBlendColor = r.blend;
        LLSkyObjDomeColorBlend(r.t);
        EXPECT_EQ(_LLSkyObj_pDomeInfo->BlendTval.vw, r.stored) << r.t;
    }
    LLSkyObjDrawVpt(0, 1);
    EXPECT_EQ(TakeDraws().size(), 1u); // drawn the same whatever the blend
}

// Each generated dome goes from bytes to a model, to text, to a parsed model and back to bytes.
// The last bytes must equal the first, which shows that the text form loses nothing. The day dome
// becomes resource 0 and the night dome resource 1.
TEST_F(Sky, WrittenDomesLoadAndDraw) {
    std::vector<mkmodel::Bytes> domes;
    for (bool night : {false, true}) {
        mkmodel::Model m;
        std::string why;
        ASSERT_TRUE(mkmodel::BuildDome(night, &m, &why)) << why;
        mkmodel::Bytes bytes;
        ASSERT_TRUE(mkmodel::Build(m, &bytes, &why)) << why;
        mkmodel::Model back, parsed;
        ASSERT_TRUE(mkmodel::Read(bytes, &back, &why)) << why;
        ASSERT_TRUE(mkmodel::Parse(mkmodel::Describe(back), &parsed, &why)) << why;
        mkmodel::Bytes again;
        ASSERT_TRUE(mkmodel::Build(parsed, &again, &why)) << why;
        EXPECT_EQ(again, bytes);
        domes.push_back(bytes);
    }
    // The fixture's file is closed before it is overwritten. The new handle goes into both the
    // member and the named file table, so the loads find it and teardown closes it.
    ResClose(file);
    WriteResourceFile("tk_sky.dat", domes);
    file = ResOpenDevice("tk_sky.dat", 44);
    g_NamedFile[RESFILE_TK_SKY] = file;
    for (s32 dome : {0, 1}) {
        LLSkyObjLoadDome(dome);
        ASSERT_NE(_LLSkyObj_pDomeInfo->pHeader, nullptr) << dome;
        EXPECT_EQ(_LLSkyObj_pDomeInfo->TexLib.nTextures, 1);
        LLSkyObjDrawVpt(0, 1);
        const std::vector<Draw> d = TakeDraws();
        EXPECT_EQ(d.size(), 1u) << dome; // its quadrants share one material: bound once
        for (const Draw& x : d)
            EXPECT_EQ(x.alpha, 255u);
    }
}
