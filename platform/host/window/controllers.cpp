// The live controllers: keyboard, mouse and game pads read as classic
// controllers on the remote channels, one resolved line per field.
#include "window.h"

#include <atomic>
#include <cmath>
#include <set>

namespace hostwindow {
namespace {

// Keys by position (scancode), so the layout of the keyboard does not move
// them.
struct KeyMap {
    SDL_Scancode key;
    u16 button;
};
// S and D set the digital trigger bits here; ControllersField adds the analogue values to match.
const KeyMap kKeys[] = {
    {SDL_SCANCODE_LEFT, WPAD_CL_BUTTON_LEFT},   {SDL_SCANCODE_RIGHT, WPAD_CL_BUTTON_RIGHT},
    {SDL_SCANCODE_UP, WPAD_CL_BUTTON_UP},       {SDL_SCANCODE_DOWN, WPAD_CL_BUTTON_DOWN},
    {SDL_SCANCODE_X, WPAD_CL_BUTTON_A},         {SDL_SCANCODE_Z, WPAD_CL_BUTTON_Y},
    {SDL_SCANCODE_C, WPAD_CL_BUTTON_B},         {SDL_SCANCODE_A, WPAD_CL_BUTTON_X},
    {SDL_SCANCODE_S, WPAD_CL_TRIGGER_R},        {SDL_SCANCODE_D, WPAD_CL_TRIGGER_L},
    {SDL_SCANCODE_Q, WPAD_CL_TRIGGER_ZL},       {SDL_SCANCODE_E, WPAD_CL_TRIGGER_ZR},
    {SDL_SCANCODE_RETURN, WPAD_CL_BUTTON_PLUS}, {SDL_SCANCODE_BACKSPACE, WPAD_CL_BUTTON_MINUS},
    {SDL_SCANCODE_ESCAPE, WPAD_CL_BUTTON_HOME},
};

struct PadMap {
    SDL_GameControllerButton button;
    u16 classic;
};
// Used twice: ReadPad polls these buttons for their present state, and ControllersEvent looks up
// presses to catch taps. L and R are absent because ReadPad takes them from the trigger axes.
const PadMap kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, WPAD_CL_BUTTON_A},
    {SDL_CONTROLLER_BUTTON_B, WPAD_CL_BUTTON_B},
    {SDL_CONTROLLER_BUTTON_X, WPAD_CL_BUTTON_X},
    {SDL_CONTROLLER_BUTTON_Y, WPAD_CL_BUTTON_Y},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, WPAD_CL_TRIGGER_ZL},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, WPAD_CL_TRIGGER_ZR},
    {SDL_CONTROLLER_BUTTON_BACK, WPAD_CL_BUTTON_MINUS},
    {SDL_CONTROLLER_BUTTON_START, WPAD_CL_BUTTON_PLUS},
    {SDL_CONTROLLER_BUTTON_GUIDE, WPAD_CL_BUTTON_HOME},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, WPAD_CL_BUTTON_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, WPAD_CL_BUTTON_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, WPAD_CL_BUTTON_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, WPAD_CL_BUTTON_RIGHT},
};

// The classic stick's full deflection: the layer's clamp caps it at 322
// (248 past the dead zone), so a pad at full reads +-1.
constexpr s32 kStickFull = 322;

// A null controller marks a free channel. The id is SDL's instance id, which stays with a pad
// while it is plugged in and matches later events to it.
struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
};

struct State {
    bool open = false;
    bool focused = true;
    std::set<SDL_Scancode> held;
    // Presses since the last field: a tap that goes down and up while the
    // game is busy with one field still shows down for the next one.
    std::set<SDL_Scancode> tapped;
    bool mouseLeft = false, mouseRight = false;
    bool mouseLeftTapped = false, mouseRightTapped = false;
    // Classic button bits by channel, gathered from press events and cleared once ControllersField
    // has used them.
    u16 padTapped[WPAD_MAX_CONTROLLERS] = {};
    bool pointerOver = false;
    f32 pointerU = 0, pointerV = 0;
    Pad pad[WPAD_MAX_CONTROLLERS];        // by channel; channel 0 shares with the keyboard
    bool announced[WPAD_MAX_CONTROLLERS]; // connected as the layer last heard
    // The last motor command for each channel, kept apart from motorApplied so that storing a
    // command makes no SDL call. Atomic, so the store may come from another thread than
    // ControllersApplyMotors.
    std::atomic<u32> motor[WPAD_MAX_CONTROLLERS];
    u32 motorApplied[WPAD_MAX_CONTROLLERS];
};

State& S() {
    static State s;
    return s;
}

