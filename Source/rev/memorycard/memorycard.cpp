// Save storage on flash over the platform's NAND interface.
#include "memorycard/memorycard.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "FileIO.h"
#include "Mem.h"

// Runs one save-storage operation at a time and reports its outcome through polling. A starting
// call claims the shared operation record with Begin, and Finish later publishes the result,
// either at once or from the platform's completion callback. MemCAsyncPoll then translates the
// result and releases the record. Begin does not check for a running operation, so each one must
// be polled to its end before the next starts, and MemCInit must come first. With a staging cache,
// the poll also starts the next block of a long read or write. Running counts of files and bytes
// back the free-space answers.
MemCOpInfo_t _MemCOp;
MemCCardInfo_t _MemCCard;

namespace {

constexpr u32 kBlock = NAND_FS_BLOCK_SIZE;
constexpr u32 kMaxGameFiles = 31;
constexpr u32 kMaxGameBytes = 16777216;
constexpr s32 kFileDevice = 44;

MemCDeviceChangeCallback_t _MemCDeviceChangeCallback;
// The staging cache's size: 0 in the game, where every read and write goes
// straight to the file.
s32 _iFileCacheSize = 0;
// The platform call of a cached operation: its length, and what a block read
// brought into the cache.
u32 s_CacheCallLength = 0;
// Atomic because the completion callback stores it on the platform's thread while CacheRead loads
// it on the caller's.
std::atomic<s32> s_CacheFill{0};

// The completion signal the wait loops block on.
// Never destroyed: the layer's thread may still signal a completion while the
// process exits.
std::mutex& s_doneLock = *new std::mutex;
std::condition_variable& s_done = *new std::condition_variable;

// Rounds up to whole storage blocks: 0 stays 0 and 1 byte takes a full block. The sum is made in
// 64 bits so that adding almost a block cannot wrap.
u32 RoundBlocks(u32 bytes) {
    return static_cast<u32>((static_cast<u64>(bytes) + kBlock - 1) / kBlock * kBlock);
}

// Subtracts without going below zero: lowering 3 by 5 stores 0, where plain unsigned arithmetic
// would wrap to a huge count. A failed exchange reloads now, so the next try uses the current
// value.
void Lower(std::atomic<u32>& counter, u32 by) {
    u32 now = counter.load();
    while (!counter.compare_exchange_weak(now, now > by ? now - by : 0)) {
    }
}

// Puts the record in its running state, with an error as the result until Finish replaces it.
// bAsync is stored last with release order, so a thread that sees it set also sees the fields
// before it.
void Begin(MemCPortE port, MemCOpE op) {
    _MemCOp.ePort = port;
    _MemCOp.eOp = op;
    _MemCOp.iStatus.store(0, std::memory_order_relaxed);
    _MemCOp.iError.store(MEMC_ERROR_BADARG, std::memory_order_relaxed);
    _MemCOp.bAsync.store(1, std::memory_order_release);
}

// Completes the current operation with a platform result.
void Finish(s32 result) {
    // The result is stored before either flag is released. A poll that sees bAsync at 0 or iStatus
    // at 1 therefore reads this result and not the placeholder from Begin.
    _MemCOp.iError.store(result, std::memory_order_relaxed);
    _MemCOp.bAsync.store(0, std::memory_order_release);
    _MemCOp.iStatus.store(1, std::memory_order_release);
    { std::lock_guard<std::mutex> lock(s_doneLock); }
    // Taking and dropping the lock just before means a waiter has either not yet tested its
    // condition or is already asleep, so this wake cannot fall between the two.
    s_done.notify_all();
}

// Runs on the platform's thread: completion fields and delete bookkeeping only.
void _MemCGenericCB(s32 result, NANDCommandBlock*) {
    MemCOpE op = _MemCOp.eOp;
    if (result >= 0) {
        const bool cached = _MemCOp.pCache != nullptr;
        // A cached operation moves a block, not the caller's length, so the result is compared
        // with the length of that platform call.
        const u32 asked = cached ? s_CacheCallLength : _MemCOp.uSize;
        if ((op == MEMC_OP_WRITE || op == MEMC_OP_FLUSH) && static_cast<u32>(result) < asked) {
            // Fewer bytes stored than asked: the storage is full.
            Finish(NAND_RESULT_MAXBLOCKS);
            return;
        }
        // Must be stored before Finish, since the poll may resume the read as soon as completion
        // is visible.
        if (cached && op == MEMC_OP_READ) s_CacheFill = result;
        // Cached transfers are left out because CacheRead and CacheWrite add up their own byte
        // totals as they copy.
        if (!cached && (op == MEMC_OP_READ || op == MEMC_OP_WRITE)) _MemCOp.iBytesTransferred = result;
        // uSize was measured by MemCAsyncDelete before the file went, as its length can no longer
        // be asked for here.
        if (op == MEMC_OP_DELETE) {
            Lower(_MemCCard.uNumFiles, 1);
            Lower(_MemCCard.uSpaceUsed, RoundBlocks(_MemCOp.uSize));
        }
        Finish(NAND_RESULT_OK);
        return;
    }
    Finish(result);
}

// Folds several platform codes into the layer's own few errors. A code not listed is passed on
// unchanged.
s32 Translate(s32 r) {
    switch (r) {
    case -4:
    case -5:
    case -10:
    case -15:
    case -128:
        return MEMC_ERROR_DAMAGED;
    case -6:
        return MEMC_ERROR_BADARG;
    case -9:
    case -11:
        return MEMC_ERROR_NOSPACE;
    case -12:
        return MEMC_ERROR_NOFILE;
    case -64:
        return MEMC_ERROR_UNKNOWN;
    default:
        return r;
    }
}

// Needs the home path to have been found already; an empty one would give a path at the root.
void BannerPath(char* out, u32 len) {
    std::snprintf(out, len, "%s/%s", _MemCCard.sHomePath, MEMC_BANNER_NAME);
}

// Reads the 64-bit tick count at bytes 16-23 of a save, big-endian.
bool ReadModifyTime(const char* name, MemCDate_t* date) {
    NANDFileInfo info;
    if (NANDOpen(name, &info, NAND_ACCESS_READ) != NAND_RESULT_OK) return false;
    u8 head[32];
    s32 n = NANDRead(&info, head, sizeof head);
    NANDClose(&info);
    // Covers both a failed read, which is negative, and a file too short to hold byte 23. The date
    // is then left as the caller set it.
    if (n < 24) return false;
    u64 ticks = 0;
    for (int i = 16; i < 24; ++i)
        ticks = (ticks << 8) | head[i];
    OSCalendarTime td;
    OSTicksToCalendarTime(static_cast<OSTime>(ticks), &td);
    date->Sec = static_cast<u8>(td.sec);
    date->Min = static_cast<u8>(td.min);
    date->Hour = static_cast<u8>(td.hour);
    date->Day = static_cast<u8>(td.mday);
    // The calendar month counts from 0, so January becomes 1.
    date->Month = static_cast<u8>(td.mon + 1);
    date->Year = static_cast<u16>(td.year);
    return true;
}

// ---- the staging cache ----
// Reads and writes go through one block of _iFileCacheSize bytes at the
// block-aligned file position (iCacheOffset); iCacheUserPos is the caller's
// position. A platform call moves a whole block (a flush: its filled part);
// what the caller asked beyond it is deferred to the poll that sees the call
// complete.

void FreeCache() {
    // Bytes still waiting in the block are dropped, not written, so a writer must flush before it
    // closes the file or opens another.
    if (_MemCOp.pCache) MemFree(_MemCOp.pCache);
    _MemCOp.pCache = nullptr;
    _MemCOp.bWriteCacheDirty = 0;
    _MemCOp.bReadCacheValid = 0;
    _MemCOp.eDeferredOp = MEMC_OP_INVALID;
}

// Writes `length` bytes of the cache block to the file at its own position.
void CacheToFile(u32 length) {
    // The file's own position moves with each platform call, so the block's place is set
    // explicitly every time.
    s32 r = NANDSeek(&_MemCOp.FileInfo, _MemCOp.iCacheOffset, NAND_SEEK_SET);
    if (r < 0) {
        Finish(r);
        return;
    }
    // Set before the call starts, because the callback compares the stored length with it to
    // detect full storage.
    s_CacheCallLength = length;
    // Writes the processor's cached data back to memory so that the platform stores the bytes just
    // copied in.
    DCFlushRange(_MemCOp.pCache, length);
    r = NANDWriteAsync(&_MemCOp.FileInfo, _MemCOp.pCache, length, _MemCGenericCB, &_MemCOp.CommandBlock);
    // A call that did not start brings no callback, so the operation is completed here; otherwise
    // polling would never end.
    if (r != NAND_RESULT_OK) Finish(r);
}

// Copies the caller's bytes into the block; a filled block goes to the file
// and the rest waits for its completion.
void CacheWrite(const u8* p, u32 remaining) {
    const u32 size = static_cast<u32>(_MemCOp.iCacheSize);
    // With a 4096-byte block and position 5000, start is 4096 and at is 904, which leaves room for
    // 3192 bytes. Of 4000 bytes asked, 3192 are copied now and 808 are deferred.
    const u32 pos = static_cast<u32>(_MemCOp.iCacheUserPos), start = pos - pos % size, at = pos - start;
    if (static_cast<u32>(_MemCOp.iCacheOffset) != start) {
        _MemCOp.iCacheOffset = static_cast<s32>(start);
        _MemCOp.bReadCacheValid = 0;
    }
    const u32 n = remaining < size - at ? remaining : size - at;
    if (n) std::memcpy(static_cast<u8*>(_MemCOp.pCache) + at, p, n);
    _MemCOp.bWriteCacheDirty = _MemCOp.bWriteCacheDirty || n != 0;
    _MemCOp.iCacheUserPos += static_cast<s32>(n);
    _MemCOp.iBytesTransferred += static_cast<s32>(n);
    // A block that is not yet full costs no platform call. Its bytes wait for a later write to
    // fill it or for a flush.
    if (at + n < size) {
        Finish(NAND_RESULT_OK);
        return;
    }
    // Only the pointer to the rest is kept, so the caller's buffer must stay valid until the poll
    // reports the end.
    if (remaining > n) {
        _MemCOp.eDeferredOp = MEMC_OP_WRITE;
        _MemCOp.pDeferredWritePtr = p + n;
        _MemCOp.iDeferredArg = static_cast<s32>(remaining - n);
    }
    _MemCOp.bWriteCacheDirty = 0;
    CacheToFile(size);
}

// Serves the caller from a valid block; otherwise reads the block at the
// aligned position and defers the copy.
void CacheRead(u8* p, u32 remaining) {
    const u32 size = static_cast<u32>(_MemCOp.iCacheSize);
    for (;;) {
        // Worked out again on every pass, because a copy may carry the position into the next
        // block. The start then differs from iCacheOffset and the loop goes on to fetch that
        // block.
        const u32 pos = static_cast<u32>(_MemCOp.iCacheUserPos), start = pos - pos % size, at = pos - start;
        const u32 fill = static_cast<u32>(s_CacheFill.load());
        if (remaining == 0 ||
            (_MemCOp.bReadCacheValid && static_cast<u32>(_MemCOp.iCacheOffset) == start && at >= fill)) {
            Finish(NAND_RESULT_OK); // all asked, or the end of the file
            return;
        }
        if (_MemCOp.bReadCacheValid && static_cast<u32>(_MemCOp.iCacheOffset) == start) {
            // With 1000 bytes in the block, position 904 within it and 500 asked, 96 are copied.
            // The next pass finds the position at the fill mark and ends the read with 96.
            const u32 n = remaining < fill - at ? remaining : fill - at;
            std::memcpy(p, static_cast<const u8*>(_MemCOp.pCache) + at, n);
            p += n;
            remaining -= n;
            _MemCOp.iCacheUserPos += static_cast<s32>(n);
            _MemCOp.iBytesTransferred += static_cast<s32>(n);
            continue;
        }
        // Nothing lies past the end of the file. This also guarantees that the subtraction for the
        // remaining length below is positive.
        if (pos >= static_cast<u32>(_MemCOp.iFileSize)) {
            Finish(NAND_RESULT_OK);
            return;
        }
        _MemCOp.iCacheOffset = static_cast<s32>(start);
        _MemCOp.bReadCacheValid = 0;
        // Records where the copy has to resume. MemCAsyncPoll marks the block valid and calls back
        // in with these values once the data has arrived.
        _MemCOp.eDeferredOp = MEMC_OP_READ;
        _MemCOp.pDeferredReadPtr = p;
        _MemCOp.iDeferredArg = static_cast<s32>(remaining);
        s32 r = NANDSeek(&_MemCOp.FileInfo, static_cast<s32>(start), NAND_SEEK_SET);
        if (r < 0) {
            Finish(r);
            return;
        }
        const u32 left = static_cast<u32>(_MemCOp.iFileSize) - start;
        // The last block is asked for at its true length: a 10000-byte file with 4096-byte blocks
        // has 1808 bytes left from 8192.
        s_CacheCallLength = left < size ? left : size;
        r = NANDReadAsync(&_MemCOp.FileInfo, _MemCOp.pCache, s_CacheCallLength, _MemCGenericCB,
                          &_MemCOp.CommandBlock);
        if (r != NAND_RESULT_OK) Finish(r);
        return;
    }
}

} // namespace

