// One field shown in the window: a 608 x 456 image converted from Y'CbCr,
// scaled (linear) into 1280 x 960 and presented, under SDL's offscreen video
// driver with the software renderer. The headless field step is measured
// beside it, so the window's own share is the difference.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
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

void BM_FieldHeadless(benchmark::State& state) {
    ShowPattern();
    for (auto _ : state)
        VIHostStepField();
}
BENCHMARK(BM_FieldHeadless)->Unit(benchmark::kMicrosecond);

void BM_FieldInWindow(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    ShowPattern();
    HostWindowOptions options;
    options.liveInput = false;
    std::string why;
    if (!HostWindowOpen(options, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    SDL_SetWindowSize(static_cast<SDL_Window*>(HostWindowHandle()), 1280, 960);
    VIHostStepField();
    for (auto _ : state)
        VIHostStepField();
    HostWindowClose(nullptr);
}
BENCHMARK(BM_FieldInWindow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
