// Walking a run of chunks with 8-byte headers {ID, Length}, both big-endian;
// Length covers the whole chunk including its header.
#pragma once

#include "types.h"

// Status set when a chunk header does not fit the data, or its length cannot
// advance the walk or runs past the data.
enum : u32 {
    SYS_MODULE_IFF = 0x0C,
    IFF_ERR_BADCHUNK = (SYS_MODULE_IFF << 16) | 3,
};

struct IffChunk_t {
    u8 ID[4];
    u8 Length[4];
};

constexpr u32 IFF_CHUNK_HEADER_SIZE = sizeof(IffChunk_t);

u32 IffChunkID(const IffChunk_t* pChunk);
u32 IffChunkLength(const IffChunk_t* pChunk);

// The Index-th chunk (from 0) with ID among the Size bytes at pChunk; null
// when a chunk with EndID comes first or the data ends. A malformed chunk
// ends the walk with null and IFF_ERR_BADCHUNK as the last error.
const IffChunk_t* IffGetChunk(const void* pChunk, u32 Size, u32 ID, u32 EndID, u32 Index);
inline IffChunk_t* IffGetChunk(void* pChunk, u32 Size, u32 ID, u32 EndID, u32 Index) {
    return const_cast<IffChunk_t*>(IffGetChunk(static_cast<const void*>(pChunk), Size, ID, EndID, Index));
}
