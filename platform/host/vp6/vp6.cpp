// The frame decoder's calls over a back end: libavcodec unless another is
// installed. Each decoder keeps its own back end, so installing one does not
// change decoders already running.
#include "vp6.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

struct VP6_INSTANCE {
    const VP6HostBackend* backend;
    void* ctx;
    s32 width, height;
};

namespace {

VP6AllocFunc s_Alloc = nullptr;
VP6FreeFunc s_Free = nullptr;
const VP6HostBackend* s_Backend = nullptr;

void* HostAlloc(u32 size) {
    return s_Alloc ? s_Alloc(size) : std::malloc(size);
}
void HostFree(void* p) {
    if (!p) return;
    if (s_Free)
        s_Free(p);
    else
        std::free(p);
}

// ---- libavcodec ----

struct AvDecoder {
    AVCodecContext* ctx;
    AVPacket* pkt;
    AVFrame* frame; // the picture last received
    AVFrame* next;
    s32 width, height;
    bool have;
};

// The library's own lines ("[vp6 @ ADDR] ...") name no file: an error it
// reports while decoding a frame refuses the frame instead (the picture
// holds), and the movie's player names its file.
thread_local bool s_FrameDamaged = false;
void SilentLog(void*, int level, const char*, va_list) {
    if (level <= AV_LOG_ERROR) s_FrameDamaged = true;
}

void* AvCreate(s32 width, s32 height) {
    av_log_set_callback(SilentLog);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6);
    if (!codec) return nullptr;
    AvDecoder* d = new (std::nothrow) AvDecoder{};
    if (!d) return nullptr;
    d->width = width;
    d->height = height;
    d->ctx = avcodec_alloc_context3(codec);
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    d->next = av_frame_alloc();
    if (d->ctx) {
        d->ctx->width = width;
        d->ctx->height = height;
        d->ctx->thread_count = 1;
    }
    if (!d->ctx || !d->pkt || !d->frame || !d->next || avcodec_open2(d->ctx, codec, nullptr) < 0) {
        avcodec_free_context(&d->ctx);
        av_packet_free(&d->pkt);
        av_frame_free(&d->frame);
        av_frame_free(&d->next);
        delete d;
        return nullptr;
    }
    return d;
}

// libavcodec gives whole 16-pixel blocks: a larger picture is cropped to
// the started size from the top left; a smaller one (or another pixel
// format) is refused.
s32 AvDecode(void* p, const u8* data, u32 size) {
    AvDecoder* d = static_cast<AvDecoder*>(p);
    if (size == 0 || size > 0x7FFFFFFF - AV_INPUT_BUFFER_PADDING_SIZE) return 1;
    if (av_new_packet(d->pkt, s32(size)) < 0) return 1;
    for (u32 i = 0; i < size; i++)
        d->pkt->data[i] = data[i];
    s_FrameDamaged = false;
    s32 rc = avcodec_send_packet(d->ctx, d->pkt);
    av_packet_unref(d->pkt);
    if (rc < 0) return 1;
    av_frame_unref(d->next);
    if (avcodec_receive_frame(d->ctx, d->next) < 0 || s_FrameDamaged) return 1;
    if (d->next->format != AV_PIX_FMT_YUV420P || d->next->width < d->width || d->next->height < d->height) {
        av_frame_unref(d->next);
        return 1;
    }
    av_frame_unref(d->frame);
    av_frame_move_ref(d->frame, d->next);
    d->have = true;
    return 0;
}

void AvConfig(void* p, YUV_BUFFER_CONFIG* c) {
    AvDecoder* d = static_cast<AvDecoder*>(p);
    *c = {};
    c->YWidth = d->width;
    c->YHeight = d->height;
    c->UVWidth = d->width / 2;
    c->UVHeight = d->height / 2;
    if (!d->have) return;
    c->YBuffer = d->frame->data[0];
    c->UBuffer = d->frame->data[1];
    c->VBuffer = d->frame->data[2];
    c->YStride = d->frame->linesize[0];
    c->UVStride = d->frame->linesize[1];
}

void AvDestroy(void* p) {
    AvDecoder* d = static_cast<AvDecoder*>(p);
    avcodec_free_context(&d->ctx);
    av_packet_free(&d->pkt);
    av_frame_free(&d->frame);
    av_frame_free(&d->next);
    delete d;
}

const VP6HostBackend kAvBackend = {AvCreate, AvDecode, AvConfig, AvDestroy};

} // namespace

void VP6HostSetMemoryFuncs(VP6AllocFunc alloc, VP6FreeFunc release) {
    s_Alloc = alloc;
    s_Free = release;
}

void VP6HostSetBackend(const VP6HostBackend* backend) {
    s_Backend = backend;
}

s32 VP6_VPInitLibrary(void) {
    return 0;
}

void VP6_VPDeInitLibrary(void) {}

s32 VP6_StartDecoder(PB_INSTANCE* inst, s32 width, s32 height) {
    if (!inst) return 1;
    *inst = nullptr;
    // Sizes the console decoder takes: even, up to 4096 on a side.
    if (width <= 0 || height <= 0 || width > VP6_MAX_SIDE || height > VP6_MAX_SIDE || (width & 1) ||
        (height & 1))
        return 1;
    void* mem = HostAlloc(sizeof(VP6_INSTANCE));
    if (!mem) return 1;
    VP6_INSTANCE* in = new (mem) VP6_INSTANCE{s_Backend ? s_Backend : &kAvBackend, nullptr, width, height};
    in->ctx = in->backend->create(width, height);
    if (!in->ctx) {
        HostFree(mem);
        return 1;
    }
    *inst = in;
    return 0;
}

s32 VP6_DecodeFrameToYUV(PB_INSTANCE inst, const u8* data, u32 size, s32 width, s32 height) {
    if (!inst || !data || size == 0 || width != inst->width || height != inst->height) return 1;
    return inst->backend->decode(inst->ctx, data, size);
}

void VP6_GetYUVConfig(PB_INSTANCE inst, YUV_BUFFER_CONFIG* config) {
    if (!config) return;
    *config = {};
    if (inst) inst->backend->config(inst->ctx, config);
}

void VP6_StopDecoder(PB_INSTANCE* inst) {
    if (!inst || !*inst) return;
    (*inst)->backend->destroy((*inst)->ctx);
    HostFree(*inst);
    *inst = nullptr;
}