void MemCSetFileCacheSize(s32 bytes) {
    // A size that is not a positive multiple of 32 turns the cache off, so 100 becomes 0 while
    // 4096 is kept. An open file keeps its present cache; the next open uses the new size.
    _iFileCacheSize = bytes > 0 && bytes % 32 == 0 ? bytes : 0;
}

s32 MemCGetFileCacheSize(void) {
    return _iFileCacheSize;
}

// ---- start and state ----

void MemCInit(void) {
    NANDInit();
    // Marks the record as idle, so a poll before any operation has been started returns -1.
    _MemCOp.eOp = MEMC_OP_INVALID;
    _MemCOp.iError.store(MEMC_ERROR_BADARG);
    _MemCOp.iStatus.store(0);
    _MemCOp.bAsync.store(0);
    _MemCOp.iFileOffset = 0;
    _MemCOp.FileInfo.fd = -1;
    _MemCOp.bFileAccess = 0;
    // A cache of an earlier start belongs to heaps that may be gone: dropped.
    _MemCOp.pCache = nullptr;
    _MemCOp.bWriteCacheDirty = 0;
    _MemCOp.bReadCacheValid = 0;
    _MemCOp.eDeferredOp = MEMC_OP_INVALID;
    _MemCOp.iCacheSize = _iFileCacheSize;
    _MemCDeviceChangeCallback = nullptr;
    _MemCCard.sHomePath[0] = 0;
    _MemCCard.bBannerSaved = 0;
    if (NANDGetHomeDir(_MemCCard.sHomePath) == NAND_RESULT_OK) {
        char path[NAND_MAX_PATH + 16];
        BannerPath(path, sizeof path);
        _MemCCard.bBannerSaved = NANDGetStatus(path, &_MemCOp.Status) == NAND_RESULT_OK;
    } else {
        // An empty path marks the home directory as unknown, and MemCCheckBannerFile asks for it
        // again later.
        _MemCCard.sHomePath[0] = 0;
    }
    _MemCCard.bBannerInitialized = 0;
}

