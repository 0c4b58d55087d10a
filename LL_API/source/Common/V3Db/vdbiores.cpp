// Database images in an entry of a resource file: the game reads a secondary
// database this way. Reading fetches the whole entry at the first read;
// writing collects the image in a buffer and writes the entry at the close.
#include <cstring>

#include "Resource.h"
#include "System.h"
#include "VDbExt.h"
#include "VDbIO.h"

namespace {

enum : u32 {
    VDB_IORES_OPEN = 0,
    VDB_IORES_READING = 1,
    VDB_IORES_WRITING = 2,
    VDB_IORES_CLOSED = 3, // closed or failed
    VDB_IORES_MEMID = 1,
};

struct VDbIOResData_t {
    void* ResFile;
    u32 ResIndex;
    u32 ResSize;
    u8* pWriteBuffer;
    u8* pReadBuffer; // ours, when the entry was not loaded
    u8* pReadData;
    u32 Cursor;
    u32 State;
    u8 bOpen;
    u8 bLoadedHere; // the entry was loaded by this read, not by another owner
};
static_assert(sizeof(VDbIOResData_t) <= VDB_IO_DATA_SIZE);

VDbIOResData_t* _IO_State(void* pIOData) {
    return static_cast<VDbIOResData_t*>(pIOData);
}

u8* _IO_AllocTemp(u32 size) {
    void* p = nullptr;
    return VDbExtMemAllocTemp(VDB_IORES_MEMID, size ? size : 1, &p) == VDB_ERROR_NONE ? static_cast<u8*>(p)
                                                                                      : nullptr;
}

bool _IO_Fits(const VDbIOResData_t* s, u32 count) {
    return u64(s->Cursor) + count <= s->ResSize;
}

VDbErrorE _IO_Open(void* pIOData, u32 nMaxDataSize, const void* pLocation, u8 bRead) {
    const VDbIOResSpecT* pSpec = static_cast<const VDbIOResSpecT*>(pLocation);
    if (!pIOData || !pSpec) return VDB_ERROR_BADARGUMENT;
    VDbIOResData_t* s = _IO_State(pIOData);
    *s = {};
    SysSetLastErrorFunc(0);
    const u32 size = ResGetSize(pSpec->ResFile, s32(pSpec->ResIndex));
    if (SysGetLastError() != 0) return VDB_ERROR_IO_FAILED;
    if (!bRead && nMaxDataSize != size) return VDB_ERROR_IO_FAILED; // the entry is rewritten whole
    s->ResFile = pSpec->ResFile;
    s->ResIndex = pSpec->ResIndex;
    s->ResSize = size;
    s->State = VDB_IORES_OPEN;
    s->bOpen = 1;
    return VDB_ERROR_NONE;
}

// The entry's bytes: in place when another owner has it loaded, else loaded
// into a buffer of ours.
void _IO_Fetch(VDbIOResData_t* s) {
    const s32 index = s32(s->ResIndex);
    u8* pData;
    if (ResIsLoaded(s->ResFile, index)) {
        pData = static_cast<u8*>(ResLoad(s->ResFile, index, VDB_IORES_MEMID));
    } else {
        s->pReadBuffer = _IO_AllocTemp(s->ResSize);
        pData = nullptr;
        if (s->pReadBuffer) {
            pData = static_cast<u8*>(ResLoadToBuffer(s->ResFile, index, s->pReadBuffer));
            s->bLoadedHere = pData == s->pReadBuffer;
        }
    }
    if (pData) {
        s->pReadData = pData;
        s->State = VDB_IORES_READING;
    } else {
        s->State = VDB_IORES_CLOSED;
    }
}

VDbErrorE _IO_Read(void* pIOData, void* pBuffer, u32 BufferSize, u32* pBytesAvailable) {
    VDbIOResData_t* s = _IO_State(pIOData);
    *pBytesAvailable = 0;
    if (!s->bOpen) return VDB_ERROR_BADARGUMENT;
    if (s->State == VDB_IORES_OPEN)
        _IO_Fetch(s);
    else if (s->State == VDB_IORES_WRITING)
        s->State = VDB_IORES_CLOSED;
    if (s->State == VDB_IORES_CLOSED) return VDB_ERROR_IO_FAILED;
    if (!_IO_Fits(s, BufferSize)) return VDB_ERROR_BADARGUMENT;
    memcpy(pBuffer, s->pReadData + s->Cursor, BufferSize);
    s->Cursor += BufferSize;
    *pBytesAvailable = BufferSize;
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Write(void* pIOData, const void* pBuffer, u32 BufferSize, u32* pBytesWritten) {
    VDbIOResData_t* s = _IO_State(pIOData);
    *pBytesWritten = 0;
    if (!s->bOpen) return VDB_ERROR_BADARGUMENT;
    if (s->State == VDB_IORES_OPEN) {
        s->pWriteBuffer = _IO_AllocTemp(s->ResSize);
        if (s->pWriteBuffer) memset(s->pWriteBuffer, 0, s->ResSize);
        s->State = s->pWriteBuffer ? VDB_IORES_WRITING : VDB_IORES_CLOSED;
    } else if (s->State == VDB_IORES_READING) {
        s->State = VDB_IORES_CLOSED;
    }
    if (s->State == VDB_IORES_CLOSED) return VDB_ERROR_IO_FAILED;
    if (!_IO_Fits(s, BufferSize)) return VDB_ERROR_BADARGUMENT;
    memcpy(s->pWriteBuffer + s->Cursor, pBuffer, BufferSize);
    s->Cursor += BufferSize;
    *pBytesWritten = BufferSize;
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Seek(void* pIOData, s32 seekOffset) {
    VDbIOResData_t* s = _IO_State(pIOData);
    if (!s->bOpen) return VDB_ERROR_BADARGUMENT;
    s->Cursor += u32(seekOffset);
    return VDB_ERROR_NONE;
}

VDbErrorE _IO_Close(void* pIOData) {
    VDbIOResData_t* s = _IO_State(pIOData);
    if (!s->bOpen) return VDB_ERROR_BADARGUMENT;
    const s32 index = s32(s->ResIndex);
    VDbErrorE err = VDB_ERROR_NONE;
    // Only what this read loaded is unloaded: an entry another owner had
    // loaded stays, or that owner's pointer would dangle.
    if (s->bLoadedHere) ResUnLoad(s->ResFile, index);
    if (s->pReadBuffer) VDbExtMemFree(VDB_IORES_MEMID, s->pReadBuffer, s->ResSize);
    if (s->pWriteBuffer) {
        if (s->State == VDB_IORES_WRITING) {
            if (ResWriteFromBuffer(s->ResFile, index, s->pWriteBuffer) < 0) err = VDB_ERROR_IO_FAILED;
        }
        VDbExtMemFree(VDB_IORES_MEMID, s->pWriteBuffer, s->ResSize);
    }
    *s = {};
    s->State = VDB_IORES_CLOSED;
    return err;
}

u32 _IO_CalcPadding(u32 /*size*/) {
    return 0;
}

} // namespace

const VDbIOCallback_t vdbioresCallback = {
    _IO_Open, _IO_Close, _IO_Read, _IO_Write, _IO_Seek, _IO_CalcPadding, u32(sizeof(VDbIOResData_t))};
