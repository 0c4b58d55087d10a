// Race monitor: the per-car race facts the rest of the game asks for many
// times a tick (activity, lap and race progress, extents across the track,
// speeds along the line, stuck state, positions and lap times), the race
// statistics written to the database around a race, passing, traffic
// neighbourhoods and the leaderboard. Main thread only.
#pragma once

#include "types.h"
#include "ai/aistate.h"
#include "track/ptrack.h"

// Declares the shared record of a race and the calls that read and change it, nearly all keyed by
// car index. Live car and race values sit in two banks reached through a current and a previous
// pointer, while lap history and the figures meant for the database sit beside them in single
// copies. Lap completion feeds the history, the figures and the laps-led tally, and the post-race
// dump writes the results out. Passing compares the current and previous traffic neighbourhoods,
// so both must be in place before RMOPUpdate runs. The race id stored by the pre-race dump is used
// again by the post-race one.
struct Car_t;

enum : s32 {
    RMO_MAX_CARS = 13,
    RMO_MAX_LAPS = 501,        // lap positions 0..500
    // Slot 0 can be set through RMOSetLapNTime, but RMOLapComplete starts at lap 1 and leaves it
    // alone.
    RMO_NUM_LAP_TIMES = 5,     // lap-time slots 0..4 (laps 1..4 are stored)
    // One fewer than RMO_MAX_CARS, so a car can be without a position and callers of the lookups
    // must allow for that.
    RMO_LEADERBOARD_SIZE = 12, // race positions 0..11
    RMO_NUM_PREV_LAP_TIMES = 8,
    // RMOCalculateNumCautionLaps limits the race length to the last index, 511, before it walks
    // the table.
    RMO_CAUTION_LAPS = 512,
};

constexpr f32 RMO_NO_LAP_TIME = 99999.99f;
constexpr s16 RMO_MAX_LAP_NUM = 999;
// RMOLapComplete tests the position lookup for this value and stores -1 in the signed lap-position
// table instead.
constexpr u8 RMO_NO_POSITION = 255;
constexpr f32 RMO_STUCK_CHECK_INTERVAL = 5.0f; // seconds between a car's stuck checks

// ---------------------------------------------------------------- records

struct RMOCar_t {
    // A player's car has its passes tracked only while this is the local or remote player control
    // state.
    AICarStateE CurrentState;
    u8 bIsActive;
    u8 bIsSeenByPlayer;
    u8 bOnLeadLap;
    u8 bDrivingBackOnLine;
    u8 bIsStuck;
    // While this is set the car's flank changes are not tracked for passing, though its location
    // flags are still refreshed.
    u8 bIsInPits;
    u8 bIsOnRoad;
    u8 bIsCollidable;
    s16 iLastLapUnderCaution;
    u8 uCautionOrder;
    u8 uCautionPitOrder;
    u8 uCautionIllegalPitOrder;
    f32 fInExtent;
    f32 fOutExtent;
    f32 fInnerCurbInOut;
    f32 fOuterCurbInOut;
    // Compared between cars by difference: an AI car must lead the player by more than 1.0 here to
    // count as having lapped him.
    f32 fAILap;
    f32 fNextStuckCheckTime;
    f32 fLastStuckCheckLap;
    f32 fStuckStartTime;
    f32 fTrackSpeed;
    f32 fTrackLatSpeed;
    PtkTrackSectionInfo_t trackSectionInfo;
    PtkTrackSectionInfo_t lastTrackSectionInfo;
    f32 fStability;
    // Measured in laps. RMOClampLapNums uses it as a ceiling for iCurLapNum, so 3.7 holds the
    // counter at 3.
    f32 fAmtRaceCompleted;
    f32 fCurLapTime;
    // A fraction of the lap, not a percentage: RMOClampLapNums takes 1.0 minus it as the part
    // still to run. It wraps at the line, so comparing two cars needs the half-lap test used in
    // the passing code.
    f32 fLapPctComplete;
    // The post-race dump writes this as the laps run, with negative values raised to 0.
    s16 iCurLapNum;
    s16 iCurRacePosition;
    s16 iFinishRacePosition;
    // A value of -1 keeps RMOClampLapNums from moving a car on lap 0 to lap 1.
    s16 iCarRaceState;
    s16 iCurCautionLapNum;
    s16 iLapsCrossedUnderCaution;
    f32 fRacePositionAvg;
    u8 bCautionOnLapOccurred;
};

