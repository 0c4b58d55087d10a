// Resource file format: the container reader for disc files and images in
// memory, the compact directory, the compression table and its in-place
// conversion, the name-hash tables, the chunk writers and the closing writer.
#include "resourceP.h"

#include "FileIO.h"
#include "GCmp.h"
#include "Hash.h"
#include "Mem.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds of the HSH1 search in ProcBuildHashTable, both ends included, so a table costs at most
// 118 rounds of hashing. The multiplier that worked is stored in the chunk, because the values
// can't be recomputed from names without it.
constexpr u32 kHsh1MinMultiplier = 10;
constexpr u32 kHsh1MaxMultiplier = 127;
constexpr u32 kHashHeaderSize = 12; // HashType, HashInfoLength, BytesPerValue

// HSH1 carries one extra word, its multiplier, between the header and the values. HSH2 hashes
// without a parameter, so its values follow the header directly.
u32 _ResHashInfoLength(u32 id) {
    return id == RES_ID_HSH1 ? 4 : 0;
}
// An HSH2 value is two hash bytes joined, at most 65535, so it is stored in 16 bits. HSH1 values
// need the full 32.
u32 _ResHashValueBytes(u32 id) {
    return id == RES_ID_HSH1 ? 4 : 2;
}
// What the reader takes from a hash chunk's body.
u64 _ResHashBodySize(u32 id, u32 n) {
    // For 100 names HSH1 takes 12 + 4 + 400 = 416 bytes and HSH2 takes 12 + 0 + 200 = 212. The
    // chunk header and any padding are not counted. The sum is 64-bit so that a large n can't wrap
    // it below the size it is compared with.
    return kHashHeaderSize + _ResHashInfoLength(id) + u64(n) * _ResHashValueBytes(id);
}

u32 _ResNoMemory() {
    return _ResError(RES_ERROR_NOMEMORY);
}

// Rewrites the n x {codec, size} table in place as n big-endian sizes followed
// by n codec ids (their low bytes).
bool _ResConvertCompTable(u8* pBody, u32 n) {
    // The copy is needed because the ids land among entries not yet read. With n = 8 the id of
    // entry 3 goes to byte 32 + 3 = 35, which is also the codec byte of entry 4 (8 * 4 + 3). The
    // allocation comes before the first write, so a failure leaves the table as it was.
    u32 bytes = n * RES_COMP_ENTRY_SIZE;
    u8* copy = static_cast<u8*>(_ResAllocTable(bytes, _ResOtherEndFlags(_Res_MemFlags)));
    if (!copy) return false;
    std::memcpy(copy, pBody, bytes);
    for (u32 i = 0; i < n; i++) {
        const u8* e = copy + i * RES_COMP_ENTRY_SIZE;
        // The size is moved without swapping and stays big-endian, so users of the converted table
        // still read it with BEGet32.
        std::memcpy(pBody + 4 * i, e + 4, 4);
        // Byte 3 is the low byte of the big-endian codec word, so a codec id must fit in 8 bits.
        pBody[4 * n + i] = e[3];
    }
    MemFree(copy);
    return true;
}

// Takes the first 16 bytes of the "TERF" chunk, which the caller must already have checked and
// read in full.
void _ResRecordHeader(ResResourceFile_t* f, const u8* hdr) {
    ResInfoT& info = f->FileInfo;
    info.Version[0] = hdr[8];
    info.Version[1] = hdr[9];
    info.Endian = hdr[10];
    info.Platform = RES_PLATFORM;
    // An alignment of 0 is recorded as 1, so rounding an offset up then moves in steps of one
    // byte.
    info.Align = BEGet16(hdr + 12) ? BEGet16(hdr + 12) : 1;
    info.NumResources = BEGet16(hdr + 14);
    // The write counters start clean, and a cleared bCreatedFile keeps ResClose from running the
    // closing writer on a file that was only opened.
    info.BytesWritten = 0;
    info.NumResourcesWritten = 0;
    info.bCreatedFile = 0;
}

// One pointer and one state byte per resource. When one of the two allocations fails the other
// stays in the record, and the readers release it through _ResFreeFileTables.
bool _ResAllocResourceArrays(ResResourceFile_t* f) {
    u32 n = f->FileInfo.NumResources;
    f->ResourceData = static_cast<void**>(_ResAllocTable(n * u32(sizeof(void*)), _Res_MemFlags));
    f->ResourceFlags = static_cast<u8*>(_ResAllocTable(n, _Res_MemFlags));
    if (!f->ResourceData || !f->ResourceFlags) return false;
    // A zero state byte means not loaded, with no read under way and nothing handed out.
    std::memset(static_cast<void*>(f->ResourceData), 0, n * sizeof(void*));
    std::memset(f->ResourceFlags, 0, n);
    return true;
}

