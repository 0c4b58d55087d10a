// Recording doubles of the game services the script adapters call that the
// adapters' tests (and the glue's, which register the adapters) do not link:
// game manager, players, events and leaderboards, teams, race monitor, cars,
// championship, unlocks, trophies, profiles, input, rumble, sound and the
// race group's stage requests. Each logs its call and answers what the test
// set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "types.h"

struct LeaderRow {
    s32 driver = -1;
    f32 lapScore = 0.0f; // best lap: seconds
    s32 score = 0;       // collection
    s32 player = -1;
    u8 finished = 1;
    u8 qualified = 1;
};

struct AdapterDoubles {
    std::vector<std::string> log;

    // Game manager.
    s32 rival = -1, rivalMate = -1;
    s32 numPlayers = 1, numRacers = 8;
    // Unlocks: locked ids.
    std::vector<s32> lockedDrivers, lockedTracks, lockedEvents;
    bool reverseLocked = false;
    // Leaderboards (best lap and collection) and the race order (car
    // indexes by place).
    std::vector<LeaderRow> bestLap, collection;
    std::vector<s32> raceOrder;
    bool topExists = false;
    f32 topTime = 0.0f;
    s32 topHolder = 0, topScore = 0;
    // Championship.
    s32 series = -1, activeEvent = 0, targetScore = 0;
    bool eventComplete[4] = {};
    // Profiles.
    s32 saveStatus = 1, activeProfile = -1, saveSize = 7;
    bool saving = false;
    bool exists[4] = {};
    bool damaged[4] = {};
    bool dirty[4] = {};
    s32 profileDriver[4] = {-1, -1, -1, -1}, profileMate[4] = {-1, -1, -1, -1};
    // Trophies achieved.
    std::vector<s32> achieved;
    // Home menu switch.
    u8 homeMenu = 1;
    // Input types per channel.
    u32 devType = 0;

    void Reset();
    std::vector<std::string> Calls(const std::string& prefix) const;
};
extern AdapterDoubles g_Adapt;

// Sets up the race's cars for the data adapter (drivers' names "F<i>" and
// "L<i>", driver id 100 + i, local player car 0).
void AdapterDoublesResetCars();
