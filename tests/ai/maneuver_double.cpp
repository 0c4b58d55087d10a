// Recording double of the maneuver layer (see maneuver_double.h).
#include "maneuver_double.h"

#include <array>
#include <cstring>
#include <utility>

#include "ai/aicar.h"
#include "ai/maneuver/aiobserver.h"
#include "cars/car.h"
#include "racedoubles.h"

ManeuverDouble& MD() {
    static ManeuverDouble d;
    return d;
}

void ManeuverDoubleReset() {
    // Assigning over the one object puts every default back and keeps references from MD() valid.
    MD() = ManeuverDouble{};
}

namespace {

// The call is logged before the answer is known, so refused evaluations appear too. A refusal
// leaves the record as it was; a claim writes only its type and, for recover, the count.
template <AIManeuverE M> u8 Eval(Car_t* car, AIManeuver_t* m) {
    RaceLog(RaceCall("Eval", {M, CarArg(car)}));
    const bool yes =
        MD().claims.count({M, s32(car->carIndex)}) || (M == AI_MANEUVER_DRIVE && MD().driveClaimsAll);
    if (!yes) return 0;
    m->eType = M;
    if (M == AI_MANEUVER_RECOVER) m->data.recover.count = MD().recoverCount;
    return 1;
}

template <AIManeuverE M> void Exec(Car_t* car) {
    RaceLog(RaceCall("Exec", {M, CarArg(car)}));
}

template <s32... I>
constexpr std::array<AIManeuverTableEntryT, AI_NUM_MANEUVERS> Table(std::integer_sequence<s32, I...>) {
    return {{{AIManeuverE(I), Eval<AIManeuverE(I)>, Exec<AIManeuverE(I)>}...}};
}

const auto kTable = Table(std::make_integer_sequence<s32, AI_NUM_MANEUVERS>{});

} // namespace

// A plain array cannot be initialised from a std::array, so the rows are copied one by one; a new
// maneuver needs its entry here, or its row would hold null functions.
const AIManeuverTableEntryT AI_ManeuverTable[AI_NUM_MANEUVERS] = {
    kTable[0], kTable[1],  kTable[2],  kTable[3],  kTable[4],  kTable[5],  kTable[6],  kTable[7], kTable[8],
    kTable[9], kTable[10], kTable[11], kTable[12], kTable[13], kTable[14], kTable[15], kTable[16]};

// Zeroing alone would leave type 0, which is the table's first row.
void AIManeuverDataInit(AIManeuver_t* m) {
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    m->eType = AI_MANEUVER_INVALID;
}
void AIManeuverStaticDataInit(AIManeuverStaticT* s) {
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
}
void AIManeuverResetSpeedHandicap(Car_t* car) {
    car->ai.speed.fHandicap = 0.0f;
}
void AIManeuverUpdateSpeed(Car_t* car) {
    if (MD().logSpeedUpdates) RaceLog(RaceCall("AIManeuverUpdateSpeed", {CarArg(car)}));
    car->ai.speed.fOptimal = car->ai.pCurLine ? AILineGetOptimalSpeed(&car->ai.pCurLine->locId) : 0.0f;
}
void AIMRacingSpeedSelection(Car_t* car) {
    RaceLog(RaceCall("AIMRacingSpeedSelection", {CarArg(car)}));
}
void AIMSetMaxRacingSpeedToAvoidLookahead(f32) {}
f32 AIMMaxRacingSpeedToAvoid(const Car_t*) {
    return MD().maxSpeedToAvoid;
}
// Each row's list ends at its first null or after 13 cars.
void AICarExecuteManeuverMulti(Car_t* (*lists)[13]) {
    for (s32 m = 0; m < AI_NUM_MANEUVERS; m++)
        for (s32 k = 0; k < 13 && lists[m][k]; k++)
            AI_ManeuverTable[m].executor(lists[m][k]);
}
// A negative type means no maneuver; as an index it would fall before the table.
void AICarExecuteManeuver(Car_t* car) {
    if (car->ai.maneuver.eType >= 0) AI_ManeuverTable[car->ai.maneuver.eType].executor(car);
}
void AIMDriveSetSteeringUrgency(Car_t*) {}
void AIMDriveCalcTargetInOut(Car_t* car, f32 offset) {
    car->ai.targetInOut = offset;
}
// Of the five rescinds only this one logs; the others do nothing.
void AIMShareDraftRescind(Car_t* car, const Car_t*) {
    RaceLog(RaceCall("Rescind", {CarArg(car)}));
}
void AIMDropBackRescind(Car_t*, const Car_t*) {}
void AIMHoldPositionRescind(Car_t*, const Car_t*) {}
void AIMBlockRescind(Car_t*) {}
void AIMFollowRescind(Car_t*, const Car_t*) {}

f32 _AIO_fMaxThrottle = 0.0f;
void AIOutput(Car_t* car) {
    RaceLog(RaceCall("AIOutput", {CarArg(car)}));
}

EQEventType_e s_aiEvents[1] = {RACEEVENT_DRIVER_CONTROL};
AIEventObserverC* AIEventObserverC::s_pInstance = nullptr;
AIEventObserverC::AIEventObserverC() : CEventObserver(s_aiEvents, 1) {}
// Clears the shared pointer, which would otherwise go on naming a destroyed observer.
AIEventObserverC::~AIEventObserverC() {
    s_pInstance = nullptr;
}
void AIEventObserverC::Notify(_TorvikEvent_t*) {}

void AIOBAllocLists(void) {
    RaceLog("AIOBAllocLists()");
}
void AIOBFreeLists(void) {
    RaceLog("AIOBFreeLists()");
}
void AICLConstructor(void) {}
void AICLProcess(void) {}
void AICLFree(void) {}
