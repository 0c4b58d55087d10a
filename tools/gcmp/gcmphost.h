// What a host program of the codecs (the gcmp tool, tests, benchmarks and
// fuzz targets) needs before the first job: heaps and an active module.
#pragma once

#include "types.h"

// Installs one heap over the system's memory as both the low and the high
// heap, and starts the compression module. Safe to call more than once.
bool GCmpHostInit(void);

// The most bytes a stream of this codec and size can decode to (for HUFF,
// whose one-symbol form costs no bits, the count its header states). A
// header claiming more is refused before its output is allocated.
u64 GCmpHostMaxDecodedSize(u32 id, const u8* pStream, u32 size);
