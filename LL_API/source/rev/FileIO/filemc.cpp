// Memory-card device: this console has no memory card, so no card file ever
// opens; saves go to flash storage instead.
#include "../../Common/FileIO/fileioP.h"

// Keeps position bookkeeping for a device whose opens all fail: reads and writes move no bytes,
// and whatever handle is passed, seeking and closing work on this one shared record.
static FileMCInfo_t _File_MCInfo;

constexpr u32 FILE_MC_SECTOR = sizeof(_File_MCInfo.SectorBuffer);

void FileMCInit(void) {
    _File_MCInfo.Port = -1;
}

s32 FileMCGetPort(s32 device) {
    return device == FILE_DEVICE_MC0 ? 0 : device == FILE_DEVICE_MC1 ? 1 : -1;
}

s32 FileMCGetSlot(s32 device) {
    return device == FILE_DEVICE_MC0 || device == FILE_DEVICE_MC1 ? 0 : -1;
}

s32 FileMCOpen(s32, s32, const char*, s32, s32) {
    SysSetLastErrorFunc(FILE_ERROR_NOTFOUND);
    return -1;
}

s32 FileMCSeek(s32, s32 offset, s32 whence) {
    // Refuses to move while the sector buffer is marked dirty, leaving both offsets as they were.
    if (_File_MCInfo.Dirty) {
        SysSetLastErrorFunc(FILE_ERROR_WRITE);
        return -1;
    }
    if (whence == 0)
        _File_MCInfo.NextOffset = u32(offset);
    else if (whence == 1)
        _File_MCInfo.NextOffset += u32(offset);
    // Offset is rounded down to a sector boundary, while NextOffset keeps the exact position and
    // is what the caller gets back.
    _File_MCInfo.Offset = _File_MCInfo.NextOffset - _File_MCInfo.NextOffset % FILE_MC_SECTOR;
    return s32(_File_MCInfo.NextOffset);
}

s32 FileMCRead(s32, void*, s32) {
    return 0;
}
s32 FileMCWrite(s32, const void*, s32) {
    return 0;
}

void FileMCClose(s32) {
    _File_MCInfo.Port = -1;
    SysEnableReset(true);
}
