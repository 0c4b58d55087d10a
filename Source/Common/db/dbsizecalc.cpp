// The counting back end: a save through it writes nothing and counts the
// bytes, so the size of a profile image is measured by a complete dry run.
#include "db/dbuserfile.h"

namespace {

struct FakeIO {
    u32* pCounter; // the location: where the count goes
};

VDbErrorE _FakeIO_Open(void* pIOData, u32, const void* pLocation, u8) {
    FakeIO* io = static_cast<FakeIO*>(pIOData);
    io->pCounter = static_cast<u32*>(const_cast<void*>(pLocation));
    if (!io->pCounter) return VDB_ERROR_IO_FAILED;
    *io->pCounter = 0;
    return VDB_ERROR_NONE;
}

VDbErrorE _FakeIO_Close(void*) {
    return VDB_ERROR_NONE;
}

VDbErrorE _FakeIO_Read(void*, void*, u32, u32*) {
    return VDB_ERROR_BADARGUMENT;
}

VDbErrorE _FakeIO_Write(void* pIOData, const void*, u32 BufferSize, u32* pBytesWritten) {
    FakeIO* io = static_cast<FakeIO*>(pIOData);
    if (!io->pCounter) return VDB_ERROR_BADARGUMENT;
    *pBytesWritten = BufferSize;
    *io->pCounter += BufferSize;
    return VDB_ERROR_NONE;
}

u32 _FakeIO_CalcPadding(u32) {
    return 0;
}

} // namespace

const VDbIOCallback_t vdb_SizeCalcCallback = {
    _FakeIO_Open, _FakeIO_Close, _FakeIO_Read, _FakeIO_Write, nullptr, _FakeIO_CalcPadding, sizeof(FakeIO),
};
