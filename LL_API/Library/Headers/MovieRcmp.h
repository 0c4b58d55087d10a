// The movie player: a codec framework (decoder pulling chunks through
// caller functions, codecs chosen by the first codec chunk), the per-movie
// engine layer over chunk streams with its clock, and full-screen playback.
//
// Movie files are chunk streams: a four-character id (first character first,
// its value read little-endian through STREAM_chunkid) and a little-endian
// size counting the 8-byte header. "MVhd" opens a video stream, "MV0K" and
// "MV0F" carry key and inter frames.
#pragma once

#include "Stream.h"
#include "System.h"
#include "vp6.h"

namespace Zo {
namespace Allocator {
class ICoreAllocator;
}
} // namespace Zo

enum CodeType_t {
    NONE_CODEC = 0,
    MPC_CODEC = 1,
    MAD_CODEC = 2,
    PS2_SONY_CODEC = 3,
    VP6_HEAD_CODEC = 4,
    VP6_CODEC = 5,
};

constexpr s32 MOVIE_ID_MVHD = STREAM_chunkid('M', 'V', 'h', 'd');
constexpr s32 MOVIE_ID_MV0K = STREAM_chunkid('M', 'V', '0', 'K');
constexpr s32 MOVIE_ID_MV0F = STREAM_chunkid('M', 'V', '0', 'F');
constexpr u32 MOVIE_MVHD_SIZE = 32; // through the rate denominator, padded

// Frame image: a 16-byte header, then the Y, U and V planes without gaps.
struct SHAPE {
    u32 type; // top byte: image type
    s16 width, height;
    s16 centerx, centery;
    u32 flags;
};
constexpr u32 SHAPE_TYPE_VP6 = 0x1C000000;
constexpr u32 SHAPE_FLAG_OFFSET = 0x10000000; // pixel data at the offset in the next word
constexpr u32 SHAPE_FLAGS_VP6 = 0x20000000 | 0x40000000;

namespace RCMP {

enum DETECTED_USABILITY_ENUM { NOT_USEABLE = 0, USABILITY_UNSURE = 1, USEABLE = 2 };
enum FRAME_TYPE_ENUM { FRAME_MPC = 0, FRAME_MAD = 1, FRAME_PS2_SONY = 2, FRAME_VP6 = 3 };

struct RCMP_SYSTEM {
    virtual ~RCMP_SYSTEM() {}
    void* (*AllocMemFunc)(const char* name, s32 size, s32 unused, s32 alignment, s32 direction) = nullptr;
    bool (*FreeMemFunc)(void* p) = nullptr;
    s32 m_DefaultMemDir = 0;
};
extern RCMP_SYSTEM rcmp_sys;

// Objects of the framework live in memory from rcmp_sys.
void* Alloc(const char* name, u32 size, s32 alignment = 0);
void Free(void* p);

struct CHUNK {
    void* m_UserChunkData; // the stream chunk
    const u8* m_DataToDecode;
    u32 m_DataToDecodeSize;
};

struct STREAMER {
    void* m_Streamer;
};

class DECODER;

struct CODEC_IDATA {
    STREAMER* m_Streamer;
    void (*m_GetDataFunc)(DECODER*, STREAMER*, CHUNK** out);
    void (*m_ReleaseDataFunc)(DECODER*, STREAMER*, CHUNK*);
    u32 m_MaxFramesOutstanding;
};

struct FRAME {
    FRAME_TYPE_ENUM m_FrameType;
    SHAPE* m_Shp;
};

class CODEC {
  public:
    virtual ~CODEC() {}
    virtual DETECTED_USABILITY_ENUM Init(DECODER* decoder, CHUNK* chunk) = 0;
    virtual FRAME* GetFrame(u32 GoalFrame) = 0;
    virtual u32 GetCurrentFrameNumber() = 0;
    virtual f32 GetFrameRate() = 0;
    virtual void ReleaseFrame(FRAME* frame) = 0;
    // Frames the codec's decoder refused so far (their picture held the last).
    virtual u32 FramesRefused() { return 0; }
};

class DECODER {
  public:
    explicit DECODER(const CODEC_IDATA* idata);
    virtual ~DECODER();
    DETECTED_USABILITY_ENUM ChooseCodec(CODEC* codec, CHUNK* chunk);
    void FreeChosenCodec();
    FRAME* GetFrame(u32 GoalFrame);
    void ReleaseFrame(FRAME* frame);
    u32 GetCurrentFrameNumber();
    CHUNK* GetChunk();
    void ReleaseChunk(CHUNK* chunk);
    CODEC* Codec() const { return m_codec; }
    // Deletes a decoder made with Create.
    static void Destroy(DECODER* d);
    static DECODER* Create(const CODEC_IDATA* idata);

