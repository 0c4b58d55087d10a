// File module, portable half: the stream table, the priority-sorted request
// queue and the public calls. Devices live in the console half (llfileio).
#include "fileioP.h"

#include "DS.h"
#include "LLAssert.h"
#include "Mem.h"
#include "os.h"
#include "vi.h"

#include <cstring>

// Opens files on physical or virtual devices and moves data through one queue that runs a single
// block at a time. A transfer pairs a FileRequest_t, holding its overall progress, with a queue
// entry describing the current block. _FileRequest queues the entry, _FileStartAsyncRequest runs
// it, and _FileProcessRequestFinish calls _FileReqDoNextBlock, which sets up the next block or
// ends the transfer, before another entry starts. Synchronous calls queue the same way and then
// sleep on the progress semaphore. FileInit must succeed before a file can be opened.
FileInitParmT _File_InitParms;
FileStreamInfo_t* _File_StreamInfo;
SysCriticalSection_t* File_HandleInUseCS;
u32 _File_MemFlags = 0;
FileAsyncRequest_t* _pFile_CurRequest;

static char _File_EmptyPrefix[] = "";
static FilevDevice_t _File_HostvDevice = {{FILE_DEVICE_HOST}, {_File_EmptyPrefix}, 1};
static FilevDeviceList_t _File_DefaultDeviceList = {{&_File_HostvDevice}, 1};
FilevDeviceList_t* _File_CurrentDeviceList = &_File_DefaultDeviceList;

static bool _File_ModuleActive;
static s32 _File_DefaultDevice;
static void* _File_AsyncRequestList;     // FileAsyncRequest_t, sorted by priority
static DSNodeHPriv_t* _File_RequestPool; // FileRequest_t
static SysCriticalSection_t File_AsyncRequestListCS;
static SysCriticalSection_t File_AsyncThreadActiveCS;
static SysCriticalSection_t File_RequestListCS;
static s32 _File_NumOpenFiles;
static s32 _File_MostOpenFiles;

// Waits sleep on this semaphore; every finished block signals it once for
// each thread waiting. Guarded by the queue lock.
static OSSemaphore _File_ProgressSem;
// Raised under the queue lock before a thread sleeps and lowered by _FileSleep after it wakes, so
// each raise needs exactly one _FileSleep.
static s32 _File_Waiters;
// How deep the calling thread holds the queue lock. A thread holding it (a
// transfer callback, or a caller between FileLockAsyncRequestList and its
// unlock) must never wait for the queue: nothing can progress meanwhile.
static thread_local s32 _File_QueueDepth;

static void _FileLockQueue() {
    SysEnterCriticalSectionFunc(&File_AsyncRequestListCS);
    _File_QueueDepth++;
}

static void _FileUnlockQueue() {
    LL_ASSERT(_File_QueueDepth > 0);
    _File_QueueDepth--;
    SysExitCriticalSectionFunc(&File_AsyncRequestListCS);
}

void FileLockAsyncRequestList(void) {
    _FileLockQueue();
}
void FileUnlockAsyncRequestList(void) {
    _FileUnlockQueue();
}

// Tops the semaphore up to the number of waiters: with three waiting and a count of 1, it signals
// twice. A thread that has woken but not yet lowered _File_Waiters is still counted, so a later
// sleep may return early; callers of _FileSleep therefore loop and look again.
static void _FileWakeWaiters() {
    while (OSGetSemaphoreCount(&_File_ProgressSem) < _File_Waiters)
        OSSignalSemaphore(&_File_ProgressSem);
}

// Sleeps until the next block finishes. The caller registered as a waiter
// under the queue lock after its last look, so no finish is missed.
static void _FileSleep() {
    VIHostReadsWaitBegin(); // headless, the disc reads only while waited on
    OSWaitSemaphore(&_File_ProgressSem);
    VIHostReadsWaitEnd();
    _FileLockQueue();
    _File_Waiters--;
    _FileUnlockQueue();
}

// A new entry goes behind those of equal priority.
static s32 _FileInsertFunc(void* pExisting, void* pNew) {
    // Equal priorities give -1, the same answer as an existing entry with a smaller number, so
    // smaller numbers stand nearer the front of the queue.
    return static_cast<FileAsyncRequest_t*>(pExisting)->priority >
                   static_cast<FileAsyncRequest_t*>(pNew)->priority
               ? 1
               : -1;
}

FileStreamInfo_t* _FileGetStream(s32 stream) {
    if (!_File_StreamInfo || stream < 0 || u32(stream) >= _File_InitParms.uMaxOpenFiles) return nullptr;
    FileStreamInfo_t* s = &_File_StreamInfo[stream];
    return s->valid ? s : nullptr;
}

// A stream that is not open gives -1. _FileStartNext relies on this to pick up entries whose
// stream has gone, and FileAsyncWaitIdle counts such entries as unfinished.
static s32 _FileStreamDevice(s32 stream) {
    FileStreamInfo_t* s = _FileGetStream(stream);
    return s ? s->device : -1;
}

