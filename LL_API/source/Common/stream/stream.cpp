// Chunk streams. Everything lives in the caller's buffer: the header, the
// request, filter and tap records, then the ring of data. Chunks are parsed
// and routed in place and never copied, except the short move of an
// unparsed tail to the front of the ring when the ring wraps.
//
// Threads: the main thread queues, takes and releases; the disc's
// read-completion thread runs the arrival of file data, the parsing and the
// next read. The stream's lock guards the header and the records; it is
// never held across a file call (file queue lock, then the stream lock).
#include "Stream.h"

#include "FileIO.h"
#include "LLAssert.h"
#include "Resource.h"
#include "Sound.h"

#include <cstring>
#include <new>

typedef STREAMHEADERtag STREAMHEADER;
typedef REQUESTSTRUCTtag REQUESTSTRUCT;

// Makes a stream's seek of its file and the queueing of its read one step.
static SysCriticalSection_t _Stream_SeekReadCS;

constexpr s32 CHUNK_WRAP = -1;    // the data goes on at the start of the ring
constexpr s32 CHUNK_DROPPED = -2; // dropped or released
constexpr s32 CHUNK_HDR = 8;
constexpr s32 STREAM_SLACK = 32; // data area alignment, and the gap kept before old data
constexpr s32 STREAM_PRIORITY_LOW = 150;
constexpr s32 STREAM_PRIORITY_HIGH = 50;

void StreamInit(void) {
    SysInitCriticalSectionFunc(&_Stream_SeekReadCS);
}
void StreamShutdown(void) {
    SysShutdownCriticalSectionFunc(&_Stream_SeekReadCS);
}

// Chunk headers are little-endian words.
static s32 _Type(const char* c) {
    return STREAM_chunkword(c);
}
static s32 _Len(const char* c) {
    return STREAM_chunkword(c + 4) & 0xFFFFFF;
}
static s32 _TapOf(const char* c) {
    return s32(u32(STREAM_chunkword(c + 4)) >> 24);
}
static void _SetWord(char* p, s32 v) {
    u8* b = reinterpret_cast<u8*>(p);
    b[0] = u8(v);
    b[1] = u8(v >> 8);
    b[2] = u8(v >> 16);
    b[3] = u8(v >> 24);
}

static size_t _Align(size_t n, size_t a) {
    return (n + a - 1) / a * a;
}

s32 STREAM_overhead(s32 requests, s32 filters, s32 taps) {
    s64 n = s64(sizeof(STREAMHEADER)) + s64(requests) * s64(sizeof(REQUESTSTRUCT)) +
            s64(_Align(size_t(filters > 0 ? filters : 0) * sizeof(FILTERSTRUCTtag), alignof(TAPSTRUCTtag))) +
            s64(taps) * s64(sizeof(TAPSTRUCTtag)) + STREAM_SLACK;
    return s32(n);
}

static STREAMHEADER* _StreamHeader(STREAMHANDLE handle) {
    if (!handle || !handle->stream || handle->stream->id != STREAM_ID) return nullptr;
    return handle->stream;
}

static void _Lock(STREAMHEADER* h) {
    _StreamMUTEX_lock(&h->mutex);
}
static void _Unlock(STREAMHEADER* h) {
    _StreamMUTEX_unlock(&h->mutex);
}

