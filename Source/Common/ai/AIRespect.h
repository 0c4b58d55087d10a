// AI drivers' respect ratings toward the players.
#pragma once

#include "types.h"

struct Car_t;

bool AIRPIsEnabled(void);
// Respect ratings adjusted when one car passes another.
void AIRPProcessPassEvent(Car_t* passer, Car_t* passed, f32 passStartTime);
// Average change of the drivers' ratings toward a local player since the last stored ones.
f32 AIRPGetAverageRatingChange(s32 player);
// The AI drivers' average respect toward a local player.
f32 AIRPGetAverageRespect(s32 player);
// The respect rating of one car toward another.
s32 AIRPGetRating(Car_t* car, Car_t* toward);
// A player's respect rating of a driver (0..100, neutral 50) in the respect table.
u8 AIRPGetPlayerRatingDirectlyFromDb(s32 player, s32 driverId);
void AIRPSetPlayerRatingDirectlyIntoDb(s32 player, s32 driverId, u8 rating);
// The respect table's car mapping back to identity for every racer.
void AIRPResetCars(void);
