// The 2D layer against SDL2's software renderer on one fixed picture,
// 608 x 456: 500 coloured and 500 textured alpha-blended quads (a 16 x 16
// RGBA8 texture with an alpha ramp, drawn texel for pixel), one to a cell of
// a 38 x 27 grid, in four flushes of 125 of each, as the pools hold them.
// Ours submits through llPrim2D::quad and draws with ll2DPrims::render on the
// host graphics processor; SDL draws the same quads with one
// SDL_RenderGeometry call per kind and flush into a software surface. Both
// pictures are compared (within kTolerance per channel) before timing; the
// ratio is SDL's time over ours (1.0 or more meets the goal). "ours
// general" draws the same with the host's screen-space rectangle loop off
// (GXHostSetRectLoop(0)): the span loops' time for the same pixels.
#include "GLib.h"
#include "Matrix.h"
#include "Mem.h"
#include "TMRender.h"
#include "Tex.h"
#include "Viewport.h"
#include "gx.h"
#include "interface/flash.h"
#include "interface/ll2dprims.h"
#include "terflib.h"
#include "texel.h"
#include "vi.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "../benchtable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The bench lends no font: it draws no text.
bool FlashGetFont(const char*, u16, PrFont_t**) {
    return false;
}

namespace {

constexpr u32 kW = 608, kH = 456, kQuads = 500, kBatch = 125, kTex = 16;
constexpr u8 kBackR = 40, kBackG = 60, kBackB = 80;
// Ours blends to the exact (s a + d (255 - a)) / 255 rounded to the nearest;
// SDL's textured blend truncates and lands up to 2.5 below that value,
// never above it (measured texel for pixel over grey backgrounds 0, 40, 60,
// 80, 128 and 255, every source value and alpha: up to 2 in 100 channels
// end 3 below ours, over white). So 3 is the least both pictures meet.
constexpr u32 kTolerance = 3;

struct Quad {
    f32 x, y, w, h;
    u32 argb;
};

struct Scene {
    std::vector<Quad> col, tex;
    std::vector<u32> texels; // 0xAARRGGBB, row by row
};

Scene MakeScene() {
    Scene s;
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> uc(0, 255), ua(128, 250), us(6, 16), uo(0, 1000);
    auto colour = [&] { return u32(ua(rng)) << 24 | u32(uc(rng)) << 16 | u32(uc(rng)) << 8 | u32(uc(rng)); };
    // One quad in each cell of a 38 x 27 grid (16 x 16.9 units), coloured and
    // textured in turn, each at a random place inside its cell: every quad
    // blends once over the background.
    constexpr u32 kCols = 38;
    constexpr f32 cw = f32(kW) / f32(kCols), ch = f32(kH) / 27.0f;
    for (u32 cell = 0; cell < 2 * kQuads; cell++) {
        const f32 cx = f32(cell % kCols) * cw, cy = f32(cell / kCols) * ch;
        const bool textured = cell & 1;
        const f32 w = textured ? f32(kTex) : f32(us(rng)), h = textured ? f32(kTex) : f32(us(rng));
        const f32 x = std::floor(cx + f32(uo(rng)) / 1000.0f * (cw - w));
        const f32 y = std::floor(cy + f32(uo(rng)) / 1000.0f * (ch - h));
        (textured ? s.tex : s.col).push_back({x, y, w, h, textured ? 0xFFFFFFFFu : colour()});
    }
    for (u32 y = 0; y < kTex; y++)
        for (u32 x = 0; x < kTex; x++) {
            const u32 a = 96 + (x + y) * 159 / (2 * (kTex - 1));
            const u32 r = (x * 16) & 0xFF, g = (y * 16) & 0xFF, b = ((x ^ y) & 4) ? 255 : 32;
            s.texels.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return s;
}

// ---------------------------------------------------------------- ours

struct Ours {
    std::vector<u8> encoded;
    TMTexture_t texture = {};

    explicit Ours(const Scene& s) {
        if (!terf::HostHeaps()) {
            std::fprintf(stderr, "prim2d_bench: no heaps\n");
            std::exit(1);
        }
        VIInit();
        GlibInitBlock_t b{};
        std::memset(b.LLGlibInfo.EraseColor, 255, 4);
        b.LLGlibInfo.FifoSize = 0x200000;
        if (GlibInit(&b) != 0) {
            std::fprintf(stderr, "prim2d_bench: the graphics library did not start\n");
            std::exit(1);
        }
        TMRenderInit();
        TexInit(MEM_HEAP_HI, 1, 1);
        MatInit(2);
        MatNewStack(VptGetMatrixStack(), 16);
        // The encoder takes R in the low byte, then G, B and A.
        std::vector<u32> rgba;
        for (u32 t : s.texels)
            rgba.push_back((t & 0xFF000000u) | (t & 0xFF) << 16 | (t & 0xFF00) | (t >> 16 & 0xFF));
        encoded.assign(TexelLevelSize(GX_TF_RGBA8, kTex, kTex), 0);
        TexelEncode(GX_TF_RGBA8, rgba.data(), kTex, kTex, encoded.data(), u32(encoded.size()));
        TMTextureSetTexData(&texture, encoded.data(), kTex, kTex, GX_TF_RGBA8, 1, s32(encoded.size()),
                            nullptr);
        TMTextureSetWrap(&texture, GX_CLAMP, GX_CLAMP);
        GlibSetUpRender(60);
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetViewport(0.0f, 0.0f, f32(kW), f32(kH), 0.0f, 1.0f);
        GXSetScissor(0, 0, kW, kH);
        GXSetCopyClear(GXColor{kBackR, kBackG, kBackB, 255}, 0xFFFFFF);
        GXSetDispCopySrc(0, 0, kW, kH);
        GXSetDispCopyDst(0, 0);
    }

    void Draw(const Scene& s) {
        GXCopyDisp(nullptr, GX_TRUE); // clear
        for (u32 first = 0; first < kQuads; first += kBatch) {
            for (u32 i = first; i < first + kBatch; i++) {
                const Quad& q = s.col[i];
                llPrim2D::quad(0, q.argb, q.x, q.y, q.w, q.h);
            }
            for (u32 i = first; i < first + kBatch; i++) {
                const Quad& q = s.tex[i];
                llPrim2D::quad(0, &texture, nullptr, q.argb, q.x, q.y, q.w, q.h, 0.0f, 0.0f, 1.0f, 1.0f);
            }
            ll2DPrims::render();
        }
        GXDrawDone();
    }

    void Read(std::vector<u8>& rgb) {
        rgb.resize(size_t(kW) * kH * 3);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor c{};
                GXHostPeekColor(x, y, &c);
                u8* o = &rgb[(size_t(y) * kW + x) * 3];
                o[0] = c.r, o[1] = c.g, o[2] = c.b;
            }
    }
};

// ---------------------------------------------------------------- SDL

struct Sdl {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<SDL_Vertex> colVerts, texVerts;
    std::vector<int> indices;

