// The heads-up display's game-event element: icons popped up above cars.
#pragma once

#include "interface/HudElements/HEShared.h"
