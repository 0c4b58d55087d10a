// Host layer of the remote-controller library: connection, extension and
// pointer-mode callbacks, data formats, the automatic sampling ring, stick
// clamping, motors and disconnect, and the pairing calls. Headless, a script
// (format in platform/host/INPUT_SCRIPT.md) plays the remotes and pads one
// line per video field; the field step fills
// the sampling rings and delivers the callbacks with interrupts off.
#pragma once

#include "types.h"

#include <string>
#include <vector>

enum : u32 { WPAD_MOTOR_STOP = 0, WPAD_MOTOR_RUMBLE = 1 };
enum : s32 { WPAD_MAX_CONTROLLERS = 4, WPAD_MAX_DPD_OBJECTS = 4 };

// Library status (WPADGetStatus).
enum : s32 { WPAD_STATE_DISABLED = 0, WPAD_STATE_SETUP = 3 };

// Callback results and status errors.
enum : s32 {
    WPAD_ERR_NONE = 0,
    WPAD_ERR_NO_CONTROLLER = -1,
    WPAD_ERR_BUSY = -2,
    WPAD_ERR_TRANSFER = -3,
};

// Connection reasons passed to the connect callback.
enum : s32 { WPAD_CONNECT = 0, WPAD_DISCONNECT = -1 };

// Device codes of the status `dev` field and of the extension callback.
enum : s32 {
    WPAD_DEV_CORE = 0,
    WPAD_DEV_FREESTYLE = 1,
    WPAD_DEV_CLASSIC = 2,
    WPAD_DEV_NOT_SUPPORTED = 251,
    WPAD_DEV_FUTURE = 252,
    WPAD_DEV_NOT_FOUND = 253,
    WPAD_DEV_INITIALIZING = 255,
};

// Data formats: buttons, accelerometer and pointer of the remote alone, with
// the nunchuk, with the classic controller.
enum : u32 { WPAD_FMT_CORE_ACC_DPD = 2, WPAD_FMT_FREESTYLE_ACC_DPD = 5, WPAD_FMT_CLASSIC_ACC_DPD = 8 };

// Pointer commands.
enum : u32 { WPAD_DPD_OFF = 0, WPAD_DPD_STANDARD = 1, WPAD_DPD_EXPANDED = 3 };

// Stick clamp types: 2 with a dead zone, 3 without.
enum : u32 { WPAD_STICK_CLAMP_WITH_DEAD_ZONE = 2, WPAD_STICK_CLAMP_NO_DEAD_ZONE = 3 };

// Remote buttons.
enum : u16 {
    WPAD_BUTTON_LEFT = 0x0001,
    WPAD_BUTTON_RIGHT = 0x0002,
    WPAD_BUTTON_DOWN = 0x0004,
    WPAD_BUTTON_UP = 0x0008,
    WPAD_BUTTON_PLUS = 0x0010,
    WPAD_BUTTON_2 = 0x0100,
    WPAD_BUTTON_1 = 0x0200,
    WPAD_BUTTON_B = 0x0400,
    WPAD_BUTTON_A = 0x0800,
    WPAD_BUTTON_MINUS = 0x1000,
    WPAD_BUTTON_Z = 0x2000,
    WPAD_BUTTON_C = 0x4000,
    WPAD_BUTTON_HOME = 0x8000,
};

// Classic controller buttons.
enum : u16 {
    WPAD_CL_BUTTON_UP = 0x0001,
    WPAD_CL_BUTTON_LEFT = 0x0002,
    WPAD_CL_TRIGGER_ZR = 0x0004,
    WPAD_CL_BUTTON_X = 0x0008,
    WPAD_CL_BUTTON_A = 0x0010,
    WPAD_CL_BUTTON_Y = 0x0020,
    WPAD_CL_BUTTON_B = 0x0040,
    WPAD_CL_TRIGGER_ZL = 0x0080,
    WPAD_CL_TRIGGER_R = 0x0200,
    WPAD_CL_BUTTON_PLUS = 0x0400,
    WPAD_CL_BUTTON_HOME = 0x0800,
    WPAD_CL_BUTTON_MINUS = 0x1000,
    WPAD_CL_TRIGGER_L = 0x2000,
    WPAD_CL_BUTTON_DOWN = 0x4000,
    WPAD_CL_BUTTON_RIGHT = 0x8000,
};

// One pointer point: sensor pixels (x 0-1023, y 0-767) and size; size 0 is
// no point.
struct DPDObject {
    s16 x;
    s16 y;
    u16 size;
    u8 traceId;
};

// The three status layouts, each extending the one before. On the host they
// are in-memory records: the ring holds entries of the layout of the data
// format in force, back to back.
struct WPADStatus {
    u16 button;
    s16 accX, accY, accZ;
    DPDObject obj[WPAD_MAX_DPD_OBJECTS];
    u8 dev;
    s8 err;
};
struct WPADFSStatus : WPADStatus {
    s16 fsAccX, fsAccY, fsAccZ;
    s8 fsStickX, fsStickY;
};
struct WPADCLStatus : WPADStatus {
    u16 clButton;
    s16 clLStickX, clLStickY, clRStickX, clRStickY;
    u8 clTriggerL, clTriggerR;
};

// Sizes of the layouts and of a ring entry that holds any of them.
constexpr u32 WPAD_STATUS_SIZE_CORE = sizeof(WPADStatus);
constexpr u32 WPAD_STATUS_SIZE_FS = sizeof(WPADFSStatus);
constexpr u32 WPAD_STATUS_SIZE_CL = sizeof(WPADCLStatus);
constexpr u32 WPAD_STATUS_RING_ENTRY_SIZE =
    WPAD_STATUS_SIZE_CL > WPAD_STATUS_SIZE_FS ? WPAD_STATUS_SIZE_CL : WPAD_STATUS_SIZE_FS;
