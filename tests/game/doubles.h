// Recording doubles of the neighbours the game-data modules call: race
// state, qualifying, event manager, heads-up display, music, rumble, custom
// cars, season, career, the HOME menu, the message listener, the track and the game's flow manager.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamemanager/GameManager.h"
#include "race/EventManager.h"
#include "race/racestate.h"
#include "season/SeasonMgr.h"

namespace doubles {

struct Record {
    RSRaceTypeE raceType = RS_RACETYPE_RACE;
    RSRaceTypeE queuedRaceType = RS_RACETYPE_INVALID;
    int rsInit = 0, rsShutdown = 0, rsTransition = 0;
    std::vector<s8> qualifyInit;
    std::vector<s32> hudCleared;
    int musicProcess = 0;
    std::vector<u8> rumble;
    struct Listener {
        u8 initialized = 0;
        s32 reply = -1; // the next reply handed out, -1 none
        int processed = 0, stops = 0;
        std::vector<std::pair<s32, u8>> queued; // (message, blocking)
    } listener;
    u8 homeMenuEnabled = 1;
    std::vector<u8> homeMenuEnables; // every EnableHomeMenu call
    s32 trackId = 0;
    int qualifyCleared = 0;
    s32 qualifyPosition = 0;
    bool respectEnabled = false;
    f32 ratingChange = 0.0f, respect = 0.0f;
    std::map<s32, u8> respectRatings; // player 0's rating by driver, 50 when unset
    std::string seriesName = "Series";
    int glibSync = 0;
};

extern Record g;

// Resets the record and the event manager (race event, full field).
void Reset();
// The event manager the game code reads.
void SetEvent(EventTypeE type, PlayerConfiguration config);
// Starts or stops a group of the double flow manager.
void SetGroupStarted(s32 group, bool started);

} // namespace doubles