struct RMOCarHistory_t {
    f32 fPrevLapTime[RMO_NUM_PREV_LAP_TIMES]; // newest first
    f32 fLapTimes[RMO_NUM_LAP_TIMES];         // by lap number
    f32 fAvgLapTime;
    f32 fLapStartTime;
    f32 fRaceStartTime;
    // 1 when the newest previous lap time is at or above the running one, -1 otherwise.
    s32 iLapTimeComparison;
    s16 iPitStartPosition;
    s8 iLapStartPosition;
    u8 bFinishedLapWrongWayOnce;
    u8 bWasUnderCaution;
    // Indexed by lap number, with zero-based positions and -1 for a car that had none when it
    // finished the lap.
    s8 iLapPositions[RMO_MAX_LAPS];
};

struct RMOCarHistoryDb_t {
    // Replaced only by a strictly lower time, so it must start high; an equal later lap leaves
    // both the time and iFastestLapNum unchanged.
    f32 fFastestLapTime;
    f32 fFastestLapTimeForQuellmoor;
    f32 fTopSpeed;
    f32 fRaceFinishTime;
    // Worked out by RMODumpPostRaceStats just before it is written, so it is not meaningful
    // earlier.
    s32 iEarnings;
    s16 iLapsLed;
    s16 iLapsCompleted;
    s16 iFastestLapNum;
    // Zero-based: the post-race dump treats 0 as the winner.
    u8 uRaceFinishPosition;
    u8 uRaceStartPosition;
    s32 numberOfItemsCollected;
    s32 numberOfSpinouts;
    s32 numberOfSpinoutsForced;
    f32 totalDistanceTraveled;
};

struct RMORace_t {
    u16 uNumCautionLaps;
    u16 uCurrentCautionLap;
};

struct RMORaceHistory_t {
    f32 fTimeSinceGreen;
};

struct RMORaceHistoryDb_t {
    // Set by RMODumpPreRaceStats and used by RMODumpPostRaceStats to find the same rows, so it
    // must not change in between.
    u16 uId;
    u16 uNumCautions;
    u16 uNumCautionLaps;
    u8 uOrder;
    s8 iSeries;
};

struct RMOLapsLead_t {
    // Laps led by each car index. A lap is taken back from one car and given to another when an
    // earlier finisher turns up.
    u16 aCount[RMO_MAX_CARS];
    // The number of laps credited so far. It goes up by one with each new credit, and a report of
    // a higher lap opens the next one.
    u16 uCurrentLap;
    // Race time at which the credited leader finished the latest lap; a lower time for that lap
    // takes the credit away.
    f32 fCurrentTime;
    s16 iNumChanges;
    u8 uLeader;
    // The leader of the lap before the latest one, kept so that the change count can be redone
    // when the latest leader is replaced.
    u8 uPrevLeader;
};

struct RMOStatus_t {
    Car_t* pCarLedMostLaps;
};

// First index is the bank, second the car index; use the two pointers below rather than a fixed
// bank.
extern RMOCar_t _RMO_Cars[2][RMO_MAX_CARS];
extern RMOCar_t* _RMO_pCars;
extern RMOCar_t* _RMO_pPrevCars;
extern RMOCarHistory_t _RMO_CarHist[RMO_MAX_CARS];
extern RMOCarHistoryDb_t _RMO_CarHistDb[RMO_MAX_CARS];
extern u32 _RMO_uTick;
extern f32 _RMO_PlayerLapTimes[RMO_MAX_LAPS];
extern s32 _RMO_NumPlayerLapTimes;
extern s32 _RMO_NumCollectionItems;
extern u8 _RMOIsInitialized;

extern RMORace_t _RMO_Race[2];
extern RMORace_t* _RMO_pRace;
extern RMORace_t* _RMO_pPrevRace;
extern RMORaceHistory_t _RMO_RaceHist;
extern RMORaceHistoryDb_t _RMO_RaceHistDb;
extern RMOLapsLead_t _RMO_LapsLead;
extern RMOStatus_t RMOStatus;
// An entry of exactly 1 marks a caution lap when the table is counted.
extern s8 _RMOCautionLaps[RMO_CAUTION_LAPS];
extern u32 _RMOCautionFlagsCount;

// ---------------------------------------------------------------- racemon

void RMOInit(void);
void RMOShutdown(void);
// The per-tick update of every car's race data.
void RMOProcess(void);
void RMOInitRaceLogicData(Car_t* car, s8 startPosition, s32 raceState);
void RMOInitLogicData(void);
// Recomputes the car's lateral extents and curb in-outs.
void RMOComputeCarExtents(s32 car);
void RMOResetLapPctForTeleport(s32 car);
u8 RMOAnyCarOnTrack(void);

