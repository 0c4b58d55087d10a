// The player's engine layer: per-movie records, the chunk reader over a
// chunk stream, the audio stream, the clock and frame access.
#include "Mem.h"
#include "MovieRcmp.h"
#include "dvd.h"
#include "FileIO.h"
#include "os.h"
#include "snd.h"
#include "sndstrm.h"

// Connects the movie decoder to the game's memory, chunk streams, sound and clock.
// MovieRcmpInitVideo makes the video and audio records and a decoder that pulls its chunks through
// the callbacks here; MovieRcmpInitAudio may then attach sound. For playback,
// MovieRcmpIsDecodeTime turns the clock into a goal frame and MovieRcmpGetFrame fetches a picture
// and records its number, which the next time check compares against. Audio must be shut down
// before video, because the video shutdown frees the audio record as well.
RCMP::CODEC* (*_CodecVP6_CreateFunction)() = nullptr;
RCMP::CODEC* (*_CodecMADCOW_CreateFunction)() = nullptr;
u8 MovieRcmp_bLockToHalfHeightRendering = 0;

namespace {

constexpr u32 kMovieHeap = 0x80000000;
// How long the reader sleeps while the stream's read thread fills the ring.
constexpr u32 kChunkWaitMs = 1;

void* _MovieRcmpAllocMem(const char*, s32 size, s32, s32, s32) {
    return size > 0 ? MemHAllocMem(kMovieHeap, u32(size), 0, 0) : nullptr;
}

bool _MovieRcmpFreeMem(void* p) {
    MemFree(p);
    return true;
}

// m_Streamer is set to the movie's record in MovieRcmpInitVideo, which is how the callbacks find
// their movie.
MovieRcmpInfo_t* InfoOf(RCMP::STREAMER* s) {
    return static_cast<MovieRcmpInfo_t*>(s->m_Streamer);
}

// Takes and releases audio chunks unread, so that sound nobody will play does not stay queued at
// the tap.
void DrainTap(STREAMHANDLE tap) {
    if (!tap) return;
    while (STREAMCHUNKHDR* c = STREAM_get(tap))
        STREAM_release(tap, c);
}

// Waits until the stream yields a chunk for a known codec. *out stays null at the end of the
// stream, on a drive problem or when memory runs out. On success the stream chunk stays held
// inside the returned wrapper until _MovieRcmpReleaseChunk gives both back.
void _MovieRcmpGetChunk(RCMP::DECODER* decoder, RCMP::STREAMER* streamer, RCMP::CHUNK** out) {
    *out = nullptr;
    MovieRcmpInfo_t* info = InfoOf(streamer);
    STREAMHANDLE h = info->pVideoInfo->VideoStreamHandle;
    STREAMCHUNKHDR* chunk = nullptr;
    for (;;) {
        chunk = STREAM_get(h);
        // Ends the wait only when there is no chunk and the drive reports trouble; a chunk already
        // read is still used.
        if (!MovieRcmpHandleChunk(info, chunk)) return;
        FileDebugProcess();
        MovieRcmpAudioInfo_t* a = info->pAudioInfo;
        // Sound is looked after inside the loop because the wait can be long. Without a queued
        // request nothing consumes the tap, so it is drained here instead.
        if (a && a->bAudioInfoValid) {
            if (a->iSndRequestHandle < 0)
                DrainTap(a->AudioTapHandle);
            else
                SNDSYS_service();
        }
        if (chunk) {
            s32 id = STREAM_chunktype(chunk);
            CodeType_t code = RCMP::MAD_CODEC_is_chunk_for_codec(u32(id))        ? MAD_CODEC
                              : RCMP::VP6_CODEC_is_chunk_for_codec(u32(id))      ? VP6_CODEC
                              : RCMP::VP6_CODEC_is_head_chunk_for_codec(u32(id)) ? VP6_HEAD_CODEC
                                                                                 : NONE_CODEC;
            info->codec = code;
            if (code != NONE_CODEC) break;
            // A chunk no codec claims goes straight back to the stream and the search continues.
            STREAM_release(h, chunk);
        } else {
            // No chunk means either the end or data that has not arrived yet; only the second is
            // worth a sleep and another try.
            if (STREAM_isendofstream(h)) return;
            OSSleepMilliseconds(kChunkWaitMs);
        }
    }
    RCMP::CHUNK* c = static_cast<RCMP::CHUNK*>(RCMP::Alloc("RCMP::CHUNK", sizeof(RCMP::CHUNK)));
    if (!c) {
        // Without a wrapper nothing would release this chunk later.
        STREAM_release(h, chunk);
        return;
    }
    *c = {};
    c->m_UserChunkData = chunk;
    c->m_DataToDecodeSize = u32(STREAM_chunksize(chunk));
    // The data starts at the chunk's own header, so codecs must step over that header themselves.
    c->m_DataToDecode = reinterpret_cast<const u8*>(chunk);
    *out = c;
    // The codec is chosen by the first chunk that has a factory. VP6 starts only from its head
    // chunk; a VP6 frame chunk arriving before it selects nothing.
    if (!decoder->Codec()) {
        RCMP::CODEC* (*factory)() = info->codec == MAD_CODEC        ? _CodecMADCOW_CreateFunction
                                    : info->codec == VP6_HEAD_CODEC ? _CodecVP6_CreateFunction
                                                                    : nullptr;
        RCMP::CODEC* codec = factory ? factory() : nullptr;
        // A codec that rejects the chunk is dropped again, which leaves the decoder without one.
        // The chunk is still handed out.
        if (codec && decoder->ChooseCodec(codec, c) != RCMP::USEABLE) decoder->FreeChosenCodec();
    }
}

void _MovieRcmpReleaseChunk(RCMP::DECODER*, RCMP::STREAMER* streamer, RCMP::CHUNK* chunk) {
    // The stream's chunk goes back first, because its pointer is read from the wrapper freed next.
    STREAM_release(InfoOf(streamer)->pVideoInfo->VideoStreamHandle,
                   static_cast<STREAMCHUNKHDR*>(chunk->m_UserChunkData));
    RCMP::Free(chunk);
}

} // namespace

