// Camera motion blur.
#pragma once

#include "types.h"

// Switches the blur on or off; the next frame is skipped.
void LLMotBlurSetEnable(u8 enable);