void RMOSetCarState(s32 car, AICarStateE state);
u8 RMOCarIsInProxyState(s32 car);
f32 RMOGetCarAILap(s32 car);
void RMOSetCarAILap(s32 car, f32 lap);
f32 RMOGetCarInExtent(s32 car);
f32 RMOGetCarOutExtent(s32 car);
f32 RMOGetCarInnerCurbInOut(s32 car);
void RMOSetCarInnerCurbInOut(s32 car, f32 inOut);
f32 RMOGetCarOuterCurbInOut(s32 car);
void RMOSetCarOuterCurbInOut(s32 car, f32 inOut);
u8 RMOGetCarIsOnRoad(s32 car);
void RMOSetCarIsOnRoad(s32 car, u8 onRoad);
u8 RMOGetCarCautionOrder(s32 car);
s16 RMOGetCarCurrentCautionLap(s32 car);
s16 RMOGetCarLastCautionLap(s32 car);
void RMOSetNextStuckCheckTime(s32 car, f32 time);
f32 RMOGetCarTrackSpeed(s32 car);
void RMOGetCarTrackSectionInfo(s32 car, PtkTrackSectionInfo_t* out);
PtkTrackSectionE RMOGetCarTrackSection(s32 car);
u8 RMOGetCarIsEnteringOrExitingTurn(s32 car);
void RMOSetCarStability(s32 car, f32 stability);
void RMOSetLastStuckCheckLap(s32 car, f32 lap);
u8 RMOGetCarIsStuck(s32 car);
void RMOSetCarIsStuck(s32 car, u8 stuck);
u8 RMOGetCarIsInPits(s32 car);
void RMOSetCarIsInPits(s32 car, u8 inPits);
u8 RMOGetCarSeenByPlayer(s32 car);
void RMOSetCarSeenByPlayer(s32 car, u8 seen);
void RMOSetCarActive(s32 car, u8 active);
void RMOSetCarCollidable(s32 car, u8 collidable);
f32 RMOGetAmtRaceCompleted(s32 car);
void RMOSetAmtRaceCompleted(s32 car, f32 amount);
f32 RMOGetLapTime(s32 car);
void RMOSetLapTime(s32 car, f32 time);
f32 RMOGetLapPctComplete(s32 car);
void RMOSetLapPctComplete(s32 car, f32 pct);
f32 RMOGetPrevLapPctComplete(s32 car);
void RMOSetPrevLapPctComplete(s32 car, f32 pct);
s16 RMOGetLapNum(s32 car);
// Caps the lap counter at 999.
void RMOSetLapNum(s32 car, s16 lap);
s16 RMOGetRacePosition(s32 car);
// Also folds the position into the running average.
void RMOSetRacePosition(s32 car, s16 position);
void RMOSetCautionLapFlag(u8 flag, s32 car);
u8 RMOGetCautionLapFlag(s32 car);
s16 RMOGetFinishRacePosition(s32 car);
void RMOSetFinishRacePosition(s32 car, s16 position);
s16 RMOGetCarRaceState(s32 car);
void RMOSetCarRaceState(s32 car, s16 state);
void RMOSetPrevLapTime(s32 car, f32 time);
f32 RMOGetAvgLapTime(s32 car);
void RMOSetAvgLapTime(s32 car, f32 time);
f32 RMOGetLapStartTime(s32 car);
void RMOSetLapStartTime(s32 car, f32 time);
f32 RMOGetRaceStartTime(s32 car);
void RMOSetRaceStartTime(s32 car, f32 time);
u8 RMOGetFinishedLapWrongWayOnce(s32 car);
void RMOSetFinishedLapWrongWayOnce(s32 car, u8 flag);
u8 RMOGetWasUnderCaution(s32 car);
void RMOSetWasUnderCaution(s32 car, u8 flag);
f32 RMOGetFastestLapTime(s32 car);
void RMOSetFastestLapTime(s32 car, f32 time);
f32 RMOGetTopSpeed(s32 car);
void RMOSetTopSpeed(s32 car, f32 speed);
f32 RMOGetRaceFinishTime(s32 car);
// time is a race tick; stores the seconds since the race start.
void RMOSetRaceFinishTime(s32 car, f32 time);
void RMOForceRaceFinishTime(s32 car, f32 time);
s16 RMOGetFastestLapNum(s32 car);
void RMOSetFastestLapNum(s32 car, s16 lap);
void RMOSetRaceFinishPosition(s32 car, u8 position);
u8 RMOGetRaceStartPosition(s32 car);
void RMOSetRaceStartPosition(s32 car, u8 position);
s32 RMOGetNumberOfItemsCollected(s32 car);
void RMOIncrementNumberOfItemsCollected(s32 car);
s32 RMOGetNumberOfSpinouts(s32 car);
void RMOIncrementNumberOfSpinouts(s32 car);
s32 RMOGetNumberOfSpinoutsForced(s32 car);
void RMOIncrementNumberOfSpinoutsForced(s32 car);
f32 RMOGetTotalDistanceTraveled(s32 car);
void RMOSetTotalDistanceTraveled(s32 car, f32 distance);
f32 RMOGetCurrentLapDistance(s32 car);
s32 RMOGetNumberOfCollectionItems(void);
void RMOSetNumberOfCollectionItems(s32 count);