s32 MovieRcmpInstallVP6Codec(RCMP::CODEC* (*create)()) {
    _CodecVP6_CreateFunction = create;
    return 1;
}

// The drive is asked only when no chunk came. The listed states stop the reading; any other state
// means keep waiting.
bool MovieRcmpHandleChunk(MovieRcmpInfo_t*, STREAMCHUNKHDR* chunk) {
    if (chunk) return true;
    switch (DVDGetDriveStatus()) {
    case DVD_STATE_NO_DISC:
    case DVD_STATE_COVER_OPEN:
    case DVD_STATE_WRONG_DISC:
    case DVD_STATE_RETRY:
    case DVD_STATE_FATAL_ERROR:
        return false;
    default:
        return true;
    }
}

// On failure returns false with both record pointers null, so there is nothing left for the caller
// to shut down.
bool MovieRcmpInitVideo(MovieRcmpInfo_t* info, STREAMHANDLE VideoStreamHandle) {
    RCMP::rcmp_sys.AllocMemFunc = _MovieRcmpAllocMem;
    RCMP::rcmp_sys.FreeMemFunc = _MovieRcmpFreeMem;
    RCMP::rcmp_sys.m_DefaultMemDir = 1;
    info->pVideoInfo =
        static_cast<MovieRcmpVideoInfo_t*>(MemHAllocMem(kMovieHeap, sizeof(MovieRcmpVideoInfo_t), 0, 0));
    info->pAudioInfo =
        static_cast<MovieRcmpAudioInfo_t*>(MemHAllocMem(kMovieHeap, sizeof(MovieRcmpAudioInfo_t), 0, 0));
    info->codec = NONE_CODEC;
    if (!info->pVideoInfo || !info->pAudioInfo) {
        // One of the two may have been allocated; MemFree ignores the null one.
        MemFree(info->pVideoInfo);
        MemFree(info->pAudioInfo);
        info->pVideoInfo = nullptr;
        info->pAudioInfo = nullptr;
        return false;
    }
    *info->pVideoInfo = {};
    *info->pAudioInfo = {};
    MovieRcmpVideoInfo_t* v = info->pVideoInfo;
    v->VideoStreamHandle = VideoStreamHandle;
    MovieRcmpAudioInfo_t* a = info->pAudioInfo;
    // Handles from 0 up count as valid, so the zeroed record needs an explicit -1 to mean that no
    // sound is queued.
    a->iSndRequestHandle = -1;
    a->iRefWinTick = MovieRcmpClockMs();
    v->DataStreamer.m_Streamer = info;
    RCMP::CODEC_IDATA idata{&v->DataStreamer, _MovieRcmpGetChunk, _MovieRcmpReleaseChunk, 2};
    v->pDecoder = RCMP::DECODER::Create(&idata);
    if (!v->pDecoder) {
        MovieRcmpShutdownVideo(info);
        return false;
    }
    return true;
}