// Every resource must lie inside the data chunk, as the directory places it.
bool _ResDirectoryFits(const ResResourceFile_t* f) {
    const ResInfoT& info = f->FileInfo;
    // Offsets count from the start of the data chunk's header, as DataSize does. The sum with a
    // length is 64-bit, so offset 0xFFFFFFF0 with length 0x20 is seen to overrun instead of
    // wrapping to 0x10.
    u64 offset = 0;
    for (u32 i = 0; i < info.NumResources; i++) {
        u64 length;
        if (f->pDirData) {
            offset = BEGet32(f->pDirData + i * RES_DIR_ENTRY_SIZE);
            length = BEGet32(f->pDirData + i * RES_DIR_ENTRY_SIZE + 4);
        } else {
            // The running offset restarts at each kept one, exactly as _ResGetDirInfo computes it,
            // so the places checked here are the ones later used for loading.
            if (i % RES_DIR_OFFSET_STEP == 0) offset = f->pDirOffsets[i / RES_DIR_OFFSET_STEP];
            length = f->bHalfDirLengths ? static_cast<u16*>(f->pDirLengths)[i]
                                        : static_cast<u32*>(f->pDirLengths)[i];
        }
        if (offset + length > info.DataSize) return false;
        // A resource stored plainly is read straight into a destination of
        // its uncompressed size: the two must agree.
        if (info.bAllowCompression && f->pCompTypes[i] == GCMP_NONE &&
            BEGet32(f->pUncompressedSizes + 4 * i) != length)
            return false;
        // An empty resource still occupies one byte before rounding: with an alignment of 32 the
        // next one starts 32 bytes further on. _ResGetDirInfo must use the same rule or the two
        // would disagree.
        if (!f->pDirData) offset += _ResRoundUp(length ? length : 1, info.Align);
    }
    return true;
}

// Records of the chunks both readers keep (the body is the reader's copy or
// lies in the image).
void _ResKeepHash(ResResourceFile_t* f, u32 id, u8* pBody, u32 pos, u32 length) {
    // These pointers own nothing. For HSH1 the info starts 12 bytes into the body and the values
    // at 16; for HSH2 both start at 12. Setting TerfHashType also tells the walks that a later
    // hash chunk is to be skipped.
    f->pHash = pBody;
    f->pHashInfo = pBody + kHashHeaderSize;
    f->pHashData = f->pHashInfo + _ResHashInfoLength(id);
    f->FileInfo.TerfHashType = id;
    f->FileInfo.HashOffset = pos;
    f->FileInfo.HashSize = length;
}

void _ResKeepComp(ResResourceFile_t* f, u8* pTable, u32 pos, u32 length) {
    // Expects a table already converted, with n sizes first and the codec ids from byte 4 * n on.
    // NumResources must be set before this runs.
    f->pUncompressedSizes = pTable;
    f->pCompTypes = pTable + 4 * f->FileInfo.NumResources;
    // Doubles as the mark that a compression table was found, so the walks ignore a second one.
    f->FileInfo.bAllowCompression = 1;
    f->FileInfo.CompOffset = pos;
    f->FileInfo.CompSize = length;
}

// The compact directory of a disc file: the lengths (16-bit when they all
// fit) and every twentieth offset.
bool _ResBuildCompactDir(ResResourceFile_t* f, const u8* pTable) {
    // With 45 resources whose lengths all fit in 16 bits this keeps 90 bytes of lengths and 3
    // offsets, 102 bytes in place of the table's 360. A single length above 0xFFFF makes the whole
    // list 32-bit.
    u32 n = f->FileInfo.NumResources;
    bool half = true;
    for (u32 i = 0; i < n && half; i++)
        half = BEGet32(pTable + i * RES_DIR_ENTRY_SIZE + 4) <= 0xFFFF;
    f->bHalfDirLengths = half;
    f->bSkipDirOffsets = 1;
    f->pDirLengths = _ResAllocTable(n * (half ? 2 : 4), _Res_MemFlags);
    // Rounded up so that a last, partial group gets its offset too: (45 + 19) / 20 = 3, for
    // resources 0, 20 and 40.
    u32 kept = (n + RES_DIR_OFFSET_STEP - 1) / RES_DIR_OFFSET_STEP;
    f->pDirOffsets = static_cast<u32*>(_ResAllocTable(kept * 4, _Res_MemFlags));
    // A block that was obtained stays in the record for the caller's cleanup.
    if (!f->pDirLengths || !f->pDirOffsets) return false;
    for (u32 i = 0; i < n; i++) {
        u32 length = BEGet32(pTable + i * RES_DIR_ENTRY_SIZE + 4);
        if (half)
            static_cast<u16*>(f->pDirLengths)[i] = u16(length);
        else
            static_cast<u32*>(f->pDirLengths)[i] = length;
        // The offsets dropped here are rebuilt from the lengths, which relies on resources lying
        // in index order with no gaps other than alignment.
        if (i % RES_DIR_OFFSET_STEP == 0)
            f->pDirOffsets[i / RES_DIR_OFFSET_STEP] = BEGet32(pTable + i * RES_DIR_ENTRY_SIZE);
    }
    return true;
}

