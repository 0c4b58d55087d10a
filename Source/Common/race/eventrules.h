// What the event types share: the game clock in seconds, who is a local
// player, the score tables' key, lap times as the tables store them, the end
// of a car's run, and the leaderboards' last step (players below the shown
// rows moved up).
#pragma once

#include "Sort.h"
#include "stylepoints/achievements.h"
#include "types.h"

struct Car_t;

// Leaderboard places: stored rows and the players' rows together.
constexpr s32 EVENT_LEADERBOARD_PLACES = 23;
// Rows a leaderboard shows.
constexpr s32 EVENT_LEADERBOARD_SHOWN = 12;
// Rows a player score table keeps per track, direction and difficulty.
constexpr s32 EVENT_PLAYER_TABLE_ROWS = 11;

// A table's four-character code as a statement's table argument.
constexpr u32 EvTableRef(const char (&code)[5]) {
    return u32(u8(code[0])) << 24 | u32(u8(code[1])) << 16 | u32(u8(code[2])) << 8 | u32(u8(code[3]));
}

// ---------------------------------------------------------------- score tables
// The stored score tables: columns 'DHPT' track, 'SRVR' direction, 'FIDS'
// difficulty, 'DIRD' driver and a score column ('ERCS' a score, 'TPAL' a
// lap time as mm ss ttt).

struct EvKey {
    s32 track;
    s32 reverse;
    s32 difficulty;
};

// The best score of a key (the lowest or the highest) and its holder (the
// smallest driver id holding it); false, both untouched, without a row.
bool EvBestScore(u32 table, const char* column, bool lowest, const EvKey& key, s32& score, s32& driver);
// Whether a key holds its full count of player rows; then `worst` is its
// worst score (the highest or the lowest).
bool EvKeyIsFull(u32 table, const char* column, bool worstIsHighest, const EvKey& key, s32& worst);
// Removes every row of the key with the score, and adds one row.
void EvDeleteScore(u32 table, const char* column, const EvKey& key, s32 score);
void EvInsertScore(u32 table, const char* column, const EvKey& key, s32 score, s32 driver);
// Reads the key's rows in table order, handing each to `take` with its place
// index from `index` on, while the places left would still hold the
// players' rows. Returns the next free index.
s32 EvReadRows(u32 table, const char* column, const EvKey& key, s32 index,
               void (*take)(s32 index, s32 score, s32 driver, s32 playerId), s32 playerId);

// Game time in seconds (the race rules' clock).
f32 EvGameSeconds(void);
// A car of a local player (player id 0 to 3).
bool EvIsLocalPlayer(const Car_t* car);
// Local players of the race, 0 to 4.
s32 EvNumPlayers(void);
// 1 in a reverse event type.
s32 EvIsReverse(void);
// The championship group runs: targets come from it and nothing is stored.
bool EvInChampionship(void);
// The championship rival team's driver, as the tables' holder of its target.
s32 EvChampionshipRivalDriver(void);
// Float to integer, written out: truncating, saturating at the s32 range,
// NaN as 0.
s32 EvFloatToInt(f32 value);
// Lap times stored as decimal digits mm ss ttt, to and from seconds.
f32 EvLapTimeToSeconds(s32 stored);
s32 EvSecondsToLapTime(f32 seconds);
// The run is over: the race's lap count completed, post-race state.
void EvEndRun(Car_t* car);
// A local player's car not yet marked finished is marked and, unless the
// race ended under caution, handed to the AI post-race (with its random line
// offset at its current line's in/out when asked). Returns whether marked.
bool EvFinishPlayer(Car_t* car, bool keepLine);
// The achievement by difficulty and direction, from the normal rookie one of
// a family (rookie, veteran, legend, twelve later the reverse ones).
// ACHIEVEMENT_INVALID for any other difficulty.
AchievementE EvAchievementFor(AchievementE rookie);
// The lap rules of a lap-counted event: the white flag for the leader
// starting the last lap (not in practice) and the finish of the last lap;
// `positionTerm` separates cars finishing in one tick by a thousandth a place.
void EvLapProcess(Car_t* car, bool positionTerm);

// Sorts `count` row pointers with a row comparator, first place first.
void EvSortRows(void** rows, s32 count, s32 (*compare)(const void*, const void*));

// Players sorted below the shown rows take the last shown row that is not a
// player's (the lowest shown player row when all are) and lose qualification.
template <typename Row> void EvMovePlayersUp(Row** rows, s32 players) {
    for (s32 i = EVENT_LEADERBOARD_PLACES - 1; i >= EVENT_LEADERBOARD_SHOWN; i--) {
        Row* row = rows[i];
        if (!row || row->playerId < 0 || row->playerId > 3) continue;
        s32 at = EVENT_LEADERBOARD_SHOWN - players;
        for (s32 j = EVENT_LEADERBOARD_SHOWN - 1; j >= EVENT_LEADERBOARD_SHOWN - players; j--)
            if (rows[j]->playerId < 0 || rows[j]->playerId > 3) {
                at = j;
                break;
            }
        rows[at] = row;
        row->bQualified = 0;
    }
}