    explicit Sdl(const Scene& s) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (!renderer) {
            std::fprintf(stderr, "prim2d_bench: no SDL software renderer: %s\n", SDL_GetError());
            std::exit(1);
        }
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kTex, kTex);
        if (!texture || SDL_UpdateTexture(texture, nullptr, s.texels.data(), kTex * 4) != 0) {
            std::fprintf(stderr, "prim2d_bench: no SDL texture: %s\n", SDL_GetError());
            std::exit(1);
        }
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        auto add = [](std::vector<SDL_Vertex>& v, const Quad& q, bool uv) {
            const SDL_Color c{u8(q.argb >> 16), u8(q.argb >> 8), u8(q.argb), u8(q.argb >> 24)};
            const f32 u1 = uv ? 1.0f : 0.0f;
            v.push_back({{q.x, q.y}, c, {0.0f, 0.0f}});
            v.push_back({{q.x + q.w, q.y}, c, {u1, 0.0f}});
            v.push_back({{q.x + q.w, q.y + q.h}, c, {u1, u1}});
            v.push_back({{q.x, q.y + q.h}, c, {0.0f, u1}});
        };
        for (u32 i = 0; i < kQuads; i++) {
            add(colVerts, s.col[i], false);
            add(texVerts, s.tex[i], true);
        }
        for (u32 i = 0; i < kBatch; i++)
            for (int k : {0, 1, 2, 0, 2, 3})
                indices.push_back(int(i * 4) + k);
    }
    ~Sdl() {
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }

    void Draw() {
        SDL_SetRenderDrawColor(renderer, kBackR, kBackG, kBackB, 255);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        const int n = int(indices.size());
        for (u32 first = 0; first < kQuads; first += kBatch) {
            SDL_RenderGeometry(renderer, nullptr, &colVerts[first * 4], int(kBatch * 4), indices.data(), n);
            SDL_RenderGeometry(renderer, texture, &texVerts[first * 4], int(kBatch * 4), indices.data(), n);
        }
        SDL_RenderFlush(renderer);
    }

    void Read(std::vector<u8>& rgb) {
        rgb.resize(size_t(kW) * kH * 3);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                u32 p;
                std::memcpy(&p, static_cast<u8*>(surface->pixels) + size_t(y) * surface->pitch + x * 4, 4);
                u8* o = &rgb[(size_t(y) * kW + x) * 3];
                o[0] = u8(p >> 16), o[1] = u8(p >> 8), o[2] = u8(p);
            }
    }
};

