// race_headless's stand-in of the maneuver layer: the drive row claims
// every car in a racing state and aims it with the AI core at the
// harness's lane; the racing speed is the harness's per-car speed; the
// output is the autopilot; everything else does nothing. race_headless_ai
// links the real maneuvers instead.
#include <cstring>

#include "ai/aicar.h"
#include "ai/maneuver/aiobserver.h"
#include "cars/car.h"
#include "headless.h"

namespace {

u8 StandInDriveEval(Car_t*, AIManeuver_t* m) {
    m->eType = AI_MANEUVER_DRIVE;
    return 1;
}
u8 StandInNoEval(Car_t*, AIManeuver_t*) {
    return 0;
}
void StandInDriveExecute(Car_t* car) {
    if (!headless::StandInRunning()) return;
    AICarCalcTargetBezierPos(car);
    car->ai.targetInOut = headless::StandInLane(s32(car->carIndex));
    AICarCalcAimPoint(car, false);
}
void StandInNoExecute(Car_t*) {}

EQEventType_e s_aiObserverEvents[1] = {RACEEVENT_DRIVER_CONTROL};

} // namespace

const AIManeuverTableEntryT AI_ManeuverTable[AI_NUM_MANEUVERS] = {
    {AI_MANEUVER_DRIVE, StandInDriveEval, StandInDriveExecute},
    {AI_MANEUVER_PASS, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_MOVE_ASIDE, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_DROPBACK, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_HOLDPOSITION, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_SIDE_SWIPE, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_REAR_END, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_QUARTER_PANEL, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_BLOCK, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_SHAREDRAFT, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_FOLLOW, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_AVOID, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_RECOVER, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_TURN_AROUND, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_STOP_OR_DIE, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_UNSTUCK, StandInNoEval, StandInNoExecute},
    {AI_MANEUVER_SLINGSHOT, StandInNoEval, StandInNoExecute},
};

void AIManeuverDataInit(AIManeuver_t* m) {
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    m->eType = AI_MANEUVER_INVALID;
}
void AIManeuverStaticDataInit(AIManeuverStaticT* s) {
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
}
void AIManeuverResetSpeedHandicap(Car_t*) {}
void AIManeuverUpdateSpeed(Car_t*) {}
void AIMRacingSpeedSelection(Car_t* car) {
    if (headless::StandInRunning()) car->ai.targetSpeed = headless::StandInSpeed(s32(car->carIndex));
}
void AIMSetMaxRacingSpeedToAvoidLookahead(f32) {}
f32 AIMMaxRacingSpeedToAvoid(const Car_t*) {
    return 366.6667f;
}
void AICarExecuteManeuverMulti(Car_t* (*lists)[13]) {
    for (s32 k = 0; k < 13 && lists[AI_MANEUVER_DRIVE][k]; k++)
        StandInDriveExecute(lists[AI_MANEUVER_DRIVE][k]);
}
void AICarExecuteManeuver(Car_t* car) {
    if (car->ai.maneuver.eType == AI_MANEUVER_DRIVE) StandInDriveExecute(car);
}
void AIMDriveSetSteeringUrgency(Car_t*) {}
void AIMDriveCalcTargetInOut(Car_t*, f32) {}
void AIMShareDraftRescind(Car_t*, const Car_t*) {}
void AIMDropBackRescind(Car_t*, const Car_t*) {}
void AIMHoldPositionRescind(Car_t*, const Car_t*) {}
void AIMBlockRescind(Car_t*) {}
void AIMFollowRescind(Car_t*, const Car_t*) {}

f32 _AIO_fMaxThrottle = 1.0f;
// The autopilot writes the controls: a car the AI races drives its lane at
// its speed, any other is held.
void AIOutput(Car_t* car) {
    if (!headless::StandInPilotsReady() || !car->pPhysObj) return;
    headless::StandInDrive(car);
}

AIEventObserverC* AIEventObserverC::s_pInstance = nullptr;
AIEventObserverC::AIEventObserverC() : CEventObserver(s_aiObserverEvents, 1) {}
AIEventObserverC::~AIEventObserverC() {
    s_pInstance = nullptr;
}
void AIEventObserverC::Notify(_TorvikEvent_t*) {}
void AIOBAllocLists(void) {}
void AIOBFreeLists(void) {}
void AICLConstructor(void) {}
void AICLFree(void) {}
void AICLProcess(void) {}
