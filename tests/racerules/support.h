// Shared fixture of the race-rules tests: a field of standing cars on the
// scripted harness and a log of the race events queued.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "types.h"

namespace rr {

// Every flag, crossing, tenth and place change queued, as text:
// "flag car F lap L cause C", "cross car lap time race", "tenth car lap t",
// "place car lap old new" (car -1 for none, times with 3 decimals).
std::vector<std::string>& Events();
// The doubles' log lines that start with the prefix.
std::vector<std::string> LogOf(const std::string& prefix);

class Field : public testing::Test {
  protected:
    // n standing cars (no pace car), the player ids given, the race group
    // started at the race stage with nothing queued.
    void Start(s32 n, const std::vector<s8>& playerIds = {}, RSRaceTypeE type = RS_RACETYPE_RACE,
               RSRaceStageE stage = RS_STAGE_RACE, s32 laps = 3);
    // Stops what Start started (nothing when not started).
    void TearDown() override;
    // Sets a car's previous and current lap fractions.
    static void Fractions(s32 car, f32 prev, f32 cur);
    // Game time in seconds.
    static void SetNow(f32 seconds);
    // The game's random stream, seeded anew.
    static void Seed(u32 seed);
    bool started = false;
};

} // namespace rr