STREAMHANDLE STREAM_create(s32 requests, s32 filters, s32 taps, void* buffer, s32 size) {
    if (requests < 2 || requests > STREAM_MAX_REQUESTS || filters < 1 || filters > STREAM_MAX_FILTERS ||
        taps < 1 || taps > filters || !buffer || uptr(buffer) % alignof(STREAMHEADER) != 0)
        return nullptr;
    s32 data = size - STREAM_overhead(requests, filters, taps);
    if (size < 0 || data < STREAM_MIN_DATA) return nullptr;
    char* base = static_cast<char*>(buffer);
    auto* h = new (base) STREAMHEADER{};
    char* p = base + sizeof(STREAMHEADER);
    h->request = reinterpret_cast<REQUESTSTRUCT*>(p);
    for (s32 i = 0; i < requests; i++)
        new (p + i * sizeof(REQUESTSTRUCT)) REQUESTSTRUCT{};
    p += requests * sizeof(REQUESTSTRUCT);
    h->filter = reinterpret_cast<FILTERSTRUCTtag*>(p);
    for (s32 i = 0; i < filters; i++)
        new (p + i * sizeof(FILTERSTRUCTtag)) FILTERSTRUCTtag{0, 0, 1};
    p += _Align(filters * sizeof(FILTERSTRUCTtag), alignof(TAPSTRUCTtag));
    h->tap = reinterpret_cast<TAPSTRUCTtag*>(p);
    for (s32 i = 0; i < taps; i++)
        new (p + i * sizeof(TAPSTRUCTtag)) TAPSTRUCTtag{h, i + 1, 0, nullptr};
    p += taps * sizeof(TAPSTRUCTtag);
    // The data area starts at the next multiple of 32 above the records.
    h->actualbufferstart = base + ((uptr(p) & ~uptr(31)) + 32 - uptr(base));
    _StreamMUTEX_alloc(&h->mutex);
    if (!h->mutex) return nullptr;
    h->id = STREAM_ID;
    h->requests = requests;
    h->filters = filters;
    h->taps = taps;
    h->bufferstart = h->actualbufferstart;
    h->bufferend = base + size;
    h->state = STREAM_IDLE;
    h->prioritylow = STREAM_PRIORITY_LOW;
    h->priorityhigh = STREAM_PRIORITY_HIGH;
    h->datastart = h->datatail = h->dataend = h->bufferstart;
    h->ResID = -1;
    h->ResTFileID = -1;
    h->readblocksize = data < 16384    ? 2048
                       : data < 32768  ? 4096
                       : data < 65536  ? 8192
                       : data < 131072 ? 16384
                                       : 32768;
    for (s32 i = 0; i < requests; i++) {
        h->request[i].id = i;
        h->request[i].next = i + 1 < requests ? &h->request[i + 1] : nullptr;
    }
    h->freereq = &h->request[0];
    return &h->tap[0];
}

s32 STREAM_setfilter(STREAMHANDLE handle, s32 n, s32 mask, s32 value, s32 tap) {
    STREAMHEADER* h = _StreamHeader(handle);
    if (!h) return 0;
    _Lock(h);
    bool ok = h->state == STREAM_IDLE && n >= 1 && n <= h->filters &&
              (tap == -1 || tap == -2 || (tap >= 1 && tap <= h->taps)) &&
              (n != h->filters || (mask == 0 && value == 0));
    if (ok) h->filter[n - 1] = FILTERSTRUCTtag{mask, value, tap};
    _Unlock(h);
    return ok ? 1 : 0;
}

STREAMHANDLE STREAM_taphandle(STREAMHANDLE handle, s32 n) {
    STREAMHEADER* h = _StreamHeader(handle);
    return h && n >= 1 && n <= h->taps ? &h->tap[n - 1] : nullptr;
}

// Requests --------------------------------------------------------------

static void _StreamFreeRequest(STREAMHEADER* h, REQUESTSTRUCT* r) {
    LL_ASSERT(r->prev ? r->prev->next == r : h->firstreq == r);
    LL_ASSERT(r->next ? r->next->prev == r : h->lastreq == r);
    if (r->prev)
        r->prev->next = r->next;
    else
        h->firstreq = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        h->lastreq = r->prev;
    if (h->curreq == r) h->curreq = r->prev;
    r->state = STREAMREQUEST_FREE;
    r->prev = nullptr;
    r->next = h->freereq;
    h->freereq = r;
}

// Walks the parsed chunks from datastart to datatail with their positions
// counted in parsed bytes; fn returns false to stop.
template <class F> static void _StreamWalk(STREAMHEADER* h, F fn) {
    char* p = h->datastart;
    u64 l = h->ldatastart;
    while (p != h->datatail) {
        if (_Type(p) == CHUNK_WRAP) {
            if (p == h->bufferstart) break;
            p = h->bufferstart;
            continue;
        }
        if (!fn(p, l)) return;
        s32 len = _Len(p);
        if (len < CHUNK_HDR) break;
        p += len;
        l += u64(len);
    }
}

static u64 _StreamPosOf(STREAMHEADER* h, const char* c) {
    u64 pos = h->ldatatail;
    _StreamWalk(h, [&](char* p, u64 l) {
        if (p != c) return true;
        pos = l;
        return false;
    });
    return pos;
}

