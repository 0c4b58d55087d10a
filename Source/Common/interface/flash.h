// The front end's interface host. (Declarations the input layer uses.)
#pragma once

#include "types.h"

void FlashAddUserInput(u32 channel, u32 msg, f32 value);
void FlashDoPauseLogic(s32 player);
u8 FlashIsRaceWeekend(void);
u8 FlashIsStarted(void);
void FlashShowControllerDisconnectPopup(s32 port);
// Per local player, completes or forgets a registered respect event.
void RespectPortraitProcess(void);
// One movie-runtime frame of the given milliseconds.
void FlashProcess(u32 milliseconds);
void FlashResetAllTimedInputs(void);
// Every controller drives the interface again.
void FlashClearExclusiveChannel(void);

// The interface's modes, one runtime start each.
enum FlashModeE {
    FLASH_MODE_BOOT = 0,
    FLASH_MODE_LOAD_STARTUP = 1,
    FLASH_MODE_LOAD_FRONTEND = 2,
    FLASH_MODE_FRONTEND = 3,
    FLASH_MODE_INGAME = 4
};

// Set to run a UI garbage collection at the next front-end frame.
extern u8 g_Flash_TriggerGarbageCollect;
