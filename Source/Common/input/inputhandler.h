// Message callbacks of the race, post-race, fly-through and demo modes.
#pragma once

#include "types.h"

extern const f32 TILT_ANGLE_CLAMP;
extern const f32 TILT_THRESHOLD;
extern const f32 STEERING_THRESHOLD;

void InputHandlerRace(u32 uChannel, u32 MsgNum, f32 fValue);
void InputHandlerPostRace(u32 uChannel, u32 MsgNum, f32 fValue);
void InputHandleCameraFlyThrough(u32 uChannel, u32 MsgNum, f32 fValue);
void InputHandlerDemo(u32 uChannel, u32 MsgNum, f32 fValue);
struct CamMain_t;
// Ends a free-float camera's matrix orbit in the type it had before.
void InputHandlerMatrixToChase(CamMain_t* pCamera);
// The steering target of message 32 for a channel (the tilt curve on remotes).
f32 InputHandlerSteeringTarget(u32 uChannel, f32 v);
