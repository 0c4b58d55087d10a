// Host layer of the older wired pads: read, clamp, reset, motor and
// recalibration. Headless, the controller script (wpad.h) plays the pads.
#pragma once

#include "types.h"

enum : u32 {
    PAD_CHAN0_BIT = 0x80000000,
    PAD_CHAN1_BIT = 0x40000000,
    PAD_CHAN2_BIT = 0x20000000,
    PAD_CHAN3_BIT = 0x10000000,
};
enum : s32 { PAD_MAX_CONTROLLERS = 4 };

enum : s8 {
    PAD_ERR_NONE = 0,
    PAD_ERR_NO_CONTROLLER = -1,
    PAD_ERR_NOT_READY = -2,
    PAD_ERR_TRANSFER = -3,
};

enum : u32 { PAD_MOTOR_STOP = 0, PAD_MOTOR_RUMBLE = 1, PAD_MOTOR_STOP_HARD = 2 };

enum : u16 {
    PAD_BUTTON_LEFT = 0x0001,
    PAD_BUTTON_RIGHT = 0x0002,
    PAD_BUTTON_DOWN = 0x0004,
    PAD_BUTTON_UP = 0x0008,
    PAD_TRIGGER_Z = 0x0010,
    PAD_TRIGGER_R = 0x0020,
    PAD_TRIGGER_L = 0x0040,
    PAD_BUTTON_A = 0x0100,
    PAD_BUTTON_B = 0x0200,
    PAD_BUTTON_X = 0x0400,
    PAD_BUTTON_Y = 0x0800,
    PAD_BUTTON_START = 0x1000,
};

// A pad's status: an in-memory record on the host.
struct PADStatus {
    u16 button;
    s8 stickX, stickY;
    s8 substickX, substickY;
    u8 triggerLeft, triggerRight;
    u8 analogA, analogB;
    s8 err;
};
constexpr u32 PAD_STATUS_SIZE = sizeof(PADStatus);

// Stick ranges PADClamp keeps to (the host's own).
constexpr s8 PAD_HOST_STICK_MAX = 72;
constexpr s8 PAD_HOST_SUBSTICK_MAX = 59;

bool PADInit(void);
u32 PADRead(PADStatus* status); // four entries
void PADClamp(PADStatus* status);
bool PADReset(u32 mask);
void PADControlMotor(s32 chan, u32 command);
bool PADRecalibrate(u32 mask);
