// Helpers that set up the real event and team managers.
#include "cars/car.h"
#include "race/EventManager.h"
#include "race/teammanager.h"
#include "racedoubles_objects.h"

// The real managers, set up for a test.
void RaceDoublesResetEvents() {
    // A manager is created only when the pointer is null, so repeated resets work on the same
    // object and restore just the configurations and the type.
    if (!EventManager::sEventManagerInstance) EventManager::CreateInstance();
    EventManager* m = EventManager::sEventManagerInstance;
    for (BaseEvent* e : m->mEvent)
        e->mCurrentPlayerConfiguration = PC_FULLFIELD;
    m->mEventType = EVENTTYPE_RACE;
}
void RaceDoublesSetEventType(s32 type) {
    // This both ensures that a manager exists before it is dereferenced and sets EVENTTYPE_RACE,
    // so it has to precede the assignment.
    RaceDoublesResetEvents();
    EventManager::sEventManagerInstance->mEventType = EventTypeE(type);
}
void RaceDoublesNoEventManager() {
    EventManager::DestroyInstance();
}
// Alliances have to be made after this call, since it turns the whole relationship table neutral
// again.
void RaceDoublesResetTeams(s32 n) {
    TeamMan.mNumCars = n;
    TeamMan.mTeamConfig = 0;
    for (auto& row : TeamMan.mRelationships)
        for (TeamRelation_t& r : row)
            r = TEAM_RELATION_NEUTRAL;
}
void RaceDoublesMakeAllies(s32 a, s32 b) {
    // Both directions are written, so the relation reads the same whichever index comes first.
    TeamMan.mRelationships[a][b] = TeamMan.mRelationships[b][a] = TEAM_RELATION_ALLIES;
}
