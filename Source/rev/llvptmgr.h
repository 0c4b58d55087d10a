// The console half of the viewport manager: one model-renderer viewport per
// viewport type in the 608 x 456 render space, and for each viewport index
// of the frame being drawn its engine viewport and type.
#pragma once

#include "TMRender.h"
#include "camera/camgame.h"
#include "types.h"

extern TMViewport_t* _GameViewports[VIEWPORT_TYPE_MAX];
extern TMViewport_t* _VptTMParm[5];
extern TMViewport_t** _pVptTMParm;
extern VptManagerVptType _VptTypes[5];

// The engine viewport of viewport index i (null outside 0 to 4).
TMViewport_t* VptParmGetIdx(u32 index);
// The viewport type of viewport index i (FULL outside 0 to 4).
VptManagerVptType VptManagerGetVptTypeIdx(u32 index);
