// Resource manager internals shared by the container reader, the manager,
// the cache and the quickload index.
#pragma once

#include "Resource.h"
#include "System.h"
#include "BigEndian.h"

// Sizes taken from a file are rounded in 64 bits, where a length near 4 GB
// cannot wrap to a small value.
inline u64 _ResRoundUp(u64 v, u32 align) {
    return align > 1 ? (v + align - 1) / align * align : v;
}

// Sets the last error and answers it.
inline u32 _ResError(u32 code) {
    return SysSetLastErrorFunc(code);
}

// Where resource i lies: offset from the data chunk's header, stored length,
// uncompressed size and codec id (0 when stored plainly).
struct ResDirInfo_t {
    u32 Offset;
    u32 Stored;
    u32 Size;
    u32 CompType;
};
void _ResGetDirInfo(const ResResourceFile_t* pFile, s32 index, ResDirInfo_t* pInfo);

// The container reader: a file on the disc (stream open in FileID) and an
// image in memory. Both answer 0 or the error and leave nothing allocated on
// failure.
u32 _ResInitResourceFile(ResResourceFile_t* pFile);
u32 _ResInitRamResourceFile(ResResourceFile_t* pFile, u8* pImage, u32 size);
// Frees every table the reader allocated.
void _ResFreeFileTables(ResResourceFile_t* pFile);
// Patches the chunks of a file the engine created and wrote.
u32 _ResCloseWrite(ResResourceFile_t* pFile);

// Reads size bytes at offset of the stream and waits; 0 or the error.
u32 _ResReadAt(s32 stream, u32 offset, void* pBuffer, u32 size);

// Module state the reader and the cache share with the manager.
extern u32 _Res_MemFlags;
extern bool _Res_bCaching;
// The resource memory flags with the heap-end bits swapped, so a temporary
// block comes from the other end of the heap.
u32 _ResOtherEndFlags(u32 flags);
// Table allocations: heap 1 with the resource memory flags; never null for
// an empty table.
void* _ResAllocTable(u32 size, u32 flags);
