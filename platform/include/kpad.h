// Host layer of the remote data library: its initialisation and the reading
// of processed samples from a remote's sampling ring (the home menu's use).
#pragma once

#include "types.h"

struct KPADVec2 {
    f32 x, y;
};

// The classic controller's part of a sample: buttons as the ring holds them,
// the left stick -1..1.
struct KPADEXStatusCL {
    u32 hold, trig, release;
    KPADVec2 lstick;
};

// One processed sample. `trig` holds the buttons pressed since the ring's
// previous sample, `release` those let go. `pos` is the pointer (-1..1, y
// down), valid when `dpd_valid_fg` (the pointer points seen) is 1 or more.
// The record's size is the host's own (sizeof), not the console's 132 bytes.
struct KPADStatus {
    u32 hold, trig, release;
    KPADVec2 pos;
    s8 dpd_valid_fg;
    u8 dev_type;
    s8 wpad_err;
    union {
        KPADEXStatusCL cl;
    } ex_status;
};

void KPADInit(void);
bool KPADHostIsInitialized(void); // host only
// Up to `length` samples the ring took since the last read of this remote,
// newest first; the count read (0 with no new sample, no ring or no remote).
s32 KPADRead(s32 chan, KPADStatus* samples, u32 length);
