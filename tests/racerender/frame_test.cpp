// The race frame's passes for one to four viewports, over recorded
// neighbours: the frame rate, each viewport's set-up, masks and camera
// information, the translucent vector emptied per viewport, zones for local
// players only, the flushes, the view-space lights, the end of the frame and
// the search by viewport type.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame_doubles.h"
#include "nflowman/gsflowman.h"
#include "lltrack/LLTrack.h"
#include "render/RaceRender.h"

namespace {

// A frame of n viewports of the given types.
void SetUpFrame(const std::vector<VptManagerVptType>& types, s32 localPlayers) {
    FrameWorld& w = FW();
    w.log.clear();
    w.localPlayers = localPlayers;
    for (u32 i = 0; i < types.size(); i++) {
        w.stacks[i] = VptManagerStack_t{};
        w.stacks[i].VptType = types[i];
        w.stacks[i].pViewport = &w.viewports[i];
        w.list[i] = &w.stacks[i];
        w.cameras[types[i]].BaseCam.Free.CamHeader.ObjHdr.Pos =
            Vec3_t{f32(10 * i + 1), f32(10 * i + 2), 3.0f};
    }
    VptManager.NumViewports = u32(types.size());
    VptManager.pViewportList = w.list;
    w.camera = Mat_t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

std::vector<std::string> Matching(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : FW().log)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

size_t At(const std::string& line, size_t from = 0) {
    const auto& log = FW().log;
    return size_t(std::find(log.begin() + s64(from), log.end(), line) - log.begin());
}

class RaceFrame : public ::testing::Test {
  protected:
    void SetUp() override { RaceRender::CreateInstance(); }
    void TearDown() override { RaceRender::DestroyInstance(); }
    void Draw() { RaceRender::GetInstance()->Render(); }
};

struct FrameCase {
    std::vector<VptManagerVptType> types;
    s32 localPlayers;
    s32 fps;
    std::vector<std::string> zones;
};

TEST_F(RaceFrame, PassesForOneToFourViewports) {
    const FrameCase kCases[] = {
        {{VIEWPORT_TYPE_FULL}, 1, 60, {"DrawZoneInfoForPlayer 0"}},
        {{VIEWPORT_TYPE_TOP, VIEWPORT_TYPE_BOTTOM},
         2,
         60,
         {"DrawZoneInfoForPlayer 0", "DrawZoneInfoForPlayer 1"}},
        // Three players: the fourth quarter follows a car no local player drives.
        {{VIEWPORT_TYPE_TOP_LEFT, VIEWPORT_TYPE_TOP_RIGHT, VIEWPORT_TYPE_BOTTOM_LEFT,
          VIEWPORT_TYPE_BOTTOM_RIGHT},
         3,
         30,
         {"DrawZoneInfoForPlayer 0", "DrawZoneInfoForPlayer 1", "DrawZoneInfoForPlayer 2"}},
        {{VIEWPORT_TYPE_TOP_LEFT, VIEWPORT_TYPE_TOP_RIGHT, VIEWPORT_TYPE_BOTTOM_LEFT},
         3,
         30,
         {"DrawZoneInfoForPlayer 0", "DrawZoneInfoForPlayer 1", "DrawZoneInfoForPlayer 2"}},
        {{VIEWPORT_TYPE_TOP_LEFT, VIEWPORT_TYPE_TOP_RIGHT, VIEWPORT_TYPE_BOTTOM_LEFT,
          VIEWPORT_TYPE_BOTTOM_RIGHT},
         4,
         30,
         {"DrawZoneInfoForPlayer 0", "DrawZoneInfoForPlayer 1", "DrawZoneInfoForPlayer 2",
          "DrawZoneInfoForPlayer 3"}},
    };
    for (const FrameCase& c : kCases) {
        const u32 n = u32(c.types.size());
        SCOPED_TRACE(testing::Message() << n << " viewports, " << c.localPlayers << " local");
        SetUpFrame(c.types, c.localPlayers);
        Draw();
        const auto& log = FW().log;
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], "GlibSwapBuffers");
        EXPECT_EQ(log[1], "MatSetStack 7");
        // Every viewport is prepared before the frame's rendering begins.
        const size_t setUp = At("GlibSetUpRender " + std::to_string(c.fps));
        ASSERT_LT(setUp, log.size());
        EXPECT_EQ(Matching("ProcessPerViewport").size(), n);
        for (u32 i = 0; i < n; i++) {
            const std::string vi = std::to_string(i);
            EXPECT_LT(At("VptManagerSaveMatrices " + std::to_string(c.types[i])), setUp);
            EXPECT_LT(At("ProcessPerViewport 1 " + vi), setUp);
        }
        EXPECT_EQ(log[setUp + 1], "RenderstReset");
        // Each viewport's pass, in list order.
        size_t from = setUp;
        for (u32 i = 0; i < n; i++) {
            const std::string vi = std::to_string(i);
            const size_t start = At("VptSetCurrentViewport " + vi, from);
            ASSERT_LT(start, log.size()) << i;
            EXPECT_EQ(log[start + 1], "VptParmSetVpt " + vi);
            EXPECT_EQ(log[start + 2], "VptManagerParmSetup " + vi);
            EXPECT_EQ(log[start + 3], "TMRenderSetVptMask " + std::to_string(1 << i));
            const s64 scale = 50 + 25 * s64(c.types[i]);
            EXPECT_EQ(log[start + 4], "TMRenderBindCameraInfo " + vi + " " + std::to_string(10 * i + 1) +
                                          " " + std::to_string(10 * i + 2) + " 3 " + std::to_string(scale));
            EXPECT_EQ(log[start + 5], "LLFogUpdatePerViewport " + vi);
            EXPECT_EQ(log[start + 6], "TMClipUpdatePerViewport");
            EXPECT_EQ(log[start + 7], "LLTrackObjProcessVpt " + vi + " " + std::to_string(n));
            // The sky unfogged.
            EXPECT_EQ(log[start + 8], "LLFogEnable 0");
            EXPECT_EQ(log[start + 9], "LLSkyObjDrawVpt " + vi + " " + std::to_string(n));
            EXPECT_EQ(log[start + 10], "LLFogEnable 1");
            EXPECT_EQ(log[start + 11], "Flush");
            EXPECT_EQ(log[start + 12], "Flush"); // after the cars' pass
            EXPECT_EQ(log[start + 13], "EntityRender 1 " + vi);
            // The four track passes, the translucent vector empty at the first.
            const std::vector<std::string> track = {
                "Flush",
                "LLTrackObjRenderBegin 0",
                "LLTrackObjRenderSurface",
                "LLTrackObjRenderSurfaceZBias",
                "LLTrackObjRenderEnd",
                "Flush",
                "LLTrackObjRenderBegin 1",
                "LLTrackObjRenderAlphaKill",
                "LLTrackObjRenderEnd",
                "Flush",
                "LLTrackObjRenderBegin 2",
                "LLTrackObjRenderObjects",
                "LLTrackObjRenderEnd",
                "Flush",
                "LLTrackObjRenderBegin 3",
                "LLTrackObjRenderAlpha",
                "LLTrackObjRenderEnd",
                "Flush",
            };
            ASSERT_LE(start + 14 + track.size(), log.size());
            EXPECT_EQ(std::vector<std::string>(log.begin() + s64(start + 14),
                                               log.begin() + s64(start + 14 + track.size())),
                      track);
            from = start + 1;
        }
        EXPECT_EQ(Matching("DrawZoneInfoForPlayer"), c.zones);
        // Each viewport's particles, speed lines for its type and 2D primitives over
        // its scene, unfogged and flushed with it.
        EXPECT_EQ(Matching("ll2DPrims::render").size(), n);
        size_t vpt = 0;
        for (size_t at = At("ll2DPrims::render"); at < log.size();
             at = At("ll2DPrims::render", at + 1), vpt++) {
            ASSERT_LT(vpt, c.types.size());
            EXPECT_EQ(std::vector<std::string>(log.begin() + s64(at - 3), log.begin() + s64(at + 3)),
                      (std::vector<std::string>{"LLFogEnable 0",
                                                "ParticlesDrawAll 1", "SenseOfSpeedRender " + std::to_string(c.types[vpt]),
                                                "ll2DPrims::render", "LLFogEnable 1", "Flush"}));
        }
        // The radial blur's first step before the viewports, one viewport only.
        EXPECT_EQ(Matching("LLMotionBlurRadialBlur").size(), n == 1 ? 1u : 0u);
        if (n == 1) {
            EXPECT_EQ(log[2], "LLMotionBlurRadialBlur");
        }
        EXPECT_EQ(log[setUp + 2], "LLFogEnable 1");
        // After the viewports: the default state again, the slice hook, then
        // the interface movie's viewport, the heads-up display and the movie
        // (no race stage here).
        const size_t after = At("PtkUpdateSliceVisInfo");
        ASSERT_LT(after, log.size());
        EXPECT_EQ(log[after - 2], "RenderstReset");
        EXPECT_EQ(log[after - 1], "LLFogEnable 0");
        std::vector<std::string> tail = {"LLBloomBufferRender " + std::to_string(n), "VptParmUISSetup 3",
                                         "HUDManager::Render", "FlashProcess 16"};
        if (c.types.size() > 2) tail.push_back("FlashProcess 16");
        EXPECT_EQ(std::vector<std::string>(log.begin() + s64(after + 1), log.end()), tail);
    }
}

