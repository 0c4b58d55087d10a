// Save storage on flash: the game's only access to the console's flash
// storage. It keeps the interface of a removable memory-card layer: a port,
// operations the caller starts and then polls to completion, and errors in the
// game's own numbering. One operation runs at a time; asynchronous platform
// calls complete on the platform's thread, which writes only the completion
// fields (atomics) and the delete bookkeeping.
#pragma once

#include <atomic>

#include "nand.h"
#include "os.h"
#include "types.h"

enum MemCPortE : s32 {
    MEMC_PORT_INVALID = -1,
    MEMC_PORT_FLASH = 0,
    MEMC_PORT_FIRST = 0,
    MEMC_PORT_LAST = 0,
    MEMC_PORT_MAX = 1,
};

enum MemCTypeE : s32 {
    MEMC_TYPE_INVALID = -1,
    MEMC_TYPE_NONE = 0,
    MEMC_TYPE_FLASH = 1,
    MEMC_NUM_TYPES = 2,
};

enum MemCOpE : s32 {
    MEMC_OP_INVALID = -1,
    MEMC_OP_FORMAT = 0,
    MEMC_OP_PROBE,
    MEMC_OP_MOUNT,
    MEMC_OP_MOUNTALT,
    MEMC_OP_CHECK,
    MEMC_OP_GETCAPACITY,
    MEMC_OP_GETFREESPACE,
    MEMC_OP_GETFREEENTRIES,
    MEMC_OP_MKDIR,
    MEMC_OP_CHDIR,
    MEMC_OP_GETDIR,
    MEMC_OP_OPEN,
    MEMC_OP_OPENCREATE,
    MEMC_OP_CLOSE,
    MEMC_OP_FLUSH,
    MEMC_OP_DELETE,
    MEMC_OP_SEEK,
    MEMC_OP_READ,
    MEMC_OP_WRITE,
    MEMC_OP_SETSYS,
    MEMC_OP_MAX,
};

enum MemCErrorE : s32 {
    MEMC_ERROR_NONE = 0,
    MEMC_ERROR_BUSY = -1,
    MEMC_ERROR_NOCARD = -2,
    MEMC_ERROR_NOFILE = -3,
    MEMC_ERROR_NOSPACE = -4,
    MEMC_ERROR_NOENTRY = -5,
    MEMC_ERROR_NOTEMPTY = -6,
    MEMC_ERROR_NOPERM = -7,
    MEMC_ERROR_ENCODING = -8,
    MEMC_ERROR_WRONGDEVICE = -9,
    MEMC_ERROR_DAMAGED = -10,
    MEMC_ERROR_CANNOTCREATE = -11,
    MEMC_ERROR_SYSNOSPACE = -12,
    MEMC_ERROR_SYSNOENTRY = -13,
    MEMC_ERROR_USERSTART = -50,
    MEMC_ERROR_USEREND = -75,
    MEMC_ERROR_BADARG = -99,
    MEMC_ERROR_UNKNOWN = -100,
};

// Bits of MemCCheckForSpace.
enum : s32 {
    MEMC_SPACE_HOME_BYTES = 1,
    MEMC_SPACE_HOME_FILES = 2,
    MEMC_SPACE_USER_BYTES = 4,
    MEMC_SPACE_USER_FILES = 8,
};

struct MemCDate_t {
    u8 Resv2;
    u8 Sec;
    u8 Min;
    u8 Hour;
    u8 Day;
    u8 Month; // 1-12
    u16 Year;
};

struct MemCEntry_t {
    char EntryName[32];
    u32 uFileSize;
    MemCDate_t _Modify;
};

struct MemCSysInfo_t {
    u32 uIconAddr;
    u32 uCommentAddr;
};

