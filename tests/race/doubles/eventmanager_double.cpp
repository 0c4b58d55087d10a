// Later race Parts: the event manager, its event objects answering from
// RD(), and a settable current event type.
#include "cars/car.h"
#include "race/EventManager.h"
#include "racedoubles_objects.h"

#include <algorithm>

namespace {
// The state of the manager lives in static storage: RaceDoublesResetEvents links each slot of
// s_manager to an element of s_events and then publishes the manager. sEventManagerInstance is
// null until that first happens, and RaceDoublesNoEventManager only makes it null again, so the
// objects outlive it and a later reset reuses them.
BaseEvent s_events[EVENTTYPE_MAX];
EventManager s_manager;
} // namespace

EventManager* EventManager::sEventManagerInstance = nullptr;

BaseEvent::~BaseEvent() {}
Car_t* BaseEvent::GetLeadingCar() {
    RaceLog("GetLeadingCar()");
    return RD().leadingCar;
}
bool BaseEvent::IsWinner(Car_t* car) {
    RaceLog(RaceCall("IsWinner", {CarArg(car)}));
    return std::find(RD().winners.begin(), RD().winners.end(), car) != RD().winners.end();
}
EventTypeE EventManager::GetReverseEventFromNormalEvent(EventTypeE type) {
    // Event types are paired as even and odd neighbours, so flipping the lowest bit works in both
    // directions: within the range, 4 gives 5 and 5 gives 4.
    return type >= EVENTTYPE_FIRST && type < EVENTTYPE_MAX ? EventTypeE(type ^ 1) : EVENTTYPE_INVALID;
}
void EventManager::SetEventType(EventTypeE type) {
    RaceLog(RaceCall("SetEventType", {type}));
    mEventType = type;
}
void EventManager::DeterminePlayerConfiguration() {
    RaceLog("DeterminePlayerConfiguration()");
}

void RaceDoublesResetEvents() {
    for (s32 i = 0; i < EVENTTYPE_MAX; i++) {
        s_events[i].mCurrentPlayerConfiguration = PC_FULLFIELD;
        s_manager.mEvent[i] = &s_events[i];
    }
    s_manager.mEventType = EVENTTYPE_RACE;
    EventManager::sEventManagerInstance = &s_manager;
}
void RaceDoublesSetEventType(s32 type) {
    // The reset comes first because it puts the type back to EVENTTYPE_RACE; run after the
    // assignment, it would wipe out the requested type.
    RaceDoublesResetEvents();
    s_manager.mEventType = EventTypeE(type);
}
void RaceDoublesNoEventManager() {
    EventManager::sEventManagerInstance = nullptr;
}