s16 Stick(Sint16 v) {
    // Computed in 32 bits, as the product does not fit in 16: 16384 gives 161, and both 32767 and
    // -32768 end at full deflection.
    s32 s = s32(v) * kStickFull / 32767;
    return s16(s > kStickFull ? kStickFull : s < -kStickFull ? -kStickFull : s);
}

u8 Trigger(Sint16 v) {
    return u8(v <= 0 ? 0 : s32(v) * 255 / 32767);
}

// The further deflected of two sticks.
void Further(s16* into, const s16* other) {
    // Squared lengths are enough for comparing and need no root. On a tie the stick already in the
    // sample stays.
    s32 a = s32(into[0]) * into[0] + s32(into[1]) * into[1];
    s32 b = s32(other[0]) * other[0] + s32(other[1]) * other[1];
    if (b > a) into[0] = other[0], into[1] = other[1];
}

void ReadPad(SDL_GameController* pad, hostinput::RemoteSample* s) {
    for (const PadMap& m : kPadButtons)
        if (SDL_GameControllerGetButton(pad, m.button)) s->clButton |= m.classic;
    // SDL's vertical axes grow downwards and the classic stick's upwards, hence the minus sign on
    // Y.
    s16 left[2] = {Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX)),
                   s16(-Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY)))};
    s16 right[2] = {Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX)),
                    s16(-Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY)))};
    Further(s->clLStick, left);
    Further(s->clRStick, right);
    const SDL_GameControllerAxis axes[2] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                                            SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    const u16 digital[2] = {WPAD_CL_TRIGGER_L, WPAD_CL_TRIGGER_R};
    for (s32 i = 0; i < 2; i++) {
        u8 t = Trigger(SDL_GameControllerGetAxis(pad, axes[i]));
        if (t > s->clTrigger[i]) s->clTrigger[i] = t;
        // The axis has to reach 16448 of 32767 before the scaled value is 128 and the digital bit
        // is set.
        if (t > 127) s->clButton |= digital[i]; // digital past half
    }
}

// Leaves announced alone, so the next ControllersField sees the pad gone and reports the
// disconnect on channels other than 0.
void ClosePad(s32 chan) {
    Pad& p = S().pad[chan];
    if (p.controller) SDL_GameControllerClose(p.controller);
    p = Pad();
}

} // namespace

void ControllersOpen() {
    State& s = S();
    // Drops pads and input left from an earlier opening. It has to come first, because it also
    // sets open to false.
    ControllersClose();
    s.open = true;
    for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++) {
        // Forgetting what was announced makes the first field report each present channel as
        // connected again.
        s.announced[i] = false;
        s.motor[i] = WPAD_MOTOR_STOP;
        s.motorApplied[i] = WPAD_MOTOR_STOP;
    }
}

void ControllersClose() {
    State& s = S();
    for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++)
        ClosePad(i);
    // Clears keys, buttons and taps, and leaves focus on for the next opening.
    ControllersSetFocus(true);
    s.pointerOver = false;
    s.open = false;
}

// Input is cleared on gaining focus as well as on losing it. A key released while another window
// has focus sends no key-up here and would otherwise stay held.
void ControllersSetFocus(bool focused) {
    State& s = S();
    s.focused = focused;
    s.held.clear();
    s.tapped.clear();
    s.mouseLeft = s.mouseRight = false;
    s.mouseLeftTapped = s.mouseRightTapped = false;
    for (u16& t : s.padTapped)
        t = 0;
}

void ControllersSetPointer(bool over, f32 u, f32 v) {
    State& s = S();
    s.pointerOver = over;
    s.pointerU = u;
    s.pointerV = v;
}

