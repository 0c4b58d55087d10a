// Memory front end: every allocation names a heap and flags.
#pragma once

#include "types.h"

// Heap ids: 1 and MEM_HEAP_LO_ALT pick the low heap (MEM1); any other id,
// by convention 0 or MEM_HEAP_HI, the high heap (MEM2).
enum : u32 {
    MEM_HEAP_HI_DEFAULT = 0,
    MEM_HEAP_LO = 1,
    MEM_HEAP_HI = 0x40000000,
    MEM_HEAP_LO_ALT = 0x80000000,
};

// uFlags bits understood by MemHAllocMem.
enum : u32 {
    MEM_FLAG_LOW_END = 0x2,  // ask the low end of the free space (ignored by the installed heaps)
    MEM_FLAG_ALIGN16 = 0x10, // lowest set alignment bit wins
    MEM_FLAG_ALIGN32 = 0x20,
    MEM_FLAG_ALIGN64 = 0x40,
    MEM_FLAG_ALIGN128 = 0x80,
    MEM_FLAG_ALIGN256 = 0x100,
    MEM_FLAG_NO_SMALL_BLOCK = 0x400,
};

// A heap definition as the game hands it to a library that keeps its own
// heap settings (the database, the particle library).
struct MemHeapDef_t {
    char HeapName[8];
    u32 HeapID;
    uptr HeapAddr; // an address: pointer-sized on the host
    u32 HeapSize;
    u16 BlockAlign;
    u8 HeapPriority;
};

s32 MemInit(void* parms);
void* MemAllocMem(u32 iSize, u32 uFlags, u32 uAlignOffset);
void* MemHAllocMem(u32 Ident, u32 iSize, u32 uFlags, u32 uAlignOffset);
s32 MemFree(void* pAddr);
void* MemReallocMem(void* p, u32 size, u32 flags, u32 alignOffset);
void MemCopy(void* dst, const void* src, u32 n);
// Repeats a FillSize-byte pattern over the buffer, in phase with pBuffer.
// FillValue holds the pattern itself for FillSize 1 to 4 (native byte order),
// and the address of the pattern for larger FillSize, hence pointer-sized.
s32 MemFill(void* pBuffer, u32 BufferSize, uptr FillValue, u32 FillSize);

// The flag and heap forms of operator new (QubNew). `extra` is unused. They
// answer null when the heap is full, so they are noexcept: a new-expression
// then checks the block before constructing in it.
void* operator new(size_t size, u32 flags, u32 extra) noexcept;
void* operator new[](size_t size, u32 flags, u32 extra) noexcept;
void* operator new(size_t size, u32 heap, u32 flags, u32 extra) noexcept;
void* operator new[](size_t size, u32 heap, u32 flags, u32 extra) noexcept;
