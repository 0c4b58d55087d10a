// The AI part of every car, the points of AI lines it keeps, and the AI
// module's entry points: set-up and tear-down, the per-tick update, lines,
// motion, teleports and repairs.
#pragma once

#include "types.h"
#include "Vector.h"
#include "ai/aistate.h"
#include "ai/maneuver/aimaneuver.h"
#include "race/track.h"

struct Car_t;
struct PtkTrackSectionInfo_t;

enum AIMoModelE : s32 { AI_MOTION_PHYSICS = 0, AI_MOTION_SPLINE = 1 };

enum UrgencyE : s32 {
    URGENCY_LOW = 0,
    URGENCY_NORMAL = 1,
    URGENCY_HIGH = 2,
    URGENCY_CRITICAL = 3,
    URGENCY_IMMEDIATE = 4,
};

enum AICarSwapStateE : s32 {
    AI_CARSWAP_NONE = 0,
    AI_CARSWAP_TRANSITION = 1,
    AI_CARSWAP_PENDING = 2,
    AI_CARSWAP_DONE = 3,
};

enum AILFastLineIndex_e : s32 {
    AIL_FASTLINEINDEX_1WIDE = 0,
    AIL_FASTLINEINDEX_INSIDE_2WIDE = 1,
    AIL_FASTLINEINDEX_OUTSIDE_2WIDE = 2,
    AIL_FASTLINEINDEX_INSIDE_3WIDE = 3,
    AIL_FASTLINEINDEX_MIDDLE_3WIDE = 4,
    AIL_FASTLINEINDEX_OUTSIDE_3WIDE = 5,
};

// As an argument: the line the record already names; in targetLine: none.
constexpr PtkAILineT PTK_AILINE_CACHED = PTK_AILINE_INVALID;

// A point on a racing line and the user's position relative to it.
struct AILine_t {
    LineLocId_t locId;
    Vec4_t bezierPos;
    f32 inOut; // signed lateral distance of the user from the point, feet
    Vec2_t fwdVec;
    Vec2_t latVec;
    s32 angle; // 24-bit heading
};

struct AIRandLineOffsetT {
    f32 fBase;
    f32 fCurrent;
};

// Per-state data: the state and a union zeroed on every change.
struct AISPaceDataT {
    f32 fInOutOffset;
    f32 fFollowOffset;
    u32 uiInOutUpdatePeriod;
    u32 uiFollowUpdatePeriod;
    u32 uiInOutOffsetUpdated;
    u32 uiFollowOffsetUpdated;
};
struct AISPreraceDataT {
    s32 iStartCountdown;
    f32 fPreraceTargetSpeed;
};
struct AISPlayerControlDataT {
    f32 fTimeLastHitWall;
};
struct AISRemoteAIDataT {
    u8 bPitting;
};
struct AISRaceDataT {
    u32 uTimeOkToLeaveLine; // game milliseconds
};
struct AIStateData_t {
    AICarStateE state;
    union {
        AISPaceDataT pace;
        AISPreraceDataT prerace;
        AISPlayerControlDataT playerControl;
        AISRemoteAIDataT remoteAI;
        AISRaceDataT race;
    } data;
};

struct AITeleportT {
    u8 bOutOfGame;
    u8 bMayReturn;
    u8 bWaitingToReturn;
    u8 bRacingForPoints;
};

struct AIPittingT {
    u32 uPitReasonFlags;
    PtkAILineT eStopLineType;
    u32 uStopLineIndex;
    s32 iCautionLapsSinceLastPitLap;
    s16 iLastDecisionLap;
    s16 iLastPitLap;
    s16 iPrevLastPitLap;
    u16 uNumStops;
    u8 bEndEvent;
    u8 bEnteringStall;
    u8 bShortPitDeclined;
    u8 bWantToPit;
};

// Pit reasons a pit stop's service repairs.
enum : u32 {
    AI_PIT_REASON_FUEL_HALF = 0x1,
    AI_PIT_REASON_FUEL_FULL = 0x2,
    AI_PIT_REASON_TIRES_LEFT = 0x4,
    AI_PIT_REASON_TIRES_RIGHT = 0x8,
    AI_PIT_REASON_TIRES_ALL = 0x10,
};

