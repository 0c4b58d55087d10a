// The maneuvers that have rows in the table but stand in no selection
// order (pass, move aside, drop back, hold position, rear end, quarter
// panel, block, share-draft, follow), and their request bookkeeping: the
// requests a car holds are rescinded on every change of its AI state.
#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"

s32 _AIMB_aRequest[CAR_MAX_CARS];
s32 _AIMDB_aRequest[CAR_MAX_CARS];
s32 _AIMF_aRequest[CAR_MAX_CARS];
s32 _AIMHP_aRequest[CAR_MAX_CARS];
s32 _AIMSD_aRequest[CAR_MAX_CARS];

namespace {

// Clears the car's request unless it names another asker than pBy.
void Rescind(s32* requests, const Car_t* car, const Car_t* pBy) {
    const s32 i = AICarIndex(car);
    if (i < 0 || i >= CAR_MAX_CARS) return;
    if (!pBy || requests[i] == AICarIndex(pBy)) requests[i] = -1;
}

// No state asks these evaluators, so no car ever holds one of these
// maneuvers; their rules wait for a selection order that takes them up.
u8 NotSelected(Car_t*, AIManeuver_t*) {
    return 0;
}

} // namespace

void AIMBlockRescind(Car_t* car) {
    Rescind(_AIMB_aRequest, car, nullptr);
}
void AIMDropBackRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMDB_aRequest, car, pBy);
}
void AIMFollowRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMF_aRequest, car, pBy);
}
void AIMHoldPositionRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMHP_aRequest, car, pBy);
}
void AIMShareDraftRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMSD_aRequest, car, pBy);
}

u8 AIMPassManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMMoveAsideManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMDropBackManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMHoldPositionManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMRearEndManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMQuarterPanelManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMBlockManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMShareDraftManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMFollowManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}

// Never claimed, so never run; a car that somehow held one drives on.
void AIMPassManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMMoveAsideManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMDropBackManeuverExecute(Car_t* car) {
    car->ai.targetSpeed = 0.9f * car->ai.speed.fModified;
}
void AIMHoldPositionManeuverExecute(Car_t* car) {
    const Car_t* front = car->ai.maneuver.data.holdPosition.pCarInFront;
    const f32 s = car->ai.speed.fModified;
    car->ai.targetSpeed =
        front && front->pPhysics && front->pPhysics->forwardSpeed < s ? front->pPhysics->forwardSpeed : s;
}
void AIMRearEndManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMQuarterPanelManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMBlockManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMShareDraftManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMFollowManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
