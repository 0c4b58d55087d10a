// Rumble of remotes and the older pads.
#pragma once

#include "types.h"

// The older pad's rumble switch; off stops rumble on channels 4 to 7.
void RumbleEnableGamecubeRumble(u8 enable);
