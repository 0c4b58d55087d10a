/*
 * Builds the race of standing cars the tests run on and writes the players, rival and scores they
 * need into the sample database. Most helpers put their values into the statement text and pass it
 * to Exec; StoredScores instead binds its key and reads rows back through a cursor.
 */
#include "support.h"

#include <algorithm>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "race/EventManager.h"
#include "racedoubles_objects.h"

namespace evtest {

void BeginField(s32 n, const std::vector<s8>& playerIds) {
    std::vector<rmh::Script> scripts;
    for (s32 i = 0; i < n; i++)
        scripts.push_back({0.05f + 0.01f * f32(i), 1, {}});
    rmh::Options o;
    o.playerIds = playerIds;
    rmh::Begin(scripts, o);
    s32 players = 0;
    // Negative ids are not counted: ids 0, -1 and 1 give two players.
    for (s8 id : playerIds)
        players += id >= 0;
    Exec("update 'FNIG' set 'LPMN' = " + std::to_string(players) +
         " and 'LLPN' = " + std::to_string(players) + "\n");
}

// No arguments follow the text, so callers spell every value into it and end it with a newline.
void Exec(const std::string& statement) {
    VDbCompilePerformOp(nullptr, statement.c_str());
}

// Position in the list is the player number: ids 5 and 2 make driver 5 player 0 and driver 2
// player 1. Rows of other drivers are not touched.
void SetPlayers(const std::vector<s32>& driverIds) {
    const std::string n = std::to_string(driverIds.size());
    Exec("update 'FNIG' set 'LPMN' = " + n + " and 'LLPN' = " + n + "\n");
    for (size_t p = 0; p < driverIds.size(); p++)
        Exec("update 'PMRC' set 'DILP' = " + std::to_string(p) +
             " where 'DIRD' = " + std::to_string(driverIds[p]) + "\n");
}

void InsertScore(const char* table, const char* column, s32 track, s32 reverse, s32 difficulty, s32 score,
                 s32 driver) {
    Exec(std::string("insert into '") + table + "' set '" + column + "' = " + std::to_string(score) +
         " and 'DHPT' = " + std::to_string(track) + " and 'DIRD' = " + std::to_string(driver) +
         " and 'SRVR' = " + std::to_string(reverse) + " and 'FIDS' = " + std::to_string(difficulty) + "\n");
}

std::vector<s32> StoredScores(const char* table, const char* column, s32 track, s32 reverse, s32 difficulty) {
    std::vector<s32> out;
    VDbExprCursor_t cursor = {};
    // The marker bytes take the call's arguments in order: the cursor, then track, reverse and
    // difficulty. The space after the first marker matters, as a hex escape would swallow the c of
    // cursor.
    const std::string declare = std::string("declare \x8a cursor for select '") + column + "' from '" +
                                table + "' where 'DHPT' = \x82 and 'SRVR' = \x82 and 'FIDS' = \x82\n";
    const std::string fetch = std::string("fetch from \x8a '") + column + "' into \x82\n";
    // If the declaration fails, nothing is fetched and the result is empty.
    if (VDbCompilePerformOp(nullptr, declare.c_str(), &cursor, track, reverse, difficulty) ==
        VDB_ERROR_NONE) {
        s32 v = 0;
        while (VDbCompilePerformOp(nullptr, fetch.c_str(), &cursor, &v) == VDB_ERROR_NONE)
            out.push_back(v);
    }
    VDbSQLDestroyCursor(&cursor);
    // The query asks for no order, so sorting lets tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

void Pair(s32 a, s32 b) {
    MakeDriversFriends(a, b);
}

void SetRival(s32 rival) {
    // A race's rival is the owner of the race's track; a showdown has none.
    EventManager* events = EventManager::sEventManagerInstance;
    // The event type is changed only to steer the selection and is put back at the end.
    const EventTypeE type = events->mEventType;
    events->mEventType = rival >= 0 ? EVENTTYPE_RACE : EVENTTYPE_SHOWDOWN;
    _gmData.uRaceId = 0;
    // Race id 0 and track row 0 belong together. The row must be written before the selection
    // reads it: with rival 4, driver 4 owns the track.
    Exec("update 'NWOT' set 'NWOP' = " + std::to_string(rival) + " and 'NWOS' = -1 where 'DIRT' = 0\n");
    GameManagerSelectRivals();
    events->mEventType = type;
}

} // namespace evtest
