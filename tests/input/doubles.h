// Recording doubles of the services the input layer calls in subsystems not
// built yet (game clock and settings, flow, cars, race, cameras, front end,
// items, entities, sound). Each call appends "name(args)" to one log; the
// answers are settable.
#pragma once

#include "cars/car.h"
#include "entities/gameentity.h"
#include "items/itemmanager.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "tallypoints/tallypoints.h"

#include <string>
#include <vector>

struct InputDoubles {
    std::vector<std::string> log;
    u32 realTime = 0;
    s32 numPlayersLocal = 1;
    s32 gameMode = 0;
    bool online = false;
    u8 flashStarted = 0;
    u8 raceWeekend = 0;
    bool demo = false;
    RSRaceStageE stageFromFlow = RS_STAGE_INVALID;
    u8 racePaused = 0;
    s32 pausePlayer = -2;
    u8 flyThroughCanAbort = 0;
    bool slingshotCharged = false;
    s32 cameraType = 0;
    bool wrecked = false;
    bool homeMenu = true;
    u8 raceQueueResult = 1;
};

InputDoubles& D();
// Clears the log and every answer, and the cars with their parts.
void ResetDoubles();
// Puts the interface and race flow groups in a stage (-1: stopped).
void SetFlowStages(s32 interfaceStage, s32 raceStage);
// Queues a transition so that the flow manager reports one pending.
void QueueFlowTransition();

// Test cars: car i has every part the input layer reads.
struct TestCarParts {
    CarInput_t input;
    CarInfo_t info;
    CarPhysics_t physics;
    CarPlayerInfo_t player;
    CarItem_t items;
    CarPoints_t points;
};
extern TestCarParts g_carParts[13];
extern RMOCar_t g_rmoCars[13];

class TestCarEntity : public CarEntity {
  public:
    u8 IsDead() override { return dead; }
    u8 dead = 0;
};
extern TestCarEntity g_carEntities[13];
