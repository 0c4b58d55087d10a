// The race frame on one core: road course 6, twelve racers, seed 1, with
// one and with four viewports. For each viewport count the racing fields
// 1350 to 1800 in steps of 50 (lap timer about 11 to 19 s, the radial blur
// drawn, the cars in traffic) are each timed and the worst of them is the
// goals' frame; then the frame before the green flag (field 450, where the
// blur draws nothing). RACERENDER_FIELD=N times field N alone, and says so
// (exit 1) when the race never reaches it.
// Each field goes through the headless race in a child process; when the
// flow first calls RaceRender::Render at or past the field, the frame
// (Render, RenderEnd and the host graphics processor's pixel work) is drawn
// 3 times to warm up and then timed over 30 draws of the same game state.
//
// Then, at the worst racing field and at the pre-green field, the frame is
// drawn once more under capture (gxcapture.h) and the
// capture replayed by the host and by Mesa's llvmpipe through OSMesa (one
// thread, LP_NUM_THREADS=0; the threaded figure from a child beside). The
// two images of the frame (the buffer when the display copy takes it) are
// compared before either replay is timed, GL's drawn in a child that stores
// each draw's pixels as the frame buffer's format keeps them (6 bits a
// channel); where they disagree the difference image is written and no
// ratio is given. The timed GL replays keep 8 bits a channel.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <png.h>

#include "glreplay.h"
#include "gx.h"
#include "gxcapture.h"
#include "headless.h"
#include "render/RaceRender.h"
#include "vi.h"

#ifndef GAME_DISC_DIR
#define GAME_DISC_DIR "disc"
#endif

namespace {

// The racing window (the worst of its fields is the headline) and the
// pre-green field, where the blur draws nothing, beside it.
constexpr u32 kWindowFirst = 1350, kWindowLast = 1800, kWindowStep = 50, kPreGreenField = 450, kWarm = 3;
u32 s_field = kPreGreenField;
// What a child does at its field: times it, then captures and replays the
// frame (kReplay, one timed draw), or profiles it (RACERENDER_PROFILE=N: N
// timed draws and no replay).
enum Mode { kTime, kReplayOnly, kProfile };
Mode s_mode = kTime;
u32 s_timed = 30;
bool s_profile = false;
bool s_done = false;
double s_seconds = 0, s_cpuSeconds = 0;
GXHostCapture s_Capture;

// This thread's CPU time: on a loaded machine the wall clock also counts
// time spent waiting for a core.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Under RACERENDER_PROFILE, the time of each draw and copy of the timed
// frames, by its place in the frame, with its caller and state.
struct Call {
    double seconds = 0, best = 1e9; // over the frames; the least of one frame
    const void* caller = nullptr;
    char what[160] = {};
};
std::vector<Call> s_Calls;
size_t s_CallIndex = 0;
bool s_Timing = false;
u16 s_Verts = 0;

void Describe(Call* c, const char* kind) {
    const GXHostState& s = *GXHostGetState();
    std::snprintf(c->what, sizeof c->what,
                  "%s %u verts, %u stages, blend %u %u %u, fmt %u, map0 %ux%u fmt %u", kind, s_Verts,
                  s.numTevStages, s.blendMode, s.blendSrc, s.blendDst, s.pixelFmt, s.texMaps[0].width,
                  s.texMaps[0].height, s.texMaps[0].format);
}

template <typename F> void Timed(const char* kind, const void* caller, F f) {
    if (!s_Timing) return f();
    const u32 loops = GXHostGetRectLoopDraws();
    const double c0 = CpuSeconds();
    f();
    const double dt = CpuSeconds() - c0;
    if (s_CallIndex >= s_Calls.size()) s_Calls.resize(s_CallIndex + 1);
    Call& c = s_Calls[s_CallIndex++];
    c.seconds += dt, c.best = std::min(c.best, dt);
    if (!c.caller) {
        c.caller = caller, Describe(&c, kind);
        const size_t n = std::strlen(c.what);
        std::snprintf(c.what + n, sizeof c.what - n, ", %u by the screen-space loop",
                      GXHostGetRectLoopDraws() - loops);
    }
}

} // namespace

