// Walking a run of chunks with 8-byte big-endian headers.
#include "IFF.h"
#include "System.h"

static u32 _ReadBE32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

u32 IffChunkID(const IffChunk_t* pChunk) {
    return _ReadBE32(pChunk->ID);
}

u32 IffChunkLength(const IffChunk_t* pChunk) {
    return _ReadBE32(pChunk->Length);
}

const IffChunk_t* IffGetChunk(const void* pChunk, u32 Size, u32 ID, u32 EndID, u32 Index) {
    const u8* p = static_cast<const u8*>(pChunk);
    u32 left = Size;
    u32 matches = 0;
    while (left > 0) {
        if (left < IFF_CHUNK_HEADER_SIZE) {
            SysSetLastErrorFunc(IFF_ERR_BADCHUNK);
            return nullptr;
        }
        const IffChunk_t* chunk = reinterpret_cast<const IffChunk_t*>(p);
        u32 id = IffChunkID(chunk);
        if (id == EndID) {
            return nullptr;
        }
        // A length below the header cannot advance; one past the data would
        // hand out bytes that are not there.
        u32 length = IffChunkLength(chunk);
        if (length < IFF_CHUNK_HEADER_SIZE || length > left) {
            SysSetLastErrorFunc(IFF_ERR_BADCHUNK);
            return nullptr;
        }
        if (id == ID) {
            if (matches == Index) {
                return chunk;
            }
            matches++;
        }
        p += length;
        left -= length;
    }
    return nullptr;
}
