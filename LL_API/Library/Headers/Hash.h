// Case-insensitive polynomial string hash (resource name hashes, among others).
#pragma once

#include "types.h"

// Sum of the upper-cased characters, the first one carrying the highest power
// of radix_base, modulo 2^32. The empty string hashes to 0.
u32 HashString(const char* hash_str, u32 radix_base);
