// The maneuver layer: the maneuver records each car holds, the maneuver
// table with its evaluators and executors, the speed terms, the output that
// turns the AI's wishes into controls, the event observer, obstacle lists
// and collision records. The state machine drives a racing car only through
// these.
#pragma once

#include "types.h"
#include "Vector.h"

struct Car_t;
class GameEntity;

enum AIManeuverE : s32 {
    AI_MANEUVER_INVALID = -1,
    AI_MANEUVER_DRIVE = 0,
    AI_MANEUVER_PASS = 1,
    AI_MANEUVER_MOVE_ASIDE = 2,
    AI_MANEUVER_DROPBACK = 3,
    AI_MANEUVER_HOLDPOSITION = 4,
    AI_MANEUVER_SIDE_SWIPE = 5,
    AI_MANEUVER_REAR_END = 6,
    AI_MANEUVER_QUARTER_PANEL = 7,
    AI_MANEUVER_BLOCK = 8,
    AI_MANEUVER_SHAREDRAFT = 9,
    AI_MANEUVER_FOLLOW = 10,
    AI_MANEUVER_AVOID = 11,
    AI_MANEUVER_RECOVER = 12,
    AI_MANEUVER_TURN_AROUND = 13,
    AI_MANEUVER_STOP_OR_DIE = 14,
    AI_MANEUVER_UNSTUCK = 15,
    AI_MANEUVER_SLINGSHOT = 16,
    AI_NUM_MANEUVERS = 17,
};

// ---------------------------------------------------------------- obstacles

enum AIOBPathStatus_e : s32 { AIOB_PATH_OPEN = 0, AIOB_PATH_BLOCKED = 1 };
enum AIOBPathSurfE : s32 { AIOB_PATHSURF_INFIELD = 0, AIOB_PATHSURF_APRON = 1, AIOB_PATHSURF_TRACK = 2 };

// One lateral interval across the track, in-outs relative to the car's line.
struct AIObstacle_t {
    GameEntity* pEntity; // null for the walls
    f32 fInside;
    f32 fOutside;
    AIObstacle_t* pNext;
    AIObstacle_t* pPrev;
};

enum : u32 { AIOB_MAX_OBSTACLES = 14, AIOB_NUM_LISTS = 12 };

// One list per update slot: the two walls, then up to 12 entities.
struct AIObstacleList_t {
    AIObstacle_t* pFirst;
    AIObstacle_t* pLast;
    AIObstacle_t Obstacles[AIOB_MAX_OBSTACLES];
    u32 uCount;
    f32 fTimeToImpact;
    f32 fSpeedDiff;
};

struct AIOBPath_t {
    AIOBPathStatus_e eStatus;
    f32 fInOut;
    f32 fInsideExtent;
    f32 fOutsideExtent;
    f32 fDistance;
    AIOBPathSurfE eSurface;
};

// ---------------------------------------------------------------- maneuver data

enum SlingshotState : s32 { SLINGSHOT_PREPARING = 0, SLINGSHOT_BOOSTING = 1, SLINGSHOT_DONE = 2 };
enum UnstuckStrategy : s32 {
    USTRAT_REVERSE = 0,
    USTRAT_CHANGE_LINES = 1,
    USTRAT_MIN_LOOKAHEAD = 2,
    USTRAT_CLEANUP = 3,
};

struct AIMRecoverData_t {
    u32 blocked; // 1 ahead, 2 behind, 4 outside wall, 8 inside wall
    u32 count;   // updates spent recovering
    Car_t* pBlockingCar;
    u8 forceFreeWallRecover;
    Vec4_t freeWallPos;
    Vec4_t freeWallNormal;
};
struct AIMAvoidData_t {
    AIOBPath_t path;
};
struct AIMPassData_t {
    Car_t* pTarget;
    u32 side; // 1 inside, 2 outside
    f32 fMaxExtent;
};
struct AIMMoveAsideData_t {
    Car_t* pCarAllowedPass;
};
struct AIMTargetFlankData_t {
    Car_t* pTarget;
    u32 uNumInsideFlankers;
    u32 uNumOutsideFlankers;
};
typedef AIMTargetFlankData_t AIMBlockData_t;
typedef AIMTargetFlankData_t AIMShareDraftDataT;
typedef AIMTargetFlankData_t AIMFollowDataT;
struct AIMDriveData_t {
    u32 uNumInsideFlankers;
    u32 uNumOutsideFlankers;
    Vec4_t vPosition;
    s32 iTicksStill;
};
struct AIMTurnAroundData_t {
    u8 travellingWrongWay;
    s32 countdown;
};
struct AIMStopOrDieData_t {
    f32 gameDurationAtStart;
};
struct AIMHitTargetData_t {
    Car_t* pTarget;
    u8 bHitTarget;
};
typedef AIMHitTargetData_t AIMSideSwipeDataT;
typedef AIMHitTargetData_t AIMRearEndDataT;
typedef AIMHitTargetData_t AIMQuarterPanelDataT;
struct AIMDropBackDataT {
    Car_t* pTargetCar;
    u32 uStartTime;
};
struct AIMHoldPositionDataT {
    Car_t* pCarInFront;
};
struct AIMUnstuckData_t {
    s32 iTicksPerformingStrategy;
    UnstuckStrategy eStrategy;
};
struct AIMSlingshotData_t {
    Car_t* mTarget;
    f32 mOffset;
    u32 mSide; // 1 inside, 2 outside
    SlingshotState mState;
    u8 mTextDisplayed;
};