u32 FileInit(FileInitParmT* pParms) {
    if (_File_ModuleActive) return SysSetLastErrorFunc(FILE_ERROR_ALREADYACTIVE);
    if (!pParms) return SysSetLastErrorFunc(FILE_ERROR_NOTACTIVE);
    // The parameters are copied because the root paths and uMaxOpenFiles are read long after this
    // call, and FileLLInit gets the copy too.
    _File_InitParms = *pParms;
    // Registering the wait this early does no harm: FileAsyncWaitIdle returns at once until
    // _File_ModuleActive is set.
    VIHostSetFieldWait(FileAsyncWaitIdle);
    u32 n = pParms->uMaxOpenFiles;
    _File_StreamInfo =
        static_cast<FileStreamInfo_t*>(MemHAllocMem(1, n * sizeof(FileStreamInfo_t), _File_MemFlags, 0));
    File_HandleInUseCS = static_cast<SysCriticalSection_t*>(
        MemHAllocMem(1, n * sizeof(SysCriticalSection_t), _File_MemFlags, 0));
    SysInitCriticalSectionFunc(&File_AsyncRequestListCS);
    SysInitCriticalSectionFunc(&File_AsyncThreadActiveCS);
    SysInitCriticalSectionFunc(&File_RequestListCS);
    _File_AsyncRequestList = DSNewList(1, DS_LIST_LINKEDLIST, FILE_MAX_REQUESTS, sizeof(FileAsyncRequest_t),
                                       _FileInsertFunc, nullptr);
    _File_RequestPool = DSNewNodeHandler(1, FILE_MAX_REQUESTS, sizeof(FileRequest_t), nullptr);
    // With zero streams the two per-stream arrays may be null without that being a failure; the
    // list and the request pool are needed in every case.
    if ((n && (!_File_StreamInfo || !File_HandleInUseCS)) || !_File_AsyncRequestList || !_File_RequestPool) {
        MemFree(_File_StreamInfo);
        MemFree(File_HandleInUseCS);
        if (_File_AsyncRequestList) DSDelList(_File_AsyncRequestList);
        if (_File_RequestPool) DSDelNodeHandler(_File_RequestPool);
        // The pointers are cleared so that _FileGetStream sees no table, and since the module
        // stays inactive FileInit can be called again.
        _File_StreamInfo = nullptr;
        File_HandleInUseCS = nullptr;
        _File_AsyncRequestList = nullptr;
        _File_RequestPool = nullptr;
        return SysSetLastErrorFunc(FILE_ERROR_NOTACTIVE);
    }
    if (n) {
        std::memset(_File_StreamInfo, 0, n * sizeof(FileStreamInfo_t));
        std::memset(static_cast<void*>(File_HandleInUseCS), 0, n * sizeof(SysCriticalSection_t));
    }
    for (u32 i = 0; i < n; i++)
        SysInitCriticalSectionFunc(&File_HandleInUseCS[i]);
    OSInitSemaphore(&_File_ProgressSem, 0);
    FileLLInit(&_File_InitParms);
    _File_NumOpenFiles = 0;
    _File_MostOpenFiles = 0;
    // Set only after the table, locks, queue and console half are ready, because the public calls
    // test this flag before they use them.
    _File_ModuleActive = true;
    return SysSetLastErrorFunc(0);
}

u32 FileSetDeviceList(FilevDeviceList_t* pList) {
    // Null brings back the built-in list. The list is kept by pointer, so it must stay alive for
    // as long as files are opened through it.
    _File_CurrentDeviceList = pList ? pList : &_File_DefaultDeviceList;
    return 0;
}

FilevDeviceList_t* FileGetDeviceList(void) {
    return _File_CurrentDeviceList;
}

u32 FileSetDefaultDevice(s32 device) {
    _File_DefaultDevice = device;
    return 0;
}

void FileDebugProcess(void) {}

// Joins root, prefix and name without adding separators, so each part must bring its own. On
// failure pOut is left untouched.
bool FileCreateAbsoluteFileName(char* pOut, u32 outSize, const char* pName, s32 device, const char* pPrefix) {
    const char* root;
    switch (device & 0xF) {
    case 1:
        root = _File_InitParms.CDRootPath;
        break;
    case 3:
        root = _File_InitParms.ConsoleHDCacheRootPath;
        break;
    case 6:
        root = _File_InitParms.USBRootPath;
        break;
    case 7:
        root = _File_InitParms.iLinkRootPath;
        break;
    case 8:
        root = _File_InitParms.UserRootPath;
        break;
    default:
        root = _File_InitParms.PCRootPath;
        break;
    }
    size_t rootLen = strnlen(root, FILE_ROOT_PATH_LEN);
    size_t prefixLen = pPrefix ? std::strlen(pPrefix) : 0;
    size_t nameLen = std::strlen(pName);
    // Refused rather than cut: a cut name could name another file.
    if (rootLen + prefixLen + nameLen + 1 > outSize) return false;
    std::memcpy(pOut, root, rootLen);
    if (prefixLen) std::memcpy(pOut + rootLen, pPrefix, prefixLen);
    std::memcpy(pOut + rootLen + prefixLen, pName, nameLen + 1);
    return true;
}