extern "C" void __real__Z7GXBegin11GXPrimitive8GXVtxFmtt(GXPrimitive prim, GXVtxFmt fmt, u16 nverts);
extern "C" void __real__Z5GXEndv(void);
extern "C" void __real__Z17GXCallDisplayListPKvj(const void* list, u32 nbytes);
extern "C" void __real__Z9GXCopyTexPvh(void* dest, GXBool clear);
extern "C" void __real__Z10GXCopyDispPvh(void* dest, GXBool clear);
extern "C" void __wrap__Z7GXBegin11GXPrimitive8GXVtxFmtt(GXPrimitive prim, GXVtxFmt fmt, u16 nverts) {
    s_Verts = nverts;
    __real__Z7GXBegin11GXPrimitive8GXVtxFmtt(prim, fmt, nverts);
}
extern "C" void __wrap__Z5GXEndv(void) {
    Timed("draw", __builtin_return_address(0), [] { __real__Z5GXEndv(); });
}
extern "C" void __wrap__Z17GXCallDisplayListPKvj(const void* list, u32 nbytes) {
    s_Verts = 0;
    Timed("list", __builtin_return_address(0), [&] { __real__Z17GXCallDisplayListPKvj(list, nbytes); });
}
extern "C" void __wrap__Z9GXCopyTexPvh(void* dest, GXBool clear) {
    Timed("copytex", __builtin_return_address(0), [&] { __real__Z9GXCopyTexPvh(dest, clear); });
}
extern "C" void __wrap__Z10GXCopyDispPvh(void* dest, GXBool clear) {
    Timed("copydisp", __builtin_return_address(0), [&] { __real__Z10GXCopyDispPvh(dest, clear); });
}

extern "C" void __real__ZN10RaceRender6RenderEv(RaceRender* self);

extern "C" void __wrap__ZN10RaceRender6RenderEv(RaceRender* self) {
    if (!s_done && VIGetRetraceCount() >= s_field) {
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
        for (u32 i = 0; i < s_timed; i++) {
            s_Timing = s_profile, s_CallIndex = 0;
            __real__ZN10RaceRender6RenderEv(self);
            self->RenderEnd();
            s_Timing = false;
        }
        s_cpuSeconds = CpuSeconds() - c0;
        s_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s_mode != kReplayOnly) {
            GXHostSetDrawPixels(false);
            VIHostSetUnwatched(unwatched);
            __real__ZN10RaceRender6RenderEv(self);
            return;
        }
        GXHostCaptureBegin(&s_Capture);
        __real__ZN10RaceRender6RenderEv(self);
        self->RenderEnd();
        GXHostCaptureEnd();
        GXHostSetDrawPixels(false);
        VIHostSetUnwatched(unwatched);
    }
    __real__ZN10RaceRender6RenderEv(self);
}

namespace {

void Append(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* fmt, ...) {
    char b[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    *out += b;
}

void ReadHost(u32 x, u32 y, u32 w, u32 h, std::vector<u8>* rgb) {
    rgb->assign(size_t(w) * h * 3, 0);
    for (u32 j = 0; j < h; j++)
        for (u32 i = 0; i < w; i++) {
            GXColor c{};
            GXHostPeekColor(x + i, y + j, &c);
            u8* o = &(*rgb)[(size_t(j) * w + i) * 3];
            o[0] = c.r, o[1] = c.g, o[2] = c.b;
        }
}

// Host | llvmpipe | difference x16, side by side.
void WriteDiff(const std::string& path, const std::vector<u8>& a, const std::vector<u8>& b, u32 w, u32 h) {
    std::vector<u8> strip(size_t(3) * w * h * 3);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            for (u32 k = 0; k < 3; k++) {
                const size_t i = (size_t(y) * w + x) * 3 + k;
                const size_t row = size_t(y) * 3 * w;
                strip[(row + x) * 3 + k] = a[i];
                strip[(row + w + x) * 3 + k] = b[i];
                strip[(row + 2 * w + x) * 3 + k] = u8(std::min(255, 16 * std::abs(int(a[i]) - int(b[i]))));
            }
    png_image img{};
    img.version = PNG_IMAGE_VERSION, img.width = 3 * w, img.height = h, img.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&img, path.c_str(), 0, strip.data(), 0, nullptr);
}

// Seconds a replay takes, the mean of n after two to warm up: (wall, this
// thread's CPU).
template <typename F> std::pair<double, double> Time(F run, int n) {
    run(), run();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    for (int i = 0; i < n; i++)
        run();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n,
            (CpuSeconds() - c0) / n};
}