Scene* s_scene = nullptr;
Ours* s_ours = nullptr;
Sdl* s_sdl = nullptr;

// Both pictures of the scene, within the tolerance per channel everywhere.
bool Check() {
    std::vector<u8> a, b;
    s_ours->Draw(*s_scene);
    s_ours->Read(a);
    // The span loops give the loop's picture exactly.
    std::vector<u8> g;
    GXHostSetRectLoop(0);
    s_ours->Draw(*s_scene);
    s_ours->Read(g);
    GXHostSetRectLoop(2);
    if (g != a) {
        std::fprintf(stderr, "prim2d_bench: the rectangle loop's picture differs from the span loops'\n");
        return false;
    }
    s_sdl->Draw();
    s_sdl->Read(b);
    // PRIM2D_DUMP=prefix writes both pictures as prefix-ours.ppm and prefix-sdl.ppm.
    if (const char* dump = std::getenv("PRIM2D_DUMP")) {
        for (auto [pic, name] : {std::pair{&a, "ours"}, std::pair{&b, "sdl"}}) {
            const std::string path = std::string(dump) + "-" + name + ".ppm";
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fprintf(f, "P6\n%u %u\n255\n", kW, kH);
                std::fwrite(pic->data(), 1, pic->size(), f);
                std::fclose(f);
            }
        }
    }
    u32 bad = 0, worst = 0;
    size_t first = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const u32 d = u32(std::abs(int(a[i]) - int(b[i])));
        if (d > kTolerance && bad++ == 0) first = i;
        worst = std::max(worst, d);
    }
    if (bad) {
        const size_t p = first / 3;
        std::fprintf(
            stderr,
            "prim2d_bench: the pictures differ: %u channels over %u (worst %u), first at (%zu, %zu): "
            "ours %u %u %u, SDL %u %u %u\n",
            bad, kTolerance, worst, p % kW, p / kW, a[p * 3], a[p * 3 + 1], a[p * 3 + 2], b[p * 3],
            b[p * 3 + 1], b[p * 3 + 2]);
        return false;
    }
    std::printf("pictures agree (largest channel difference %u)\n", worst);
    return true;
}

void BM_Ours(benchmark::State& state) {
    for (auto _ : state)
        s_ours->Draw(*s_scene);
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads * 2);
}

void BM_OursGeneral(benchmark::State& state) {
    GXHostSetRectLoop(0);
    for (auto _ : state)
        s_ours->Draw(*s_scene);
    GXHostSetRectLoop(2);
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads * 2);
}

void BM_Sdl(benchmark::State& state) {
    for (auto _ : state)
        s_sdl->Draw();
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads * 2);
}

} // namespace

int main(int argc, char** argv) {
    Scene scene = MakeScene();
    s_scene = &scene;
    Ours ours(scene);
    s_ours = &ours;
    Sdl sdl(scene);
    s_sdl = &sdl;
    if (!Check()) return 1;
    benchmark::RegisterBenchmark("ours", BM_Ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours general", BM_OursGeneral)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("sdl", BM_Sdl)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    BenchTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    const double o = table.Seconds("ours") * 1e6, s = table.Seconds("sdl") * 1e6;
    if (o > 0 && s > 0)
        std::printf("\n1000 quads at 608x456: ours %.0f us, SDL2 software %.0f us, ratio %.2fx (goal 1.0x)\n",
                    o, s, s / o);
    // On a loaded machine the wall clock counts time spent waiting for a core.
    const BenchTable::Entry *oc = table.Find("ours"), *sc = table.Find("sdl");
    if (oc && sc && oc->cpuSeconds > 0)
        std::printf("CPU time: ours %.0f us, SDL2 software %.0f us, ratio %.2fx\n", oc->cpuSeconds * 1e6,
                    sc->cpuSeconds * 1e6, sc->cpuSeconds / oc->cpuSeconds);
    const BenchTable::Entry* gc = table.Find("ours general");
    if (gc && sc && gc->cpuSeconds > 0)
        std::printf("CPU time without the rectangle loop: ours %.0f us, ratio %.2fx\n", gc->cpuSeconds * 1e6,
                    sc->cpuSeconds / gc->cpuSeconds);
    return 0;
}
