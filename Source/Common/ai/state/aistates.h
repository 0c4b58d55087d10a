// The AI state machine: the state tables, the state change, the racing
// state, the player and remote states, and the states around the racing
// (pre-race, pace, pace car, pit wait, post-race, cool-down).
#pragma once

#include "types.h"
#include "ai/aicar.h"

struct Car_t;

typedef void (*AIStateFuncT)(Car_t*);

enum : s32 { AI_BUCKET_SIZE = 13, AI_MAX_UPDATES = 12 };

extern const AIStateFuncT statetransition[AI_STATE_TOTAL];
extern const AIStateFuncT _RaceNormalStateExecute[AI_STATE_TOTAL];
extern const AIStateFuncT _RaceWeekendStateExecute[AI_STATE_TOTAL];
extern const AIManeuverE maneuverOrder[7];
extern u32 _AISPlayer_uNumPitEntries[4];

void AIStateProcesses(Car_t* buckets[AI_STATE_TOTAL][AI_BUCKET_SIZE]);
void AIStateTransitions(Car_t* buckets[AI_STATE_TOTAL][AI_BUCKET_SIZE]);
void AIStateDataInit(AIStateData_t* data, AICarStateE state);
u32 AISSelectFastLine(const Car_t* car);
void AISPlayerResetPitEntries(void);

// Racing: the marker the tables hold, and the execute run once per bucket.
void AISRaceStateExecuteAlias(Car_t* car);
void AISRaceStateExecute(Car_t** row);
void AISRaceStateTransition(Car_t* car);
void AISPlayerControlStateExecute(Car_t* car);
void AISPlayerControlStateTransition(Car_t* car);
void AISPlayerRemoteControlStateExecute(Car_t* car);
void AISPlayerRemoteControlStateTransition(Car_t* car);
void AISRemoteAIControlStateExecute(Car_t* car);
void AISRemoteAIControlStateTransition(Car_t* car);

// ---------------------------------------------------------------- the states around the racing

enum AISPaceChoiceE : s32 { AISPACE_KEEP_BEHIND = 0, AISPACE_KEEP_BESIDE = 1 };
struct AISPaceInfoT {
    f32 fBaseInOut; // the pace lane's in-out, feet
    AISPaceChoiceE ePaceChoice;
    Car_t* pCarAhead;
    Car_t* pCarBeside;
};
extern AISPaceInfoT _AISPaceInfo[13];

void AISPreRaceStateExecute(Car_t* car);
void AISPreRaceStateTransition(Car_t* car);
void AISPitWaitStateEnter(Car_t* car, AICarStateE old);
void AISPitWaitStateTransition(Car_t* car);
void AISPitWaitStateExecute(Car_t* car);
void AISPitDrivingStateExecute(Car_t* car);
void AISPitDrivingStateTransition(Car_t* car);
void AISPostRaceStateExecute(Car_t* car);
void AISPostRaceStateTransition(Car_t* car);
void AISPaceCarOutStateEnter(Car_t* car, AICarStateE old);
void AISPaceCarOutStateTransition(Car_t* car);
void AISPaceCarOutStateExecute(Car_t* car);
void AISPaceCarPacingStateTransition(Car_t* car);
void AISPaceCarPacingStateExecute(Car_t* car);
Car_t* AISPaceStateGetPartner(const Car_t* car);
void AISPaceStateTransition(Car_t* car);
void AISPaceStateExecute(Car_t* car);
void AISCoolDownStateTransition(Car_t* car);
void AISCoolDownStateExecute(Car_t* car);
