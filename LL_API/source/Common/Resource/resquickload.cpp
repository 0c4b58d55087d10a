// Quickload index: resource files, their data chunks and single resources
// packed inside larger files described by an index. The operation that adds
// an index file is not part of the system, so the list stays empty and every
// look-up answers that the file is in no quickload file.
#include "resourceP.h"

#include "FileIO.h"
#include "Mem.h"

#include <cstring>

namespace {

constexpr u32 kNameLength = 48;
constexpr u32 kListHeader = 12;    // chunk header and the count
constexpr u32 kDataEntrySize = 12; // u16 type, u16 file index, u32 resource index, u32 offset

// One index file, its tables as read (big-endian).
struct ResQuickloadFile_t {
    s32 FileID;
    char* strFilename;
    u8* pMainHeader; // chunk header, then uDataOffset
    u8* pFiles;      // chunk header, uNumFiles, then names of 48 bytes sorted by strcmp
    u8* pDataList;   // chunk header, uDataCount, then entries sorted by type, file, resource
    u32 uDataOffset;
    u32 uLastReadOffset;
};

ResQuickloadFile_t** _ResQL_pList = nullptr;
u32 _ResQL_Count = 0;
u32 _ResQL_Max = 0;
// Pairs {from, to}, ending with a null name.
const char* const _ResQL_Remap[] = {nullptr};

const char* _ResQuickloadRemap(const char* pName) {
    for (const char* const* p = _ResQL_Remap; p[0]; p += 2)
        if (std::strcmp(p[0], pName) == 0) return p[1];
    return pName;
}

s32 _ResQuickloadFindName(const ResQuickloadFile_t* q, const char* pName) {
    const u32 count = BEGet32(q->pFiles + 8);
    u32 lo = 0, hi = count;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        const char* entry = reinterpret_cast<const char*>(q->pFiles + kListHeader + mid * kNameLength);
        s32 r = std::strncmp(entry, pName, kNameLength);
        if (r == 0) return s32(mid);
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

u64 _ResQuickloadKey(const u8* e) {
    return (u64(BEGet16(e)) << 48) | (u64(BEGet16(e + 2)) << 32) | BEGet32(e + 4);
}

} // namespace

u32 ResQuickloadInit(u32 maxFiles) {
    ResQuickloadShutdown();
    _ResQL_pList = static_cast<ResQuickloadFile_t**>(
        MemHAllocMem(MEM_HEAP_LO, (maxFiles ? maxFiles : 1) * u32(sizeof(void*)), 0, 0));
    if (!_ResQL_pList) return _ResError(RES_ERROR_NOMEMORY);
    _ResQL_Max = maxFiles;
    _ResQL_Count = 0;
    return 0;
}

void ResQuickloadShutdown(void) {
    for (u32 i = 0; i < _ResQL_Count; i++) {
        ResQuickloadFile_t* q = _ResQL_pList[i];
        MemFree(q->pMainHeader);
        MemFree(q->pFiles);
        MemFree(q->pDataList);
        MemFree(q->strFilename);
        FileClose(q->FileID);
        MemFree(q);
    }
    MemFree(_ResQL_pList);
    _ResQL_pList = nullptr;
    _ResQL_Count = 0;
    _ResQL_Max = 0;
}

bool ResQuickloadIsInFile(u32 type, const char* pName, s32 resIndex, s32* pStream, u32* pOffset) {
    if (!pName) return false;
    pName = _ResQuickloadRemap(pName);
    for (u32 k = 0; k < _ResQL_Count; k++) {
        ResQuickloadFile_t* q = _ResQL_pList[k];
        s32 file = _ResQuickloadFindName(q, pName);
        if (file < 0) continue;
        const u32 count = BEGet32(q->pDataList + 8);
        const u8* entries = q->pDataList + kListHeader;
        const u64 key = (u64(type) << 48) | (u64(u32(file)) << 32) | u32(resIndex);
        u32 lo = 0, hi = count;
        while (lo < hi) {
            u32 mid = lo + (hi - lo) / 2;
            if (_ResQuickloadKey(entries + mid * kDataEntrySize) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        // Among equal keys, the copy nearest to where the index file is read.
        const u32 here = u32(FileGetPosition(q->FileID)) - q->uDataOffset;
        const u8* best = nullptr;
        u32 bestDistance = 0;
        for (u32 i = lo; i < count && _ResQuickloadKey(entries + i * kDataEntrySize) == key; i++) {
            const u32 offset = BEGet32(entries + i * kDataEntrySize + 8);
            const u32 distance = offset > here ? offset - here : here - offset;
            if (!best || distance < bestDistance) {
                best = entries + i * kDataEntrySize;
                bestDistance = distance;
            }
        }
        if (!best) continue;
        *pStream = q->FileID;
        *pOffset = q->uDataOffset + BEGet32(best + 8);
        q->uLastReadOffset = *pOffset;
        return true;
    }
    return false;
}
