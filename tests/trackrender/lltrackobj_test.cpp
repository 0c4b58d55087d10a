// The track's render model: load from "tk_rend.dat" with the owners'
// billboards, texture set-up and transform sharing, the boost pad scroll,
// the four passes and their state, and the resources that are missing or
// refused.
#include "doubles.h"
#include "lltrack/LLTrack.h"
#include "lltrackobj.h"
#include "mktex.h"
#include "render/trackobj.h"
#include "support.h"
#include "track/ptrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// The order here fixes the texture indices the load test uses: boost 0, red 1, t1 2, t2 3, t3 4.
// The gaps are deliberate: t1 and t2 have equal transforms, t2 has no texinfo line, and t3 has
// neither kind of line.
const char* kTextures = R"(chunk Text
mmap
material boost_TEX
texture RGBA8 4 4
texels fill 0xffff00ff
material red
texture RGBA8 4 4
texels fill 0xff0000ff
material t1
texture RGBA8 4 4
texels fill 0x00ff00ff
material t2
texture RGBA8 4 4
texels fill 0x0000ffff
material t3
texture RGBA8 4 4
texels fill 0xffffffff
end
chunk Txfm
xform boost_TEX 0 0.25 1 1 0 0
xform red 0 0 1 1 0 0
xform t1 0 0 2 2 -512 2
xform t2 0 0 2 2 -512 2
chunk Tinf
texinfo boost_TEX 1 1
texinfo red 0 0
texinfo t1 2 0
)";

// Nine geometries, one per render group (swap node i draws geometry i),
// side by side 100 ft in front of the camera.
TestModel TrackModel() {
    TestModel m;
    for (int i = 0; i < 9; i++) {
        m.geoms.push_back({-40.0f + 10.0f * f32(i), 0, -100, 1});
        m.lods.push_back({Around(-40.0f + 10.0f * f32(i), 0, -100, 1), {{s16(i), 0}}});
    }
    // The root box encloses all nine spheres, which reach from -41 to 41 across and from -101 to
    // -99 in depth. It links to every swap node directly, so no child regions are needed.
    TestRegion root{TestBox{{-50, -5, -110}, {50, 5, -90}}, {}};
    for (int i = 0; i < 9; i++)
        root.junctions.push_back({0, s16(i)});
    m.regions = {root};
    // Tests fetch these by position: 0 is the boost pad, 1 and 2 the billboard names with a digit
    // and a letter prefix, 3 and 4 the pair with equal transforms.
    m.materials = {"boost_MAT shader stock/OnePass textures boost_TEX",
                   "12PRIMARY_OWNER_BILLBOARD_MAT shader stock/OnePass textures red",
                   "xSECONDARY_OWNER_BILLBOARD_MAT shader stock/OnePass textures red",
                   "share1 shader stock/OnePass textures t1",
                   "share2 shader stock/OnePass textures t2",
                   "plain shader stock/OnePass textures t3"};
    m.extra = kTextures;
    return m;
}

// Builds a texture library with one texture. The fill colour is written in decimal here, where the
// track's own text uses hexadecimal.
mkmodel::Bytes Billboard(u32 colour) {
    mktex::Resource r;
    std::string why;
    const std::string text =
        "mmap\nmaterial Billboard_TEX\ntexture RGBA8 4 4\ntexels fill " + std::to_string(colour) + "\n";
    EXPECT_TRUE(mktex::Parse(text, ".", &r, &why)) << why;
    mkmodel::Bytes out;
    EXPECT_TRUE(mktex::Build(r, &out, &why)) << why;
    return out;
}

