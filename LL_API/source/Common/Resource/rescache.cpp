// Resource cache: mirrors a resource file onto the cache device as its
// resources are read, with a state file ("CST" + the file's name) recording
// how many bytes of each resource the mirror holds. Caching is off in the
// game: the manager starts with it off and nothing switches it on.
#include "resourceP.h"

#include "FileIO.h"
#include "Mem.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr s32 kCacheCreate = 32; // device bit: create the file
constexpr s32 kCacheWritePriority = 100;
constexpr u32 kNameSize = 160;

s32 _ResCache_Device = 0;
// While true, ResCacheWrite finishes the write before returning; otherwise it queues a copy.
bool _ResCache_bSync = true;

// False if the result would be cut: with the prefix and terminator, a name may have up to 156
// characters. A negative snprintf result turns into a huge unsigned value and fails too.
bool _ResCacheStateName(char* out, const char* pName) {
    return u32(std::snprintf(out, kNameSize, "CST%s", pName)) < kNameSize;
}

u32* _ResCacheNewInfo(u32 n) {
    u32* info = static_cast<u32*>(_ResAllocTable(n * 4, _Res_MemFlags));
    if (info) std::memset(info, 0, n * 4);
    return info;
}

// The state file, when it is there and long enough; else all zero.
void _ResCacheReadState(ResResourceFile_t* f, const char* pName) {
    const u32 n = f->FileInfo.NumResources;
    char name[kNameSize];
    s32 state = _ResCacheStateName(name, pName) ? FileOpenFileDevice(name, _ResCache_Device) : -1;
    if (state < 0) return;
    u8* raw = static_cast<u8*>(_ResAllocTable(n * 4, _Res_MemFlags));
    // The table is touched only after the allocation, length and read have all succeeded, so any
    // failure leaves the zeros from _ResCacheNewInfo. Entries are big-endian: 00 00 01 00 means
    // 256 bytes.
    if (raw && FileGetLength(state) >= s32(n * 4) && _ResReadAt(state, 0, raw, n * 4) == 0)
        for (u32 i = 0; i < n; i++)
            f->pCacheInfo[i] = BEGet32(raw + 4 * i);
    MemFree(raw);
    FileClose(state);
}

// Travels with one queued write; the callback frees both this record and pCopy.
struct ResCacheWrite_t {
    ResResourceFile_t* pResFile;
    s32 Index;
    u32 Size;
    u8* pCopy;
};

void _ResCacheWriteCallback(s32 bytes, u32 error, void* pUserData) {
    auto* w = static_cast<ResCacheWrite_t*>(pUserData);
    // A failed or short write records 0, so a resource is never listed as partly held.
    w->pResFile->pCacheInfo[w->Index] = !error && u32(bytes) == w->Size ? w->Size : 0;
    MemFree(w->pCopy);
    MemFree(w);
}

} // namespace

void ResCacheSetDevice(s32 device) {
    _ResCache_Device = device;
}

u32 ResCacheOpen(ResResourceFile_t* f, const char* pName) {
    // Stays -1 until everything below has worked, and ResCacheWrite and ResCacheUpdateState do
    // nothing while it is negative.
    f->CacheFileID = -1;
    const s32 size = FileGetLength(f->FileID);
    // A file that is too large, or whose length cannot be read, goes uncached without this being
    // an error.
    if (size < 0 || u32(size) > RES_CACHE_MAX_FILE_SIZE) return 0;
    s32 mirror = FileOpenFileDevice(pName, _ResCache_Device);
    // The open result is tested first, so the length is not asked of a mirror that failed to open.
    bool stale =
        mirror < 0 || FileCompareModificationTime(pName, pName) == 1 || FileGetLength(mirror) != size;
    if (stale) {
        if (mirror >= 0) FileClose(mirror);
        mirror = FileOpenFileDevice(pName, _ResCache_Device | kCacheCreate);
        if (mirror < 0) return SysGetLastError();
        // The mirror gets its full length at once, so resources can be written at their own
        // offsets in any order.
        if (FileSetLength(mirror, size) < 0) {
            FileClose(mirror);
            return _ResError(FILE_ERROR_WRITE);
        }
    }
    f->pCacheInfo = _ResCacheNewInfo(f->FileInfo.NumResources);
    if (!f->pCacheInfo) {
        FileClose(mirror);
        return _ResError(RES_ERROR_NOMEMORY);
    }
    // A rebuilt mirror holds nothing yet, so an old state file must not be applied to it.
    if (!stale) _ResCacheReadState(f, pName);
    // The handle passes to f only here; the failure exits above close it themselves.
    f->CacheFileID = mirror;
    return 0;
}

