// Compression framework: the codec table, whole and block jobs, bounded block
// access, and the "NONE" and "RLE1" codecs.
#include "gcmppriv.h"

#include "Mem.h"
#include "System.h"

#include <cstring>

namespace {

// Runs compression and decompression jobs through a table of codecs in which a codec's id is its
// index; GCmpInit must build the table first. _GCmpOpen ties a codec to an input and an output
// block, _GCmpStep runs it and _GCmpStop ends it. _GCmpRun does all of this in one call, while the
// start, process and stop functions leave the steps to the caller. Codecs report progress by
// moving each block's Cursor, and pass the code of a failure through _GCmpFailCode.
constexpr u32 kNumBuiltinTypes = 6;
constexpr u32 kMinOutputAlloc = 16;
constexpr u8 kRleEscape = 0x21;
constexpr u32 kRleMaxRun = 255;
constexpr u32 kRleMinRun = 4;

bool _GCmpActive = false;
const GCmpType_t** _GCmpTypes = nullptr;
u32 _GCmpNumTypes = 0;

// Jobs run on the main and the disc thread at once: each thread names its own.
thread_local char _GCmpModuleID[32] = "GCMP.LIB";
// The code behind the last GCMP_STATE_ERROR answered on this thread.
thread_local u32 _GCmpFailCode = 0;

// The position is the id. Slot 4 is empty but holds its place, so that the codec after it keeps id
// 5; a job opened with id 4 gets GCMP_ERR_NOCODEC.
const GCmpType_t* const _GCmpBuiltins[kNumBuiltinTypes] = {
    &_GCmpNoneType, &_GCmpRleType, &_GCmpHuffType, &_GCmpLzmType, nullptr, &_GCmpLzhType,
};

u32 _GCmpSetError(u32 code) {
    SysSetLastErrorFunc(code);
    return code;
}

// ResizeBuffer is set only when _GCmpOpen allocated the output, so a buffer supplied by the caller
// is never freed here. When releaseOutput is false an allocated buffer stays in pOut and becomes
// the caller's to free.
void _GCmpFreeJob(GCmpInfo_t* pInfo, bool releaseOutput) {
    if (releaseOutput && pInfo->ResizeBuffer) {
        _GCmpFree(pInfo->pOut->pData);
        pInfo->pOut->pData = nullptr;
        pInfo->pOut->Size = 0;
    }
    _GCmpFree(pInfo);
}

// Common part of GCmpStart and GCmpBlockStart. `whole` marks the input as all
// there is and gives the output a buffer when it has none.
u32 _GCmpOpen(GCmpDirection_t direction, u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut, bool whole,
              GCmpInfo_t** ppInfo) {
    *ppInfo = nullptr;
    if (!_GCmpActive) return _GCmpSetError(SYS_ERRCODE(SYS_MODULE_GCMP, SYS_ERR_NOTACTIVE));
    const GCmpType_t* pType = GCmpGetType(id);
    if (!pType) return _GCmpSetError(GCMP_ERR_NOCODEC);

    GCmpInfo_t* pInfo = static_cast<GCmpInfo_t*>(_GCmpAlloc(sizeof(GCmpInfo_t)));
    if (!pInfo) return _GCmpSetError(GCMP_ERR_NOMEMORY);
    *pInfo = GCmpInfo_t{pIn, pOut, nullptr, direction, id, GCMP_STATE_CONTINUE, 0, pType};
    pIn->Cursor = 0;
    pOut->Cursor = 0;

    if (whole) {
        pIn->IsLast = 1;
        // A last output block makes a codec such as NONE fail when it is full, where it would
        // otherwise ask for a flush.
        pOut->IsLast = direction == GCMP_DECOMPRESS;
        if (!pOut->pData) {
            // Size is only a hint here: compression replaces it with the input's size, and
            // decompression uses twice the input's size if it is 0. The sum is done in 64 bits, so
            // an input of 0x90000000 bytes doubles to 0x120000000 and is refused instead of
            // wrapping.
            u64 size = pOut->Size;
            if (direction == GCMP_COMPRESS || size == 0)
                size = direction == GCMP_COMPRESS ? u64(pIn->Size) : u64(pIn->Size) * 2;
            if (size < kMinOutputAlloc) size = kMinOutputAlloc;
            if (size > 0xFFFFFFFFu || !(pOut->pData = static_cast<u8*>(_GCmpAlloc(u32(size))))) {
                _GCmpFree(pInfo);
                return _GCmpSetError(GCMP_ERR_NOMEMORY);
            }
            pOut->Size = u32(size);
            pOut->IsLast = 0;
            pInfo->ResizeBuffer = 1;
        }
    }

    GCmpStartFunc_t start = direction == GCMP_COMPRESS ? pType->CoStart : pType->DecStart;
    void* pState = start ? start(pIn, pOut) : nullptr;
    // Null is a valid state, for codecs that keep none, so a failed start needs a marker of its
    // own. The code is copied first and set again after the clean-up, so that the caller sees the
    // codec's reason.
    if (pState == GCMP_START_FAILED) {
        u32 code = _GCmpFailCode;
        _GCmpFreeJob(pInfo, true);
        return _GCmpSetError(code);
    }
    pInfo->pUserInfo = pState;
    *ppInfo = pInfo;
    return 0;
}

GCmpState_t _GCmpStep(GCmpInfo_t* pInfo) {
    const GCmpType_t* t = pInfo->pType;
    GCmpProcessFunc_t process = pInfo->Direction == GCMP_COMPRESS ? t->CoProcess : t->DecProcess;
    return process(pInfo->pIn, pInfo->pOut, pInfo->pUserInfo);
}

void _GCmpStop(GCmpInfo_t* pInfo) {
    const GCmpType_t* t = pInfo->pType;
    GCmpStopFunc_t stop = pInfo->Direction == GCMP_COMPRESS ? t->CoStop : t->DecStop;
    if (stop) stop(pInfo->pIn, pInfo->pOut, pInfo->pUserInfo);
}

// A whole job. The output never grows: the heaps offer no reallocation, so a
// job that needs more room than its output has fails.
u32 _GCmpRun(GCmpDirection_t direction, u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut) {
    GCmpInfo_t* pInfo;
    u32 status = _GCmpOpen(direction, id, pIn, pOut, true, &pInfo);
    if (status) {
        pOut->Size = 0;
        return status;
    }
    GCmpState_t state;
    do {
        state = _GCmpStep(pInfo);
    } while (state == GCMP_STATE_CONTINUE);
    // A whole job has one input and one output and nobody to refill or empty them, so a request
    // for either ends it as an error.
    if (state == GCMP_STATE_FLUSHOUTPUT)
        status = GCMP_ERR_OUTPUTFULL;
    else if (state == GCMP_STATE_NEEDINPUT)
        status = GCMP_ERR_CORRUPT; // the stream runs past its end
    else if (state == GCMP_STATE_ERROR)
        status = _GCmpFailCode;
    // Runs for failed jobs too, so that a codec can let go of the state its start function made.
    _GCmpStop(pInfo);
    // Until here Size was the room in the buffer; from now on it is the number of bytes produced,
    // or 0 after a failure.
    pOut->Size = status ? 0 : pOut->Cursor;
    _GCmpFreeJob(pInfo, status != 0);
    return status ? _GCmpSetError(status) : 0;
}

// "NONE": the output is the input.
GCmpState_t _NoneProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void*) {
    // Moves as much as both sides allow. With 100 bytes left to read and room for 40, it copies
    // 40, and the next call carries on from the cursors.
    u32 n = _GCmpLeft(pIn) < _GCmpLeft(pOut) ? _GCmpLeft(pIn) : _GCmpLeft(pOut);
    if (n) std::memcpy(pOut->pData + pOut->Cursor, pIn->pData + pIn->Cursor, n);
    pIn->Cursor += n;
    pOut->Cursor += n;
    // The input is tested first, so output that is filled exactly counts as finished and not as
    // full.
    if (!_GCmpLeft(pIn)) return pIn->IsLast ? GCMP_STATE_FINISHED : GCMP_STATE_NEEDINPUT;
    return pOut->IsLast ? _GCmpFail(GCMP_ERR_OUTPUTFULL) : GCMP_STATE_FLUSHOUTPUT;
}

