// Championship mode: the module state the race settings read.
#pragma once

#include "types.h"

s32 ChampionshipGetRivalTeam(void);