// Usage changes with the greedy rule: falling below the level makes reading
// urgent, and the read in flight is then moved up (by the caller, after it
// has let go of the lock).
static void _StreamUsage(STREAMHEADER* h, s32 delta, bool* pReprio) {
    s32 before = h->bufferusage;
    h->bufferusage += delta;
    LL_ASSERT(h->bufferusage >= 0); // released more than was routed
    if (before < h->greedylevel && h->bufferusage >= h->greedylevel) h->greedystate = 0;
    if (before >= h->greedylevel && h->bufferusage < h->greedylevel) {
        h->greedystate = 1;
        if (h->state == STREAM_RUNNING) *pReprio = true;
    }
}

static void _StreamReprioritize(STREAMHEADER* h) {
    // The file queue lock keeps the read in flight from finishing meanwhile.
    FileLockAsyncRequestList();
    _Lock(h);
    FileRequest_t* ref = h->ResFileRef;
    s32 prio = h->priorityhigh;
    _Unlock(h);
    if (ref) FileRePrioritizeAsync(ref, prio);
    FileUnlockAsyncRequestList();
}

static char* _StreamNextForTap(STREAMHEADER* h, char* p, s32 tapnum) {
    while (p != h->datatail) {
        if (_Type(p) == CHUNK_WRAP) {
            if (p == h->bufferstart) break;
            p = h->bufferstart;
            continue;
        }
        if (_Type(p) != CHUNK_DROPPED && _TapOf(p) == tapnum) return p;
        s32 len = _Len(p);
        if (len < CHUNK_HDR) break;
        p += len;
    }
    return nullptr;
}

static char* _StreamTake(STREAMHEADER* h, TAPSTRUCTtag* t) {
    if (t->gettable <= 0 || !t->getptr) return nullptr;
    char* c = t->getptr;
    s32 len = _Len(c);
    LL_ASSERT(len >= CHUNK_HDR && len <= t->gettable);
    _SetWord(c + 4, len);
    t->gettable -= len;
    t->getptr = t->gettable > 0 ? _StreamNextForTap(h, c + len, t->tapnum) : nullptr;
    return c;
}

static void _StreamReleaseChunk(STREAMHEADER* h, char* c, bool* pReprio) {
    s32 len = _Len(c);
    _SetWord(c, CHUNK_DROPPED);
    _StreamUsage(h, -len, pReprio);
}

// Cancels one request under the lock: a pending one is freed, a started one
// is marked and its chunks are dropped from every tap.
static void _StreamCancel(STREAMHEADER* h, REQUESTSTRUCT* r, bool* pReprio) {
    if (r->state == STREAMREQUEST_PENDING) {
        _StreamFreeRequest(h, r);
        return;
    }
    if (r->state != STREAMREQUEST_EXECUTING && r->state != STREAMREQUEST_COMPLETED) return;
    r->state = STREAMREQUEST_CANCELED;
    u64 from = r->lstart > h->ldatastart ? r->lstart : h->ldatastart;
    u64 to = r->next && r->next->state != STREAMREQUEST_PENDING ? r->next->lstart : h->ldatatail;
    if (from >= to) return;
    for (s32 i = 0; i < h->taps; i++) {
        TAPSTRUCTtag* t = &h->tap[i];
        if (t->gettable <= 0) continue;
        u64 next = _StreamPosOf(h, t->getptr);
        if (next < from) {
            _StreamWalk(h, [&](char* p, u64 l) {
                if (l >= to) return false;
                if (l >= from && _Type(p) != CHUNK_DROPPED && _TapOf(p) == t->tapnum) {
                    s32 len = _Len(p);
                    _SetWord(p, CHUNK_DROPPED);
                    _SetWord(p + 4, len);
                    t->gettable -= len;
                    _StreamUsage(h, -len, pReprio);
                }
                return true;
            });
        } else {
            while (t->gettable > 0 && t->getptr && _StreamPosOf(h, t->getptr) < to)
                _StreamReleaseChunk(h, _StreamTake(h, t), pReprio);
        }
    }
}

// The run of a stream: starting requests, reading on, and the arrival of
// data, as one loop so that memory requests and failures never recurse.

enum StreamStep { STEP_DONE, STEP_NEXT, STEP_RESTART, STEP_ARRIVED };
enum ParseResult { PARSE_MORE, PARSE_END, PARSE_ERROR };