s32 _FileAllocStream(uptr handle, s32 device, s32 size, s32 access, const char* pName) {
    // The lock spans both the search and the fill, so two threads opening files at once cannot
    // take the same slot.
    _FileLockQueue();
    s32 stream = -1;
    for (u32 i = 0; i < _File_InitParms.uMaxOpenFiles; i++) {
        if (_File_StreamInfo[i].valid) continue;
        FileStreamInfo_t* s = &_File_StreamInfo[i];
        s->handle = handle;
        s->device = device;
        s->size = size;
        s->position = 0;
        s->nextposition = 0;
        s->access = access;
        // The last twelve characters, cut to eleven.
        size_t len = std::strlen(pName);
        const char* tail = len > sizeof(s->filename) ? pName + len - sizeof(s->filename) : pName;
        std::strncpy(s->filename, tail, sizeof(s->filename) - 1);
        s->filename[sizeof(s->filename) - 1] = '\0';
        s->valid = 1;
        stream = s32(i);
        break;
    }
    _FileUnlockQueue();
    if (stream < 0) SysSetLastErrorFunc(FILE_ERROR_NOSTREAM);
    return stream;
}

static s32 FileOpenhDevice(const char* pName, s32 device, const char* pPrefix) {
    switch (device) {
    case FILE_DEVICE_CD:
    case FILE_DEVICE_HOST: {
        char abs[2 * FILE_ROOT_PATH_LEN + 64];
        if (!FileCreateAbsoluteFileName(abs, sizeof(abs), pName, device, pPrefix)) {
            SysSetLastErrorFunc(FILE_ERROR_NOTFOUND);
            return -1;
        }
        return _FileOpenStream(device, abs, 0);
    }
    case FILE_DEVICE_MC0:
    case FILE_DEVICE_MC1:
        // Memory-card names are passed on as given: neither a root path nor the virtual device's
        // prefix is applied.
        return _FileOpenStream(device, pName, 3);
    case FILE_DEVICE_NULL:
        SysSetLastErrorFunc(0);
        return 0;
    default:
        SysSetLastErrorFunc(FILE_ERROR_BADDEVICE);
        return -1;
    }
}

s32 FileOpenFileDevice(const char* pName, s32 device) {
    if (!_File_ModuleActive || !pName) {
        SysSetLastErrorFunc(_File_ModuleActive ? FILE_ERROR_NOTFOUND : FILE_ERROR_NOTACTIVE);
        return -1;
    }
    // The default is resolved before the sign is tested, so it can itself be a virtual device.
    // Until FileSetDefaultDevice is called it is 0, the first entry of the current list.
    if (device == FILE_DEVICE_DEFAULT) device = _File_DefaultDevice;
    s32 stream = -1;
    if (device > 0) {
        stream = FileOpenhDevice(pName, device, "");
    } else {
        FilevDeviceList_t* list = _File_CurrentDeviceList;
        // Zero and negative numbers select a virtual device: 0 is List[0] and -2 is List[2]. An
        // index past the list, or an empty entry, fails with FILE_ERROR_BADDEVICE.
        s32 index = -device;
        FilevDevice_t* vd = (list && index < list->NumvDevices && u32(index) < FILE_MAX_VDEVICES)
                                ? list->List[index]
                                : nullptr;
        if (!vd) {
            SysSetLastErrorFunc(FILE_ERROR_BADDEVICE);
            return -1;
        }
        // The physical devices are tried in list order, each with its own prefix, and the first
        // that opens the file ends the search.
        for (s32 i = 0; i < vd->NumDevices && u32(i) < FILE_MAX_VDEVICES && stream < 0; i++) {
            const char* prefix = vd->PathList[i] ? vd->PathList[i] : "";
            stream = FileOpenhDevice(pName, vd->hDeviceList[i], prefix);
        }
        // Whatever error the last device tried has left is replaced, as it would describe only one
        // of several attempts. An open on a physical device keeps its own error.
        if (stream < 0) SysSetLastErrorFunc(FILE_ERROR_NOTFOUND);
    }
    if (stream < 0) return -1;
    _FileLockQueue();
    if (++_File_NumOpenFiles > _File_MostOpenFiles) _File_MostOpenFiles = _File_NumOpenFiles;
    _FileUnlockQueue();
    SysSetLastErrorFunc(0);
    return stream;
}

