// The sense-of-speed state (see effects/senseofspeed.cpp).
#pragma once

#include "Vector.h"
#include "types.h"
#include "vptmanager.h"

// Declares the speed-line state that the per-frame update writes and the line drawing reads, with
// the functions that turn a car's speed into a strength, camera shakes and screen quads.
struct Car_t;

enum : u32 { SOS_NUM_VIEWPORT_TYPES = 7 };
enum SOSSpeedLineQuadrantE : s32 {
    SOS_SPEED_LINE_QUADRANT_I = 0,
    SOS_SPEED_LINE_QUADRANT_II,
    SOS_SPEED_LINE_QUADRANT_III,
    SOS_SPEED_LINE_QUADRANT_IV,
    SOS_SPEED_LINE_QUADRANT_NUM_QUADRANTS
};
struct SOSQuad_t {
    Vec2_t vVertex0, vVertex1, vVertex2, vVertex3;
};

extern u8 _speedFX_camShakeEnabled;
extern u8 _speedFX_speedLinesEnabled;
extern u8 _speedFX_speedLinesOnForThisViewport[SOS_NUM_VIEWPORT_TYPES];
extern u8 _uNumLinesPerQuadrant;
// Null before SenseOfSpeedInit and after shutdown; the quad maker then takes 0 as its random part,
// so lines sit on their quadrant's starting edge.
extern void* _speedFX_speedLinesRandomStream;

void SenseOfSpeedInit(void);
void SenseOfSpeedShutdown(void);
// 0 up to 80 % of the normal top speed, 1 at the boosted top speed.
f32 SenseOfSpeedStrength(f32 forwardSpeedFps);
void _SOSUpdateSpeedFXCamShake(Car_t* pCar, f32 percentage);
void _SOSRenderSpeedLines(s32 vptType);
void _SOSMakeSpeedLineQuad(SOSQuad_t* pQuad, const VptManagerParms_t* parms, SOSSpeedLineQuadrantE quadrant);
