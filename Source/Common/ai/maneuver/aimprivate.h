// The maneuver layer's own declarations: every evaluator and executor of
// the table, the functions the maneuvers share and small readers of a
// car's line.
#pragma once

#include <initializer_list>

#include "ai/aicar.h"
#include "ai/maneuver/aimaneuver.h"
#include "cars/car.h"

// 250 mph, the ceiling of every racing speed.
constexpr f32 kAIMMaxSpeed = 366.6667f;
// Half a car's width, feet.
constexpr f32 kAIMHalfCar = 3.28084f;

inline PtkAILineT AIMLineType(const Car_t* car) {
    return car->ai.pCurLine ? car->ai.pCurLine->locId.segId.lineId.eLineType : PTK_AILINE_INVALID;
}
inline u32 AIMLineIndex(const Car_t* car) {
    return car->ai.pCurLine ? car->ai.pCurLine->locId.segId.lineId.uLineIndex : 0;
}
inline f32 AIMCurInOut(const Car_t* car) {
    return car->ai.pCurLine ? car->ai.pCurLine->inOut : 0.0f;
}
inline bool Is(s32 v, std::initializer_list<s32> set) {
    for (s32 x : set)
        if (v == x) return true;
    return false;
}

// ---------------------------------------------------------------- table rows

u8 AIMDriveManeuverEval(Car_t*, AIManeuver_t*);
void AIMDriveManeuverExecute(Car_t*);
u8 AIMPassManeuverEval(Car_t*, AIManeuver_t*);
void AIMPassManeuverExecute(Car_t*);
u8 AIMMoveAsideManeuverEval(Car_t*, AIManeuver_t*);
u8 AIMMoveAsideManeuverDecision(Car_t* pCar, AIManeuver_t* pManeuver, unsigned char bIsTeammateRequest);
void AIMMoveAsideManeuverExecute(Car_t*);
u8 AIMDropBackManeuverEval(Car_t*, AIManeuver_t*);
void AIMDropBackManeuverExecute(Car_t*);
u8 AIMHoldPositionManeuverEval(Car_t*, AIManeuver_t*);
void AIMHoldPositionManeuverExecute(Car_t*);
u8 AIMSideSwipeManeuverEval(Car_t*, AIManeuver_t*);
void AIMSideSwipeManeuverExecute(Car_t*);
u8 AIMRearEndManeuverEval(Car_t*, AIManeuver_t*);
void AIMRearEndManeuverExecute(Car_t*);
u8 AIMQuarterPanelManeuverEval(Car_t*, AIManeuver_t*);
void AIMQuarterPanelManeuverExecute(Car_t*);
u8 AIMBlockManeuverEval(Car_t*, AIManeuver_t*);
void AIMBlockManeuverExecute(Car_t*);
u8 AIMShareDraftManeuverEval(Car_t*, AIManeuver_t*);
void AIMShareDraftManeuverExecute(Car_t*);
u8 AIMFollowManeuverEval(Car_t*, AIManeuver_t*);
void AIMFollowManeuverExecute(Car_t*);
u8 AIMAvoidManeuverEval(Car_t*, AIManeuver_t*);
void AIMAvoidManeuverExecute(Car_t*);
void AIMAvoidManeuverExecuteMulti(Car_t** hCarList);
u8 AIMRecoverManeuverEval(Car_t*, AIManeuver_t*);
void AIMRecoverManeuverExecute(Car_t*);
u8 AIMTurnAroundManeuverEval(Car_t*, AIManeuver_t*);
void AIMTurnAroundManeuverExecute(Car_t*);
u8 AIMStopOrDieManeuverEval(Car_t*, AIManeuver_t*);
void AIMStopOrDieManeuverExecute(Car_t*);
u8 AIMUnstuckEval(Car_t*, AIManeuver_t*);
void AIMUnstuckExecute(Car_t*);
u8 AIMSlingshotManeuverEval(Car_t*, AIManeuver_t*);
void AIMSlingshotManeuverExecute(Car_t*);

// ---------------------------------------------------------------- shared

f32 _AIManeuverCalcSkillSpeedMod();
f32 AIMMaxSpeedToAvoidCar(const Car_t* pCar, const Car_t* pCarAhead, f32 fDist, f32 fSpeedDiff);
f32 _AIMMaxRacingSpeedToAvoid(const Car_t* car, bool* pOnBumper);
// A team car's own boost: calm steering, charged, not boosting yet, facing
// along its line, not held on a slower car's bumper.
u8 AIMMayBoost(Car_t* car);
u8 _AIMWillCarAheadMerge(const Car_t* pCar, const Car_t* pCarAhead);
u8 AIManeuverDoesBBoxBreakPlane(const Car_t* pCar, const Vec4_t* pPlane, u8 bTwoEdges);
u8 AIManeuverIsCarBlocked(const Car_t* pThisCar, const Car_t* pOtherCar);
void AIManeuverComputeRandomLineOffset(Car_t* car);
f32 AIMSmoothOptimumInOut(const Car_t* car, f32 fDesiredInOut);
u8 AIMNeedToMakeRoom(const Car_t* car, AIManeuverE eManeuver);
void AIMSelectRacingTargetSpeed(Car_t* car);
// The slingshot's and the pass's side refusals: bit 1 the inside, bit 2
// the outside.
u8 AIMElbowRoomRefuses(const Car_t* car, const Car_t* target);
u8 AIMFlankerSpeedRefuses(const Car_t* target);

