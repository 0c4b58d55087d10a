// Model renderer.
#pragma once

#include "types.h"

void TMRenderBeginViewport(void);