struct MemCOpInfo_t {
    MemCPortE ePort;
    MemCOpE eOp;
    std::atomic<s32> iError; // -99 while pending
    std::atomic<s8> iStatus; // 1 once an open or asynchronous operation completed
    std::atomic<u8> bAsync;  // 1 while the platform works on the operation
    u32 uSize;
    char cFilename[64];
    NANDFileInfo FileInfo;
    NANDCommandBlock CommandBlock;
    NANDStatus Status;
    u8 bFileAccess; // 1 read, 2 write, 0 none
    s32 iFileOffset;
    void* pCache;
    s32 iCacheSize;
    s32 iCacheOffset;
    s32 iCacheUserPos;
    u8 bWriteCacheDirty;
    u8 bReadCacheValid;
    s32 iFileSize;
    s32 iBytesTransferred;
    MemCOpE eDeferredOp;
    void* pDeferredReadPtr;
    const void* pDeferredWritePtr;
    s32 iDeferredArg;
};

struct MemCCardInfo_t {
    s32 iType;
    u32 uCapacity;
    u32 uFreeBytes;
    u32 uFreeInodes;
    std::atomic<u32> uNumFiles;  // the game's own count of its files
    std::atomic<u32> uSpaceUsed; // and of their bytes (16 KiB blocks)
    char sHomePath[64];
    u8 bBannerSaved;
    u8 bBannerInitialized;
    NANDBanner Banner;
};

typedef void (*MemCDeviceChangeCallback_t)(s32 changed, s32 removed);

constexpr const char* MEMC_DEVICE_NAME = "system memory";
constexpr const char* MEMC_BANNER_NAME = "banner.bin";
constexpr u32 MEMC_BANNER_SPACE = 131072; // what the game counts for the banner

extern MemCOpInfo_t _MemCOp;
extern MemCCardInfo_t _MemCCard;

// The staging cache's size in bytes (a multiple of 32; anything else is 0),
// taken by the next open. The game keeps 0: every read and write goes
// straight to the file.
void MemCSetFileCacheSize(s32 bytes);
s32 MemCGetFileCacheSize(void);

void MemCInit(void);
void MemCShutdown(void);
MemCOpInfo_t* MemCGetInfo(void);
s32 MemCGetDeviceChanges(s32* changed, s32* removed);
s32 MemCUnMount(MemCPortE port);
void MemCSetDeviceChangeCallback(MemCDeviceChangeCallback_t cb);

s32 MemCAsyncProbe(MemCPortE port);
s32 MemCAsyncFormat(MemCPortE port);
s32 MemCAsyncMount(MemCPortE port);
s32 MemCAsyncMountAlt(MemCPortE port, const char* altId);
s32 MemCAsyncCheck(MemCPortE port);
s32 MemCAsyncSetSysInfo(s32 fd, MemCSysInfo_t* info);
s32 MemCAsyncGetFreeSpace(MemCPortE port);
s32 MemCAsyncGetFreeEntries(MemCPortE port);
s32 MemCAsyncGetDir(MemCPortE port, const char* pattern, MemCEntry_t* entries, u32 max);
s32 MemCAsyncOpen(MemCPortE port, const char* name, u32 mode, u32 flags, u32 size);
s32 MemCAsyncClose(s32 fd);
s32 MemCAsyncFlush(s32 fd);
s32 MemCAsyncRead(s32 fd, void* buf, u32 len);
s32 MemCAsyncWrite(s32 fd, const void* buf, u32 len);
s32 MemCAsyncDelete(MemCPortE port, const char* name);
// -1 no operation (result 0), 0 running, 1 finished with *result.
s32 MemCAsyncPoll(s32* result);
// Waits until the running operation completes, at most one field (host: the
// wait loops block here instead of spinning).
void MemCWaitCompletion(void);

s32 MemCCheckForSpace(MemCPortE port, u32 bytes, u32 files);
void MemCSetupBanner(const u16* title, const u16* comment);
u8 MemCCheckBannerFile(void);
// Whether "banner.bin" holds, byte for byte, the banner the game writes.
u8 MemCBannerFileIsTheGames(void);
u8 MemCCreateBannerFile(void);
void MemCFormatCardType(MemCTypeE type, char* buf, u32 len);
void MemCFormatPort(MemCPortE port, char* buf, u32 len);
