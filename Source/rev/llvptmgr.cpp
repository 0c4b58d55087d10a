// The console half of the viewport manager (see llvptmgr.h). The index
// tables are rewritten by every frame's set-up; entries past the frame's
// viewport count keep older values.
#include "llvptmgr.h"

#include "Viewport.h"
#include "vptmanager.h"

TMViewport_t* _GameViewports[VIEWPORT_TYPE_MAX] = {};
TMViewport_t* _VptTMParm[5] = {};
TMViewport_t** _pVptTMParm = &_VptTMParm[0];
VptManagerVptType _VptTypes[5] = {};

namespace {
bool ValidType(s32 type) {
    return type >= 0 && type < VIEWPORT_TYPE_MAX;
}
} // namespace

// The type's rectangle in pixels, truncated toward zero, depth 0 to 1. A
// type that already has an engine viewport keeps it (one per type).
void LLVPTMGR_AddViewport(VptManagerVptType type, const VptManagerParms_t* parms) {
    if (!ValidType(type) || !parms || _GameViewports[type]) return;
    TMViewportSetupT setup;
    setup.x = s32(parms->PosX * f32(VPTMGR_SCREEN_WIDTH));
    setup.y = s32(parms->PosY * f32(VPTMGR_SCREEN_HEIGHT));
    setup.w = s32(parms->SizeX * f32(VPTMGR_SCREEN_WIDTH));
    setup.h = s32(parms->SizeY * f32(VPTMGR_SCREEN_HEIGHT));
    setup.OffScreen = 0;
    setup.ZStart = 0.0f;
    setup.ZEnd = 1.0f;
    _GameViewports[type] = TMViewportNew(&setup);
}

void LLVPTMGR_RemoveViewport(VptManagerStack_t* stack) {
    if (!stack || !ValidType(stack->VptType)) return;
    TMViewportDelete(_GameViewports[stack->VptType]);
    _GameViewports[stack->VptType] = nullptr;
}

void LLVPTMGR_ParmSetup(VptViewportHdr_t* viewport, VptManagerStack_t*, VptManagerVptType type, u32 index) {
    TMViewport_t* engine = ValidType(type) ? _GameViewports[type] : nullptr;
    if (index < 5) {
        _VptTypes[index] = type;
        _VptTMParm[index] = engine;
    }
    if (viewport) {
        VptUpdateCamera(viewport);
        VptSetUpRender(viewport);
    }
    if (engine) TMViewportMatrices(engine);
}

void LLVPTMGR_ParmUISSetup(VptViewportHdr_t* viewport) {
    if (!viewport) return;
    VptUpdateCamera(viewport);
    VptSetUpRender(viewport);
}

void LLVPTMGR_ParmSetVpt(u32 index) {
    if (index < 5) _pVptTMParm = &_VptTMParm[index];
}

TMViewport_t* VptParmGetIdx(u32 index) {
    return index < 5 ? _VptTMParm[index] : nullptr;
}

VptManagerVptType VptManagerGetVptTypeIdx(u32 index) {
    return index < 5 ? _VptTypes[index] : VIEWPORT_TYPE_FULL;
}