// "RLE1" items: a literal byte other than 0x21, or 0x21, value, count.
void* _RleStart(GCmpBlock_t* pIn, GCmpBlock_t*) {
    // The process functions keep nothing between calls, and a run or an item could straddle two
    // input blocks, so only a complete input is accepted.
    return pIn->IsLast ? nullptr : _GCmpStartFail(GCMP_ERR_WHOLEINPUT);
}

GCmpState_t _RleCoProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void*) {
    const u8* src = pIn->pData;
    u32 i = pIn->Cursor;
    const u32 n = pIn->Size;
    while (i < n) {
        const u8 v = src[i];
        u32 run = 1;
        // The count has to fit in one byte: 300 equal bytes become a run of 255 and one of 45.
        while (i + run < n && run < kRleMaxRun && src[i + run] == v)
            run++;
        // An item takes three bytes, so it saves space from a run of four upwards. The escape byte
        // needs an item even when it stands alone, or the decoder would take it for the start of
        // one.
        if (run >= kRleMinRun || v == kRleEscape) {
            const u8 item[3] = {kRleEscape, v, u8(run)};
            if (!GCmpWrite(pOut, item, 3)) break;
        } else {
            if (_GCmpLeft(pOut) < run) break;
            std::memset(pOut->pData + pOut->Cursor, v, run);
            pOut->Cursor += run;
        }
        i += run;
    }
    // A break leaves i at the start of the run that did not fit, so i below n can only mean that
    // the output is full.
    pIn->Cursor = i;
    return i < n ? _GCmpFail(GCMP_ERR_OUTPUTFULL) : GCMP_STATE_FINISHED;
}

