// Database images in a block of memory: the save profiles keep their
// database images this way. The same open serves reading and writing, and a
// close only succeeds once the image was moved to its last byte.
#include <cstring>

#include "VDbIO.h"

namespace {

// Serves a database image from a caller's memory block through a table of callbacks. The open
// turns a location spec into a base, a size and a zero cursor, kept in the caller's state block.
// Reads, writes and seeks all move that one cursor, and the close reports failure unless it stands
// at the end. The image memory is neither allocated nor freed here, so it must outlive the open
// image.
struct VDbIOMemData_t {
    u8* pBase; // null: not open
    u32 cursor;
    u32 size;
};
static_assert(sizeof(VDbIOMemData_t) <= VDB_IO_DATA_SIZE);

VDbIOMemData_t* _IO_State(void* pIOData) {
    return static_cast<VDbIOMemData_t*>(pIOData);
}

VDbErrorE _IO_Open(void* pIOData, u32 /*nMaxDataSize*/, const void* pLocation, u8 /*bRead*/) {
    VDbIOMemData_t* s = _IO_State(pIOData);
    const VDbIOMemSpecT* pSpec = static_cast<const VDbIOMemSpecT*>(pLocation);
    *s = {};
    // The state is already cleared, so after a failed open the null pBase makes the later calls
    // return VDB_ERROR_BADARGUMENT.
    if (!pSpec) return VDB_ERROR_IO_FAILED;
    // uSize counts from the shifted base: uReserved 16 and uSize 100 reach bytes 16 to 115 of
    // pData.
    s->pBase = static_cast<u8*>(pSpec->pData) + pSpec->uReserved;
    s->size = pSpec->uSize;
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Close(void* pIOData) {
    VDbIOMemData_t* s = _IO_State(pIOData);
    if (!s->pBase) return VDB_ERROR_BADARGUMENT;
    // Compared before the clear, which would make both values 0 and so equal.
    const bool whole = s->cursor == s->size;
    *s = {};
    return whole ? VDB_ERROR_NONE : VDB_ERROR_IO_FAILED;
}

bool _IO_Fits(const VDbIOMemData_t* s, u32 count) {
    // The sum is 64 bits wide so it cannot wrap: cursor 16 plus count 0xFFFFFFF8 would come out as
    // 8 in 32 bits and pass.
    return s->pBase && u64(s->cursor) + count <= s->size;
}

VDbErrorE _IO_Read(void* pIOData, void* pBuffer, u32 BufferSize, u32* pBytesAvailable) {
    VDbIOMemData_t* s = _IO_State(pIOData);
    *pBytesAvailable = 0;
    if (!_IO_Fits(s, BufferSize)) return VDB_ERROR_BADARGUMENT;
    memcpy(pBuffer, s->pBase + s->cursor, BufferSize);
    s->cursor += BufferSize;
    *pBytesAvailable = BufferSize;
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Write(void* pIOData, const void* pBuffer, u32 BufferSize, u32* pBytesWritten) {
    VDbIOMemData_t* s = _IO_State(pIOData);
    *pBytesWritten = 0;
    if (!_IO_Fits(s, BufferSize)) return VDB_ERROR_BADARGUMENT;
    memcpy(s->pBase + s->cursor, pBuffer, BufferSize);
    s->cursor += BufferSize;
    *pBytesWritten = BufferSize;
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Seek(void* pIOData, s32 seekOffset) {
    VDbIOMemData_t* s = _IO_State(pIOData);
    const s64 pos = s64(s->cursor) + seekOffset;
    // A position equal to the size is allowed, so a seek over the tail also satisfies the close.
    if (!s->pBase || pos < 0 || pos > s64(s->size)) return VDB_ERROR_BADARGUMENT;
    s->cursor = u32(pos);
    return VDB_ERROR_NONE;
}

u32 _IO_CalcPadding(u32 /*size*/) {
    return 0;
}

} // namespace

const VDbIOCallback_t vdbiomemCallback = {
    _IO_Open, _IO_Close, _IO_Read, _IO_Write, _IO_Seek, _IO_CalcPadding, u32(sizeof(VDbIOMemData_t))};
