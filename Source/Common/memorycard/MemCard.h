// Save storage: ports.
#pragma once

#include "types.h"

enum MemCPortE : s32 {
    MEMC_PORT_INVALID = -1,
    MEMC_PORT_FLASH = 0,
    MEMC_PORT_FIRST = 0,
    MEMC_PORT_LAST = 0,
    MEMC_PORT_MAX = 1,
};
