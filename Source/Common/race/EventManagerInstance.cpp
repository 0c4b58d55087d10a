// The event manager's instance and its twelve event objects. Kept apart from
// the manager's operations so that code that only sets or reads the type
// does not bring every event class with it.
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "race/RaceEvent.h"
#include "race/ShowdownEvent.h"
#include "race/TimedCollectionEvent.h"

void EventManager::CreateInstance() {
    EventManager* m = new EventManager;
    m->mEvent[EVENTTYPE_RACE] = new RaceEvent;
    m->mEvent[EVENTTYPE_RACE_REVERSE] = new RaceEvent;
    m->mEvent[EVENTTYPE_BESTLAP] = new BestLapEvent;
    m->mEvent[EVENTTYPE_BESTLAP_REVERSE] = new BestLapEvent;
    m->mEvent[EVENTTYPE_TEAMBESTLAP] = new BestLapEvent;
    m->mEvent[EVENTTYPE_TEAMBESTLAP_REVERSE] = new BestLapEvent;
    m->mEvent[EVENTTYPE_COLLECTION] = new CollectionEvent;
    m->mEvent[EVENTTYPE_COLLECTION_REVERSE] = new CollectionEvent;
    m->mEvent[EVENTTYPE_TIMEDCOLLECTION] = new TimedCollectionEvent;
    m->mEvent[EVENTTYPE_TIMEDCOLLECTION_REVERSE] = new TimedCollectionEvent;
    m->mEvent[EVENTTYPE_SHOWDOWN] = new ShowdownEvent;
    m->mEvent[EVENTTYPE_SHOWDOWN_REVERSE] = new ShowdownEvent;
    sEventManagerInstance = m;
}

void EventManager::DestroyInstance() {
    if (EventManager* m = sEventManagerInstance) {
        for (BaseEvent*& e : m->mEvent) {
            delete e;
            e = nullptr;
        }
        delete m;
    }
    sEventManagerInstance = nullptr;
}