constexpr int kReplays = 10;

// llvmpipe on its own threads, in a child of its own (the thread count is
// read when the first context is made): seconds a frame by the wall clock.
double ThreadedSeconds() {
    int fd[2];
    if (pipe(fd) != 0) return 0;
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        close(fd[0]);
        unsetenv("LP_NUM_THREADS");
        std::string why;
        double t = 0;
        if (GlReplay* g = GlReplayMake(s_Capture, &why)) {
            t = Time([&] { GlReplayRun(g); }, kReplays).first;
            GlReplayFree(g);
        }
        (void)!write(fd[1], &t, sizeof t);
        _exit(0);
    }
    close(fd[1]);
    double t = 0;
    if (read(fd[0], &t, sizeof t) != sizeof t) t = 0;
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return t;
}

// GL's picture of the frame with each draw's pixels stored as the frame
// buffer's format keeps them, from a child of its own.
bool StoredPicture(const GXHostCapture& cap, size_t end, u32 x, u32 y, u32 w, u32 h, std::vector<u8>* rgb) {
    int fd[2];
    if (pipe(fd) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fd[0]);
        std::string why;
        GlReplay* g = GlReplayMake(cap, &why);
        if (!g) _exit(1);
        GlReplayEmulateStore(g, true);
        GlReplayRun(g, end);
        std::vector<u8> px;
        GlReplayRead(g, x, y, w, h, &px);
        for (size_t at = 0; at < px.size();) {
            const ssize_t n = write(fd[1], px.data() + at, px.size() - at);
            if (n <= 0) _exit(1);
            at += size_t(n);
        }
        _exit(0);
    }
    close(fd[1]);
    rgb->assign(size_t(w) * h * 3, 0);
    size_t at = 0;
    for (ssize_t n; at < rgb->size() && (n = read(fd[0], rgb->data() + at, rgb->size() - at)) > 0;)
        at += size_t(n);
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return at == rgb->size() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The captured frame replayed by both, compared, timed: the report's lines.
void Replay(int players, std::string* out) {
    const GXHostCapture& cap = s_Capture;
    // The image: the buffer at the end of the frame (its display copy is
    // the next frame's first step), over the display copy's rectangle.
    size_t draws = 0, copies = 0, disp = cap.events.size();
    const size_t end = cap.events.size();
    for (size_t i = 0; i < cap.events.size(); i++) {
        if (cap.events[i].kind == GX_HOST_CAP_DRAW)
            draws++;
        else
            copies++;
        if (cap.events[i].kind == GX_HOST_CAP_COPY_DISP && disp == cap.events.size()) disp = i;
    }
    Append(out, "  capture: %zu draws, %zu vertices, %zu states, %zu textures, %zu copies\n", draws,
           cap.verts.size(), cap.states.size(), cap.textures.size(), copies);
    if (draws == 0) {
        Append(out, "  nothing drawn: no replay\n");
        return;
    }
    u32 x = 0, y = 0, w = GX_EFB_MAX_WIDTH, h = 456;
    if (disp < cap.events.size()) {
        const GXHostState& s = cap.states[cap.events[disp].state];
        x = s.dispCopySrc[0], y = s.dispCopySrc[1];
        w = std::min<u32>(s.dispCopySrc[2], GX_EFB_MAX_WIDTH - x),
        h = std::min<u32>(s.dispCopySrc[3], GX_EFB_MAX_HEIGHT - y);
    }
    // Both children fork before this process makes a GL context: Mesa then
    // starts threads (its shader cache's among them) whose locks and
    // condition variables a forked child would inherit with no thread to
    // answer them, and with an empty cache the child waited for ever.
    const double threaded = ThreadedSeconds();
    setenv("LP_NUM_THREADS", "0", 1);
    // The pictures are compared with GL storing each draw's pixels as the
    // frame buffer's format keeps them; the timed replays keep 8 bits.
    // The stores leave llvmpipe slower for every draw after them, in any
    // context: they run in a child, and the timed replays here never store.
    std::vector<u8> ours, theirs, mask;
    if (!StoredPicture(cap, end, x, y, w, h, &theirs)) {
        Append(out, "  llvmpipe replay: the comparison's child failed\n");
        return;
    }
    std::string why;
    GlReplay* g = GlReplayMake(cap, &why);
    if (!g) {
        Append(out, "  llvmpipe replay: %s\n", why.c_str());
        return;
    }
    const std::string renderer = GlReplayRenderer();
    if (renderer.find("llvmpipe") == std::string::npos) {
        Append(out, "  renderer is \"%s\", not llvmpipe: no ratio\n", renderer.c_str());
        GlReplayFree(g);
        return;
    }
    for (const std::string& n : GlReplayNotes(g))
        Append(out, "  note: %s\n", n.c_str());
    GXHostReplay host;
    GXHostReplayPrepare(cap, &host);
    // Both start from the buffer the last frame's copy cleared.
    const GXHostState& s0 = cap.states.front();
    for (u32 j = 0; j < GX_EFB_MAX_HEIGHT; j++)
        for (u32 i = 0; i < GX_EFB_MAX_WIDTH; i++) {
            GXHostPokeColor(i, j, s0.copyClearColor);
            GXHostPokeZ(i, j, s0.copyClearZ);
        }
    GXHostSetDrawPixels(true);
    // RACERENDER_BISECT: the pixels off by more than 8 after each event, to
    // find the draws the two disagree on, with each one's state. Its stores
    // slow llvmpipe down: the figures after it are not to be used.
    if (std::getenv("RACERENDER_BISECT")) {
        u64 last = 0;
        std::vector<u8> step;
        for (size_t k = 1; k <= end; k++) {
            for (u32 j = 0; j < GX_EFB_MAX_HEIGHT; j++)
                for (u32 i = 0; i < GX_EFB_MAX_WIDTH; i++)
                    GXHostPokeColor(i, j, s0.copyClearColor), GXHostPokeZ(i, j, s0.copyClearZ);
            GXHostReplayRun(host, k);
            ReadHost(x, y, w, h, &ours);
            GlReplayEmulateStore(g, true);
            GlReplayRun(g, k);
            GlReplayEmulateStore(g, false);
            GlReplayRead(g, x, y, w, h, &step);
            u64 bad = 0;
            for (size_t p = 0; p < ours.size(); p += 3)
                for (u32 c = 0; c < 3; c++)
                    if (std::abs(int(ours[p + c]) - int(step[p + c])) > 8) {
                        bad++;
                        break;
                    }
            if (bad != last) {
                const GXHostCapEvent& e = cap.events[k - 1];
                const GXHostState& s = cap.states[e.state];
                const GXHostCapVertex* v = e.kind == GX_HOST_CAP_DRAW ? &cap.verts[e.first] : nullptr;
                Append(out,
                       "    after event %zu (%s, %u vertices): %llu -> %llu pixels off by more than 8; "
                       "%u stages, blend %u %u %u, alpha %u %u %u %u %u, z %u %u %u, map0 %ux%u fmt %u "
                       "filter %u %u, first vertex %.1f %.1f %.1f rgba %u %u %u %u st %.3f %.3f\n",
                       k - 1, e.kind == GX_HOST_CAP_DRAW ? "draw" : "copy", e.count, (unsigned long long)last,
                       (unsigned long long)bad, s.numTevStages, s.blendMode, s.blendSrc, s.blendDst,
                       s.alphaComp[0], s.alphaRef[0], s.alphaOp, s.alphaComp[1], s.alphaRef[1], s.zCompare,
                       s.zFunc, s.zUpdate, s.texMaps[0].width, s.texMaps[0].height, s.texMaps[0].format,
                       s.texMaps[0].minFilter, s.texMaps[0].magFilter, v ? v->pos[0] : 0.0,
                       v ? v->pos[1] : 0.0, v ? v->pos[2] : 0.0, v ? v->clr[0][0] : 0, v ? v->clr[0][1] : 0,
                       v ? v->clr[0][2] : 0, v ? v->clr[0][3] : 0, v ? v->tex[0][0] : 0.0,
                       v ? v->tex[0][1] : 0.0);
                last = bad;
            }
        }
        for (u32 j = 0; j < GX_EFB_MAX_HEIGHT; j++)
            for (u32 i = 0; i < GX_EFB_MAX_WIDTH; i++)
                GXHostPokeColor(i, j, s0.copyClearColor), GXHostPokeZ(i, j, s0.copyClearZ);
    }
    GXHostReplayRun(host, end);
    ReadHost(x, y, w, h, &ours);
    GlReplayExcluded(g, x, y, w, h, &mask);
    u64 compared = 0, differ = 0, bad = 0;
    int worst = 0;
    for (size_t p = 0; p < mask.size(); p++) {
        if (mask[p]) continue;
        compared++;
        int d = 0;
        for (u32 k = 0; k < 3; k++)
            d = std::max(d, std::abs(int(ours[p * 3 + k]) - int(theirs[p * 3 + k])));
        differ += d > 2, bad += d > 8, worst = std::max(worst, d);
    }
    const double share = compared ? double(bad) / double(compared) : 1.0;
    Append(out,
           "  images (%ux%u at %u,%u; %llu pixels compared, %llu excluded): %.2f%% off by more than 2 "
           "levels, %.2f%% "
           "by more than 8, at most %d\n",
           w, h, x, y, (unsigned long long)compared, (unsigned long long)(mask.size() - compared),
           compared ? 100.0 * double(differ) / double(compared) : 0.0, share * 100, worst);
    // RACERENDER_DUMP=DIR keeps both images whatever the outcome.
    if (const char* dir = std::getenv("RACERENDER_DUMP"))
        WriteDiff(std::string(dir) + "/racerender_" + std::to_string(players) + ".png", ours, theirs, w, h);
    constexpr double kAllowed = 0.02;
    if (share > kAllowed) {
        const std::string path = "racerender_diff_" + std::to_string(players) + ".png";
        WriteDiff(path, ours, theirs, w, h);
        Append(out,
               "  images disagree (more than %.0f%% of pixels): no ratio; host | llvmpipe | difference x16 "
               "in %s\n",
               kAllowed * 100, path.c_str());
        GlReplayFree(g);
        GXHostSetDrawPixels(false);
        return;
    }
    const auto tHost = Time([&] { GXHostReplayRun(host); }, kReplays);
    const auto tGl = Time([&] { GlReplayRun(g); }, kReplays);
    // Where the time goes: the scene (up to the first copy of the whole
    // picture into a texture, where the post pass starts) and the rest.
    size_t post = end;
    for (size_t i = 0; i < end && post == end; i++) {
        const GXHostState& s = cap.states[cap.events[i].state];
        if (cap.events[i].kind == GX_HOST_CAP_COPY_TEX && s.texCopySrc[2] == w && s.texCopySrc[3] == h)
            post = i;
    }
    std::pair<double, double> sHost{0, 0}, sGl{0, 0};
    if (post < end) {
        sHost = Time([&] { GXHostReplayRun(host, post); }, kReplays);
        sGl = Time([&] { GlReplayRun(g, post); }, kReplays);
    }
    GlReplayFree(g);
    GXHostSetDrawPixels(false);
    Append(out, "  replay, ours: %.1f frames/s (%.2f ms CPU, %.2f ms wall)\n", 1 / tHost.second,
           tHost.second * 1e3, tHost.first * 1e3);
    Append(out, "  replay, llvmpipe 1 thread: %.1f frames/s (%.2f ms CPU, %.2f ms wall)\n", 1 / tGl.second,
           tGl.second * 1e3, tGl.first * 1e3);
    Append(out, "  replay, llvmpipe threaded: %.1f frames/s (%.2f ms wall)\n",
           threaded > 0 ? 1 / threaded : 0.0, threaded * 1e3);
    if (post < end)
        Append(out,
               "  of which the scene (%zu events): ours %.2f ms, llvmpipe %.2f ms (%.2fx); the post pass: "
               "ours %.2f ms, "
               "llvmpipe %.2f ms (%.2fx)\n",
               post, sHost.second * 1e3, sGl.second * 1e3, sGl.second / sHost.second,
               (tHost.second - sHost.second) * 1e3, (tGl.second - sGl.second) * 1e3,
               (tGl.second - sGl.second) / (tHost.second - sHost.second));
    Append(out,
           "  ratio (llvmpipe 1 thread / ours, CPU time): %.2fx%s; against threaded llvmpipe (wall): %.2fx\n",
           tGl.second / tHost.second,
           tGl.second / tHost.second >= 1.0 ? ", goal 1.0x met" : ", goal 1.0x missed",
           threaded > 0 ? threaded / tHost.first : 0.0);
}

