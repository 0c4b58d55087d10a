/*
 * Gives the window tests their surroundings: SDL drivers that need no display, a known picture,
 * remotes that sample by themselves, and synthetic input. ShownImage fills its own buffer and
 * passes it to the video layer by pointer, then reads the shown result back as RGB. LiveRemotes
 * works through callbacks that carry no object, so they find the running instance through one
 * static pointer, set by Start and cleared by Stop. The event helpers only queue events; these
 * take effect when SDL's queue is next polled.
 */
#include "support.h"

#include "hostwindow.h"

#include <cstdlib>

void UseTestDrivers() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The offscreen window never has the keyboard's focus, without which SDL
    // drops pad input.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
}

namespace {
// Y, Cb, Cr of the blocks: black, white, greys and saturated colours.
const u8 kPalette[][3] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240},   {145, 54, 34},
                          {41, 240, 110}, {170, 166, 16},  {106, 202, 222}, {126, 128, 128}};
} // namespace

void ShownImage::Show(u16 w, u16 h) {
    m_Mode.fbWidth = w;
    m_Mode.efbHeight = h;
    m_Mode.xfbHeight = h;
    m_Fb.assign(size_t(w) * h * 2, 0);
    for (u32 y = 0; y < h; y++) {
        // Two pixels share one Cb and Cr and are stored as Y, Cb, Y, Cr in four bytes, so w must
        // be even.
        for (u32 x = 0; x < w; x += 2) {
            // One block right adds 3 and one block down adds 5, modulo 8, so blocks that share an
            // edge never share a palette entry.
            const u8* c = kPalette[((x / 8) * 3 + (y / 8) * 5) % 8];
            u8* q = &m_Fb[(size_t(y) * w + x) * 2];
            q[0] = c[0], q[1] = c[1], q[2] = c[0], q[3] = c[2];
        }
    }
    VIConfigure(&m_Mode);
    VISetNextFrameBuffer(m_Fb.data());
    VIFlush();
    VISetBlack(false);
}

std::vector<u8> ShownImage::Rgb(u32* w, u32* h) const {
    std::vector<u8> rgb(size_t(m_Mode.fbWidth) * m_Mode.xfbHeight * 3);
    VIHostShownRgb(rgb.data(), u32(rgb.size()), w, h);
    return rgb;
}

LiveRemotes* LiveRemotes::s_Self = nullptr;

void LiveRemotes::OnConnect(s32 chan, s32 reason) {
    LiveRemotes* self = s_Self;
    self->m_Connected[chan] = reason == WPAD_CONNECT;
    if (reason != WPAD_CONNECT) return;
    // Counts connections only, so a reconnect shows up as a second one.
    self->m_Connects[chan]++;
    WPADSetExtensionCallback(chan, OnExtension);
    WPADSetDataFormat(chan, WPAD_FMT_CLASSIC_ACC_DPD);
    WPADSetAutoSamplingBuf(chan, self->m_Ring[chan], 8);
}

void LiveRemotes::OnExtension(s32 chan, s32 dev) {
    if (dev == WPAD_DEV_CLASSIC) WPADSetDataFormat(chan, WPAD_FMT_CLASSIC_ACC_DPD);
}

void LiveRemotes::Start() {
    // Set before WPADInit so that a connect callback finds its instance; Stop clears it last for
    // the same reason.
    s_Self = this;
    WPADInit();
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++)
        WPADSetConnectCallback(chan, OnConnect);
}

void LiveRemotes::Stop() {
    WPADShutdown();
    WPADHostReset();
    s_Self = nullptr;
}

const WPADCLStatus& LiveRemotes::Latest(s32 chan) const {
    return m_Ring[chan][WPADGetLatestIndexInBuf(chan)];
}

void PushKey(SDL_Scancode key, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    // Derived from the scancode so that both key fields agree under the current layout.
    e.key.keysym.sym = SDL_GetKeyFromScancode(key);
    SDL_PushEvent(&e);
}

void PushWindowEvent(u8 event) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

void PushMouseMotion(s32 x, s32 y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void PushMouseButton(u8 button, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}
