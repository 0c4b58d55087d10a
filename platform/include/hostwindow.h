// Host window over SDL2 (target platformwindow, linked by torvik and its
// tests only): the shown image in a scaled window, the audio output on the
// sound card, the keyboard, mouse and game pads as the controllers. Nothing
// here runs headless: SDL starts only in HostWindowOpen.
#pragma once

#include "types.h"

#include <string>
#include <vector>

struct HostWindowOptions {
    // The keyboard, mouse and pads play the controllers (off while a script
    // plays them).
    bool liveInput = true;
    // When set, the live controllers are written here as a controller script.
    std::string record;
};

// Starts SDL's video, events and game controllers, opens the window at twice
// the shown image's height in the display aspect and installs the presenter (vi.h) and, with live input, the
// live controllers (wpad.h). False with the reason when there is no usable
// video device, when SDL's driver shows nothing to a person (offscreen or
// dummy, unless named in SDL_VIDEODRIVER), or the record file cannot be
// written. OpenGL drawn by the processor gives way to SDL's software
// renderer unless SDL_RENDER_DRIVER names one.
bool HostWindowOpen(const HostWindowOptions& options, std::string* why);
// Real-time audio on the sound card (32 kHz stereo S16); without a usable
// device, a warning and the 3 ms timer thread. True when the card plays.
bool HostWindowStartAudio(void);
// Closes the card (after the sound engine's shut-down) and leaves real time.
void HostWindowStopAudio(void);
// Closes everything HostWindowOpen started; the record file is completed.
// False when the record file could not be written whole.
bool HostWindowClose(std::string* why);
bool HostWindowIsOpen(void);
// The video driver and renderer in use, for a person to read.
std::string HostWindowDescription(void);
// Fields presented since the window opened; *seconds the time since.
u64 HostWindowFieldsShown(f64* seconds);
// The SDL_Window, for tests that resize it; null while closed.
void* HostWindowHandle(void);

// The window's opening size for a shown image of w x h: twice its size, or
// with a 16:9 display twice its height and 16:9 wide (the image is stretched
// to the display's aspect, as a television shows it).
void HostWindowOpeningSize(s32 w, s32 h, bool wide, s32 size[2]);
// Largest centred rectangle of the display aspect (4:3, or 16:9 when wide)
// inside an output of w x h: x, y, width, height.
void HostWindowLayout(s32 w, s32 h, bool wide, s32 rect[4]);
// Draws the current image as the next present would and reads the output
// back as RGB rows, without presenting.
bool HostWindowReadBack(std::vector<u8>* rgb, s32* width, s32* height);