// One race in a child; its frame rates (wall clock, CPU time) come back on
// a pipe, and under kReplayOnly the replay's lines.
bool Measure(u32 field, int players, Mode mode, double fps[2], std::string* report) {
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
        s_field = field, s_mode = mode;
        if (mode == kReplayOnly) s_timed = 1;
        s_profile = mode == kProfile;
        const std::string p = std::to_string(players), limit = std::to_string(field + 20);
        const char* argv[] = {
            "racerender_bench", "--track", "6",         "--cars",  "12",           "--laps",     "1",
            "--seed",           "1",       "--players", p.c_str(), "--tick-limit", limit.c_str()};
        headless::Options o;
        o.disc = GAME_DISC_DIR;
        std::string why;
        if (!headless::ParseArgs(int(sizeof argv / sizeof argv[0]), const_cast<char**>(argv), &o, &why))
            _exit(2);
        headless::Run(o, sink, sink);
        const double v[2] = {s_done && s_seconds > 0 ? s_timed / s_seconds : 0,
                             s_done && s_cpuSeconds > 0 ? s_timed / s_cpuSeconds : 0};
        std::string report;
        if (s_done && mode == kReplayOnly) Replay(players, &report);
        if (s_profile) {
            std::vector<size_t> order(s_Calls.size());
            for (size_t i = 0; i < order.size(); i++)
                order[i] = i;
            std::sort(order.begin(), order.end(),
                      [](size_t a, size_t b) { return s_Calls[a].seconds > s_Calls[b].seconds; });
            double total = 0, best = 0;
            std::vector<std::pair<const void*, double>> callers; // least times summed by caller
            for (const Call& c : s_Calls) {
                total += c.seconds, best += c.best;
                auto it = std::find_if(callers.begin(), callers.end(),
                                       [&](const auto& e) { return e.first == c.caller; });
                if (it == callers.end())
                    callers.push_back({c.caller, c.best});
                else
                    it->second += c.best;
            }
            Append(&report, "  %zu calls, %.2f ms a frame in them (the least of each summed: %.2f ms)\n",
                   s_Calls.size(), total * 1e3 / s_timed, best * 1e3);
            std::sort(callers.begin(), callers.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
            for (const auto& [caller, t] : callers) {
                Dl_info info{};
                dladdr(caller, &info);
                Append(&report, "  caller +0x%zx (%s): %.3f ms\n",
                       size_t(static_cast<const char*>(caller) - static_cast<const char*>(info.dli_fbase)),
                       info.dli_sname ? info.dli_sname : "?", t * 1e3);
            }
            for (size_t i = 0; i < std::min<size_t>(order.size(), 40); i++) {
                const Call& c = s_Calls[order[i]];
                Dl_info info{};
                dladdr(c.caller, &info);
                Append(&report, "  #%zu %.3f ms (least %.3f)  caller +0x%zx  %s\n", order[i],
                       c.seconds * 1e3 / s_timed, c.best * 1e3,
                       size_t(static_cast<const char*>(c.caller) - static_cast<const char*>(info.dli_fbase)),
                       c.what);
            }
        }
        (void)!write(fd[1], v, sizeof v);
        (void)!write(fd[1], report.data(), report.size());
        _exit(0);
    }
    close(fd[1]);
    double v[2] = {0, 0};
    const bool got = read(fd[0], v, sizeof v) == sizeof v;
    char b[4096];
    for (ssize_t n; (n = read(fd[0], b, sizeof b)) > 0;)
        report->append(b, size_t(n));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    fps[0] = v[0], fps[1] = v[1];
    return got && v[0] > 0 && v[1] > 0;
}

