// The host graphics processor against Mesa's llvmpipe on one fixed scene:
// 608 x 456, 24,000 vertex-coloured depth-tested triangles, the first half
// opaque, the second alpha-blended. Ours draws from one display list per
// half; llvmpipe draws the same vertices from vertex arrays. Both images are
// compared before timing. The ratio is our one thread against llvmpipe on
// the calling thread (LP_NUM_THREADS=0); its threaded figure comes from a
// child run and is printed beside.
#include "gx.h"

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 kW = 608, kH = 456, kTris = 24000;

struct Vtx {
    f32 x, y, d; // pixels, depth 0 (near) .. 1 (far)
    u8 r, g, b, a;
};

std::vector<Vtx> MakeScene() {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<f32> ux(0, kW), uy(0, kH), ud(0.05f, 0.95f), off(-24, 24);
    std::uniform_int_distribution<int> uc(0, 255);
    std::vector<Vtx> v;
    for (u32 t = 0; t < kTris; t++) {
        f32 cx = ux(rng), cy = uy(rng);
        bool blended = t >= kTris / 2;
        for (int k = 0; k < 3; k++) {
            Vtx p;
            p.x = std::round((cx + off(rng)) * 16) / 16; // on the 1/16 grid both snap to
            p.y = std::round((cy + off(rng)) * 16) / 16;
            p.d = ud(rng);
            p.r = u8(uc(rng)), p.g = u8(uc(rng)), p.b = u8(uc(rng));
            p.a = blended ? u8(64 + uc(rng) / 2) : 255;
            v.push_back(p);
        }
    }
    return v;
}

void PutBe(std::vector<u8>& o, u32 v) {
    for (int i = 3; i >= 0; i--)
        o.push_back(u8(v >> (8 * i)));
}
void PutF(std::vector<u8>& o, f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    PutBe(o, u);
}

// Triangles [first, first + count) as draw commands of at most 65535 vertices.
std::vector<u8> MakeList(const std::vector<Vtx>& v, u32 first, u32 count) {
    std::vector<u8> dl;
    u32 done = 0;
    while (done < count) {
        u32 n = std::min<u32>(count - done, 21845) * 3;
        dl.push_back(u8(GX_TRIANGLES));
        dl.push_back(u8(n >> 8)), dl.push_back(u8(n));
        for (u32 i = 0; i < n; i++) {
            const Vtx& p = v[(first + done) * 3 + i];
            PutF(dl, p.x), PutF(dl, p.y), PutF(dl, p.d - 1.0f); // clip z -1 (near) .. 0 (far)
            dl.insert(dl.end(), {p.r, p.g, p.b, p.a});
        }
        done += n / 3;
    }
    while (dl.size() % 32)
        dl.push_back(0);
    return dl;
}

struct Ours {
    std::vector<u8> fifo = std::vector<u8>(1 << 16);
    std::vector<u8> opaque, blended;

    explicit Ours(const std::vector<Vtx>& v) {
        opaque = MakeList(v, 0, kTris / 2);
        blended = MakeList(v, kTris / 2, kTris / 2);
        GXInit(fifo.data(), u32(fifo.size()));
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetViewport(0, 0, kW, kH, 0, 1);
        GXSetScissor(0, 0, kW, kH);
        GXSetCullMode(GX_CULL_NONE);
        Mtx44 p = {};
        p[0][0] = 2.0f / kW, p[0][3] = -1.0f;
        p[1][1] = -2.0f / kH, p[1][3] = 1.0f;
        p[2][2] = 1.0f, p[3][3] = 1.0f;
        GXSetProjection(p, GX_ORTHOGRAPHIC);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXSetDispCopySrc(0, 0, kW, kH);
        GXSetDispCopyDst(0, 0);
    }
    void Draw() {
        GXCopyDisp(nullptr, GX_TRUE); // clear
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
        GXCallDisplayList(opaque.data(), u32(opaque.size()));
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        GXCallDisplayList(blended.data(), u32(blended.size()));
    }
    void Read(std::vector<u8>& rgb) {
        rgb.resize(kW * kH * 3);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor c;
                GXHostPeekColor(x, y, &c);
                u8* o = &rgb[(y * kW + x) * 3];
                o[0] = c.r, o[1] = c.g, o[2] = c.b;
            }
    }
};

struct Llvmpipe {
    OSMesaContext ctx = nullptr;
    std::vector<u8> buf = std::vector<u8>(kW * kH * 4);
    std::vector<f32> pos;
    std::vector<u8> col;