// The fixture prepares files, owners, groups and cameras but leaves LLTrackObjInit to each test,
// since the tests choose the resource. Teardown always shuts the track down, so shutdown must also
// be harmless when a test has already called it.
class TrackObj : public TrackRenderTest {
  protected:
    void SetUp() override {
        TrackRenderTest::SetUp();
        TestModel broken = TrackModel();
        broken.regions[0].junctions.push_back({0, -1}); // a self-link
        // Resource 0 is the good track, 1 is four bytes of text, and 2 is the track with the bad
        // junction added.
        WriteResourceFile("tk_rend.dat",
                          {BuildModel(TestModelText(TrackModel())), mkmodel::Bytes{'n', 'o', 'p', 'e'},
                           BuildModel(TestModelText(broken))});
        WriteResourceFile("driver_billboards.dat", {Billboard(0x112233ff), Billboard(0x445566ff)});
        // The owners pick entries in the billboard file, which has just two, so 0 and 1 both
        // exist.
        g_PrimaryOwner = 0;
        g_SecondaryOwner = 1;
        for (u8& on : TrackObj_bRIDGroupOn)
            on = 1;
        // The camera undoes the model's quarter turn: view space is model space.
        Mat_t cam = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}};
        for (TMViewport_t& v : g_EngineVpt) {
            std::memcpy(v.Camera, cam.m, sizeof(cam.m));
            Mat_t p;
            // 0.57735 is the tangent of 30 degrees, a 60 degree view. At a depth of 100 it reaches
            // 57.7 to each side, so the outermost spheres at 40 are well inside and none is lost
            // to clipping.
            VptFrustum(&p, -0.57735f, 0.57735f, -0.57735f, 0.57735f, 1.0f, 10000.0f);
            std::memcpy(v.Projection, p.m, sizeof(p.m));
        }
        SetViewport(6000, 6000);
    }
    void TearDown() override {
        LLTrackObjShutdown();
        TrackRenderTest::TearDown();
    }
    static TMMaterial_t* Material(s32 i) {
        return TMMaterialListGetMaterial(&_LLTrackObj_TrackModel.MaterialList, i);
    }
    // The track passes of one viewport, each pass's draws.
    std::vector<std::vector<Draw>> Passes() {
        LLTrackObjProcessVpt(0, 1);
        // The list is handed over by raw pointer, so it has to live until the end call has
        // returned.
        auto alpha = std::make_unique<AlphaGeometryVector_t>();
        std::vector<std::vector<Draw>> out;
        // Drops any draws recorded earlier, so that the first pass is not credited with them.
        TakeDraws();
        LLTrackObjRenderBegin(alpha.get());
        for (void (*pass)(void) :
             {LLTrackObjRenderSurface, LLTrackObjRenderSurfaceZBias, LLTrackObjRenderObjects,
              LLTrackObjRenderAlphaKill, LLTrackObjRenderAlpha}) {
            pass();
            out.push_back(TakeDraws());
        }
        LLTrackObjRenderEnd();
        return out;
    }
    // Reduces draws to their material numbers in drawing order. In the track model these match the
    // geometry and so the render group, which is how the tests read them.
    static std::vector<s32> Materials(const std::vector<Draw>& d) {
        std::vector<s32> m;
        for (const Draw& x : d)
            m.push_back(x.material);
        return m;
    }
};

} // namespace