static void _StreamReadCallback(s32 bytes, u32 error, void* pUserData);

// Ends the current request with an error; its unparsed bytes are discarded.
static StreamStep _StreamFail(STREAMHEADER* h, u32 error, s32* pPrio) {
    if (h->curreq && h->curreq->state != STREAMREQUEST_CANCELED) {
        h->curreq->state = STREAMREQUEST_COMPLETED;
        h->error = error;
    }
    h->dataend = h->datatail;
    *pPrio = h->priorityhigh;
    return STEP_NEXT;
}

static StreamStep _StreamStartNext(STREAMHEADER* h, s32* pPrio) {
    REQUESTSTRUCT* c = h->curreq;
    REQUESTSTRUCT* r = c && c->state == STREAMREQUEST_PENDING ? c : c ? c->next : h->firstreq;
    if (!r) {
        h->state = STREAM_IDLE;
        return STEP_DONE;
    }
    h->curreq = r;
    r->datastart = h->datatail;
    r->lstart = h->ldatatail;
    r->state = STREAMREQUEST_EXECUTING;
    // Unparsed bytes after the previous request's end chunk are not ours.
    h->dataend = h->datatail;
    h->state = STREAM_RUNNING;
    if (r->type == MEMREAD) {
        h->foffset = 0;
    } else {
        h->foffset = r->parm;
        if (r->ResFile != h->ResFile || r->ResID != h->ResID) {
            h->ResFile = r->ResFile;
            h->ResID = r->ResID;
            h->ResSize = r->ResSize;
            h->ResOffset = r->ResOffset;
            h->ResTFileID = r->ResTFileID;
            *pPrio = h->priorityhigh;
        }
    }
    return STEP_RESTART;
}

static void _StreamSkipReleased(STREAMHEADER* h) {
    while (h->datastart != h->datatail) {
        char* p = h->datastart;
        s32 type = _Type(p);
        if (type == CHUNK_WRAP && p != h->bufferstart) {
            h->datastart = h->bufferstart;
            continue;
        }
        s32 len = _Len(p);
        if (type != CHUNK_DROPPED || len < CHUNK_HDR) break;
        h->datastart = p + len;
        h->ldatastart += u64(len);
        LL_ASSERT(h->ldatastart <= h->ldatatail && h->datastart <= h->bufferend);
    }
}

// Room for the next read, moving the unparsed tail to the front of the ring
// when the end is near.
static s64 _StreamRoom(STREAMHEADER* h, bool file) {
    if (h->datastart > h->dataend) return h->datastart - h->dataend - (STREAM_SLACK + 1);
    s64 room = h->bufferend - h->dataend - STREAM_SLACK;
    if (room >= h->readblocksize) return room;
    s64 tail = h->dataend - h->datatail;
    bool older = h->datastart != h->datatail;
    s64 front = h->datastart - h->bufferstart - (file ? STREAM_SLACK : 0);
    // With nothing older in the ring the tail may move even onto itself.
    if (older && front <= tail) return room;
    // A file read that follows lands on a 32-byte boundary.
    char* to = h->actualbufferstart + (file && tail % 32 ? 32 - tail % 32 : 0);
    std::memmove(to, h->datatail, size_t(tail));
    if (older) {
        _SetWord(h->datatail, CHUNK_WRAP);
        _SetWord(h->datatail + 4, CHUNK_HDR);
    }
    h->bufferstart = to;
    h->datatail = to;
    h->dataend = to + tail;
    LL_ASSERT(h->dataend <= h->bufferend);
    if (!older) {
        h->datastart = to;
        return h->bufferend - h->dataend - STREAM_SLACK;
    }
    // The same gap as every wrapped read keeps: an end chunk's padding may
    // reach up to 31 bytes past the data.
    return h->datastart - h->dataend - (STREAM_SLACK + 1);
}

