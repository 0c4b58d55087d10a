// Resource manager: the open-file list, per-resource states, synchronous,
// asynchronous and into-buffer loads, whole-file block loads, nested memory
// images, block-by-block decompression on the read thread and timed delivery.
#include "resourceP.h"

#include "DS.h"
#include "FileIO.h"
#include "GCmp.h"
#include "Mem.h"
#include "os.h"

#include <cstdio>
#include <cstring>

// Passed to the allocations of both the tables and the resources. ResSetMemFlags changes it for
// later allocations only.
u32 _Res_MemFlags = 0;
// While false, no file gets a cache mirror, and reads neither use nor fill one.
bool _Res_bCaching = false;

namespace {

constexpr u32 kBlockBufferSize = FILE_BLOCK_SIZE;
constexpr s32 kBlockReadPriority = 100;
// Finished timed loads that can wait for delivery at the same time. One more pushes out the
// oldest, which is then delivered ahead of its tick.
constexpr u32 kTimedFifoSize = 16;
// snprintf cuts a longer label to 31 characters and the terminator.
constexpr u32 kLabelSize = 32;

// One block-codec decompression fed 32 KB at a time as the disc delivers.
// Every job has its own codec state, and a block is consumed by its block
// callback before the read thread starts the next read (one disc read is in
// flight at a time), so jobs may interleave over the one shared buffer.
struct ResBlockJob_t {
    // In is refilled for each block that arrives, while Out spans the whole destination from the
    // start.
    GCmpBlock_t In;
    GCmpBlock_t Out;
    GCmpInfo_t* pJob;
    // Compressed bytes seen so far. When this reaches Stored, the block at hand is marked as the
    // last.
    u32 Received;
    u32 Stored;
    // The first failure stays here, and later blocks of the same read are then ignored.
    u32 Error;
    bool Done;
    s32 ReadBytes; // the transfer's completion, for synchronous loads
    u32 ReadError;
    void* pOwner; // the asynchronous record, if any
};

struct ResAsyncParm_t {
    // One record follows an asynchronous load from the request to its callback. _ResLoadResAsync
    // fills it in, _ResAsyncFinish settles the result on the read thread, and _ResDeliver frees
    // it.
    ResAsyncCallback_t pCallback;
    void* pUserData;
    ResResourceFile_t* pResFile;
    s32 ResIndex;
    u32 Size; // bytes read: the stored size
    u32 UncompSize;
    u8* pBuffer;
    u32 Heap;
    u8 CopyOnly;
    u8 LooseFile;
    u32 Offset;
    u8 bWriteCache;
    u8 bReadDone;
    u32 iReadError;
    // The tick from which the callback may run, set only for loads that go through the timed FIFO.
    u32 uDeliver;
    u32 CompType;
    u8* pStored; // compressed bytes of a whole-buffer codec
    // Set when the destination was allocated for this load; a failed read then frees it. A buffer
    // from the caller is left alone.
    bool bOwnsBuffer;
    // Remembers where the record came from, since it must go back to the pool or to the heap
    // accordingly.
    bool bPooled;
    bool bBlock;
    ResBlockJob_t Block;
};

bool _Res_bActive = false;
// Held through the public calls, also while they wait for a read. ResOpenRam and ResShutdown call
// other public functions with it held, so the same thread must be able to enter it again.
SysCriticalSection_t _Res_CS;
SysCriticalSection_t _ResCount_CS; // pending count, state bit 16, the pool and the timed FIFO
void* _Res_OpenList = nullptr;
DSNodeHPriv_t* _Res_AsyncPool = nullptr;
// The one landing place for the reads of all block-codec jobs, allocated by ResInit and released
// by ResShutdown.
u8* _Res_pBlockBuffer = nullptr;
// Loads queued and not yet finished. It drops only after the completion has run its callback or
// put the load into the FIFO.
u32 _Res_Pending = 0;
// Waits sleep here; every finished asynchronous load wakes them.
OSSemaphore _Res_ProgressSem;
// How many threads are asleep or about to sleep, so that the completion knows how many signals to
// give.
s32 _Res_Waiters = 0;
ResAsyncParm_t* _Res_TimedFifo[kTimedFifoSize];
u32 _Res_TimedGet = 0;
u32 _Res_TimedCount = 0;
// The clock of the timed loads, set by ResCallTimedAsync. While it is 0, finished loads are
// delivered at once.
u32 _Res_TimedTick = 0;

// Holds _Res_CS until the end of the scope, so early returns release it too. Copying is forbidden
// because a copy would leave the section twice.
struct ResLock {
    ResLock() { SysEnterCriticalSectionFunc(&_Res_CS); }
    ~ResLock() { SysExitCriticalSectionFunc(&_Res_CS); }
    ResLock(const ResLock&) = delete;
    ResLock& operator=(const ResLock&) = delete;
};

struct ResCountLock {
    // Meant for short stretches only: the read thread takes this section as well, so it must not
    // be held while sleeping or during a callback.
    ResCountLock() { SysEnterCriticalSectionFunc(&_ResCount_CS); }
    ~ResCountLock() { SysExitCriticalSectionFunc(&_ResCount_CS); }
    ResCountLock(const ResCountLock&) = delete;
    ResCountLock& operator=(const ResCountLock&) = delete;
};

// Open-file list ------------------------------------------------------------

s32 _ResSearchName(void* pElement, void* pData, void* pResult) {
    auto* f = static_cast<ResResourceFile_t*>(pElement);
    // The sign of the result steers the descent through the tree, so the comparison must order
    // names exactly as _ResInsertName does.
    s32 r = std::strcmp(f->Filename, static_cast<const char*>(pData));
    if (r == 0) *static_cast<ResResourceFile_t**>(pResult) = f;
    return r;
}

s32 _ResInsertName(void* pExisting, void* pNew) {
    // Two equal names would make two records that a lookup can't tell apart; the open functions
    // therefore search before they add.
    return std::strcmp(static_cast<ResResourceFile_t*>(pExisting)->Filename,
                       static_cast<ResResourceFile_t*>(pNew)->Filename);
}

ResResourceFile_t* _ResFind(const char* pName) {
    ResResourceFile_t* found = nullptr;
    // Returns null when the module has no list or no name is given, as well as when the name isn't
    // open.
    if (_Res_OpenList && pName)
        DSSearchList(_Res_OpenList, DS_NODE_ROOT, const_cast<char*>(pName), &found, _ResSearchName);
    return found;
}

// The record behind a handle, or null with the error set.
ResResourceFile_t* _ResCheckFile(void* pResFile) {
    if (!_Res_bActive) {
        _ResError(RES_ERROR_NOTACTIVE);
        return nullptr;
    }
    auto* f = static_cast<ResResourceFile_t*>(pResFile);
    // A handle is accepted only when looking up its name in the list leads back to the same
    // record. A record still being opened isn't listed yet and is refused.
    if (!f || !f->Filename || _ResFind(f->Filename) != f) {
        _ResError(RES_ERROR_BADFILE);
        return nullptr;
    }
    return f;
}

ResResourceFile_t* _ResCheck(void* pResFile, s32 index) {
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    // Valid indices run from 0 to NumResources - 1, so a file without resources refuses every
    // index.
    if (f && (index < 0 || u32(index) >= f->FileInfo.NumResources)) {
        _ResError(RES_ERROR_BADINDEX);
        return nullptr;
    }
    return f;
}

char* _ResCopyName(const char* pName) {
    // The record keeps its own copy, because the caller's string need not outlive the open call.
    // _ResDropRecord frees it.
    size_t len = std::strlen(pName);
    char* copy = static_cast<char*>(MemHAllocMem(MEM_HEAP_LO, u32(len + 1), _Res_MemFlags, 0));
    if (copy) std::memcpy(copy, pName, len + 1);
    return copy;
}

// Waiting -------------------------------------------------------------------

void _ResWakeWaiters() {
    // Raises the semaphore until there is a signal for each waiter. All of them wake, although
    // only some may find their own load done; the others test again and sleep. The count lock must
    // be held.
    while (OSGetSemaphoreCount(&_Res_ProgressSem) < _Res_Waiters)
        OSSignalSemaphore(&_Res_ProgressSem);
}

// Sleeps until `busy` (checked under the count lock) turns false.
template <typename Busy> void _ResWaitWhile(Busy busy) {
    for (;;) {
        bool wait;
        {
            // The test and the waiter count form one step. A load that finishes right after the
            // lock is released already sees this waiter and signals, and the semaphore keeps the
            // signal until the wait begins, so no wake-up is lost.
            ResCountLock lock;
            wait = busy();
            if (wait) _Res_Waiters++;
        }
        if (!wait) return;
        SysReleaseTimeFunc(); // services reset, power and disc errors
        OSWaitSemaphore(&_Res_ProgressSem);
        ResCountLock lock;
        // Waking proves only that some load has finished, so the loop goes back to the test.
        _Res_Waiters--;
    }
}

void _ResWaitResource(ResResourceFile_t* f, s32 index) {
    // Callers may hold _Res_CS here, because the completion clears this bit without taking that
    // lock.
    _ResWaitWhile([f, index] { return (f->ResourceFlags[index] & RES_STATE_LOADING) != 0; });
}

void _ResWaitFile(ResResourceFile_t* f) {
    // Waits for one resource after another. _Res_CS must be held, or a new load could begin on a
    // resource already passed.
    for (u32 i = 0; i < f->FileInfo.NumResources; i++)
        _ResWaitResource(f, s32(i));
}

u8 _ResFlags(ResResourceFile_t* f, s32 index) {
    // The read thread changes state bytes too, so a single read goes through the count lock.
    ResCountLock lock;
    return f->ResourceFlags[index];
}

void _ResSetFlags(ResResourceFile_t* f, s32 index, u8 flags) {
    ResCountLock lock;
    f->ResourceFlags[index] = flags;
}

// States --------------------------------------------------------------------

void* _ResHandOut(ResResourceFile_t* f, s32 index) {
    // The resource must be loaded. Handing it out again returns the same pointer and counts
    // nothing, so LockCount is the number of block resources in use and not the number of calls.
    u8 flags = f->ResourceFlags[index];
    if (!(flags & RES_STATE_HANDEDOUT)) {
        if (flags & RES_STATE_INBLOCK) {
            f->Load.LockCount++;
            // A block resource has no pointer until its first hand-out; it is then worked out from
            // the block's offset table.
            f->ResourceData[index] = f->Load.BlockData + f->Load.pBlockOffset[index];
        }
        _ResSetFlags(f, index, flags | RES_STATE_HANDEDOUT);
    }
    return f->ResourceData[index];
}

// Undoes a hand-out: the resource stays loaded.
void _ResTakeBack(ResResourceFile_t* f, s32 index) {
    u8 flags = f->ResourceFlags[index];
    if (!(flags & RES_STATE_HANDEDOUT)) return;
    if (flags & RES_STATE_INBLOCK) {
        f->Load.LockCount--;
        // The pointer is cleared so that the next hand-out derives it from the block again. A
        // resource with its own allocation keeps its pointer, as nothing else remembers it.
        f->ResourceData[index] = nullptr;
    }
    _ResSetFlags(f, index, flags & ~RES_STATE_HANDEDOUT);
}

void _ResRelease(ResResourceFile_t* f, s32 index) {
    u8 flags = f->ResourceFlags[index];
    if (!(flags & RES_STATE_LOADED)) return;
    // Only an allocation of the resource's own is freed. Bytes inside an image belong to the
    // image, a part of a block is merely taken back, and a buffer supplied by the caller lacks the
    // owned bit and stays untouched.
    if ((flags & RES_STATE_OWNED) && !(flags & RES_STATE_INPLACE)) {
        if (flags & RES_STATE_INBLOCK)
            _ResTakeBack(f, index);
        else
            MemFree(f->ResourceData[index]);
    }
    f->ResourceData[index] = nullptr;
    // A block resource also becomes unloaded, though its bytes remain in the block.
    // _ResGetResourceBuffer can hand them out again without a read.
    _ResSetFlags(f, index, 0);
}

u8* _ResImagePlace(ResResourceFile_t* f, const ResDirInfo_t& d) {
    // The offset counts from the data chunk's header, so the header's size must not be added.
    return f->Load.Data + f->FileInfo.DataOffset + d.Offset;
}

// Reading and decompressing -------------------------------------------------

struct ResSyncRead_t {
    s32 Bytes;
    u32 Error;
};

void _ResSyncReadDone(s32 bytes, u32 error, void* pUserData) {
    // Runs when the transfer completes and fills the record on the stack of _ResReadAt, which is
    // waiting for it.
    auto* r = static_cast<ResSyncRead_t*>(pUserData);
    r->Bytes = bytes;
    r->Error = error;
}

// Seeks and queues as one step, so no other transfer on the stream slips in.
u32 _ResQueueRead(s32 stream, u32 offset, void* pBuffer, u32 size, s32 priority, FileCallback_t done,
                  void* pUserData, FileBlockCallback_t block) {
    FileLockAsyncRequestList();
    // FileSeek takes a signed offset, so a position above 0x7FFFFFFF is refused here and not
    // passed on as a negative number.
    u32 err = offset > 0x7FFFFFFF ? FILE_ERROR_SEEK : FileSeek(stream, s32(offset), 0);
    if (!err) {
        // With a block callback the data arrives in pieces that reuse one buffer of
        // kBlockBufferSize; without one, pBuffer must hold the whole size.
        FileRequest_t* r = block ? FileReadAsyncCyclic(stream, pBuffer, s32(size), priority, done, pUserData,
                                                       block, s32(kBlockBufferSize))
                                 : FileReadAsync(stream, pBuffer, s32(size), priority, done, pUserData);
        // A refused request must not look like success, so an error is supplied even when none was
        // recorded.
        if (!r) err = SysGetLastError() ? SysGetLastError() : FILE_ERROR_READ;
    }
    FileUnlockAsyncRequestList();
    return err ? _ResError(err) : 0;
}

// Names the resource being unpacked: tag "RLR", index 7 and file "menu" give "RLR7:menu". Without
// a name the file number takes its place.
void _ResLabel(char* label, const char* tag, ResResourceFile_t* f, s32 index) {
    if (f->Filename)
        std::snprintf(label, kLabelSize, "%s%i:%s", tag, index, f->Filename);
    else
        std::snprintf(label, kLabelSize, "%s:%i:%i", tag, index, f->FileID);
    GCmpSetLabel(label);
}

// Decompresses a whole stored resource; the output must come out exactly.
u32 _ResDecompress(u32 codec, const u8* pSrc, u32 stored, u8* pDest, u32 size) {
    // The size of the output block is its capacity going in and the number of bytes produced
    // coming out.
    GCmpBlock_t in{};
    GCmpBlock_t out{};
    in.pData = const_cast<u8*>(pSrc);
    in.Size = stored;
    out.pData = pDest;
    out.Size = size;
    u32 err = GCmpDecompress(codec, &in, &out);
    // The label is taken away as soon as the codec is done, before the local array in which a
    // caller built it goes out of scope.
    GCmpSetLabel(nullptr);
    // A result shorter than the directory's size is treated as damage, even if the codec was
    // content.
    if (!err && out.Size != size) err = GCMP_ERR_CORRUPT;
    return err ? _ResError(err) : 0;
}

u32 _ResBlockJobStart(ResBlockJob_t* j, u32 codec, u8* pDest, u32 size, u32 stored, void* pOwner) {
    *j = ResBlockJob_t{};
    // The codec job works through the addresses of In and Out inside this record, so the record
    // must not move or go away before _ResBlockJobStop.
    j->Out.pData = pDest;
    j->Out.Size = size;
    j->Out.IsLast = 1; // the whole output is at hand: no window needed
    j->Stored = stored;
    j->pOwner = pOwner;
    j->pJob = GCmpBlockStart(codec, GCMP_DECOMPRESS, &j->In, &j->Out);
    // The return value must be nonzero without a job, so a missing error code is replaced.
    if (!j->pJob) return _ResError(SysGetLastError() ? SysGetLastError() : RES_ERROR_NOMEMORY);
    return 0;
}

// Block callback of a block-codec read (on the read thread).
void _ResBlockCallback(s32 bytes, char* pBuffer, u32 error, void* pUserData) {
    auto* j = static_cast<ResBlockJob_t*>(pUserData);
    // After the end or a failure the transfer still delivers its remaining blocks; they are
    // dropped.
    if (j->Done || j->Error) return;
    if (error || bytes < 0) {
        j->Error = error ? error : FILE_ERROR_READ;
        return;
    }
    // For 70000 stored bytes the blocks are 32768, 32768 and 4464 long. Received reaches 70000
    // with the third, and only that one is marked as last.
    j->Received += u32(bytes);
    j->In.pData = reinterpret_cast<u8*>(pBuffer);
    j->In.Size = u32(bytes);
    // Each block starts at the front of the same buffer, so the read cursor goes back to 0.
    j->In.Cursor = 0;
    j->In.IsLast = j->Received >= j->Stored;
    GCmpState_t state;
    // The codec may need several steps for one block. It must be driven until it asks for input or
    // ends, because the next read overwrites this buffer.
    do {
        state = GCmpBlockProcess(j->pJob);
    } while (state == GCMP_STATE_CONTINUE);
    switch (state) {
    case GCMP_STATE_FINISHED:
        j->Done = true;
        // The codec reached its end mark too early: the output isn't full.
        if (j->Out.Cursor != j->Out.Size) j->Error = GCMP_ERR_CORRUPT;
        break;
    case GCMP_STATE_NEEDINPUT:
        // The codec wants more, but all stored bytes have been given to it, so the stream is cut
        // short.
        if (j->In.IsLast) j->Error = GCMP_ERR_CORRUPT;
        break;
    case GCMP_STATE_ERROR:
        j->Error = SysGetLastError() ? SysGetLastError() : GCMP_ERR_CORRUPT;
        break;
    default:
        // The output was given whole, so a codec that stops for any other reason can't go on: the
        // stream holds more than the directory's size.
        j->Error = GCMP_ERR_OUTPUTFULL;
        break;
    }
}

// Ends the job; the transfer's own error comes first.
u32 _ResBlockJobStop(ResBlockJob_t* j, u32 readError) {
    // A stream that merely ran out, with neither an error nor an end, still counts as corrupt. The
    // codec state is released in all cases.
    u32 err = readError ? readError : j->Error ? j->Error : j->Done ? 0u : u32(GCMP_ERR_CORRUPT);
    GCmpBlockStop(j->pJob);
    j->pJob = nullptr;
    return err;
}

void _ResBlockSyncDone(s32 bytes, u32 error, void* pUserData) {
    // Only notes the outcome; _ResReadBlockCodec judges it after the wait.
    auto* j = static_cast<ResBlockJob_t*>(pUserData);
    j->ReadBytes = bytes;
    j->ReadError = error;
}

u32 _ResReadBlockCodec(s32 stream, u32 offset, const ResDirInfo_t& d, u8* pDest) {
    // The job lies on this stack while the read thread works on it, so the function must not
    // return before the stream has finished.
    ResBlockJob_t job;
    if (u32 err = _ResBlockJobStart(&job, d.CompType, pDest, d.Size, d.Stored, nullptr)) return err;
    u32 err = _ResQueueRead(stream, offset, _Res_pBlockBuffer, d.Stored, kBlockReadPriority,
                            _ResBlockSyncDone, &job, _ResBlockCallback);
    if (!err) {
        FileAsyncWaitStream(stream);
        // The transfer's error comes first, then a short transfer. Errors of the codec are added
        // by _ResBlockJobStop.
        err = job.ReadError ? job.ReadError : job.ReadBytes < s32(d.Stored) ? FILE_ERROR_READ : 0u;
    }
    // Also reached when the read couldn't be queued, since the codec job was already started.
    err = _ResBlockJobStop(&job, err);
    return err ? _ResError(err) : 0;
}

// Where resource index of a disc file is read from: the file, or a place the
// quickload index or the cache names.
void _ResSource(ResResourceFile_t* f, s32 index, const ResDirInfo_t& d, s32* pStream, u32* pOffset,
                bool* pFromCache) {
    *pStream = f->FileID;
    *pOffset = f->FileInfo.DataOffset + d.Offset;
    *pFromCache = false;
    s32 stream;
    u32 offset;
    // The quickload index is asked first and gives both stream and offset. The cache changes only
    // the stream: a cached resource is read at the offset it has in the file itself.
    if (ResQuickloadIsInFile(RES_QUICKLOAD_RESOURCE, f->Filename, index, &stream, &offset)) {
        *pStream = stream;
        *pOffset = offset;
    } else if (_Res_bCaching && f->pCacheInfo && f->pCacheInfo[index] && f->CacheFileID >= 0) {
        *pStream = f->CacheFileID;
        *pFromCache = true;
    }
}

// A compressed resource must name a codec that decodes and claim no more
// bytes than its stored ones can produce; otherwise the file is damaged. This
// runs before the claim sizes any allocation. Only a HUFF stream's header can
// raise the bound (its one-symbol form), so on the disc that is the only one
// read, and only when the claim needs it.
u32 _ResCheckClaim(ResResourceFile_t* f, s32 index, const ResDirInfo_t& d) {
    // A plain resource has no separate claim; its sizes were compared when the file was opened.
    if (d.CompType == GCMP_NONE) return 0;
    const GCmpType_t* t = GCmpGetType(d.CompType);
    if (!t || !t->DecProcess) return _ResError(RES_ERROR_BADFILE);
    // The zeros stand in for the header of a stream whose start isn't read.
    u8 head[6] = {};
    const u8* stream = head;
    if (f->Load.Type == RES_LOADTYPE_RAM) {
        stream = _ResImagePlace(f, d);
    } else if (d.CompType == GCMP_HUFFMAN && d.Stored >= sizeof(head) && d.Size > u64(d.Stored) * 8) {
        s32 source;
        u32 offset;
        bool fromCache;
        _ResSource(f, index, d, &source, &offset, &fromCache);
        if (u32 err = _ResReadAt(source, offset, head, sizeof(head))) return err;
    }
    if (d.Size > GCmpMaxDecodedSize(d.CompType, stream, d.Stored)) return _ResError(RES_ERROR_BADFILE);
    return 0;
}

// Loads resource index into pDest. *ppResult becomes where the bytes are (an
// image's compressed resource loaded in place gets an allocation of its own)
// and *pInPlace whether they lie inside the image.
u32 _ResLoadRes(ResResourceFile_t* f, s32 index, u8* pDest, u32 heap, u8** ppResult, bool* pInPlace) {
    ResDirInfo_t d;
    _ResGetDirInfo(f, index, &d);
    *ppResult = pDest;
    *pInPlace = false;
    char label[kLabelSize];
    if (f->Load.Type == RES_LOADTYPE_RAM) {
        u8* src = _ResImagePlace(f, d);
        if (d.CompType == GCMP_NONE) {
            // An uncompressed resource of an image can be used where it lies, so loading it in
            // place costs neither memory nor a copy.
            if (pDest == src)
                *pInPlace = true;
            else
                std::memcpy(pDest, src, d.Stored);
            return 0;
        }
        u8* out = pDest;
        // Unpacking over its own source would destroy it, so the output moves to a new block. The
        // claim is checked here because _ResGetResourceBuffer returns the image's place without
        // checking it.
        if (pDest == src) {
            if (u32 err = _ResCheckClaim(f, index, d)) return err;
            out = static_cast<u8*>(MemHAllocMem(heap, d.Size ? d.Size : 1, _Res_MemFlags, 0));
            if (!out) return _ResError(RES_ERROR_NOMEMORY);
        }
        std::snprintf(label, sizeof(label), "RLR-%i-%i", index, f->FileID);
        GCmpSetLabel(label);
        u32 err = _ResDecompress(d.CompType, src, d.Stored, out, d.Size);
        // Frees only a block made in this function; a destination passed in stays with the caller.
        if (err && out != pDest) MemFree(out);
        if (!err) *ppResult = out;
        return err;
    }
    s32 stream;
    u32 offset;
    bool fromCache;
    _ResSource(f, index, d, &stream, &offset, &fromCache);
    if (d.CompType == GCMP_NONE) {
        if (u32 err = _ResReadAt(stream, offset, pDest, d.Stored)) return err;
    } else if (GCmpIsBlockCodec(d.CompType)) {
        if (u32 err = _ResReadBlockCodec(stream, offset, d, pDest)) return err;
        fromCache = true; // the stored bytes are gone: nothing to mirror
    } else {
        // A whole-buffer codec needs all stored bytes at once, so they are read into a temporary
        // block beside the destination.
        u8* stored = static_cast<u8*>(_ResAllocTable(d.Stored, _ResOtherEndFlags(_Res_MemFlags)));
        if (!stored) return _ResError(RES_ERROR_NOMEMORY);
        u32 err = _ResReadAt(stream, offset, stored, d.Stored);
        if (!err) {
            // The cache receives the bytes as they were stored, before unpacking, so that a later
            // read from it goes through the same decompression.
            if (_Res_bCaching && !fromCache) ResCacheWrite(f, index, offset, stored, d.Stored);
            _ResLabel(label, "RLR", f, index);
            err = _ResDecompress(d.CompType, stored, d.Stored, pDest, d.Size);
        }
        MemFree(stored);
        return err;
    }
    // Reached by plain resources, for which the destination holds exactly the stored bytes.
    if (_Res_bCaching && !fromCache) ResCacheWrite(f, index, offset, pDest, d.Stored);
    return 0;
}

// A destination for an unloaded resource. A block resource is handed out of
// the block at once (*pDone).
u8* _ResGetResourceBuffer(ResResourceFile_t* f, s32 index, u32 heap, bool* pAllocated, bool* pDone) {
    *pAllocated = false;
    *pDone = false;
    // The block serves only requests for its own heap; for another heap the resource gets an
    // allocation and a read of its own. This applies to resources unloaded singly while the block
    // stayed.
    if (f->Load.Type == RES_LOADTYPE_BLOCK && f->Load.BlockData && f->Load.Heap == heap) {
        _ResSetFlags(f, index, RES_STATE_OWNED | RES_STATE_LOADED | RES_STATE_INBLOCK);
        *pDone = true;
        return static_cast<u8*>(_ResHandOut(f, index));
    }
    ResDirInfo_t d;
    _ResGetDirInfo(f, index, &d);
    // The place inside the image serves as the destination, and _ResLoadRes recognises the load in
    // place by it. pAllocated stays false, so nobody frees it.
    if (f->Load.Type == RES_LOADTYPE_RAM) return _ResImagePlace(f, d);
    if (_ResCheckClaim(f, index, d)) return nullptr;
    // An empty resource gets one byte, so that null keeps meaning failure.
    u8* p = static_cast<u8*>(MemHAllocMem(heap, d.Size ? d.Size : 1, _Res_MemFlags, 0));
    if (!p) _ResError(RES_ERROR_NOMEMORY);
    *pAllocated = p != nullptr;
    return p;
}

// Asynchronous loads ----------------------------------------------------------

ResAsyncParm_t* _ResNewAsyncParm() {
    ResAsyncParm_t* p = nullptr;
    bool pooled = false;
    {
        // The read thread returns records to the pool, so taking one needs the count lock.
        ResCountLock lock;
        if (_Res_AsyncPool) {
            p = static_cast<ResAsyncParm_t*>(DSNewNode(_Res_AsyncPool));
            // Set even when the pool gave nothing: with a pool in use, a failed request fails the
            // load and doesn't turn to the heap.
            pooled = true;
        }
    }
    if (!pooled) p = static_cast<ResAsyncParm_t*>(MemHAllocMem(MEM_HEAP_LO, sizeof(ResAsyncParm_t), 0, 0));
    if (!p) return nullptr;
    *p = ResAsyncParm_t{};
    // Must follow the clearing of the record, which would wipe it.
    p->bPooled = pooled;
    return p;
}

void _ResFreeAsyncParm(ResAsyncParm_t* p) {
    if (p->bPooled) {
        ResCountLock lock;
        DSDelNode(_Res_AsyncPool, p);
    } else {
        MemFree(p);
    }
}

void _ResDeliver(ResAsyncParm_t* p) {
    // A failed load passes null, even though the record still holds the old address. The callback
    // runs without the count lock, so it may call back into the manager's counters, and the record
    // is freed only after it returns.
    if (p->pCallback)
        p->pCallback(p->pResFile, p->ResIndex, p->iReadError ? nullptr : p->pBuffer, p->iReadError,
                     p->pUserData);
    _ResFreeAsyncParm(p);
}

// Takes the timed loads now due (all of them with `all`), in FIFO order.
u32 _ResTakeDue(ResAsyncParm_t** out, bool all, const ResResourceFile_t* pOnly) {
    ResCountLock lock;
    // With pOnly all loads of that file are taken, whatever their tick. Otherwise, at tick 50,
    // loads due at 40, 60 and 50 give 40 and 50 to `out`, and 60 stays. `out` needs room for
    // kTimedFifoSize entries.
    u32 n = 0;
    u32 kept = 0;
    ResAsyncParm_t* keep[kTimedFifoSize];
    for (u32 k = 0; k < _Res_TimedCount; k++) {
        ResAsyncParm_t* p = _Res_TimedFifo[(_Res_TimedGet + k) % kTimedFifoSize];
        bool due = pOnly ? p->pResFile == pOnly : all || p->uDeliver <= _Res_TimedTick;
        if (due)
            out[n++] = p;
        else
            keep[kept++] = p;
    }
    // What stays is packed to the front in its old order, so the ring starts again at 0.
    for (u32 k = 0; k < kept; k++)
        _Res_TimedFifo[k] = keep[k];
    _Res_TimedGet = 0;
    _Res_TimedCount = kept;
    return n;
}

void _ResDeliverDue(bool all, const ResResourceFile_t* pOnly = nullptr) {
    // The loads are first taken out under the lock and then delivered without it, so a callback
    // that causes new entries in the FIFO can't disturb this loop.
    ResAsyncParm_t* due[kTimedFifoSize];
    u32 n = _ResTakeDue(due, all, pOnly);
    for (u32 k = 0; k < n; k++)
        _ResDeliver(due[k]);
}

u32 _ResTimedDelay(const ResResourceFile_t* f, u32 size) {
    // This also catches an empty or reversed size range, which would otherwise lead to a division
    // by zero or a negative divisor below.
    if (size <= f->uTimedMinSize || f->uTimedMaxSize <= f->uTimedMinSize) return f->uTimedMinTick;
    if (size >= f->uTimedMaxSize) return f->uTimedMaxTick;
    // Linear between the two ends: with 1000 bytes at 10 ticks and 5000 bytes at 50, a load of
    // 2000 waits 10 + 40 * 1000 / 4000 = 20 ticks. The signed span allows the larger size to have
    // the shorter delay.
    s64 span = s64(f->uTimedMaxTick) - s64(f->uTimedMinTick);
    return u32(s64(f->uTimedMinTick) +
               span * s64(size - f->uTimedMinSize) / s64(f->uTimedMaxSize - f->uTimedMinSize));
}

// Completion of an asynchronous load, on the read thread, without _Res_CS:
// bit 16 keeps the main thread off this resource until it is cleared here.
void _ResAsyncFinish(ResAsyncParm_t* p, s32 bytes, u32 error) {
    u32 err = error;
    // A transfer that ended early without an error is a failure too.
    if (!err && bytes < s32(p->Size)) err = FILE_ERROR_READ;
    if (p->bBlock) {
        // The block codec did its work while the data came in, so only its verdict is left to
        // collect.
        err = _ResBlockJobStop(&p->Block, err);
    } else if (p->pStored) {
        // A whole-buffer codec starts only now that all stored bytes are here. They are freed
        // whether or not it succeeds.
        if (!err) {
            GCmpSetLabel("RESOURCE.LIB");
            err = _ResDecompress(p->CompType, p->pStored, p->Size, p->pBuffer, p->UncompSize);
        }
        MemFree(p->pStored);
        p->pStored = nullptr;
    }
    p->iReadError = err;
    p->bReadDone = 1;
    // The destination goes before the state changes, while the loading bit still keeps others off
    // the resource.
    if (err && p->bOwnsBuffer) MemFree(p->pBuffer);
    ResResourceFile_t* f = p->pResFile;
    const s32 i = p->ResIndex;
    bool timed = false;
    ResAsyncParm_t* oldest = nullptr;
    {
        ResCountLock lock;
        if (!p->CopyOnly) {
            f->ResourceData[i] = err ? nullptr : p->pBuffer;
            // The owned bit set at the start must survive, so the new bits are added to it. On
            // failure the resource returns to not loaded.
            f->ResourceFlags[i] = err ? 0 : u8(f->ResourceFlags[i] | RES_STATE_LOADED | RES_STATE_HANDEDOUT);
        }
        f->ResourceFlags[i] &= u8(~RES_STATE_LOADING);
        // Timing needs both a delay set on the file and a running clock; otherwise the callback
        // follows directly.
        if (f->uTimedMinTick && _Res_TimedTick) {
            timed = true;
            p->uDeliver = _Res_TimedTick + _ResTimedDelay(f, p->Size);
            // A full FIFO gives up its oldest entry to make room, so no finished load is lost. It
            // is delivered below, once the lock is released.
            if (_Res_TimedCount == kTimedFifoSize) {
                oldest = _Res_TimedFifo[_Res_TimedGet];
                _Res_TimedGet = (_Res_TimedGet + 1) % kTimedFifoSize;
                _Res_TimedCount--;
            }
            // The ring wraps: with the first entry at 14 and 5 waiting, the new one goes to slot
            // 19 % 16 = 3.
            _Res_TimedFifo[(_Res_TimedGet + _Res_TimedCount) % kTimedFifoSize] = p;
            _Res_TimedCount++;
        }
    }
    if (oldest) _ResDeliver(oldest);
    if (!timed) _ResDeliver(p);
    ResCountLock lock;
    // Counted down after the delivery, so when ResSync(0) sees zero, the untimed callbacks have
    // already run.
    _Res_Pending--;
    _ResWakeWaiters();
}

void _ResAsyncCallbackFunc(s32 bytes, u32 error, void* pUserData) {
    _ResAsyncFinish(static_cast<ResAsyncParm_t*>(pUserData), bytes, error);
}

void _ResAsyncBlockDone(s32 bytes, u32 error, void* pUserData) {
    // The transfer of a block codec carries the job as its user data, so the record is reached
    // through the job's owner.
    auto* j = static_cast<ResBlockJob_t*>(pUserData);
    _ResAsyncFinish(static_cast<ResAsyncParm_t*>(j->pOwner), bytes, error);
}

// Starts the read of resource index into pDest. On failure nothing is left
// queued or counted, and the caller undoes the state.
u32 _ResLoadResAsync(ResResourceFile_t* f, s32 index, u8* pDest, bool owned, u32 heap, s32 priority,
                     ResAsyncCallback_t callback, void* pUserData) {
    // On success the record belongs to the completion, which may already have freed it when this
    // function returns. Nothing here may touch it after the read is queued.
    ResAsyncParm_t* p = _ResNewAsyncParm();
    if (!p) return _ResError(RES_ERROR_NOMEMORY);
    ResDirInfo_t d;
    _ResGetDirInfo(f, index, &d);
    p->pCallback = callback;
    p->pUserData = pUserData;
    p->pResFile = f;
    p->ResIndex = index;
    p->Size = d.Stored;
    p->UncompSize = d.Size;
    p->pBuffer = pDest;
    p->Heap = heap;
    p->CompType = d.CompType;
    p->bOwnsBuffer = owned;
    s32 stream;
    bool fromCache;
    _ResSource(f, index, d, &stream, &p->Offset, &fromCache);
    u32 err = 0;
    p->bBlock = d.CompType != GCMP_NONE && GCmpIsBlockCodec(d.CompType);
    if (p->bBlock) {
        // The job sits inside the record, so it lives as long as the transfer needs it.
        err = _ResBlockJobStart(&p->Block, d.CompType, pDest, d.Size, d.Stored, p);
    } else if (d.CompType != GCMP_NONE) {
        // The stored bytes get their own block: read into the destination
        // they could overrun it when they are larger than the result.
        p->pStored = static_cast<u8*>(_ResAllocTable(d.Stored, _ResOtherEndFlags(_Res_MemFlags)));
        if (!p->pStored) err = _ResError(RES_ERROR_NOMEMORY);
    }
    if (!err) {
        ResCountLock lock;
        // Counted before queuing, because the read may finish at once and its completion subtracts
        // one.
        _Res_Pending++;
    }
    if (!err) {
        err = p->bBlock ? _ResQueueRead(stream, p->Offset, _Res_pBlockBuffer, d.Stored, priority,
                                        _ResAsyncBlockDone, &p->Block, _ResBlockCallback)
                        : _ResQueueRead(stream, p->Offset, p->pStored ? p->pStored : pDest, d.Stored,
                                        priority, _ResAsyncCallbackFunc, p, nullptr);
        if (err) {
            ResCountLock lock;
            _Res_Pending--;
        }
    }
    if (err) {
        // The codec job may have been started before the failure, so it is stopped here; if
        // starting it was what failed, there is none.
        if (p->bBlock && p->Block.pJob) GCmpBlockStop(p->Block.pJob);
        MemFree(p->pStored);
        _ResFreeAsyncParm(p);
        return _ResError(err);
    }
    return 0;
}

// The shared start of the asynchronous loads, after the loaded case.
void* _ResStartAsync(ResResourceFile_t* f, s32 index, u8* pDest, bool owned, u32 heap, s32 priority,
                     ResAsyncCallback_t callback, void* pUserData) {
    u32 err = 0;
    if (f->Load.Type == RES_LOADTYPE_RAM) {
        // An image has no stream to read from: its load is done at once.
        u8* result;
        bool inPlace;
        err = _ResLoadRes(f, index, pDest, heap, &result, &inPlace);
        if (!err) {
            // For an image the callback runs inside this call, before the function returns and
            // with the caller's lock still held.
            f->ResourceData[index] = result;
            u8 state = RES_STATE_LOADED | RES_STATE_HANDEDOUT;
            // A load in place is marked owned and in place together, which makes _ResRelease leave
            // the bytes alone. A copy into the caller's own buffer gets neither bit.
            if (owned || result != pDest || inPlace) state |= RES_STATE_OWNED;
            if (inPlace) state |= RES_STATE_INPLACE;
            _ResSetFlags(f, index, state);
            if (callback) callback(f, index, result, 0, pUserData);
            SysSetLastErrorFunc(0);
            return result;
        }
    } else {
        // The state must be set before the read is queued: the completion builds on these bits and
        // clears the loading bit.
        _ResSetFlags(f, index, u8((owned ? RES_STATE_OWNED : 0) | RES_STATE_LOADING));
        err = _ResLoadResAsync(f, index, pDest, owned, heap, priority, callback, pUserData);
        if (!err) {
            SysSetLastErrorFunc(0);
            // The address is returned while the data is still on its way; the contents are valid
            // only once the callback reports success.
            return pDest;
        }
        _ResSetFlags(f, index, 0);
    }
    if (owned) MemFree(pDest);
    // Whoever waits for the callback hears of the failure too.
    if (callback) callback(f, index, nullptr, err, pUserData);
    // The error is set again because the callback may have changed it.
    _ResError(err);
    return nullptr;
}

// Whole-file block loads --------------------------------------------------------

void _ResFreeBlock(ResResourceFile_t* f) {
    // Pointers handed out from the block become invalid here, so the states must be reset along
    // with it. Load.Type is left as it is; callers tell by BlockData whether there is a block.
    MemFree(f->Load.pBlockOffset);
    MemFree(f->Load.BlockData);
    f->Load.pBlockOffset = nullptr;
    f->Load.BlockData = nullptr;
    f->Load.Heap = 0;
    f->Load.LockCount = 0;
    f->Load.BlockSize = 0;
}

// Reads the data chunk into one block and, for a compressed file, unpacks it
// in place from the last resource down. Each resource's block offset is kept
// at or above its offset in the chunk, so no write reaches a source not yet
// used; and the block holds at least the whole chunk it is read into.
u32 _ResBlockLoad(ResResourceFile_t* f, u32 heap) {
    // An earlier block goes first, so the two never take up memory together.
    _ResFreeBlock(f);
    const ResInfoT& info = f->FileInfo;
    const u32 n = info.NumResources;
    u32* offsets = static_cast<u32*>(MemHAllocMem(heap, n ? n * 4 : 4, _Res_MemFlags, 0));
    if (!offsets) return _ResError(RES_ERROR_NOMEMORY);
    u64 blockSize = info.DataSize;
    u64 next = 0;
    for (u32 i = 0; i < n; i++) {
        ResDirInfo_t d;
        _ResGetDirInfo(f, s32(i), &d);
        // Without compression the resources are used where the chunk has them, and the block is
        // the chunk itself.
        if (!info.bAllowCompression) {
            offsets[i] = d.Offset;
            continue;
        }
        if (u32 err = _ResCheckClaim(f, s32(i), d)) {
            MemFree(offsets);
            return err;
        }
        // Example with alignment 32: resources at 32 and 64 unpack to 100 and 40 bytes. The first
        // stays at 32 and ends at 32 + 128 = 160, so the second moves to 160 and the block must
        // reach 224. Unpacking the second first frees its source at 64, which the first then
        // overwrites.
        u64 at = i == 0 || next < d.Offset ? u64(d.Offset) : next;
        offsets[i] = u32(at);
        next = at + _ResRoundUp(d.Size, info.Align);
        if (next > blockSize) blockSize = next;
        // Sizes are summed in 64 bits and limited here, so the casts to 32 bits lose nothing.
        if (blockSize > 0x7FFFFFFF) {
            MemFree(offsets);
            return _ResError(RES_ERROR_NOMEMORY);
        }
    }
    u8* block = static_cast<u8*>(MemHAllocMem(heap, u32(blockSize), _Res_MemFlags, 0));
    if (!block) {
        MemFree(offsets);
        return _ResError(RES_ERROR_NOMEMORY);
    }
    s32 stream = f->FileID;
    u32 offset = info.DataOffset;
    s32 placedStream;
    u32 placedOffset;
    // Index -1 asks for the data chunk as a whole; the index may hold it in another stream.
    if (ResQuickloadIsInFile(RES_QUICKLOAD_DATA, f->Filename, -1, &placedStream, &placedOffset)) {
        stream = placedStream;
        offset = placedOffset;
    }
    u32 err = _ResReadAt(stream, offset, block, info.DataSize);
    char label[kLabelSize];
    for (u32 k = n; !err && info.bAllowCompression && k-- > 0;) {
        ResDirInfo_t d;
        _ResGetDirInfo(f, s32(k), &d);
        if (d.CompType == GCMP_NONE) {
            // Source and target may overlap, as a resource often moves by less than its own
            // length.
            std::memmove(block + offsets[k], block + d.Offset, d.Stored);
            continue;
        }
        u8* stored = static_cast<u8*>(_ResAllocTable(d.Stored, _ResOtherEndFlags(_Res_MemFlags)));
        if (!stored) {
            err = _ResError(RES_ERROR_NOMEMORY);
            break;
        }
        // The stored bytes are copied out first, because the unpacked result may cover them while
        // the codec is still reading.
        std::memcpy(stored, block + d.Offset, d.Stored);
        _ResLabel(label, "RLA", f, s32(k));
        err = _ResDecompress(d.CompType, stored, d.Stored, block + offsets[k], d.Size);
        MemFree(stored);
    }
    if (err) {
        MemFree(block);
        MemFree(offsets);
        return _ResError(err);
    }
    // The record changes only after everything has succeeded; a failed load leaves it without a
    // block.
    f->Load.Type = RES_LOADTYPE_BLOCK;
    f->Load.Heap = heap;
    f->Load.LockCount = 0;
    f->Load.BlockData = block;
    f->Load.BlockSize = u32(blockSize);
    f->Load.pBlockOffset = offsets;
    for (u32 i = 0; i < n; i++) {
        f->ResourceData[i] = nullptr;
        // All resources count as loaded but not handed out. Their pointers remain null until
        // _ResHandOut derives them.
        _ResSetFlags(f, s32(i), RES_STATE_OWNED | RES_STATE_LOADED | RES_STATE_INBLOCK);
    }
    return 0;
}

u32 _ResUnLoadAll(ResResourceFile_t* f) {
    for (u32 i = 0; i < f->FileInfo.NumResources; i++) {
        // A resource still being read must finish first, or its completion would write to memory
        // already freed.
        _ResWaitResource(f, s32(i));
        _ResRelease(f, s32(i));
    }
    // The block goes last, after its resources have been taken back and their pointers cleared.
    if (f->Load.Type == RES_LOADTYPE_BLOCK && f->Load.BlockData) _ResFreeBlock(f);
    return 0;
}

void _ResDropRecord(ResResourceFile_t* f) {
    // Serves listed records and also new ones that failed before being added. Tables and streams
    // must be released beforehand, since only the name and the node go here.
    MemFree(f->Filename);
    f->Filename = nullptr;
    DSDelListNode(_Res_OpenList, f);
}

} // namespace