// ---------------------------------------------------------------- racemondata

void RMOLapComplete(Car_t* car, s32 lapNum, f32 fLapTime, f32 fRaceTime);
// Needs the newest previous lap time and the current lap time to be up to date, as it reads both.
void RMOCompareLapTimes(s32 car);
void RMOSetPositionOnLap(s32 car, s32 lap, s8 position);
// Slots 0..4; other laps are ignored (set) or read 0.0 (get).
void RMOSetLapNTime(s32 car, s32 lap, f32 time);
f32 RMOGetLapNTime(s32 car, s32 lap);
f32 RMOGetTimeSinceGreen(void);
// Changes lap counters and lap start times for the first GameGetNumRacers cars, at most 13.
void RMOClampLapNums(f32 currTime);
void RMORaceStatsInit(void);
void RMORaceStatsExit(void);
void RMOSetCautionLaps(s16 lap);
void RMOIncCautionFlagsCount(void);
u16 RMOCalculateNumCautionFlags(void);
u16 RMOCalculateNumCautionLaps(void);
u16 RMOGetCautionLapsLeft(void);
void RMOSetNumCautions(u16 count);
void RMOSetTotalNumCautionLaps(u16 count);
// Call before RMODumpPostRaceStats: it stores the race id and inserts the rows that the later call
// only updates.
void RMODumpPreRaceStats(void);
void RMODumpPostRaceStats(const char* unused);
// The earnings for a finishing position in a race: 0 without a purse or
// percent row or with a non-positive percent, the purse from 100 percent.
s32 RMOCalculateEarnings(u16 raceId, u8 finishPosition);

// ---------------------------------------------------------------- racemonpassing

struct RMOPassing_t {
    // Game seconds when the other car, ahead until then, came alongside. It survives a change of
    // flank and goes into the passing event as the start time.
    f32 fPassStartTime; // -FLT_MAX: no pass in progress
    // Rebuilt at the end of RMOPUpdate, so flank tracking reads the state of the previous update.
    // Bits combine: 6 means alongside and ahead.
    u8 uPassFlags;      // 1 behind, 2 alongside, 4 ahead
};

struct RMOPassingConstants_t {
    // Least dot product of the car's forward direction and its line's direction in x and y. With
    // unit vectors 0.5 is 60 degrees, so a car turned further than that is not tracked.
    f32 fMinForwardDir;
};

enum : u8 { RMOP_FLAG_BEHIND = 1, RMOP_FLAG_ALONGSIDE = 2, RMOP_FLAG_AHEAD = 4 };

// One row of 13 records per car, so the pair (a, b) has a different record from (b, a).
extern RMOPassing_t* _RMOP_aPassing;
extern RMOPassingConstants_t _RMOP_Constants;
// When set, a car sitting between the two no longer blocks or cancels a pass.
extern u8 _RMOP_bAllowFullFieldPassing;
// Once set for a car it stays set until RMOPInit clears the array.
extern u8 _RMOP_bAILappedPlayer[RMO_MAX_CARS];

void RMOPInit(void);
void RMOPFree(void);
void RMOPUpdate(const Car_t* car);
// The pair record of (car, other); null before RMOPInit.
RMOPassing_t* RMOPGetPassing(s32 car, s32 other);

// ---------------------------------------------------------------- racemontraffic

struct RMOTrafficFlankers_t {
    Car_t* hCars[RMO_MAX_CARS];
    // Only the first uCount entries of hCars are read by the passing code; what lies beyond them
    // must not be relied on.
    u32 uCount;
    u32 uWidth;
};

