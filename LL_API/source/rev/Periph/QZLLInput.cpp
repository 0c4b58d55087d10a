// Controller layer over the controller manager: connection and type per id,
// logical inputs as floats, pointer switching, motors, and the interface's
// pointer and disconnect settings.
#include "QZLLInput.h"
#include "InputMan/InputMan.h"
#include "Maths.h"
#include "Viewport.h"
#include "kpad.h"

#include <cmath>

namespace {
// Serves controller ids 0-7 from one shared input manager: 0-3 are remotes, 4-7 are wired pads,
// and id 8 is answered as id 4. Connection, type and value queries answer 0 or CT_INVALID until
// QZLLInit has run. A value read first settles the controller type, which then picks between raw
// pad data, a code table passed to the manager, or a calculation on acceleration. The motor calls
// use the same type lookup and share one flag per id.
const s32 RemoteIdToWPADChannelMap[4] = {0, 1, 2, 3};
} // namespace

u8 bIsInitialized = 0;
Zo::Input::InputMan sInputMan;
// Indexed by id 0-7. Start sets an entry and Stop clears it, so a motor already running is not
// commanded again and an idle one is not stopped.
u8 sbIsControllerRumbling[8] = {};
u8 sbDpdRequestedOn = 0;
QZLLDisconnectBehaviorState eDisconnectBehaviorState = DC_BEHAVIORSTATE_ONEPLAYERONLY;
f32 _fWaggleData[16];

namespace {

constexpr s8 kDebugId = 8;
constexpr s8 kForwardId = 4;

bool IsRemote(s8 id) {
    return id >= 0 && id < 4;
}
bool IsPad(s8 id) {
    return id >= 4 && id < 8;
}

// Does not check the id, so callers must already know it is 0-3; anything else would index past
// the map.
Zo::Input::Controller& Remote(s8 id) {
    return sInputMan.mController[RemoteIdToWPADChannelMap[id]];
}

// Tilt of a remote alone: its roll as a steering wheel, -1 to 1.
f32 Tilt(const WPADStatus& s) {
    f32 x = s.accX, y = s.accY, z = s.accZ;
    // The larger of x and z becomes the second argument, keeping the angle away from the case
    // where both arguments are near zero.
    s32 a = std::fabs(x) > std::fabs(z) ? MathArcTan2(y, x) : MathArcTan2(y, -z);
    // 2^24 units a turn; the top byte of an angle is ignored.
    a = s32(u32(a) << 8) >> 8;
    // After sign extension, 4194304 is a quarter turn and gives 90 degrees.
    f32 deg = f32(a) * 360.0f / 16777216.0f;
    // Moves the zero point by half a turn: 90 becomes -90 and returns -0.5, -90 becomes 90 and
    // returns 0.5, and -180 returns 0.
    f32 d = deg < 0.0f ? deg + 180.0f : deg - 180.0f;
    return d / 180.0f;
}

f32 Shake(const WPADStatus& s) {
    f32 x = s.accX, y = s.accY;
    // A shake needs one axis at 122.4 or more in either direction. The upper cut-off of 350
    // applies to positive readings only, so x = -400 still counts.
    if ((std::fabs(x) < 122.4f && std::fabs(y) < 122.4f) || x > 350.0f || y > 350.0f) return 0.0f;
    // The nearer y comes to 150, the more it outweighs x. With x = -200 and y = 30, w is 0.2 and m
    // is 0.8 * 200 + 0.2 * 30 = 166, which passes 115; the signed blend is -154, so the result is
    // -1.
    f32 w = std::fmin(std::fabs(y), 150.0f) / 150.0f;
    f32 m = (1.0f - w) * std::fabs(x) + w * std::fabs(y);
    if (m >= 115.0f) return (1.0f - w) * x + w * y > 0.0f ? 1.0f : -1.0f;
    return 0.0f;
}

// Sticks are divided by their nominal reach and not clamped: a stickX of 36 gives 0.5, and 80
// gives about 1.11. Buttons give exactly 0 or 1.
f32 PadValue(const PADStatus& p, s32 input) {
    auto bit = [&](u16 b) { return (p.button & b) ? 1.0f : 0.0f; };
    switch (input) {
    case 0:
        return f32(p.stickX) / 72.0f;
    case 1:
        return f32(p.stickY) / 72.0f;
    case 2:
        return f32(p.substickX) / 59.0f;
    case 3:
        return f32(p.substickY) / 59.0f;
    case 4:
        return bit(PAD_BUTTON_UP);
    case 5:
        // Up wins when both directions are held, so inputs 4 and 5 are never both 1; left wins
        // over right in the same way below.
        return (p.button & PAD_BUTTON_UP) ? 0.0f : bit(PAD_BUTTON_DOWN);
    case 6:
        return bit(PAD_BUTTON_LEFT);
    case 7:
        return (p.button & PAD_BUTTON_LEFT) ? 0.0f : bit(PAD_BUTTON_RIGHT);
    case 8:
        return bit(PAD_BUTTON_A);
    case 9:
        return bit(PAD_BUTTON_B);
    case 10:
        return bit(PAD_BUTTON_X);
    case 11:
        return bit(PAD_BUTTON_Y);
    case 12:
        return bit(PAD_TRIGGER_L);
    case 13:
        return bit(PAD_TRIGGER_R);
    case 14:
        return bit(PAD_TRIGGER_Z);
    case 15:
        return bit(PAD_BUTTON_START);
    default:
        return 0.0f;
    }
}

// Controller input codes of logical inputs 0-19 for the remote types, and
// 11-29 for the classic controller; 0 reads nothing.
const u32 kRemoteCodes[20] = {2009, 2011, 2008, 2010, 2014, 2015, 2016, 2017, 2013, 2012,
                              2018, 0,    0,    0,    0,    2002, 2003, 0,    0,    2005};
const u32 kNunchukCodes[5] = {2000, 2001, 2020, 2019}; // inputs 11-14
// Indexed by input minus 11: input 11 reads entry 0, code 2057, and input 29 reads entry 18, code
// 2052.
const u32 kClassicCodes[19] = {2057, 2058, 2059, 2060, 2043, 2045, 2042, 2044, 2050, 2051,
                               2048, 2049, 2053, 2054, 2056, 2055, 2047, 2046, 2052}; // inputs 11-29

} // namespace

