// The window over SDL2: the shown image scaled into the display aspect, the
// events polled once a field on the main thread, and the sound card whose
// callback is the audio thread. Video pacing stays with the field clock.
#include "hostwindow.h"

#include "ai.h"
#include "os.h"
#include "sc.h"
#include "vi.h"
#include "window.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace hostwindow;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::string description;
    u64 shown = 0;
    u64 openedAt = 0; // SDL_GetPerformanceCounter
    SDL_Texture* texture = nullptr;
    s32 textureW = 0, textureH = 0;
    // Without a hardware renderer the presenter draws into the window's own
    // pixels: the image converted once, then scaled with a column map.
    bool onSurface = false;
    std::vector<u8> image;
    std::vector<u32> columns;
    s32 columnsFor[2] = {0, 0}; // image width, rectangle width
    bool live = false;
    bool minimized = false;
    bool fullScreen = false;
    bool powerPressed = false;
    bool mouseIn = false;
    s32 mouseX = 0, mouseY = 0; // window coordinates
    SDL_AudioDeviceID audio = 0;
    bool audioStarted = false;
    std::FILE* record = nullptr;
    std::string recordPath;
    bool recordFailed = false;
    ScriptWriter writer;
};

Window s_W;

void Warn(const char* what) {
    std::fprintf(stderr, "window: %s\n", what);
}

// The card's callback: SDL's audio thread runs the audio frames.
void CardCallback(void*, Uint8* stream, int len) {
    AIHostCardFill(reinterpret_cast<s16*>(stream), u32(len) / 4);
}

// The sound library's own error lines ("ALSA lib ...", one per device it
// tries) would drown the one line the program prints for a missing card: its
// error handler is replaced by a silent one before SDL loads it, while the
// device opens. The library stays loaded, so the handler holds for SDL's
// copy, the same one; once the device has opened (or none did) the
// library's own handler is back, so a card lost mid-run is reported.
void SilentSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

void SetSoundLibraryErrors(bool silent) {
    void* lib = dlopen("libasound.so.2", silent ? RTLD_NOW | RTLD_GLOBAL : RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler")))
        set(silent ? SilentSoundLibraryError : nullptr);
    // The silencing load is kept for the run; the look-up's reference goes.
    if (!silent) dlclose(lib);
}

void FallBackToTimer(const char* why) {
    std::fprintf(stderr, "audio: no sound card (%s): the 3 ms timer plays on\n", why);
    AIHostSetCard(false);
    AIHostSetRealTime(true);
}

void WriteRecord(const std::string& text) {
    if (!s_W.record || text.empty() || s_W.recordFailed) return;
    if (std::fwrite(text.data(), 1, text.size(), s_W.record) != text.size()) {
        std::fprintf(stderr, "window: cannot write %s: %s\n", s_W.recordPath.c_str(), std::strerror(errno));
        s_W.recordFailed = true;
    }
}

// Draws the image into the output as it will be shown: the image converted
// straight into a texture of the output's own pixel format, scaled once
// into the largest centred rectangle of the display aspect, black bars
// around it.
bool Render() {
    u32 w = 0, h = 0;
    VIHostShownRgb(nullptr, 0, &w, &h);
    if (w == 0 || h == 0) return false;
    if (!s_W.texture || s_W.textureW != s32(w) || s_W.textureH != s32(h)) {
        if (s_W.texture) SDL_DestroyTexture(s_W.texture);
        // Linear unless SDL_RENDER_SCALE_QUALITY in the environment says
        // otherwise (the benchmark asks for nearest, as the software road
        // draws).
        SDL_SetHintWithPriority(SDL_HINT_RENDER_SCALE_QUALITY, "linear", SDL_HINT_DEFAULT);
        s_W.texture = SDL_CreateTexture(s_W.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                        s32(w), s32(h));
        if (!s_W.texture) return false;
        s_W.textureW = s32(w);
        s_W.textureH = s32(h);
    }
    void* pixels = nullptr;
    s32 pitch = 0;
    if (SDL_LockTexture(s_W.texture, nullptr, &pixels, &pitch) != 0) return false;
    const bool converted = VIHostShownXrgb(static_cast<u8*>(pixels), u32(pitch), w, h);
    SDL_UnlockTexture(s_W.texture);
    if (!converted) return false;
    s32 ow = 0, oh = 0;
    SDL_GetRendererOutputSize(s_W.renderer, &ow, &oh);
    s32 r[4];
    HostWindowLayout(ow, oh, SCGetAspectRatio() != 0, r);
    // Only the bars are cleared: the image covers the rest.
    const SDL_Rect bars[2] = {r[2] < ow ? SDL_Rect{0, 0, r[0], oh} : SDL_Rect{0, 0, ow, r[1]},
                              r[2] < ow ? SDL_Rect{r[0] + r[2], 0, ow - r[0] - r[2], oh}
                                        : SDL_Rect{0, r[1] + r[3], ow, oh - r[1] - r[3]}};
    SDL_SetRenderDrawColor(s_W.renderer, 0, 0, 0, 255);
    SDL_RenderFillRects(s_W.renderer, bars, 2);
    SDL_Rect dst = {r[0], r[1], r[2], r[3]};
    SDL_RenderCopy(s_W.renderer, s_W.texture, nullptr, &dst);
    return true;
}

// The output's size in pixels, whichever way it is drawn.
void OutputSize(s32* w, s32* h) {
    *w = *h = 0;
    if (s_W.onSurface) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(s_W.window)) *w = surface->w, *h = surface->h;
    } else {
        SDL_GetRendererOutputSize(s_W.renderer, w, h);
    }
}

