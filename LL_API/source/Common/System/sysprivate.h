// State the portable and console halves of the system module share.
#pragma once

#include "System.h"

#include <atomic>

extern bool _Sys_ModuleActive;
extern u32 _Sys_MainThreadID;
extern std::atomic<bool> _Sys_ResetCheckEnable;
extern std::atomic<bool> _Sys_bDelayedReset;
extern std::atomic<bool> _Sys_bDelayedPower;