// True while the stream has an entry in the queue (entries leave when done).
static bool _FileStreamBusy(s32 stream) {
    for (auto* e = static_cast<FileAsyncRequest_t*>(DSGetListNode(_File_AsyncRequestList, DS_NODE_FIRST)); e;
         e = static_cast<FileAsyncRequest_t*>(DSNextListNode(_File_AsyncRequestList, e))) {
        // Pending entries count as busy too, so a transfer resting between two blocks still holds
        // its stream.
        if (e->stream == stream && e->state != FILE_ASYNC_REQUEST_DONE) return true;
    }
    return false;
}

void FileAsyncWaitStream(s32 stream) {
    if (!_File_ModuleActive) return;
    for (;;) {
        _FileLockQueue();
        bool busy = _FileStreamBusy(stream);
        // The lock just taken makes the depth 1, so a larger value means the caller already held
        // it. The wait is then given up and the stream may still be busy on return, which callers
        // have to check for themselves.
        if (!busy || _File_QueueDepth > 1) {
            _FileUnlockQueue();
            return;
        }
        // Raised under the same lock as the busy test: a block finishing right after the unlock
        // already sees this waiter and signals for it.
        _File_Waiters++;
        _FileUnlockQueue();
        SysCheckReset();
        SysDoReset();
        FileAsyncCheckError();
        _FileSleep();
    }
}

// Headless fields wait here before audio is mixed: every disc request that
// is queued or in flight finishes (its callback run, the next one it starts
// too), so a stream is fed the same on every run. Host-device requests do
// not count.
void FileAsyncWaitIdle(void) {
    if (!_File_ModuleActive) return;
    for (;;) {
        _FileLockQueue();
        bool busy = false;
        for (auto* e = static_cast<FileAsyncRequest_t*>(DSGetListNode(_File_AsyncRequestList, DS_NODE_FIRST));
             e && !busy; e = static_cast<FileAsyncRequest_t*>(DSNextListNode(_File_AsyncRequestList, e)))
            busy = e->state != FILE_ASYNC_REQUEST_DONE && _FileStreamDevice(e->stream) != FILE_DEVICE_HOST;
        if (!busy || _File_QueueDepth > 1) {
            _FileUnlockQueue();
            return;
        }
        _File_Waiters++;
        _FileUnlockQueue();
        _FileSleep();
    }
}

u32 FileClose(s32 stream) {
    if (!_File_ModuleActive) return SysSetLastErrorFunc(FILE_ERROR_NOTACTIVE);
    // The wait comes before the lock, since waiting while holding it would return at once. The
    // stream is then looked up again under the lock, because its state may have changed in
    // between.
    FileAsyncWaitStream(stream);
    _FileLockQueue();
    u32 result = 0;
    // A stream still busy here is closed from inside a transfer callback, where
    // nothing can finish: closing would pull the file from under its reads.
    if (_FileGetStream(stream) && !_FileStreamBusy(stream)) {
        result = FileCloseStream(stream);
        _File_NumOpenFiles--;
    } else if (_FileGetStream(stream)) {
        result = FILE_ERROR_READ;
    }
    _FileUnlockQueue();
    return SysSetLastErrorFunc(result);
}

// Tests by really opening the file, so it needs a free stream slot; with none left an existing
// file is reported as not found.
u32 FileExistsFileDevice(const char* pName, s32 device) {
    s32 stream = FileOpenFileDevice(pName, device);
    if (stream < 0) return SysSetLastErrorFunc(FILE_ERROR_NOTFOUND);
    FileClose(stream);
    return SysSetLastErrorFunc(0);
}

u32 FileReadFileDeviceToBuf(const char* pName, s32 device, void* pBuffer, s32 bufferSize, s32* pSize) {
    s32 stream = FileOpenFileDevice(pName, device);
    if (stream < 0) return SysGetLastError();
    s32 size = FileGetLength(stream);
    // Stored before the size check, so a caller whose buffer is too small still learns how large
    // the file is.
    if (pSize) *pSize = size;
    u32 result = 0;
    if (size > bufferSize || !pBuffer) {
        result = FILE_ERROR_READ;
    } else if (FileReadCallback(stream, pBuffer, size, nullptr) < 0) {
        // Fetched before FileClose, which overwrites the last error with its own result.
        result = SysGetLastError();
    }
    FileClose(stream);
    return SysSetLastErrorFunc(result);
}