void MovieRcmpShutdownVideo(MovieRcmpInfo_t* info) {
    if (!info) return;
    // The decoder was given a pointer to DataStreamer inside the video record, so it has to go
    // before that record.
    if (info->pVideoInfo) RCMP::DECODER::Destroy(info->pVideoInfo->pDecoder);
    MemFree(info->pVideoInfo);
    MemFree(info->pAudioInfo);
    info->pVideoInfo = nullptr;
    info->pAudioInfo = nullptr;
}

// Buffer, stream and request depend on one another in that order; a failure at any step carries
// through as -1, which is then the result.
s32 MovieRcmpInitAudio(MovieRcmpInfo_t* info, STREAMHANDLE AudioTapHandle, s32 StreamRequestID) {
    MovieRcmpAudioInfo_t* a = info ? info->pAudioInfo : nullptr;
    if (!a) return -1;
    a->AudioTapHandle = AudioTapHandle;
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    s32 size = SNDSTRM_overheadtap(1, 30);
    a->pAudioBuf = size > 0 ? MemHAllocMem(kMovieHeap, u32(size), 0, 0) : nullptr;
    a->iSndStreamHandle =
        a->pAudioBuf ? SNDSTRM_createtap(AudioTapHandle, &opts, 1, 30, a->pAudioBuf, size) : -1;
    a->iSndRequestHandle =
        a->iSndStreamHandle >= 0 ? SNDSTRM_queuerequestid(a->iSndStreamHandle, 0, StreamRequestID) : -1;
    // Set even when the sound could not be started: the chunk reader then sees the negative
    // request handle and keeps the tap drained.
    a->bAudioInfoValid = 1;
    a->bTrackingAudio = a->iSndRequestHandle >= 0;
    // Restarts the movie clock, so the elapsed time counts from the moment the sound was queued.
    a->iRefWinTick = MovieRcmpClockMs();
    a->iOldAudioTime = 0;
    a->iFilteredError = 0;
    return a->iSndRequestHandle;
}

void MovieRcmpShutdownAudio(MovieRcmpInfo_t* info) {
    MovieRcmpAudioInfo_t* a = info ? info->pAudioInfo : nullptr;
    if (!a) return;
    if (a->iSndRequestHandle >= 0 || a->iSndStreamHandle >= 0) {
        if (a->iSndStreamHandle >= 0) SNDSTRM_destroy(a->iSndStreamHandle);
    }
    // The stream was created over this buffer, so it is destroyed before the buffer is freed.
    MemFree(a->pAudioBuf);
    a->pAudioBuf = nullptr;
    a->iSndStreamHandle = -1;
    a->iSndRequestHandle = -1;
    a->bTrackingAudio = 0;
    a->bAudioInfoValid = 0;
}

// Whole fields at 60 a second, then milliseconds; wraps with the 32-bit
// tick, which differences survive.
s32 MovieRcmpClockMs(void) {
    // The division drops part fields: 25 ms is one whole field and yields 16, while 50 ms is three
    // and yields 50.
    s64 fields = s64(OSGetTime()) * 60 / s64(OS_TIMER_CLOCK);
    return s32(u32(u64(fields * 1000 / 60)));
}

// Returns the frame due now. Time comes from the clock, and while sound is tracked the clock's
// start point is nudged to follow the sound.
u32 MovieRcmpGetTime(MovieRcmpInfo_t* info) {
    MovieRcmpAudioInfo_t* a = info->pAudioInfo;
    s32 now = MovieRcmpClockMs();
    // Unsigned subtraction gives the right difference even when the clock has wrapped between the
    // two readings.
    s32 elapsed = s32(u32(now) - u32(a->iRefWinTick));
    if (a->bTrackingAudio) {
        SNDREQUESTSTATUS st{};
        SNDSYS_entercritical();
        SNDSTRM_requeststatus(a->iSndRequestHandle, &st);
        SNDSYS_leavecritical();
        // Subtracting the output latency turns the time played into the time actually heard.
        s32 audio = st.currenttime - SNDPROFILE_outputlatency();
        // A sound position that has not advanced says nothing new, so the clock runs on alone.
        if (audio > a->iOldAudioTime) {
            a->iOldAudioTime = audio;
            // A running sum that loses an eighth at each update, so single jumps fade. A steady
            // error of 40 ms adds up as 40, 75, 106 and passes 264 on the thirteenth update at
            // 266; the start point then moves by 266 / 8 = 33 ms, about one frame.
            a->iFilteredError = (audio - elapsed) + (a->iFilteredError - a->iFilteredError / 8);
            if (a->iFilteredError > 264 || a->iFilteredError < -264) {
                a->iRefWinTick -= a->iFilteredError / 8;
                elapsed = s32(u32(now) - u32(a->iRefWinTick));
                a->iFilteredError = 0;
            }
        }
    }
    // The added 33 ms puts the clock nearly one frame ahead: an elapsed time of 0 gives 0.989 and
    // frame 0, while 1 ms already gives frame 1. Negative times give 0.
    f32 frame = 29.97f * 0.001f * f32(elapsed + 33);
    return frame > 0.0f ? u32(frame) : 0;
}