TEST_F(TrackObj, LoadBindsBillboardsBoostPadTransformsAndFilters) {
    const u32 music = g_MusicCalls;
    LLTrackObjInit(0);
    ASSERT_TRUE(_LLTrackObj_TrackModel.bBound);
    // Loading a track makes exactly one music call. The count is compared with its earlier value
    // because it is not reset here.
    EXPECT_EQ(g_MusicCalls, music + 1);
    EXPECT_EQ(LLTrackObjGetTrackHeader(), _LLTrackObj_TrackModel.pHeader);
    TMTexLib_t& lib = _LLTrackObj_TrackModel.TexLib;
    ASSERT_EQ(lib.nTextures, 5);
    // Digits before the name match; a letter does not.
    EXPECT_EQ(Material(1)->TexState[0].pTexture,
              &_LLTrackObj_TrackModel.primaryOwnerTextureLibrary.pTextures[0]);
    EXPECT_EQ(Material(2)->TexState[0].pTexture, &lib.pTextures[1]);
    EXPECT_TRUE(
        LLTrackObjBillboardNameMatch("PRIMARY_OWNER_BILLBOARD_MAT", "007PRIMARY_OWNER_BILLBOARD_MAT"));
    EXPECT_FALSE(
        LLTrackObjBillboardNameMatch("PRIMARY_OWNER_BILLBOARD_MAT", "x7PRIMARY_OWNER_BILLBOARD_MAT"));
    // The boost pad: transform 0, on the boost material's first texture.
    EXPECT_EQ(_LLTrackObj_TrackModel.iBoostPadTextureXformIdx, 0);
    EXPECT_EQ(Material(0)->TexState[0].TexMatRef, 0);
    // Equal transforms are shared: t2's transform becomes t1's.
    EXPECT_EQ(Material(3)->TexState[0].TexMatRef, 2);
    EXPECT_EQ(Material(4)->TexState[0].TexMatRef, 2);
    // Filters from each texture's transform, wraps from its information;
    // t3 has neither, t2 no information: they keep the defaults.
    TMModelResChunkHdr_t* chunk = nullptr;
    auto* text = static_cast<TexMatTypeHdr_t*>(
        TMModelResGetChunk(_LLTrackObj_TrackModel.pHeader, TMChunkId("Text"), &chunk));
    TMTexLib_t fresh{};
    // Loads a second library from a private copy of the texture chunk, without the track's filter
    // and wrap set-up, to learn what the plain defaults are. The copy must outlive the library
    // loaded from it.
    mkmodel::Bytes copy(reinterpret_cast<u8*>(text), reinterpret_cast<u8*>(text) + chunk->Length);
    TMTexLibLoad(&fresh, reinterpret_cast<TexMatTypeHdr_t*>(copy.data()), u32(copy.size()));
    const GXTexObj& t1 = lib.pTextures[2].TexObj;
    EXPECT_EQ(t1.magFilter, GX_LINEAR);
    // The -512 in t1's transform line comes out as a bias of -0.5.
    EXPECT_FLOAT_EQ(t1.lodBias, -0.5f);
    EXPECT_EQ(t1.maxAniso, GX_ANISO_4);
    EXPECT_EQ(t1.edgeLod, 1);
    // The wraps follow the texinfo numbers: t1's "2 0" gives mirror and clamp, and the boost
    // texture's "1 1" gives repeat.
    EXPECT_EQ(t1.wrapS, GX_MIRROR);
    EXPECT_EQ(t1.wrapT, GX_CLAMP);
    EXPECT_EQ(lib.pTextures[0].TexObj.edgeLod, 0);
    EXPECT_EQ(lib.pTextures[0].TexObj.wrapS, GX_REPEAT);
    const GXTexObj& t3 = lib.pTextures[4].TexObj;
    EXPECT_EQ(t3.minFilter, fresh.pTextures[4].TexObj.minFilter);
    EXPECT_EQ(t3.lodBias, fresh.pTextures[4].TexObj.lodBias);
    EXPECT_EQ(t3.wrapS, fresh.pTextures[4].TexObj.wrapS);
    EXPECT_EQ(lib.pTextures[3].TexObj.wrapT, fresh.pTextures[3].TexObj.wrapT);
    TMTexLibUnload(&fresh);
}

// At 60 ticks a second, two heights a second is 1/30 a tick. From 0.25, 15 ticks add 0.5 and give
// 0.75; the next 45 add 1.5 and give 2.25, which wraps to 0.25. Only the second offset moves.
TEST_F(TrackObj, BoostPadScrollsTwoTextureHeightsASecond) {
    LLTrackObjInit(0);
    TMTextureXformsDef_t* x = _LLTrackObj_TrackModel.pBoostPadTextureXform;
    ASSERT_NE(x, nullptr);
    LLTrackObjProcess(15);
    EXPECT_NEAR(f32(x->Offset[1]), 0.75f, 1e-4f);
    LLTrackObjProcess(45); // 60 ticks in all: back where it started
    EXPECT_NEAR(f32(x->Offset[1]), 0.25f, 1e-4f);
    EXPECT_EQ(f32(x->Offset[0]), 0.0f);
}