    CHUNK* m_FirstChunk = nullptr;
    CODEC_IDATA m_IData;
    CODEC* m_codec = nullptr;
};

CODEC* VP6_CODEC_create();
void DestroyCodec(CODEC* codec);
bool VP6_CODEC_is_head_chunk_for_codec(u32 id);
bool VP6_CODEC_is_chunk_for_codec(u32 id);
bool MAD_CODEC_is_chunk_for_codec(u32 id);

} // namespace RCMP

namespace vp6 {
void SetAllocator(Zo::Allocator::ICoreAllocator* allocator);
void* Alloc(u32 size);
void Free(void* p);
} // namespace vp6

struct MovieRcmpVideoInfo_t {
    STREAMHANDLE VideoStreamHandle;
    RCMP::STREAMER DataStreamer;
    RCMP::DECODER* pDecoder;
    u32 uCurFrame;
    u32 uGoalFrame;
};

struct MovieRcmpAudioInfo_t {
    STREAMHANDLE AudioTapHandle;
    void* pAudioBuf;
    s32 iSndRequestHandle;
    s32 iSndStreamHandle;
    u8 bTrackingAudio;
    s32 iRefWinTick;
    s32 iOldAudioTime;
    s32 iFilteredError;
    u8 bAudioInfoValid;
};

struct MovieRcmpInfo_t {
    MovieRcmpVideoInfo_t* pVideoInfo;
    MovieRcmpAudioInfo_t* pAudioInfo;
    CodeType_t codec;
};

extern RCMP::CODEC* (*_CodecVP6_CreateFunction)();
extern RCMP::CODEC* (*_CodecMADCOW_CreateFunction)();
extern u8 MovieRcmp_bLockToHalfHeightRendering;
extern s32 screenx, screeny, videowidth, videoheight;

s32 MovieRcmpInstallVP6Codec(RCMP::CODEC* (*create)());
bool MovieRcmpInitVideo(MovieRcmpInfo_t* info, STREAMHANDLE VideoStreamHandle);
void MovieRcmpShutdownVideo(MovieRcmpInfo_t* info);
s32 MovieRcmpInitAudio(MovieRcmpInfo_t* info, STREAMHANDLE AudioTapHandle, s32 StreamRequestID);
void MovieRcmpShutdownAudio(MovieRcmpInfo_t* info);
// Milliseconds of the system clock, in whole video fields.
s32 MovieRcmpClockMs(void);
u32 MovieRcmpGetTime(MovieRcmpInfo_t* info);
bool MovieRcmpIsDecodeTime(MovieRcmpInfo_t* info);
u32 MovieRcmpGetGoalFrame(MovieRcmpInfo_t* info);
u32 MovieRcmpGetCurFrame(MovieRcmpInfo_t* info);
void* MovieRcmpGetFrame(MovieRcmpInfo_t* info, u32 goal);
void MovieRcmpReleaseFrame(MovieRcmpInfo_t* info, void* frame);
void MovieRcmpGetDataFromFrame(void* frame, u8** y, u8** u, u8** v);
void MovieRcmpGetSizeFromFrame(void* frame, s32* w, s32* h);
// Frames the movie's decoder refused so far (0 without a decoder).
u32 MovieRcmpGetFramesRefused(MovieRcmpInfo_t* info);
// What a full-screen play met: whether a first frame came, and the frames
// the decoder refused, so that the caller can name its file.
struct MovieRcmpPlayResult_t {
    bool bPlayed;
    u32 uFramesRefused;
};
MovieRcmpPlayResult_t MovieRcmpPlay(STREAMHANDLE VideoStreamHandle, STREAMHANDLE AudioTapHandle,
                                    s32 StreamRequestID, u8 (*pPollCallback)(u8), u8 bAllowAbort);
void MovieRcmpRenderInit(SHAPE* image);
void MovieRcmpRenderShape(SHAPE* image, CodeType_t codec);
void MovieRcmpClearBuffers(void);
bool MovieRcmpHandleChunk(MovieRcmpInfo_t* info, STREAMCHUNKHDR* chunk);

// The full-screen frame buffer the movie is centred on.
constexpr s32 MOVIE_FB_WIDTH = 608;
constexpr s32 MOVIE_FB_HEIGHT = 456;
