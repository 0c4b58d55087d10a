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
    bool power = false; // event: the console's power button is pressed
    RemoteLine remote[WPAD_MAX_CONTROLLERS];
    PadLine pad[PAD_MAX_CONTROLLERS];
};

// Writes each field's line as a controller script (--input-record): only
// what changed since the line before (the script keeps state), identical
// lines as `*N`.
class ScriptWriter {
  public:
    // Text of one field's line against the state written so far.
    std::string FieldText(const Line& line);
    // Adds a field; completed lines go to out.
    void Field(const Line& line, std::string* out);
    // The pending line, with its repeat count.
    void Finish(std::string* out);

  private:
    RemoteSample m_State[WPAD_MAX_CONTROLLERS];
    std::string m_Pending;
    u32 m_Repeat = 0;
};

// Parses a whole script; false with "NAME:LINE: reason" on the first fault.
bool ParseScript(const std::string& text, const char* name, std::vector<Line>* lines, std::string* error);

} // namespace hostinput