TEST_F(RaceFrame, AViewportWithoutItsCameraKeepsTheLastCameraInformation) {
    SetUpFrame({VIEWPORT_TYPE_TOP, VIEWPORT_TYPE_BOTTOM}, 2);
    FW().cameraMissing[VIEWPORT_TYPE_BOTTOM] = true;
    Draw();
    FW().cameraMissing[VIEWPORT_TYPE_BOTTOM] = false;
    EXPECT_EQ(
        Matching("TMRenderBindCameraInfo"),
        (std::vector<std::string>{"TMRenderBindCameraInfo 0 1 2 3 75", "TMRenderBindCameraInfo 1 1 2 3 75"}));
}

// Both lights turned into view space by the camera's rotation; the
// translation is left out.
TEST_F(RaceFrame, LightsTurnIntoViewSpaceEachViewport) {
    SetUpFrame({VIEWPORT_TYPE_FULL}, 1);
    Mat_t& m = FW().camera;
    // A quarter turn about Z, moved far away.
    m = Mat_t{{0, -1, 0, 100, 1, 0, 0, 200, 0, 0, 1, 300, 0, 0, 0, 1}};
    Light_CurParms[0].LightDir = Vec3_t{1.0f, 0.0f, 0.0f};
    Light_CurParms[1].LightDir = Vec3_t{0.0f, 0.6f, 0.8f};
    Draw();
    EXPECT_EQ(Light_CurParms[0].LightDirView.vx, 0.0f);
    EXPECT_EQ(Light_CurParms[0].LightDirView.vy, 1.0f);
    EXPECT_EQ(Light_CurParms[0].LightDirView.vz, 0.0f);
    EXPECT_FLOAT_EQ(Light_CurParms[1].LightDirView.vx, -0.6f);
    EXPECT_EQ(Light_CurParms[1].LightDirView.vy, 0.0f);
    EXPECT_FLOAT_EQ(Light_CurParms[1].LightDirView.vz, 0.8f);
}

