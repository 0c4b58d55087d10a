// The race frame: one to four viewports drawn in a fixed order of passes,
// then the full-screen layers. The order is two tables of named steps, one
// for the frame and one run for each viewport; a step whose subsystem is not
// in the game yet has no function and is skipped, so that subsystem fills
// its own row when it arrives.
#include "render/RaceRender.h"

#include "GLib.h"
#include "Matrix.h"
#include "Trash.h"
#include "Viewport.h"
#include "camera/camgame.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "gx.h"
#include "interface/HUDManager.h"
#include "interface/flash.h"
#include "interface/ll2dprims.h"
#include "interface/transition.h"
#include "nflowman/gsflowman.h"
#include "llobjects/llskyobj.h"
#include "llobjects/lltrackobj.h"
#include "lltrack/LLTrack.h"
#include "race/zonemanager.h"
#include "render/carobj.h"
#include "render/carsdw.h"
#include "render/particles.h"
#include "render/postfx.h"
#include "track/ptrack.h"
#include "vi.h"
#include "vptmanager.h"

namespace {

// What the steps of a frame work on; the viewport fields are those of the
// viewport being drawn.
struct RaceRenderPass_t {
    RaceRender* render;
    u32 count; // viewports this frame
    u32 vpt;   // viewport index
    VptManagerStack_t* stack;
    VptViewportHdr_t* viewport;
    s8 player;
};

typedef void (*RaceRenderStepFn_t)(RaceRenderPass_t& pass);
struct RaceRenderStep_t {
    const char* name;
    RaceRenderStepFn_t run; // null: the step's subsystem is not built yet
};

void RunSteps(const RaceRenderStep_t* steps, u32 n, RaceRenderPass_t& pass) {
    for (u32 i = 0; i < n; i++)
        if (steps[i].run) steps[i].run(pass);
}

void Flush(RaceRenderPass_t&) {
    GlibFlushGraphics();
}

// Makes the pass's viewport current with index vpt and runs the viewport
// manager's set-up for it.
void SelectViewport(RaceRenderPass_t& p) {
    p.stack = RaceRender::VptStackList[p.vpt];
    p.viewport = p.stack->pViewport;
    VptSetCurrentViewport(p.viewport);
    VptParmSetVpt(p.vpt);
    VptManagerParmSetup(p.viewport);
}

// ---------------------------------------------------------------- frame steps

void SwapBuffers(RaceRenderPass_t&) {
    GlibSwapBuffers();
    MatSetStack(VptGetMatrixStack());
}

// Entry i of the stack list is the i-th viewport of the manager's list.
void ListViewports(RaceRenderPass_t& p) {
    auto* const* list = static_cast<VptManagerStack_t* const*>(VptManager.pViewportList);
    u32 n = 0;
    for (; list && n < VptManager.NumViewports && n < RaceRender::kMaxViewports; n++) {
        RaceRender::VptStackList[n] = list[n];
        _RR_uVptIdx[n] = n;
    }
    p.count = n;
    RaceRender::sNumViewports = n;
}

void PreprocessViewports(RaceRenderPass_t& p) {
    for (p.vpt = 0; p.vpt < p.count; p.vpt++) {
        SelectViewport(p);
        VptManagerSaveMatrices(p.stack);
        TMClipUpdatePerViewport();
        if (GameEntityManager* entities = GameEntityManager::GetInstance())
            entities->ProcessPerViewport(1, p.vpt);
    }
}

// Two viewports or fewer keep 60 frames a second; three or four run at 30.
void SetUpRender(RaceRenderPass_t& p) {
    GlibSetUpRender(p.count <= 2 ? 60 : 30);
}

void DefaultState(RaceRenderPass_t&) {
    RenderstReset();
}

void UpdateSliceVis(RaceRenderPass_t&) {
    PtkUpdateSliceVisInfo();
}

void DrawViewports(RaceRenderPass_t& p);

void DrawTransition(RaceRenderPass_t&) {
    if (TransitionGetState() != TRANSITION_STATE_NONE) TransitionDraw();
}

void InterfaceViewport(RaceRenderPass_t&) {
    VptParmUISSetup(FlashGetViewport());
}

// The interface movie runs over the race except while racing with the
// in-game interface; more than two viewports halve the frame rate, so it
// advances twice.
void DrawInterface(RaceRenderPass_t& p) {
    if (flowManager.GetActiveStage(FLOW_GROUP_RACE) == FLOW_STAGE_RACE_RACE &&
        flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) == FLOW_STAGE_INTERFACE_INGAME)
        return;
    FlashProcess(16);
    if (p.count > 2) FlashProcess(16);
}