// The chunk walk of a disc file, after the "TERF" chunk. base is where the
// file starts in its stream.
u32 _ResWalkDiscChunks(ResResourceFile_t* f, s32 stream, u32 base, u32 pos, u64 end, bool placed) {
    // Positions are kept relative to the start of the file and base is added only for reading and
    // for the bounds. The recorded chunk offsets therefore don't contain base.
    ResInfoT& info = f->FileInfo;
    const u32 n = info.NumResources;
    bool haveData = false;
    while (base + u64(pos) < end) {
        u8 hdr[RES_CHUNK_HEADER_SIZE];
        // Leftover bytes too few to hold a chunk header mean a damaged file, not a quiet end.
        if (end - (base + u64(pos)) < RES_CHUNK_HEADER_SIZE) return _ResError(RES_ERROR_BADFILE);
        if (u32 err = _ResReadAt(stream, base + pos, hdr, sizeof(hdr))) return err;
        const u32 id = BEGet32(hdr);
        const u32 length = BEGet32(hdr + 4);
        // A length that cannot advance the walk or runs past the file.
        if (length < RES_CHUNK_HEADER_SIZE || base + u64(pos) + length > end)
            return _ResError(RES_ERROR_BADFILE);
        const u32 body = pos + RES_CHUNK_HEADER_SIZE;
        const u32 bodySize = length - RES_CHUNK_HEADER_SIZE;
        switch (id) {
        case RES_ID_DIR1: {
            // The first directory counts. Leaving the switch here still reaches the step to the
            // next chunk, so a repeated chunk is passed over and the walk goes on.
            if (info.TerfDirType) break;
            // The body may be longer than the n entries, as padding is allowed; only the entries
            // themselves are read.
            if (bodySize < u64(n) * RES_DIR_ENTRY_SIZE) return _ResError(RES_ERROR_BADFILE);
            u8* table =
                static_cast<u8*>(_ResAllocTable(n * RES_DIR_ENTRY_SIZE, _ResOtherEndFlags(_Res_MemFlags)));
            if (!table) return _ResNoMemory();
            u32 err = _ResReadAt(stream, base + body, table, n * RES_DIR_ENTRY_SIZE);
            bool built = !err && _ResBuildCompactDir(f, table);
            // The raw table is freed before either failure is looked at, so no way out of this
            // case leaves it behind.
            MemFree(table);
            if (err) return err;
            if (!built) return _ResNoMemory();
            // Recorded only after the compact directory stands, since _ResFinishInit takes this
            // field as proof that there is one.
            info.TerfDirType = id;
            info.DirOffset = pos;
            info.DirSize = length;
            break;
        }
        case RES_ID_COMP: {
            if (info.bAllowCompression) break;
            if (bodySize < u64(n) * RES_COMP_ENTRY_SIZE) return _ResError(RES_ERROR_BADFILE);
            // Sized for the 8-byte entries as they are on disc. The conversion happens inside this
            // block and afterwards uses only 5 bytes per resource.
            f->pCompBlock = static_cast<u8*>(_ResAllocTable(n * RES_COMP_ENTRY_SIZE, _Res_MemFlags));
            if (!f->pCompBlock) return _ResNoMemory();
            // The block is already in the record, so a failed read can return at once and leave
            // the freeing to _ResInitResourceFile.
            if (u32 err = _ResReadAt(stream, base + body, f->pCompBlock, n * RES_COMP_ENTRY_SIZE)) return err;
            if (!_ResConvertCompTable(f->pCompBlock, n)) return _ResNoMemory();
            _ResKeepComp(f, f->pCompBlock, pos, length);
            break;
        }
        case RES_ID_HSH1:
        case RES_ID_HSH2: {
            if (info.TerfHashType) break;
            const u64 need = _ResHashBodySize(id, n);
            if (bodySize < need) return _ResError(RES_ERROR_BADFILE);
            // Only the bytes the header, info and values need are kept; padding at the end of the
            // chunk stays on the disc.
            f->pHashBlock = static_cast<u8*>(_ResAllocTable(u32(need), _Res_MemFlags));
            if (!f->pHashBlock) return _ResNoMemory();
            if (u32 err = _ResReadAt(stream, base + body, f->pHashBlock, u32(need))) return err;
            _ResKeepHash(f, id, f->pHashBlock, pos, length);
            break;
        }
        case RES_ID_DATA:
            if (haveData) break;
            haveData = true;
            info.DataOffset = pos;
            // The length includes the chunk header, which matches resource offsets that count from
            // the header.
            info.DataSize = length;
            // A file placed inside a larger one ends at its data chunk.
            if (placed) return 0;
            break;
        case RES_ID_TERF:
            break;
        default:
            return _ResError(RES_ERROR_BADFILE);
        }
        // The length was checked to be at least a header's size, so each round moves forward and
        // the walk ends.
        pos += length;
    }
    return 0;
}

