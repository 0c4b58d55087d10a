// AI drivers' respect ratings toward the players.
#pragma once

#include "types.h"

struct CarT;

bool AIRPIsEnabled(void);
// Average change of the drivers' ratings toward a local player since the last stored ones.
f32 AIRPGetAverageRatingChange(s32 player);
// The AI drivers' average respect toward a local player.
f32 AIRPGetAverageRespect(s32 player);
// The respect rating of one car toward another.
s32 AIRPGetRating(CarT* car, CarT* toward);
