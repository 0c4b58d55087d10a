// What a host program of the codecs (the gcmp tool, tests, benchmarks and
// fuzz targets) needs before the first job: heaps and an active module.
#pragma once

#include "types.h"

// Installs one heap over the system's memory as both the low and the high
// heap, and starts the compression module. Safe to call more than once.
bool GCmpHostInit(void);
