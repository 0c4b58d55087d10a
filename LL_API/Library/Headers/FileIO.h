// File module: streams on numbered devices, a priority-sorted queue of
// asynchronous transfers served in blocks of at most 32 KB, and the disc
// device underneath with its read-completion thread and disc-error screen.
#pragma once

#include "types.h"

constexpr u32 FILE_ERROR_ALREADYACTIVE = 0xA0001;
constexpr u32 FILE_ERROR_NOTACTIVE = 0xA0002;
constexpr u32 FILE_ERROR_NOTFOUND = 0xA0003;
constexpr u32 FILE_ERROR_SEEK = 0xA0004;     // the position was clamped to [0, size]
constexpr u32 FILE_ERROR_NOSTREAM = 0xA0005; // no free stream slot
constexpr u32 FILE_ERROR_READ = 0xA0007;     // a read failed or delivered fewer bytes than asked
constexpr u32 FILE_ERROR_WRITE = 0xA0008;
constexpr u32 FILE_ERROR_BADDEVICE = 0xA000A;

// Device numbers. 0 and below name entry -n of the current virtual device list.
enum : s32 {
    FILE_DEVICE_CD = 1,
    FILE_DEVICE_MC0 = 2,
    FILE_DEVICE_MC1 = 3,
    FILE_DEVICE_HOST = 4,
    FILE_DEVICE_NULL = 42,
    FILE_DEVICE_DEFAULT = 44,
};

constexpr s32 FILE_BLOCK_SIZE = 32768; // the largest device transfer
constexpr s32 FILE_SYNC_PRIORITY = 100;
constexpr u32 FILE_MAX_REQUESTS = 64; // queue entries and transfer records
constexpr u32 FILE_ROOT_PATH_LEN = 128;
constexpr u32 FILE_MAX_VDEVICES = 8;

struct FileInitParmT {
    char PCRootPath[FILE_ROOT_PATH_LEN];
    char CDRootPath[FILE_ROOT_PATH_LEN];
    char USBRootPath[FILE_ROOT_PATH_LEN];
    char iLinkRootPath[FILE_ROOT_PATH_LEN];
    char ConsoleHDCacheRootPath[FILE_ROOT_PATH_LEN];
    char UserRootPath[FILE_ROOT_PATH_LEN];
    char CDCachingPath[FILE_ROOT_PATH_LEN];
    char CDCachingExtraFilePath[FILE_ROOT_PATH_LEN];
    u32 uMaxFiles;     // disc file slots
    u32 uMaxOpenFiles; // stream slots
    u8 bAllowHostAccess;
};

struct FilevDevice_t {
    s32 hDeviceList[FILE_MAX_VDEVICES]; // real devices, tried in order
    char* PathList[FILE_MAX_VDEVICES];  // path prefix of each
    s32 NumDevices;
};

struct FilevDeviceList_t {
    FilevDevice_t* List[FILE_MAX_VDEVICES];
    s32 NumvDevices;
};

struct FileStreamInfo_t {
    uptr handle; // the device's own handle (disc: file slot + 1)
    s32 device;
    s32 size;
    s32 valid;
    s32 position;      // of the block now being transferred
    s32 nextposition;  // where the next queued transfer starts
    char filename[12]; // debug label: the tail of the name
    s32 access;
    s32 openmode;
};

enum FileAsyncRequestTypeT {
    FILE_ASYNC_REQUEST_TYPE_NONE = 0,
    FILE_ASYNC_REQUEST_TYPE_READ = 1,
    FILE_ASYNC_REQUEST_TYPE_WRITE = 2,
};

enum FileAsyncRequestStateT {
    FILE_ASYNC_REQUEST_PENDING = 0,
    FILE_ASYNC_REQUEST_PROCESSING = 1,
    FILE_ASYNC_REQUEST_DONE = 2,
};

// Called once when a transfer is over: bytes delivered, 0 or the error.
typedef void (*FileCallback_t)(s32 bytes, u32 error, void* pUserData);
// Called after each block with the block's delivered size and buffer.
typedef void (*FileBlockCallback_t)(s32 bytes, char* pBuffer, u32 error, void* pUserData);
// A queue entry's block-completion function; true when the entry is finished.
typedef u8 (*FileAsyncCallback_t)(s32 bytes, u32 error, void* pUserData);

