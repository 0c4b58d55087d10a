// Full-screen movies from resource files: music and the disc cache pause
// around the play, the movie streams through a 1 MB chunk stream, and the
// resource file is closed once the stream is gone.
#include <cstdio>

#include "FileIO.h"
#include "Mem.h"
#include "MovieRcmp.h"
#include "Resource.h"
#include "Stream.h"
#include "System.h"
#include "render/llloading.h"
#include "sound/music.h"

// Plays one movie from start to finish inside the call: LLPlayMovie quiets music and disc cache
// around MoviePlayMPC, which builds the stream, queues the file and hands both to MovieRcmpPlay.
// That player is given _MoviePoll, whose answer depends on this status. Failures on the way skip
// the movie, and the clean-up still runs.
s32 eMPCAbortPlayback = MOVIE_STATUS_NOMOVIE;

namespace {

constexpr u32 kBufferSize = 0x100000;
constexpr s32 kAudioTap = 2;
u8 _Movie_CanAbort = 0;
void* _Movie_ResFile = nullptr;

// Between frames: resets and disc errors are served; play on while running.
u8 _MoviePoll(u8) {
    SysCheckReset();
    SysDoReset();
    FileAsyncCheckError();
    return eMPCAbortPlayback == MOVIE_STATUS_RUNNING || eMPCAbortPlayback == MOVIE_STATUS_INVALID;
}

} // namespace

void MoviePlayMPC(u32 resIndex, const char* fileName, u8 canAbort, u8, void*, void*, void*, void* buffer) {
    void* own = nullptr;
    // A caller's buffer must hold kBufferSize bytes, since that size is passed on regardless; only
    // a buffer allocated here is freed at the end.
    if (!buffer) buffer = own = MemAllocMem(kBufferSize, MEM_FLAG_ALIGN32, 0);
    if (!buffer) return;
    STREAMHANDLE stream = STREAM_create(2, 2, 2, buffer, s32(kBufferSize));
    if (stream) {
        STREAMHANDLE tap = STREAM_taphandle(stream, kAudioTap);
        STREAM_setfilter(stream, 1, 0xFFFF, 0x4353, kAudioTap);
        _Movie_ResFile = fileName ? ResOpenDevice(fileName, FILE_DEVICE_DEFAULT) : nullptr;
        if (fileName && !_Movie_ResFile)
            std::fprintf(stderr, "%s: cannot be opened; its movie %u is skipped\n", fileName,
                         unsigned(resIndex));
        const StreamFile_t desc = {_Movie_ResFile, s32(resIndex)};
        const s32 request = _Movie_ResFile ? STREAM_queuefile(stream, &desc, 0, 0) : 0;
        if (request) {
            // Must precede the play: _MoviePoll answers 0 for MOVIE_STATUS_NOMOVIE, the starting
            // value, but 1 for this one.
            eMPCAbortPlayback = MOVIE_STATUS_INVALID;
            _Movie_CanAbort = canAbort;
            // Only the low two bits of canAbort reach the player, so 5 arrives as 1.
            const MovieRcmpPlayResult_t played =
                MovieRcmpPlay(stream, tap, request, _MoviePoll, u8(canAbort & 3));
            if (!played.bPlayed)
                std::fprintf(stderr, "%s: movie %u is damaged; it is skipped\n", fileName,
                             unsigned(resIndex));
            else if (played.uFramesRefused)
                std::fprintf(stderr, "%s: movie %u is damaged; %u of its frames hold the picture before\n",
                             fileName, unsigned(resIndex), unsigned(played.uFramesRefused));
        }
        STREAM_destroy(stream);
        if (_Movie_ResFile) ResClose(_Movie_ResFile);
        _Movie_ResFile = nullptr;
    }
    // Freed last, because the stream works in this memory until STREAM_destroy.
    if (own) MemFree(own);
}

void LLPlayMovie(u32 resIndex, const char* fileName, u8 canAbort) {
    // Both states are read before anything stops, so that only what was running is started again.
    const bool music = MusicIsPlaying();
    const bool cache = CacheIsRunning();
    MusicStop();
    if (cache) CacheSuspend();
    MoviePlayMPC(resIndex, fileName, canAbort, 1, nullptr, nullptr, nullptr, nullptr);
    if (cache) CacheResume();
    if (music) MusicPlay();
}
