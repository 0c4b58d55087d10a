// Heat shimmer.
#pragma once

#include "types.h"

// Switches the shimmer (when allowed) and its quarter-size frame copy.
void ShimmerSetEnable(const u8 enable);