struct FileAsyncRequest_t {
    FileAsyncRequestTypeT type;
    FileAsyncRequestStateT state;
    FileAsyncCallback_t callback;
    void* userdata;
    s32 stream;
    s32 position;
    char* buffer;
    s32 size;
    s32 priority;
};

// One transfer asked for by a caller: the handle of the asynchronous calls.
struct FileRequest_t {
    s32 Stream;
    char* pBuffer;
    s32 FileSize;
    s32 BlockSize;
    s32 Priority;
    FileBlockCallback_t pUserBlockCallback;
    FileCallback_t pCallback;
    void* pUserData;
    FileAsyncRequest_t* pAsyncRequest; // null once done
    s32 BytesSoFar;                    // covered by the blocks issued so far
    s32 BytesDone;                     // actually delivered by the device
    u8 bIsCyclicBuffer;
};

struct FileAsyncParm_t {
    s32 NumBytes;
    u8 Done;
};

// Module
u32 FileInit(FileInitParmT* pParms);
u32 FileSetDeviceList(FilevDeviceList_t* pList);
FilevDeviceList_t* FileGetDeviceList(void);
u32 FileSetDefaultDevice(s32 device);
void FileDebugProcess(void);

// Streams
s32 FileOpenFileDevice(const char* pName, s32 device);
u32 FileClose(s32 stream);
u32 FileExistsFileDevice(const char* pName, s32 device);
// Reads a whole file into a buffer of bufferSize bytes; *pSize gets the
// file's size (also when the buffer is too small, which fails with 0xA0007).
u32 FileReadFileDeviceToBuf(const char* pName, s32 device, void* pBuffer, s32 bufferSize, s32* pSize);
u32 FileSeek(s32 stream, s32 offset, s32 whence);
s32 FileGetLength(s32 stream);
s32 FileGetPosition(s32 stream);
// Builds root path + prefix + name into pOut (outSize bytes); false when it
// does not fit.
bool FileCreateAbsoluteFileName(char* pOut, u32 outSize, const char* pName, s32 device, const char* pPrefix);

// Transfers. The handle of an asynchronous transfer is valid until its
// completion callback has run.
s32 FileReadCallback(s32 stream, void* pBuffer, s32 size, FileCallback_t callback);
s32 FileWriteCallback(s32 stream, const void* pBuffer, s32 size, FileCallback_t callback);
FileRequest_t* FileReadAsync(s32 stream, void* pBuffer, s32 size, s32 priority, FileCallback_t callback,
                             void* pUserData);
FileRequest_t* FileReadAsyncCyclic(s32 stream, void* pBuffer, s32 size, s32 priority, FileCallback_t callback,
                                   void* pUserData, FileBlockCallback_t blockCallback, s32 blockSize);
FileRequest_t* FileWriteAsync(s32 stream, const void* pBuffer, s32 size, s32 priority,
                              FileCallback_t callback, void* pUserData);
FileRequest_t* FileRePrioritizeAsync(FileRequest_t* pRequest, s32 priority);
void FileAsyncWaitStream(s32 stream);
// Waits until no disc request is queued or in flight (headless fields).
void FileAsyncWaitIdle(void);
// The queue lock: hold it to seek and queue a read as one step.
void FileLockAsyncRequestList(void);
void FileUnlockAsyncRequestList(void);

// Device layer
s32 FilePerformRead(s32 stream, s32 position, void* pBuffer, s32 size);
s32 FilePerformWrite(s32 stream, s32 position, const void* pBuffer, s32 size);
s32 FileGetSize(s32 stream);
s32 FileCompareModificationTime(const char* pName1, const char* pName2);
s32 FileSetLength(s32 stream, s32 length);
bool FileHostCheckActive(void);

// Disc errors: the title named by the insert-disc message (null: "appropriate"),
// and the error loop every wait runs.
void FileAsyncSetErrorGameName(const char* pName);
// The console's fatal error text (the disc's, and the game's own fatal
// errors'), a null-terminated list of lines.
extern const char* const LLErrorMessageFatalLines[];
void FileAsyncCheckError(void);

// File cache (not present on this console).
void CacheInit(void);
bool CacheIsRunning(void);
bool CacheSuspend(void);
bool CacheResume(void);