GCmpState_t _RleDecProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void*) {
    while (_GCmpLeft(pIn)) {
        u8 b = pIn->pData[pIn->Cursor];
        if (b != kRleEscape) {
            if (!GCmpWrite(pOut, &b, 1)) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
            pIn->Cursor++;
            continue;
        }
        // The input is complete, so an item cut off by its end can never be finished.
        if (_GCmpLeft(pIn) < 3) return _GCmpFail(GCMP_ERR_CORRUPT);
        const u8 value = pIn->pData[pIn->Cursor + 1];
        const u8 count = pIn->pData[pIn->Cursor + 2];
        if (_GCmpLeft(pOut) < count) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
        // The bytes 0x21, 7, 5 give five bytes of value 7. A count of 0 writes nothing but still
        // uses up its three bytes.
        std::memset(pOut->pData + pOut->Cursor, value, count);
        pOut->Cursor += count;
        pIn->Cursor += 3;
    }
    return GCMP_STATE_FINISHED;
}

} // namespace

// Copying undoes itself, so one function serves both directions. Having no start function, this
// codec also accepts input in pieces.
const GCmpType_t _GCmpNoneType = {FourCC('N', 'O', 'N', 'E'),
                                  GCMP_FLAG_BUILTIN,
                                  nullptr,
                                  _NoneProcess,
                                  nullptr,
                                  nullptr,
                                  _NoneProcess,
                                  nullptr,
                                  nullptr,
                                  nullptr};
const GCmpType_t _GCmpRleType = {FourCC('R', 'L', 'E', '1'),
                                 GCMP_FLAG_BUILTIN,
                                 _RleStart,
                                 _RleCoProcess,
                                 nullptr,
                                 _RleStart,
                                 _RleDecProcess,
                                 nullptr,
                                 nullptr,
                                 nullptr};