void MemCShutdown(void) {}

MemCOpInfo_t* MemCGetInfo(void) {
    // This is the live record and not a copy, so its fields can change while an operation runs.
    return &_MemCOp;
}

s32 MemCGetDeviceChanges(s32*, s32*) {
    return 0;
}

s32 MemCUnMount(MemCPortE) {
    return 0;
}

void MemCSetDeviceChangeCallback(MemCDeviceChangeCallback_t cb) {
    _MemCDeviceChangeCallback = cb;
}

// ---- operations that finish at once ----

s32 MemCAsyncProbe(MemCPortE port) {
    Begin(port, MEMC_OP_PROBE);
    // The poll returns this type as the probe's result, so it is set before Finish.
    _MemCCard.iType = MEMC_TYPE_FLASH;
    Finish(NAND_RESULT_OK);
    return 0;
}

s32 MemCAsyncFormat(MemCPortE port) {
    // The flash storage cannot be formatted.
    Begin(port, MEMC_OP_FORMAT);
    Finish(MEMC_ERROR_BADARG);
    return 0;
}

s32 MemCAsyncMount(MemCPortE port) {
    Begin(port, MEMC_OP_MOUNT);
    Finish(0);
    return 0;
}

s32 MemCAsyncMountAlt(MemCPortE port, const char*) {
    Begin(port, MEMC_OP_MOUNTALT);
    Finish(0);
    return 0;
}

