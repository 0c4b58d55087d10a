// The window's parts, shared inside platformwindow: the live controllers
// (controllers.cpp); the recorder is the headless layer's script writer.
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

// The recorder is hostinput::ScriptWriter (inputscript.h).
using hostinput::ScriptWriter;

} // namespace hostwindow
