// Respect between drivers. Nothing switches respect on here: the per-race
// matrix never exists and the event handlers return at once. What runs is
// the level mapping, the car index table and the database accessors.
#include "ai/AIRespect.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "ai/aiprivate.h"
#include "gamemanager/GameManager.h"

// Judges how drivers feel about each other through u8 ratings centred on 50, where lower means
// rivalry and higher means alliance. Stored ratings are read from and written to database tables,
// while the in-memory matrix is reached through the car index table that AIRPResetCars fills. The
// averages compare matrix entries either with 50 or with the stored rating. The three heap
// pointers stay null here, so code that uses them tests them first, and AIRPShutdown returns the
// module to this starting state.
u8 _AIRP_bInit = 0;
u8 _AIRP_bEnabled = 0;
u8 (*_AIRP_aRatings)[13] = nullptr;
u8 (*_AIRP_aTeamRatings)[2] = nullptr;
f32 (*_AIRP_aPaybackTime)[13] = nullptr;
// Maps a car index to its row and column in the ratings matrix.
s32 _AIRP_aRatingsCarIndex[13];

bool AIRPIsEnabled(void) {
    return _AIRP_bEnabled;
}

u8 AIRPGetRating(const Car_t*, const Car_t*) {
    return 0;
}

// The limits are inclusive and tested from the lowest up, so each test relies on the ones before
// it having failed: 30 is still AIRP_RIVAL_LEVEL1, 31 to 69 is neutral, and 90 or more falls
// through to AIRP_ALLY_LEVEL3.
AIRespectLevelE AIRPGetLevelFromRating(u8 r) {
    if (r <= 5) return AIRP_RIVAL_LEVEL4;
    if (r <= 10) return AIRP_RIVAL_LEVEL3;
    if (r <= 20) return AIRP_RIVAL_LEVEL2;
    if (r <= 30) return AIRP_RIVAL_LEVEL1;
    if (r <= 69) return AIRP_NEUTRAL_LEVEL;
    if (r <= 79) return AIRP_ALLY_LEVEL1;
    if (r <= 89) return AIRP_ALLY_LEVEL2;
    return AIRP_ALLY_LEVEL3;
}

u8 AIRPIsRivalOrAlly(u8 rating) {
    const AIRespectLevelE l = AIRPGetLevelFromRating(rating);
    if (l <= AIRP_RIVAL_LEVEL4) return 0;
    if (l <= AIRP_ALLY_LEVEL3) return 1;
    return 2;
}

void AIRPResetCars(void) {
    // The bound of 13 protects the array when there are more racers; entries past the racer count
    // keep their old value.
    for (s32 i = 0; i < GameGetNumRacers() && i < 13; i++)
        _AIRP_aRatingsCarIndex[i] = i;
}

u8 AIRPGetPlayerRatingDirectlyFromDb(s32 player, s32 driverId) {
    u8 rating = 50;
    // Any database error gives the neutral 50, whatever the query may have left in rating.
    if (VDbCompilePerformOp(nullptr,
                            "select 'PSER' into \x83 from 'PRPA' where 'DILP' = \x82 and 'DIRD' = \x82\n",
                            &rating, player, driverId) != VDB_ERROR_NONE)
        return 50;
    return rating;
}

void AIRPSetPlayerRatingDirectlyIntoDb(s32 player, s32 driverId, u8 rating) {
    // The result is dropped, so a caller does not learn whether the write succeeded.
    VDbCompilePerformOp(nullptr, "update 'PRPA' set 'PSER' = \x83 where 'DILP' = \x82 and 'DIRD' = \x82\n",
                        u32(rating), player, driverId);
}

void AIRPProcessPassEvent(const Car_t*, const Car_t*, f32) {}

void AIRPProcessPaybackEvent(const Car_t* car, const Car_t* target) {
    if (!_AIRP_bEnabled || GameIsOnlineClient() || !_AIRP_aPaybackTime) return;
    // The row is the target and the column the car that paid it back, stamped in game seconds.
    _AIRP_aPaybackTime[target->carIndex][car->carIndex] = AIGameSeconds();
}

void AIRPProcessPaybackCompleteEvent(const Car_t*, const Car_t*, AIRPPaybackE) {}

namespace {

// Sum and count of the non-zero rating differences toward the player's car.
f32 Average(s32 player, bool change) {
    // player indexes both the car index table and cars, so it must be 0 to 3.
    if (!_AIRP_aRatings || player < 0 || player > 3) return 0.0f;
    const s32 me = _AIRP_aRatingsCarIndex[player];
    s32 sum = 0, count = 0;
    for (s32 i = 0; i < GameGetNumRacers() && i < 13; i++) {
        if (AIIsLocalHuman(&cars[i])) continue;
        s32 base = 50;
        if (change && _AIRP_bEnabled && i != player) {
            u8 b = 50;
            // The player's own table comes first; only when it has no row is the second table
            // asked, by driver id. A car without pInfo is looked up as driver -1.
            if (VDbCompilePerformOp(
                    nullptr, "select 'RVRP' into \x83 from 'PRPA' where 'DILP' = \x80 and 'DIRD' = \x82\n",
                    &b, s32(cars[player].db.playerId),
                    cars[i].pInfo ? cars[i].pInfo->driverId : -1) == VDB_ERROR_NOROWRESOLVE) {
                b = 50;
                VDbCompilePerformOp(
                    nullptr, "select 'PSER' into \x83 from 'PRIA' where 'DIDO' = \x82 and 'DIRD' = \x82\n",
                    &b, cars[player].pInfo ? cars[player].pInfo->driverId : -1,
                    cars[i].pInfo ? cars[i].pInfo->driverId : -1);
            }
            base = b;
        }
        // The row is the other driver and the column the player, so this is how the others see the
        // player.
        const s32 d = s32(_AIRP_aRatings[_AIRP_aRatingsCarIndex[i]][me]) - base;
        if (d == 0) continue;
        count++;
        // Gains count double: differences of +10 and -4 add up to 20 - 4 = 16.
        sum += d > 0 ? MathF32ToS32(2.0f * f32(d)) : d;
    }
    // Dividing by at least 5 keeps one or two changed ratings from dominating and avoids a
    // division by zero: a sum of 16 from two drivers gives 3.2.
    return f32(sum) / f32(count > 5 ? count : 5);
}

} // namespace

// Without a ratings matrix both averages answer 0.0.
f32 AIRPGetAverageRespect(s32 player) {
    return Average(player, false);
}

f32 AIRPGetAverageRatingChange(s32 player) {
    return Average(player, true);
}

void AIRPShutdown(void) {
    if (_AIRP_bInit) {
        if (_AIRP_aRatings) MemFree(_AIRP_aRatings);
        if (_AIRP_aTeamRatings) MemFree(_AIRP_aTeamRatings);
        if (_AIRP_aPaybackTime) MemFree(_AIRP_aPaybackTime);
    }
    // Clearing the pointers and flags makes a second call harmless, as nothing is left to free.
    _AIRP_aRatings = nullptr;
    _AIRP_aTeamRatings = nullptr;
    _AIRP_aPaybackTime = nullptr;
    _AIRP_bInit = 0;
    _AIRP_bEnabled = 0;
}