// The radial blur's first step needs the whole screen's previous frame, so
// it runs with one viewport only.
void RadialBlur(RaceRenderPass_t& p) {
    if (p.count == 1) LLMotionBlurRadialBlur();
}

void FogOn(RaceRenderPass_t&) {
    LLFogEnable(1);
}
void FogOff(RaceRenderPass_t&) {
    LLFogEnable(0);
}

void Bloom(RaceRenderPass_t& p) {
    LLBloomBufferRender(p.count);
}

// The cars' frame steps: level of detail, then the render list and matrices.
void CarLOD(RaceRenderPass_t&) {
    LLCarLODUpdate();
}
void CarPreSync(RaceRenderPass_t&) {
    LLCarObjPreSyncSetup();
}
void CarPostSync(RaceRenderPass_t&) {
    LLCarObjPostSyncSetup();
}
void CarPostDraw(RaceRenderPass_t&) {
    LLCarObjPostDraw();
}

// The heads-up display over the scene, in the interface's screen viewport.
void DrawHud(RaceRenderPass_t&) {
    HUDManager::GetInstance()->Render();
}

// Later issues fill their rows.
const RaceRenderStep_t kFrameSteps[] = {
    {"GlibSwapBuffers", SwapBuffers},
    {"ListViewports", ListViewports},
    {"LLMotionBlurRadialBlur", RadialBlur}, // one viewport only
    {"PreprocessViewports", PreprocessViewports},
    {"LLCarLODUpdate", CarLOD},
    {"LLCarObjPreSyncSetup", CarPreSync},
    {"LLCarObjPostSyncSetup", CarPostSync},
    {"GlibSetUpRender", SetUpRender},
    {"RenderstReset", DefaultState},
    {"LLFogEnable(1)", FogOn},
    {"DrawViewports", DrawViewports},
    {"RenderstReset", DefaultState},
    {"LLFogEnable(0)", FogOff},
    {"LLCarObjPostDraw", CarPostDraw},
    {"PtkUpdateSliceVisInfo", UpdateSliceVis},
    {"LLBloomBufferRender", Bloom},
    {"TransitionDraw", DrawTransition}, // while a transition runs
    {"VptParmUISSetup", InterfaceViewport},
    {"HUDManager::Render", DrawHud},
    {"FlashProcess", DrawInterface},
};

// ---------------------------------------------------------------- viewport steps

void ViewportMask(RaceRenderPass_t& p) {
    TMRenderSetVptMask(1u << p.vpt);
    p.player = s8(VptManagerGetPlayerIdFromVptType(p.stack->VptType));
}

// The viewport's game camera: its position and perceived-distance scale,
// bound as the camera information of the viewport index. A viewport whose
// camera slot is not active keeps the last values.
void CameraInfo(RaceRenderPass_t& p) {
    if (CamMain_t* cam = CamGameGetCamera(p.stack->VptType)) {
        const Vec3_t& pos = cam->BaseCam.Free.CamHeader.ObjHdr.Pos;
        _RaceRender_CamInfo.Pos[0] = pos.vx;
        _RaceRender_CamInfo.Pos[1] = pos.vy;
        _RaceRender_CamInfo.Pos[2] = pos.vz;
        _RaceRender_CamInfo.fPercievedDistScale = CamMainGetPercievedDistanceScale(cam);
    }
    TMRenderBindCameraInfo(&_RaceRender_CamInfo, p.vpt);
}

void FogPerViewport(RaceRenderPass_t& p) {
    LLFogUpdatePerViewport(p.viewport);
}

void Particles(RaceRenderPass_t&) {
    ParticlesDrawAll(1);
}

void ClipUpdate(RaceRenderPass_t&) {
    TMClipUpdatePerViewport();
}

void EmptyAlpha(RaceRenderPass_t& p) {
    p.render->mAlphaGeometry.count = 0;
}

// Both lights' directions turned by the viewport's camera matrix (the top of
// the current stack), rotation only.
void LightsToView(RaceRenderPass_t&) {
    if (!_Mat_pCurStack || !_Mat_pCurStack->pStack) return;
    const f32* m = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack].m;
    for (LightParms_t& l : Light_CurParms) {
        const Vec3_t d = l.LightDir;
        l.LightDirView.vx = m[0] * d.vx + m[1] * d.vy + m[2] * d.vz;
        l.LightDirView.vy = m[4] * d.vx + m[5] * d.vy + m[6] * d.vz;
        l.LightDirView.vz = m[8] * d.vx + m[9] * d.vy + m[10] * d.vz;
    }
}

void TrackClip(RaceRenderPass_t& p) {
    LLTrackObjProcessVpt(p.vpt, p.count);
}

void Sky(RaceRenderPass_t& p) {
    LLSkyObjDrawVpt(p.vpt, p.count);
}