TEST_F(TrackObj, PassesDrawTheirGroupsWithTheirState) {
    LLTrackObjInit(0);
    const std::vector<std::vector<Draw>> p = Passes();
    // Groups 5 and 7 are never drawn; 4 draws after 2, 3 and 8.
    EXPECT_EQ(Materials(p[0]), (std::vector<s32>{0}));
    EXPECT_EQ(Materials(p[1]), (std::vector<s32>{1}));
    EXPECT_EQ(Materials(p[2]), (std::vector<s32>{2, 3, 8, 4}));
    EXPECT_EQ(Materials(p[3]), (std::vector<s32>{6}));
    // The viewport is large enough that nothing fades, so no geometry has been put off to this
    // pass.
    EXPECT_TRUE(p[4].empty());
    // Translucent groups: depth tested without writes.
    EXPECT_EQ(p[1][0].zUpdate, 0);
    // Index 3 is group 4, the translucent one drawn last in the objects pass; index 0 is the solid
    // group 2.
    EXPECT_EQ(p[2][3].zUpdate, 0);
    EXPECT_EQ(p[2][0].zUpdate, 1);
    // Alpha-tested fence: depth after texturing, alpha above 80.
    EXPECT_EQ(p[3][0].zBeforeTex, 0);
    EXPECT_EQ(p[3][0].alphaComp, GX_GREATER);
    EXPECT_EQ(p[3][0].alphaRef, 80);
    // Afterwards: the defaults again.
    const GXHostState& gx = *GXHostGetState();
    // These are read after the end call. A pass that left depth writes off or the alpha test on
    // would spoil whatever is drawn next.
    EXPECT_EQ(gx.zUpdate, 1);
    EXPECT_EQ(gx.zCompBeforeTex, 1);
    EXPECT_EQ(gx.alphaComp[0], GX_ALWAYS);
    EXPECT_EQ(gx.cullMode, GX_CULL_NONE);
    EXPECT_EQ(gx.numTexGens, 1);
    EXPECT_EQ(TMRender_State.BlendMode, u32(TMRENDER_BLEND_NONE));
    EXPECT_EQ(TMRender_State.pGeometry, nullptr);
    // Light 0 was bound with its own colours.
    EXPECT_EQ(gx.chanAmb[0].r, Light_CurParms[0].Ambient.r);
    EXPECT_EQ(gx.tevKColor[0].r, Light_CurParms[0].Specular.r);
}

// A group that is off is skipped, yet the state its pass changes must still come back. Switching
// off group 4, for example, removes only the last draw of the objects pass and leaves 2, 3 and 8.
TEST_F(TrackObj, SwitchedOffGroupsDrawNothingAndStillRestoreState) {
    LLTrackObjInit(0);
    const struct {
        u32 group;
        u32 pass;
        std::vector<s32> drawn;
    } rows[] = {
        {0, 0, {}}, {1, 1, {}}, {4, 2, {2, 3, 8}}, {8, 2, {2, 3, 4}}, // outside race events
        {6, 3, {}},
    };
    for (const auto& r : rows) {
        TrackObj_bRIDGroupOn[r.group] = 0;
        const std::vector<std::vector<Draw>> p = Passes();
        EXPECT_EQ(Materials(p[r.pass]), r.drawn) << "group " << r.group;
        const GXHostState& gx = *GXHostGetState();
        EXPECT_EQ(gx.zUpdate, 1) << "group " << r.group;
        EXPECT_EQ(gx.zCompBeforeTex, 1) << "group " << r.group;
        EXPECT_EQ(TMRender_State.BlendMode, u32(TMRENDER_BLEND_NONE)) << "group " << r.group;
        // Switched on again so that each row has exactly one group off.
        TrackObj_bRIDGroupOn[r.group] = 1;
    }
}

