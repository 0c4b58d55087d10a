// Game manager: the settings of the race about to run or running.
// (Declarations the input layer uses.)
#pragma once

#include "types.h"

enum GameModeE : s32 {
    GAMEMODE_INVALID = -1,
    GAMEMODE_QUICKRACE = 0,
    GAMEMODE_SEASON = 1,
    GAMEMODE_CAREER = 2,
    GAMEMODE_DEMO = 3,
    GAMEMODE_SPEEDZONE = 5,
    GAMEMODE_PROLOGUE = 6,
    GAMEMODE_CHASE = 7,
    GAMEMODE_NOCONTACT = 8,
    GAMEMODE_MAX = 9,
};

enum PlayerIdE : s32 {
    PLAYER_ID_SHOWDOWN = -3,
    PLAYER_ID_INVALID = -2,
    PLAYER_ID_AICAR = -1,
    PLAYER_ID_ONE = 0,
    PLAYER_ID_TWO = 1,
    PLAYER_ID_THREE = 2,
    PLAYER_ID_FOUR = 3,
    MAX_PLAYERS = 4,
};

s32 GameGetNumPlayersLocal(void);
GameModeE GameGetGameMode(void);
bool GameIsOnline(void);