// A frame's line: frames a second by both clocks and the goal's verdict.
void PrintFrame(const char* label, int players, const double fps[2]) {
    // The goals are one core's, by CPU time: 100 frames a second with one
    // viewport, 60 with four.
    const double goal = players == 1 ? 100.0 : 60.0;
    std::printf("%s: %.1f frames/s (%.2f ms a frame) by the wall clock, %.1f frames/s (%.2f ms) of CPU time "
                "(goal %.0f)%s\n",
                label, fps[0], 1000.0 / fps[0], fps[1], 1000.0 / fps[1], goal,
                fps[1] >= goal ? ", goal met" : ", goal missed");
}

// Field `field` timed, then captured and replayed (or profiled): false, with
// the line saying so, when the race never reaches it.
bool TimeField(u32 field, int players, const char* label, const char* what) {
    double fps[2] = {0, 0};
    std::string report;
    if (!Measure(field, players, s_profile ? kProfile : kTime, fps, &report)) {
        std::printf("%s: the race did not reach field %u\n", label, field);
        return false;
    }
    const std::string line = std::string(label) + what;
    PrintFrame(line.c_str(), players, fps);
    if (!s_profile) {
        double unused[2];
        if (!Measure(field, players, kReplayOnly, unused, &report)) {
            std::printf("%s: the replay's race did not reach field %u\n", label, field);
            return false;
        }
    }
    std::fputs(report.c_str(), stdout);
    return true;
}

} // namespace

