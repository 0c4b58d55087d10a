// Viewport manager. (Declarations the input layer uses.)
#pragma once

#include "camera/camgame.h"

VptManagerVptType VptManagerGetVptFromPlayerId(s32 player);
