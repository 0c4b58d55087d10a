// Disc file system: a table of open disc files, one read in flight through a
// 32 KB bounce buffer, and the read-completion thread that copies each read
// out and tells the file module.
#include "../../Common/FileIO/fileioP.h"

#include "Mem.h"
#include "dvd.h"
#include "os.h"

#include <cctype>
#include <cstring>

struct Cdinfo {
    s32 maxfiles;
    void (*callback)(s32);
    DVDFileInfo* files; // a slot is free while its length is 0
    DVDFileInfo* current;
    void* dest;
    s32 offset;
    s32 bytes;
    s32 skip; // bytes read ahead of offset into the bounce buffer
};

static Cdinfo _Cdinfo;
static char* _CDVDAlignedBuffer;
static OSSemaphore _File_ReadSemaphore;
static OSSemaphore _File_SubmitReadRequest;
static OSThread* _CdReadCompleteThread;
// Result of the platform read in flight; written before the read-done signal.
static s32 _File_ReadResult;

constexpr s32 CDVD_THREAD_PRIORITY = 12;
constexpr u32 CDVD_THREAD_STACK = 8192;
constexpr s32 CDVD_READ_PRIORITY = 2;

static void _fsReadEndFunc(s32 result, DVDFileInfo*) {
    // A failed read is signalled too: its request ends with an error instead
    // of waiting for ever, and the next read may be submitted.
    _File_ReadResult = result;
    OSSignalSemaphore(&_File_ReadSemaphore);
}

static void* _CdReadCompleteThreadFunc(void*) {
    for (;;) {
        OSWaitSemaphore(&_File_ReadSemaphore);
        s32 result = _File_ReadResult;
        s32 bytes = _Cdinfo.bytes;
        // The host has no data cache to flush after the copy.
        if (result >= 0) std::memcpy(_Cdinfo.dest, _CDVDAlignedBuffer + _Cdinfo.skip, size_t(bytes));
        OSSignalSemaphore(&_File_SubmitReadRequest);
        if (_Cdinfo.callback) _Cdinfo.callback(result >= 0 ? bytes : -1);
    }
    return nullptr;
}

s32 CDVD_init(s32, s32 maxfiles, const char*, void (*cbfunc)(s32)) {
    if (maxfiles < 0) maxfiles = 0;
    _Cdinfo = Cdinfo{};
    _Cdinfo.files =
        static_cast<DVDFileInfo*>(MemHAllocMem(1, u32(maxfiles) * sizeof(DVDFileInfo), _File_MemFlags, 0));
    if (_Cdinfo.files) {
        std::memset(static_cast<void*>(_Cdinfo.files), 0, u32(maxfiles) * sizeof(DVDFileInfo));
        _Cdinfo.maxfiles = maxfiles;
    }
    if (!_CDVDAlignedBuffer)
        _CDVDAlignedBuffer = static_cast<char*>(MemHAllocMem(1, FILE_BLOCK_SIZE, _File_MemFlags | 0x40, 0));
    _Cdinfo.callback = cbfunc;
    OSInitSemaphore(&_File_ReadSemaphore, 0);
    OSInitSemaphore(&_File_SubmitReadRequest, 0);
    DVDInit();
    _CdReadCompleteThread =
        OSCreateThread(_CdReadCompleteThreadFunc, nullptr, CDVD_THREAD_STACK, CDVD_THREAD_PRIORITY);
    OSResumeThread(_CdReadCompleteThread);
    // One read may be outstanding.
    OSSignalSemaphore(&_File_SubmitReadRequest);
    return maxfiles;
}

static DVDFileInfo* _CDVDSlot(s32 handle) {
    if (!_Cdinfo.files || handle < 1 || handle > _Cdinfo.maxfiles) return nullptr;
    return &_Cdinfo.files[handle - 1];
}

s32 CDVD_open(const char* pFilename, s32, s32* pHandle) {
    *pHandle = 0;
    if (!_Cdinfo.files || !pFilename) return 0;
    // Disc names are upper case with forward slashes and no leading slash.
    const char* src = pFilename;
    if (*src == '/' || *src == '\\') src++;
    char name[CDVD_NAME_LEN];
    size_t len = std::strlen(src);
    // Refused rather than cut: a cut name could name another file.
    if (len >= sizeof(name)) return 0;
    for (size_t i = 0; i <= len; i++) {
        char c = src[i];
        name[i] = c == '\\' ? '/' : char(std::toupper(static_cast<unsigned char>(c)));
    }
    for (s32 i = 0; i < _Cdinfo.maxfiles; i++) {
        if (_Cdinfo.files[i].length != 0) continue;
        *pHandle = i + 1;
        DVDOpen(name, &_Cdinfo.files[i]);
        return 1;
    }
    return 0;
}

s32 CDVD_close(s32 handle) {
    DVDFileInfo* slot = _CDVDSlot(handle);
    if (slot) {
        DVDClose(slot);
        slot->length = 0;
    }
    return 0;
}

s32 CDVD_read(s32 handle, void* pBuf, s32 offset, s32 bytes) {
    DVDFileInfo* slot = _CDVDSlot(handle);
    if (!slot || !pBuf || bytes <= 0 || offset < 0) return -1;
    s64 remaining = s64(slot->length) - offset;
    if (remaining <= 0) return -1;
    if (bytes > remaining) bytes = s32(remaining);
    if (bytes > FILE_BLOCK_SIZE) bytes = FILE_BLOCK_SIZE; // the bounce buffer's size
    // The drive reads whole 32-byte units and none past the file's last one:
    // a read whose units would run past it starts at the unit it begins in.
    s32 skip = 0;
    const s64 lastUnitEnd = (s64(slot->length) + 31) & ~s64(31);
    if (s64(offset) + ((bytes + 31) & ~31) > lastUnitEnd) {
        skip = offset & 31;
        if (bytes > FILE_BLOCK_SIZE - skip) bytes = FILE_BLOCK_SIZE - skip;
    }
    OSWaitSemaphore(&_File_SubmitReadRequest);
    _Cdinfo.current = slot;
    _Cdinfo.dest = pBuf;
    _Cdinfo.offset = offset;
    _Cdinfo.bytes = bytes;
    _Cdinfo.skip = skip;
    if (!DVDReadAsyncPrio(slot, _CDVDAlignedBuffer, (skip + bytes + 31) & ~31, offset - skip, _fsReadEndFunc,
                          CDVD_READ_PRIORITY)) {
        OSSignalSemaphore(&_File_SubmitReadRequest);
        return -1;
    }
    return bytes;
}

s32 CDVD_getattrfromhandle(s32 handle, const char*, s32* pLength) {
    DVDFileInfo* slot = _CDVDSlot(handle);
    s32 length = slot ? s32(slot->length) : 0;
    if (pLength) *pLength = length;
    return length;
}
