// The speed lines: thin additive wedges from near the screen centre, queued
// as 2D quads over the viewport of a player who boosts or carries the
// free-pass power-up (the flags SenseOfSpeedUpdate sets each frame). Kept
// apart from the update so that programs without the 2D layer or the
// heads-up display's textures can still link the speed update.
#include "effects/senseofspeed.h"
#include "interface/HUDManager.h"
#include "interface/ll2dprims.h"
#include "render/postfx.h"

namespace {

constexpr s32 kSpeedLineTexture = 50;
constexpr s8 kSpeedLinePriority = 127;
constexpr u32 kSpeedLineColour = 0xFF6F6F6F;
constexpr u8 kAlphaAdditive = 3;

} // namespace

// Lines per quadrant as the last processed car left them, each a fresh draw
// of the speed-line stream.
void _SOSRenderSpeedLines(s32 vptType) {
    if (vptType < 0 || vptType >= s32(SOS_NUM_VIEWPORT_TYPES) ||
        !_speedFX_speedLinesOnForThisViewport[vptType])
        return;
    HUDManager* hud = HUDManager::GetInstance();
    TMTexture_t* tex = hud ? hud->GetTexture(kSpeedLineTexture) : nullptr;
    TMClut_t* pal = hud ? hud->GetPalette(kSpeedLineTexture) : nullptr;
    for (s32 q = SOS_SPEED_LINE_QUADRANT_I; q < SOS_SPEED_LINE_QUADRANT_NUM_QUADRANTS; q++)
        for (u32 i = 0; i < _uNumLinesPerQuadrant; i++) {
            SOSQuad_t line;
            _SOSMakeSpeedLineQuad(&line, nullptr, SOSSpeedLineQuadrantE(q));
            ll2DTexQuad* prim = llPrim2D::quad(
                kSpeedLinePriority, tex, pal, kSpeedLineColour, line.vVertex0.vx, line.vVertex0.vy,
                line.vVertex1.vx, line.vVertex1.vy, line.vVertex2.vx, line.vVertex2.vy, line.vVertex3.vx,
                line.vVertex3.vy, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f);
            if (prim) prim->m_alphaType = kAlphaAdditive;
        }
}

void SenseOfSpeedRender(s32 vptType) {
    if (_speedFX_speedLinesEnabled) _SOSRenderSpeedLines(vptType);
}