static StreamStep _StreamRestart(STREAMHEADER* h, s32* pPrio, s32* pBytes, u32* pError) {
    REQUESTSTRUCT* r = h->curreq;
    if (!r) {
        h->state = STREAM_IDLE;
        return STEP_DONE;
    }
    _StreamSkipReleased(h);
    // Free the oldest requests once all of their chunks have been released.
    while (h->firstreq && h->firstreq != h->curreq) {
        REQUESTSTRUCT* next = h->firstreq->next;
        if (!next || next->state == STREAMREQUEST_PENDING || h->ldatastart < next->lstart) break;
        _StreamFreeRequest(h, h->firstreq);
    }
    bool file = r->type == FILEREAD;
    s64 room = _StreamRoom(h, file);
    if (room < h->readblocksize) {
        h->state = STREAM_STOPPED;
        // Nothing older to release: the chunk being read can never fit.
        if (h->datastart == h->datatail) return _StreamFail(h, STREAM_ERROR_TOOBIG, pPrio);
        return STEP_DONE;
    }
    *pError = 0;
    if (!file) {
        s64 left = s64(r->parm) - h->foffset;
        s32 n = s32(room < left ? room : left);
        std::memcpy(h->dataend, r->address + h->foffset, size_t(n));
        h->readsize = n;
        *pBytes = n;
        return STEP_ARRIVED;
    }
    s64 left = s64(h->ResSize) - h->foffset;
    if (left <= 0) {
        h->readsize = 0;
        *pBytes = 0;
        return STEP_ARRIVED;
    }
    s32 n = s32(left < h->readblocksize ? left : h->readblocksize);
    h->readsize = n;
    char* dst = h->dataend;
    s32 fs = h->ResTFileID;
    s32 pos = s32(s64(h->ResOffset) + h->foffset);
    // Tells this read from one queued by a run nested in FileReadAsync.
    if (++h->readcount == 0) h->readcount = 1;
    u32 seq = h->readinflight = h->readcount;
    _Unlock(h);
    // Lock order: the file queue lock, then the seek-and-read lock.
    FileLockAsyncRequestList();
    SysEnterCriticalSectionFunc(&_Stream_SeekReadCS);
    FileSeek(fs, pos, 0);
    FileRequest_t* ref = FileReadAsync(fs, dst, n, *pPrio, _StreamReadCallback, h);
    _Lock(h);
    bool mine = h->readinflight == seq;
    if (mine) {
        h->ResFileRef = ref;
        if (!ref) h->readinflight = 0;
    }
    SysExitCriticalSectionFunc(&_Stream_SeekReadCS);
    FileUnlockAsyncRequestList();
    if (mine && !ref) return _StreamFail(h, STREAM_ERROR_READ, pPrio);
    return STEP_DONE;
}

static s32 _StreamRoute(STREAMHEADER* h, s32 type) {
    for (s32 i = 0; i < h->filters; i++) {
        if ((type & h->filter[i].mask) == h->filter[i].value) return h->filter[i].tapnum;
    }
    return 1;
}

static ParseResult _StreamParse(STREAMHEADER* h, REQUESTSTRUCT* r) {
    for (;;) {
        s64 avail = h->dataend - h->datatail;
        if (avail < CHUNK_HDR) return PARSE_MORE;
        char* p = h->datatail;
        s32 type = _Type(p);
        s32 size = STREAM_chunkword(p + 4);
        bool end = type == r->endchunkid;
        if (u32(size) > 0xFFFFFF) {
            type = r->endchunkid;
            size = CHUNK_HDR;
            _SetWord(p, type);
            end = true;
        }
        // The ring's own markers, and sizes that cannot hold a header, are damage.
        if (size < CHUNK_HDR || type == CHUNK_WRAP || type == CHUNK_DROPPED) return PARSE_ERROR;
        if (size > avail) return PARSE_MORE;
        // The next chunk starts on a 32-byte boundary of memory.
        if (end) size = s32(((uptr(p) + uptr(size) + 31) & ~uptr(31)) - uptr(p));
        _SetWord(p + 4, size);
        if (r->state == STREAMREQUEST_CANCELED) return PARSE_MORE;
        s32 tapnum = _StreamRoute(h, type);
        if (tapnum < 0) {
            _SetWord(p, CHUNK_DROPPED);
        } else {
            TAPSTRUCTtag* t = &h->tap[tapnum - 1];
            _SetWord(p + 4, size | (tapnum << 24));
            if (t->gettable == 0) t->getptr = p;
            t->gettable += size;
            bool unused = false;
            _StreamUsage(h, size, &unused);
        }
        h->datatail = p + size;
        h->ldatatail += u64(size);
        // An end chunk's padding may pass the data, never the ring.
        LL_ASSERT(h->datatail <= h->bufferend && (end || h->datatail <= h->dataend));
        if (end) return PARSE_END;
    }
}

