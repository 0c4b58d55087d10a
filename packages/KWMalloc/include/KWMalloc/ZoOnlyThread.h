// Whether this process runs a single thread. While it does, nothing else can
// touch a heap, so the heap locks take and release themselves with plain
// loads and stores instead of locked instructions, whose full barrier costs
// more than the rest of a small request. Only a thread of this process can
// start another, so the answer cannot change between a caller's check and its
// store; once a second thread starts, every lock operation is atomic again.
#pragma once

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define ZO_ONLY_THREAD() (__libc_single_threaded != 0)
#else
#define ZO_ONLY_THREAD() false
#endif