// Checks shared by both readers once the walk is over.
u32 _ResFinishInit(ResResourceFile_t* f) {
    // The directory and the data are required, the hash and compression tables are not. The order
    // matters: the fit check reads the directory, and the state arrays are allocated only for a
    // file that passed it.
    if (!f->FileInfo.TerfDirType || !f->FileInfo.DataSize) return _ResError(RES_ERROR_BADFILE);
    if (!_ResDirectoryFits(f)) return _ResError(RES_ERROR_BADFILE);
    if (!_ResAllocResourceArrays(f)) return _ResNoMemory();
    return 0;
}

} // namespace

// Exchanges bits 4 and 2 and returns other flags unchanged; if both are set the result keeps only
// 2, so 6 becomes 2. Callers use it for temporary blocks, while lasting tables get the plain
// flags.
u32 _ResOtherEndFlags(u32 flags) {
    if (flags & 4) return (flags & ~4u) | 2;
    if (flags & 2) return (flags & ~2u) | 4;
    return flags;
}

void* _ResAllocTable(u32 size, u32 flags) {
    // A size of 0 is raised to 4, so an empty table still has a block of its own and a null result
    // can be taken as lack of memory.
    return MemHAllocMem(MEM_HEAP_LO, size ? size : 4, flags, 0);
}

// Frees the arrays and blocks the record owns, but not the resources that ResourceData points to;
// those must be released first.
void _ResFreeFileTables(ResResourceFile_t* f) {
    MemFree(f->pDirLengths);
    MemFree(f->pDirOffsets);
    MemFree(f->pCompBlock);
    MemFree(f->pHashBlock);
    MemFree(static_cast<void*>(f->ResourceData));
    MemFree(f->ResourceFlags);
    // In a memory image this points into the image itself, so it is cleared and not freed. The
    // same goes for the hash and compression pointers, whose disc copies are owned through
    // pHashBlock and pCompBlock.
    f->pDirData = nullptr;
    f->pDirLengths = nullptr;
    f->pDirOffsets = nullptr;
    f->pUncompressedSizes = nullptr;
    f->pCompTypes = nullptr;
    f->pCompBlock = nullptr;
    f->pHash = f->pHashInfo = f->pHashData = nullptr;
    f->pHashBlock = nullptr;
    f->pHashLabels = nullptr;
    f->ResourceData = nullptr;
    f->ResourceFlags = nullptr;
}

// Gives the place, stored size, unpacked size and codec of one resource from either form of
// directory. The index is not checked here; callers must keep it below NumResources.
void _ResGetDirInfo(const ResResourceFile_t* f, s32 index, ResDirInfo_t* pInfo) {
    const u32 i = u32(index);
    if (f->pDirData) {
        pInfo->Offset = BEGet32(f->pDirData + i * RES_DIR_ENTRY_SIZE);
        pInfo->Stored = BEGet32(f->pDirData + i * RES_DIR_ENTRY_SIZE + 4);
    } else {
        auto length = [f](u32 j) {
            return f->bHalfDirLengths ? u32(static_cast<const u16*>(f->pDirLengths)[j])
                                      : static_cast<const u32*>(f->pDirLengths)[j];
        };
        // For index 45 the walk starts at resource 40 with its kept offset and adds the rounded
        // lengths of 40 to 44. At an alignment of 32 a length of 100 adds 128. No lookup adds more
        // than 19 lengths.
        u32 first = i / RES_DIR_OFFSET_STEP * RES_DIR_OFFSET_STEP;
        u32 offset = f->pDirOffsets[i / RES_DIR_OFFSET_STEP];
        for (u32 j = first; j < i; j++)
            offset += u32(_ResRoundUp(length(j) ? length(j) : 1, f->FileInfo.Align));
        pInfo->Offset = offset;
        pInfo->Stored = length(i);
    }
    if (f->FileInfo.bAllowCompression) {
        pInfo->Size = BEGet32(f->pUncompressedSizes + 4 * i);
        pInfo->CompType = f->pCompTypes[i];
    } else {
        // Without a compression table the two sizes are equal, so callers can use Size and
        // CompType without asking whether the file is compressed.
        pInfo->Size = pInfo->Stored;
        pInfo->CompType = GCMP_NONE;
    }
}