void* _GCmpAlloc(u32 size) {
    return MemHAllocMem(MEM_HEAP_LO, size, 0, 0);
}
void _GCmpFree(void* p) {
    if (p) MemFree(p);
}

// The state alone does not say what went wrong, so the code is kept for the job functions, which
// read it back and set it again once they have cleaned up.
GCmpState_t _GCmpFail(u32 code) {
    _GCmpFailCode = code;
    SysSetLastErrorFunc(code);
    return GCMP_STATE_ERROR;
}

void* _GCmpStartFail(u32 code) {
    _GCmpFail(code);
    return GCMP_START_FAILED;
}

u32 GCmpInit(u32 NumUserTypes) {
    if (_GCmpActive) return _GCmpSetError(SYS_ERRCODE(SYS_MODULE_GCMP, SYS_ERR_ALREADYACTIVE));
    // Counted in 64 bits: a NumUserTypes near the 32-bit limit would otherwise wrap and give a
    // table smaller than its count.
    const u64 count = u64(kNumBuiltinTypes) + NumUserTypes;
    const u64 bytes = count * sizeof(const GCmpType_t*);
    if (bytes > 0xFFFFFFFFu) return _GCmpSetError(GCMP_ERR_NOMEMORY);
    _GCmpTypes = static_cast<const GCmpType_t**>(_GCmpAlloc(u32(bytes)));
    if (!_GCmpTypes) return _GCmpSetError(GCMP_ERR_NOMEMORY);
    _GCmpNumTypes = u32(count);
    // Slots past the built-in ones start as null, which _GCmpOpen refuses as a missing codec.
    for (u32 i = 0; i < _GCmpNumTypes; i++)
        _GCmpTypes[i] = i < kNumBuiltinTypes ? _GCmpBuiltins[i] : nullptr;
    u32 status = 0;
    for (u32 i = 0; i < kNumBuiltinTypes && !status; i++)
        if (_GCmpBuiltins[i] && _GCmpBuiltins[i]->CodecInit) status = _GCmpBuiltins[i]->CodecInit();
    _GCmpActive = true;
    return status;
}

u32 GCmpShutdown(void) {
    if (!_GCmpActive) return _GCmpSetError(SYS_ERRCODE(SYS_MODULE_GCMP, SYS_ERR_NOTACTIVE));
    u32 status = 0;
    for (u32 i = 0; i < kNumBuiltinTypes && !status; i++)
        if (_GCmpBuiltins[i] && _GCmpBuiltins[i]->CodecShutdown) status = _GCmpBuiltins[i]->CodecShutdown();
    _GCmpFree(_GCmpTypes);
    _GCmpTypes = nullptr;
    _GCmpNumTypes = 0;
    _GCmpActive = false;
    return status;
}

bool GCmpIsActive(void) {
    return _GCmpActive;
}

// Null covers an id out of range, an empty slot and a table that has not been built.
const GCmpType_t* GCmpGetType(u32 id) {
    if (!_GCmpTypes || id >= _GCmpNumTypes) return nullptr;
    return _GCmpTypes[id];
}

bool GCmpIsBlockCodec(u32 id) {
    const GCmpType_t* t = GCmpGetType(id);
    return t && (t->Flags & GCMP_FLAG_BLOCK);
}

// Gives an upper bound on the decoded size from the best ratio each codec can reach. An id without
// a known ratio gets the largest u64, which amounts to no bound.
u64 GCmpMaxDecodedSize(u32 id, const u8* p, u32 size) {
    const u64 n = size;
    switch (id) {
    case GCMP_NONE:
        return n;
    case GCMP_RLE: // three bytes for a run of 255
        // Ten bytes hold at most three items and one literal: 3 * 255 + 1 = 766.
        return n / 3 * 255 + n % 3;
    case GCMP_HUFFMAN: // at least a bit a byte, unless one symbol is all there is
        // With a single symbol the amount of data no longer limits the output, so the length
        // stored in the first four bytes is returned. The size test keeps these reads inside p.
        if (n >= 6 && ((u32(p[4]) << 8) | p[5]) == 1)
            return (u64(p[0]) << 24) | (u64(p[1]) << 16) | (u64(p[2]) << 8) | p[3];
        return n * 8;
    case GCMP_LZM: // 15 bits for a match of 129 at best
        // 1000 bytes are 8000 bits, which gives 68800, plus one more match of 129: 68929.
        return n * 8 * 129 / 15 + 129;
    case GCMP_LZH: // two bits for a match of 227 at best
        return n * 4 * 227 + 227;
    default:
        return ~u64(0);
    }
}

