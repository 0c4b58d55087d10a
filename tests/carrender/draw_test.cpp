// One car drawn by the car renderer over the host graphics processor, from
// the car files mkcar writes (as the disc holds them): the sample car at its
// finest and coarsest level standing with its shadow on a grey plane, as
// golden pictures.
#include "Matrix.h"
#include "Resource.h"
#include "TMRender.h"
#include "cars/carphysics.h"
#include "gx.h"
#include "llobjects/llcarobj.h"
#include "lltrack/LLTrack.h"
#include "mkcar.h"
#include "render/carobj.h"
#include "race/racestate.h"
#include "render/carsdw.h"
#include "resourceman/resourceman.h"
#include "shaders.h"
#include "vptmanager.h"
#include "support.h"
#include "terflib.h"

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "db/dbutil.h"
#include "../game/sampledb.h"
#include "vdbimage.h"

#include "golden.h"
#include "../render/renderpools.h"
#include "gxtest.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The resource files the car renderer asks the resource manager for.
extern void* g_CarResFile[RESFILE_COUNT];

namespace {

constexpr u32 kWidth = 320, kHeight = 240;

void WriteResourceFile(const std::string& path, const std::vector<mkcar::Bytes>& blobs) {
    std::vector<terf::Entry> entries;
    std::string why;
    for (const mkcar::Bytes& b : blobs) {
        terf::Entry e;
        ASSERT_TRUE(terf::MakeEntry("", b, 0, &e, &why)) << why;
        entries.push_back(e);
    }
    terf::Bytes file;
    ASSERT_TRUE(terf::Build(entries, terf::PackOptions{}, &file, &why)) << why;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// World to view: from eye towards at, z up (the view looks down its -z).
Mat_t LookAt(const f32 eye[3], const f32 at[3]) {
    f32 f[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    const f32 fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (f32& c : f)
        c /= fl;
    f32 r[3] = {f[1], -f[0], 0.0f}; // f x (0, 0, 1)
    const f32 rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    r[0] /= rl, r[1] /= rl;
    const f32 u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const f32* rows[3] = {r, u, f};
    Mat_t m;
    MatMakeUnitMatrix(&m);
    for (s32 i = 0; i < 3; i++) {
        const f32 s = i == 2 ? -1.0f : 1.0f;
        m.m[4 * i] = s * rows[i][0], m.m[4 * i + 1] = s * rows[i][1], m.m[4 * i + 2] = s * rows[i][2];
        m.m[4 * i + 3] = -s * (rows[i][0] * eye[0] + rows[i][1] * eye[1] + rows[i][2] * eye[2]);
    }
    return m;
}

class CarDraw : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_Root = (fs::temp_directory_path() / ("carrender_tests." + std::to_string(getpid()))).string();
        fs::create_directories(s_Root);
        ASSERT_TRUE(terf::HostInit(s_Root));
        std::vector<mkcar::Bytes> cardata;
        std::string why;
        ASSERT_TRUE(mkcar::CarData(mkcar::CarDesc{}, &cardata, &why)) << why;
        WriteResourceFile(s_Root + "/cardata.dat", cardata);
        mkcar::Paint paint = {{3, 9, 14, 3, 9, 14}, "24"};
        WriteResourceFile(s_Root + "/carskins.dat", {mkcar::CarSkin(paint)});
        WriteResourceFile(s_Root + "/driverskins.dat", {mkcar::DriverSkin(paint)});
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(s_Root, ec);
    }

    void SetUp() override {
        const struct {
            ResManFileT f;
            const char* name;
        } files[] = {{RESFILE_CARDAT, "cardata.dat"},
                     {RESFILE_CARSKINS, "carskins.dat"},
                     {RESFILE_DRIVERSKINS, "driverskins.dat"}};
        for (const auto& f : files) {
            g_CarResFile[f.f] = ResOpenDevice(f.name, 44);
            ASSERT_NE(g_CarResFile[f.f], nullptr) << f.name;
        }
        fifo.assign(256 * 1024, 0);
        GXInit(fifo.data(), u32(fifo.size()));
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
        GXSetScissor(0, 0, kWidth, kHeight);
        GXSetCopyClear(GXColor{90, 140, 200, 255}, 0xFFFFFF);
        GXSetDispCopySrc(0, 0, kWidth, kHeight);
        GXSetDispCopyDst(kWidth, kHeight);
        GXCopyDisp(nullptr, GX_TRUE); // clear only
        Mtx44 p;
        C_MTXFrustum(p, 0.3f, -0.3f, -0.4f, 0.4f, 1.0f, 1000.0f);
        GXSetProjection(p, GX_PERSPECTIVE);
        MatResetStack();
        TMModelInit(19);
        TMRenderInit();
        TMClusterObjInit(64, TMCLUSTEROBJ_DOUBLEBUFFERED);
        StartRenderPools();
        TMRenderBeginFrame();
        // The renderer's viewport, which its depth range changes keep.
        const f32 vpt[6] = {0, 0, f32(kWidth), f32(kHeight), 0, 1};
        std::memcpy(TMRender_State.VptParm, vpt, sizeof vpt);
        // The scene light: warm sun from behind the camera's left, high.
        LightParms_t& l = Light_CurParms[0];
        std::memset(&l, 0, sizeof l);
        l.LightDir = {0.5f, 0.6f, -0.62f};
        l.Ambient = {70, 70, 80, 255};
        l.Diffuse = {230, 220, 200, 255};
        l.Specular = {90, 90, 90, 255};
        ResetCars(1);
        const s32 decals[1] = {0};
        const LLCarObjConfig_t cfg = {const_cast<s32*>(decals), 1, SeriesE(0)};
        LLCarObjInit(&cfg);
        CarSdwInit(SeriesE(0));
        // The sample tracks' daylight stands 0.6 high; this one has no database.
        const f32 h = 0.6f, s = std::sqrt(1.0f - h * h);
        const Vec2_t xy = CarSdw_Info.DrawInfo.LightVecXY;
        CarSdw_Info.DrawInfo.LightVec = {s * xy.vx, s * xy.vy, h};
    }
    void TearDown() override {
        VptManager.NumViewports = 0;
        CarSdwShutdown();
        LLCarObjShutdown();
        TMRenderBindModel(nullptr);
        TMRenderBindMaterialList(nullptr);
        ShadersShutdown();
        TMTexLibRegistryShutdown();
        TMMaterialListShutdown();
        TMMaterialShutdown();
        TMClusterObjShutdown();
        TMRenderShutdown();
        for (void*& f : g_CarResFile)
            if (f) ResClose(f), f = nullptr;
    }

    // A grey square plane of 60 ft at z = 0, lit by nothing.
    static void Plane() {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetNumChans(1);
        GXSetNumTexGens(0);
        GXSetNumTevStages(1);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetCullMode(GX_CULL_NONE);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 c[4][2] = {{-30, -30}, {30, -30}, {30, 30}, {-30, 30}};
        for (const auto& v : c) {
            GXPosition3f32(v[0], v[1], 0.0f);
            GXColor4u8(120, 120, 116, 255);
        }
        GXEnd();
    }

    // The car at a level, seen from ahead and to its right, over the plane;
    // the car alone (no plane, no shadow) leaves the car pass's GX state.
    std::vector<u8> Draw(s32 level, bool scene = true) {
        Car_t& car = cars[0];
        car.surfPlane = {0, 0, 1, 0};
        car.render.ClipState[0] = 2;
        car.render.BestClipState = 2;
        car.render.projArea[0] = car.render.BestProjArea = 0.2f;
        car.render.lod[0] = level;
        _CarObj_uNumCars = 1;
        VptManager.NumViewports = 1; // one viewport, without a camera
        const f32 eye[3] = {14.0f, 17.0f, 10.0f}, at[3] = {0.0f, 0.0f, 0.8f};
        view = LookAt(eye, at);
        MatResetStack();
        MatLoad(&view);
        for (s32 i = 0; i < 2; i++) {
            const LightParms_t& l = Light_CurParms[i];
            const f32* m = view.m;
            Light_CurParms[i].LightDirView = {
                m[0] * l.LightDir.vx + m[1] * l.LightDir.vy + m[2] * l.LightDir.vz,
                m[4] * l.LightDir.vx + m[5] * l.LightDir.vy + m[6] * l.LightDir.vz,
                m[8] * l.LightDir.vx + m[9] * l.LightDir.vy + m[10] * l.LightDir.vz};
        }
        Mtx m34;
        for (s32 r = 0; r < 3; r++)
            for (s32 c = 0; c < 4; c++)
                m34[r][c] = view.m[4 * r + c];
        GXLoadPosMtxImm(m34, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        if (scene) Plane();
        LLCarObjPreSyncSetup();
        EXPECT_EQ(_LLCarObj_RenderInfo.iCarListSize, 1);
        LLCarObjRenderAll();
        if (!scene) return {};
        CarSdwDrawAll();
        GXDrawDone();
        TMClusterObjResetMatrices();
        std::vector<u8> rgb(size_t(kWidth) * kHeight * 3);
        for (u32 y = 0; y < kHeight; y++)
            for (u32 x = 0; x < kWidth; x++) {
                GXColor c{};
                EXPECT_TRUE(GXHostPeekColor(x, y, &c));
                u8* p = &rgb[(size_t(y) * kWidth + x) * 3];
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
        return rgb;
    }

    static std::string s_Root;
    std::vector<u8> fifo;
    Mat_t view;
};
std::string CarDraw::s_Root;

// Level 0 (the full hull, cabin and wheels) and level 4 (a box on four
// square wheels), each in its skin with its soft shadow under it.
TEST_F(CarDraw, SampleCarOnAPlaneGoldens) {
    ASSERT_NE(_LLCarObj_RenderInfo.RaceModel[0].pGeometry, nullptr);
    ASSERT_NE(_LLCarObj_RenderInfo.RaceModel[4].pGeometry, nullptr);
    ASSERT_TRUE(CarSdw_Info.bModelOk);
    for (s32 level : {0, 4}) {
        const std::string name = "sample_car_level" + std::to_string(level);
        SCOPED_TRACE(name);
        const std::vector<u8> rgb = Draw(level);
        ExpectGolden(TORVIK_CARRENDER_GOLDEN_DIR, TORVIK_CARRENDER_OUT_DIR, name, rgb, kWidth, kHeight);
    }
}

// One car's draw, read back from the graphics processor: the scene light
// as a specular light 0 with the exponent-150 attenuation, the fixed
// constant colours, the ghost's alpha, the car's shade in channel 1 by its
// shadow weight, the light from high above, the highlight and scroll-alpha
// texture matrices, the body's material by level, and the state restored.
TEST_F(CarDraw, OneCarsDrawState) {
    static CarPhysics_t physics;
    struct Case {
        const char* name;
        s32 level;
        bool ghost;
        s32 weight;
    };
    for (const Case& c : {Case{"level 0 in the sun", 0, false, 0}, Case{"level 2, ghost", 2, true, 0},
                          Case{"level 3 in shadow", 3, false, 3}}) {
        SCOPED_TRACE(c.name);
        physics.mShadowWeight = c.weight;
        cars[0].pPhysics = &physics;
        cars[0].render.flags = (cars[0].render.flags & ~0x10) | (c.ghost ? 0x10 : 0);
        Draw(c.level, false);
        const GXHostState& gx = *GXHostGetState();
        const GXLightObj& l0 = gx.lights[0];
        const LightParms_t& sun = Light_CurParms[0];
        const f32 angle[3] = {0, 0, 1}, distance[3] = {75, 0, -74};
        for (s32 k = 0; k < 3; k++) {
            EXPECT_EQ(l0.a[k], angle[k]);
            EXPECT_EQ(l0.k[k], distance[k]);
        }
        EXPECT_EQ(l0.color, sun.Diffuse);
        EXPECT_EQ(gx.tevKColor[0], sun.Specular);
        EXPECT_EQ(gx.tevKColor[2], (GXColor{45, 90, 25, 160}));
        EXPECT_EQ(gx.tevKColor[1].a, c.ghost ? 96 : 255);
        const u8 grey = u8(255 - 8 * c.weight);
        EXPECT_EQ(gx.chanAmb[1], (GXColor{175, 167, 159, u8(8 * c.weight + 64)}));
        EXPECT_EQ(gx.chanMat[1], (GXColor{grey, grey, grey, 255}));
        EXPECT_EQ(gx.lights[1].color, (GXColor{79, 55, 31, 255}));
        const f32* v = view.m;
        for (s32 r = 0; r < 3; r++)
            EXPECT_NEAR(gx.lights[1].pos[r], v[4 * r + 2] * 40000.0f + v[4 * r + 3], 0.05f) << "row " << r;
        // Texture matrix 39: the window highlight from the car's model-to-view rows.
        Mat_t mv;
        MatMulMatrices4x4(&mv, &view, &_LLCarXform_Info.pModelToWorld[0]);
        for (s32 r = 0; r < 2; r++) {
            for (s32 k = 0; k < 3; k++)
                EXPECT_NEAR(gx.texMtx[3][r][k], -0.866f * mv.m[4 * r + k], 1e-5f) << "row " << r;
            EXPECT_FLOAT_EQ(gx.texMtx[3][r][3], r == 0 ? 0.5f : 0.92f);
        }
        // Texture matrix 33: the scroll alpha.
        const f32 alpha[2][4] = {{0, 1.2f, 0, 0}, {0, 0, 0, 1}};
        for (s32 r = 0; r < 2; r++)
            for (s32 k = 0; k < 4; k++)
                EXPECT_EQ(gx.texMtx[1][r][k], alpha[r][k]) << "row " << r;
        EXPECT_EQ(TMRender_State.pMaterial,
                  c.level <= 2 ? &_LLCarObj_RenderInfo.DecalHiMats[0] : &_LLCarObj_RenderInfo.DecalLoMats[0]);
        EXPECT_EQ(gx.cullMode, GX_CULL_NONE);
        EXPECT_EQ(gx.currentMtx, 0u);
        TMClusterObjResetMatrices();
    }
    cars[0].pPhysics = nullptr;
}

} // namespace

namespace {

// The render list: visible cars only (flag 0x100 on them, off the rest),
// smallest screen area first, seeded by the last frame's order so equal
// areas keep it; listed cars get model-to-world = orientation x the
// model's axes turned, an unlisted car keeps last frame's matrix.
TEST_F(CarDraw, RenderListOrderAndMatrices) {
    ResetCars(5);
    _CarObj_uNumCars = 5;
    VptManager.NumViewports = 1;
    const auto frame = [](const f32(&area)[5]) {
        for (s32 i = 0; i < 5; i++) {
            CarRender_t& r = cars[i].render;
            r.ClipState[0] = area[i] > 0.0f ? 2 : 0;
            r.projArea[0] = area[i];
            r.lod[0] = 1;
            r.BestClipState = r.ClipState[0];
            r.BestProjArea = area[i];
        }
        LLCarObjPreSyncSetup();
        std::vector<s32> order;
        for (s32 i = 0; i < _LLCarObj_RenderInfo.iCarListSize; i++)
            order.push_back(s32(_LLCarObj_RenderInfo.pCarList[i]->carIndex));
        return order;
    };
    const auto listed = [] {
        std::vector<s32> in;
        for (s32 i = 0; i < 5; i++)
            if (cars[i].render.flags & CAROBJ_FLAG_INLIST) in.push_back(i);
        return in;
    };
    PlaceCar(0, 10, 20, 0);
    EXPECT_EQ(frame({0.3f, 0.1f, 0.0f, 0.05f, 0.2f}), (std::vector<s32>{3, 1, 4, 0}));
    EXPECT_EQ(listed(), (std::vector<s32>{0, 1, 3, 4}));
    const Mat_t car0 = _LLCarXform_Info.pModelToWorld[0];
    Mat_t want;
    MatMulMatrices4x4(&want, &g_PhysObjs[0].OrientPos, &_LLCarXform_Info.ConstModelToLocal);
    EXPECT_EQ(std::memcmp(&car0, &want, sizeof want), 0);
    // Car 0 leaves the view and moves; cars 1, 2 and 3 tie: 3 stays ahead
    // of 1 as last frame had them, 2 comes after both.
    PlaceCar(0, 50, 60, 0);
    EXPECT_EQ(frame({0.0f, 0.1f, 0.1f, 0.1f, 0.2f}), (std::vector<s32>{3, 1, 2, 4}));
    EXPECT_EQ(listed(), (std::vector<s32>{1, 2, 3, 4}));
    EXPECT_EQ(std::memcmp(&_LLCarXform_Info.pModelToWorld[0], &car0, sizeof car0), 0);
}

// The per-race set-up: each car takes the first untaken decal entry of its
// skin (entry 0 when none is left), the pace car starts invisible, every
// other car visible, the track-shadow textures unset.
TEST_F(CarDraw, PerRaceSetUpTakesDecalEntries) {
    ResetCars(5);
    g_NumCars = 5;
    const s32 decals[4] = {8, 12, 8, 112};
    std::memcpy(_CarDecalResIDList, decals, sizeof decals);
    _NumCarDecals = 4;
    static CarInfo_t racer, pace;
    racer.carType = CARTYPE_STOCK_CAR;
    pace.carType = CARTYPE_PACE;
    const s16 skins[5] = {8, 8, 8, 12, 112};
    for (s32 i = 0; i < 5; i++) {
        cars[i].db.carTextureId = skins[i];
        cars[i].pInfo = i == 4 ? &pace : &racer;
        cars[i].render.TkShadowParm.iQuadTex = 7;
    }
    CarObjLogicalRenderInit();
    const u32 entry[5] = {0, 2, 0, 1, 3};
    for (s32 i = 0; i < 5; i++) {
        EXPECT_EQ(cars[i].render.iCarDecalTexture, entry[i]) << "car " << i;
        EXPECT_EQ(cars[i].render.flags, i == 4 ? 0 : CAROBJ_FLAG_VISIBLE) << "car " << i;
        EXPECT_EQ(cars[i].render.TkShadowParm.iQuadTex, -1) << "car " << i;
        cars[i].pInfo = nullptr;
    }
    CarObjLogicalRenderShutdown();
    _NumCarDecals = 0;
}

} // namespace

extern f32 g_LapPct; // the lap fraction the race monitor answers

namespace {

// The environment reflection's texture rows: the lateral offset o from the
// car's in-out on its line against the wall's (clamped to 0.2, 0 for a wall
// at 0 or not a number, 0 without a line), and the scroll repeating every
// interval of the lap (10 intervals here), a quarter of a texture
// per quarter interval; a track without a length does not scroll.
TEST(CarEnvScroll, OffsetAndScroll) {
    ResetCars(1);
    PlaceCar(0, 100, 50, 0);
    Car_t& car = cars[0];
    CarObj_uEnvScrollIntervals = 10;
    LLCarXformSetScrollLength(1200.0f, 10);
    const auto rows = [&car](f32 lap, f32 out[2][4]) {
        g_LapPct = lap;
        LLCarXformEnvScroll(&car, out);
    };
    f32 base[2][4];
    car.ai.pRefLine = nullptr;
    rows(0.25f, base);
    static AILine_t line;
    line.fwdVec = {0, 1}; // along the car: the same band width as without a line
    struct Case {
        const char* name;
        f32 inOut, inside, outside, o;
    };
    const f32 nan = std::nanf("");
    for (const Case& c :
         {Case{"outside, a quarter of the way", 5, -8, 20, 0.05f},
          Case{"inside, half way", -4, -8, 20, -0.1f},
          Case{"past the outside wall: clamped", 50, -8, 20, 0.2f},
          Case{"past the inside wall: clamped", -50, -8, 20, -0.2f},
          Case{"outside wall at 0", 5, -8, 0, 0.0f}, Case{"inside wall not a number", -5, nan, 20, 0.0f}}) {
        line.inOut = c.inOut;
        car.ai.insideWallInOut = c.inside;
        car.ai.outsideWallInOut = c.outside;
        car.ai.pRefLine = &line;
        f32 r[2][4];
        rows(0.25f, r);
        EXPECT_NEAR(r[0][3] - base[0][3], c.o, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(r[1][3], base[1][3]) << c.name;
    }
    car.ai.pRefLine = nullptr;
    f32 next[2][4], quarter[2][4];
    rows(0.35f, next); // one interval on
    EXPECT_NEAR(next[1][3], base[1][3], 1e-4f);
    rows(0.275f, quarter); // a quarter of an interval on: a quarter of a texture along
    EXPECT_NEAR(quarter[1][3] - base[1][3], -0.25f, 1e-4f);
    LLCarXformSetScrollLength(0.0f, 10);
    EXPECT_EQ(_LLCarXform_Info.fEnvScrollLength, 1.0f);
    EXPECT_EQ(_LLCarXform_Info.fEnvScrollLengthRecip, 1.0f);
    g_LapPct = 0.0f;
}

} // namespace

namespace {

// Shadows in one viewport pass: only cars some viewport sees, but every car
// in the pre-race stage.
TEST_F(CarDraw, PreRaceStageShadowsEveryCar) {
    ResetCars(3);
    _CarObj_uNumCars = 3;
    for (s32 i = 0; i < 3; i++) {
        PlaceCar(i, f32(10 * i), 0, 0);
        cars[i].surfPlane = {0, 0, 1, 0};
        cars[i].render.BestClipState = i == 1 ? 2 : 0;
    }
    MatResetStack();
    for (const auto& [stage, shadows] : {std::pair{RS_STAGE_RACE, 1u}, std::pair{RS_STAGE_PRERACE, 3u}}) {
        g_eCurrentRaceStage = stage;
        CarSdwDrawAll();
        EXPECT_EQ(CarSdw_Info.uNumShadows, shadows) << "stage " << s32(stage);
    }
    g_eCurrentRaceStage = RS_STAGE_RACE;
}

} // namespace

namespace {

// A custom car (decal entry ~car id) races on a heap copy of the body
// template when the in-game oven has no bake for it; shutting the cars down
// frees the copy.
TEST_F(CarDraw, CustomCarOnTheTemplate) {
    LLCarObjShutdown();
    const u64 before = terf::HostHeapInUse();
    const s32 decals[2] = {0, ~200};
    const LLCarObjConfig_t cfg = {const_cast<s32*>(decals), 2, SeriesE(0)};
    LLCarObjInit(&cfg);
    const LLCarRenderInfo_t& r = _LLCarObj_RenderInfo;
    EXPECT_EQ(r.DecalTexResNames[0], 0u);
    EXPECT_EQ(r.DecalTexResNames[1], u32(-1));
    ASSERT_NE(r.CustomDecalRes[0], nullptr);
    EXPECT_EQ(u32(r.CustomDecalRes[0]->NumTextures), 1u);
    EXPECT_EQ(r.CustomDecalLib[0].nTextures, 1u);
    EXPECT_EQ(r.CustomDecalRes[1], nullptr) << "one custom car, one slot";
    LLCarObjShutdown();
    EXPECT_EQ(r.CustomDecalRes[0], nullptr);
    EXPECT_EQ(terf::HostHeapInUse(), before);
    const s32 plain[1] = {0};
    const LLCarObjConfig_t again = {const_cast<s32*>(plain), 1, SeriesE(0)};
    LLCarObjInit(&again);
}

} // namespace

namespace {

// The sample database's image, built once from the data set's text.
const vdbtool::Bytes& SampleDbImage() {
    static vdbtool::Bytes image;
    if (image.empty()) {
        std::ifstream in(std::string(DATA_DIR) + "/db/torvik.vdb");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        vdbtool::Database db;
        std::string why;
        EXPECT_TRUE(vdbtool::ParseText(text, &db, &why)) << why;
        EXPECT_TRUE(vdbtool::BuildImage(db, &image, &why)) << why;
    }
    return image;
}

// The decal list read from the sample database at the car renderer's
// start: one entry per car of the field in the statement's order, the skin
// of the car's scheme or a custom car's complemented id (whatever its skin
// row holds), no more than 13, and the read stops at the first statement
// that fails.
TEST_F(CarDraw, DecalListFromTheSampleDatabase) {
    LLCarObjShutdown();
    struct Case {
        const char* name;
        std::vector<const char*> edits;
        std::vector<s32> decals;
    };
    const Case cases[] = {
        {"nobody in the field", {}, {}},
        {"the whole field: the first 13",
         {"update 'PMRC' set 'DILP' = -1\n"},
         {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49}},
        {"custom cars: their ids complemented, not their skin rows",
         {"update 'PMRC' set 'DILP' = -1 where 'DIRC' >= 201\n",
          "update 'PMRC' set 'DILP' = 0 where 'DIRC' = 3\n",
          "update 'KSRC' set 'DITC' = 7 where 'DIRC' = 202\n"},
         {13, ~201, ~202, ~203}},
        {"the pace car's own skin", {"update 'PMRC' set 'DILP' = -1 where 'DIRC' = 100\n"}, {112}},
        {"a car without a skin row for its scheme stops the read",
         {"update 'PMRC' set 'DILP' = -1 where 'DIRC' < 5\n",
          "update 'PMRC' set 'NTSC' = 9 where 'DIRC' = 2\n"},
         {1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vdbtool::Bytes image = SampleDbImage(); // the load works in place
        ASSERT_EQ(StartDbFromImage(image.data(), u32(image.size())), VDB_ERROR_NONE);
        for (const char* e : c.edits)
            ASSERT_EQ(VDbCompilePerformOp(nullptr, e), VDB_ERROR_NONE) << e;
        CarObjInit(SeriesE(0));
        EXPECT_EQ(std::vector<s32>(_CarDecalResIDList, _CarDecalResIDList + _NumCarDecals), c.decals);
        EXPECT_EQ(_LLCarObj_RenderInfo.uDecalNum, u32(c.decals.size()));
        CarObjShutdown();
        StopSampleDb();
    }
    const s32 plain[1] = {0};
    const LLCarObjConfig_t again = {const_cast<s32*>(plain), 1, SeriesE(0)};
    LLCarObjInit(&again);
}

} // namespace

// Every geometry node drawn while a test records them, with the material,
// the shader and the alpha test in force when it was drawn.
struct NodeDraw {
    s32 node;
    const TMMaterial_t* material;
    const TMShader_T* shader;
    bool alphaTest;
    bool operator==(const NodeDraw&) const = default;
};
static std::vector<NodeDraw>* s_pNodeDraws;
extern "C" void __real__Z16TMRenderGeomNodeii(s32 node, s32 state);
extern "C" void __wrap__Z16TMRenderGeomNodeii(s32 node, s32 state) {
    if (s_pNodeDraws)
        s_pNodeDraws->push_back(NodeDraw{node, TMRender_State.pMaterial, TMRender_State.pPixelShader,
                                         GXHostGetState()->alphaComp[0] != GX_ALWAYS});
    __real__Z16TMRenderGeomNodeii(node, state);
}

namespace {

// One car's parts in the order they are drawn: the untextured parts
// (lights, underbody, spoiler, glass) alpha-tested in the universal
// material, then the four tyres in the tyre shader, then the body in its
// skin, the finer material for levels 0-2 and the coarser for 3 and 4,
// with the alpha test off.
TEST_F(CarDraw, PartsDrawInOrder) {
    const LLCarRenderInfo_t& r = _LLCarObj_RenderInfo;
    for (s32 level : {0, 2, 3, 4}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<NodeDraw> draws;
        s_pNodeDraws = &draws;
        Draw(level, false);
        s_pNodeDraws = nullptr;
        TMClusterObjResetMatrices();
        ASSERT_EQ(draws.size(), 9u);
        for (size_t i = 0; i < 4; i++) {
            const s32 universal[4] = {7, 5, 9, 6};
            EXPECT_EQ(draws[i].node, universal[i]);
            EXPECT_EQ(draws[i].material, &r.UniversalMat);
            EXPECT_NE(draws[i].shader, r.pTireShader);
            EXPECT_TRUE(draws[i].alphaTest);
        }
        for (size_t i = 4; i < 8; i++)
            EXPECT_EQ(draws[i], (NodeDraw{s32(i - 4), &r.UniversalTireMat, r.pTireShader, true}));
        const TMMaterial_t* body = level <= 2 ? &r.DecalHiMats[0] : &r.DecalLoMats[0];
        EXPECT_EQ(draws[8].node, 4);
        EXPECT_EQ(draws[8].material, body);
        EXPECT_NE(draws[8].shader, r.pTireShader);
        EXPECT_FALSE(draws[8].alphaTest);
    }
    ASSERT_NE(_LLCarObj_RenderInfo.pTireShader, nullptr);
}

} // namespace