int main() {
    if (const char* n = std::getenv("RACERENDER_PROFILE")) {
        s_timed = u32(std::max(1, std::atoi(n)));
        s_profile = true;
    }
    // RACERENDER_VIEWPORTS=1 or 4: those runs alone. RACERENDER_FIELD=N:
    // field N alone, racing or not.
    const char* only = std::getenv("RACERENDER_VIEWPORTS");
    const char* onlyField = std::getenv("RACERENDER_FIELD");
    std::vector<int> counts;
    for (int players : {1, 4})
        if (!only || std::atoi(only) == players) counts.push_back(players);
    if (counts.empty()) {
        std::printf("RACERENDER_VIEWPORTS=%s: the bench draws 1 or 4 viewports\n", only);
        return 1;
    }
    if (onlyField) {
        char* end = nullptr;
        const long field = std::strtol(onlyField, &end, 10);
        if (end == onlyField || *end != 0 || field < 1 || field > 1000000) {
            std::printf("RACERENDER_FIELD=%s: not a field number\n", onlyField);
            return 1;
        }
        std::printf("race frame, road course 6, 12 racers, seed 1, %u draws timed; field %ld\n", s_timed,
                    field);
        for (int players : counts) {
            const std::string label = std::to_string(players) + " viewport(s)";
            if (!TimeField(u32(field), players, label.c_str(), (", field " + std::to_string(field)).c_str()))
                return 1;
        }
        return 0;
    }
    std::printf(
        "race frame, road course 6, 12 racers, seed 1, %u draws timed a field; racing fields %u-%u in "
        "steps of %u (the goals at the worst of them), then pre-green field %u\n",
        s_timed, kWindowFirst, kWindowLast, kWindowStep, kPreGreenField);
    for (int players : counts) {
        const std::string label = std::to_string(players) + " viewport(s)";
        // Each field of the window timed (CPU time picks the worst), then
        // the worst one's frame timed again with its replay.
        u32 worst = 0;
        double worstFps[2] = {0, 0};
        std::string fields;
        for (u32 field = kWindowFirst; field <= kWindowLast; field += kWindowStep) {
            double fps[2] = {0, 0};
            std::string unused;
            if (!Measure(field, players, kTime, fps, &unused)) {
                std::printf("%s: the race did not reach field %u\n", label.c_str(), field);
                return 1;
            }
            Append(&fields, "%s%u %.2f", fields.empty() ? "" : ", ", field, 1000.0 / fps[1]);
            if (worst == 0 || fps[1] < worstFps[1]) worst = field, worstFps[0] = fps[0], worstFps[1] = fps[1];
        }
        const std::string what = ", the worst racing field (" + std::to_string(worst) + ")";
        PrintFrame((label + what).c_str(), players, worstFps);
        std::printf("  ms of CPU time a frame by field: %s\n", fields.c_str());
        std::string report;
        double unused[2];
        if (s_profile ? !Measure(worst, players, kProfile, unused, &report)
                      : !Measure(worst, players, kReplayOnly, unused, &report)) {
            std::printf("%s: the race did not reach field %u again\n", label.c_str(), worst);
            return 1;
        }
        std::fputs(report.c_str(), stdout);
    }
    for (int players : counts) {
        const std::string label = "pre-green, " + std::to_string(players) + " viewport(s)";
        if (!TimeField(kPreGreenField, players, label.c_str(),
                       (", field " + std::to_string(kPreGreenField)).c_str()))
            return 1;
    }
    return 0;
}
