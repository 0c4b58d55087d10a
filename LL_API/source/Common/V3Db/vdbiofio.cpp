// Database images in a file of the file module: the game reads its shipped
// database this way. Saving is not possible: no device of the file module on
// this platform takes writes (the game saves through the memory back end).
#include "FileIO.h"
#include "VDbIO.h"

namespace {

struct VDbIODataT {
    s32 Handle; // the file module's stream, negative when none
    u32 Cursor; // bytes moved so far
    u32 nMaxSize;
};
static_assert(sizeof(VDbIODataT) <= VDB_IO_DATA_SIZE);

VDbIODataT* _IO_State(void* pIOData) {
    return static_cast<VDbIODataT*>(pIOData);
}

VDbErrorE _IO_Open(void* pIOData, u32 nMaxDataSize, const void* pLocation, u8 bRead) {
    VDbIODataT* s = _IO_State(pIOData);
    *s = {-1, 0, 0};
    // A write would open a device the file module does not have: say so here
    // instead of asking it.
    if (!bRead) return VDB_ERROR_IO_FAILED;
    const s32 stream = FileOpenFileDevice(static_cast<const char*>(pLocation), FILE_DEVICE_DEFAULT);
    if (stream < 0) return VDB_ERROR_IO_FAILED;
    *s = {stream, 0, nMaxDataSize};
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Close(void* pIOData) {
    VDbIODataT* s = _IO_State(pIOData);
    if (s->Handle < 0) return VDB_ERROR_BADARGUMENT;
    const u32 result = FileClose(s->Handle);
    s->Handle = -1;
    return result == 0 ? VDB_ERROR_NONE : VDB_ERROR_IO_FAILED;
}

VDbErrorE _IO_Read(void* pIOData, void* pBuffer, u32 BufferSize, u32* pBytesAvailable) {
    VDbIODataT* s = _IO_State(pIOData);
    *pBytesAvailable = 0;
    if (s->Handle < 0 || BufferSize > 0x7FFFFFFF) return VDB_ERROR_BADARGUMENT;
    const s32 got = FileReadCallback(s->Handle, pBuffer, s32(BufferSize), nullptr);
    if (got < 0) return VDB_ERROR_IO_FAILED;
    *pBytesAvailable = u32(got);
    s->Cursor += u32(got);
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Write(void* pIOData, const void* pBuffer, u32 BufferSize, u32* pBytesWritten) {
    VDbIODataT* s = _IO_State(pIOData);
    *pBytesWritten = 0;
    if (s->Handle < 0 || BufferSize > 0x7FFFFFFF) return VDB_ERROR_BADARGUMENT;
    const s32 done = FilePerformWrite(s->Handle, s32(s->Cursor), pBuffer, s32(BufferSize));
    if (done < 0) return VDB_ERROR_IO_FAILED;
    *pBytesWritten = u32(done);
    s->Cursor += u32(done);
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Seek(void* pIOData, s32 seekOffset) {
    VDbIODataT* s = _IO_State(pIOData);
    if (s->Handle < 0) return VDB_ERROR_BADARGUMENT;
    if (FileSeek(s->Handle, seekOffset, 1) != 0) return VDB_ERROR_IO_FAILED;
    s->Cursor += u32(seekOffset);
    return VDB_ERROR_NONE;
}

u32 _IO_CalcPadding(u32 /*size*/) {
    return 0;
}

} // namespace

const VDbIOCallback_t vdbiofioCallback = {
    _IO_Open, _IO_Close, _IO_Read, _IO_Write, _IO_Seek, _IO_CalcPadding, u32(sizeof(VDbIODataT))};