u32 _ResInitResourceFile(ResResourceFile_t* f) {
    s32 stream = f->FileID;
    u32 base = 0;
    s32 placedStream;
    u32 placedOffset;
    // The quickload index may say that this file lies inside another stream. From here on both the
    // stream and the base come from there, while f->FileID stays the file's own.
    const bool placed =
        ResQuickloadIsInFile(RES_QUICKLOAD_HEADER, f->Filename, 0, &placedStream, &placedOffset);
    if (placed) {
        stream = placedStream;
        base = placedOffset;
    }
    // This is the length of the whole stream, so for a placed file it bounds the container and not
    // the file alone. A zero or negative length gives an end of 0, which the check of the "TERF"
    // length then refuses.
    const s32 streamSize = FileGetLength(stream);
    const u64 end = streamSize > 0 ? u64(streamSize) : 0;
    u8 hdr[RES_TERF_CHUNK_SIZE];
    // Only the chunk header is read at first, and the remaining 8 bytes follow once the id has
    // proved right.
    u32 err = _ResReadAt(stream, base, hdr, RES_CHUNK_HEADER_SIZE);
    if (!err && BEGet32(hdr) != RES_ID_TERF) err = _ResError(RES_ERROR_BADFILE);
    if (!err) err = _ResReadAt(stream, base + RES_CHUNK_HEADER_SIZE, hdr + 8, 8);
    const u32 terfLength = BEGet32(hdr + 4);
    // The "TERF" chunk may be longer than the 16 bytes known here. The walk begins at its stated
    // length, which skips the extra part.
    if (!err && (terfLength < RES_TERF_CHUNK_SIZE || base + u64(terfLength) > end))
        err = _ResError(RES_ERROR_BADFILE);
    if (!err) {
        _ResRecordHeader(f, hdr);
        f->FileInfo.MaxWriteSize = u32(end);
        err = _ResWalkDiscChunks(f, stream, base, terfLength, end, placed);
    }
    if (!err) err = _ResFinishInit(f);
    if (err) {
        // A failed file leaves no tables and an empty FileInfo behind. The stream is still open
        // and is the caller's to close.
        _ResFreeFileTables(f);
        f->FileInfo = ResInfoT{};
        return _ResError(err);
    }
    return 0;
}

u32 _ResInitRamResourceFile(ResResourceFile_t* f, u8* pImage, u32 size) {
    // Nothing is copied: directory, hash and compression pointers lead into the image, so the
    // image must stay in memory, unmoved, for as long as the record is used.
    if (!pImage || size < RES_TERF_CHUNK_SIZE || BEGet32(pImage) != RES_ID_TERF)
        return _ResError(RES_ERROR_BADFILE);
    const u32 terfLength = BEGet32(pImage + 4);
    if (terfLength < RES_TERF_CHUNK_SIZE || terfLength > size) return _ResError(RES_ERROR_BADFILE);
    _ResRecordHeader(f, pImage);
    ResInfoT& info = f->FileInfo;
    info.MaxWriteSize = size;
    const u32 n = info.NumResources;
    u32 err = 0;
    bool haveData = false;
    for (u32 pos = terfLength; pos < size && !err;) {
        // A length of 0 stands for a remainder too short to hold a header, so both kinds of damage
        // are caught by the one test below.
        const u32 length = size - pos >= RES_CHUNK_HEADER_SIZE ? BEGet32(pImage + pos + 4) : 0;
        if (length < RES_CHUNK_HEADER_SIZE || length > size - pos) {
            err = _ResError(RES_ERROR_BADFILE);
            break;
        }
        const u32 id = BEGet32(pImage + pos);
        u8* body = pImage + pos + RES_CHUNK_HEADER_SIZE;
        const u64 bodySize = length - RES_CHUNK_HEADER_SIZE;
        switch (id) {
        case RES_ID_DIR1:
            if (info.TerfDirType) break;
            if (bodySize < u64(n) * RES_DIR_ENTRY_SIZE) err = _ResError(RES_ERROR_BADFILE);
            // The pointer is stored even when the body is too short. The error ends the loop, and
            // the cleanup below clears the pointer before anyone follows it.
            f->pDirData = body;
            info.TerfDirType = id;
            info.DirOffset = pos;
            info.DirSize = length;
            break;
        case RES_ID_HSH1:
        case RES_ID_HSH2:
            if (info.TerfHashType) break;
            if (bodySize < _ResHashBodySize(id, n)) err = _ResError(RES_ERROR_BADFILE);
            _ResKeepHash(f, id, body, pos, length);
            break;
        case RES_ID_COMP:
        case RES_ID_CMPX:
            if (info.bAllowCompression) break;
            // A converted entry takes 5 bytes, a 4-byte size and a 1-byte codec id, against 8 in
            // the original form.
            if (bodySize < u64(n) * (id == RES_ID_COMP ? RES_COMP_ENTRY_SIZE : 5)) {
                err = _ResError(RES_ERROR_BADFILE);
                break;
            }
            // Converted once: a second open of the same image finds "CMPX".
            if (id == RES_ID_COMP) {
                if (!_ResConvertCompTable(body, n)) {
                    err = _ResNoMemory();
                    break;
                }
                // The id changes only after the conversion succeeded. The chunk keeps its old
                // length, so a later walk still finds the next chunk in the same place.
                BEPut32(pImage + pos, RES_ID_CMPX);
            }
            _ResKeepComp(f, body, pos, length);
            break;
        case RES_ID_DATA:
            if (haveData) break;
            haveData = true;
            info.DataOffset = pos;
            info.DataSize = length;
            break;
        default:
            break; // an image may carry chunks of its own
        }
        pos += length;
    }
    if (!err) err = _ResFinishInit(f);
    if (err) {
        _ResFreeFileTables(f);
        f->FileInfo = ResInfoT{};
        return _ResError(err);
    }
    return 0;
}