// The software road: black bars, then each row of the rectangle from its
// nearest image row (rows that repeat one are copied whole), each pixel from
// its nearest column. Exact at the image's size and at whole multiples of it.
// When the picture shrinks, the rows never used are never converted.
bool RenderToSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(s_W.window);
    if (!surface) return false;
    u32 w = 0, h = 0;
    VIHostShownRgb(nullptr, 0, &w, &h);
    if (w == 0 || h == 0) return false;
    s_W.image.resize(size_t(w) * 4);
    s32 r[4];
    HostWindowLayout(surface->w, surface->h, SCGetAspectRatio() != 0, r);
    if (s_W.columnsFor[0] != s32(w) || s_W.columnsFor[1] != r[2]) {
        s_W.columns.resize(size_t(r[2]));
        for (s32 x = 0; x < r[2]; x++)
            s_W.columns[size_t(x)] = u32((u64(2 * x + 1) * w) / (u64(2) * u64(r[2])));
        s_W.columnsFor[0] = s32(w);
        s_W.columnsFor[1] = r[2];
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    u8* pixels = static_cast<u8*>(surface->pixels);
    const size_t pitch = size_t(surface->pitch);
    const u32* line = reinterpret_cast<const u32*>(s_W.image.data());
    bool ok = true;
    for (s32 y = 0; y < surface->h; y++) {
        u32* row = reinterpret_cast<u32*>(pixels + size_t(y) * pitch);
        const s32 dy = y - r[1];
        if (dy < 0 || dy >= r[3]) {
            std::memset(row, 0, size_t(surface->w) * 4);
            continue;
        }
        std::memset(row, 0, size_t(r[0]) * 4);
        std::memset(row + r[0] + r[2], 0, size_t(surface->w - r[0] - r[2]) * 4);
        const u32 sy = u32((u64(2 * dy + 1) * h) / (u64(2) * u64(r[3])));
        const u32 before = dy > 0 ? u32((u64(2 * dy - 1) * h) / (u64(2) * u64(r[3]))) : ~0u;
        if (sy == before) {
            std::memcpy(row + r[0], reinterpret_cast<const u32*>(pixels + size_t(y - 1) * pitch) + r[0],
                        size_t(r[2]) * 4);
            continue;
        }
        // Each image row is converted once, into a line that stays in cache.
        if (!VIHostShownXrgb(s_W.image.data(), w * 4, w, h, sy, 1)) {
            ok = false;
            break;
        }
        u32* out = row + r[0];
        for (s32 x = 0; x < r[2]; x++)
            out[x] = line[s_W.columns[size_t(x)]];
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return ok;
}

bool Draw() {
    return s_W.onSurface ? RenderToSurface() : Render();
}

// The cursor as fractions of the image, from window coordinates through the
// output's pixels (they differ on high-DPI displays).
void UpdatePointer() {
    s32 ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(s_W.window, &ww, &wh);
    OutputSize(&ow, &oh);
    if (!s_W.mouseIn || ww <= 0 || wh <= 0) {
        ControllersSetPointer(false, 0, 0);
        return;
    }
    s32 r[4];
    HostWindowLayout(ow, oh, SCGetAspectRatio() != 0, r);
    f32 px = (f32(s_W.mouseX) + 0.5f) * f32(ow) / f32(ww);
    f32 py = (f32(s_W.mouseY) + 0.5f) * f32(oh) / f32(wh);
    f32 u = (px - f32(r[0])) / f32(r[2]);
    f32 v = (py - f32(r[1])) / f32(r[3]);
    bool over = r[2] > 0 && r[3] > 0 && u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f;
    ControllersSetPointer(over, u, v);
}

void WindowEvent(const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
        ControllersSetFocus(false);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        ControllersSetFocus(true);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        s_W.minimized = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
        s_W.minimized = false;
        break;
    case SDL_WINDOWEVENT_ENTER:
        s_W.mouseIn = true;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        s_W.mouseIn = false;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        if (!s_W.powerPressed) OSHostPressPower();
        s_W.powerPressed = true;
        break;
    default:
        break;
    }
}

