// Event manager: the current event type, the pairing of normal and reverse
// types, and the player configuration of the current event.
#include "race/EventManager.h"

#include "player/player.h"

EventManager* EventManager::sEventManagerInstance = nullptr;

const EventPair EventManager::sEventPairings[6] = {
    {EVENTTYPE_RACE, EVENTTYPE_RACE_REVERSE},
    {EVENTTYPE_BESTLAP, EVENTTYPE_BESTLAP_REVERSE},
    {EVENTTYPE_TEAMBESTLAP, EVENTTYPE_TEAMBESTLAP_REVERSE},
    {EVENTTYPE_COLLECTION, EVENTTYPE_COLLECTION_REVERSE},
    {EVENTTYPE_TIMEDCOLLECTION, EVENTTYPE_TIMEDCOLLECTION_REVERSE},
    {EVENTTYPE_SHOWDOWN, EVENTTYPE_SHOWDOWN_REVERSE},
};

namespace {

bool IsReverseType(EventTypeE type) {
    for (const EventPair& p : EventManager::sEventPairings)
        if (p.mReverseEvent == type) return true;
    return false;
}

// The configuration of n players with a AI and h human team-mates; the old
// one for a player count outside 1..4.
PlayerConfiguration ConfigurationFor(s32 n, s32 a, s32 h, PlayerConfiguration old) {
    switch (n) {
    case 1:
        return a > 0 ? PC_1_PLAYER_1_AI : PC_1_PLAYER_0_AI_NOTEAMMATE;
    case 2:
        return a > 0 ? PC_2_PLAYER_2_AI : h > 0 ? PC_2_PLAYER_0_AI : PC_2_PLAYER_0_AI_NOTEAMMATE;
    case 3:
        if (a == 3) return PC_3_PLAYER_3_AI;
        if (a > 0) return PC_3_PLAYER_1_AI;
        return h > 0 ? PC_3_PLAYER_0_AI_HUMANTEAMMATE : PC_3_PLAYER_0_AI_NOTEAMMATE;
    case 4:
        if (a == 4) return PC_4_PLAYER_4_AI;
        if (a > 0) return PC_4_PLAYER_2_AI;
        // h counts both players of a human pair, so one pair gives 2, never 1.
        if (h == 1) return PC_4_PLAYER_0_AI_1V1V2;
        return h > 1 ? PC_4_PLAYER_0_AI : PC_4_PLAYER_0_AI_NOTEAMMATE;
    default:
        return old;
    }
}

} // namespace

// The front end hands in a script value and the championship a database one:
// a type outside the table leaves no current event rather than an index
// past the event array.
void EventManager::SetEventType(EventTypeE eventType) {
    mEventType = eventType >= EVENTTYPE_FIRST && eventType < EVENTTYPE_MAX ? eventType : EVENTTYPE_INVALID;
}

void EventManager::SetEventDirectionToReverse() {
    if (IsReverseType(mEventType)) return;
    for (const EventPair& p : sEventPairings) {
        if (p.mNormalEvent == mEventType) {
            mEventType = p.mReverseEvent;
            return;
        }
    }
    mEventType = EVENTTYPE_INVALID;
}

void EventManager::SetEventDirectionToNormal() {
    if (!IsReverseType(mEventType)) return;
    for (const EventPair& p : sEventPairings) {
        if (p.mReverseEvent == mEventType) {
            mEventType = p.mNormalEvent;
            return;
        }
    }
}

EventTypeE EventManager::GetReverseEventFromNormalEvent(EventTypeE eventType) {
    for (const EventPair& p : sEventPairings)
        if (p.mNormalEvent == eventType) return p.mReverseEvent;
    return EVENTTYPE_INVALID;
}

// Race and showdown field everyone; the lap and collection events count the
// players and their team-mates (AI team-mates only in team best lap).
void EventManager::DeterminePlayerConfiguration() {
    BaseEvent* event = GetCurrentEvent();
    if (!event) return;
    const EventTypeE t = mEventType;
    if (t < EVENTTYPE_BESTLAP || t > EVENTTYPE_TIMEDCOLLECTION_REVERSE) {
        event->mCurrentPlayerConfiguration = PC_FULLFIELD;
        return;
    }
    const s32 n = GameGetNumPlayers();
    s32 a = 0, h = 0;
    for (s32 p = 0; p < n; p++) {
        const s32 driver = PlayerGetCarId(PlayerIdE(p));
        if (!DriverHasFriend(driver)) continue;
        if (DriverIsPlayer(DriverGetFriend(driver)))
            h++;
        else
            a++;
    }
    if (t != EVENTTYPE_TEAMBESTLAP && t != EVENTTYPE_TEAMBESTLAP_REVERSE) a = 0;
    event->mCurrentPlayerConfiguration = ConfigurationFor(n, a, h, event->mCurrentPlayerConfiguration);
}