// Name hashes --------------------------------------------------------------

u32 ResHashHSH2(const char* pName) {
    // All sums wrap at 8 bits, and the order of the letters counts. For "AB", the letter A (65)
    // gives b = 65, c = 65, a = 130; then B (66) gives b = 261 - 256 = 5 and c = 70, so the result
    // is 5 + 256 * 70 = 17925. An empty name gives 0.
    u8 a = 0, b = 0, c = 0;
    for (const u8* p = reinterpret_cast<const u8*>(pName); *p; p++) {
        b = u8(a + b + *p);
        c = u8(b + c);
        a = u8(c + a);
    }
    return u32(b) + 256u * c;
}

namespace {

bool _ResAllDistinct(const u32* pValues, u32 n, u32* pScratch) {
    // Sorting a copy puts equal values side by side and leaves pValues in resource order, which is
    // the order the chunk needs.
    std::memcpy(pScratch, pValues, n * sizeof(u32));
    std::sort(pScratch, pScratch + n);
    return std::adjacent_find(pScratch, pScratch + n) == pScratch + n;
}

} // namespace

bool ProcBuildHashTable(ResHashTypeE type, const char* const* ppNames, u32 n, u32* pValues,
                        u32* pMultiplier) {
    // Succeeds only when all n values differ, so that a hash names one resource. On success
    // pValues[i] belongs to ppNames[i].
    if (type != RES_HASHTYPE_HSH1 && type != RES_HASHTYPE_HSH2) return false;
    // One missing name refuses the whole table. With n = 0 the loop doesn't run, so a null list is
    // accepted.
    for (u32 i = 0; i < n; i++)
        if (!ppNames || !ppNames[i]) return false;
    if (type == RES_HASHTYPE_HSH2) {
        for (u32 i = 0; i < n; i++)
            pValues[i] = ResHashHSH2(ppNames[i]);
    }
    u32 multiplier = kHsh1MinMultiplier;
    // Written before any search, so the output is set for HSH2 too, where it stays at 10 and plays
    // no part in the values.
    if (pMultiplier) *pMultiplier = multiplier;
    auto hsh1 = [&](u32 m) {
        for (u32 i = 0; i < n; i++)
            pValues[i] = HashString(ppNames[i], m);
    };
    // Fewer than two names can't collide, so no scratch memory is needed and the first multiplier
    // will do.
    if (n < 2) {
        if (type == RES_HASHTYPE_HSH1) hsh1(multiplier);
        return true;
    }
    u32* scratch = static_cast<u32*>(_ResAllocTable(n * 4, 0));
    if (!scratch) return false;
    bool found = false;
    if (type == RES_HASHTYPE_HSH2) {
        // HSH2 has nothing to vary: if two names collide, the call fails.
        found = _ResAllDistinct(pValues, n, scratch);
    } else {
        // Stops at the first multiplier without a collision and leaves pValues filled for it. The
        // loop still adds one to its counter after the hit, which is why the result is stored
        // inside the body.
        for (multiplier = kHsh1MinMultiplier; multiplier <= kHsh1MaxMultiplier && !found; multiplier++) {
            hsh1(multiplier);
            found = _ResAllDistinct(pValues, n, scratch);
            if (found && pMultiplier) *pMultiplier = multiplier;
        }
    }
    MemFree(scratch);
    return found;
}

// Chunk writers ------------------------------------------------------------

