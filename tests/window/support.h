// The window under SDL's offscreen video driver with the software renderer
// (framebuffer acceleration off, so no GL driver loads), and a shown image
// made of flat blocks.
#pragma once

#include "hostwindow.h"
#include "vi.h"
#include "wpad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Sets the SDL drivers the tests use; call before any SDL start.
void UseTestDrivers();

// A Y'CbCr frame buffer of w x h shown from the next field: 8 x 8 blocks,
// each of one colour from a small palette.
class ShownImage {
  public:
    void Show(u16 w, u16 h);
    std::vector<u8> Rgb(u32* w, u32* h) const;

  private:
    std::vector<u8> m_Fb;
    GXRenderModeObj m_Mode = {};
};

// The remote layer brought up as the controller manager does: every channel
// in the classic controller's format, its ring read after each field.
class LiveRemotes {
  public:
    void Start();
    void Stop();
    bool Connected(s32 chan) const { return m_Connected[chan]; }
    const WPADCLStatus& Latest(s32 chan) const;
    u32 Connects(s32 chan) const { return m_Connects[chan]; }

  private:
    static void OnConnect(s32 chan, s32 reason);
    static void OnExtension(s32 chan, s32 dev);
    static LiveRemotes* s_Self;
    WPADCLStatus m_Ring[WPAD_MAX_CONTROLLERS][8] = {};
    bool m_Connected[WPAD_MAX_CONTROLLERS] = {};
    u32 m_Connects[WPAD_MAX_CONTROLLERS] = {};
};

// Synthetic SDL events.
void PushKey(SDL_Scancode key, bool down);
void PushWindowEvent(u8 event);
void PushMouseMotion(s32 x, s32 y);
void PushMouseButton(u8 button, bool down);
