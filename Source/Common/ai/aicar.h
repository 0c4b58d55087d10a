// The AI part of every car, the points of AI lines it keeps, and the AI
// module's per-race entry points.
#pragma once

#include "types.h"
#include "Vector.h"
#include "ai/aistate.h"
#include "race/track.h"

struct Car_t;

enum AIMoModelE : s32 { AI_MOTION_PHYSICS = 0, AI_MOTION_SPLINE = 1 };

enum UrgencyE : s32 {
    URGENCY_LOW = 0,
    URGENCY_MEDIUM = 1,
    URGENCY_HIGH = 2,
    URGENCY_CRITICAL = 3,
    URGENCY_IMMEDIATE = 4,
};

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

// A point on a racing line and the user's position relative to it.
struct AILine_t {
    LineLocId_t locId;
    Vec4_t bezierPos;
    f32 inOut;
    Vec2_t fwdVec;
    Vec2_t latVec;
    s32 angle; // 24-bit heading
};

struct AIRandLineOffsetT {
    f32 fBase;
    f32 fCurrent;
};

struct AIManeuver_t {
    AIManeuverE eType;
};

struct AIStateData_t {
    AICarStateE state;
};

struct AITeleportT {
    u8 bOutOfGame;
};

struct AIPittingT {
    u32 uPitReasonFlags;
    s16 iLastPitLap;
    u16 uNumStops;
    u8 bEndEvent;
    u8 bEnteringStall;
    u8 bWantToPit;
};

struct AIDriverDataT {
    f32 pitCrewQuality;
    f32 fPitCrewSpeed;
    f32 fPitCrewSkill;
};

struct AICar_t {
    AILine_t* pRefLine; // nearest point on the reference line
    AILine_t* pCurLine; // nearest point on the current line
    LineId_t targetLine;
    f32 targetInOut;
    f32 innerApronInOut;
    f32 outerApronInOut;
    f32 insideWallInOut;
    f32 outsideWallInOut;
    AIRandLineOffsetT randLineOffset;
    UrgencyE turnUrgency;
    AIManeuver_t maneuver;
    AIMoModelE moModel;
    AIStateData_t stateData;
    AITeleportT Teleported;
    AIPittingT pit;
    AIDriverDataT driver;
    Vec4_t aimPoint;
    f32 targetSpeed;
    PtkSoundSectionT lastSoundSection;
    PtkSoundSectionT curSoundSection;
    u8 bExitedTurnSinceGreen;
};

// The AI's shared values.
struct AIDataT {
    f32 fAICarLapLength; // a car's length as a fraction of a lap
};
extern AIDataT AI_Globals;

// Line records for n cars; called first by the car allocation.
void AICarInit(s32 n);
void AICarShutdown(void);
// Tries to move the car to a line of the type (the shortcut test's switch).
void AILineAttemptLineChange(Car_t* car, PtkAILineT lineType, u8 flag);
// The car's AI record set up for a race.
void AICarInitData(Car_t* car);
// Whether the car is driven by physics or moved along its racing line.
AIMoModelE AICarGetMotionModel(Car_t* car);
// Moves the car along its racing line for the ticks and places it there.
void AICarDoSplineMotion(Car_t* car, u32 ticks);
// Switches a car's AI state, running the state's enter function.
void AIStateChange(Car_t* car, AICarStateE state);
// Places a car in its pit stall at rest, in the pit-wait or pit-driving state.
void AICarTeleportToPitStall(Car_t* car, u8 atRest, u8 waiting, u8 keepTires);
// The per-tick AI update of all cars.
void AIUpdate(void);
// The car's nearest point on its reference line, from its position.
void AIUpdateCarPosition(Car_t* car);
void AICarCalcAimPoint(Car_t* car);
// Pairs the racers behind the pace car before the green flag.
void AISPaceStateInitPreRaceLines(void);
void AICarTeleportRelativeToLine(Car_t* car, PtkAILineT lineType, u32 lineIndex, u32 seg, f32 t, f32 inOut,
                                 f32 speed);
void AILineSetCarOnLine(Car_t* car, PtkAILineT lineType, u32 lineIndex);
void AICarFullRepair(Car_t* car);
// Every active car's nearest point on its reference line (pRefLine).
void AILineCalcNearestPointsOnReferenceLines(void);
// True when the car has no race state or was teleported out of the game.
u8 AICarIsOutOfRace(const Car_t* car);
// The speed compensation's expected lap time.
void AISCUpdateExpectedLapTime(Car_t* car);
// A pit stop's service applied to an AI car.
void AICarRepair(Car_t* car);
// Does nothing.
void AIAbortPlayerPitStop(Car_t* car);
// Fills pLine with the point of the line nearest to userPoint; lineType 3
// keeps the line named in pLine. Car indexes 0-12 use a per-car cache.
void AILineCalcNearestPoint(s32 uniqueCarIdx, PtkAILineT lineType, u8 lineIndex, AILine_t* pLine,
                            const Vec4_t* userPoint);

// Takes a car out of the race: placed on the pace line at rest and marked
// out of the game.
void AICarTeleportOutOfGame(Car_t* car, u8 all);
// The AI drivers' speed factor on the racing line (1.0 at program start).
extern f32 g_AICatchup;
