// Race event handlers: the table the event queue dispatches through, and the
// handlers of flags, line crossings, passes, pit stops and damage.
#pragma once

#include "types.h"
#include "eventqueue/eventqueue.h"

enum CphTireLocT : s32;

struct EventHandleTable {
    u16 type;
    void (*handleFunction)(_TorvikEvent_t* pEvent);
};

// Row n serves type n; the last row (RACEEVENT_NONE) ends the table.
extern EventHandleTable eventHandleTable[RACEEVENT_TOTAL + 1];

// The team-mates' lines when one passes a player.
enum : s32 { EH_NUM_TEAMMATE_TAUNTS = 5 };
extern const char* const g_TeammateTauntText[EH_NUM_TEAMMATE_TAUNTS];

void HandleRaceEventPitStart(_TorvikEvent_t* pEvent);
void HandleRaceEventPitEnd(_TorvikEvent_t* pEvent);
void HandleRaceEventPitAbort(_TorvikEvent_t* pEvent);
void HandleRaceEventSkid(_TorvikEvent_t* pEvent);
void HandleRaceEventScuff(_TorvikEvent_t* pEvent);
void HandleRaceEventDamageBody(_TorvikEvent_t* pEvent);
void HandleRaceEventFuelCellDamage(_TorvikEvent_t* pEvent);
void HandleRaceEventFlag(_TorvikEvent_t* pEvent);
void HandleRaceEventCrossLine(_TorvikEvent_t* pEvent);
void HandleRaceEventCrossTenth(_TorvikEvent_t* pEvent);
void HandleRaceEventChangePlace(_TorvikEvent_t* pEvent);
void HandleRaceEventPassing(_TorvikEvent_t* pEvent);
void HandleRaceEventPitNow(_TorvikEvent_t* pEvent);
void HandleRaceEventPitEnterRow(_TorvikEvent_t* pEvent);
void HandleRaceEventPitExitRow(_TorvikEvent_t* pEvent);
void HandleRaceEventPitApproachStall(_TorvikEvent_t* pEvent);
void HandleRaceEventPitRepairBody(_TorvikEvent_t* pEvent);
void HandleRaceEventDriverExpunged(_TorvikEvent_t* pEvent);
void HandleRaceEventCarParticles(_TorvikEvent_t* pEvent);
void HandleRaceEventEntityParticles(_TorvikEvent_t* pEvent);
void HandleRaceEventRespectChange(_TorvikEvent_t* pEvent);
void HandleRaceEventScenario(_TorvikEvent_t* pEvent);
void HandleRaceEventPlayerDisconnect(_TorvikEvent_t* pEvent);

// A damaged tire: blown at 0.495 and above.
void handleTireDamage(f32 damage, CphTireLocT tire, Car_t* car);
