// The controller script: one line per video field, parsed whole before a run
// into resolved per-field states, so playback never meets a bad line.
#pragma once

#include "pad.h"
#include "wpad.h"

#include <string>
#include <vector>

namespace hostinput {

// One remote sample: the remote and whichever extension it carries.
struct RemoteSample {
    u16 button = 0;
    s16 acc[3] = {0, 0, 0};
    DPDObject obj[WPAD_MAX_DPD_OBJECTS] = {};
    s16 fsAcc[3] = {0, 0, 0};
    s8 fsStick[2] = {0, 0};
    u16 clButton = 0;
    s16 clLStick[2] = {0, 0};
    s16 clRStick[2] = {0, 0};
    u8 clTrigger[2] = {0, 0};
};

struct RemoteLine {
    bool connect = false;
    bool disconnect = false;
    bool hasExt = false;
    s32 ext = 0;
    bool hasErr = false;
    s8 err = 0;
    s32 dpdBusy = 0;                   // pointer commands to answer with -2 from now
    std::vector<RemoteSample> samples; // this field's samples, oldest first
};

struct PadLine {
    bool present = false;
    PADStatus status = {};
};

struct Line {
    u32 lineNo = 0;
    u32 repeat = 1;
    s32 sensorBar = -1; // -1 unchanged, 0 below, 1 above
    RemoteLine remote[WPAD_MAX_CONTROLLERS];
    PadLine pad[PAD_MAX_CONTROLLERS];
};

// Parses a whole script; false with "NAME:LINE: reason" on the first fault.
bool ParseScript(const std::string& text, const char* name, std::vector<Line>* lines, std::string* error);

} // namespace hostinput
