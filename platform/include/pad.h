// Host layer of the older wired pads: what the shut-down sequences call.
#pragma once

#include "types.h"

enum : u32 {
    PAD_CHAN0_BIT = 0x80000000,
    PAD_CHAN1_BIT = 0x40000000,
    PAD_CHAN2_BIT = 0x20000000,
    PAD_CHAN3_BIT = 0x10000000,
};

bool PADRecalibrate(u32 mask);
