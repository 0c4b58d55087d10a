// Memory hooks through which the middleware's system allocator reaches the C
// library. Both records start on stubs that install the generic hooks on
// first use.
#pragma once

#include "types.h"

struct QkMemoryFunctions {
    void* (*qkmalloc)(u32 size);
    void* (*qkrealloc)(void* pointer, u32 size);
    void (*qkfree)(void* pointer);
};

struct QkMemoryAlignedFunctions {
    void* (*qkMallocAligned)(u32 size, u32 alignment);
    void* (*qkReallocAligned)(void* pointer, u32 size, u32 alignment);
    void (*qkFreeAligned)(void* pointer);
};

extern QkMemoryFunctions qkMemoryFunctions;
extern QkMemoryAlignedFunctions qkMemoryAlignedFunctions;

void* QkMallocMemStub(u32 size);
void* QkReallocMemStub(void* pointer, u32 size);
void QkFreeMemStub(void* pointer);
void* QkMallocMemAlignedStub(u32 size, u32 alignment);
void* QkReallocMemAlignedStub(void* pointer, u32 size, u32 alignment);
void QkFreeMemAlignedStub(void* pointer);

void* QkMallocGeneric(u32 size);
void* QkReallocGeneric(void* pointer, u32 size);
void QkFreeGeneric(void* pointer);

// An aligned block sits inside a larger C-library block. Its header, just
// below the returned address, is 16 bytes: the requested size (u32) at -16
// and the raw C-library pointer at -8.
enum : u32 { QK_ALIGNED_HEADER_SIZE = 16 };

// Alignment 0 counts as 1; the alignment must be a power of two.
void* QkMallocAlignedGeneric(u32 size, u32 alignment);
// Null pointer: allocates. Size 0: frees and answers null. Otherwise a new
// block with min(size, old size) bytes copied; on failure null, and the old
// block is left as it was.
void* QkReallocAlignedGeneric(void* pointer, u32 size, u32 alignment);
void QkFreeAlignedGeneric(void* pointer);

// The header words of an aligned block.
u32 QkAlignedBlockSize(const void* pointer);
void* QkAlignedBlockRaw(const void* pointer);