// Speed terms, feet per second, combined by the maneuver layer.
struct AISpeedT {
    u32 uUpdateTick;
    f32 fOptimal;
    f32 fModified;
    f32 fHandicap;
    f32 fSetting;
    f32 fComp;
    f32 fSkill;
    f32 fUpgrade;
    f32 fManeuver;
    f32 fTireWear;
    f32 fDraft;
    f32 fDamage;
};

struct AIDraftingT {
    u8 bFromBehind;
    u8 bFromAhead;
};

// The driver's abilities, each the database value / 100.
struct AIDriverDataT {
    f32 speed;
    f32 variance;
    f32 control;
    f32 durability;
    f32 aggressiveness;
    f32 defensiveness;
    f32 pitCrewQuality;
    f32 fPitCrewSpeed;
    f32 fPitCrewSkill;
};

struct AITireHeating_t {
    f32 timeToCheck; // game seconds
    f32 timeToStop;
    u8 heatingTires;
    f32 offset;
    u8 countdown;
};

enum : s32 { AI_DISTANCE_TABLE_SIZE = 120 };

struct AICar_t {
    AILine_t* pRefLine;  // nearest point on the reference line
    AILine_t* pCurLine;  // nearest point on the current line
    LineId_t targetLine; // eLineType PTK_AILINE_CACHED: none chosen
    Vec4_t targetBezierPos;
    s32 targetBezierIndex; // -1 none
    f32 targetBezierFraction;
    f32 targetInOut;
    f32 targetCurLineInOut;
    f32 targetInnerApronInOut;
    f32 targetOuterApronInOut;
    f32 targetInnerCurbInOut;
    f32 targetOuterCurbInOut;
    f32 innerApronInOut;
    f32 outerApronInOut;
    f32 insideWallInOut;
    f32 outsideWallInOut;
    AIMoModelE moModel;
    AIManeuver_t maneuver;
    AIManeuver_t lastManeuver;
    AIManeuverStaticT staticManeuver;
    AIStateData_t stateData;
    f32 fLastTimeRetaliated;
    u8 bExitedTurnSinceGreen;
    u8 bPlayerAbortedPitStop;
    u8 bRegainingControl;
    AICarSwapStateE eSwapping;
    AIPittingT pit;
    AISpeedT speed;
    AIDraftingT draft;
    Vec4_t aimPoint;
    f32 targetSpeed; // feet per second
    UrgencyE turnUrgency;
    f32 maxRacingSpeedToAvoidBackending;
    AIRandLineOffsetT randLineOffset;
    PtkSoundSectionT lastSoundSection;
    PtkSoundSectionT curSoundSection;
    AIDriverDataT driver;
    AITireHeating_t tireHeating;
    s32 iUpdateIndex; // slot in this tick's update list, -1 none
    AICarStateE ePrevState;
    AITeleportT Teleported;
    s32 iColNoReact;
    u8 bIsStuck;
    u32 uAICarItemTimer;
    f32 distanceTraveledTable[AI_DISTANCE_TABLE_SIZE];
    Vec3_t previousCarPosition;
    s32 currentFrame;
    bool validDistanceTraveledTable;
    u32 slowUpdates;       // racing updates in a row short of 35% of the target speed
    u32 turnAroundUpdates; // racing updates in a row spent turning round
};

struct AIWallClearanceT {
    f32 insideClearance;
    f32 outsideClearance;
};

// The AI's shared values.
struct AIDataT {
    u8 bInitialized;
    s32 iLastUpdatedCarIndex;
    Car_t* pLeadPlayerCar;
    f32 fAICarLapLength; // a car's length as a fraction of a lap
    AIWallClearanceT TrackWallClearance;
    f32 fTargetInOutDeltaLimit;
    f32 fBypassAbortLineOffset;
    u32 uWidth; // cars wide on the fast lines
    u32 uPittingWidth;
    u8 uActiveCarCount;
    s32 lastPitWindowLap;
    f32 lastTrackWarningLapPos[4];
    u8 bSpeedModifierOverride;
    f32 fOptimalSpeedOffset;
    f32 fPassingModifier;
    f32 fBlockingModifier;
};
extern AIDataT AI_Globals;
extern u32 _AI_uUpdateCount;