// Item use (called by the drive maneuver).
void AICarProcessItems(Car_t* car);
void AICarUseItems(Car_t* car);
void AIOutputSteering(Car_t* car);

// Obstacles.
u8 AIOBProcess(Car_t* car);
void AIOBFindPath(Car_t* car, AIOBPath_t* path);
f32 AIOBGetWorstTimeToImpact(const Car_t* car);
AIObstacleList_t* AIOBGetList(const Car_t* car);
void _AIOBListInit(AIObstacleList_t* list, f32 insideWall, Car_t* insideFlank, f32 outsideWall,
                   Car_t* outsideFlank);
void _AIOBListAddEntity(AIObstacleList_t* list, GameEntity* entity, f32 inside, f32 outside,
                        const f32 timeToImpact, const f32 speed);
void _AIOBListMerge(AIObstacleList_t* list);
f32 AICLGetImpulseSubTotal(const Car_t* pPlayerCar, const Car_t* pOtherCar);

// The table-only maneuvers' rules: each true to go on, a table stopping at
// its first failing rule (the index, -1 when every rule holds).
typedef u8 (*AIMRule)(const Car_t*);
extern const AIMRule _AIMB_aBasicRules[9];
extern const AIMRule _AIMDB_aBasicRules[5];
extern const AIMRule _AIMHP_aBasicRules[5];
extern const AIMRule _AIMMA_aBasicRules[7];
extern const AIMRule _AIMF_aBasicRules[8];
extern const AIMRule _AIMSD_aBasicRules[8];
s32 AIMFirstFailingRule(const AIMRule* rules, u32 count, const Car_t* car);
// Rules of a car and its target, in the same way.
typedef u8 (*AIMPairRule)(Car_t*, Car_t*);
extern const AIMPairRule _AIMB_aAdvancedRules[5];
extern const AIMPairRule _AIMSD_aAdvancedRules[6];
extern const AIMPairRule _AIMF_aAdvancedRules[4];
extern const AIMPairRule _AIMQP_aRules[14];
extern const AIMPairRule _AIMRE_aRules[14];
s32 AIMFirstFailingPairRule(const AIMPairRule* rules, u32 count, Car_t* car, Car_t* target);
// How far the car runs ahead of the target along the track, feet.
f32 AIMFeetAhead(const Car_t* car, const Car_t* target);
// The car on a fast line within its curbs, the target on the road.
u8 AIMLocationRule(const Car_t* car, const Car_t* target);
// The pass's sides still open; its rules close them, the evaluation ends
// when both are shut (the index of that rule, -1 when a side stays open).
struct AIMPPermit_t {
    u8 bInside;
    u8 bOutside;
};
typedef void (*AIMPassRule)(const Car_t*, const Car_t*, AIMPPermit_t*);
extern const AIMPassRule _AIMP_aRules[8];
s32 AIMPassRules(const Car_t* car, const Car_t* target, AIMPPermit_t* permit);
u8 _AIMPIsValidTarget(const Car_t* car, const Car_t* other, u8 bSecond, u8* bKeepLooking);
u8 _AIMMAShouldAllowPass(Car_t* pCar, Car_t* pPotentialPasser, unsigned char bIsTeammateRequest);
Car_t* _AIMQPGetTarget(Car_t* car);
// Block, share-draft and follow: where the car drives beside its target.
f32 AIMLimitedTargetInOut(const Car_t* car, const Car_t* target);
u8 _AIMLateralDistanceRule(const Car_t* car, const Car_t* target, AIManeuverE eSelf);
u8 _AIMInRangeRule(const Car_t* car, const Car_t* target, AIMPotentialTarget_t* tracking, f32 lo, f32 hi);

// Per car, the index of the car that asked it for the maneuver, or -1.
extern s32 _AIMB_aRequest[CAR_MAX_CARS];
extern s32 _AIMDB_aRequest[CAR_MAX_CARS];
extern s32 _AIMF_aRequest[CAR_MAX_CARS];
extern s32 _AIMHP_aRequest[CAR_MAX_CARS];
extern s32 _AIMSD_aRequest[CAR_MAX_CARS];
