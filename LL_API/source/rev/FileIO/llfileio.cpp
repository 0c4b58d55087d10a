// File module, console half: the devices behind the stream table, the disc's
// completion callback, and the disc-error screen.
#include "../../Common/FileIO/fileioP.h"

#include "GLib.h"
#include "dvd.h"
#include "wpad.h"

#include <atomic>

// Routes stream operations to the disc, host or card by the device id kept in each stream. Opening
// gets a device handle, then a stream from _FileAllocStream, and gives the handle back if no
// stream comes; later calls look the stream up by number and choose by its device. A disc read is
// only started here: it ends in _FileCDVDCallback, which finishes the current request under the
// request-list lock. FileAsyncCheckError is separate from this path and holds its caller in a loop
// while the drive reports an error.
u32 FileLLInit(FileInitParmT* pParms) {
    FilevDeviceList_t* list = _File_CurrentDeviceList;
    bool disc = false;
    // The disc layer is started only if some virtual device lists the disc. FILE_MAX_VDEVICES
    // bounds both loops, whatever counts the list carries.
    for (s32 i = 0; list && i < list->NumvDevices && u32(i) < FILE_MAX_VDEVICES && !disc; i++) {
        FilevDevice_t* vd = list->List[i];
        for (s32 j = 0; vd && j < vd->NumDevices && u32(j) < FILE_MAX_VDEVICES && !disc; j++)
            disc = vd->hDeviceList[j] == FILE_DEVICE_CD;
    }
    if (disc) CDVD_init(s32(pParms->uMaxOpenFiles), s32(pParms->uMaxFiles), nullptr, _FileCDVDCallback);
    FileMCInit();
    if (pParms->bAllowHostAccess) FileHostInit(pParms->uMaxOpenFiles);
    return 0;
}

static s32 _FileOpenFailed(u32 error) {
    SysSetLastErrorFunc(error);
    return -1;
}

// Returns a stream number, or -1 when any step of the open fails.
s32 _FileOpenStream(s32 device, const char* pFilename, s32 access) {
    switch (device) {
    case FILE_DEVICE_CD: {
        s32 handle = 0;
        if (!CDVD_open(pFilename, 0, &handle) || handle == 0) return _FileOpenFailed(FILE_ERROR_NOTFOUND);
        s32 size = CDVD_getattrfromhandle(handle, pFilename, nullptr);
        // CDVD_open reports success once it has found a free slot, whatever DVDOpen returned, so
        // the length has to tell whether there is a file. A length below 1 is treated as not
        // found, which refuses an empty file too.
        s32 stream = size < 1 ? -1 : _FileAllocStream(uptr(handle), device, size, access, pFilename);
        if (stream < 0) {
            // Read before the close, so that nothing the close does can replace the error being
            // reported.
            u32 error = size < 1 ? FILE_ERROR_NOTFOUND : SysGetLastError();
            CDVD_close(handle);
            return _FileOpenFailed(error);
        }
        return stream;
    }
    case FILE_DEVICE_HOST: {
        s32 handle = FileHostOpen(pFilename, access);
        if (handle == 0) return _FileOpenFailed(FILE_ERROR_NOTFOUND);
        s32 size = FileHostGetSize(handle);
        s32 stream = size < 1 ? -1 : _FileAllocStream(uptr(handle), device, size, access, pFilename);
        if (stream < 0) {
            u32 error = size < 1 ? FILE_ERROR_NOTFOUND : SysGetLastError();
            FileHostClose(handle);
            return _FileOpenFailed(error);
        }
        return stream;
    }
    case FILE_DEVICE_MC0:
    case FILE_DEVICE_MC1: {
        s32 port = FileMCGetPort(device);
        s32 slot = FileMCGetSlot(device);
        s32 handle = FileMCOpen(port, slot, pFilename, access, 0);
        if (handle < 0) handle = FileMCOpen(port, slot, pFilename, access, 1);
        // FileMCOpen has already set the last error, so none is set here.
        if (handle < 0) return -1;
        s32 stream = _FileAllocStream(uptr(handle), device, 0, access, pFilename);
        if (stream < 0) FileMCClose(handle);
        return stream;
    }
    default:
        return _FileOpenFailed(FILE_ERROR_BADDEVICE);
    }
}

