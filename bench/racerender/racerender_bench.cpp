// The race frame on one core: road course 6, twelve racers, seed 1, the
// first frame from field 450 (pre-green) with one and with four viewports.
// Each run goes through the headless race in a child process; when the flow
// first calls RaceRender::Render at or past field 450, the frame (Render,
// RenderEnd and the host graphics processor's pixel work) is drawn 3 times
// to warm up and then timed over 30 draws of the same game state.
//
// Ours only: the replay of the frame's captured draws through Mesa's
// llvmpipe, for the ratio, is not built yet.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "gx.h"
#include "headless.h"
#include "render/RaceRender.h"
#include "vi.h"

#ifndef GAME_DISC_DIR
#define GAME_DISC_DIR "disc"
#endif

namespace {

constexpr u32 kField = 450, kWarm = 3, kTimed = 30;
bool s_done = false;
double s_seconds = 0, s_cpuSeconds = 0;

// This thread's CPU time: on a loaded machine the wall clock also counts
// time spent waiting for a core.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

extern "C" void __real__ZN10RaceRender6RenderEv(RaceRender* self);

extern "C" void __wrap__ZN10RaceRender6RenderEv(RaceRender* self) {
    if (!s_done && VIGetRetraceCount() >= kField) {
        s_done = true;
        // A headless race leaves its frames unwatched, and an unwatched
        // frame is not drawn: these are.
        const bool unwatched = VIHostIsUnwatched();
        VIHostSetUnwatched(false);
        GXHostSetDrawPixels(true);
        for (u32 i = 0; i < kWarm; i++) {
            __real__ZN10RaceRender6RenderEv(self);
            self->RenderEnd();
        }
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        for (u32 i = 0; i < kTimed; i++) {
            __real__ZN10RaceRender6RenderEv(self);
            self->RenderEnd();
        }
        s_cpuSeconds = CpuSeconds() - c0;
        s_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        GXHostSetDrawPixels(false);
        VIHostSetUnwatched(unwatched);
    }
    __real__ZN10RaceRender6RenderEv(self);
}

namespace {

// One race in a child; its frame rates (wall clock, CPU time) come back on
// a pipe.
bool Measure(int players, double fps[2]) {
    int fd[2];
    if (pipe(fd) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fd[0]);
        // The game's own reports go nowhere; only the figure comes back.
        if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
        std::FILE* sink = stdout;
        const std::string p = std::to_string(players);
        const char* argv[] = {
            "racerender_bench", "--track", "6",         "--cars",  "12",           "--laps", "1",
            "--seed",           "1",       "--players", p.c_str(), "--tick-limit", "470"};
        headless::Options o;
        o.disc = GAME_DISC_DIR;
        std::string why;
        if (!headless::ParseArgs(int(sizeof argv / sizeof argv[0]), const_cast<char**>(argv), &o, &why))
            _exit(2);
        headless::Run(o, sink, sink);
        const double v[2] = {s_done && s_seconds > 0 ? kTimed / s_seconds : 0,
                             s_done && s_cpuSeconds > 0 ? kTimed / s_cpuSeconds : 0};
        (void)!write(fd[1], v, sizeof v);
        _exit(0);
    }
    close(fd[1]);
    double v[2] = {0, 0};
    const bool got = read(fd[0], v, sizeof v) == sizeof v;
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    fps[0] = v[0], fps[1] = v[1];
    return got && v[0] > 0 && v[1] > 0;
}

} // namespace

int main() {
    std::printf("race frame, road course 6, 12 racers, first frame from field %u, %u draws timed\n", kField,
                kTimed);
    for (int players : {1, 4}) {
        double fps[2] = {0, 0};
        if (!Measure(players, fps)) {
            std::printf("%d viewport(s): the race did not reach field %u\n", players, kField);
            return 1;
        }
        // The goal is one core's: the CPU-time figure.
        std::printf("%d viewport(s): %.1f frames/s (%.2f ms a frame) by the wall clock, %.1f frames/s "
                    "(%.2f ms) of CPU time%s\n",
                    players, fps[0], 1000.0 / fps[0], fps[1], 1000.0 / fps[1],
                    players == 1 ? (fps[1] >= 60.0 ? ", goal 60 met" : ", goal 60 missed") : "");
    }
    std::printf("llvmpipe replay of the captured frame: not built yet (no ratio)\n");
    return 0;
}
