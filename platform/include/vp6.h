// The movie player's frame decoder: start a decoder for a frame size, decode
// one compressed frame at a time into planar Y'CbCr 4:2:0, read where the
// planes are, stop. The host decodes through libavcodec; another back end
// (tests use a raw one) can be installed in its place.
#pragma once

#include "types.h"

// Where the last decoded picture lies: each plane's top row and its signed
// pitch in bytes (a bottom-up decoder hands a negative pitch).
struct YUV_BUFFER_CONFIG {
    s32 YWidth, YHeight;
    s32 YStride;
    s32 UVWidth, UVHeight;
    s32 UVStride;
    u8* YBuffer;
    u8* UBuffer;
    u8* VBuffer;
};

struct VP6_INSTANCE;
typedef VP6_INSTANCE* PB_INSTANCE;

// 0 on success.
s32 VP6_VPInitLibrary(void);
void VP6_VPDeInitLibrary(void);
// The largest side a decoder takes (sides are even).
constexpr s32 VP6_MAX_SIDE = 4096;

// 0 and a decoder in *inst, or nonzero (no decoder) for a zero, negative,
// odd, too large or unallocatable size.
s32 VP6_StartDecoder(PB_INSTANCE* inst, s32 width, s32 height);
// Decodes one frame; 0 on success, nonzero when the frame is refused (the
// previous picture stays).
s32 VP6_DecodeFrameToYUV(PB_INSTANCE inst, const u8* data, u32 size, s32 width, s32 height);
// The picture of the last successful decode (null planes before the first).
void VP6_GetYUVConfig(PB_INSTANCE inst, YUV_BUFFER_CONFIG* config);
void VP6_StopDecoder(PB_INSTANCE* inst);

// Memory of the decoder's own records; the movie player routes it to the
// program's allocator (see vp6::SetAllocator).
typedef void* (*VP6AllocFunc)(u32 size);
typedef void (*VP6FreeFunc)(void* p);
void VP6HostSetMemoryFuncs(VP6AllocFunc alloc, VP6FreeFunc release);

// A decoding back end. create returns null when it cannot decode that size.
struct VP6HostBackend {
    void* (*create)(s32 width, s32 height);
    s32 (*decode)(void* ctx, const u8* data, u32 size);
    void (*config)(void* ctx, YUV_BUFFER_CONFIG* config);
    void (*destroy)(void* ctx);
};

// Installs a back end for decoders started afterwards; null restores libavcodec.
void VP6HostSetBackend(const VP6HostBackend* backend);

// The raw back end: byte 0 of a frame is 0x00 for a key frame (then the
// I420 planes) or 0x80 for an inter frame (then each byte added to the
// previous picture's). It keeps its planes bottom-up with rows padded by 96
// bytes (48 for chroma), as a console decoder does.
const VP6HostBackend* VP6HostRawBackend(void);
constexpr u8 VP6_RAW_KEY = 0x00;
constexpr u8 VP6_RAW_INTER = 0x80;
