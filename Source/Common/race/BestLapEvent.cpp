// Best-lap event: what the event interface fixes. Its lap and leaderboard
// rules come with the best-lap rules.
#include "race/BestLapEvent.h"

BestLapEvent::~BestLapEvent() {}

s32 BestLapEvent::GetNumLeaderboardRows() {
    return mNumLeaderboardRows;
}