TEST_F(RaceFrame, RenderEndFinishesTheFrameThenFlushesItsTrash) {
    FW().log.clear();
    RaceRender::GetInstance()->RenderEnd();
    EXPECT_EQ(FW().log, (std::vector<std::string>{"GlibFinishRender", "TrashFlushFrame"}));
}

// A type looked up after a frame with fewer viewports than the last one is
// not found in the stale entries.
TEST_F(RaceFrame, ViewportTypeSearchSeesOnlyThisFramesViewports) {
    SetUpFrame({VIEWPORT_TYPE_TOP_LEFT, VIEWPORT_TYPE_TOP_RIGHT, VIEWPORT_TYPE_BOTTOM_LEFT,
                VIEWPORT_TYPE_BOTTOM_RIGHT},
               4);
    Draw();
    EXPECT_EQ(RaceRender::GetVptManagerFromType(VIEWPORT_TYPE_BOTTOM_RIGHT), &FW().stacks[3]);
    SetUpFrame({VIEWPORT_TYPE_TOP, VIEWPORT_TYPE_BOTTOM}, 2);
    Draw();
    EXPECT_EQ(RaceRender::GetVptManagerFromType(VIEWPORT_TYPE_BOTTOM), &FW().stacks[1]);
    EXPECT_EQ(RaceRender::GetVptManagerFromType(VIEWPORT_TYPE_BOTTOM_RIGHT), nullptr);
    EXPECT_EQ(RaceRender::GetVptManagerFromType(VIEWPORT_TYPE_FULL), nullptr);
}

