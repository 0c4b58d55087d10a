// Player slots, driver bindings in the race-entry table, and the demo timer.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

enum : u32 { PLAYER_NAME_SIZE = 16 };

struct PlayerInfoMapT {
    s32 iLocalPlayerID; // PLAYER_ID_INVALID when free
    char strProfileName[PLAYER_NAME_SIZE];
    s8 iMachineID;
};

extern PlayerInfoMapT _Player_aPlayerInfoMaps[MAX_PLAYERS];
extern u32 _Player_uNumAssigned;
extern bool _Player_bInit;
extern u32 _DemoTimer_uTimerStart;

// Widths of the driver table's name columns, terminator included.
enum : u32 {
    DRIVER_FIRSTNAME_SIZE = 16,
    DRIVER_LASTNAME_SIZE = 16,
};

void PlayerStartup(void);
void PlayerShutdown(void);
void PlayerAssign(s32 iSlot, s32 iLocalID, const char* strName);
bool PlayerIsActive(s32 iLocalID);
s32 PlayerGetDriverId(PlayerIdE ePlayer);
s32 PlayerGetCarId(PlayerIdE ePlayer);

void DriverSelect(s32 iPlayerIndex, s32 iCarID, s32 iSkinID);
void DriverRequest(s32 iPlayerIndex, s32 iCarID, s32 iSkinID);
// Buffers of DRIVER_FIRSTNAME_SIZE and DRIVER_LASTNAME_SIZE bytes.
void DriverGetName(s32 iDriverId, char* strFirstName, char* strLastName);
s32 DriverGetId(s32 iCarId);

void DemoTimerReset(void);