// Module ------------------------------------------------------------------------

u32 _ResReadAt(s32 stream, u32 offset, void* pBuffer, u32 size) {
    // Nothing to read counts as success without going to the disc.
    if (!size) return 0;
    ResSyncRead_t r = {0, 0};
    if (u32 err =
            _ResQueueRead(stream, offset, pBuffer, size, FILE_SYNC_PRIORITY, _ResSyncReadDone, &r, nullptr))
        return err;
    // The result record is on this stack, so the wait is needed before returning. It waits for the
    // stream, including other transfers queued on it.
    FileAsyncWaitStream(stream);
    if (r.Error) return _ResError(r.Error);
    // Callers rely on a full buffer, so a short read is an error.
    if (r.Bytes < s32(size)) return _ResError(FILE_ERROR_READ);
    return 0;
}

u32 ResInit(ResInitParmsT* pParms) {
    if (_Res_bActive) return _ResError(RES_ERROR_ALREADYACTIVE);
    if (!pParms) return _ResError(RES_ERROR_NOTACTIVE);
    // The codecs are needed before a file can be unpacked, so they are started unless they already
    // run.
    if (!GCmpIsActive()) GCmpInit(0);
    SysInitCriticalSectionFunc(&_Res_CS);
    SysInitCriticalSectionFunc(&_ResCount_CS);
    _Res_OpenList = DSNewList(MEM_HEAP_LO, DS_LIST_BINARYTREE, pParms->uMaxOpen, sizeof(ResResourceFile_t),
                              _ResInsertName, nullptr);
    // With uMaxAsync at 0 there is no pool, and the records come from the heap one by one.
    _Res_AsyncPool = pParms->uMaxAsync
                         ? DSNewNodeHandler(MEM_HEAP_LO, pParms->uMaxAsync, sizeof(ResAsyncParm_t), nullptr)
                         : nullptr;
    _Res_pBlockBuffer =
        static_cast<u8*>(MemHAllocMem(MEM_HEAP_LO, kBlockBufferSize, _Res_MemFlags | 0x20, 0));
    // All or nothing: what was obtained is given back and the pointers are cleared, so a later
    // call can start over.
    if (!_Res_OpenList || (pParms->uMaxAsync && !_Res_AsyncPool) || !_Res_pBlockBuffer) {
        if (_Res_OpenList) DSDelList(_Res_OpenList);
        if (_Res_AsyncPool) DSDelNodeHandler(_Res_AsyncPool);
        MemFree(_Res_pBlockBuffer);
        _Res_OpenList = nullptr;
        _Res_AsyncPool = nullptr;
        _Res_pBlockBuffer = nullptr;
        return _ResError(RES_ERROR_NOMEMORY);
    }
    OSInitSemaphore(&_Res_ProgressSem, 0);
    _Res_Waiters = 0;
    _Res_Pending = 0;
    _Res_bCaching = false;
    ResCacheSetDevice(0);
    _Res_TimedGet = 0;
    _Res_TimedCount = 0;
    _Res_TimedTick = 0;
    // Set last, because other calls take it as leave to use the locks, the list and the semaphore.
    _Res_bActive = true;
    return SysSetLastErrorFunc(0);
}