void QZLLInit(Zo::Allocator::ICoreAllocator* allocator) {
    bIsInitialized = 1;
    sInputMan.Init(allocator);
    for (f32& f : _fWaggleData)
        f = -1.0f;
    // A flag left set from an earlier session would make the next start request do nothing.
    for (u8& r : sbIsControllerRumbling)
        r = 0;
    KPADInit();
}

void QZLLShutdown(void) {
    bIsInitialized = 0;
    sInputMan.Shutdown();
}

QZLLControllerPollInfoE QZLLInputPollControllers(void) {
    if (bIsInitialized) sInputMan.PollDevices();
    return CPI_NONE;
}

u32 QZLLInputGetNumControllers(void) {
    return 8;
}

u8 QZLLInputIsControllerConnected(s8 id) {
    if (!bIsInitialized) return 0;
    if (id == kDebugId) id = kForwardId;
    if (IsRemote(id)) return Remote(id).IsAvailable() ? 1 : 0;
    // Pad ids 4-7 use manager slots 0-3, the same controller objects the remotes use, so one slot
    // can answer for both a remote and a pad.
    if (IsPad(id)) return sInputMan.mController[id - 4].IsGCAvailable() ? 1 : 0;
    return 0;
}

QZLLControllerTypeE QZLLInputGetControllerType(s8 id) {
    if (!bIsInitialized) return CT_INVALID;
    if (id == kDebugId) id = kForwardId;
    if (IsRemote(id)) {
        u32 t = Remote(id).mControllerType;
        // Types 0-2 are cast straight across, so the manager's numbering and QZLLControllerTypeE
        // must stay in step.
        return t <= 2 ? QZLLControllerTypeE(t) : CT_INVALID;
    }
    if (IsPad(id)) return sInputMan.mController[id - 4].IsGCAvailable() ? CT_WIREDPAD : CT_INVALID;
    return CT_INVALID;
}

f32 QZLLGetInputValue(s8 iControllerID, s32 iInput) {
    if (!bIsInitialized) return 0.0f;
    if (iControllerID == kDebugId) {
        if (!QZLLInputIsControllerConnected(kForwardId)) return 0.0f;
        iControllerID = kForwardId;
    }
    QZLLControllerTypeE type = QZLLInputGetControllerType(iControllerID);
    // Negative inputs must be refused before the tables below are indexed; each branch checks its
    // own upper limit.
    if (type == CT_INVALID || iInput < 0) return 0.0f;
    if (type == CT_WIREDPAD) return PadValue(sInputMan.mController[iControllerID - 4].mGCPadData, iInput);
    const Zo::Input::Controller& c = Remote(iControllerID);
    if (type == CT_REMOTE_ONLY) {
        // Tilt and shake exist only for a remote on its own. With a nunchuk attached, inputs 17
        // and 18 reach zero codes in the table and return 0.
        if (iInput == 17) return Tilt(c.mStatusOut.core);
        if (iInput == 18) return Shake(c.mStatusOut.core);
    }
    if (type == CT_CLASSIC) {
        // With a classic controller attached, inputs 0-10 still come from the remote's own codes.
        if (iInput <= 10) return c.GetInputValue(kRemoteCodes[iInput], false);
        if (iInput <= 29) return c.GetInputValue(kClassicCodes[iInput - 11], false);
        return 0.0f;
    }
    if (iInput >= 20) return 0.0f;
    // Input 12 reads code 2001 here, while a remote alone finds a zero code for it and returns 0.
    if (type == CT_REMOTE_AND_NUNCHUK && iInput >= 11 && iInput <= 14)
        return c.GetInputValue(kNunchukCodes[iInput - 11], false);
    u32 code = kRemoteCodes[iInput];
    return code ? c.GetInputValue(code, false) : 0.0f;
}

