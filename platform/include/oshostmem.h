// Host only: memory advice for the blocks the heaps are built over.
#pragma once

#include <cstddef>

// Asks the host to back the whole large pages inside a block of memory with
// large pages. The console maps its memory in a few large blocks, so a
// heap's walks over tens of megabytes cost it no translation misses; on the
// host the same walks over small pages would. Contents and addresses stay
// as they are; where the host has no large pages nothing changes.
void OSHostPreferLargePages(void* addr, size_t size);
