// The lens flares' placement per viewport, from the console half of the
// viewport manager. Apart from the flare values so that users of those need
// not take the viewport manager with them.
#include "llvptmgr.h"
#include "render/lloptics.h"
#include "vptmanager.h"

// Where a flare placed on the full 608 x 456 screen lands in a viewport
// type's rectangle: the rectangle's corner and its share of the screen. A
// type without an engine viewport gets the full screen.
void _LLOpticsSetupCoordAdjVars(s32 vptType, f32* xOffset, f32* yOffset, f32* xScale, f32* yScale) {
    const TMViewport_t* v = vptType >= 0 && vptType < VIEWPORT_TYPE_MAX ? _GameViewports[vptType] : nullptr;
    *xOffset = v ? f32(v->Info.x) : 0.0f;
    *yOffset = v ? f32(v->Info.y) : 0.0f;
    *xScale = v ? f32(v->Info.w) / f32(VPTMGR_SCREEN_WIDTH) : 1.0f;
    *yScale = v ? f32(v->Info.h) / f32(VPTMGR_SCREEN_HEIGHT) : 1.0f;
}