void ResPutChunkHeader(u8* p, u32 id, u32 length) {
    // The length must include these 8 bytes, because both readers step from chunk to chunk by it.
    BEPut32(p, id);
    BEPut32(p + 4, length);
}

u32 ResTerfChunkSize(void) {
    return RES_TERF_CHUNK_SIZE;
}

u32 ResPutTerfChunk(u8* p, const u8 version[2], u16 align, u16 numResources) {
    // The fields go where _ResRecordHeader looks for them: version at 8 and 9, byte order at 10,
    // alignment at 12, count at 14. The count is 16-bit, so a file holds at most 65535 resources.
    ResPutChunkHeader(p, RES_ID_TERF, RES_TERF_CHUNK_SIZE);
    p[8] = version[0];
    p[9] = version[1];
    p[10] = RES_ENDIAN_BIG;
    p[11] = RES_PLATFORM;
    BEPut16(p + 12, align);
    BEPut16(p + 14, numResources);
    return RES_TERF_CHUNK_SIZE;
}

namespace {

// A chunk of n pairs of big-endian words.
template <typename T, u32 T::*First, u32 T::*Second>
u32 _ResPutPairChunk(u8* p, u32 id, const T* pairs, u32 n) {
    // The member pointers decide which field goes first, so the order of fields in T doesn't
    // matter. Three pairs make a chunk of 8 + 24 = 32 bytes, with no padding.
    const u32 size = RES_CHUNK_HEADER_SIZE + n * 8;
    ResPutChunkHeader(p, id, size);
    for (u32 i = 0; i < n; i++) {
        BEPut32(p + RES_CHUNK_HEADER_SIZE + i * 8, pairs[i].*First);
        BEPut32(p + RES_CHUNK_HEADER_SIZE + i * 8 + 4, pairs[i].*Second);
    }
    return size;
}

} // namespace

u32 ResDirChunkSize(u32 n) {
    return RES_CHUNK_HEADER_SIZE + n * RES_DIR_ENTRY_SIZE;
}

u32 ResPutDirChunk(u8* p, const ResDirEntry_t* pDir, u32 n) {
    return _ResPutPairChunk<ResDirEntry_t, &ResDirEntry_t::Offset, &ResDirEntry_t::Length>(p, RES_ID_DIR1,
                                                                                           pDir, n);
}

u32 ResCompChunkSize(u32 n) {
    return RES_CHUNK_HEADER_SIZE + n * RES_COMP_ENTRY_SIZE;
}

u32 ResPutCompChunk(u8* p, const TERFCompressNode_t* pComp, u32 n) {
    // The codec goes first and the size second, which is the order _ResConvertCompTable reads. The
    // converted "CMPX" form is made only in memory and isn't written here.
    return _ResPutPairChunk<TERFCompressNode_t, &TERFCompressNode_t::CompressType,
                            &TERFCompressNode_t::UncompressedSize>(p, RES_ID_COMP, pComp, n);
}

u32 ResHashChunkSize(ResHashTypeE type, u32 n, u32 align) {
    u32 id = type == RES_HASHTYPE_HSH1 ? RES_ID_HSH1 : RES_ID_HSH2;
    // The header is part of the rounding. Five HSH2 names need 8 + 12 + 10 = 30 bytes, so an
    // alignment of 32 gives a chunk of 32.
    return u32(_ResRoundUp(u64(_ResHashBodySize(id, n)) + RES_CHUNK_HEADER_SIZE, align));
}

u32 ResPutHashChunk(u8* p, ResHashTypeE type, const u32* pValues, u32 n, u32 multiplier, u32 align) {
    const u32 id = type == RES_HASHTYPE_HSH1 ? RES_ID_HSH1 : RES_ID_HSH2;
    const u32 size = ResHashChunkSize(type, n, align);
    const u32 bytes = _ResHashValueBytes(id);
    // The block at p must hold the whole rounded size. Clearing it first leaves the padding after
    // the last value at zero.
    std::memset(p, 0, size);
    ResPutChunkHeader(p, id, size);
    u8* q = p + RES_CHUNK_HEADER_SIZE;
    BEPut32(q, type);
    BEPut32(q + 4, _ResHashInfoLength(id));
    BEPut32(q + 8, bytes);
    q += kHashHeaderSize;
    if (id == RES_ID_HSH1) {
        BEPut32(q, multiplier);
        q += 4;
    }
    for (u32 i = 0; i < n; i++, q += bytes) {
        if (bytes == 4)
            BEPut32(q, pValues[i]);
        else
            BEPut16(q, u16(pValues[i]));
    }
    return size;
}

// The closing writer -------------------------------------------------------