// Before each field: every pending event, then the field's live line.
void Poll(u32) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            if (!s_W.powerPressed) OSHostPressPower();
            s_W.powerPressed = true;
            break;
        case SDL_WINDOWEVENT:
            WindowEvent(e.window);
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.scancode == SDL_SCANCODE_F5 && !e.key.repeat) {
                OSHostPressReset();
            } else if (e.key.keysym.scancode == SDL_SCANCODE_F11 && !e.key.repeat) {
                s_W.fullScreen = !s_W.fullScreen;
                SDL_SetWindowFullscreen(s_W.window, s_W.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            } else {
                ControllersEvent(e);
            }
            break;
        case SDL_MOUSEMOTION:
            s_W.mouseIn = true;
            s_W.mouseX = e.motion.x;
            s_W.mouseY = e.motion.y;
            break;
        case SDL_AUDIODEVICEREMOVED:
            if (!e.adevice.iscapture && e.adevice.which == s_W.audio) {
                SDL_CloseAudioDevice(s_W.audio);
                s_W.audio = 0;
                FallBackToTimer("the device was removed");
            }
            break;
        default:
            ControllersEvent(e);
            break;
        }
    }
    if (!s_W.live) return;
    ControllersApplyMotors();
    UpdatePointer();
    hostinput::Line line;
    ControllersField(&line);
    WPADHostSetLiveLine(line);
    if (s_W.record) {
        std::string text;
        s_W.writer.Field(line, &text);
        WriteRecord(text);
    }
}

// After each field: the image, unless nobody can see it.
void Present(u32) {
    if (s_W.minimized || !Draw()) return;
    if (s_W.onSurface) {
        if (SDL_UpdateWindowSurface(s_W.window) != 0) return;
    } else {
        SDL_RenderPresent(s_W.renderer);
    }
    s_W.shown++;
}

