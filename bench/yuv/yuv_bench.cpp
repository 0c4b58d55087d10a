// Movie frame conversion: YUV_convert_RGBA against libyuv's I420ToARGB and
// YUV_convertFull against I420ToYUY2, on 320 x 240 and 608 x 456 frames of
// a fixed pattern. Outputs are compared before timing (frame buffer exact,
// colour within 2 per component). The ratio that counts is against libyuv
// as a user has it: its vector code chosen at run time for this machine.
// libyuv with its vector code masked off is shown beside it, for the scalar
// work alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../benchtable.h"
#include "YuvConv.h"
#include "libyuv.h"

namespace {

// A planar 4:2:0 picture with no row padding: a luma row is w bytes, a chroma row w / 2, and each
// chroma sample covers a 2 x 2 block of pixels. The sizes and strides below halve w and h by plain
// division, so both must be even.
struct Frame {
    s32 w, h;
    std::vector<u8> y, u, v;
};

// Smooth gradients with a moving texture: every table entry is reached.
Frame MakeFrame(s32 w, s32 h) {
    Frame f{w, h, std::vector<u8>(size_t(w * h)), std::vector<u8>(size_t(w * h / 4)),
            std::vector<u8>(size_t(w * h / 4))};
    u32 x = 12345;
    for (s32 r = 0; r < h; r++)
        for (s32 c = 0; c < w; c++) {
            // The fixed seed and wrapping unsigned arithmetic give the same texture on every run.
            // Only the top four bits are used, adding 0 to 15 to the gradient. The sum wraps at
            // 256: at c = 319, r = 239 of the small frame, 254 + 239 = 493 is stored as 237 before
            // any texture.
            x = x * 1103515245u + 12345u;
            f.y[size_t(r * w + c)] = u8((c * 255 / w + r + (x >> 28)) & 0xFF);
        }
    for (s32 r = 0; r < h / 2; r++)
        for (s32 c = 0; c < w / 2; c++) {
            // 511 rather than 255, since c stops at w / 2: at w = 320 the last column, 159, gives
            // 253. V runs the other way down the rows, from 255 to 2 at h = 240.
            f.u[size_t(r * (w / 2) + c)] = u8(c * 511 / w);
            f.v[size_t(r * (w / 2) + c)] = u8(255 - r * 511 / h);
        }
    return f;
}

// Both frames are built on the first call, which Check makes, so no timed loop pays for them.
const Frame& FrameOf(int which) {
    static const Frame small = MakeFrame(320, 240), large = MakeFrame(608, 456);
    return which == 0 ? small : large;
}

// The values double as the second benchmark argument and as the last part of the result keys in
// main, which writes them as plain numbers.
enum Impl { kOurs = 0, kYuvScalar = 1, kYuvDefault = 2 };

// The mask is libyuv's process-wide state and lasts until the next call, so each user sets it
// before converting. 1 keeps only the bit that marks the flags as initialised, leaving the C code;
// -1 allows whatever the processor has.
void UseLibyuv(Impl impl) {
    libyuv::MaskCpuFlags(impl == kYuvScalar ? 1 : -1);
}

// out must hold w * h * 4 bytes, with rows packed at w * 4.
void Rgba(const Frame& f, Impl impl, u8* out) {
    if (impl == kOurs)
        YUV_convert_RGBA((void*)f.y.data(), (void*)f.u.data(), (void*)f.v.data(), f.w, f.w, f.h, out, f.w * 4,
                         0);
    else
        libyuv::I420ToARGB(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, out, f.w * 4, f.w, f.h);
}

// out must hold w * h * 2 bytes: two pixels share four bytes, a luma each and one U and V between
// them.
void Yuy2(const Frame& f, Impl impl, u8* out) {
    if (impl == kOurs) {
        u8* planes[3] = {(u8*)f.y.data(), (u8*)f.u.data(), (u8*)f.v.data()};
        YUV_convertFull(planes, 0, 0, f.w, f.w, f.h, out);
    } else {
        libyuv::I420ToYUY2(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, out, f.w * 2, f.w, f.h);
    }
}

// Both sides on the same frame before any timing.
bool Check() {
    bool ok = true;
    for (int which = 0; which < 2; which++) {
        const Frame& f = FrameOf(which);
        for (Impl impl : {kYuvScalar, kYuvDefault}) {
            UseLibyuv(impl);
            std::vector<u8> a(size_t(f.w * f.h * 4)), b(a.size());
            Rgba(f, kOurs, a.data());
            Rgba(f, impl, b.data());
            int worst = 0;
            for (size_t i = 0; i < a.size(); i++) {
                // Alpha must be exactly 255 on both sides. 999 lies above any possible colour
                // difference, so later bytes cannot lower it and the limit below fails.
                if (i % 4 == 3) {
                    if (a[i] != 255 || b[i] != 255) worst = 999;
                    continue;
                }
                worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
            }
            if (worst > 2) {
                std::fprintf(stderr, "colour differs by %d on %dx%d (libyuv %s)\n", worst, f.w, f.h,
                             impl == kYuvScalar ? "scalar" : "default");
                ok = false;
            }
            std::vector<u8> c(size_t(f.w * f.h * 2)), d(c.size());
            Yuy2(f, kOurs, c.data());
            Yuy2(f, impl, d.data());
            if (c != d) {
                std::fprintf(stderr, "frame buffer differs on %dx%d\n", f.w, f.h);
                ok = false;
            }
        }
    }
    return ok;
}

void BM_Rgba(benchmark::State& state) {
    const Frame& f = FrameOf(int(state.range(0)));
    Impl impl = Impl(state.range(1));
    UseLibyuv(impl);
    std::vector<u8> out(size_t(f.w * f.h * 4));
    for (auto _ : state) {
        Rgba(f, impl, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Items are pixels. The product is taken in 64 bits from the left: at 277248 pixels, some
    // 7,750 iterations would pass the 32-bit range.
    state.SetItemsProcessed(int64_t(state.iterations()) * f.w * f.h);
}

void BM_Yuy2(benchmark::State& state) {
    const Frame& f = FrameOf(int(state.range(0)));
    Impl impl = Impl(state.range(1));
    UseLibyuv(impl);
    std::vector<u8> out(size_t(f.w * f.h * 2));
    for (auto _ : state) {
        Yuy2(f, impl, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.w * f.h);
}

} // namespace

int main(int argc, char** argv) {
    if (!Check()) return 1;
    for (const char* name : {"rgba", "yuy2"})
        for (int which = 0; which < 2; which++)
            for (int impl = 0; impl < 3; impl++)
                benchmark::RegisterBenchmark(name, std::string(name) == "rgba" ? BM_Rgba : BM_Yuy2)
                    ->Args({which, impl});
    benchmark::Initialize(&argc, argv);
    BenchTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    std::printf("\n%-6s %-8s %12s %14s %14s %12s %12s\n", "op", "size", "ours ns", "libyuv", "libyuv scalar",
                "ratio", "vs scalar");
    for (const char* name : {"rgba", "yuy2"})
        for (int which = 0; which < 2; which++) {
            // Rebuilds the name the library gives a run, name/frame/impl: "yuy2/1/2" is the large
            // frame through libyuv's default code. It must follow the order of Args above.
            auto key = [&](int impl) {
                return std::string(name) + "/" + std::to_string(which) + "/" + std::to_string(impl);
            };
            const double o = table.CpuSeconds(key(0)) * 1e9, s = table.CpuSeconds(key(1)) * 1e9,
                         d = table.CpuSeconds(key(2)) * 1e9;
            if (o == 0 || s == 0 || d == 0) continue; // filtered out
            // Above 1 means ours is faster: 100 ns against libyuv's 150 prints 1.50x.
            std::printf("%-6s %-8s %12.0f %14.0f %14.0f %11.2fx %11.2fx\n", name,
                        which ? "608x456" : "320x240", o, d, s, d / o, s / o);
        }
    std::printf("ratio: libyuv's CPU time over ours, libyuv with the vector code it picks for this machine "
                "(goal >= 1.0x)\n");
    return 0;
}