u32 ResShutdown(void) {
    if (!_Res_bActive) return _ResError(RES_ERROR_NOTACTIVE);
    // The order matters: first the running reads finish, then the timed callbacks are delivered
    // even if not due, while their files still exist.
    ResSync(0);
    _ResDeliverDue(true);
    {
        ResLock lock;
        while (void* first = DSGetListNode(_Res_OpenList, DS_NODE_FIRST)) {
            auto* f = static_cast<ResResourceFile_t*>(first);
            // Without this flag ResClose is final whatever the reference count, so each round
            // removes one record and the loop ends.
            f->uFlags &= ~RES_FILEFLAG_KEEPOPEN;
            // Nested images go with their parent's resources; close them first.
            ResResourceFile_t* nested = nullptr;
            DSTraverseList(
                _Res_OpenList, DS_NODE_FIRST, f, &nested,
                [](void* pElement, void*, void* pResult) {
                    auto* e = static_cast<ResResourceFile_t*>(pElement);
                    if (e->Load.Type == RES_LOADTYPE_RAM) {
                        *static_cast<ResResourceFile_t**>(pResult) = e;
                        // Returning false ends the traversal at the first image found.
                        return false;
                    }
                    return true;
                },
                1);
            ResClose(nested ? nested : f);
        }
        DSDelList(_Res_OpenList);
        _Res_OpenList = nullptr;
        if (_Res_AsyncPool) DSDelNodeHandler(_Res_AsyncPool);
        _Res_AsyncPool = nullptr;
        MemFree(_Res_pBlockBuffer);
        _Res_pBlockBuffer = nullptr;
        _Res_bActive = false;
    }
    // Only now is it certain that nobody sleeps on the semaphore: no load is pending and the files
    // are closed.
    OSDestroySemaphore(&_Res_ProgressSem);
    if (GCmpIsActive()) GCmpShutdown();
    return SysSetLastErrorFunc(0);
}

