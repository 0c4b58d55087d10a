// Tally points per car. (Declarations the input layer uses.)
#pragma once

#include "types.h"

struct CarPoints_t {
    u8 bPowerslideGood;
    u8 bPowerslideAwesome;
};
