// Host layer of the console's settings: what the player chose in the
// console's own menus. The host reports an interlaced television, 4:3 unless
// set otherwise (torvik --aspect).
#pragma once

#include "types.h"

// 1 when progressive scan is switched on.
u8 SCGetProgressiveMode(void);
// 1 for 16:9, 0 for 4:3.
u8 SCGetAspectRatio(void);

// Host only: what the window's options or a test set in place of the
// console's menus (1 for progressive, 1 for 16:9).
void SCHostSetProgressiveMode(u8 on);
void SCHostSetAspectRatio(u8 wide);