namespace {

// Writes one chunk built by `put` into a temporary block at offset.
template <typename Put> u32 _ResWriteChunk(s32 stream, u32 offset, u32 size, Put put) {
    u8* block = static_cast<u8*>(_ResAllocTable(size, _ResOtherEndFlags(_Res_MemFlags)));
    if (!block) return _ResNoMemory();
    // What `put` leaves alone is written as zeros, so an empty `put` serves to write plain
    // padding.
    std::memset(block, 0, size);
    put(block);
    s32 written = FilePerformWrite(stream, s32(offset), block, s32(size));
    MemFree(block);
    // A short write counts as a failure even though the call itself reported no error; it then
    // gets the general write error.
    return written == s32(size) ? 0 : _ResError(written < 0 ? SysGetLastError() : FILE_ERROR_WRITE);
}

} // namespace

// Everything is checked before the first byte is written: the resource count,
// then the name hash. Chunks are written big-endian with their ids as the
// reader expects them, and the hash chunk in the reader's layout.
u32 _ResCloseWrite(ResResourceFile_t* f) {
    ResInfoT& info = f->FileInfo;
    const u32 n = info.NumResources;
    if (info.NumResourcesWritten != n) return _ResError(RES_ERROR_WRITECOUNT);
    const ResHashTypeE hashType = info.TerfHashType == RES_ID_HSH1   ? RES_HASHTYPE_HSH1
                                  : info.TerfHashType == RES_ID_HSH2 ? RES_HASHTYPE_HSH2
                                                                     : RES_HASHTYPE_NONE;
    u32* values = nullptr;
    u32 multiplier = 0;
    if (hashType != RES_HASHTYPE_NONE) {
        values = static_cast<u32*>(_ResAllocTable(n * 4, _Res_MemFlags));
        if (!values) return _ResNoMemory();
        // Values and multiplier are worked out now, so a collision is found while the file on disc
        // is still untouched.
        if (!ProcBuildHashTable(hashType, f->pHashLabels, n, values, &multiplier)) {
            MemFree(values);
            return _ResError(RES_ERROR_HASH);
        }
    }
    const s32 stream = f->FileID;
    // The stream must stand just behind the last resource written, because this position becomes
    // the end of the data chunk. It has to be taken before the writes below.
    const u32 end = u32(FileGetPosition(stream));
    u32 err = 0;
    // A limit of 0xFFFFFFFF means none. Otherwise the file is filled with zeros up to its fixed
    // size: with a limit of 4096 and data ending at 3000, 1096 bytes are added. They are not
    // counted in the data chunk's length.
    if (info.MaxWriteSize != 0xFFFFFFFF && end < info.MaxWriteSize) {
        const u32 pad = info.MaxWriteSize - end;
        err = _ResWriteChunk(stream, end, pad, [](u8*) {});
    }
    if (!err)
        err = _ResWriteChunk(stream, info.DataOffset, RES_CHUNK_HEADER_SIZE,
                             [&](u8* p) { ResPutChunkHeader(p, RES_ID_DATA, end - info.DataOffset); });
    if (!err && values) {
        const u32 size = ResHashChunkSize(hashType, n, info.Align);
        err = _ResWriteChunk(stream, info.HashOffset, size,
                             [&](u8* p) { ResPutHashChunk(p, hashType, values, n, multiplier, info.Align); });
    }
    MemFree(values);
    ResDirEntry_t* dir = err ? nullptr : static_cast<ResDirEntry_t*>(_ResAllocTable(n * 8, _Res_MemFlags));
    TERFCompressNode_t* comp =
        err ? nullptr : static_cast<TERFCompressNode_t*>(_ResAllocTable(n * 8, _Res_MemFlags));
    if (!err && (!dir || !comp)) err = _ResNoMemory();
    // Both tables are rebuilt from the record through _ResGetDirInfo, so they agree with what a
    // load from this record would use.
    for (u32 i = 0; !err && i < n; i++) {
        ResDirInfo_t d;
        _ResGetDirInfo(f, s32(i), &d);
        dir[i] = {d.Offset, d.Stored};
        comp[i] = {d.CompType, d.Size};
    }
    if (!err)
        err = _ResWriteChunk(stream, info.DirOffset, ResDirChunkSize(n),
                             [&](u8* p) { ResPutDirChunk(p, dir, n); });
    if (!err && info.bAllowCompression) {
        // The space kept for the table may be larger than n entries need. With 3 entries the table
        // is 32 bytes; if 64 were kept, the block is 64 with a zero tail and the header is
        // rewritten to 64, so that a walk lands on the next chunk.
        const u32 size = std::max(info.CompSize, ResCompChunkSize(n));
        err = _ResWriteChunk(stream, info.CompOffset, size, [&](u8* p) {
            ResPutCompChunk(p, comp, n);
            ResPutChunkHeader(p, RES_ID_COMP, size);
        });
    }
    MemFree(dir);
    MemFree(comp);
    return err;
}
