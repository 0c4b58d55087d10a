// The front end's screen transitions.
#pragma once

#include "types.h"

// Starts a transition of a type; false while one runs.
u8 TransitionBegin(s32 type);
