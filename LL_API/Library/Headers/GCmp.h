// Compression module: one interface over the engine's codecs ("NONE", "RLE1",
// "HUFF", "LZM1", "LZH1"), run over a whole buffer or block by block.
#pragma once

#include "types.h"

enum GCmpTypeID_t : u32 {
    GCMP_NONE = 0,
    GCMP_RLE = 1,
    GCMP_HUFFMAN = 2,
    GCMP_LZM = 3,
    GCMP_IPU = 4, // no codec is registered for it
    GCMP_LZH = 5,
    GCMP_USER_START = 6,
};

enum GCmpDirection_t : u32 { GCMP_COMPRESS = 0, GCMP_DECOMPRESS = 1 };

// Answer of a process step.
enum GCmpState_t : u32 {
    GCMP_STATE_CONTINUE = 0, // call again
    GCMP_STATE_FINISHED = 1,
    GCMP_STATE_NEEDINPUT = 2,   // the input block is used up: give the next one
    GCMP_STATE_FLUSHOUTPUT = 3, // the output block is full: drain it, reset its cursor, call again
    GCMP_STATE_ERROR = 4,       // the job failed; the last error says why
};

// Status codes (module 0x15) besides 0x150001 already active and 0x150002 not active.
enum : u32 {
    GCMP_ERR_NOCODEC = 0x150003,    // no codec at that id
    GCMP_ERR_NOMEMORY = 0x150004,   // a job record, codec state or output could not be allocated
    GCMP_ERR_OUTPUTFULL = 0x150005, // the output needs more room than it was given
    GCMP_ERR_CORRUPT = 0x150006,    // damaged or truncated stream
    GCMP_ERR_CHECKSUM = 0x150007,   // "LZH1": the Adler-32 trailer does not match the data
    GCMP_ERR_WHOLEINPUT = 0x150008, // a codec that is not a block codec was given part of its input
};

// A buffer a codec reads or writes.
struct GCmpBlock_t {
    u8* pData;
    u32 Size;          // capacity (input: bytes available)
    u32 Cursor;        // bytes consumed or produced so far
    u16 Width, Height; // image parameters (texture callers)
    u32 Quantize;
    u16 Alpha, BitDepth;
    u8 IsLast; // input: last input block; output: the block is the whole output
};

// Start answers the codec's private state (null when it keeps none), or
// GCMP_START_FAILED with the last error set.
typedef void* (*GCmpStartFunc_t)(GCmpBlock_t* pIn, GCmpBlock_t* pOut);
typedef GCmpState_t (*GCmpProcessFunc_t)(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pUserInfo);
typedef void (*GCmpStopFunc_t)(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pUserInfo);
typedef u32 (*GCmpCodecFunc_t)(void);
#define GCMP_START_FAILED ((void*)~uptr(0))

enum : u32 { GCMP_FLAG_BUILTIN = 0x1, GCMP_FLAG_BLOCK = 0x2 };

// Codec descriptor.
struct GCmpType_t {
    u32 ID; // four ASCII characters
    u32 Flags;
    GCmpStartFunc_t CoStart;
    GCmpProcessFunc_t CoProcess;
    GCmpStopFunc_t CoStop;
    GCmpStartFunc_t DecStart;
    GCmpProcessFunc_t DecProcess;
    GCmpStopFunc_t DecStop;
    GCmpCodecFunc_t CodecInit;     // optional
    GCmpCodecFunc_t CodecShutdown; // optional
};

// One running codec. Each job keeps all of its state here, so jobs on
// different threads never share anything.
struct GCmpInfo_t {
    GCmpBlock_t* pIn;
    GCmpBlock_t* pOut;
    void* pUserInfo;
    GCmpDirection_t Direction;
    u32 TypeID;
    GCmpState_t State;
    u8 ResizeBuffer; // the framework allocated the output
    const GCmpType_t* pType;
};

u32 GCmpInit(u32 NumUserTypes);
u32 GCmpShutdown(void);
bool GCmpIsActive(void);
bool GCmpIsBlockCodec(u32 id);
// The most bytes a stream of this codec and stored size can decode to (for
// HUFF, whose one-symbol form costs no bits, the count its header states;
// unbounded for a codec this module does not know). A claim above it is a
// damaged header, refused before its output is allocated.
u64 GCmpMaxDecodedSize(u32 id, const u8* pStream, u32 size);
// Codec descriptor at an id, or null.
const GCmpType_t* GCmpGetType(u32 id);
// Names the current thread's jobs in diagnostics; null restores "GCMP.LIB".
void GCmpSetLabel(const char* text);

// Whole jobs. Both return 0 or the error code (also the last error). On
// success the output's Size is the number of bytes produced, on failure 0.
// An output without a buffer gets one from heap 1 (decompressing: Size bytes,
// or twice the input when Size is 0; compressing: the input's size), which
// the caller frees with MemFree. Outputs never grow: a job that needs more
// room fails with GCMP_ERR_OUTPUTFULL and writes nothing past Size.
u32 GCmpDecompress(u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut);
u32 GCmpCompress(u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut);

// Job records, for the whole-job and the block form. Null on failure, with
// the last error set.
GCmpInfo_t* GCmpStart(GCmpDirection_t direction, u32 id, GCmpBlock_t* pIn, GCmpBlock_t* pOut);
GCmpInfo_t* GCmpBlockStart(u32 id, GCmpDirection_t direction, GCmpBlock_t* pIn, GCmpBlock_t* pOut);
// For each input block: set pData, Size, Cursor 0 (and IsLast on the final
// one), then call until the answer is NEEDINPUT, FINISHED or ERROR; on
// FLUSHOUTPUT drain the output, reset its Cursor and call again.
GCmpState_t GCmpBlockProcess(GCmpInfo_t* pInfo);
void GCmpBlockStop(GCmpInfo_t* pInfo);

// Bounded byte access to a block: false, and nothing done, when the bytes do
// not fit between Cursor and Size.
bool GCmpRead(GCmpBlock_t* pBlock, void* pDest, u32 n);
bool GCmpWrite(GCmpBlock_t* pBlock, const void* pSrc, u32 n);
