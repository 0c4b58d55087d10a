// Timed collection event: what the event interface fixes.
#include "race/TimedCollectionEvent.h"

TimedCollectionEvent::~TimedCollectionEvent() {}

void TimedCollectionEvent::PerLapProcess(Car_t*) {}

f32 TimedCollectionEvent::GetTimeLimit() {
    return COLLECTION_EVENT_TIME_LIMIT;
}