u32 ResCacheWrite(ResResourceFile_t* f, s32 index, u32 offset, const void* pData, u32 size) {
    if (f->CacheFileID < 0 || !f->pCacheInfo) return 0;
    if (_ResCache_bSync) {
        FileSeek(f->CacheFileID, s32(offset), 0);
        s32 written = FileWriteCallback(f->CacheFileID, pData, s32(size), nullptr);
        f->pCacheInfo[index] = written == s32(size) ? size : 0;
        return written == s32(size) ? 0 : SysGetLastError();
    }
    auto* w = static_cast<ResCacheWrite_t*>(MemHAllocMem(MEM_HEAP_LO, sizeof(ResCacheWrite_t), 0, 0));
    // The write outlives this call, so it works from its own copy of the caller's data. A size of
    // 0 still asks for one byte.
    u8* copy = static_cast<u8*>(MemHAllocMem(MEM_HEAP_LO, size ? size : 1, 0, 0));
    if (!w || !copy) {
        MemFree(w);
        MemFree(copy);
        return _ResError(RES_ERROR_NOMEMORY);
    }
    std::memcpy(copy, pData, size);
    *w = {f, index, size, copy};
    // The lock keeps the seek and its write together in the queue, so no other request can move
    // the file position between them.
    FileLockAsyncRequestList();
    FileSeek(f->CacheFileID, s32(offset), 0);
    FileRequest_t* r =
        FileWriteAsync(f->CacheFileID, copy, s32(size), kCacheWritePriority, _ResCacheWriteCallback, w);
    FileUnlockAsyncRequestList();
    // With no request there is no callback to free the two blocks, so they are freed here.
    if (!r) {
        MemFree(copy);
        MemFree(w);
        return SysGetLastError();
    }
    return 0;
}

u32 ResCacheUpdateState(ResResourceFile_t* f) {
    if (f->CacheFileID < 0 || !f->pCacheInfo || !f->Filename) return 0;
    // Pending callbacks still change pCacheInfo, so they must finish before the table is saved.
    FileAsyncWaitStream(f->CacheFileID);
    const u32 n = f->FileInfo.NumResources;
    char name[kNameSize];
    if (!_ResCacheStateName(name, f->Filename)) return _ResError(FILE_ERROR_NOTFOUND);
    s32 state = FileOpenFileDevice(name, _ResCache_Device | kCacheCreate);
    if (state < 0) return SysGetLastError();
    u8* raw = static_cast<u8*>(_ResAllocTable(n * 4, _Res_MemFlags));
    u32 err = raw ? 0 : _ResError(RES_ERROR_NOMEMORY);
    if (raw) {
        // Written in the big-endian form that _ResCacheReadState expects.
        for (u32 i = 0; i < n; i++)
            BEPut32(raw + 4 * i, f->pCacheInfo[i]);
        if (FileWriteCallback(state, raw, s32(n * 4), nullptr) < 0) err = SysGetLastError();
    }
    MemFree(raw);
    FileClose(state);
    return err;
}

// Drops the table without saving it, so ResCacheUpdateState has to come first if the state is to
// be kept. Resetting the handle to -1 stops a second call from closing it again.
u32 ResCacheClose(ResResourceFile_t* f) {
    MemFree(f->pCacheInfo);
    f->pCacheInfo = nullptr;
    if (f->CacheFileID >= 0) FileClose(f->CacheFileID);
    f->CacheFileID = -1;
    return 0;
}
