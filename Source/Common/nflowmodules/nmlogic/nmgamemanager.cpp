// The game manager, the current event's reset and the entity manager.
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "race/EventManager.h"
#include "race/raceweekend.h"

// Initialises the game manager, resets the current event if there is one, creates the entity
// manager and then enters the race-weekend UI state. The stop destroys the entity manager before
// shutting the game manager down.
GS_FLOW_MODULE(FlowModuleGameManagerC, FMGameManager, "Game Manager", &FMDB, &FMTime, &FMRand,
               &FMLogicalTrack, &FMSoundEffects)

u8 FlowModuleGameManagerC::GSStart() {
    GameManagerInit();
    if (BaseEvent* event = EventManager::CurrentEvent()) event->Reset();
    GameEntityManager::CreateInstance();
    RaceWeekendUiStateEnter();
    return 1;
}

u8 FlowModuleGameManagerC::GSStop() {
    GameEntityManager::DestroyInstance();
    GameManagerShutdown();
    return 1;
}