// Moves only nextposition, where the next transfer to be queued will begin. Transfers already in
// the queue keep the position they were given.
u32 FileSeek(s32 stream, s32 offset, s32 whence) {
    _FileLockQueue();
    FileStreamInfo_t* s = _FileGetStream(stream);
    u32 result = 0;
    if (!s) {
        result = FILE_ERROR_SEEK;
    } else {
        // Held in 64 bits so that adding the offset cannot overflow before the range check.
        s64 pos;
        switch (whence) {
        case 0:
            pos = offset;
            break;
        case 1:
            pos = s64(s->nextposition) + offset;
            break;
        case 2:
            // The offset counts back from the end: 10 in a file of 100 bytes gives position 90.
            pos = s64(s->size) - offset;
            break;
        default:
            pos = s->nextposition;
            result = FILE_ERROR_SEEK;
            break;
        }
        // Out-of-range targets are clamped as well as reported: offset 150 from the start of a
        // 100-byte file leaves the position at 100 and returns FILE_ERROR_SEEK. The end itself is
        // a valid position.
        if (pos < 0 || pos > s->size) {
            pos = pos < 0 ? 0 : s->size;
            result = FILE_ERROR_SEEK;
        }
        s->nextposition = s32(pos);
    }
    _FileUnlockQueue();
    return SysSetLastErrorFunc(result);
}

s32 FileGetLength(s32 stream) {
    _FileLockQueue();
    FileStreamInfo_t* s = _FileGetStream(stream);
    s32 size = s ? s->size : 0;
    _FileUnlockQueue();
    return size;
}

// Gives the place where the next queued transfer will start, which runs ahead of the data moved so
// far while transfers are pending.
s32 FileGetPosition(s32 stream) {
    _FileLockQueue();
    FileStreamInfo_t* s = _FileGetStream(stream);
    s32 pos = s ? s->nextposition : 0;
    _FileUnlockQueue();
    return pos;
}

// Queue entries ----------------------------------------------------------

static bool _FileAnyProcessing() {
    for (auto* e = static_cast<FileAsyncRequest_t*>(DSGetListNode(_File_AsyncRequestList, DS_NODE_FIRST)); e;
         e = static_cast<FileAsyncRequest_t*>(DSNextListNode(_File_AsyncRequestList, e))) {
        if (e->state == FILE_ASYNC_REQUEST_PROCESSING) return true;
    }
    return false;
}

static void _FileStartAsyncRequest(FileAsyncRequest_t* e);

// Starts the first pending entry on the device (any device when it is not
// known). An entry whose stream is no longer open is started too, so that it
// fails and leaves the queue.
static void _FileStartNext(s32 device) {
    for (auto* e = static_cast<FileAsyncRequest_t*>(DSGetListNode(_File_AsyncRequestList, DS_NODE_FIRST)); e;
         e = static_cast<FileAsyncRequest_t*>(DSNextListNode(_File_AsyncRequestList, e))) {
        if (e->state != FILE_ASYNC_REQUEST_PENDING) continue;
        s32 d = _FileStreamDevice(e->stream);
        if (d == device || d < 0 || device < 0) {
            _FileStartAsyncRequest(e);
            // The walk must stop here: the start may have finished and deleted this entry, and
            // started others, before it returned.
            return;
        }
    }
}

// A start that fails completes the entry with its error, so no one waits for
// it for ever.
static void _FileStartAsyncRequest(FileAsyncRequest_t* e) {
    // One transfer at a time: the disc's request slot is empty.
    LL_ASSERT(e->state == FILE_ASYNC_REQUEST_PENDING && !_pFile_CurRequest);
    FileStreamInfo_t* s = _FileGetStream(e->stream);
    if (e->type == FILE_ASYNC_REQUEST_TYPE_READ) {
        if (!s || (s->device != FILE_DEVICE_CD && s->device != FILE_DEVICE_HOST)) {
            // _FileProcessRequestFinish asserts this state, so even an entry that fails before any
            // transfer passes through it.
            e->state = FILE_ASYNC_REQUEST_PROCESSING;
            _FileProcessRequestFinish(e, 0, FILE_ERROR_READ);
            return;
        }
        s->position = e->position;
        // Cut to the bytes left in the file (none when an earlier transfer ran
        // past its end).
        s32 left = s->size > e->position ? s->size - e->position : 0;
        s32 asked = e->size;
        if (e->size > left) e->size = left;
        e->state = FILE_ASYNC_REQUEST_PROCESSING;
        if (e->size <= 0) {
            e->size = 0;
            // Nothing left to read is an error only if bytes were asked for; a read of zero bytes
            // succeeds.
            _FileProcessRequestFinish(e, 0, asked > 0 ? FILE_ERROR_READ : 0);
            return;
        }
        _pFile_CurRequest = e;
        if (FilePerformRead(e->stream, e->position, e->buffer, e->size) < 0) {
            // The slot is emptied before finishing, since finishing may start the next entry,
            // which asserts that the slot is free.
            _pFile_CurRequest = nullptr;
            u32 err = SysGetLastError();
            _FileProcessRequestFinish(e, 0, err ? err : FILE_ERROR_READ);
        }
        return;
    }
    e->state = FILE_ASYNC_REQUEST_PROCESSING;
    if (!s) {
        _FileProcessRequestFinish(e, 0, FILE_ERROR_WRITE);
        return;
    }
    s->position = e->position;
    // Unlike a read, a write is complete when this call returns, so the entry is finished right
    // here. A short count is turned into an error by _FileReqDoNextBlock.
    s32 written = FilePerformWrite(e->stream, e->position, e->buffer, e->size);
    if (written < 0) {
        u32 err = SysGetLastError();
        _FileProcessRequestFinish(e, 0, err ? err : FILE_ERROR_WRITE);
        return;
    }
    _FileProcessRequestFinish(e, written, 0);
}