// For the disc, a result that is not negative means only that the read has started: pBuffer must
// stay valid until the completion thread has copied into it. CDVD_read also waits for an earlier
// read to finish before it starts this one. An unknown stream or device leaves got at -1 and so
// fails.
s32 FilePerformRead(s32 stream, s32 position, void* pBuffer, s32 size) {
    FileStreamInfo_t* s = _FileGetStream(stream);
    s32 got = -1;
    if (s && s->device == FILE_DEVICE_CD) {
        // A started read that will deliver fewer bytes than asked is reported
        // when it completes (its request then ends with 0xA0007).
        got = CDVD_read(s32(s->handle), pBuffer, position, size);
    } else if (s && s->device == FILE_DEVICE_HOST) {
        FileHostLSeek(s32(s->handle), position, 0);
        got = FileHostRead(s32(s->handle), pBuffer, size) < 0 ? -1 : size;
    } else if (s && (s->device == FILE_DEVICE_MC0 || s->device == FILE_DEVICE_MC1)) {
        FileMCSeek(s32(s->handle), position, 0);
        got = FileMCRead(s32(s->handle), pBuffer, size);
    }
    if (got < 0) {
        SysSetLastErrorFunc(FILE_ERROR_READ);
        return -1;
    }
    return got;
}

s32 FilePerformWrite(s32 stream, s32 position, const void* pBuffer, s32 size) {
    FileStreamInfo_t* s = _FileGetStream(stream);
    if (!s) {
        SysSetLastErrorFunc(FILE_ERROR_WRITE);
        return -1;
    }
    // Held over both the seek and the write, so that another thread taking the same stream's lock
    // cannot move the position between them.
    SysEnterCriticalSectionFunc(&File_HandleInUseCS[stream]);
    s32 done;
    switch (s->device) {
    case FILE_DEVICE_CD:
        done = -1;
        break; // the disc is read-only
    case FILE_DEVICE_HOST:
        FileHostLSeek(s32(s->handle), position, 0);
        // A short write counts as a failure: 100 bytes written out of 128 gives -1, not 100.
        done = FileHostWrite(s32(s->handle), pBuffer, size) == size ? size : -1;
        break;
    case FILE_DEVICE_MC0:
    case FILE_DEVICE_MC1:
        FileMCSeek(s32(s->handle), position, 0);
        done = FileMCWrite(s32(s->handle), pBuffer, size);
        break;
    default:
        done = 0;
        break;
    }
    SysExitCriticalSectionFunc(&File_HandleInUseCS[stream]);
    if (done < 0) SysSetLastErrorFunc(FILE_ERROR_WRITE);
    return done < 0 ? -1 : done;
}

u32 FileCloseStream(s32 stream) {
    FileStreamInfo_t* s = _FileGetStream(stream);
    if (!s) return 0;
    // Cleared before the device handle is closed, so the stream is no longer marked valid while
    // its handle goes away.
    s->valid = 0;
    switch (s->device) {
    case FILE_DEVICE_CD:
        CDVD_close(s32(s->handle));
        break;
    case FILE_DEVICE_MC0:
        FileMCClose(s32(s->handle));
        break;
    case FILE_DEVICE_HOST:
        FileHostClose(s32(s->handle));
        break;
    default:
        break;
    }
    return 0;
}

// Asks the device each time instead of using the size given when the stream was allocated. A card
// stream or an unknown stream gives 0.
s32 FileGetSize(s32 stream) {
    FileStreamInfo_t* s = _FileGetStream(stream);
    if (!s) return 0;
    if (s->device == FILE_DEVICE_CD) return CDVD_getattrfromhandle(s32(s->handle), nullptr, nullptr);
    if (s->device == FILE_DEVICE_HOST) return FileHostGetSize(s32(s->handle));
    return 0;
}

s32 FileCompareModificationTime(const char*, const char*) {
    return 0;
}
s32 FileSetLength(s32, s32) {
    return 0;
}

// Runs on the read-completion thread with a byte count, or -1 for a failed read. The request is
// taken and cleared under the lock, so a second callback cannot finish it again; with no current
// request the result is dropped.
void _FileCDVDCallback(s32 result) {
    FileLockAsyncRequestList();
    FileAsyncRequest_t* e = _pFile_CurRequest;
    _pFile_CurRequest = nullptr;
    if (e) _FileProcessRequestFinish(e, result < 0 ? 0 : result, result < 0 ? FILE_ERROR_READ : 0);
    FileUnlockAsyncRequestList();
}

// Disc errors -------------------------------------------------------------

static const char* _ErrorMessage_DISC_COVER_OPEN[] = {
    "The Disc Cover is open.", "If you want to continue the game,", "please close the Disc Cover.", nullptr};
// FileAsyncSetErrorGameName replaces the entry at index 1, so that position must stay the one for
// the name.
static const char* _ErrorMessage_DISC_01[] = {"Please insert the", "appropriate", "disc.", nullptr};
static const char* _ErrorMessage_DISC_03[] = {"The Game Disc could not be read.", "Refer to the",
                                              "console's Operations Manual for details.", nullptr};
const char* const LLErrorMessageFatalLines[] = {
    "An error has occurred.", "Press the Eject Button, remove the Game Disc,",
    "and turn off the power to the console. Please read",
    "the console's Operations Manual for further instructions.", nullptr};
