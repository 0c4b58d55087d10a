// Model renderer.
#pragma once

#include "types.h"

void TMRenderBeginViewport(void);
// Frame start and end, called by the graphics library's frame protocol.
void TMRenderBeginFrame(void);
void TMRenderEndFrame(void);
