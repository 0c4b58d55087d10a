// The window over SDL2: the shown image scaled into the display aspect, the
// events polled once a field on the main thread, and the sound card whose
// callback is the audio thread. Video pacing stays with the field clock.
#include "hostwindow.h"

#include "ai.h"
#include "os.h"
#include "sc.h"
#include "vi.h"
#include "window.h"

#include <cerrno>
#include <cstring>

namespace {

using namespace hostwindow;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    s32 textureW = 0, textureH = 0;
    std::vector<u8> image;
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

// Draws the image into the output as it will be shown: black, then the image
// in the largest centred rectangle of the display aspect.
bool Render() {
    u32 w = 0, h = 0;
    VIHostShownRgb(nullptr, 0, &w, &h);
    s_W.image.resize(size_t(w) * h * 3);
    if (!VIHostShownRgb(s_W.image.data(), u32(s_W.image.size()), &w, &h) || w == 0 || h == 0) return false;
    if (!s_W.texture || s_W.textureW != s32(w) || s_W.textureH != s32(h)) {
        if (s_W.texture) SDL_DestroyTexture(s_W.texture);
        s_W.texture = SDL_CreateTexture(s_W.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                        s32(w), s32(h));
        if (!s_W.texture) return false;
        SDL_SetTextureScaleMode(s_W.texture, SDL_ScaleModeLinear);
        s_W.textureW = s32(w);
        s_W.textureH = s32(h);
    }
    SDL_UpdateTexture(s_W.texture, nullptr, s_W.image.data(), s32(w) * 3);
    s32 ow = 0, oh = 0;
    SDL_GetRendererOutputSize(s_W.renderer, &ow, &oh);
    s32 r[4];
    HostWindowLayout(ow, oh, SCGetAspectRatio() != 0, r);
    SDL_SetRenderDrawColor(s_W.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_W.renderer);
    SDL_Rect dst = {r[0], r[1], r[2], r[3]};
    SDL_RenderCopy(s_W.renderer, s_W.texture, nullptr, &dst);
    return true;
}

// The cursor as fractions of the image, from window coordinates through the
// output's pixels (they differ on high-DPI displays).
void UpdatePointer() {
    s32 ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(s_W.window, &ww, &wh);
    SDL_GetRendererOutputSize(s_W.renderer, &ow, &oh);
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
    if (s_W.minimized) return;
    if (Render()) SDL_RenderPresent(s_W.renderer);
}

const VIHostPresenter kPresenter = {Poll, Present};

} // namespace

void HostWindowLayout(s32 w, s32 h, bool wide, s32 rect[4]) {
    const s64 ax = wide ? 16 : 4, ay = wide ? 9 : 3;
    s64 rw = w, rh = h;
    if (s64(w) * ay > s64(h) * ax)
        rw = s64(h) * ax / ay; // bars left and right
    else
        rh = s64(w) * ay / ax; // bars above and below
    rect[0] = s32((w - rw) / 2);
    rect[1] = s32((h - rh) / 2);
    rect[2] = s32(rw);
    rect[3] = s32(rh);
}

bool HostWindowOpen(const HostWindowOptions& options, std::string* why) {
    if (s_W.window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *why = std::string("no usable video device: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        Warn(("no game pads: " + std::string(SDL_GetError())).c_str());
    u32 w = 0, h = 0;
    VIHostShownRgb(nullptr, 0, &w, &h);
    s_W.window = SDL_CreateWindow("torvik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s32(w) * 2,
                                  s32(h) * 2, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // No vsync: the field clock paces.
    s_W.renderer = s_W.window ? SDL_CreateRenderer(s_W.window, -1, 0) : nullptr;
    if (!s_W.renderer) {
        *why = std::string("no usable video device: ") + SDL_GetError();
        HostWindowClose(nullptr);
        return false;
    }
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
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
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

bool HostWindowIsOpen(void) {
    return s_W.window != nullptr;
}

void* HostWindowHandle(void) {
    return s_W.window;
}

bool HostWindowReadBack(std::vector<u8>* rgb, s32* width, s32* height) {
    if (!s_W.renderer || !Render()) return false;
    s32 ow = 0, oh = 0;
    SDL_GetRendererOutputSize(s_W.renderer, &ow, &oh);
    rgb->resize(size_t(ow) * oh * 3);
    *width = ow;
    *height = oh;
    return SDL_RenderReadPixels(s_W.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(), ow * 3) == 0;
}