void QZLLSetupDpdCoordinates(const VptViewportHdr_t* pViewportHdr) {
    if (!pViewportHdr) return;
    Zo::Input::DPDParameters p;
    // Scale and translation are both half the viewport: a width of 640 gives 320 for each, the
    // pair that takes -1 to 1 onto 0 to 640.
    p.mfDPDScaleX = p.mfDPDTranslationX = pViewportHdr->ScaleSizeX * 0.5f;
    p.mfDPDScaleY = p.mfDPDTranslationY = pViewportHdr->ScaleSizeY * 0.5f;
    sInputMan.SetDPDParameters(p);
}

// Only records the request; the pointers themselves are switched by the two functions for all
// controllers.
void QZLLInputRequestDpdOn(u8 on) {
    sbDpdRequestedOn = on;
}
u8 QZLLInputIsDpdRequestedOn(void) {
    return sbDpdRequestedOn;
}

void QZLLTurnOnDpdAllControllers(void) {
    for (s8 id = 0; id < 4; id++)
        if (QZLLInputIsControllerConnected(id)) sInputMan.TurnOnDPD(RemoteIdToWPADChannelMap[id]);
}

void QZLLTurnOffDpdAllControllers(void) {
    for (s8 id = 0; id < 4; id++)
        if (QZLLInputIsControllerConnected(id)) sInputMan.TurnOffDPD(RemoteIdToWPADChannelMap[id]);
}

u8 QZLLInputControllerHasValidDPD(s8 iControllerID) {
    if (!IsRemote(iControllerID)) return 0;
    s32 chan = RemoteIdToWPADChannelMap[iControllerID];
    return WPADIsDpdEnabled(chan) && Remote(iControllerID).mDPDNumPoints > 0 ? 1 : 0;
}

QZLLDisconnectBehaviorState QZLLGetDisconnectBehaviorState(void) {
    return eDisconnectBehaviorState;
}
void QZLLSetDisconnectBehaviorState(QZLLDisconnectBehaviorState state) {
    eDisconnectBehaviorState = state;
}

void QZLLRumbleControllerStart(s8 iControllerID, s32 intensity) {
    (void)intensity; // the motors are on or off
    // Id 8 becomes 4 only while that pad is connected; otherwise it stays 8 and the range check
    // drops it.
    if (iControllerID == kDebugId && QZLLInputIsControllerConnected(kForwardId)) iControllerID = kForwardId;
    if (iControllerID < 0 || iControllerID >= 8) return;
    QZLLControllerTypeE type = QZLLInputGetControllerType(iControllerID);
    u8& rumbling = sbIsControllerRumbling[iControllerID];
    if ((type == CT_REMOTE_ONLY || type == CT_REMOTE_AND_NUNCHUK) && !rumbling) {
        WPADControlMotor(RemoteIdToWPADChannelMap[iControllerID], WPAD_MOTOR_RUMBLE);
        rumbling = 1;
    } else if (type == CT_WIREDPAD && !rumbling) {
        PADControlMotor(iControllerID - 4, PAD_MOTOR_RUMBLE);
        rumbling = 1;
    }
}

void QZLLRumbleControllerStop(s8 iControllerID, u8 bHardStop) {
    if (iControllerID == kDebugId && QZLLInputIsControllerConnected(kForwardId)) iControllerID = kForwardId;
    if (iControllerID < 0 || iControllerID >= 8) return;
    u8& rumbling = sbIsControllerRumbling[iControllerID];
    if (!rumbling) return;
    if (IsRemote(iControllerID)) {
        QZLLControllerTypeE type = QZLLInputGetControllerType(iControllerID);
        // Start refuses a classic controller, but one may be attached while the remote's motor is
        // running, so Stop accepts that type too.
        if (type == CT_REMOTE_ONLY || type == CT_REMOTE_AND_NUNCHUK || type == CT_CLASSIC) {
            WPADControlMotor(RemoteIdToWPADChannelMap[iControllerID], WPAD_MOTOR_STOP);
            rumbling = 0;
        }
    } else if (QZLLInputGetControllerType(iControllerID) == CT_WIREDPAD) {
        // The hard stop matters only for wired pads; a remote gets the same stop command either
        // way.
        PADControlMotor(iControllerID - 4, bHardStop ? PAD_MOTOR_STOP_HARD : PAD_MOTOR_STOP);
        rumbling = 0;
    }
}