static StreamStep _StreamArrived(STREAMHEADER* h, s32 bytes, u32 error, s32* pPrio) {
    REQUESTSTRUCT* r = h->curreq;
    if (!r) {
        h->state = STREAM_IDLE;
        return STEP_DONE;
    }
    if (error || bytes != h->readsize) return _StreamFail(h, STREAM_ERROR_READ, pPrio);
    s64 total = r->type == FILEREAD ? s64(h->ResSize) : s64(r->parm);
    bool usedup = s64(h->foffset) + h->readsize >= total;
    h->foffset += h->readsize;
    h->dataend += h->readsize;
    LL_ASSERT(h->dataend <= h->bufferend && h->datatail <= h->dataend);
    ParseResult parsed = _StreamParse(h, r);
    *pPrio = h->priorityhigh;
    if (r->state == STREAMREQUEST_CANCELED) return STEP_NEXT;
    if (parsed == PARSE_ERROR) return _StreamFail(h, STREAM_ERROR_BADCHUNK, pPrio);
    if (parsed == PARSE_END) {
        r->state = STREAMREQUEST_COMPLETED;
        return STEP_NEXT;
    }
    if (!usedup) {
        *pPrio = h->priorityhigh - 1;
        return STEP_RESTART;
    }
    if (h->dataend != h->datatail) return _StreamFail(h, STREAM_ERROR_TRUNCATED, pPrio);
    r->state = STREAMREQUEST_COMPLETED;
    return STEP_NEXT;
}

// Runs the steps with the lock held (each file call lets go of it and takes
// it again).
static void _StreamSteps(STREAMHEADER* h, StreamStep step, s32 prio, s32 bytes = 0, u32 error = 0) {
    while (step != STEP_DONE) {
        switch (step) {
        case STEP_NEXT:
            step = _StreamStartNext(h, &prio);
            break;
        case STEP_RESTART:
            step = _StreamRestart(h, &prio, &bytes, &error);
            break;
        case STEP_ARRIVED:
            step = _StreamArrived(h, bytes, error, &prio);
            break;
        default:
            step = STEP_DONE;
            break;
        }
    }
}

static void _StreamRun(STREAMHEADER* h, StreamStep step, s32 prio) {
    _Lock(h);
    _StreamSteps(h, step, prio);
    _Unlock(h);
}

// Runs on the disc's read-completion thread, under the file queue lock. The
// read stays marked in flight until its arrival has run, in one hold of the
// lock: STREAM_destroy, which waits while a read is in flight, never frees
// the stream between the mark and the run.
static void _StreamReadCallback(s32 bytes, u32 error, void* pUserData) {
    auto* h = static_cast<STREAMHEADER*>(pUserData);
    if (!h || h->id != STREAM_ID) return;
    _Lock(h);
    h->readinflight = 0;
    h->ResFileRef = nullptr;
    _StreamSteps(h, STEP_ARRIVED, 0, bytes, error);
    _Unlock(h);
}

static s32 _StreamQueue(STREAMHEADER* h, const REQUESTSTRUCT& fill, bool greedyPriority) {
    _Lock(h);
    REQUESTSTRUCT* r = h->freereq;
    if (!r) {
        _Unlock(h);
        return 0;
    }
    h->freereq = r->next;
    h->idcounter = h->idcounter == 0xFFFFFF00u ? 256 : h->idcounter + 256;
    s32 index = s32(r - h->request);
    *r = fill;
    r->id = s32(h->idcounter | u32(index));
    r->state = STREAMREQUEST_PENDING;
    r->prev = h->lastreq;
    r->next = nullptr;
    if (h->lastreq)
        h->lastreq->next = r;
    else
        h->firstreq = r;
    h->lastreq = r;
    s32 id = r->id;
    bool start = h->state == STREAM_IDLE;
    s32 prio = !greedyPriority ? 0 : h->greedystate ? h->priorityhigh : h->prioritylow;
    if (start) h->state = STREAM_RUNNING;
    _Unlock(h);
    if (start) _StreamRun(h, STEP_NEXT, prio);
    return id;
}