struct RMOTrafficNode_t {
    Car_t* pCar;
    RMOTrafficNode_t* pNext;
    RMOTrafficNode_t* pPrev;
    Car_t* pInsideCar;
    Car_t* pOutsideCar;
    f32 iInsideCarInOut;
    f32 iOutsideCarInOut;
    Car_t* pInsideFlank;
    Car_t* pOutsideFlank;
    f32 iInsideFlankInOut;
    f32 iOutsideFlankInOut;
    RMOTrafficFlankers_t InsideFlankers;
    RMOTrafficFlankers_t OutsideFlankers;
    RMOTrafficFlankers_t Ahead;
    RMOTrafficFlankers_t Behind;
};

struct RMOTrafficBuffers_t {
    RMOTrafficNode_t Buffer[2][RMO_MAX_CARS];
};

struct RMOTraffic_t {
    // Indexed by carIndex. The passing code reads nodes for the updated car and its flankers
    // without a null test, so those must be filled in.
    RMOTrafficNode_t* nodes[RMO_MAX_CARS];
};

struct RMORelativeNode_t {
    f32 dist;
};

// One entry for each unordered pair of cars: 13 * 12 / 2 = 78.
enum : u32 { RMO_NUM_RELATIVE = RMO_MAX_CARS * (RMO_MAX_CARS - 1) / 2 };

struct RMORelative_t {
    RMORelativeNode_t node[RMO_NUM_RELATIVE];
};

extern RMOTrafficBuffers_t* pDataBuffers;
extern RMOTraffic_t* pTraffic;
extern RMOTraffic_t* pCurTraffic;
// The neighbourhoods of the update before pCurTraffic. Passing finds arrivals and departures by
// comparing the two, so they must not point at the same data.
extern RMOTraffic_t* pPrevTraffic;
extern RMORelative_t* pRelative;
extern s8* _RMOTraffic_aCarIdx;
extern s8* _RMOTraffic_aMapCarIdx;

void RMOTrafficInit(void);
void RMOTrafficFree(void);
// For each car of the null-terminated list (at most 12): its neighbourhood,
// then the ring re-sorted by lap fraction.
void RMOTrafficUpdate(Car_t** cars);
void RMOTrafficCheckFlankInit(void);
// Signed: the passing code takes a positive result as b ahead of a, a negative one as b behind,
// and zero as neither.
f32 RMOTrafficGetRelativeDist(u8 a, u8 b);
Car_t* RMOTrafficGetCarAhead(s32 car);
Car_t* RMOTrafficGetCarBehind(s32 car);
Car_t* RMOTrafficGetInsideFlank(s32 car);
Car_t* RMOTrafficGetOutsideFlank(s32 car);
f32 RMOTrafficGetInsideFlankInOut(s32 car);
f32 RMOTrafficGetOutsideFlankInOut(s32 car);
u32 RMOTrafficGetNumInsideFlankers(s32 car);
u32 RMOTrafficGetNumOutsideFlankers(s32 car);
void RMOTrafficGetCurFlankers(s32 car, RMOTrafficFlankers_t** inside, RMOTrafficFlankers_t** outside);
void RMOTrafficGetCurAheadOrBehind(s32 car, RMOTrafficFlankers_t** ahead, RMOTrafficFlankers_t** behind);
u8 RMOTrafficIsCarOnFlank(s32 a, s32 b);
Car_t* RMOTrafficGetRearInsideFlanker(s32 car);
Car_t* RMOTrafficGetRearOutsideFlanker(s32 car);
// The passing code asks this first for each pair; a zero answer leaves the pair with no location
// flags at all.
u8 RMOShouldCheckFlank(s32 a, s32 b);

// Leaderboard and scoring tower.
extern Car_t* _RMOLeaderboard[RMO_LEADERBOARD_SIZE];
extern Car_t* _RMO_apScoringTowerLeaderboard[RMO_LEADERBOARD_SIZE];

void RMOInitLeaderboard(void);
void RMOSetStartingGrid(u8 numCars);
void RMOUpdatePositionForLeaderboard(Car_t* car, u8 position);
// Null from position 12 on.
Car_t* RMOGetCarByPosition(u8 position);
// Callers must test for RMO_NO_POSITION before using the result as an index.
u8 RMOGetPositionByCarIdx(u32 carIndex);
void RMOInitScoringTowerLeaderboard(void);
void RMOUpdateScoringTowerLeaderboard(const Car_t* car);