// ---------------------------------------------------------------- module

void AIInit(void);
void AIShutdown(void);
// The per-tick AI update of all cars; the last step of a race tick.
void AIUpdate(void);
f32 AISecondsBetweenUpdates(void);
// Line records for n cars; called first by the car allocation.
void AICarInit(s32 n);
void AICarShutdown(void);
// The car's AI record set up for a race.
void AICarInitData(Car_t* car);
// Whether the car is driven by physics or moved along its racing line.
AIMoModelE AICarGetMotionModel(Car_t* car);
// True when the car has no race state or was teleported out of the game.
u8 AICarIsOutOfRace(const Car_t* car);
f32 AIGetTargetInOutDeltaLimit(void);
// Switches a car's AI state, running the leaving and entering actions.
void AIStateChange(Car_t* car, AICarStateE newState);
// Pairs the racers behind the pace car before the green flag.
void AISPaceStateInitPreRaceLines(void);

// ---------------------------------------------------------------- lines

// Fills pLine with the point of the line nearest to userPoint; lineType
// PTK_AILINE_CACHED keeps the line named in pLine. Car indexes 0-12 use a
// per-car cache.
void AILineCalcNearestPoint(s32 uniqueCarIdx, PtkAILineT lineType, u8 lineIndex, AILine_t* pLine,
                            const Vec4_t* userPoint);
void AILineSetCarOnLine(Car_t* car, PtkAILineT lineType, u32 lineIndex);
// Tries to move the car to a line; false while the wanted line is not reached.
u8 AILineAttemptLineChange(Car_t* car, PtkAILineT lineType, u8 lineIndex);
void AILineCalcNearestPointsOnCurrentLines(void);
// Every active car's nearest point on its reference line (pRefLine).
void AILineCalcNearestPointsOnReferenceLines(void);
u8 AILineIsCarOnLine(u32 carIndex, f32 fMaxDistance, f32 fMaxDegrees);
u8 AILDoFastLinesMerge(const PtkTrackSectionInfo_t* section, AILFastLineIndex_e from, AILFastLineIndex_e to);
f32 AILineGetOptimalSpeed(const LineLocId_t* loc);

// ---------------------------------------------------------------- car motion and support

void AICarCalcTargetBezierPos(Car_t* car);
void AICarCalcAimPoint(Car_t* car);
void AICarCalcAimPoint(Car_t* car, bool bShort);
// Moves the car along its racing line for the ticks and places it there.
void AICarDoSplineMotion(Car_t* car, u32 ticks);
void AICarSetSpeed(Car_t* car);
void AICarTeleportRelativeToLine(Car_t* car, PtkAILineT lineType, u32 lineIndex, u32 seg, f32 t, f32 inOut,
                                 f32 speed);
// Takes a car out of the race: placed on the pace line at rest, in pit wait.
void AICarTeleportOutOfGame(Car_t* car, u8 bMayReturn);
// Places a car in its pit stall at rest, in pit driving (fourth 1) or pit wait.
void AICarTeleportToPitStall(Car_t* car, u8 bRestart, u8 third, u8 fourth);
// A pit stop's service applied to an AI car.
void AICarRepair(Car_t* car);
// Do nothing.
void AICarFullRepair(Car_t* car);
void AIAbortPlayerPitStop(Car_t* car);
void AICarSetFakeRPM(Car_t* car);
f32 AICarGetDistanceTraveledOverNFrames(const Car_t* car, s32 n);
void AICarResetDistanceTraveledTable(Car_t* car);
// The car's nearest point on its reference line, from its position.
void AIUpdateCarPosition(Car_t* car);
u8 AICarYawIsStable(const Car_t* car);
u8 AICarIsFacingWrongWay(const Car_t* car);
u8 AICarIsFacingInside(const Car_t* car);
// Have no effect.
void AICarGenerateNeighborEvents(Car_t* car);
void AICarGenerateTrackWarningEvents(Car_t* car);

// The AI drivers' speed factor on the racing line (1.0 at program start).
extern f32 g_AICatchup;