bool MovieRcmpIsDecodeTime(MovieRcmpInfo_t* info) {
    MovieRcmpVideoInfo_t* v = info->pVideoInfo;
    MovieRcmpAudioInfo_t* a = info->pAudioInfo;
    u32 t = MovieRcmpGetTime(info);
    // More than two frames behind, the clock is moved back rather than the picture rushed. With
    // sound it restarts from the last sound position. Without it, current frame 10 and clock frame
    // 15 are 3 too many, so the start moves 100 ms later and the clock reads about 12.
    if (t > v->uCurFrame + 2) {
        if (a->bTrackingAudio)
            a->iRefWinTick = MovieRcmpClockMs() - a->iOldAudioTime;
        else
            a->iRefWinTick += s32(f32(t - (v->uCurFrame + 2)) / 0.02997f);
        t = MovieRcmpGetTime(info);
    }
    // Stored whether or not a decode is due, for MovieRcmpGetGoalFrame to report.
    v->uGoalFrame = t;
    return t > v->uCurFrame;
}

u32 MovieRcmpGetGoalFrame(MovieRcmpInfo_t* info) {
    return info->pVideoInfo->uGoalFrame;
}

u32 MovieRcmpGetCurFrame(MovieRcmpInfo_t* info) {
    return info->pVideoInfo->uCurFrame;
}

// Returns null when there is no decoder or no picture, and the current frame number moves only
// when a picture came. Give the picture back with MovieRcmpReleaseFrame.
void* MovieRcmpGetFrame(MovieRcmpInfo_t* info, u32 goal) {
    if (!info || !info->pVideoInfo || !info->pVideoInfo->pDecoder) return nullptr;
    RCMP::DECODER* d = info->pVideoInfo->pDecoder;
    RCMP::FRAME* f = d->GetFrame(goal);
    if (f) info->pVideoInfo->uCurFrame = d->GetCurrentFrameNumber();
    return f;
}

u32 MovieRcmpGetFramesRefused(MovieRcmpInfo_t* info) {
    RCMP::DECODER* d = info && info->pVideoInfo ? info->pVideoInfo->pDecoder : nullptr;
    return d && d->Codec() ? d->Codec()->FramesRefused() : 0;
}

void MovieRcmpReleaseFrame(MovieRcmpInfo_t* info, void* frame) {
    if (info && info->pVideoInfo && info->pVideoInfo->pDecoder)
        info->pVideoInfo->pDecoder->ReleaseFrame(static_cast<RCMP::FRAME*>(frame));
}

void MovieRcmpGetDataFromFrame(void* frame, u8** y, u8** u, u8** v) {
    SHAPE* s = static_cast<RCMP::FRAME*>(frame)->m_Shp;
    u8* base = reinterpret_cast<u8*>(s);
    // With the offset flag the word after the SHAPE gives the distance from its start to the
    // pixels; otherwise the pixels follow the SHAPE directly. The planes are packed Y, U, V: at
    // 640x480, U begins 307200 bytes in and V 384000.
    u8* py = (s->flags & SHAPE_FLAG_OFFSET) ? base + *reinterpret_cast<u32*>(s + 1) : base + sizeof(SHAPE);
    s32 w = s->width, h = s->height;
    *y = py;
    *u = py + w * h;
    *v = *u + (h / 2) * (w / 2);
}

void MovieRcmpGetSizeFromFrame(void* frame, s32* w, s32* h) {
    SHAPE* s = static_cast<RCMP::FRAME*>(frame)->m_Shp;
    *w = s->width;
    *h = s->height;
}
