// AddressSanitizer's view into the heaps. The heaps carve blocks out of large
// host allocations, which the sanitizer sees as one live block each; under the
// sanitizer builds (TORVIK_HEAP_POISON) the allocators mark free space, chunk
// headers and the slack after each block as poisoned and unpoison exactly
// what they hand out, so an overflow is caught at the write. The allocator
// sources themselves are built without instrumentation, being the one code
// that reads and writes those parts. Elsewhere the macros do nothing.
#pragma once

#include <cstddef>

#if defined(TORVIK_HEAP_POISON)
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#define ZO_POISON(p, n) __asan_poison_memory_region((p), size_t(n))
#define ZO_UNPOISON(p, n) __asan_unpoison_memory_region((p), size_t(n))
#else
#define ZO_POISON(p, n) ((void)(p), (void)(n))
#define ZO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