void _FileProcessRequestFinish(FileAsyncRequest_t* e, s32 bytes, u32 error) {
    _FileLockQueue();
    LL_ASSERT(e->state == FILE_ASYNC_REQUEST_PROCESSING && bytes >= 0 && bytes <= e->size);
    // Read now because the entry may be deleted below, and its device is needed afterwards to
    // choose the next one.
    s32 device = _FileStreamDevice(e->stream);
    // The entry is still marked as processing during the callback. A transfer queued from inside
    // it therefore only joins the queue, and is started at the end of this function instead of in
    // the middle of it.
    u8 finished = e->callback ? e->callback(bytes, error, e->userdata) : 1;
    if (finished) {
        e->state = FILE_ASYNC_REQUEST_DONE;
        if (_pFile_CurRequest == e) _pFile_CurRequest = nullptr;
        DSDelListNode(_File_AsyncRequestList, e);
    } else {
        // The entry keeps its place in the list and waits its turn for the next block, so a
        // pending entry nearer the front can run in between.
        e->state = FILE_ASYNC_REQUEST_PENDING;
    }
    // Done for every block, finished entry or not, and only after nodes were given back, so
    // threads waiting for a node or a stream can find what changed.
    _FileWakeWaiters();
    if (!_FileAnyProcessing()) _FileStartNext(device);
    _FileUnlockQueue();
}

static void FileQueueAsyncRequest(FileAsyncRequest_t* e) {
    _FileLockQueue();
    SysEnterCriticalSectionFunc(&File_AsyncThreadActiveCS);
    DSAddListNode(_File_AsyncRequestList, e, 0);
    s32 device = _FileStreamDevice(e->stream);
    // If a block is in progress nothing is started here; its finish calls _FileStartNext.
    if (!_FileAnyProcessing() && device != FILE_DEVICE_HOST) _FileStartNext(device);
    SysExitCriticalSectionFunc(&File_AsyncThreadActiveCS);
    _FileUnlockQueue();
}

// Transfers --------------------------------------------------------------

static void _FileFreeRequest(FileRequest_t* r) {
    SysEnterCriticalSectionFunc(&File_RequestListCS);
    DSDelNode(_File_RequestPool, r);
    SysExitCriticalSectionFunc(&File_RequestListCS);
}

static void* _FileTryRequestNode() {
    SysEnterCriticalSectionFunc(&File_RequestListCS);
    void* node = DSNewNode(_File_RequestPool);
    SysExitCriticalSectionFunc(&File_RequestListCS);
    return node;
}

static void* _FileTryQueueNode() {
    return DSNewListNode(_File_AsyncRequestList);
}

// Takes a node, waiting for one while all 64 are in use. A thread holding the
// queue lock cannot wait (the transfers that would free a node need the
// lock): it gets null instead.
static void* _FileWaitForNode(void* (*tryNode)()) {
    for (;;) {
        _FileLockQueue();
        void* node = tryNode();
        // Depth 1 is the lock taken two lines up; anything deeper belongs to the caller.
        bool canWait = _File_QueueDepth == 1;
        if (!node && canWait) _File_Waiters++;
        _FileUnlockQueue();
        if (node || !canWait) return node;
        SysReleaseTimeFunc();
        _FileSleep();
    }
}

