// Full-screen playback: frames written straight into the displayed frame
// buffer, centred, while the movie's clock asks for them.
#include "GLib.h"
#include "Mem.h"
#include "MovieRcmp.h"
#include "YuvConv.h"
#include "gx.h"
#include "sndstrm.h"

// Plays a movie by fetching decoded frames and writing their planes directly into the current
// frame buffer. MovieRcmpPlay drives the rest: the first frame fixes the placement held in these
// shared variables, so MovieRcmpRenderInit must run before MovieRcmpRenderShape. The loop then
// alternates between drawing due frames and waiting for a field, until frames run out or the poll
// callback returns 0.
s32 screenx = 0, screeny = 0, videowidth = 0, videoheight = 0;

namespace {
// What is shown of the frame: the movie cut to the frame buffer.
s32 s_ShownWidth = 0, s_ShownHeight = 0;
} // namespace

void MovieRcmpRenderInit(SHAPE* image) {
    videowidth = image->width;
    videoheight = image->height;
    s_ShownWidth = videowidth < MOVIE_FB_WIDTH ? videowidth : MOVIE_FB_WIDTH;
    s_ShownHeight = videoheight < MOVIE_FB_HEIGHT ? videoheight : MOVIE_FB_HEIGHT;
    screenx = MOVIE_FB_WIDTH / 2 - s_ShownWidth / 2;
    // The mask rounds the top row down to an even one: 7 becomes 6.
    screeny = (MOVIE_FB_HEIGHT / 2 - s_ShownHeight / 2) & ~1;
}

void MovieRcmpRenderShape(SHAPE* image, CodeType_t) {
    RCMP::FRAME frame{RCMP::FRAME_VP6, image};
    u8* planes[3];
    MovieRcmpGetDataFromFrame(&frame, &planes[0], &planes[1], &planes[2]);
    GlibVsync(0);
    void* fb = GlibGetFrameBufferAddr(GlibGetFrame());
    if (!fb || s_ShownWidth <= 0 || s_ShownHeight <= 0) return;
    // YUV_convertFull steps through the source by the width it is given, so one call for several
    // rows works only when no columns are cut.
    if (s_ShownWidth == videowidth) {
        YUV_convertFull(planes, screenx, screeny, MOVIE_FB_WIDTH, videowidth, s_ShownHeight, fb);
        return;
    }
    // Wider than the buffer: row by row, each cut to the buffer's width.
    for (s32 r = 0; r < s_ShownHeight; r++) {
        // Two luma rows share a chroma row: rows 4 and 5 both read chroma row 2.
        u8* row[3] = {planes[0] + s64(r) * videowidth, planes[1] + s64(r / 2) * (videowidth / 2),
                      planes[2] + s64(r / 2) * (videowidth / 2)};
        YUV_convertFull(row, screenx, screeny + r, MOVIE_FB_WIDTH, s_ShownWidth, 1, fb);
    }
}

void MovieRcmpClearBuffers(void) {
    GlibSetEraseColorToDefault();
    GlibVsync(0);
    // GX_TRUE clears the embedded buffer after the copy, so the first copy may still carry old
    // pixels; the second overwrites them with cleared ones.
    GXCopyDisp(GlibGetFrameBufferAddr(0), GX_TRUE);
    GXCopyDisp(GlibGetFrameBufferAddr(0), GX_TRUE);
    GXCopyDisp(GlibGetFrameBufferAddr(1), GX_TRUE);
}

MovieRcmpPlayResult_t MovieRcmpPlay(STREAMHANDLE VideoStreamHandle, STREAMHANDLE AudioTapHandle,
                                    s32 StreamRequestID, u8 (*pPollCallback)(u8), u8 bAllowAbort) {
    MovieRcmpInfo_t info{};
    MovieRcmpPlayResult_t result{false, 0};
    if (!MovieRcmpInitVideo(&info, VideoStreamHandle)) return result;
    void* frame = MovieRcmpGetFrame(&info, 0);
    result.bPlayed = frame != nullptr;
    if (!frame) {
        if (pPollCallback) pPollCallback(bAllowAbort);
    } else {
        SHAPE* image = static_cast<RCMP::FRAME*>(frame)->m_Shp;
        MovieRcmpRenderInit(image);
        MovieRcmpRenderShape(image, info.codec);
        MovieRcmpReleaseFrame(&info, frame);
        // Audio starts only once the first frame is drawn and released.
        MovieRcmpInitAudio(&info, AudioTapHandle, StreamRequestID);
        for (;;) {
            if (MovieRcmpIsDecodeTime(&info)) {
                frame = MovieRcmpGetFrame(&info, info.pVideoInfo->uGoalFrame);
                if (!frame) break;
                MovieRcmpRenderShape(static_cast<RCMP::FRAME*>(frame)->m_Shp, info.codec);
                MovieRcmpReleaseFrame(&info, frame);
            } else {
                // Nothing due: the clock moves with the fields.
                GlibVsync(0);
            }
            // Without a callback, only a missing frame ends the loop.
            if (pPollCallback && pPollCallback(bAllowAbort) == 0) break;
        }
        MovieRcmpClearBuffers();
        MovieRcmpShutdownAudio(&info);
    }
    // Read before the shutdown, while info is still live.
    result.uFramesRefused = MovieRcmpGetFramesRefused(&info);
    MovieRcmpShutdownVideo(&info);
    return result;
}