s32 STREAM_queuefile(STREAMHANDLE handle, const void* descriptor, s32 Offset, s32 endchunkid) {
    STREAMHEADER* h = _StreamHeader(handle);
    if (!h || !descriptor || Offset < 0) return 0;
    const StreamFile_t* sf = static_cast<const StreamFile_t*>(descriptor);
    if (std::memcmp(descriptor, "YORP", 4) == 0)
        sf = SndYorpDerefrenceFileDesc(static_cast<const char*>(descriptor));
    if (!sf) return 0;
    REQUESTSTRUCT fill{};
    // A resource that cannot be streamed directly (compressed) is refused.
    if (ResGetStreamInfo(sf->ResFile, sf->ResID, &fill.ResSize, &fill.ResOffset, &fill.ResTFileID) != 0)
        return 0;
    fill.type = FILEREAD;
    fill.ResFile = sf->ResFile;
    fill.ResID = sf->ResID;
    fill.parm = Offset;
    fill.endchunkid = endchunkid;
    return _StreamQueue(h, fill, true);
}

s32 STREAM_queuemem(STREAMHANDLE handle, const void* address, s32 length, s32 endchunkid) {
    STREAMHEADER* h = _StreamHeader(handle);
    // The length bounds the request: chunk headers in memory are not walked
    // to find an end that may not be there.
    if (!h || !address || length <= 0) return 0;
    REQUESTSTRUCT fill{};
    fill.type = MEMREAD;
    fill.address = static_cast<const char*>(address);
    fill.parm = length;
    fill.endchunkid = endchunkid;
    fill.ResID = -1;
    return _StreamQueue(h, fill, false);
}

// A stopped stream whose chunks were given back reads on, as after a release.
static void _StreamResume(STREAMHEADER* h) {
    _Lock(h);
    bool resume = h->state == STREAM_STOPPED;
    s32 prio = h->greedystate ? h->priorityhigh : h->prioritylow;
    if (resume) h->state = STREAM_RUNNING;
    _Unlock(h);
    if (resume) _StreamRun(h, STEP_RESTART, prio);
}

void STREAM_cancelrequest(STREAMHANDLE handle, s32 id) {
    STREAMHEADER* h = _StreamHeader(handle);
    if (!h) return;
    s32 index = id & 0xFF;
    bool reprio = false;
    bool started = false;
    _Lock(h);
    if (index < h->requests) {
        REQUESTSTRUCT* r = &h->request[index];
        if (r->id == id && r->state != STREAMREQUEST_FREE) {
            started = r->state != STREAMREQUEST_PENDING;
            _StreamCancel(h, r, &reprio);
        }
    }
    _Unlock(h);
    if (reprio) _StreamReprioritize(h);
    if (started) _StreamResume(h);
}

void STREAM_kill(STREAMHANDLE handle) {
    STREAMHEADER* h = _StreamHeader(handle);
    if (!h) return;
    bool reprio = false;
    _Lock(h);
    while (h->lastreq &&
           (h->lastreq->state == STREAMREQUEST_PENDING || h->lastreq->state == STREAMREQUEST_EXECUTING))
        _StreamCancel(h, h->lastreq, &reprio);
    while (h->firstreq && h->firstreq != h->curreq)
        _StreamFreeRequest(h, h->firstreq);
    if (h->curreq) h->curreq->state = STREAMREQUEST_CANCELED;
    for (s32 i = 0; i < h->taps; i++) {
        h->tap[i].gettable = 0;
        h->tap[i].getptr = nullptr;
    }
    _StreamUsage(h, -h->bufferusage, &reprio);
    char* last = nullptr;
    _StreamWalk(h, [&](char* p, u64) {
        s32 len = _Len(p);
        _SetWord(p, CHUNK_DROPPED);
        _SetWord(p + 4, len);
        last = p;
        return true;
    });
    if (h->state == STREAM_STOPPED) {
        h->state = STREAM_IDLE;
        h->dataend = h->datatail;
        s32 pad = s32((32 - uptr(h->datatail) % 32) % 32);
        if (h->datatail == h->bufferstart) {
            h->bufferstart = h->datastart = h->datatail = h->dataend = h->actualbufferstart;
            h->ldatastart = h->ldatatail;
        } else if (pad) {
            // The next request's reads start on a 32-byte boundary.
            if (last) {
                _SetWord(last + 4, _Len(last) + pad);
            } else {
                h->datastart += pad;
                h->ldatastart += u64(pad);
            }
            h->datatail += pad;
            h->ldatatail += u64(pad);
            h->dataend = h->datatail;
        }
    }
    h->error = STREAM_ERROR_NONE;
    _Unlock(h);
    if (reprio) _StreamReprioritize(h);
}