void* ResOpenDevice(const char* pName, s32 device) {
    if (!_Res_bActive) {
        _ResError(RES_ERROR_NOTACTIVE);
        return nullptr;
    }
    if (!pName) {
        _ResError(RES_ERROR_BADFILE);
        return nullptr;
    }
    ResLock lock;
    // A name is opened once. Opening it again returns the same handle with one more reference, and
    // the device argument is then not looked at.
    if (ResResourceFile_t* open = _ResFind(pName)) {
        open->uRefCount++;
        SysSetLastErrorFunc(0);
        return open;
    }
    auto* f = static_cast<ResResourceFile_t*>(DSNewListNode(_Res_OpenList));
    if (!f) {
        _ResError(RES_ERROR_NOMEMORY);
        return nullptr;
    }
    *f = ResResourceFile_t{};
    // -1 marks that there is no cache file; 0 would pass the tests that ask for a number of at
    // least 0.
    f->CacheFileID = -1;
    f->Filename = _ResCopyName(pName);
    if (!f->Filename) {
        _ResError(RES_ERROR_NOMEMORY);
        _ResDropRecord(f);
        return nullptr;
    }
    f->FileID = FileOpenFileDevice(pName, device);
    // Without a stream the reason comes from the open call, otherwise from reading the tables.
    u32 err = f->FileID < 0 ? SysGetLastError() : _ResInitResourceFile(f);
    if (err) {
        if (f->FileID >= 0) FileClose(f->FileID);
        _ResDropRecord(f);
        _ResError(err);
        return nullptr;
    }
    if (_Res_bCaching) ResCacheOpen(f, pName);
    // Added only when complete. The tree sorts by name, so the name must be in place by now, and a
    // failed file never shows up in a lookup.
    DSAddListNode(_Res_OpenList, f, 0);
    f->uRefCount = 1;
    SysSetLastErrorFunc(0);
    return f;
}

