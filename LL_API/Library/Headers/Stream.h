// Chunk streams: typed chunks read ahead from resources on the disc (or from
// memory) into one ring buffer in caller memory, routed by filters on their
// type to readers called taps, used in place and released.
#pragma once

#include "System.h"

// A chunk as stored: an 8-byte header {type, size (bytes including the
// header)}, both little-endian, then the payload. A size with any bit of its
// top byte set ends the request (an end chunk of size 8).
struct STREAMCHUNKHDR {
    s32 type;
    s32 size;
};

inline s32 STREAM_chunkword(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return s32(u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24));
}
// A chunk id's value as STREAM_chunktype reads it: first character in the low byte.
constexpr s32 STREAM_chunkid(char a, char b, char c, char d) {
    return s32(u32(u8(a)) | (u32(u8(b)) << 8) | (u32(u8(c)) << 16) | (u32(u8(d)) << 24));
}
// Byte reads: a damaged file can leave a chunk at any address.
inline s32 STREAM_chunktype(const STREAMCHUNKHDR* c) {
    return STREAM_chunkword(c);
}
inline s32 STREAM_chunksize(const STREAMCHUNKHDR* c) {
    return STREAM_chunkword(reinterpret_cast<const u8*>(c) + 4);
}

constexpr s32 STREAM_ID = 0x5354524D; // "STRM"
constexpr s32 STREAM_MIN_DATA = 6144; // the smallest data area
constexpr s32 STREAM_MAX_REQUESTS = 256;
constexpr s32 STREAM_MAX_FILTERS = 16;

enum STREAMSTATE { STREAM_IDLE = 0, STREAM_RUNNING = 1, STREAM_STOPPED = 2 };

enum STREAMREQUESTSTATE {
    STREAMREQUEST_FREE = 0,
    STREAMREQUEST_PENDING = 1,
    STREAMREQUEST_EXECUTING = 2,
    STREAMREQUEST_COMPLETED = 3,
    STREAMREQUEST_CANCELED = 4,
};

enum READTYPE { FILEREAD = 0, MEMREAD = 1 };

// Why the stream's last failed request ended (STREAM_geterror).
enum : u32 {
    STREAM_ERROR_NONE = 0,
    STREAM_ERROR_READ = 1,      // the file read failed or came back short
    STREAM_ERROR_BADCHUNK = 2,  // a chunk size below 8
    STREAM_ERROR_TRUNCATED = 3, // the data ended inside a chunk
    STREAM_ERROR_TOOBIG = 4,    // a chunk larger than the ring can hold
};

// What a file request names: a resource of an open resource file.
struct StreamFile_t {
    void* ResFile;
    s32 ResID;
};

struct STREAMHEADERtag;

struct REQUESTSTRUCTtag {
    s32 id; // low byte: the record's index; upper 24 bits: a running counter
    STREAMREQUESTSTATE state;
    REQUESTSTRUCTtag* prev;
    REQUESTSTRUCTtag* next;
    READTYPE type;
    void* ResFile;
    s32 ResID;
    u32 ResSize;
    u32 ResOffset;
    s32 ResTFileID;
    const char* address; // memory requests: the data
    s32 parm;            // file: start offset inside the resource; memory: length
    s32 endchunkid;
    char* datastart; // where its data begins in the ring
    u64 lstart;      // the same, counted in parsed bytes since creation
};

struct FILTERSTRUCTtag {
    s32 mask;
    s32 value;
    s32 tapnum; // -1 or -2: dropped
};

struct TAPSTRUCTtag {
    STREAMHEADERtag* stream;
    s32 tapnum;
    s32 gettable; // bytes of routed chunks waiting
    char* getptr; // the next chunk for this tap
};

struct FileRequest_t;

struct STREAMHEADERtag {
    s32 id;
    SysSemaphore_t mutex; // the stream's lock
    REQUESTSTRUCTtag* request;
    s32 requests;
    FILTERSTRUCTtag* filter;
    s32 filters;
    TAPSTRUCTtag* tap;
    s32 taps;
    char* actualbufferstart;
    char* bufferstart;
    char* bufferend;
    STREAMSTATE state;
    s32 prioritylow;
    s32 priorityhigh;
    s32 greedylevel;
    s32 greedystate;
    s32 bufferusage;
    char* datastart;
    char* datatail;
    char* dataend;
    REQUESTSTRUCTtag* firstreq;
    REQUESTSTRUCTtag* curreq;
    REQUESTSTRUCTtag* lastreq;
    REQUESTSTRUCTtag* freereq;
    void* ResFile;
    s32 ResID;
    u32 ResSize;
    u32 ResOffset;
    s32 ResTFileID;
    s32 foffset;
    FileRequest_t* ResFileRef; // the file read in flight
    u32 readinflight;          // its number, 0 when none
    u32 readcount;
    s32 readsize;
    s32 readblocksize;
    u32 idcounter;
    u32 error;
    u64 ldatastart; // datastart and datatail counted in parsed bytes
    u64 ldatatail;
};

typedef TAPSTRUCTtag* STREAMHANDLE;

s32 STREAM_overhead(s32 requests, s32 filters, s32 taps);
STREAMHANDLE STREAM_create(s32 requests, s32 filters, s32 taps, void* buffer, s32 size);
s32 STREAM_setfilter(STREAMHANDLE handle, s32 n, s32 mask, s32 value, s32 tap);
STREAMHANDLE STREAM_taphandle(STREAMHANDLE handle, s32 n);
// descriptor: a StreamFile_t, or a name "YORPnn" of a sound-module stream slot.
s32 STREAM_queuefile(STREAMHANDLE handle, const void* descriptor, s32 Offset, s32 endchunkid);
// length bounds the request (it may end earlier at an end chunk); 0 is refused.
s32 STREAM_queuemem(STREAMHANDLE handle, const void* address, s32 length, s32 endchunkid);
void STREAM_cancelrequest(STREAMHANDLE handle, s32 id);
void STREAM_kill(STREAMHANDLE handle);
void STREAM_destroy(STREAMHANDLE handle);
STREAMCHUNKHDR* STREAM_get(STREAMHANDLE tap);
void STREAM_release(STREAMHANDLE tap, STREAMCHUNKHDR* chunk);
s32 STREAM_gettable(STREAMHANDLE tap);
s32 STREAM_state(STREAMHANDLE handle);
bool STREAM_isendofstream(STREAMHANDLE tap);
s32 STREAM_buffersize(STREAMHANDLE handle);
void STREAM_setgreedylevel(STREAMHANDLE handle, s32 level);
u32 STREAM_geterror(STREAMHANDLE handle);

// The lock that makes every stream's seek-and-read one step.
void StreamInit(void);
void StreamShutdown(void);

// Per-stream lock over the system module's semaphores.
void _StreamMUTEX_init(void);
void _StreamMUTEX_alloc(SysSemaphore_t* pMutex);
void _StreamMUTEX_free(SysSemaphore_t* pMutex);
void _StreamMUTEX_lock(SysSemaphore_t* pMutex);
void _StreamMUTEX_unlock(SysSemaphore_t* pMutex);
