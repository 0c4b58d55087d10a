// Respect between drivers: ratings 0-255 (50 neutral) one driver holds of
// another, their levels, and the players' ratings in the database. Respect
// is never switched on here, so the per-race matrix never exists and every
// pair rates 0.
#pragma once

#include "types.h"

struct Car_t;

enum AIRespectLevelE : s32 {
    AIRP_RIVAL_LEVEL1 = 0,
    AIRP_RIVAL_LEVEL2 = 1,
    AIRP_RIVAL_LEVEL3 = 2,
    AIRP_RIVAL_LEVEL4 = 3,
    AIRP_ALLY_LEVEL1 = 4,
    AIRP_ALLY_LEVEL2 = 5,
    AIRP_ALLY_LEVEL3 = 6,
    AIRP_NEUTRAL_LEVEL = 7,
    AIRP_NUM_LEVELS = 8,
};

enum AIRPPaybackE : s32 { AIRP_PAYBACK_NONE = 0 };

extern u8 _AIRP_bInit;
extern u8 _AIRP_bEnabled;
extern u8 (*_AIRP_aRatings)[13];
extern u8 (*_AIRP_aTeamRatings)[2];
extern f32 (*_AIRP_aPaybackTime)[13];
extern s32 _AIRP_aRatingsCarIndex[13];

bool AIRPIsEnabled(void);
// The respect rating of one car toward another: 0 for every pair.
u8 AIRPGetRating(const Car_t* car, const Car_t* toward);
AIRespectLevelE AIRPGetLevelFromRating(u8 rating);
// 0 for a rival level, 1 for an ally level, 2 for neutral.
u8 AIRPIsRivalOrAlly(u8 rating);
// The respect table's car mapping back to identity for every racer.
void AIRPResetCars(void);
// A player's respect rating of a driver (neutral 50 without a row).
u8 AIRPGetPlayerRatingDirectlyFromDb(s32 player, s32 driverId);
void AIRPSetPlayerRatingDirectlyIntoDb(s32 player, s32 driverId, u8 rating);
// Respect ratings adjusted when one car passes another.
void AIRPProcessPassEvent(const Car_t* passer, const Car_t* passed, f32 passStartTime);
void AIRPProcessPaybackEvent(const Car_t* car, const Car_t* target);
void AIRPProcessPaybackCompleteEvent(const Car_t* car, const Car_t* target, AIRPPaybackE kind);
// The AI drivers' average respect toward a local player.
f32 AIRPGetAverageRespect(s32 player);
// Average change of the drivers' ratings toward a local player.
f32 AIRPGetAverageRatingChange(s32 player);
// Frees the per-race arrays and clears the set-up and enabled flags.
void AIRPShutdown(void);
