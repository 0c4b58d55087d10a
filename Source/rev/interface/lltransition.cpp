// Buffer transitions: each kind sets up its boxes and a timer that runs from
// 0 to 1 in steps of 0.05 per drawn frame; on reaching 1 the front end's
// transition is ended. No picture is drawn.
#include "TMRender.h"
#include "interface/transition.h"
#include "render/lltrans.h"

LLTransGeometry_t _LLTrans_Geometry;
f32 _LLTrans_fTime = 0.0f;
f32 _LLTrans_fIncrement = 0.0f;
TMShader_T* _LLTrans_pShader = nullptr;

namespace {

constexpr f32 kStep = 0.05f;
const Vec2_t kUnit[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

void SetBox(Vec2_t* corners, f32 x0, f32 y0, f32 x1, f32 y1) {
    corners[0] = {x0, y0};
    corners[1] = {x1, y0};
    corners[2] = {x1, y1};
    corners[3] = {x0, y1};
}

// One box over the unit square at start and end, alpha 1, timer reset.
void _LLTransCommonInit(void) {
    LLTransGeometry_t& g = _LLTrans_Geometry;
    for (s32 i = 0; i < 4; i++) {
        g.Start[i] = g.End[i] = kUnit[i];
        g.Start[4 + i] = g.End[4 + i] = kUnit[i];
    }
    g.NumBoxes = 1;
    g.StartAlpha = g.EndAlpha = 1.0f;
    _LLTrans_fIncrement = kStep;
    _LLTrans_fTime = 0.0f;
}

// The box shrinks from the whole square to the point.
void Shrink(f32 px, f32 py) {
    _LLTransCommonInit();
    SetBox(_LLTrans_Geometry.End, px, py, px, py);
}

// A second box grows from the point to the whole square.
void Expand(f32 px, f32 py) {
    _LLTransCommonInit();
    LLTransGeometry_t& g = _LLTrans_Geometry;
    g.NumBoxes = 2;
    SetBox(g.Start + 4, px, py, px, py);
    SetBox(g.End + 4, 0.0f, 0.0f, 1.0f, 1.0f);
}

} // namespace

void LLTransitionInit(void) {
    _LLTrans_pShader = TMShaderLibGetShader("ComOnePassNL");
}

void LLTransFadeInit(void) {
    _LLTransCommonInit();
    _LLTrans_Geometry.StartAlpha = 0.0f;
}

// Wipes: the leading edge crosses the square.
void LLTransWipeLRInit(void) {
    _LLTransCommonInit();
    SetBox(_LLTrans_Geometry.Start, 0.0f, 0.0f, 0.0f, 1.0f);
}
void LLTransWipeRLInit(void) {
    _LLTransCommonInit();
    SetBox(_LLTrans_Geometry.Start, 1.0f, 0.0f, 1.0f, 1.0f);
}
void LLTransWipeTBInit(void) {
    _LLTransCommonInit();
    SetBox(_LLTrans_Geometry.Start, 0.0f, 0.0f, 1.0f, 0.0f);
}
void LLTransWipeBTInit(void) {
    _LLTransCommonInit();
    SetBox(_LLTrans_Geometry.Start, 0.0f, 1.0f, 1.0f, 1.0f);
}

void LLTransShrinkCenterInit(void) {
    Shrink(0.5f, 0.5f);
}
void LLTransShrinkBLInit(void) {
    Shrink(0.0f, 1.0f);
}
void LLTransShrinkBRInit(void) {
    Shrink(1.0f, 1.0f);
}
void LLTransShrinkTRInit(void) {
    Shrink(1.0f, 0.0f);
}
void LLTransShrinkTLInit(void) {
    Shrink(0.0f, 0.0f);
}

void LLTransExpandCenterInit(void) {
    Expand(0.5f, 0.5f);
}
void LLTransExpandBLInit(void) {
    Expand(0.0f, 1.0f);
}
void LLTransExpandBRInit(void) {
    Expand(1.0f, 1.0f);
}
void LLTransExpandTRInit(void) {
    Expand(1.0f, 0.0f);
}
void LLTransExpandTLInit(void) {
    Expand(0.0f, 0.0f);
}

// The timer is a 32-bit float summed in steps of 0.05: it first reaches 1
// on the 21st call after a set-up.
void LLTransDraw(void) {
    if (_LLTrans_fTime >= 1.0f) {
        _LLTrans_fTime = 1.0f;
        TransitionEnd();
    }
    _LLTrans_fTime += _LLTrans_fIncrement;
}