    explicit Llvmpipe(const std::vector<Vtx>& v) {
        ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!ctx || !OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, kW, kH)) {
            std::fprintf(stderr, "gx_bench: no OSMesa context\n");
            std::exit(1);
        }
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        for (const Vtx& p : v) {
            pos.insert(pos.end(), {p.x, p.y, 1.0f - 2.0f * p.d}); // window depth = d
            col.insert(col.end(), {p.r, p.g, p.b, p.a});
        }
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kW, kH, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glShadeModel(GL_SMOOTH);
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, pos.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
    }
    ~Llvmpipe() { OSMesaDestroyContext(ctx); }
    static std::string Renderer() { return reinterpret_cast<const char*>(glGetString(GL_RENDERER)); }
    void Draw() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, 0, kTris / 2 * 3);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays(GL_TRIANGLES, kTris / 2 * 3, kTris / 2 * 3);
        glFinish();
    }
    void Read(std::vector<u8>& rgb) {
        rgb.resize(kW * kH * 3);
        for (u32 i = 0; i < kW * kH; i++)
            std::memcpy(&rgb[i * 3], &buf[i * 4], 3);
    }
};

const std::vector<Vtx>& Scene() {
    static std::vector<Vtx> s = MakeScene();
    return s;
}

Ours* s_Ours = nullptr;
Llvmpipe* s_Mesa = nullptr;

void BM_GxHost(benchmark::State& state) {
    for (auto _ : state)
        s_Ours->Draw();
    state.counters["tris/s"] =
        benchmark::Counter(f64(kTris) * f64(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GxHost)->Unit(benchmark::kMillisecond);

void BM_Llvmpipe1Thread(benchmark::State& state) {
    for (auto _ : state)
        s_Mesa->Draw();
    state.counters["tris/s"] =
        benchmark::Counter(f64(kTris) * f64(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Llvmpipe1Thread)->Unit(benchmark::kMillisecond);

// Seconds a frame, best of a few: the child run's threaded figure.
template <typename F> f64 BestOf(F draw, int n) {
    f64 best = 1e9;
    for (int i = 0; i < n; i++) {
        auto t0 = std::chrono::steady_clock::now();
        draw();
        best = std::min(best, std::chrono::duration<f64>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--threaded-child") == 0) {
        Llvmpipe mesa(Scene());
        mesa.Draw();
        std::printf("%.6f %s\n", BestOf([&] { mesa.Draw(); }, 10), Llvmpipe::Renderer().c_str());
        return 0;
    }
    // llvmpipe reads its thread count when the first context is made.
    setenv("LP_NUM_THREADS", "0", 1);
    Ours ours(Scene());
    Llvmpipe mesa(Scene());
    std::string renderer = Llvmpipe::Renderer();
    if (renderer.find("llvmpipe") == std::string::npos) {
        std::fprintf(stderr, "gx_bench: renderer is \"%s\", not llvmpipe\n", renderer.c_str());
        return 1;
    }
    // Fair before fast: the two images must agree.
    ours.Draw();
    mesa.Draw();
    std::vector<u8> a, b;
    ours.Read(a);
    mesa.Read(b);
    u64 differ = 0, bad = 0, maxDiff = 0;
    for (size_t i = 0; i < a.size(); i += 3) {
        int d = 0;
        for (int k = 0; k < 3; k++)
            d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
        if (d > 0) differ++;
        if (d > 2) bad++;
        maxDiff = std::max<u64>(maxDiff, u64(d));
    }
    f64 badShare = f64(bad) / f64(kW * kH);
    std::printf("renderer: %s\nimages: %llu of %u pixels differ, %llu (%.3f%%) by more than 2 levels\n",
                renderer.c_str(), (unsigned long long)differ, kW * kH, (unsigned long long)bad,
                badShare * 100);
    if (badShare > 0.005) {
        std::fprintf(stderr, "gx_bench: images disagree\n");
        return 1;
    }
    s_Ours = &ours;
    s_Mesa = &mesa;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    f64 tOurs = BestOf([&] { ours.Draw(); }, 10);
    f64 tMesa = BestOf([&] { mesa.Draw(); }, 10);
    unsetenv("LP_NUM_THREADS");
    std::string cmd = std::string("\"") + argv[0] + "\" --threaded-child";
    f64 tThreaded = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &tThreaded) != 1) tThreaded = 0;
        pclose(p);
    }
    std::printf("best frame: ours %.2f ms, llvmpipe 1 thread %.2f ms, llvmpipe threaded %.2f ms\n",
                tOurs * 1e3, tMesa * 1e3, tThreaded * 1e3);
    std::printf("ratio (llvmpipe 1 thread / ours): %.2fx; against threaded llvmpipe: %.2fx\n", tMesa / tOurs,
                tThreaded > 0 ? tThreaded / tOurs : 0.0);
    benchmark::Shutdown();
    return 0;
}