void STREAM_destroy(STREAMHANDLE handle) {
    STREAMHEADER* h = _StreamHeader(handle);
    if (!h) return;
    STREAM_kill(handle);
    // Wait for the read in flight; its arrival finds every request cancelled
    // and leaves the stream idle.
    for (;;) {
        _Lock(h);
        bool busy = h->state != STREAM_IDLE && h->readinflight;
        u32 seq = h->readinflight;
        s32 fs = h->ResTFileID;
        _Unlock(h);
        if (!busy) break;
        FileAsyncWaitStream(fs);
        _Lock(h);
        bool stuck = h->readinflight == seq;
        _Unlock(h);
        // Called from the read's own thread: it cannot arrive while we wait.
        if (stuck) break;
    }
    // A read callback runs whole under the file queue lock: once we hold it,
    // none is still between its last unlock and its return.
    FileLockAsyncRequestList();
    _Lock(h);
    h->id = 0;
    h->state = STREAM_IDLE;
    _Unlock(h);
    FileUnlockAsyncRequestList();
    _StreamMUTEX_free(&h->mutex);
}

STREAMCHUNKHDR* STREAM_get(STREAMHANDLE tap) {
    STREAMHEADER* h = _StreamHeader(tap);
    if (!h) return nullptr;
    _Lock(h);
    char* c = _StreamTake(h, tap);
    _Unlock(h);
    return reinterpret_cast<STREAMCHUNKHDR*>(c);
}

void STREAM_release(STREAMHANDLE tap, STREAMCHUNKHDR* chunk) {
    STREAMHEADER* h = _StreamHeader(tap);
    if (!h || !chunk) return;
    char* c = reinterpret_cast<char*>(chunk);
    bool reprio = false;
    _Lock(h);
    bool inRing = c >= h->actualbufferstart && c + CHUNK_HDR <= h->bufferend && _Type(c) != CHUNK_DROPPED &&
                  _Type(c) != CHUNK_WRAP;
    if (inRing) _StreamReleaseChunk(h, c, &reprio);
    _Unlock(h);
    if (reprio) _StreamReprioritize(h);
    if (inRing) _StreamResume(h);
}

// Reads one value under the stream's lock; none for a bad handle.
template <class T, class F> static T _StreamRead(STREAMHANDLE handle, T none, F get) {
    STREAMHEADER* h = _StreamHeader(handle);
    if (!h) return none;
    _Lock(h);
    T value = get(h);
    _Unlock(h);
    return value;
}

s32 STREAM_gettable(STREAMHANDLE tap) {
    return _StreamRead<s32>(tap, 0, [&](STREAMHEADER*) { return tap->gettable; });
}

s32 STREAM_state(STREAMHANDLE handle) {
    return _StreamRead<s32>(handle, STREAM_IDLE, [](STREAMHEADER* h) { return s32(h->state); });
}

bool STREAM_isendofstream(STREAMHANDLE tap) {
    return _StreamRead<bool>(tap, false,
                             [&](STREAMHEADER* h) { return h->state == STREAM_IDLE && tap->gettable == 0; });
}

s32 STREAM_buffersize(STREAMHANDLE handle) {
    STREAMHEADER* h = _StreamHeader(handle);
    return h ? s32(h->bufferend - h->actualbufferstart) : 0;
}

void STREAM_setgreedylevel(STREAMHANDLE handle, s32 level) {
    STREAMHEADER* h = _StreamHeader(handle);
    if (!h) return;
    bool reprio = false;
    _Lock(h);
    bool wasBelow = h->bufferusage < h->greedylevel;
    bool below = h->bufferusage < level;
    h->greedylevel = level;
    if (wasBelow != below) {
        h->greedystate = below ? 1 : 0;
        if (below && h->state == STREAM_RUNNING) reprio = true;
    }
    _Unlock(h);
    if (reprio) _StreamReprioritize(h);
}

u32 STREAM_geterror(STREAMHANDLE handle) {
    return _StreamRead<u32>(handle, STREAM_ERROR_NONE, [](STREAMHEADER* h) { return h->error; });
}
