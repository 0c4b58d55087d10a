// Shared set-up of the event, team and zone tests: a harness race of
// standing cars, statements on the sample database, players and team-mates.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HUDElement.h"
#include "types.h"

namespace evtest {

// The players whose HUD holds an element of kind T: the layout each was given.
template <class T> std::vector<s32> PlayersWith() {
    std::vector<s32> out;
    for (s32 p = 0; p < MAX_PLAYERS; p++)
        for (HUDElement* e : HUDManager::GetInstance()->vElements[p])
            if (dynamic_cast<T*>(e)) {
                out.push_back(p);
                break;
            }
    return out;
}

// A harness race of n cars standing at lap 1, spaced along the line; no
// players unless asked.
void BeginField(s32 n, const std::vector<s8>& playerIds = {});
void Exec(const std::string& statement);
// n players (FNIG), player p driving driver ids[p].
void SetPlayers(const std::vector<s32>& driverIds);
// Drivers named by the database as each other's team-mate.
void Pair(s32 a, s32 b);
// A row of a score table ('ERCS' or 'TPAL' the score column).
void InsertScore(const char* table, const char* column, s32 track, s32 reverse, s32 difficulty, s32 score,
                 s32 driver);
// The scores a table stores for a key, sorted.
std::vector<s32> StoredScores(const char* table, const char* column, s32 track, s32 reverse, s32 difficulty);
// The rival (a driver id, -1 none) as the game manager picks it for a race,
// with its team-mate from the teams table (drivers 2t and 2t + 1).
void SetRival(s32 rival);

} // namespace evtest
