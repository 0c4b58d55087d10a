// The players' hands in a session's race (drive.cpp).
#pragma once

#include "types.h"

namespace hostinput {
struct Line;
}

namespace frontend {

// The autopilot drives the local players' cars from now on.
void DriveEnable();
// Each line of the flow's trace: the cars come and go with their module.
void DriveOnFlow(const char* line);
// After each frame of the main loop: the hands for the fields to come.
void DriveFrame();
// A field's line about to play: the driving players' hands put on it.
void DriveApply(u32 field, hostinput::Line* line);

} // namespace frontend