// The entries' block-completion function.
static u8 _FileReqDoNextBlock(s32 bytes, u32 error, void* pUserData) {
    auto* r = static_cast<FileRequest_t*>(pUserData);
    FileAsyncRequest_t* e = r->pAsyncRequest;
    // Called before the entry is moved on, so e->buffer still points at the block just
    // transferred.
    if (r->pUserBlockCallback) r->pUserBlockCallback(bytes, e->buffer, error, r->pUserData);
    // BytesDone counts bytes delivered and BytesSoFar bytes asked for, including the current
    // block. The two are equal after each complete block.
    r->BytesDone += bytes;
    LL_ASSERT(e == r->pAsyncRequest && r->BytesDone <= r->BytesSoFar && r->BytesSoFar <= r->FileSize);
    // A block that delivered less than asked ends the transfer: the file ended.
    if (!error && r->BytesDone < r->BytesSoFar)
        error = e->type == FILE_ASYNC_REQUEST_TYPE_WRITE ? FILE_ERROR_WRITE : FILE_ERROR_READ;
    if (error || r->BytesSoFar == r->FileSize) {
        // Copied out first, because the request goes back to the pool before they are used.
        FileCallback_t cb = r->pCallback;
        void* ud = r->pUserData;
        s32 done = r->BytesDone;
        // Released before the callback, which may queue the next transfer.
        r->pAsyncRequest = nullptr;
        _FileFreeRequest(r);
        if (cb) cb(done, error, ud);
        return 1;
    }
    // A cyclic transfer puts each block at the same address, so the block callback has to use the
    // data before it returns; otherwise the blocks follow one another in memory.
    if (!r->bIsCyclicBuffer) e->buffer += e->size;
    e->position += e->size;
    // A transfer of 70000 bytes in blocks of 32768 runs as 32768, 32768 and 4464, with BytesSoFar
    // going 32768, 65536, 70000. The last block ends it, so next is never 0 here.
    s32 next = r->FileSize - r->BytesSoFar < r->BlockSize ? r->FileSize - r->BytesSoFar : r->BlockSize;
    if (FileStreamInfo_t* s = _FileGetStream(e->stream)) {
        s->position += next;
        if (e->type == FILE_ASYNC_REQUEST_TYPE_WRITE && s->position > s->size) s->size = s->position;
    }
    r->BytesSoFar += next;
    e->size = next;
    LL_ASSERT(next > 0 && r->BytesSoFar <= r->FileSize);
    return 0;
}

static FileRequest_t* _FileRequest(const FileRequest_t* pDesc, FileAsyncRequestTypeT type) {
    u32 fail = type == FILE_ASYNC_REQUEST_TYPE_WRITE ? FILE_ERROR_WRITE : FILE_ERROR_READ;
    if (!_File_ModuleActive || pDesc->FileSize < 0 || !_FileGetStream(pDesc->Stream)) {
        SysSetLastErrorFunc(_File_ModuleActive ? fail : FILE_ERROR_NOTACTIVE);
        return nullptr;
    }
    // The description is copied into a pool node, so the caller's may live on its stack; the
    // buffer is not copied and must last until the transfer ends.
    auto* r = static_cast<FileRequest_t*>(_FileWaitForNode(_FileTryRequestNode));
    if (!r) {
        SysSetLastErrorFunc(fail);
        return nullptr;
    }
    *r = *pDesc;
    // Every device transfer goes through the disc's 32 KB bounce buffer.
    if (r->BlockSize <= 0 || r->BlockSize > FILE_BLOCK_SIZE) r->BlockSize = FILE_BLOCK_SIZE;
    auto* e = static_cast<FileAsyncRequest_t*>(_FileWaitForNode(_FileTryQueueNode));
    _FileLockQueue();
    // Looked up again because waiting for a node lets go of the lock, and the stream may have been
    // closed meanwhile.
    FileStreamInfo_t* s = _FileGetStream(r->Stream);
    if (!e || !s) {
        if (e) DSDelListNode(_File_AsyncRequestList, e);
        _FileUnlockQueue();
        _FileFreeRequest(r);
        SysSetLastErrorFunc(fail);
        return nullptr;
    }
    e->type = type;
    e->state = FILE_ASYNC_REQUEST_PENDING;
    e->callback = _FileReqDoNextBlock;
    e->userdata = r;
    e->stream = r->Stream;
    // Taking the position and adding the entry happen under one hold of the lock, so threads
    // sharing a stream get separate ranges.
    e->position = s->nextposition;
    e->buffer = r->pBuffer;
    e->size = r->BlockSize < r->FileSize ? r->BlockSize : r->FileSize;
    e->priority = r->Priority;
    // Transfers queued one after another cover consecutive parts of the file.
    s64 next = s64(s->nextposition) + r->FileSize;
    // The full size is added even when it runs past the end of the file, and the sum is capped at
    // the largest s32. A later read from there fails when it starts.
    s->nextposition = next > 0x7FFFFFFF ? 0x7FFFFFFF : s32(next);
    // The length grows as soon as the write is queued, so a read queued behind it is not cut to
    // the old length.
    if (type == FILE_ASYNC_REQUEST_TYPE_WRITE && s->nextposition > s->size) s->size = s->nextposition;
    r->BytesSoFar = e->size;
    r->BytesDone = 0;
    r->pAsyncRequest = e;
    FileQueueAsyncRequest(e);
    _FileUnlockQueue();
    SysSetLastErrorFunc(0);
    // The request returns to the pool just before its completion callback runs, so the pointer
    // must not be used from then on. A zero-size read can complete before this return.
    return r;
}

static FileRequest_t _FileDescribe(s32 stream, const void* pBuffer, s32 size, s32 priority,
                                   FileCallback_t callback, void* pUserData) {
    FileRequest_t d = {};
    d.Stream = stream;
    d.pBuffer = static_cast<char*>(const_cast<void*>(pBuffer));
    d.FileSize = size;
    d.BlockSize = FILE_BLOCK_SIZE;
    d.Priority = priority;
    d.pCallback = callback;
    d.pUserData = pUserData;
    return d;
}