s32 MemCAsyncCheck(MemCPortE port) {
    Begin(port, MEMC_OP_CHECK);
    Finish(0);
    return 0;
}

s32 MemCAsyncSetSysInfo(s32, MemCSysInfo_t*) {
    // No port is passed in, so the one from the preceding operation is kept.
    Begin(_MemCOp.ePort, MEMC_OP_SETSYS);
    Finish(0);
    return 0;
}

static s32 FreeQuery(MemCPortE port, MemCOpE op) {
    Begin(port, op);
    u32 bytes = 0, inodes = 0;
    // One query fills both the byte and the entry figure; the operation code decides which of them
    // the poll returns.
    s32 r = NANDFreeBlocks(&bytes, &inodes);
    if (r == NAND_RESULT_OK) {
        // The game's own limits: 31 files and 16 MiB.
        u32 files = _MemCCard.uNumFiles.load(), used = _MemCCard.uSpaceUsed.load();
        // With 10 files counted and 100 entries free on the platform, the limit leaves 21, and the
        // smaller number is reported. At 31 files or more the answer is 0 and the subtraction is
        // not made.
        u32 entriesLeft = files < kMaxGameFiles ? kMaxGameFiles - files : 0;
        u32 bytesLeft = used < kMaxGameBytes ? kMaxGameBytes - used : 0;
        _MemCCard.uFreeInodes = inodes < entriesLeft ? inodes : entriesLeft;
        _MemCCard.uFreeBytes = bytes < bytesLeft ? bytes : bytesLeft;
    }
    Finish(r);
    return 0;
}

s32 MemCAsyncGetFreeSpace(MemCPortE port) {
    return FreeQuery(port, MEMC_OP_GETFREESPACE);
}

s32 MemCAsyncGetFreeEntries(MemCPortE port) {
    return FreeQuery(port, MEMC_OP_GETFREEENTRIES);
}

