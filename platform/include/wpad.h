// Host layer of the remote-controller interface: the calls the system
// module's shut-down sequences make. Recording stand-ins until input lands.
#pragma once

#include "types.h"

enum : u32 { WPAD_MOTOR_STOP = 0, WPAD_MOTOR_RUMBLE = 1 };
enum : s32 { WPAD_MAX_CONTROLLERS = 4 };

void WPADControlMotor(s32 chan, u32 command);
void WPADDisconnect(s32 chan);
void WPADShutdown(void);
