// Viewport manager. (Declarations the input layer and the track shaders use.)
#pragma once

#include "camera/camgame.h"

VptManagerVptType VptManagerGetVptFromPlayerId(s32 player);
// Index (0 to 3) of the viewport being drawn.
s32 VptParmGetVpt(void);
