// Collection event: what the event interface fixes. Its pickup and
// leaderboard rules come with the collection rules.
#include "race/CollectionEvent.h"

CollectionEvent::~CollectionEvent() {}

f32 CollectionEvent::GetTimeLimit() {
    return mTimeLimit;
}

s32 CollectionEvent::GetNumLeaderboardRows() {
    return mNumLeaderboardRows;
}