// A car's maneuver; a cleared record has every byte of data zero.
struct AIManeuver_t {
    AIManeuverE eType;
    u8 bAimPointLocked;
    union {
        AIMRecoverData_t recover;
        AIMAvoidData_t avoid;
        AIMPassData_t pass;
        AIMMoveAsideData_t moveAside;
        AIMBlockData_t block;
        AIMShareDraftDataT shareDraft;
        AIMFollowDataT follow;
        AIMDriveData_t drive;
        AIMTurnAroundData_t turnAround;
        AIMStopOrDieData_t stopOrDie;
        AIMSideSwipeDataT sideSwipe;
        AIMRearEndDataT rearEnd;
        AIMQuarterPanelDataT quarterPanel;
        AIMDropBackDataT dropBack;
        AIMHoldPositionDataT holdPosition;
        AIMUnstuckData_t unstuck;
        AIMSlingshotData_t slingshot;
    } data;
};

// Per-car maneuver data that outlives maneuver changes.
struct AIMPassStaticData_t {
    f32 fLastDecisionTime;
};
struct AIMBlockTargetData_t {
    u8 bInRange;
    u8 bChosen;
};
struct AIMBlockStaticData_t {
    AIMBlockTargetData_t potentialTargets[4]; // one per player
};
struct AIMPotentialTarget_t {
    s32 iVehicle; // -1 none
    u8 bInRange;
    u8 bChosen;
};
struct AIMShareDraftStaticDataT {
    AIMPotentialTarget_t potentialTarget;
};
struct AIMFollowStaticDataT {
    AIMPotentialTarget_t potentialTarget;
};
struct AIMHitCountStaticData_t {
    u8 uCount[4]; // one per player
};
typedef AIMHitCountStaticData_t AIMRearEndStaticDataT;
typedef AIMHitCountStaticData_t AIMQuarterPanelStaticDataT;
typedef AIMHitCountStaticData_t AIMSideSwipeStaticDataT;
struct AIManeuverStaticT {
    AIMPassStaticData_t pass;
    AIMBlockStaticData_t block;
    AIMShareDraftStaticDataT shareDraft;
    AIMFollowStaticDataT follow;
    AIMRearEndStaticDataT rearEnd;
    AIMQuarterPanelStaticDataT quarterPanel;
    AIMSideSwipeStaticDataT sideSwipe;
};

// A row of the maneuver table.
struct AIManeuverTableEntryT {
    AIManeuverE eType;
    u8 (*evaluator)(Car_t*, AIManeuver_t*);
    void (*executor)(Car_t*);
};
extern const AIManeuverTableEntryT AI_ManeuverTable[AI_NUM_MANEUVERS];

// ---------------------------------------------------------------- framework

void AIManeuverDataInit(AIManeuver_t* m);
void AIManeuverStaticDataInit(AIManeuverStaticT* s);
void AIManeuverResetSpeedHandicap(Car_t* car);
void AIManeuverUpdateSpeed(Car_t* car);
void AIMRacingSpeedSelection(Car_t* car);
void AIMSetMaxRacingSpeedToAvoidLookahead(f32 feet);
f32 AIMMaxRacingSpeedToAvoid(const Car_t* car);
// Runs the executors of the cars each maneuver claimed this tick: 17 lists
// of 13 slots, each ended by a null entry.
void AICarExecuteManeuverMulti(Car_t* (*lists)[13]);
void AICarExecuteManeuver(Car_t* car);

// The drive maneuver's steering urgency and target in-out.
void AIMDriveSetSteeringUrgency(Car_t* car);
void AIMDriveCalcTargetInOut(Car_t* car, f32 offset);

// Rescinds of the car's requests: with pBy null every request, else only
// the one pBy filed.
void AIMShareDraftRescind(Car_t* car, const Car_t* pBy = nullptr);
void AIMDropBackRescind(Car_t* car, const Car_t* pBy = nullptr);
void AIMHoldPositionRescind(Car_t* car, const Car_t* pBy = nullptr);
void AIMBlockRescind(Car_t* car);
void AIMFollowRescind(Car_t* car, const Car_t* pBy = nullptr);

// ---------------------------------------------------------------- output and observer

void AIOutput(Car_t* car);
// The throttle the output gives (1.0 from AIInit).
extern f32 _AIO_fMaxThrottle;

// ---------------------------------------------------------------- obstacles and collisions

// The 12 obstacle lists and the closest-entity slots (AIInit, AIShutdown).
void AIOBAllocLists(void);
void AIOBFreeLists(void);
void AICLConstructor(void);
void AICLProcess(void);
void AICLFree(void);