// The driver SDL chose when nobody named one shows nothing to a person: the
// offscreen one draws into memory (through EGL), the dummy one nowhere.
bool DriverShowsNothing(std::string* why) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked && *asked) return false;
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return false;
    const char* x = SDL_getenv("DISPLAY");
    *why = std::string("no display to open the window on (SDL found only its ") + driver +
           " video driver, which shows nothing; " +
           (x && *x ? "display " + std::string(x) + " cannot be opened)"
                    : std::string("DISPLAY and WAYLAND_DISPLAY are unset)"));
    return true;
}

// Whether the renderer is OpenGL drawn by the processor (Mesa's llvmpipe,
// softpipe or swrast): its own threads then cost more than the game's frame.
bool GlOnProcessor(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft)) return true;
    return false;
}

// The way fields reach the screen: SDL's renderer where the graphics card
// draws (or where SDL_RENDER_DRIVER names one), else the window's own pixels
// drawn here, which cost no thread and a fraction of OpenGL on the
// processor. False when neither can be had.
bool ChooseOutput(std::string* how) {
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool software = asked && SDL_strcasecmp(asked, "software") == 0;
    if (!software) {
        // No vsync: the field clock paces.
        s_W.renderer = SDL_CreateRenderer(s_W.window, -1, 0);
        SDL_RendererInfo info;
        if (s_W.renderer && SDL_GetRendererInfo(s_W.renderer, &info) == 0 &&
            ((asked && *asked) || (!(info.flags & SDL_RENDERER_SOFTWARE) && !GlOnProcessor(s_W.renderer)))) {
            *how = std::string(info.name) + " renderer";
            return true;
        }
        if (asked && *asked) return false;
        if (s_W.renderer) SDL_DestroyRenderer(s_W.renderer);
        s_W.renderer = nullptr;
    }
    // The window's pixels, not a texture that OpenGL would draw again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(s_W.window);
    const u32 format = surface ? surface->format->format : 0;
    if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) return false;
    s_W.onSurface = true;
    *how = "software presenter";
    return true;
}

const VIHostPresenter kPresenter = {Poll, Present};

} // namespace

void HostWindowLayout(s32 w, s32 h, bool wide, s32 rect[4]) {
    const s64 ax = wide ? 16 : 4, ay = wide ? 9 : 3;
    // Rounded, so a window a fraction of a pixel off the aspect (the
    // opening size of a 16:9 picture) is filled with no one-pixel bar.
    s64 rw = w, rh = h;
    if (s64(w) * ay > s64(h) * ax)
        rw = (s64(h) * ax + ay / 2) / ay; // bars left and right
    else
        rh = (s64(w) * ay + ax / 2) / ax; // bars above and below
    rect[0] = s32((w - rw) / 2);
    rect[1] = s32((h - rh) / 2);
    rect[2] = s32(rw);
    rect[3] = s32(rh);
}

void HostWindowOpeningSize(s32 w, s32 h, bool wide, s32 size[2]) {
    size[1] = h * 2;
    size[0] = wide ? s32((s64(size[1]) * 16 + 4) / 9) : w * 2;
}

