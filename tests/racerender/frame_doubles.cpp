// Recording doubles of everything the race frame calls, for the frame's
// order tests: each call appends a line to one log.
#include "frame_doubles.h"

#include "interface/HUDManager.h"
#include "interface/flash.h"
#include "interface/ll2dprims.h"
#include "interface/transition.h"
#include "nflowman/gsflowman.h"

#include "GLib.h"
#include "Matrix.h"
#include "Trash.h"
#include "Viewport.h"
#include "vi.h"
#include "camera/camgame.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "llobjects/llskyobj.h"
#include "llobjects/lltrackobj.h"
#include "lltrack/LLTrack.h"
#include "race/zonemanager.h"
#include "render/RaceRender.h"
#include "render/ZoneRenderer.h"
#include "track/ptrack.h"
#include "vptmanager.h"

// The one world that the doubles share: they append to its log and read their answers from it.
// Being a static inside the function, it is built on first use, so objects set up at file scope
// can call this whatever the order of initialization.
FrameWorld& FW() {
    static FrameWorld w;
    return w;
}

namespace {
void Log(const std::string& s) {
    FW().log.push_back(s);
}
// Takes an integer, so callers cast floats first and fractions are cut off. Small types such as u8
// print as numbers, not as characters.
std::string N(s64 v) {
    return std::to_string(v);
}
s32 IndexOf(VptViewportHdr_t* v) {
    for (u32 i = 0; i < 4; i++)
        if (v == &FW().viewports[i]) return s32(i);
    // A viewport that is not one of the world's four, null included, shows up in the log as -1
    // instead of stopping the test.
    return -1;
}
// The matrix stack points at the world's camera, so a test that changes FW().camera changes what
// the frame reads through the current stack.
MatStack_t s_stack = {1, 0, &FW().camera};
ZoneManager s_zones;
GameEntityManager s_entities;
} // namespace

// ---------------------------------------------------------------- engine
void GlibSwapBuffers(void) {
    Log("GlibSwapBuffers");
}
void GlibSetUpRender(s32 fps) {
    Log("GlibSetUpRender " + N(fps));
}
void GlibFlushGraphics(void) {
    Log("Flush");
}
void GlibFinishRender(void) {
    Log("GlibFinishRender");
}
void TrashFlushFrame(void) {
    Log("TrashFlushFrame");
}
bool VIHostIsUnwatched(void) {
    return false;
}
// Null until MatSetStack runs, so a frame that reads the current stack before choosing one fails
// at once. Whatever the index, the same stack is then selected, and only the log tells the indices
// apart.
MatStack_t* _Mat_pCurStack = nullptr;
void MatSetStack(u32 index) {
    _Mat_pCurStack = &s_stack;
    Log("MatSetStack " + N(index));
}
u32 VptGetMatrixStack(void) {
    // A fixed number that is easy to spot: if the frame passes it on, the log reads "MatSetStack
    // 7".
    return 7;
}
void VptSetCurrentViewport(VptViewportHdr_t* v) {
    Log("VptSetCurrentViewport " + N(IndexOf(v)));
}
void TMClipUpdatePerViewport(void) {
    Log("TMClipUpdatePerViewport");
}
void TMRenderSetVptMask(u32 mask) {
    Log("TMRenderSetVptMask " + N(mask));
}
void TMRenderBindCameraInfo(TMViewportCamInfo_t* info, u32 vpt) {
    // The position is cut to whole numbers and the scale is logged in hundredths, so 0.75 appears
    // as 75. Test values should be chosen to survive that.
    Log("TMRenderBindCameraInfo " + N(vpt) + " " + N(s64(info->Pos[0])) + " " + N(s64(info->Pos[1])) + " " +
        N(s64(info->Pos[2])) + " " + N(s64(info->fPercievedDistScale * 100)));
}
u8 RenderstReset(void) {
    Log("RenderstReset");
    return 1;
}

// ---------------------------------------------------------------- game flow
VptManager_t VptManager = {0, nullptr};
void VptParmSetVpt(u32 index) {
    Log("VptParmSetVpt " + N(index));
}
void VptManagerParmSetup(VptViewportHdr_t* v) {
    Log("VptManagerParmSetup " + N(IndexOf(v)));
}
void VptManagerSaveMatrices(VptManagerStack_t* s) {
    Log("VptManagerSaveMatrices " + N(s->VptType));
}
s32 VptManagerGetPlayerIdFromVptType(VptManagerVptType type) {
    // Looked up by viewport type with no range check, so the type must be below VIEWPORT_TYPE_MAX.
    // Types 2 and 4, for example, both belong to player 1.
    static const s32 kPlayer[VIEWPORT_TYPE_MAX] = {0, 0, 1, 0, 1, 2, 3};
    return kPlayer[type];
}
s32 GameGetNumPlayersLocal(void) {
    return FW().localPlayers;
}

// ---------------------------------------------------------------- cameras
CamMain_t* CamGameGetCamera(VptManagerVptType type) {
    // A test can take away the camera of one viewport type to see how the frame copes with null.
    return FW().cameraMissing[type] ? nullptr : &FW().cameras[type];
}
f32 CamMainGetPercievedDistanceScale(CamMain_t* camera) {
    // The scale tells which camera was used: 0.5 for the first, 0.75 for the second, 1.0 for the
    // third, logged as 50, 75 and 100 if passed on unchanged. The pointer must lie inside
    // FW().cameras, or the subtraction has no meaning.
    return 0.5f + f32(camera - FW().cameras) * 0.25f;
}

