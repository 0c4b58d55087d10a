// Career manager: the player's career car per series.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

s32 CareerMgrGetPlayerCarId(SeriesE eSeries);
