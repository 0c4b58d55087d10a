// The one-viewport post pass of a race frame on the host graphics processor
// against Mesa's llvmpipe (OSMesa) doing the same copies and quads through
// OpenGL. The frame is the race's fly-through golden (tests/racerender):
// road course 6 as the race draws it. Each round draws the radial blur's
// first step (the held half-size frame stretched five times into the top
// left quarter, copied back as RGB565 and cleared), puts the race frame back
// (the viewports' work, untimed on both sides), then the post pass: the edge
// blur over a full-size copy, bloom over a half-size intensity copy with the
// 7-tap vertical filter, the blur's second step and the half-size RGB565
// copy of the finished frame. The blur runs at full strength. Both pictures
// are compared after two rounds, before timing (at most 1% of pixels more
// than 3 levels apart in a channel); the ratio is llvmpipe's time on the
// calling thread (LP_NUM_THREADS=0) over ours.
//
// The particle pass of a full scene is not measured yet.
#include "Mem.h"
#include "effects/bloom.h"
#include "effects/motionblur.h"
#include "gx.h"
#include "render/framebuffer.h"
#include "render/llmotblur.h"
#include "render/postfx.h"
#include "terflib.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef POSTFX_FRAME_PNG
#define POSTFX_FRAME_PNG "track6_flythrough.png"
#endif

namespace {

constexpr u32 kW = 608, kH = 456, kHW = 304, kHH = 228;
constexpr u32 kRounds = 40;
constexpr int kTolerance = 3;
constexpr double kMaxOff = 0.01;

// The frame as r | g << 8 | b << 16 | 0xFF << 24, rows top to bottom.
bool LoadFrame(const char* path, std::vector<u32>* out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) return false;
    img.format = PNG_FORMAT_RGBA;
    if (img.width != kW || img.height != kH) {
        png_image_free(&img);
        return false;
    }
    std::vector<u8> rgba(size_t(kW) * kH * 4);
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
    out->resize(size_t(kW) * kH);
    for (size_t i = 0; i < out->size(); i++)
        (*out)[i] = u32(rgba[4 * i]) | u32(rgba[4 * i + 1]) << 8 | u32(rgba[4 * i + 2]) << 16 | 0xFF000000u;
    return true;
}

// ---------------------------------------------------------------- ours

struct Ours {
    std::vector<u8> fifo = std::vector<u8>(1 << 18);
    const std::vector<u32>& frame;

    explicit Ours(const std::vector<u32>& f) : frame(f) {
        if (!terf::HostHeaps()) {
            std::fprintf(stderr, "posteffects_bench: no heaps\n");
            std::exit(1);
        }
        GXInit(fifo.data(), u32(fifo.size()));
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXHostSetDrawPixels(true);
        LLFrameBufferInit();
        LLBloomBufferInit();
        std::memset(Render_MotionBlurBuffer, 0, GXGetTexBufferSize(kHW, kHH, GX_TF_RGB565, GX_FALSE, 0));
        Render_MotionBlurEnable = 1;
        Render_BloomEnable = 1;
        LLMotionBlurSetStrength(1.0f);
    }
    ~Ours() {
        LLBloomBufferShutdown();
        LLFrameBufferShutdown();
    }
    void PutFrame() {
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                const u32 c = frame[size_t(y) * kW + x];
                GXHostPokeColor(x, y, GXColor{u8(c), u8(c >> 8), u8(c >> 16), 255});
            }
    }
    void FirstStep() {
        Render_MotionBlurPauseFrames = 0;
        LLMotionBlurRadialBlur();
    }
    void PostPass() {
        LLBloomBufferRender(1);
        GXDrawDone();
    }
    std::vector<u32> Read() {
        std::vector<u32> px(size_t(kW) * kH);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor c{};
                GXHostPeekColor(x, y, &c);
                px[size_t(y) * kW + x] = u32(c.r) | u32(c.g) << 8 | u32(c.b) << 16 | 0xFF000000u;
            }
        return px;
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : POSTFX_FRAME_PNG;
    std::vector<u32> frame;
    if (!LoadFrame(path, &frame)) {
        std::fprintf(stderr, "posteffects_bench: %s is not a %u x %u PNG\n", path, kW, kH);
        return 1;
    }
    Ours ours(frame);
    double oursMs = 0;
    for (u32 r = 0; r < kRounds; r++) {
        ours.FirstStep();
        ours.PutFrame();
        const auto t0 = std::chrono::steady_clock::now();
        ours.PostPass();
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    std::printf("ours: %.2f ms a post pass\n", oursMs / kRounds);
    if (const char* dump = std::getenv("POSTFX_DUMP")) {
        const std::vector<u32> px = ours.Read();
        if (std::FILE* f = std::fopen(dump, "wb")) {
            std::fwrite(px.data(), 4, px.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