// ---------------------------------------------------------------- entities, zones, track
EntityObstacleList::~EntityObstacleList() {}
GameEntityManager* GameEntityManager::sInstance = &s_entities;
void GameEntityManager::ProcessPerViewport(u32 ticks, u32 vpt) {
    Log("ProcessPerViewport " + N(ticks) + " " + N(vpt));
}
void GameEntityManager::Render(u32 ticks, u32 vpt) {
    Log("EntityRender " + N(ticks) + " " + N(vpt));
}
ZoneRenderer::ZoneRenderer() {}
ZoneRenderer::~ZoneRenderer() {}
ZoneManager* ZoneManager::GetInstance() {
    return &s_zones;
}
void ZoneManager::DrawZoneInfoForPlayer(s32 player) {
    Log("DrawZoneInfoForPlayer " + N(player));
}
void PtkUpdateSliceVisInfo(void) {
    Log("PtkUpdateSliceVisInfo");
}
LightParms_t Light_CurParms[2];
void LLTrackObjProcessVpt(u32 vpt, u32 count) {
    Log("LLTrackObjProcessVpt " + N(vpt) + " " + N(count));
}
void LLSkyObjDrawVpt(u32 vpt, u32 count) {
    Log("LLSkyObjDrawVpt " + N(vpt) + " " + N(count));
}
void LLTrackObjRenderBegin(AlphaGeometryVector_t* alpha) {
    // The count is logged before the item is added. It reads 0 for every viewport if the frame
    // empties the list in between, and 1 for the second if it does not.
    Log("LLTrackObjRenderBegin " + N(alpha->count));
    // What a collecting pass would leave for the next viewport to find.
    alpha->items[alpha->count++] = AlphaGeometry_t{};
}
void LLTrackObjRenderSurface(void) {
    Log("LLTrackObjRenderSurface");
}
void LLTrackObjRenderSurfaceZBias(void) {
    Log("LLTrackObjRenderSurfaceZBias");
}
void LLTrackObjRenderObjects(void) {
    Log("LLTrackObjRenderObjects");
}
void LLTrackObjRenderAlphaKill(void) {
    Log("LLTrackObjRenderAlphaKill");
}
void LLTrackObjRenderAlpha(void) {
    Log("LLTrackObjRenderAlpha");
}
void LLTrackObjRenderEnd(void) {
    Log("LLTrackObjRenderEnd");
}

// ---------------------------------------------------------------- flow and interface
FlowManagerC::FlowManagerC() {}
s32 FlowManagerC::GetActiveStage(s32 groupId) const {
    // Only the race and interface groups have a stage that tests can set; any other group reports
    // -1.
    return groupId == FLOW_GROUP_RACE        ? FW().raceStage
           : groupId == FLOW_GROUP_INTERFACE ? FW().interfaceStage
                                             : -1;
}
s32 GSFlowManagerC::GSGetNumGroups() {
    // No groups are reported and none are created, so destroying one has nothing to release.
    return 0;
}
FlowGroupC* GSFlowManagerC::GSCreateGroup(s32) {
    return nullptr;
}
void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC*) {}
GSFlowManagerC flowManager;

TransitionStateE TransitionGetState(void) {
    // The world only says whether a transition is running, so every running one is reported as
    // state 1, whatever its phase.
    return FW().transition ? TransitionStateE(1) : TRANSITION_STATE_NONE;
}
void TransitionDraw(void) {
    Log("TransitionDraw");
}
void ll2DPrims::render() {
    Log("ll2DPrims::render");
}
VptViewportHdr_t* FlashGetViewport(void) {
    // The last of the four viewports is kept for the interface, so its setup is logged as
    // "VptParmUISSetup 3" and cannot be mistaken for the first three.
    return &FW().viewports[3];
}
void VptParmUISSetup(VptViewportHdr_t* v) {
    Log("VptParmUISSetup " + N(IndexOf(v)));
}
HUDManager* HUDManager::GetInstance() {
    static HUDManager s_hud;
    return &s_hud;
}
void HUDManager::Render() {
    Log("HUDManager::Render");
}
void FlashProcess(u32 ms) {
    Log("FlashProcess " + N(ms));
}

// The car steps of the frame: the car renderer has its own tests; here
// they only have to be there.
void LLCarLODUpdate(void) {}
// The car steps write nothing to the log, so the order tests cannot show where in the frame they
// fall.
void LLCarObjPreSyncSetup(void) {}
void LLCarObjPostSyncSetup(void) {}
void LLCarObjPostDraw(void) {}
void CarObjRenderAll(void) {}
void CarSdwDrawAll(void) {}

// ---------------------------------------------------------------- effects
#include "render/particles.h"
#include "render/postfx.h"

void LLMotionBlurRadialBlur(void) {
    Log("LLMotionBlurRadialBlur");
}
void LLFogEnable(u8 enable) {
    Log("LLFogEnable " + N(enable));
}
void LLFogUpdatePerViewport(const VptViewportHdr_t* vpt) {
    // The cast is needed because IndexOf takes a non-const pointer; it only compares addresses and
    // does not write to the viewport.
    Log("LLFogUpdatePerViewport " + N(IndexOf(const_cast<VptViewportHdr_t*>(vpt))));
}
void SenseOfSpeedRender(s32 type) {
    Log("SenseOfSpeedRender " + N(type));
}
void ParticlesDrawAll(s32 ticks) {
    Log("ParticlesDrawAll " + N(ticks));
}
void LLBloomBufferRender(u32 n) {
    Log("LLBloomBufferRender " + N(n));
}