// Over the scene: a running transition, the interface movie's viewport, and
// the movie itself except while racing with the in-game interface (twice a
// frame with more than two viewports).
TEST_F(RaceFrame, TransitionAndInterfaceMovieOverTheScene) {
    struct Case {
        s32 viewports, raceStage, interfaceStage;
        bool transition;
        size_t movies;
    } cases[] = {
        {1, FLOW_STAGE_RACE_RACE, FLOW_STAGE_INTERFACE_INGAME, false, 0},
        {1, FLOW_STAGE_RACE_RACE, FLOW_STAGE_INTERFACE_PAUSE, true, 1},
        {1, FLOW_STAGE_RACE_PREGREEN, FLOW_STAGE_INTERFACE_INGAME, false, 1},
        {2, FLOW_STAGE_RACE_POSTRACEMENU, FLOW_STAGE_INTERFACE_INGAME, false, 1},
        {4, FLOW_STAGE_RACE_PAUSE, FLOW_STAGE_INTERFACE_PAUSE, true, 2},
    };
    for (const Case& c : cases) {
        const std::vector<VptManagerVptType> four = {VIEWPORT_TYPE_TOP_LEFT, VIEWPORT_TYPE_TOP_RIGHT,
                                                     VIEWPORT_TYPE_BOTTOM_LEFT, VIEWPORT_TYPE_BOTTOM_RIGHT};
        SetUpFrame(std::vector<VptManagerVptType>(four.begin(), four.begin() + c.viewports), c.viewports);
        FW().raceStage = c.raceStage;
        FW().interfaceStage = c.interfaceStage;
        FW().transition = c.transition;
        Draw();
        EXPECT_EQ(Matching("TransitionDraw").size(), c.transition ? 1u : 0u) << c.raceStage;
        EXPECT_EQ(Matching("VptParmUISSetup").size(), 1u);
        EXPECT_EQ(Matching("FlashProcess 16").size(), c.movies) << c.raceStage << " " << c.interfaceStage;
        if (c.movies) {
            EXPECT_LT(At("VptParmUISSetup 3"), At("FlashProcess 16"));
        }
    }
    FW().raceStage = FW().interfaceStage = 0;
    FW().transition = false;
}

TEST(RaceRenderInstance, CreateDestroyAndTheEmptyTranslucentVector) {
    EXPECT_EQ(RaceRender::GetInstance(), nullptr);
    RaceRender::CreateInstance();
    RaceRender* r = RaceRender::GetInstance();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mAlphaGeometry.count, 0u);
    EXPECT_EQ(sizeof r->mAlphaGeometry.items / sizeof r->mAlphaGeometry.items[0], 128u);
    RaceRender::DestroyInstance();
    EXPECT_EQ(RaceRender::GetInstance(), nullptr);
}

} // namespace