bool HostWindowOpen(const HostWindowOptions& options, std::string* why) {
    if (s_W.window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *why = std::string("no usable video device: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    if (DriverShowsNothing(why)) {
        SDL_Quit();
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        Warn(("no game pads: " + std::string(SDL_GetError())).c_str());
    u32 w = 0, h = 0;
    VIHostShownRgb(nullptr, 0, &w, &h);
    s32 size[2];
    HostWindowOpeningSize(s32(w), s32(h), SCGetAspectRatio() != 0, size);
    s_W.window = SDL_CreateWindow("torvik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size[0], size[1],
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    std::string how;
    if (!s_W.window || !ChooseOutput(&how)) {
        *why = std::string("no usable video device: ") + SDL_GetError();
        HostWindowClose(nullptr);
        return false;
    }
    s_W.description = std::string(SDL_GetCurrentVideoDriver()) + " video, " + how;
    s_W.shown = 0;
    s_W.openedAt = SDL_GetPerformanceCounter();
    if (!options.record.empty()) {
        s_W.record = std::fopen(options.record.c_str(), "w");
        if (!s_W.record) {
            *why = "cannot write " + options.record + ": " + std::strerror(errno);
            HostWindowClose(nullptr);
            return false;
        }
        s_W.recordPath = options.record;
        s_W.recordFailed = false;
        s_W.writer = ScriptWriter();
        WriteRecord("# torvik --input-record: one line a field\n");
    }
    s_W.live = options.liveInput;
    if (s_W.live) {
        ControllersOpen();
        WPADHostSetLive(true);
        WPADHostSetMotorHook(ControllersMotor);
    }
    VIHostSetPresenter(&kPresenter);
    return true;
}

bool HostWindowStartAudio(void) {
    if (s_W.audio) return true;
    s_W.audioStarted = true;
    SetSoundLibraryErrors(true);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SetSoundLibraryErrors(false);
        FallBackToTimer(SDL_GetError());
        return false;
    }
    // 32 kHz stereo as the mixer makes it; SDL converts for the device.
    SDL_AudioSpec want = {}, have = {};
    want.freq = s32(AI_SAMPLE_RATE);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = CardCallback;
    AIHostSetCard(true);
    AIHostSetRealTime(true);
    s_W.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    SetSoundLibraryErrors(false);
    if (!s_W.audio) {
        FallBackToTimer(SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(s_W.audio, 0);
    return true;
}

void HostWindowStopAudio(void) {
    if (s_W.audio) SDL_CloseAudioDevice(s_W.audio); // waits for the callback
    s_W.audio = 0;
    s_W.audioStarted = false;
    AIHostSetRealTime(false);
    AIHostSetCard(false);
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool HostWindowClose(std::string* why) {
    bool ok = true;
    VIHostSetPresenter(nullptr);
    if (s_W.live) {
        WPADHostSetMotorHook(nullptr);
        WPADHostSetLive(false);
        ControllersClose();
    }
    if (s_W.record) {
        std::string text;
        s_W.writer.Finish(&text);
        WriteRecord(text);
        ok = !s_W.recordFailed;
        if (std::fclose(s_W.record) != 0) ok = false;
        if (!ok && why) *why = "cannot write " + s_W.recordPath;
        s_W.record = nullptr;
    }
    if (s_W.audioStarted) HostWindowStopAudio();
    if (s_W.texture) SDL_DestroyTexture(s_W.texture);
    if (s_W.renderer) SDL_DestroyRenderer(s_W.renderer);
    if (s_W.window) SDL_DestroyWindow(s_W.window);
    s_W = Window();
    SDL_Quit();
    return ok;
}

std::string HostWindowDescription(void) {
    return s_W.description;
}

u64 HostWindowFieldsShown(f64* seconds) {
    if (seconds)
        *seconds = s_W.window
                       ? f64(SDL_GetPerformanceCounter() - s_W.openedAt) / f64(SDL_GetPerformanceFrequency())
                       : 0.0;
    return s_W.shown;
}

bool HostWindowIsOpen(void) {
    return s_W.window != nullptr;
}

void* HostWindowHandle(void) {
    return s_W.window;
}

bool HostWindowReadBack(std::vector<u8>* rgb, s32* width, s32* height) {
    if (!s_W.window || !Draw()) return false;
    s32 ow = 0, oh = 0;
    OutputSize(&ow, &oh);
    rgb->resize(size_t(ow) * oh * 3);
    *width = ow;
    *height = oh;
    if (!s_W.onSurface)
        return SDL_RenderReadPixels(s_W.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(), ow * 3) == 0;
    SDL_Surface* surface = SDL_GetWindowSurface(s_W.window);
    return surface && SDL_ConvertPixels(ow, oh, surface->format->format, surface->pixels, surface->pitch,
                                        SDL_PIXELFORMAT_RGB24, rgb->data(), ow * 3) == 0;
}
