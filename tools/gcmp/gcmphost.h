// What a host program of the codecs (the gcmp tool, tests, benchmarks and
// fuzz targets) needs before the first job: heaps and an active module.
#pragma once

#include "types.h"

#include <vector>

// Installs one heap over the system's memory as both the low and the high
// heap, and starts the compression module. Safe to call more than once.
bool GCmpHostInit(void);

// An LZM1 byte-variant stream (as GCmpCompress writes it) rewritten item for
// item in the bit variant: variant 2, or with chunkBytes (at least 134, the
// header and the longest item) variant 3 in chunks of that size, each filled
// up with empty literal runs where the next item would cross it. Tests and
// benchmarks check and time the decoder's bit paths with it. Empty when the
// stream is not a well-formed byte-variant stream.
std::vector<u8> GCmpHostLzmToBits(const u8* pStream, u32 size, u32 chunkBytes);