void ControllersEvent(const SDL_Event& e) {
    State& s = S();
    // Without focus nothing is pressed; plugging in and out still counts.
    bool input = e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN;
    // Releases are not stopped here, so they are still taken without focus.
    if (input && !s.focused) return;
    switch (e.type) {
    case SDL_KEYDOWN:
        // Auto-repeat is no new press: a key held across a change of focus counts only once it is
        // pressed again.
        if (!e.key.repeat) {
            s.held.insert(e.key.keysym.scancode);
            s.tapped.insert(e.key.keysym.scancode);
        }
        break;
    case SDL_KEYUP:
        // The key stays in tapped, so a press and release between two fields still reaches the
        // next one.
        s.held.erase(e.key.keysym.scancode);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) s.mouseLeft = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_RIGHT) s.mouseRight = e.type == SDL_MOUSEBUTTONDOWN;
        // A release adds nothing here and leaves an earlier tap in place until the field takes it.
        s.mouseLeftTapped |= s.mouseLeft;
        s.mouseRightTapped |= s.mouseRight;
        break;
    // Only the press is needed: ReadPad polls held buttons, so this just keeps taps shorter than a
    // field.
    case SDL_CONTROLLERBUTTONDOWN:
        for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++) {
            if (!s.pad[chan].controller || s.pad[chan].id != e.cbutton.which) continue;
            for (const PadMap& m : kPadButtons)
                if (m.button == e.cbutton.button) s.padTapped[chan] |= m.classic;
        }
        break;
    case SDL_CONTROLLERDEVICEADDED: {
        // For an added device SDL gives a device index, which shifts as pads come and go; it is
        // turned into the instance id. The removed event below carries the instance id already.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);
        for (const Pad& p : s.pad)
            if (p.controller && p.id == id) return; // already ours
        // The lowest free channel is taken, so the first pad joins the keyboard on channel 0 and a
        // pulled pad's place is filled again.
        for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++) {
            if (s.pad[chan].controller) continue;
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) return;
            s.pad[chan] = {c, id};
            // A newly opened pad is still, so a rumble already wanted on this channel is sent at
            // the next ControllersApplyMotors.
            s.motorApplied[chan] = WPAD_MOTOR_STOP;
            return;
        }
        break; // a fifth pad has no channel
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++)
            if (s.pad[chan].controller && s.pad[chan].id == e.cdevice.which) ClosePad(chan);
        break;
    default:
        break;
    }
}

// To be called once per field, since it uses up the taps and the connection changes as it builds
// the line.
void ControllersField(hostinput::Line* line) {
    State& s = S();
    *line = hostinput::Line();
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++) {
        hostinput::RemoteLine& r = line->remote[chan];
        hostinput::RemoteSample sample;
        // Channel 0 is always there (the keyboard); the others while their
        // pad is plugged in.
        bool present = chan == 0 || s.pad[chan].controller;
        // Only changes are reported. A pad pulled and replaced between two fields finds its
        // channel still announced and gives neither key.
        if (present && !s.announced[chan]) {
            r.connect = true;
            r.hasExt = true;
            r.ext = WPAD_DEV_CLASSIC;
        } else if (!present && s.announced[chan]) {
            r.disconnect = true;
        }
        s.announced[chan] = present;
        // Pads are polled, so focus has to be checked here too; without it the channel still sends
        // a sample, with no pad input in it.
        if (s.pad[chan].controller && s.focused) ReadPad(s.pad[chan].controller, &sample);
        sample.clButton |= s.padTapped[chan];
        s.padTapped[chan] = 0;
        if (chan == 0) {
            u16 keys = 0;
            for (const KeyMap& k : kKeys)
                if (s.held.count(k.key) || s.tapped.count(k.key)) keys |= k.button;
            // Cleared only after the whole key table has been looked up, so every key tapped since
            // the last field counts once.
            s.tapped.clear();
            sample.clButton |= keys;
            // The keyboard's triggers press all the way.
            if (keys & WPAD_CL_TRIGGER_L) sample.clTrigger[0] = 255;
            if (keys & WPAD_CL_TRIGGER_R) sample.clTrigger[1] = 255;
            if (s.mouseLeft || s.mouseLeftTapped) sample.button |= WPAD_BUTTON_A;
            if (s.mouseRight || s.mouseRightTapped) sample.button |= WPAD_BUTTON_B;
            s.mouseLeftTapped = s.mouseRightTapped = false;
            if (s.pointerOver && s.focused)
                WPADHostAimPoints(s.pointerU, s.pointerV, WPADGetSensorBarPosition() == 1, sample.obj);
        }
        // Every channel gets one sample, present or not.
        r.samples.push_back(sample);
    }
}

void ControllersMotor(const WPADHostMotorCommand& command) {
    // Commands with pad set or a channel out of range are dropped. Of several commands between two
    // applications, the last one wins.
    if (command.pad || command.chan < 0 || command.chan >= WPAD_MAX_CONTROLLERS) return;
    S().motor[command.chan] = command.command;
}

void ControllersApplyMotors() {
    State& s = S();
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++) {
        u32 want = s.motor[chan].load();
        // A command for a channel without a pad is not marked as applied, so it stays due until a
        // pad is plugged in.
        if (want == s.motorApplied[chan] || !s.pad[chan].controller) continue;
        s.motorApplied[chan] = want;
        bool on = want == WPAD_MOTOR_RUMBLE;
        // A long rumble, stopped by the game's next command.
        SDL_GameControllerRumble(s.pad[chan].controller, on ? 0xFFFF : 0, on ? 0xFFFF : 0, on ? 60000 : 0);
    }
}

} // namespace hostwindow
