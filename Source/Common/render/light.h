// The track's scene light.
#pragma once

#include "types.h"

// Binds the scene light; a negative attenuation keeps the light's own.
void LightBind(f32 attenuation);