void* ResOpenRam(void* pParent, s32 index, u32 heap, u32) {
    ResLock lock;
    ResResourceFile_t* parent = _ResCheck(pParent, index);
    if (!parent) return nullptr;
    // The parent's name and the index, padded to as many digits as the
    // parent's resource count has.
    s32 digits = 1;
    // With 120 resources the count has 3 digits, so index 7 of "menu" becomes "menu007". The fixed
    // width keeps the names of one parent equally long.
    for (u32 c = parent->FileInfo.NumResources; c >= 10; c /= 10)
        digits++;
    // The 12 extra bytes hold the longest 32-bit number with its sign, 11 characters, and the
    // terminator.
    size_t len = std::strlen(parent->Filename) + size_t(digits) + 12;
    char* name = static_cast<char*>(MemHAllocMem(MEM_HEAP_LO, u32(len), _Res_MemFlags, 0));
    if (!name) {
        _ResError(RES_ERROR_NOMEMORY);
        return nullptr;
    }
    std::snprintf(name, len, "%s%0*d", parent->Filename, digits, index);
    // The same nested image is shared like a file: a second open adds a reference and doesn't load
    // the parent's resource again.
    if (ResResourceFile_t* open = _ResFind(name)) {
        MemFree(name);
        open->uRefCount++;
        SysSetLastErrorFunc(0);
        return open;
    }
    auto* f = static_cast<ResResourceFile_t*>(DSNewListNode(_Res_OpenList));
    if (!f) {
        MemFree(name);
        _ResError(RES_ERROR_NOMEMORY);
        return nullptr;
    }
    *f = ResResourceFile_t{};
    f->FileID = -1;
    f->CacheFileID = -1;
    f->Filename = name;
    f->Load.Type = RES_LOADTYPE_RAM;
    f->Load.AuxRamHeap = MEM_HEAP_LO;
    _ResWaitResource(parent, index);
    // Noted before loading, so that a failure below unloads the parent's resource only if this
    // call brought it in.
    const bool wasLoaded = _ResFlags(parent, index) & RES_STATE_LOADED;
    u8* image = static_cast<u8*>(ResLoad(parent, index, heap));
    u32 err = image ? 0 : SysGetLastError();
    if (!err) {
        f->Load.Data = image;
        // The unpacked size, since the image is read after decompression.
        f->Load.Size = ResGetSize(parent, index);
        f->Load.Heap = heap;
        // Remembered so that ResClose can unload the resource the image lives in.
        f->Load.ResFile = parent;
        f->Load.ResID = index;
        err = _ResInitRamResourceFile(f, image, f->Load.Size);
        if (err && !wasLoaded) ResUnLoad(parent, index);
    }
    if (err) {
        _ResDropRecord(f);
        _ResError(err);
        return nullptr;
    }
    DSAddListNode(_Res_OpenList, f, 0);
    f->uRefCount = 1;
    SysSetLastErrorFunc(0);
    return f;
}