s32 MemCAsyncGetDir(MemCPortE port, const char*, MemCEntry_t* entries, u32 max) {
    Begin(port, MEMC_OP_GETDIR);
    char dir[NAND_MAX_PATH];
    u32 num = 0;
    s32 r = NANDGetCurrentDir(dir);
    // Without a name buffer this call only counts the entries, which gives the size for the
    // allocation below.
    if (r == NAND_RESULT_OK) r = NANDReadDir(dir, nullptr, &num);
    if (r != NAND_RESULT_OK) {
        Finish(r);
        return 0;
    }
    // Room for the longest path per entry. The extra byte keeps the request above zero for an
    // empty directory.
    char* names = static_cast<char*>(MemHAllocMem(1, num * NAND_MAX_PATH + 1, 0x20, 0));
    if (num > 0 && !names) {
        Finish(NAND_RESULT_ALLOC_FAILED);
        return 0;
    }
    if (num > 0) r = NANDReadDir(dir, names, &num);
    u32 listed = 0, space = 0;
    const char* name = names;
    // The names lie end to end, each with its terminator, so the step is the length plus one. It
    // sits in the loop header so that skipped entries advance too.
    for (u32 i = 0; r == NAND_RESULT_OK && i < num; ++i, name += std::strlen(name) + 1) {
        if (std::strcmp(name, MEMC_BANNER_NAME) == 0) continue;
        char path[2 * NAND_MAX_PATH];
        std::snprintf(path, sizeof path, "%s/%s", dir, name);
        NANDStatus status;
        // Entries that fail the status query or carry this permission value are neither listed nor
        // counted.
        if (NANDGetStatus(path, &status) != NAND_RESULT_OK || status.permission == 0x3c) continue;
        NANDFileInfo info;
        u32 length = 0;
        if (NANDOpen(path, &info, NAND_ACCESS_READ) != NAND_RESULT_OK) continue;
        NANDGetLength(&info, &length);
        NANDClose(&info);
        // Entries beyond max are still counted, so the polled result can exceed what was stored
        // and the caller must limit its own reading to max.
        if (entries && listed < max) {
            MemCEntry_t& e = entries[listed];
            std::memset(&e, 0, sizeof e);
            std::snprintf(e.EntryName, sizeof e.EntryName, "%s", name);
            e.uFileSize = length;
            ReadModifyTime(path, &e._Modify);
        }
        ++listed;
        space += RoundBlocks(length);
    }
    MemFree(names);
    // The banner was skipped in the loop but takes up space, so it is added to both counts. The
    // poll takes it off the number of saves again.
    if (_MemCCard.bBannerSaved) {
        ++listed;
        space += MEMC_BANNER_SPACE;
    }
    // Replaces the running counts with what was found, whereas opens and deletes only adjust them.
    _MemCCard.uNumFiles.store(listed);
    _MemCCard.uSpaceUsed.store(space);
    Finish(r);
    return 0;
}

s32 MemCAsyncOpen(MemCPortE port, const char* name, u32 mode, u32 flags, u32 size) {
    // All the work is done before returning. A failure returns -1 but also completes the
    // operation, so the poll still delivers the reason.
    Begin(port, MEMC_OP_OPEN);
    _MemCOp.uSize = RoundBlocks(size);
    std::snprintf(_MemCOp.cFilename, sizeof _MemCOp.cFilename, "%s", name ? name : "");
    _MemCOp.iFileOffset = 0;
    _MemCOp.iFileSize = static_cast<s32>(_MemCOp.uSize);
    _MemCOp.bFileAccess = 0;
    // The previous file's block has to go before the cache size is read again and a new block is
    // allocated.
    FreeCache();
    _MemCOp.iCacheSize = _iFileCacheSize;
    _MemCOp.iCacheOffset = 0;
    _MemCOp.iCacheUserPos = 0;
    s_CacheFill = 0;
    if (_iFileCacheSize != 0) {
        _MemCOp.pCache =
            MemHAllocMem(MEM_HEAP_LO_ALT, static_cast<u32>(_iFileCacheSize), MEM_FLAG_ALIGN32, 0);
        if (!_MemCOp.pCache) {
            Finish(NAND_RESULT_ALLOC_FAILED);
            return -1;
        }
    }
    u8 access = mode == 2 ? NAND_ACCESS_WRITE : NAND_ACCESS_READ;
    // Bit 0 asks for a new file, which replaces one of the same name and is opened for writing
    // whatever the mode says.
    if (flags & 1) {
        s32 r = NANDDelete(_MemCOp.cFilename);
        // A missing old file is the normal case for a first save and not a failure.
        if (r != NAND_RESULT_OK && r != NAND_RESULT_NOEXISTS) {
            Finish(r);
            return -1;
        }
        r = NANDCreate(_MemCOp.cFilename, 0x30, 0);
        if (r != NAND_RESULT_OK) {
            Finish(r);
            return -1;
        }
        access = NAND_ACCESS_WRITE;
        // Counts the rounded size the caller announced, since nothing has been written yet.
        _MemCCard.uSpaceUsed += _MemCOp.uSize;
        _MemCCard.uNumFiles += 1;
    }
    s32 r = NANDOpen(_MemCOp.cFilename, &_MemCOp.FileInfo, access);
    if (r != NAND_RESULT_OK) {
        Finish(r);
        return -1;
    }
    _MemCOp.bFileAccess = access;
    // When reading, the real length replaces the announced size, because CacheRead uses it to find
    // the end of the file.
    if (access == NAND_ACCESS_READ) {
        u32 length = 0;
        r = NANDGetLength(&_MemCOp.FileInfo, &length);
        _MemCOp.iFileSize = static_cast<s32>(length);
    }
    Finish(r);
    return 0;
}

