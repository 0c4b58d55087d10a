// Recording double of the maneuver layer the AI core drives through: each
// call logs to the race doubles' log; evaluators claim the cars a test
// names; speeds and the avoid cap are settable.
#pragma once

#include <set>
#include <utility>

#include "ai/maneuver/aimaneuver.h"
#include "types.h"

struct ManeuverDouble {
    // (maneuver, car index) pairs whose evaluator answers true.
    std::set<std::pair<s32, s32>> claims;
    // Every car's evaluator of drive answers true.
    bool driveClaimsAll = false;
    // The recover record's count a claiming recover evaluator fills.
    u32 recoverCount = 0;
    // AIMMaxRacingSpeedToAvoid's answer.
    f32 maxSpeedToAvoid = 366.6667f;
    // AIManeuverUpdateSpeed sets fOptimal to the line speed and this.
    bool logSpeedUpdates = false;
};

ManeuverDouble& MD();
void ManeuverDoubleReset();