u32 ResClose(void* pResFile) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    if (!f) return SysGetLastError();
    if (f->uRefCount) f->uRefCount--;
    if (f->Load.Type == RES_LOADTYPE_RAM) {
        // A nested image's users release its resources before closing it.
        _ResWaitFile(f);
        if (!f->Load.ResFile) _ResUnLoadAll(f);
        // Timed loads of this file are delivered ahead of their tick, because their callbacks
        // receive the record that is about to go.
        _ResDeliverDue(false, f);
        // Both are read out before the record is dropped.
        ResResourceFile_t* parent = f->Load.ResFile;
        s32 index = f->Load.ResID;
        _ResFreeFileTables(f);
        _ResDropRecord(f);
        // Comes last: the tables of the nested file point into this resource, and unloading it may
        // free them.
        if (parent) ResUnLoad(parent, index);
        return SysSetLastErrorFunc(0);
    }
    // The file stays open only if references remain and the keep-open flag is set.
    const bool final = f->uRefCount == 0 || !(f->uFlags & RES_FILEFLAG_KEEPOPEN);
    // With the unload-at-close flag the resources are released even when the file itself stays
    // open.
    if (final || (f->uFlags & RES_FILEFLAG_UNLOADATCLOSE)) _ResUnLoadAll(f);
    if (f->CacheFileID >= 0) {
        ResCacheUpdateState(f);
        if (final) ResCacheClose(f);
    }
    if (!final) return SysSetLastErrorFunc(0);
    // The closing writer needs the directory tables and the open stream, so it runs before both
    // are given up.
    u32 err = f->FileInfo.bCreatedFile ? _ResCloseWrite(f) : 0;
    _ResDeliverDue(false, f);
    _ResFreeFileTables(f);
    FileClose(f->FileID);
    _ResDropRecord(f);
    // An error of the closing writer is reported, but the file is closed and its record dropped
    // all the same.
    return SysSetLastErrorFunc(err);
}