s32 MemCAsyncClose(s32) {
    Begin(_MemCOp.ePort, MEMC_OP_CLOSE);
    FreeCache();
    s32 r = NANDClose(&_MemCOp.FileInfo);
    _MemCOp.bFileAccess = 0;
    Finish(r);
    return 0;
}

s32 MemCAsyncFlush(s32) {
    Begin(_MemCOp.ePort, MEMC_OP_FLUSH);
    if (_MemCOp.pCache && _MemCOp.bWriteCacheDirty) {
        // The partly filled block; it stays in the cache for later writes.
        _MemCOp.bWriteCacheDirty = 0;
        // The filled part runs from the block's start to the caller's position: offset 4096 and
        // position 5000 write 904 bytes. A later flush of the same block writes it again from its
        // start.
        CacheToFile(static_cast<u32>(_MemCOp.iCacheUserPos - _MemCOp.iCacheOffset));
        return 0;
    }
    Finish(0);
    return 0;
}

// ---- asynchronous operations ----

s32 MemCAsyncRead(s32, void* buf, u32 len) {
    Begin(_MemCOp.ePort, MEMC_OP_READ);
    _MemCOp.uSize = len;
    _MemCOp.iBytesTransferred = 0;
    if (_MemCOp.pCache) {
        // May need several polls, one for each block fetched, and the caller's buffer must stay
        // valid throughout.
        CacheRead(static_cast<u8*>(buf), len);
        return 0;
    }
    s32 r = NANDReadAsync(&_MemCOp.FileInfo, buf, len, _MemCGenericCB, &_MemCOp.CommandBlock);
    if (r != NAND_RESULT_OK) Finish(r);
    return 0;
}

s32 MemCAsyncWrite(s32, const void* buf, u32 len) {
    Begin(_MemCOp.ePort, MEMC_OP_WRITE);
    _MemCOp.uSize = len;
    _MemCOp.iBytesTransferred = 0;
    if (_MemCOp.pCache) {
        CacheWrite(static_cast<const u8*>(buf), len);
        return 0;
    }
    DCFlushRange(const_cast<void*>(buf), len);
    s32 r = NANDWriteAsync(&_MemCOp.FileInfo, buf, len, _MemCGenericCB, &_MemCOp.CommandBlock);
    if (r != NAND_RESULT_OK) Finish(r);
    return 0;
}

s32 MemCAsyncDelete(MemCPortE port, const char* name) {
    Begin(port, MEMC_OP_DELETE);
    std::snprintf(_MemCOp.cFilename, sizeof _MemCOp.cFilename, "%s", name ? name : "");
    // Measured first: the completion lowers the counts by the file's blocks.
    _MemCOp.uSize = 0;
    NANDFileInfo info;
    if (NANDOpen(_MemCOp.cFilename, &info, NAND_ACCESS_READ) == NAND_RESULT_OK) {
        u32 length = 0;
        // If the file cannot be opened or measured, the size stays 0, and a successful delete then
        // lowers only the file count.
        if (NANDGetLength(&info, &length) == NAND_RESULT_OK) _MemCOp.uSize = length;
        NANDClose(&info);
    }
    s32 r = NANDDeleteAsync(_MemCOp.cFilename, _MemCGenericCB, &_MemCOp.CommandBlock);
    if (r != NAND_RESULT_OK) Finish(r);
    return 0;
}

// ---- polling ----