// Statuses in a sampling ring.
constexpr u32 WPAD_SAMPLING_RING_LENGTH = 120;

// Gravity unit: counts per g on each axis (the host's own scale).
struct WPADAcc {
    s16 x, y, z;
};
constexpr s16 WPAD_HOST_GRAVITY_UNIT = 100;

typedef void (*WPADCallback)(s32 chan, s32 result);
typedef void (*WPADExtensionCallback)(s32 chan, s32 result);
typedef void (*WPADConnectCallback)(s32 chan, s32 reason);
typedef void (*WPADSyncDeviceCallback)(s32 result, s32 num);
typedef void (*WPADSimpleSyncCallback)(s32 result, s32 num);
typedef void (*WPADClearDeviceCallback)(s32 result);
typedef void* (*WPADAlloc)(u32 size);
typedef u8 (*WPADFree)(void* ptr);

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
void WPADInit(void);
void WPADShutdown(void);
s32 WPADGetStatus(void);

WPADConnectCallback WPADSetConnectCallback(s32 chan, WPADConnectCallback cb);
WPADExtensionCallback WPADSetExtensionCallback(s32 chan, WPADExtensionCallback cb);
WPADSyncDeviceCallback WPADSetSyncDeviceCallback(WPADSyncDeviceCallback cb);
WPADSimpleSyncCallback WPADSetSimpleSyncCallback(WPADSimpleSyncCallback cb);
WPADClearDeviceCallback WPADSetClearDeviceCallback(WPADClearDeviceCallback cb);
bool WPADStartSyncDevice(void);
bool WPADStartSimpleSync(void);
bool WPADStartClearDevice(void);

void WPADGetAddress(s32 chan, u8* addr); // 6 bytes
// WPAD_ERR_NONE with the device code of a connected remote (its extension),
// WPAD_ERR_NO_CONTROLLER otherwise.
s32 WPADProbe(s32 chan, u32* type);
// Starts a pointer command; its callback (may be null) comes at a later field
// step with 0, -1 (no remote) or -2 (not taken). Returns 0 when started.
s32 WPADControlDpd(s32 chan, u32 command, WPADCallback cb);
bool WPADIsDpdEnabled(s32 chan);
s32 WPADSetDataFormat(s32 chan, u32 format);
u32 WPADGetDataFormat(s32 chan);
void WPADSetAutoSamplingBuf(s32 chan, void* buf, u32 length);
u32 WPADGetLatestIndexInBuf(s32 chan);
void WPADGetAccGravityUnit(s32 chan, u32 type, WPADAcc* acc); // type 0 remote, 1 nunchuk
u8 WPADGetSensorBarPosition(void);                            // 1: above the screen
// Clamps the extension's sticks of a status of the given device layout.
void WPADClampStick(s32 chan, WPADStatus* status, u32 clampType);

void WPADControlMotor(s32 chan, u32 command);
void WPADDisconnect(s32 chan);

// Remote speakers. The host has none: each call is recorded in the call log
// (hostlog.h) and the speaker is never ready, so nothing is ever sent.
bool WPADCanSendStreamData(s32 chan);                           // false
s32 WPADSendStreamData(s32 chan, const void* data, u16 length); // WPAD_ERR_BUSY

// ---------------------------------------------------------------- host only
namespace hostinput {
struct Line;
}
// Loads a controller script; on a bad script nothing changes and `error` says
// "NAME:LINE: reason". The text form serves tests and the fuzz target.
bool WPADHostLoadScript(const char* path, std::string* error);
bool WPADHostSetScript(const std::string& text, const char* name, std::string* error);
// Drops the script and every controller: the state at start-up.
void WPADHostReset(void);
// One field of the script: applies its line, delivers the pending callbacks
// and fills the sampling rings. Called by the video field step.
void WPADHostStepField(u32 field);
// Fields stepped since the script was set.
u32 WPADHostGetField(void);
// Whether every line of the script has been played (false with none, or live).
bool WPADHostScriptPlayed(void);
// The fields the script's lines last, repeats counted (0: no lines).
u64 WPADHostScriptFields(void);

// Where a remote aims on the picture and the sensor points it sees there, by
// the controller manager's sensor-bar tuning (the bar above or below the
// screen): (u, v) are fractions of the picture (0..1, y down); the points
// lie 200 sensor pixels apart and level. The window aims the mouse this
// way, and the remote reads (`KPADRead`) answer the same spot.
void WPADHostAimPoints(f32 u, f32 v, bool barAbove, DPDObject out[2]);
void WPADHostAimOfPoints(f32 midX, f32 midY, bool barAbove, f32* u, f32* v);

// Motor commands of remotes and pads, with the field in which they came.
struct WPADHostMotorCommand {
    u32 field;
    bool pad; // false: remote channel, true: pad port
    s32 chan;
    u32 command;
};
std::vector<WPADHostMotorCommand> WPADHostMotorLog(void);
void WPADHostClearMotorLog(void);
// A hook told of every motor command as it is made (the window's rumble);
// null: none.
void WPADHostSetMotorHook(void (*hook)(const WPADHostMotorCommand& command));

// Live controllers (the window's keyboard, mouse and pads) in place of the
// script. While live, each field step plays the line last given: its events
// once, its state on every field until the next line.
void WPADHostSetLive(bool live);
void WPADHostSetLiveLine(const hostinput::Line& line);
// A filter shown every field's line before it plays (script, live or, past
// the script's end, the state held), with this field's events only; what it
// leaves is what plays. A test's hands and a recorder; null: none. It runs
// with interrupts off and must not call back into the library.
void WPADHostSetLineFilter(void (*filter)(u32 field, hostinput::Line* line));