bool ResIsOpen(const char* pName) {
    // Asked before taking the lock, which exists only once ResInit has run.
    if (!_Res_bActive) return false;
    ResLock lock;
    return _ResFind(pName) != nullptr;
}

void* ResLoad(void* pResFile, s32 index, u32 heap) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    if (!f) return nullptr;
    // If an asynchronous load of this resource is under way, its result is used and no second read
    // is started.
    _ResWaitResource(f, index);
    // A loaded resource is returned where it is; the heap asked for has no influence then.
    if (f->ResourceFlags[index] & RES_STATE_LOADED) {
        SysSetLastErrorFunc(0);
        return _ResHandOut(f, index);
    }
    bool allocated;
    bool done;
    u8* dest = _ResGetResourceBuffer(f, index, heap, &allocated, &done);
    if (!dest) return nullptr;
    // The resource came straight out of the loaded block, with its state already set.
    if (done) {
        SysSetLastErrorFunc(0);
        return dest;
    }
    u8* result;
    bool inPlace;
    u32 err = _ResLoadRes(f, index, dest, heap, &result, &inPlace);
    if (err) {
        // Only a destination allocated for this call is freed; the place inside an image isn't.
        if (allocated) MemFree(dest);
        _ResError(err);
        return nullptr;
    }
    // The result may differ from the destination: a compressed resource of an image ends up in a
    // block of its own.
    f->ResourceData[index] = result;
    _ResSetFlags(
        f, index,
        u8(RES_STATE_OWNED | RES_STATE_LOADED | RES_STATE_HANDEDOUT | (inPlace ? RES_STATE_INPLACE : 0)));
    SysSetLastErrorFunc(0);
    return result;
}

void* ResLoadToBuffer(void* pResFile, s32 index, void* pBuffer) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    if (!f) return nullptr;
    _ResWaitResource(f, index);
    if (f->ResourceFlags[index] & RES_STATE_LOADED) {
        void* p = _ResHandOut(f, index);
        // The buffer is not filled in this case. The existing pointer is returned with
        // RES_ERROR_LOADED set, so a caller must look at the pointer or the error to know where
        // the data is.
        _ResError(RES_ERROR_LOADED);
        return p;
    }
    if (!pBuffer) {
        _ResError(RES_ERROR_NOMEMORY);
        return nullptr;
    }
    u8* result;
    bool inPlace;
    // The buffer must hold the unpacked size, as ResGetSize reports it; there is no size argument
    // to check it against.
    if (u32 err = _ResLoadRes(f, index, static_cast<u8*>(pBuffer), 0, &result, &inPlace)) {
        _ResError(err);
        return nullptr;
    }
    f->ResourceData[index] = pBuffer;
    // Without the owned bit, unloading forgets the buffer but doesn't free it. It must stay valid
    // until then.
    _ResSetFlags(f, index, RES_STATE_LOADED | RES_STATE_HANDEDOUT);
    SysSetLastErrorFunc(0);
    return pBuffer;
}

u32 ResCopyToBuffer(void* pResFile, s32 index, void* pBuffer) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    if (!f) return SysGetLastError();
    if (!pBuffer) return _ResError(RES_ERROR_NOMEMORY);
    // The copy changes no state: a resource that wasn't loaded stays so, and nothing counts as
    // handed out.
    _ResWaitResource(f, index);
    u8 flags = f->ResourceFlags[index];
    if (flags & RES_STATE_LOADED) {
        ResDirInfo_t d;
        _ResGetDirInfo(f, index, &d);
        // A block resource that isn't handed out has no pointer, so its place is taken from the
        // block's offsets.
        const void* src = (flags & RES_STATE_INBLOCK) && !f->ResourceData[index]
                              ? f->Load.BlockData + f->Load.pBlockOffset[index]
                              : f->ResourceData[index];
        std::memcpy(pBuffer, src, d.Size);
        return SysSetLastErrorFunc(0);
    }
    u8* result;
    bool inPlace;
    if (u32 err = _ResLoadRes(f, index, static_cast<u8*>(pBuffer), 0, &result, &inPlace))
        return _ResError(err);
    return SysSetLastErrorFunc(0);
}

