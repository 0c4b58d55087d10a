// The loaded track.
#pragma once

#include "types.h"

// The current track id; callers use its low 8 bits.
s32 TrackGetTrackID(void);