void GCmpSetLabel(const char* text) {
    if (!text) text = "GCMP.LIB";
    std::strncpy(_GCmpModuleID, text, sizeof(_GCmpModuleID) - 1);
    // strncpy adds no terminator when the text fills all 31 characters, so the last byte is set by
    // hand.
    _GCmpModuleID[sizeof(_GCmpModuleID) - 1] = 0;
}

u32 GCmpDecompress(u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut) {
    return _GCmpRun(GCMP_DECOMPRESS, id, pIn, pOut);
}

u32 GCmpCompress(u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut) {
    return _GCmpRun(GCMP_COMPRESS, id, pIn, pOut);
}

GCmpInfo_t* GCmpStart(GCmpDirection_t direction, u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut) {
    GCmpInfo_t* pInfo;
    // The status can be dropped: pInfo is null after a failure, and the code is in the system's
    // last error.
    _GCmpOpen(direction, id, pIn, pOut, true, &pInfo);
    return pInfo;
}

// Unlike GCmpStart, this leaves IsLast to the caller and allocates no output, so pOut must already
// have its buffer. The first two parameters are also in the opposite order.
GCmpInfo_t* GCmpBlockStart(u32 id, GCmpDirection_t direction, GCmpBlock_t* pIn, GCmpBlock_t* pOut) {
    GCmpInfo_t* pInfo;
    _GCmpOpen(direction, id, pIn, pOut, false, &pInfo);
    return pInfo;
}

GCmpState_t GCmpBlockProcess(GCmpInfo_t* pInfo) {
    // A finished or failed job stays so; its codec is not run again.
    if (pInfo->State == GCMP_STATE_FINISHED || pInfo->State == GCMP_STATE_ERROR) return pInfo->State;
    // The job holds pointers to the caller's two blocks, so the caller refills or empties those
    // same blocks, and resets their cursors, before calling again.
    pInfo->State = _GCmpStep(pInfo);
    if (pInfo->State == GCMP_STATE_ERROR) SysSetLastErrorFunc(_GCmpFailCode);
    return pInfo->State;
}

void GCmpBlockStop(GCmpInfo_t* pInfo) {
    if (!pInfo) return;
    _GCmpStop(pInfo);
    // The output data is left alone even if GCmpStart allocated it. Size is not updated either;
    // the number of bytes written is in pOut's Cursor.
    _GCmpFreeJob(pInfo, false);
}

bool GCmpRead(GCmpBlock_t* pBlock, void* pDest, u32 n) {
    // Added in 64 bits: a Cursor of 10 plus 0xFFFFFFFF would wrap to 9 and pass. A refused read
    // leaves the cursor where it was.
    if (u64(pBlock->Cursor) + n > pBlock->Size) return false;
    if (n) std::memcpy(pDest, pBlock->pData + pBlock->Cursor, n);
    pBlock->Cursor += n;
    return true;
}

// Writes all n bytes or none. _RleCoProcess depends on this, since a refused item must not leave
// part of itself in the output.
bool GCmpWrite(GCmpBlock_t* pBlock, const void* pSrc, u32 n) {
    if (u64(pBlock->Cursor) + n > pBlock->Size) return false;
    if (n) std::memcpy(pBlock->pData + pBlock->Cursor, pSrc, n);
    pBlock->Cursor += n;
    return true;
}
