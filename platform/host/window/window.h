// The window's parts, shared inside platformwindow: the live controllers
// (controllers.cpp) and the controller-script writer (record.cpp).
#pragma once

#include "../inputscript.h"
#include "wpad.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace hostwindow {

// ---------------------------------------------------------------- controllers
// Remote 0 is a classic controller fed by the keyboard, the mouse (its
// pointer) and the first pad; pads 2-4 are classic controllers on channels
// 1-3. Events come from the window's poll, on the main thread.
void ControllersOpen();
void ControllersClose();
void ControllersEvent(const SDL_Event& event);
// Focus lost: nothing stays held and nothing is read until it comes back.
void ControllersSetFocus(bool focused);
// The cursor over the image, as fractions of its width and height; off the
// image, none.
void ControllersSetPointer(bool over, f32 u, f32 v);
// This field's line: connections made or lost since the last field, then
// every remote's state.
void ControllersField(hostinput::Line* line);
// Motor commands (any thread) and their rumble (main thread, at the poll).
void ControllersMotor(const WPADHostMotorCommand& command);
void ControllersApplyMotors();

// Sensor-bar points whose midpoint puts the controller manager's pointer at
// (u, v) of the image, for the bar below or above the screen.
void PointerPoints(f32 u, f32 v, bool barAbove, DPDObject out[2]);

// ---------------------------------------------------------------- recording
// Writes each field's line as a controller script: only what changed since
// the line before (the script keeps state), identical lines as `*N`.
class ScriptWriter {
  public:
    // Text of one field's line against the state written so far.
    std::string FieldText(const hostinput::Line& line);
    // Adds a field; completed lines go to out.
    void Field(const hostinput::Line& line, std::string* out);
    // The pending line, with its repeat count.
    void Finish(std::string* out);

  private:
    hostinput::RemoteSample m_State[WPAD_MAX_CONTROLLERS];
    std::string m_Pending;
    u32 m_Repeat = 0;
};

} // namespace hostwindow