s32 MemCAsyncPoll(s32* result) {
    s32 dummy;
    if (!result) result = &dummy;
    // The return value is the state: -1 when nothing was started, 0 while running, 1 when
    // finished. The outcome itself goes to result, which may be null.
    if (_MemCOp.eOp == MEMC_OP_INVALID) {
        *result = 0;
        return -1;
    }
    // An open is judged by iStatus, the last field Finish stores; the other operations go by
    // bAsync.
    bool finished = _MemCOp.eOp == MEMC_OP_OPEN ? _MemCOp.iStatus.load(std::memory_order_acquire) != 0
                                                : _MemCOp.bAsync.load(std::memory_order_acquire) == 0;
    if (!finished) {
        *result = 0;
        return 0;
    }
    s32 r = _MemCOp.iError.load(std::memory_order_acquire);
    if (_MemCOp.eOp == MEMC_OP_MOUNT) r = 0;
    if (r < 0) {
        r = Translate(r);
        // After an error the rest of a cached transfer is abandoned, so the failed block is not
        // followed by another.
        _MemCOp.eDeferredOp = MEMC_OP_INVALID;
    } else {
        switch (_MemCOp.eOp) {
        case MEMC_OP_PROBE:
            r = _MemCCard.iType;
            break;
        case MEMC_OP_MOUNT:
        case MEMC_OP_CHECK:
            r = 0;
            break;
        case MEMC_OP_GETFREESPACE:
            r = static_cast<s32>(_MemCCard.uFreeBytes);
            break;
        case MEMC_OP_GETFREEENTRIES:
            r = static_cast<s32>(_MemCCard.uFreeInodes);
            break;
        case MEMC_OP_GETDIR:
            // With six entries counted, one of them the banner, the caller is told five.
            r = static_cast<s32>(_MemCCard.uNumFiles.load()) - (_MemCCard.bBannerSaved ? 1 : 0);
            break;
        case MEMC_OP_SEEK:
            r = _MemCOp.iFileOffset;
            break;
        case MEMC_OP_READ:
            // What was read, which is less than asked at the end of the file.
            r = _MemCOp.iBytesTransferred;
            break;
        case MEMC_OP_WRITE:
            // A cached write reports the bytes copied over all its blocks. A direct one has passed
            // the callback's check for short writes, so the length asked is the length stored.
            r = _MemCOp.pCache ? _MemCOp.iBytesTransferred : static_cast<s32>(_MemCOp.uSize);
            break;
        default:
            break;
        }
    }
    // The record is released before any continuation, which claims it again through Begin.
    _MemCOp.eOp = MEMC_OP_INVALID;
    _MemCOp.bAsync.store(0);
    _MemCOp.iError.store(MEMC_ERROR_BADARG);
    if (_MemCOp.pCache && r >= 0 && _MemCOp.eDeferredOp != MEMC_OP_INVALID) {
        // The caller's operation goes on past the block just moved.
        const MemCOpE op = _MemCOp.eDeferredOp;
        _MemCOp.eDeferredOp = MEMC_OP_INVALID;
        // Begin leaves iBytesTransferred alone, so the total keeps growing across blocks and the
        // last poll reports the whole transfer.
        Begin(_MemCOp.ePort, op);
        if (op == MEMC_OP_READ) {
            _MemCOp.bReadCacheValid = 1;
            CacheRead(static_cast<u8*>(_MemCOp.pDeferredReadPtr), static_cast<u32>(_MemCOp.iDeferredArg));
        } else if (op == MEMC_OP_WRITE) {
            CacheWrite(static_cast<const u8*>(_MemCOp.pDeferredWritePtr),
                       static_cast<u32>(_MemCOp.iDeferredArg));
        } else {
            Finish(NAND_RESULT_OK);
        }
        *result = 0;
        // The caller still sees a running operation, even if the step above has just finished; the
        // next poll collects it.
        return 0;
    }
    *result = r;
    return 1;
}

void MemCWaitCompletion(void) {
    std::unique_lock<std::mutex> lock(s_doneLock);
    // Waits at most 16683 microseconds and does not say why it returned, so the caller has to poll
    // again to learn the state.
    s_done.wait_for(lock, std::chrono::microseconds(16683), [] {
        return _MemCOp.eOp == MEMC_OP_INVALID || _MemCOp.bAsync.load(std::memory_order_acquire) == 0;
    });
}

// ---- space and banner ----

s32 MemCCheckForSpace(MemCPortE, u32 bytes, u32 files) {
    // Whole blocks: a partly used block is still a block.
    u32 blocks = static_cast<u32>((static_cast<u64>(bytes) + kBlock - 1) / kBlock);
    u32 answer = 0;
    if (NANDCheck(blocks, files, &answer) != NAND_RESULT_OK) return MEMC_ERROR_UNKNOWN;
    // Only the low four bits are returned. MemCCreateBannerFile goes ahead only when they are 0.
    return static_cast<s32>(answer & 15u);
}