FileRequest_t* FileReadAsync(s32 stream, void* pBuffer, s32 size, s32 priority, FileCallback_t callback,
                             void* pUserData) {
    FileRequest_t d = _FileDescribe(stream, pBuffer, size, priority, callback, pUserData);
    return _FileRequest(&d, FILE_ASYNC_REQUEST_TYPE_READ);
}

// The buffer need hold only one block, not the whole size. A blockSize of zero or less, or above
// FILE_BLOCK_SIZE, becomes FILE_BLOCK_SIZE, so the buffer must be at least that large in those
// cases.
FileRequest_t* FileReadAsyncCyclic(s32 stream, void* pBuffer, s32 size, s32 priority, FileCallback_t callback,
                                   void* pUserData, FileBlockCallback_t blockCallback, s32 blockSize) {
    FileRequest_t d = _FileDescribe(stream, pBuffer, size, priority, callback, pUserData);
    d.pUserBlockCallback = blockCallback;
    d.BlockSize = blockSize;
    d.bIsCyclicBuffer = 1;
    return _FileRequest(&d, FILE_ASYNC_REQUEST_TYPE_READ);
}

FileRequest_t* FileWriteAsync(s32 stream, const void* pBuffer, s32 size, s32 priority,
                              FileCallback_t callback, void* pUserData) {
    FileRequest_t d = _FileDescribe(stream, pBuffer, size, priority, callback, pUserData);
    return _FileRequest(&d, FILE_ASYNC_REQUEST_TYPE_WRITE);
}

FileRequest_t* FileRePrioritizeAsync(FileRequest_t* pRequest, s32 priority) {
    if (!pRequest) return nullptr;
    _FileLockQueue();
    FileAsyncRequest_t* e = pRequest->pAsyncRequest;
    if (e) {
        pRequest->Priority = priority;
        if (e->state == FILE_ASYNC_REQUEST_PENDING) {
            e->priority = priority;
            // The list is sorted only on insertion, so a pending entry is taken out and added
            // again. It lands behind others of its new priority.
            DSRemoveListNode(_File_AsyncRequestList, e);
            DSAddListNode(_File_AsyncRequestList, e, 0);
        } else if (e->state == FILE_ASYNC_REQUEST_PROCESSING) {
            // An entry in progress is not moved: the number changes, but its place in the list
            // stays as it was.
            e->priority = priority;
        }
    }
    _FileUnlockQueue();
    return pRequest;
}

// Lives on the stack of the waiting thread, so _FileSyncTransfer may not return while its request
// can still write to it.
struct FileSyncParm_t {
    FileAsyncParm_t Parm;
    u32 Error;
};

static void _FileAsyncCallback(s32 bytes, u32 error, void* pUserData) {
    auto* p = static_cast<FileSyncParm_t*>(pUserData);
    p->Parm.NumBytes += bytes;
    p->Error = error;
    p->Parm.Done = 1;
}

// A synchronous transfer is an asynchronous one plus a wait. Refused from a
// thread holding the queue lock, where the wait could never end.
static s32 _FileSyncTransfer(s32 stream, const void* pBuffer, s32 size, FileCallback_t callback,
                             FileAsyncRequestTypeT type) {
    u32 fail = type == FILE_ASYNC_REQUEST_TYPE_WRITE ? FILE_ERROR_WRITE : FILE_ERROR_READ;
    FileSyncParm_t parm = {{0, 0}, 0};
    FileRequest_t d = _FileDescribe(stream, pBuffer, size, FILE_SYNC_PRIORITY, _FileAsyncCallback, &parm);
    u32 error = fail;
    if (_File_QueueDepth == 0) {
        if (_FileRequest(&d, type)) {
            // This waits until the stream has no entries at all, so transfers queued on it
            // earlier, or by other threads, are waited for too.
            FileAsyncWaitStream(stream);
            error = parm.Error;
        } else {
            error = SysGetLastError();
        }
    }
    if (!error && parm.Parm.NumBytes < size) error = fail;
    // The caller's callback runs once, on the calling thread and after the wait, for failures and
    // refusals too. Its user data is null.
    if (callback) callback(parm.Parm.NumBytes, error, nullptr);
    if (error) {
        SysSetLastErrorFunc(error);
        return -1;
    }
    SysSetLastErrorFunc(0);
    return parm.Parm.NumBytes;
}

s32 FileReadCallback(s32 stream, void* pBuffer, s32 size, FileCallback_t callback) {
    return _FileSyncTransfer(stream, pBuffer, size, callback, FILE_ASYNC_REQUEST_TYPE_READ);
}

s32 FileWriteCallback(s32 stream, const void* pBuffer, s32 size, FileCallback_t callback) {
    return _FileSyncTransfer(stream, pBuffer, size, callback, FILE_ASYNC_REQUEST_TYPE_WRITE);
}
