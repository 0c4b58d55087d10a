// Recording doubles of what the database's image code calls outside the
// database: the heap manager, the file module's streams, the resource
// manager and the system module's last-error slot.
#include <cstdlib>
#include <cstring>

#include "FileIO.h"
#include "Mem.h"
#include "Resource.h"
#include "System.h"
#include "support.h"

namespace vdbimg {
// Stands in for the modules around the database, so that a test can see each call and choose which
// one fails. The state lives in three global logs: a test sets contents and failure switches
// there, the functions below act on them and note their calls, and the test reads the result.
// Nothing here resets the logs, so each test has to start with fresh ones. The resource functions
// share loadedAt, which ties loading, unloading and writing together.
MemLog g_mem;
FileLog g_file;
ResLog g_res;
} // namespace vdbimg

using vdbimg::g_file;
using vdbimg::g_mem;
using vdbimg::g_res;

// A failAfter of 0 refuses each request, a positive one is the number of allocations still
// granted, and a negative one sets no limit. With 2, two calls succeed and the third returns null.
// A size above kMemLimit is refused without using up the count.
void* MemHAllocMem(u32 Ident, u32 iSize, u32 /*uFlags*/, u32 /*uAlignOffset*/) {
    g_mem.lastHeap = Ident;
    if (g_mem.failAfter == 0 || iSize > vdbimg::kMemLimit) return nullptr;
    if (g_mem.failAfter > 0) g_mem.failAfter--;
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
    void* p = std::aligned_alloc(16, (size_t(iSize) + 15) & ~size_t(15));
    if (p) g_mem.live++;
    // What the memory held before: nothing the engine saves may show it.
    if (p) std::memset(p, 0xA5, iSize);
    return p;
}

s32 MemFree(void* pAddr) {
    if (pAddr) {
        // Null is not counted, so live stays the number of blocks handed out and not yet freed.
        g_mem.live--;
        std::free(pAddr);
    }
    return 0;
}

// Reallocation always fails and leaves the block and the count as they are.
void* MemReallocMem(void*, u32, u32, u32) {
    return nullptr;
}

// Success does not clear this, so a caller that judges a result by it has to reset it before the
// call.
static thread_local u32 s_lastError;

u32 SysSetLastErrorFunc(u32 ErrorNum) {
    s_lastError = ErrorNum;
    return ErrorNum;
}

u32 SysGetLastError(void) {
    return s_lastError;
}

// ---------------------------------------------------------------------------
// File module: one file, held in g_file.data.

s32 FileOpenFileDevice(const char* pName, s32 device) {
    // Noted before the check, so an open that fails is in the log too.
    g_file.calls.push_back("open " + std::string(pName) + " " + std::to_string(device));
    if (!g_file.exists) return -1;
    g_file.pos = 0;
    return g_file.stream;
}

u32 FileClose(s32 stream) {
    g_file.calls.push_back("close " + std::to_string(stream));
    return g_file.closeResult;
}

s32 FileReadCallback(s32 stream, void* pBuffer, s32 size, FileCallback_t callback) {
    g_file.calls.push_back("read " + std::to_string(stream) + " " + std::to_string(size) +
                           (callback ? " async" : ""));
    if (g_file.failReads) return -1;
    // The read is cut at the end of the data: at position 90 of 100, a request for 20 gives 10.
    // The inner min keeps the subtraction from wrapping should the position lie beyond the data.
    const size_t n = std::min(size_t(size), g_file.data.size() - std::min(g_file.pos, g_file.data.size()));
    if (n) std::memcpy(pBuffer, &g_file.data[g_file.pos], n);
    g_file.pos += n;
    return s32(n);
}

s32 FilePerformWrite(s32 stream, s32 position, const void*, s32 size) {
    // The write is noted and reported as complete, but g_file.data does not change.
    g_file.calls.push_back("write " + std::to_string(stream) + " " + std::to_string(position) + " " +
                           std::to_string(size));
    return size;
}

u32 FileSeek(s32 stream, s32 offset, s32 whence) {
    g_file.calls.push_back("seek " + std::to_string(stream) + " " + std::to_string(offset) + " " +
                           std::to_string(whence));
    const s64 pos = s64(g_file.pos) + offset;
    // Seeks from the current position are the one kind supported. The end itself is allowed, and a
    // refused seek leaves the position alone.
    if (whence != 1 || pos < 0 || pos > s64(g_file.data.size())) return FILE_ERROR_SEEK;
    g_file.pos = size_t(pos);
    return 0;
}

// ---------------------------------------------------------------------------
// Resource manager: one file with one entry, held in g_res.

static bool ResKnown(void* pResFile, s32 index) {
    return pResFile == &g_res && index == vdbimg::kResIndex;
}

u32 ResGetSize(void* pResFile, s32 index) {
    if (!ResKnown(pResFile, index)) {
        // An empty entry gives 0 as well, so this error is what marks an unknown one.
        SysSetLastErrorFunc(0xF0006);
        return 0;
    }
    return u32(g_res.entry.size());
}

bool ResIsLoaded(void* pResFile, s32 index) {
    // Neither this query nor ResGetSize is noted in calls, so the call lists in the tests leave
    // them out.
    return ResKnown(pResFile, index) && g_res.loadedAt != nullptr;
}

void* ResLoad(void* pResFile, s32 index, u32 heap) {
    g_res.calls.push_back("load " + std::to_string(heap));
    if (!ResKnown(pResFile, index)) return nullptr;
    // A second load returns the address of the first. The copy in owned keeps the loaded bytes
    // apart from the entry.
    if (!g_res.loadedAt) {
        g_res.owned = g_res.entry;
        g_res.loadedAt = g_res.owned.data();
    }
    return g_res.loadedAt;
}

void* ResLoadToBuffer(void* pResFile, s32 index, void* pBuffer) {
    g_res.calls.push_back("loadtobuffer");
    if (!ResKnown(pResFile, index) || g_res.failLoad) return nullptr;
    // An entry already loaded is returned where it is and the buffer stays unfilled, so the caller
    // must use the returned address.
    if (g_res.loadedAt) return g_res.loadedAt;
    std::memcpy(pBuffer, g_res.entry.data(), g_res.entry.size());
    // The manager now points into the caller's buffer, which has to hold the whole entry and must
    // be unloaded before it is freed.
    g_res.loadedAt = static_cast<u8*>(pBuffer);
    return pBuffer;
}

u32 ResUnLoad(void* pResFile, s32 index) {
    g_res.calls.push_back("unload");
    if (!ResKnown(pResFile, index)) return 0xF0006;
    // Forgets the address and frees nothing: the memory belongs to whoever supplied it.
    g_res.loadedAt = nullptr;
    return 0;
}

s32 ResWriteFromBuffer(void* pResFile, s32 index, const void* pBuffer) {
    g_res.calls.push_back("write");
    if (!ResKnown(pResFile, index) || g_res.loadedAt) {
        SysSetLastErrorFunc(0xF000B);
        return -1;
    }
    const u8* p = static_cast<const u8*>(pBuffer);
    // The length comes from the entry, not from the caller, so the buffer must hold that many
    // bytes and a write cannot resize the entry.
    g_res.entry.assign(p, p + g_res.entry.size());
    return 0;
}
