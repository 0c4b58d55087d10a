// Recording doubles of the neighbours the game-data modules call that these
// programs do not link: the AI's respect ratings, the front end's message
// listener and formats, and the game's flow manager (the memory-card group is
// the real one). The music's update is the race doubles' (counted here); the
// event manager is the real one over test events.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamemanager/GameManager.h"
#include "race/EventManager.h"
#include "season/SeasonMgr.h"

namespace doubles {

struct Record {
    int musicProcess = 0;
    struct Listener {
        u8 initialized = 0;
        s32 reply = -1; // the next reply handed out, -1 none
        int processed = 0, stops = 0;
        std::vector<std::pair<s32, u8>> queued; // (message, blocking)
    } listener;
    bool respectEnabled = false;
    f32 ratingChange = 0.0f, respect = 0.0f;
    std::map<s32, u8> respectRatings; // player 0's rating by driver, 50 when unset
    std::string seriesName = "Series";
};

extern Record g;

// Resets the record and the event manager (race event, full field).
void Reset();
// The event manager the game code reads.
void SetEvent(EventTypeE type, PlayerConfiguration config);
// Starts or stops a group of the double flow manager.
void SetGroupStarted(s32 group, bool started);

} // namespace doubles
