// Host layer of the console's flash file interface: only what the game calls.
// The storage is a folder on the host. Its home directory (NANDGetHomeDir)
// and "/tmp" are virtual paths inside it; relative names resolve against the
// home directory. A path with a ".." part, another absolute path, more than
// 63 characters or a link leading out of the folder is refused.
//
// A file opened for writing is written through a copy; close flushes the
// copy and renames it over the file, so a file changes all at once or not at
// all. Copies left by a cut are removed by NANDInit and never listed or
// counted. Asynchronous calls run and complete on the layer's own thread.
#pragma once

#include "types.h"

#include <string>

enum : s32 {
    NAND_RESULT_OK = 0,
    NAND_RESULT_ACCESS = -1,
    NAND_RESULT_ALLOC_FAILED = -2,
    NAND_RESULT_BUSY = -3,
    NAND_RESULT_CORRUPT = -4,
    NAND_RESULT_ECC_CRIT = -5,
    NAND_RESULT_EXISTS = -6,
    NAND_RESULT_INVALID = -8,
    NAND_RESULT_MAXBLOCKS = -9,
    NAND_RESULT_MAXFD = -10,
    NAND_RESULT_MAXFILES = -11,
    NAND_RESULT_NOEXISTS = -12,
    NAND_RESULT_NOTEMPTY = -13,
    NAND_RESULT_OPENFD = -14,
    NAND_RESULT_AUTHENTICATION = -15,
    NAND_RESULT_MAXDEPTH = -16,
    NAND_RESULT_UNKNOWN = -64,
    NAND_RESULT_FATAL_ERROR = -128,
};

enum : u8 {
    NAND_ACCESS_READ = 1,
    NAND_ACCESS_WRITE = 2,
    NAND_ACCESS_RW = 3,
};

enum : s32 {
    NAND_SEEK_SET = 0,
    NAND_SEEK_CUR = 1,
    NAND_SEEK_END = 2,
};

// Answer bits of NANDCheck.
enum : u32 {
    NAND_CHECK_HOME_NO_SPACE = 1,
    NAND_CHECK_HOME_NO_INODES = 2,
    NAND_CHECK_SYS_NO_SPACE = 4,
    NAND_CHECK_SYS_NO_INODES = 8,
};

constexpr u32 NAND_FS_BLOCK_SIZE = 16384;
constexpr u32 NAND_MAX_PATH = 64; // including the terminating zero

struct NANDCommandBlock;
// result: 0 or the bytes moved on success, a negative NAND_RESULT otherwise.
typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

struct NANDCommandBlock {
    void* userData;
};

struct NANDFileInfo {
    s32 fd; // the layer's open file; -1 when none
};

struct NANDStatus {
    u32 ownerId;
    u16 groupId;
    u8 attribute;
    u8 permission;
};

// The banner record, stored big-endian as it is written: a 32-byte header
// (signature "WIBN", flags, icon speed), title and comment as 32 UTF-16
// characters each, the banner image and up to eight icon images.
struct NANDBanner {
    u8 header[32];
    u8 title[64];
    u8 comment[64];
    u8 bannerTexture[24576];
    u8 iconTexture[8][4608];
};
// Header, texts, banner image and one icon.
constexpr u32 NAND_BANNER_SIZE_ONE_ICON = 29344;

s32 NANDInit(void);
s32 NANDGetHomeDir(char path[NAND_MAX_PATH]);
s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]);
s32 NANDGetStatus(const char* path, NANDStatus* status);
s32 NANDCreate(const char* path, u8 permission, u8 attribute);
s32 NANDDelete(const char* path);
s32 NANDOpen(const char* path, NANDFileInfo* info, u8 accessMode);
s32 NANDClose(NANDFileInfo* info);
// Answer the bytes moved, or a negative result.
s32 NANDRead(NANDFileInfo* info, void* buf, u32 length);
s32 NANDWrite(NANDFileInfo* info, const void* buf, u32 length);
// Answers the new position.
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence);
s32 NANDGetLength(NANDFileInfo* info, u32* length);
// nameList null: *num gets the number of entries. Otherwise up to *num names,
// each followed by a zero, and *num gets the number written.
s32 NANDReadDir(const char* path, char* nameList, u32* num);
// Moves a file into the directory destDir, replacing a file of that name.
s32 NANDMove(const char* path, const char* destDir);
// Free bytes and free entries of the home directory.
s32 NANDFreeBlocks(u32* bytes, u32* inodes);
// Whether fsBlocks more blocks and inodes more entries fit: *answer gets the
// NAND_CHECK bits of what is short, 0 when everything fits.
s32 NANDCheck(u32 fsBlocks, u32 inodes, u32* answer);

// Asynchronous forms: 0 when queued; the callback runs on the layer's thread.
s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block);

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment);

// Host only.
// The folder that holds the storage; created when missing. False, with why,
// when it cannot be used: it cannot be made, or a file in it cannot be
// created, replaced and removed.
bool NANDHostSetRoot(const char* dir, std::string* why = nullptr);
const char* NANDHostGetRoot(void);

// Capacity in 16 KiB blocks and entries, for the home directory and for the
// whole storage.
struct NANDHostCapacity {
    u32 homeBlocks;
    u32 homeInodes;
    u32 totalBlocks;
    u32 totalInodes;
};
void NANDHostSetCapacity(const NANDHostCapacity& capacity);
NANDHostCapacity NANDHostGetCapacity(void);

// Calls that test faults can be injected into.
enum NANDHostCall : u32 {
    NAND_CALL_CREATE,
    NAND_CALL_DELETE,
    NAND_CALL_OPEN,
    NAND_CALL_CLOSE,
    NAND_CALL_READ,
    NAND_CALL_WRITE,
    NAND_CALL_SEEK,
    NAND_CALL_GETLENGTH,
    NAND_CALL_STATUS,
    NAND_CALL_READDIR,
    NAND_CALL_MOVE,
    NAND_CALL_FREEBLOCKS,
    NAND_CALL_CHECK,
    NAND_CALL_COUNT,
};
// The next call of that kind does nothing and answers result.
void NANDHostFailNext(NANDHostCall call, s32 result);
// The next call of that kind goes on to the host, whose file-system step
// fails there with errno err, as a full (ENOSPC) or over-quota (EDQUOT) folder
// fails it: creating the file, a writer's working copy (OPEN), the write,
// putting the copy in place (CLOSE), a move.
void NANDHostFailHostNext(NANDHostCall call, int err);
// The next write stores only its first bytes and answers that count.
void NANDHostShortWriteNext(u32 bytes);
// A held layer completes no asynchronous call until AllowCompletions lets
// some through.
void NANDHostHoldCompletions(bool hold);
void NANDHostAllowCompletions(u32 count);
u32 NANDHostPendingCompletions(void);
// Waits until no asynchronous call is queued or running (not while held).
void NANDHostWaitIdle(void);
// File-system steps: each create, delete, write, move and each close that
// puts a written copy in place. NANDHostSteps counts them since the last
// reset or arming; CutPowerAt(n) kills the process (SIGKILL) at the n-th step
// from now, a write after storing half its bytes. 0 disarms.
void NANDHostCutPowerAt(u32 step);
u32 NANDHostSteps(void);
// Back to defaults: no faults, no hold, no power cut, default capacity, the
// step count at 0. Open files stay.
void NANDHostReset(void);