// Solid geometries that are fading leave their own pass and are drawn in the alpha pass, while the
// translucent groups 1 and 4 stay where they are.
TEST_F(TrackObj, FadingGeometriesWaitForTheAlphaPass) {
    LLTrackObjInit(0);
    TMClipBSphere_t s{};
    s.Center[2] = -100.0f;
    s.Radius = 1.0f;
    f32 v = 0, h = 0, z = 0;
    TMClipBSphere(&s, &v, &h, &z);
    // The viewport is sized from the sphere's own projected extents, so that v x h x width x
    // height is 1.1 x 1500 = 1650. Working back from the clip result keeps the sphere at a fading
    // size whatever the projection gives.
    SetViewport(1.1f * 1500.0f / (v * h), 1.0f);
    const std::vector<std::vector<Draw>> p = Passes();
    EXPECT_TRUE(p[0].empty());
    EXPECT_EQ(Materials(p[1]), (std::vector<s32>{1})); // drawn at once, faded
    EXPECT_LT(p[1][0].alpha, 255u);
    EXPECT_EQ(Materials(p[2]), (std::vector<s32>{4}));
    std::vector<s32> late = Materials(p[4]);
    // Sorted because the test is about which geometries were put off and not the order they are
    // drawn in.
    std::sort(late.begin(), late.end());
    EXPECT_EQ(late, (std::vector<s32>{0, 2, 3, 8}));
}

// A header that is present does not mean the track is usable: the first two rows keep theirs but
// are not bound, and only a bound track draws. A missing billboard is milder, since the track
// still binds and draws with the null texture in that place.
TEST_F(TrackObj, MissingOrRefusedResourcesLeaveTheirPartOut) {
    const struct {
        const char* what;
        u16 resource;
        s32 owner;
        bool header, bound;
    } rows[] = {
        {"not a model", 1, 0, true, false},
        {"broken region tree", 2, 0, true, false},
        {"no such resource", 9, 0, false, false},
        {"no such billboard", 0, 7, true, true},
    };
    for (const auto& r : rows) {
        // The owner has to be set before the load, which is when the billboard is bound. Owner 7
        // lies beyond the two billboards in the file.
        g_PrimaryOwner = r.owner;
        LLTrackObjInit(r.resource);
        EXPECT_EQ(LLTrackObjGetTrackHeader() != nullptr, r.header) << r.what;
        EXPECT_EQ(_LLTrackObj_TrackModel.bBound != 0, r.bound) << r.what;
        const std::vector<std::vector<Draw>> p = Passes();
        size_t n = 0;
        for (const auto& d : p)
            n += d.size();
        // Seven is the nine groups less 5 and 7, which are never drawn.
        EXPECT_EQ(n, r.bound ? 7u : 0u) << r.what;
        if (r.bound) {
            EXPECT_EQ(Material(1)->TexState[0].pTexture, &_TMRender_NullTexture) << r.what;
        }
        LLTrackObjShutdown();
        EXPECT_EQ(LLTrackObjGetTrackHeader(), nullptr) << r.what;
    }
}

// The hooks are called on a loaded track, with null data and zero counts where they take any.
// Afterwards the first material is still the same object and the surface pass still draws group 0.
TEST_F(TrackObj, HooksTheTrackObjectsCallDoNothingHere) {
    LLTrackObjInit(0);
    const TMMaterial_t* before = Material(0);
    LLTrackObj_TurnOffPits_Range(0, 11);
    LLTrackObj_TurnOnPits_Range(0, 11);
    LLSwapObjInit();
    LLSwapObjLoad(nullptr, 0);
    LLSwapObjPatch(nullptr, 0);
    LLSwapObjShutdown();
    LLPtkInitSliceVis();
    LLPtkUpdateSliceVisInfo();
    LLPtkProcessShadow();
    LLPtkShutdownSliceVis();
    EXPECT_EQ(Material(0), before);
    EXPECT_EQ(Materials(Passes()[0]), (std::vector<s32>{0}));
}
