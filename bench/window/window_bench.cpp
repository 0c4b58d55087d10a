// One field shown in the window: a 608 x 456 image converted from Y'CbCr,
// scaled (linear) into 1280 x 960 and presented. On a display (DISPLAY or
// WAYLAND_DISPLAY) the window is a real one; without, SDL's offscreen
// driver. Each renderer is timed by the CPU of the whole process, so
// threads a renderer runs beside the game count: the presenter's own choice
// (SDL's software renderer where OpenGL would run on the processor), and
// SDL's OpenGL renderer as SDL picks it. Back to back, and paced at 60
// fields a second as a window run is, where helpers_ms is the CPU of every
// thread but the one stepping the fields. The headless field step is
// measured beside it, so the window's own share is the difference.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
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
BENCHMARK(BM_FieldHeadless)->Unit(benchmark::kMicrosecond);

// renderer: the name put in SDL_RENDER_DRIVER, empty for the presenter's
// own choice.
void FieldInWindow(benchmark::State& state, const char* renderer, bool paced) {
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
    ShowPattern();
    HostWindowOptions options;
    options.liveInput = false;
    std::string why;
    if (!HostWindowOpen(options, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    SDL_SetWindowSize(static_cast<SDL_Window*>(HostWindowHandle()), 1280, 960);
    for (int i = 0; i < 10; i++)
        VIHostStepField();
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
BENCHMARK_CAPTURE(BM_FieldInWindow, chosen, "")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FieldInWindow, opengl, "opengl")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_FieldPaced(benchmark::State& state, const char* renderer) {
    FieldInWindow(state, renderer, true);
}
BENCHMARK_CAPTURE(BM_FieldPaced, chosen, "")->Unit(benchmark::kMillisecond)->Iterations(240)->UseRealTime();
BENCHMARK_CAPTURE(BM_FieldPaced, opengl, "opengl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(240)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