void* ResLoadAsync(void* pResFile, s32 index, u32 heap, s32 priority, ResAsyncCallback_t callback,
                   void* pUserData) {
    void* loaded = nullptr;
    ResResourceFile_t* f;
    {
        ResLock lock;
        f = _ResCheck(pResFile, index);
        if (!f) return nullptr;
        // A second request for a resource already being read blocks until that read is done and
        // then takes its result.
        _ResWaitResource(f, index);
        if (f->ResourceFlags[index] & RES_STATE_LOADED) {
            loaded = _ResHandOut(f, index);
        } else {
            bool allocated;
            bool done;
            u8* dest = _ResGetResourceBuffer(f, index, heap, &allocated, &done);
            if (done) {
                loaded = dest;
            } else if (!dest) {
                u32 err = SysGetLastError();
                // A failure before the read is queued also reaches the callback, so code waiting
                // for it doesn't wait forever.
                if (callback) callback(f, index, nullptr, err, pUserData);
                _ResError(err);
                return nullptr;
            } else {
                return _ResStartAsync(f, index, dest, allocated, heap, priority, callback, pUserData);
            }
        }
    }
    // When the data is already there the callback runs at once, on the calling thread and after
    // _Res_CS has been released.
    if (callback) callback(f, index, loaded, 0, pUserData);
    SysSetLastErrorFunc(0);
    return loaded;
}

void* ResLoadAsyncToBuffer(void* pResFile, s32 index, u32 heap, void* pBuffer, s32 priority,
                           ResAsyncCallback_t callback, void* pUserData) {
    void* loaded;
    ResResourceFile_t* f;
    {
        ResLock lock;
        f = _ResCheck(pResFile, index);
        if (!f) return nullptr;
        _ResWaitResource(f, index);
        if (!(f->ResourceFlags[index] & RES_STATE_LOADED)) {
            if (!pBuffer) {
                _ResError(RES_ERROR_NOMEMORY);
                return nullptr;
            }
            // The buffer is passed as not owned, so neither a failed load nor a later unload frees
            // it.
            return _ResStartAsync(f, index, static_cast<u8*>(pBuffer), false, heap, priority, callback,
                                  pUserData);
        }
        loaded = _ResHandOut(f, index);
    }
    // The callback gets a valid pointer together with RES_ERROR_LOADED: the data exists, but not
    // in the buffer that was given.
    if (callback) callback(f, index, loaded, RES_ERROR_LOADED, pUserData);
    _ResError(RES_ERROR_LOADED);
    return loaded;
}

s32 ResWriteFromBuffer(void* pResFile, s32 index, const void* pBuffer) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    if (!f) return -1;
    _ResWaitResource(f, index);
    ResDirInfo_t d;
    _ResGetDirInfo(f, index, &d);
    u32 refused = 0;
    // A loaded copy would no longer match the file, and plain bytes can't replace compressed ones.
    // Unequal sizes are taken as the sign of compression.
    if (f->ResourceFlags[index] & RES_STATE_LOADED)
        refused = RES_ERROR_WRITELOADED;
    else if (d.Stored != d.Size)
        refused = RES_ERROR_WRITECOMPRESSED;
    else if (!pBuffer)
        refused = RES_ERROR_NOMEMORY;
    if (refused) {
        _ResError(refused);
        return -1;
    }
    if (f->Load.Type == RES_LOADTYPE_RAM) {
        // For an image only the copy in memory changes, and the result is 0. For a disc file the
        // result is what the write call returns, and -1 means the write was refused.
        std::memcpy(_ResImagePlace(f, d), pBuffer, d.Stored);
        SysSetLastErrorFunc(0);
        return 0;
    }
    return FilePerformWrite(f->FileID, s32(f->FileInfo.DataOffset + d.Offset), pBuffer, s32(d.Stored));
}

u32 ResUnLoad(void* pResFile, s32 index) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    if (!f) return SysGetLastError();
    _ResWaitResource(f, index);
    // Unloading something that isn't loaded does nothing and still succeeds.
    _ResRelease(f, index);
    return SysSetLastErrorFunc(0);
}

u32 ResLoadAll(void* pResFile, u32 heap, u8 blockLoad) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    if (!f) return SysGetLastError();
    _ResWaitFile(f);
    const u32 n = f->FileInfo.NumResources;
    bool anyLoaded = false;
    // A block load resets every pointer and state, so it is chosen only when no resource is
    // loaded. Otherwise, and for images, the missing ones are loaded singly.
    for (u32 i = 0; i < n && !anyLoaded; i++)
        anyLoaded = f->ResourceFlags[i] & RES_STATE_LOADED;
    if (blockLoad && !anyLoaded && f->Load.Type != RES_LOADTYPE_RAM) {
        u32 err = _ResBlockLoad(f, heap);
        return err ? err : SysSetLastErrorFunc(0);
    }
    u32 err = 0;
    for (u32 i = 0; i < n; i++) {
        if (f->ResourceFlags[i] & RES_STATE_LOADED) continue;
        if (ResLoad(f, s32(i), heap))
            _ResTakeBack(f, s32(i));
        else
            err = SysGetLastError();
    }
    return SysSetLastErrorFunc(err);
}

u32 ResUnLoadAll(void* pResFile) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    if (!f) return SysGetLastError();
    // Waits for running reads, and frees the block too if the file was loaded as one.
    _ResUnLoadAll(f);
    return SysSetLastErrorFunc(0);
}

u32 ResGetSize(void* pResFile, s32 index) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    if (!f) return 0;
    ResDirInfo_t d;
    _ResGetDirInfo(f, index, &d);
    SysSetLastErrorFunc(0);
    // The unpacked size. An empty resource and a bad handle both give 0; the last error tells them
    // apart.
    return d.Size;
}

u32 ResGetNumResources(void* pResFile) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    if (!f) return 0;
    SysSetLastErrorFunc(0);
    return f->FileInfo.NumResources;
}

const char* ResGetFileName(void* pResFile) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    // The pointer leads to the record's own copy of the name, so it is valid only while the file
    // is open. A bad handle yields "?" and not null, so the result can be printed directly.
    return f && f->Filename ? f->Filename : "?";
}

bool ResIsLoaded(void* pResFile, s32 index) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    return f && (_ResFlags(f, index) & RES_STATE_LOADED);
}

bool ResIsLoading(void* pResFile, s32 index) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    return f && (_ResFlags(f, index) & RES_STATE_LOADING);
}

u32 ResGetStreamInfo(void* pResFile, s32 index, u32* pSize, u32* pOffset, s32* pStream) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheck(pResFile, index);
    if (!f) return SysGetLastError();
    ResDirInfo_t d;
    _ResGetDirInfo(f, index, &d);
    // A reader going to the stream itself would get packed bytes, so compressed resources are
    // refused.
    if (d.CompType != GCMP_NONE) return _ResError(RES_ERROR_STREAMCOMPRESSED);
    if (pSize) *pSize = d.Stored;
    // The place is in the file's own stream. Neither the quickload index nor the cache is
    // consulted, unlike in _ResSource.
    if (pOffset) *pOffset = f->FileInfo.DataOffset + d.Offset;
    if (pStream) *pStream = f->FileID;
    return SysSetLastErrorFunc(0);
}

u32 ResSync(u32 wait) {
    if (!_Res_bActive) {
        _ResError(RES_ERROR_NOTACTIVE);
        return 0;
    }
    // Only a wait of 0 blocks; other values just ask for the number of loads still running. After
    // blocking, timed loads already due are delivered, while those due later stay in the FIFO and
    // aren't counted.
    if (wait == 0) {
        _ResWaitWhile([] { return _Res_Pending != 0; });
        _ResDeliverDue(false);
    }
    ResCountLock lock;
    return _Res_Pending;
}

u32 ResSetFlags(void* pResFile, u32 bits) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    if (!f) return SysGetLastError();
    // Bits are added to those already set; ResClearFlags takes them away.
    f->uFlags |= bits;
    return SysSetLastErrorFunc(0);
}

u32 ResClearFlags(void* pResFile, u32 bits) {
    ResLock lock;
    ResResourceFile_t* f = _ResCheckFile(pResFile);
    if (!f) return SysGetLastError();
    f->uFlags &= ~bits;
    return SysSetLastErrorFunc(0);
}

u32 ResSetMemFlags(u32 flags) {
    // The old flags are returned so that a caller can put them back after a few special
    // allocations.
    u32 old = _Res_MemFlags;
    _Res_MemFlags = flags;
    return old;
}

u32 ResGetMemAllocFlags(void) {
    return _Res_MemFlags;
}

void ResCallTimedAsync(s32 tick) {
    {
        ResCountLock lock;
        // A tick of -1 leaves the clock alone and only delivers what is due. Setting 0 stops the
        // timing of loads that finish from then on.
        if (tick != -1) _Res_TimedTick = u32(tick);
    }
    // Callbacks of timed loads run on the thread that makes this call, outside the count lock.
    _ResDeliverDue(false);
}
