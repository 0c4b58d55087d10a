// One field shown in the window: a 608 x 456 image converted from Y'CbCr,
// scaled by nearest pixel into 1280 x 960 and presented. On a display
// (DISPLAY or WAYLAND_DISPLAY) the window is a real one; without, SDL's
// offscreen driver, at 1216 x 912. Each renderer is timed by the CPU of the whole process,
// so threads a renderer runs beside the game count: the presenter's own
// choice (SDL's software renderer where OpenGL would run on the processor),
// and SDL's OpenGL renderer as SDL picks it, told to scale by nearest pixel
// too. Before anything is timed both pictures are read back and must agree.
// Back to back, and paced at 60 fields a second as a window run is, where
// helpers_ms is the CPU of every thread but the one stepping the fields.
// The headless field step is measured beside it, so the window's own share
// is the difference.
#include "../benchtable.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "hostwindow.h"
#include "vi.h"

namespace {

std::vector<u8> s_Fb;
GXRenderModeObj s_Mode = {};

void ShowPattern() {
    s_Mode.fbWidth = 608;
    s_Mode.efbHeight = s_Mode.xfbHeight = 456;
    s_Fb.resize(608 * 456 * 2);
    for (size_t i = 0; i < s_Fb.size(); i++)
        s_Fb[i] = u8(i % 4 == 1 || i % 4 == 3 ? 128 + (i / 7) % 64 : 16 + (i / 3) % 200);
    VIConfigure(&s_Mode);
    VISetNextFrameBuffer(s_Fb.data());
    VIFlush();
    VISetBlack(false);
    VIHostStepField();
}

double CpuSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_FieldHeadless(benchmark::State& state) {
    ShowPattern();
    for (auto _ : state)
        VIHostStepField();
}
// Every benchmark here runs a fixed count of fields: finding a count by
// trial would open the window once a trial.
BENCHMARK(BM_FieldHeadless)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Opens the window at 1280 x 960 on the renderer named (SDL_RENDER_DRIVER;
// empty for the presenter's own choice), scaling by nearest pixel, with the
// pattern shown. False with the reason when no window opens.
bool OpenWindow(const char* renderer, std::string* why) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Named, so a display the server is slow to answer is not taken for none.
    if (x && *x)
        setenv("SDL_VIDEODRIVER", "x11", 0);
    else if (!(wayland && *wayland))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (*renderer)
        setenv("SDL_RENDER_DRIVER", renderer, 1);
    else
        unsetenv("SDL_RENDER_DRIVER");
    setenv("SDL_RENDER_SCALE_QUALITY", "nearest", 1);
    ShowPattern();
    HostWindowOptions options;
    options.liveInput = false;
    // The X server can refuse a connection for a moment after the last
    // window's closed (SDL then finds "x11 not available"): a few tries.
    for (int tries = 0; !HostWindowOpen(options, why); tries++) {
        if (tries == 20) return false;
        std::fprintf(stderr, "window_bench: %s; trying again\n", why->c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // SDL's offscreen driver cannot grow an OpenGL surface: there the window
    // stays at the size it opens with, twice the picture.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") != 0)
        SDL_SetWindowSize(static_cast<SDL_Window*>(HostWindowHandle()), 1280, 960);
    for (int i = 0; i < 10; i++)
        VIHostStepField();
    return true;
}

// The picture each renderer presents, read back: they must be the same
// pixels, or the timing compares unlike work. True when both agree, or
// when no window opens at all (the benchmarks then say why).
bool PicturesAgree() {
    std::vector<u8> pictures[2];
    s32 w[2] = {}, h[2] = {};
    const char* const renderers[2] = {"", "opengl"};
    for (int i = 0; i < 2; i++) {
        std::string why;
        if (!OpenWindow(renderers[i], &why)) {
            std::printf("no window (%s): nothing to compare\n", why.c_str());
            return true;
        }
        const std::string how = HostWindowDescription();
        const bool read = HostWindowReadBack(&pictures[i], &w[i], &h[i]);
        HostWindowClose(nullptr);
        if (!read) {
            std::fprintf(stderr, "window_bench: cannot read back the picture of %s\n", how.c_str());
            return false;
        }
        std::printf("%s: %dx%d\n", how.c_str(), w[i], h[i]);
    }
    if (w[0] != w[1] || h[0] != h[1]) {
        std::fprintf(stderr, "window_bench: the pictures differ in size: %dx%d against %dx%d\n", w[0], h[0],
                     w[1], h[1]);
        return false;
    }
    size_t differ = 0, first = 0;
    for (size_t p = 0; p < pictures[0].size(); p += 3)
        if (std::memcmp(&pictures[0][p], &pictures[1][p], 3) != 0 && differ++ == 0) first = p / 3;
    std::printf("pictures compared: %zu of %zu pixels differ\n", differ, pictures[0].size() / 3);
    if (differ) {
        const u8* a = &pictures[0][first * 3];
        const u8* b = &pictures[1][first * 3];
        std::fprintf(
            stderr, "window_bench: the two pictures differ, first at (%zu, %zu): %d %d %d against %d %d %d\n",
            first % size_t(w[0]), first / size_t(w[0]), a[0], a[1], a[2], b[0], b[1], b[2]);
        return false;
    }
    return true;
}

void FieldInWindow(benchmark::State& state, const char* renderer, bool paced) {
    std::string why;
    if (!OpenWindow(renderer, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID),
                 thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    constexpr auto kField = std::chrono::nanoseconds(1000000000 / 60);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        VIHostStepField();
        if (paced) std::this_thread::sleep_until(next += kField);
    }
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = process * 1e3 / n;
    state.counters["helpers_ms"] = (process - thread) * 1e3 / n;
    state.SetLabel(HostWindowDescription());
    HostWindowClose(nullptr);
}

void BM_FieldInWindow(benchmark::State& state, const char* renderer) {
    FieldInWindow(state, renderer, false);
}
BENCHMARK_CAPTURE(BM_FieldInWindow, chosen, "")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FieldInWindow, opengl, "opengl")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->MeasureProcessCPUTime();

void BM_FieldPaced(benchmark::State& state, const char* renderer) {
    FieldInWindow(state, renderer, true);
}
BENCHMARK_CAPTURE(BM_FieldPaced, chosen, "")->Unit(benchmark::kMillisecond)->Iterations(240)->UseRealTime();
BENCHMARK_CAPTURE(BM_FieldPaced, opengl, "opengl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(240)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!PicturesAgree()) return 1;
    BenchTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    // The whole process's CPU a field, every thread counted.
    for (const char* how : {"InWindow", "Paced"}) {
        const std::string name = std::string("BM_Field") + how;
        const double ours = table.Counter(name + "/chosen", "cpu_ms"),
                     gl = table.Counter(name + "/opengl", "cpu_ms");
        if (ours > 0 && gl > 0)
            std::printf("field %s: presenter %.2f ms, SDL's OpenGL %.2f ms of CPU a field, ratio %.2fx%s\n",
                        *how == 'P' ? "paced at 60 a second" : "back to back", ours, gl, gl / ours,
                        *how == 'P' ? " (goal: the presenter within 1.5 ms)" : "");
    }
    benchmark::Shutdown();
    return 0;
}
