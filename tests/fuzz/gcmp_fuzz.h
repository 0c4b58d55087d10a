// Input layout shared by the compression fuzz targets and their seeds:
// two bytes of output room (little-endian), one byte of block mode, then the
// codec's stream.
#pragma once

#include "types.h"

constexpr u32 kFuzzHeader = 3;