void Entities(RaceRenderPass_t& p) {
    if (GameEntityManager* entities = GameEntityManager::GetInstance()) entities->Render(1, p.vpt);
}

// The cars, then their shadows, in the viewport being drawn.
void Cars(RaceRenderPass_t&) {
    CarObjRenderAll();
}
void CarShadows(RaceRenderPass_t&) {
    CarSdwDrawAll();
}

void TrackBegin(RaceRenderPass_t& p) {
    LLTrackObjRenderBegin(&p.render->mAlphaGeometry);
}
void TrackEnd(RaceRenderPass_t&) {
    LLTrackObjRenderEnd();
}
void TrackSurface(RaceRenderPass_t&) {
    LLTrackObjRenderSurface();
    LLTrackObjRenderSurfaceZBias();
}
void TrackAlphaKill(RaceRenderPass_t&) {
    LLTrackObjRenderAlphaKill();
}
void TrackObjects(RaceRenderPass_t&) {
    LLTrackObjRenderObjects();
}
void TrackAlpha(RaceRenderPass_t&) {
    LLTrackObjRenderAlpha();
}

// Zone indicators only for a viewport showing a local player.
void Zones(RaceRenderPass_t& p) {
    if (p.player < 0 || p.player >= GameGetNumPlayersLocal()) return;
    if (ZoneManager* zones = ZoneManager::GetInstance()) zones->DrawZoneInfoForPlayer(p.player);
}

// The speed lines of the viewport's type, queued for the flush below.
void SpeedLines(RaceRenderPass_t& p) {
    SenseOfSpeedRender(s32(p.stack->VptType));
}

// The screen-space primitives queued for this viewport, over its scene.
void Prims2D(RaceRenderPass_t&) {
    ll2DPrims::render();
}

const RaceRenderStep_t kViewportSteps[] = {
    {"SelectViewport", SelectViewport},
    {"TMRenderSetVptMask", ViewportMask},
    {"TMRenderBindCameraInfo", CameraInfo},
    {"LLFogUpdatePerViewport", FogPerViewport},
    {"TMClipUpdatePerViewport", ClipUpdate},
    {"EmptyAlphaGeometry", EmptyAlpha},
    {"LightsToView", LightsToView},
    {"LLTrackObjProcessVpt", TrackClip},
    {"LLFogEnable(0)", FogOff},
    {"LLSkyObjDrawVpt", Sky},
    {"LLFogEnable(1)", FogOn},
    {"GlibFlushGraphics", Flush},
    {"CarObjRenderAll", Cars},
    {"GlibFlushGraphics", Flush},
    {"GameEntityManager::Render", Entities},
    {"GlibFlushGraphics", Flush},
    {"LLTrackObjRenderBegin", TrackBegin},
    {"LLTrackObjRenderSurface", TrackSurface},
    {"LLTrackObjRenderEnd", TrackEnd},
    {"GlibFlushGraphics", Flush},
    {"LLTrackObjRenderBegin", TrackBegin},
    {"LLTrackObjRenderAlphaKill", TrackAlphaKill},
    {"LLTrackObjRenderEnd", TrackEnd},
    {"GlibFlushGraphics", Flush},
    {"LLTrackObjRenderBegin", TrackBegin},
    {"LLTrackObjRenderObjects", TrackObjects},
    {"LLTrackObjRenderEnd", TrackEnd},
    {"GlibFlushGraphics", Flush},
    {"LLTrackObjRenderBegin", TrackBegin},
    {"LLTrackObjRenderAlpha", TrackAlpha},
    {"LLTrackObjRenderEnd", TrackEnd},
    {"GlibFlushGraphics", Flush},
    {"CarSdwDrawAll", CarShadows},
    {"ZoneManager::DrawZoneInfoForPlayer", Zones},
    {"LLFogEnable(0)", FogOff},
    {"ParticlesDrawAll", Particles},
    {"SenseOfSpeedRender", SpeedLines},
    {"ll2DPrims::render", Prims2D},
    {"LLFogEnable(1)", FogOn},
    {"GlibFlushGraphics", Flush},
};

void DrawViewports(RaceRenderPass_t& p) {
    for (p.vpt = 0; p.vpt < p.count; p.vpt++)
        RunSteps(kViewportSteps, sizeof kViewportSteps / sizeof kViewportSteps[0], p);
}

} // namespace

void RaceRender::Render() {
    if (VIHostIsUnwatched()) return;
    RaceRenderPass_t pass = {this, 0, 0, nullptr, nullptr, 0};
    RunSteps(kFrameSteps, sizeof kFrameSteps / sizeof kFrameSteps[0], pass);
}

void RaceRender::RenderEnd() {
    GlibFinishRender();
    TrashFlushFrame();
}
