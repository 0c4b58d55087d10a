// The race frame and the console half of the viewport manager, recorded:
// the game flow's tests watch the race group call them. The headless race
// links the real ones.
#include "racedoubles.h"
#include "support.h"
#include "render/RaceRender.h"
#include "vptmanager.h"

namespace {
RaceRender s_render;
} // namespace

using gf::D;

// ---------------------------------------------------------------- viewports (console half)
void LLVPTMGR_AddViewport(VptManagerVptType Type, const VptManagerParms_t* p) {
    RaceLog(RaceCall("LLVPTMGR_AddViewport", {Type, s64(p->PosX * 608), s64(p->PosY * 456),
                                              s64(p->SizeX * 608), s64(p->SizeY * 456)}));
}
void LLVPTMGR_RemoveViewport(VptManagerStack_t* stack) {
    RaceLog(RaceCall("LLVPTMGR_RemoveViewport", {stack->VptType}));
}
void LLVPTMGR_ParmSetup(VptViewportHdr_t*, VptManagerStack_t* stack, VptManagerVptType Type, u32 uVpt) {
    RaceLog(RaceCall("LLVPTMGR_ParmSetup", {stack ? 1 : 0, Type, uVpt}));
}
void LLVPTMGR_ParmSetVpt(u32 uVpt) {
    RaceLog(RaceCall("LLVPTMGR_ParmSetVpt", {uVpt}));
}
void LLVPTMGR_ParmUISSetup(VptViewportHdr_t*) {
    RaceLog("LLVPTMGR_ParmUISSetup()");
}

// ---------------------------------------------------------------- render
// No race viewports here: the HUD finds none to project into.
VptManagerStack_t* RaceRender::GetVptManagerFromType(VptManagerVptType) {
    return nullptr;
}
// Always there: the race frame draws whether or not a viewport module made it.
RaceRender* RaceRender::GetInstance() {
    return &s_render;
}
void RaceRender::CreateInstance() {
    RaceLog("RaceRender::CreateInstance()");
}
void RaceRender::DestroyInstance() {
    RaceLog("RaceRender::DestroyInstance()");
}
void RaceRender::Render() {
    RaceLog("Render()");
    if (D().raceFrameLayer) D().raceFrameLayer(false);
}
void RaceRender::RenderEnd() {
    RaceLog("RenderEnd()");
    if (D().raceFrameLayer) D().raceFrameLayer(true);
}
