// Host layer of the console's disc interface: only what the game calls.
// Files are read from a folder on the host (the disc root); names are found
// case-insensitively and never lead out of the root. Reads are queued by
// priority and completed on the layer's own thread, as the drive does.
#pragma once

#include "types.h"

// Drive states reported by DVDGetDriveStatus.
enum : s32 {
    DVD_STATE_FATAL_ERROR = -1,
    DVD_STATE_IDLE = 0,
    DVD_STATE_BUSY = 1,
    DVD_STATE_NO_DISC = 4,
    DVD_STATE_COVER_OPEN = 5,
    DVD_STATE_WRONG_DISC = 6,
    DVD_STATE_RETRY = 11, // the disc could not be read
    DVD_STATE_WAIT_INPUT = 12,
};

struct DVDFileInfo;
struct DVDCommandBlock;

// result: bytes transferred, or negative when the read failed.
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);
// result of a disc check: 1 when the disc in the drive is the game's.
typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);

struct DVDCommandBlock {
    DVDCBCallback callback;
    void* userData;
};

struct DVDFileInfo {
    DVDCommandBlock cb;
    u32 length; // file size; 0 while no file is open
    DVDCallback callback;
    void* host; // the layer's open file; null when none
};

void DVDInit(void);
// Opens a file by its path relative to the disc root ("DIR/NAME.EXT").
bool DVDOpen(const char* fileName, DVDFileInfo* fileInfo);
bool DVDClose(DVDFileInfo* fileInfo);
// Queues a read of length bytes (a multiple of 32) at offset (a multiple of
// 4) into addr; smaller priority numbers are served first, equal ones in the
// order queued. The callback runs on the layer's thread. Bytes past the end
// of the file, up to the next multiple of 32, read as zero.
bool DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio);
s32 DVDGetDriveStatus(void);
// Checks which disc is in the drive; the callback (on the layer's thread)
// gets 1 for the game's disc.
bool DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);

// Host only.
// The folder that stands for the disc; false when it is not a folder.
bool DVDHostSetRoot(const char* dir);
const char* DVDHostGetRoot(void);

// Test scripting of the drive. While the status is an error state, reads wait
// in the queue, as they do while the drive cannot read.
void DVDHostSetDriveStatus(s32 status);
void DVDHostSetDiscCheckResult(s32 result);
// The next read to finish fails (result -1) and leaves the drive in status.
void DVDHostFailNextRead(s32 status);
// A held drive starts no read until AllowReads lets some through.
void DVDHostHoldReads(bool hold);
void DVDHostAllowReads(u32 count);
u32 DVDHostQueuedReads(void);
// A gated drive starts reads only while its gate is open (opens nest): a
// headless run opens it while the game waits on the disc, so what the game
// finds read never depends on the drive thread's pace. Reads already
// started finish. Ungated unless set.
void DVDHostSetGated(bool gated);
void DVDHostOpenGate(void);
void DVDHostCloseGate(void);
// Waits (no spinning) until no read is queued that the drive can start, none
// is being transferred and no finished read's callback is running. Reads
// held or waiting on an error state do not hold it up.
void DVDHostWaitIdle(void);
// True while queued reads cannot start: an error state, or held reads.
bool DVDHostStalled(void);

struct DVDHostReadRecord {
    u32 fileLength;
    s32 offset;
    s32 length;
    s32 prio;
};
// The newest reads started since the last clear (at most
// DVD_HOST_READ_LOG_MAX), oldest first; returns how many there are.
constexpr u32 DVD_HOST_READ_LOG_MAX = 4096;
u32 DVDHostGetReadLog(DVDHostReadRecord* out, u32 max);
void DVDHostClearReadLog(void);
// Back to an idle drive: no script, no hold, an empty log. Queued reads stay.
void DVDHostReset(void);