static const char* _ErrorMessage_DISC_NO_INPUT[] = {"Press any button on the Remote to continue.", nullptr};

// Keeps the pointer and not a copy, so the string must live as long as the message may be shown.
// Null puts the default word back.
void FileAsyncSetErrorGameName(const char* pName) {
    _ErrorMessage_DISC_01[1] = pName ? pName : "appropriate";
}

// Each state accepted here needs a message in _FileErrorMessage, which otherwise hands the
// renderer a null pointer.
static bool _FileIsDiscError(s32 status) {
    switch (status) {
    case DVD_STATE_FATAL_ERROR:
    case DVD_STATE_NO_DISC:
    case DVD_STATE_COVER_OPEN:
    case DVD_STATE_WRONG_DISC:
    case DVD_STATE_RETRY:
    case DVD_STATE_WAIT_INPUT:
        return true;
    default:
        return false;
    }
}

static const char* const* _FileErrorMessage(s32 status) {
    switch (status) {
    case DVD_STATE_FATAL_ERROR:
        return LLErrorMessageFatalLines;
    case DVD_STATE_NO_DISC:
    case DVD_STATE_WRONG_DISC:
        return _ErrorMessage_DISC_01;
    case DVD_STATE_COVER_OPEN:
        return _ErrorMessage_DISC_COVER_OPEN;
    case DVD_STATE_RETRY:
        return _ErrorMessage_DISC_03;
    case DVD_STATE_WAIT_INPUT:
        return _ErrorMessage_DISC_NO_INPUT;
    default:
        return nullptr;
    }
}

// The disc check runs on the drive's thread.
enum : s32 { FILE_CHECK_NONE = 0, FILE_CHECK_RUNNING = 1, FILE_CHECK_DONE = 2 };
// Static because the drive still uses the block after DVDCheckDiskAsync has returned.
static DVDCommandBlock _File_CheckBlock;
static std::atomic<s32> _File_CheckState;
static std::atomic<bool> _discIdentified;

// Stores the answer before the state, so a loop that sees FILE_CHECK_DONE also sees the answer
// that belongs to it.
static void CheckDiscAsyncCallback(s32 result, DVDCommandBlock*) {
    _discIdentified = result == 1;
    _File_CheckState = FILE_CHECK_DONE;
}

void FileAsyncCheckError(void) {
    s32 status = DVDGetDriveStatus();
    if (!_FileIsDiscError(status)) return;
    LLErrorMessageRenderSetup();
    bool oldReset = SysEnableReset(true);
    // The clock is put back to this value on leaving, so the time spent on the error screen does
    // not count as elapsed system time.
    u32 time = SysGetSystemTime();
    for (s32 n = 0; n < WPAD_MAX_CONTROLLERS; n++)
        WPADControlMotor(n, WPAD_MOTOR_STOP);
    s32 remembered = status;
    // A check still running keeps its state, since its command block is in use. Otherwise the
    // state starts fresh, so that the answer to an earlier error cannot end this one.
    if (_File_CheckState != FILE_CHECK_RUNNING) {
        _File_CheckState = FILE_CHECK_NONE;
        _discIdentified = false;
    }
    for (;;) {
        if (remembered != DVD_STATE_FATAL_ERROR) {
            SysCheckReset();
            SysDoReset();
        }
        // Shows the remembered error and not the current status, so the message stays up while the
        // drive already looks ready but the disc check has not answered.
        LLErrorMessageRender(_FileErrorMessage(remembered));
        s32 now = DVDGetDriveStatus();
        if (!_FileIsDiscError(now)) {
            // One check at a time, and its answer kept until it is read: a
            // check restarted on every frame would never be seen to finish.
            s32 check = _File_CheckState;
            // A check that finished without identifying the disc is started again, so the loop
            // keeps asking until the answer is yes.
            if (check == FILE_CHECK_NONE || (check == FILE_CHECK_DONE && !_discIdentified)) {
                _discIdentified = false;
                _File_CheckState = FILE_CHECK_RUNNING;
                DVDCheckDiskAsync(&_File_CheckBlock, CheckDiscAsyncCallback);
            }
        } else {
            // An answer from before the disc went away again no longer holds.
            if (_File_CheckState == FILE_CHECK_DONE) {
                _File_CheckState = FILE_CHECK_NONE;
                _discIdentified = false;
            }
            // A fatal error is never replaced by a later one: its message stays and the reset
            // polling above stays off.
            if (remembered != DVD_STATE_FATAL_ERROR) remembered = now;
        }
        if (now != remembered && !_FileIsDiscError(now) && _File_CheckState == FILE_CHECK_DONE &&
            _discIdentified)
            break;
    }
    SysSetSystemTime(time);
    SysEnableReset(oldReset);
    LLErrorMessageRenderTeardown();
}
