// The track's render model.
#pragma once

#include "types.h"

struct TMHeader_t;

// The track render model's resource header.
TMHeader_t* LLTrackObjGetTrackHeader(void);
