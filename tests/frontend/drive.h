// The players' hands in a session's race (drive.cpp).
#pragma once

#include "types.h"

namespace frontend {

// The autopilot drives the local players' cars from now on.
void DriveEnable();
// Each line of the flow's trace: the cars come and go with their module.
void DriveOnFlow(const char* line);
// After each frame of the main loop.
void DriveFrame();
// The local players' cars the autopilot drives now (0 when it drives none).
s32 DriveCars();

} // namespace frontend