void MemCSetupBanner(const u16* title, const u16* comment) {
    if (_MemCCard.bBannerInitialized) return;
    u16 t[32] = {}, c[32] = {};
    // Copying stops at 31 units, so the last of the 32 stays zero and ends the text. A null text
    // gives an empty one.
    for (u32 i = 0; i < 31 && title && title[i]; ++i)
        t[i] = title[i];
    for (u32 i = 0; i < 31 && comment && comment[i]; ++i)
        c[i] = comment[i];
    NANDInitBanner(&_MemCCard.Banner, 16, t, c);
    // Each fileSize is the picture data plus a 64-byte header: 24576 + 64 = 24640 and 4608 + 64 =
    // 4672.
    struct Image {
        const char* name;
        u32 fileSize;
        u8* dest;
        u32 bytes;
    } images[] = {{"banner.tpl", 24640, _MemCCard.Banner.bannerTexture, 24576},
                  {"icon.tpl", 4672, _MemCCard.Banner.iconTexture[0], 4608}};
    bool all = true;
    for (const Image& im : images) {
        u8* buf = static_cast<u8*>(MemHAllocMem(1, im.fileSize, 0x20, 0));
        s32 size = 0;
        bool ok =
            buf &&
            FileReadFileDeviceToBuf(im.name, kFileDevice, buf, static_cast<s32>(im.fileSize), &size) == 0 &&
            size == static_cast<s32>(im.fileSize);
        // Skips the header and copies only picture data. The exact size check before it keeps a
        // short file from being copied.
        if (ok) std::memcpy(im.dest, buf + 64, im.bytes);
        // The banner is written all the same, with this picture blank.
        if (!ok)
            std::fprintf(stderr, "%s: missing or not %u bytes; the save banner's %s is blank\n", im.name,
                         unsigned(im.fileSize),
                         im.dest == _MemCCard.Banner.bannerTexture ? "picture" : "icon");
        if (buf) MemFree(buf);
        all = all && ok;
    }
    // Stays unset if either picture failed, so a later call builds the banner again.
    _MemCCard.bBannerInitialized = all;
}

u8 MemCCheckBannerFile(void) {
    if (!_MemCCard.sHomePath[0] && NANDGetHomeDir(_MemCCard.sHomePath) != NAND_RESULT_OK) {
        _MemCCard.sHomePath[0] = 0;
        return 0;
    }
    char path[NAND_MAX_PATH + 16];
    BannerPath(path, sizeof path);
    NANDStatus status;
    // Tests only that a banner exists; its contents are compared in MemCBannerFileIsTheGames.
    return NANDGetStatus(path, &status) == NAND_RESULT_OK;
}

u8 MemCBannerFileIsTheGames(void) {
    // The comparison uses the banner held in memory, so MemCSetupBanner has to run first.
    if (!MemCCheckBannerFile()) return 0;
    char path[NAND_MAX_PATH + 16];
    BannerPath(path, sizeof path);
    NANDFileInfo info;
    if (NANDOpen(path, &info, NAND_ACCESS_READ) != NAND_RESULT_OK) return 0;
    // One byte past the banner's size tells a longer file.
    const u32 size = NAND_BANNER_SIZE_ONE_ICON;
    u8* buf = static_cast<u8*>(MemHAllocMem(1, size + 32, 0x20, 0));
    const s32 n = buf ? NANDRead(&info, buf, size + 32) : -1;
    NANDClose(&info);
    // The compare runs only when exactly size bytes were read, which also rules out a failed
    // allocation, where n is -1.
    const u8 same = n == static_cast<s32>(size) && std::memcmp(buf, &_MemCCard.Banner, size) == 0;
    if (buf) MemFree(buf);
    return same;
}

u8 MemCCreateBannerFile(void) {
    if (MemCCheckForSpace(MEMC_PORT_FLASH, NAND_BANNER_SIZE_ONE_ICON, 1) != 0) return 0;
    char tmp[NAND_MAX_PATH];
    // The banner is written under a temporary path and moved after a successful close, so a
    // partial file does not appear in the home directory.
    std::snprintf(tmp, sizeof tmp, "/tmp/%s", MEMC_BANNER_NAME);
    // A copy left by an earlier cut would stop the create.
    NANDDelete(tmp);
    if (NANDCreate(tmp, 0x30, 0) != NAND_RESULT_OK) return 0;
    NANDFileInfo info;
    if (NANDOpen(tmp, &info, NAND_ACCESS_WRITE) != NAND_RESULT_OK) return 0;
    s32 n = NANDWrite(&info, &_MemCCard.Banner, NAND_BANNER_SIZE_ONE_ICON);
    if (n != static_cast<s32>(NAND_BANNER_SIZE_ONE_ICON)) {
        NANDClose(&info);
        return 0;
    }
    if (NANDClose(&info) != NAND_RESULT_OK) return 0;
    if (_MemCCard.sHomePath[0] && NANDMove(tmp, _MemCCard.sHomePath) != NAND_RESULT_OK) return 0;
    // The counts and the flag change together, so free-space answers include the banner and
    // listings know to leave it out.
    _MemCCard.uNumFiles += 1;
    _MemCCard.uSpaceUsed += MEMC_BANNER_SPACE;
    _MemCCard.bBannerSaved = 1;
    return 1;
}

void MemCFormatCardType(MemCTypeE, char* buf, u32 len) {
    if (buf && len) std::snprintf(buf, len, "%s", MEMC_DEVICE_NAME);
}

void MemCFormatPort(MemCPortE, char* buf, u32 len) {
    // Each port gets the same name, and this is the device text the save messages insert.
    if (buf && len) std::snprintf(buf, len, "%s", MEMC_DEVICE_NAME);
}
