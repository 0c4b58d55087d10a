// Tally points per car.
#pragma once

#include "types.h"

struct Car_t;

class TallyPoints {
  public:
    enum TallyPointTypeE : s32 {
        TALLY_POINT_INVALID = -1,
        TALLY_POINT_FIRST = 0,
        TALLY_POINT_POWERSLIDE = 0,
        TALLY_POINT_POWERSLIDE_AWESOME = 1,
        TALLY_POINT_AIRBORN = 2,
        TALLY_POINT_PACK_LEADER = 3,
        TALLY_POINT_TEAMMATE_ZONE = 4,
        TALLY_POINT_PICKUP_COLLECTION = 5,
        TALLY_POINT_FINISH_FIRST = 6,
        TALLY_POINT_FINISH_SECOND = 7,
        TALLY_POINT_FINISH_THIRD = 8,
        TALLY_POINT_RIVAL_OILSLICK = 9,
        TALLY_POINT_RIVAL_BOOMSTICK = 10,
        TALLY_POINT_RIVAL_BOOMSTICK_X2 = 11,
        TALLY_POINT_BOOMSTICK_X2 = 12,
        TALLY_POINT_OILSLICK_COUNTER = 13,
        TALLY_POINT_BOTTLEROCKET_COUNTER = 14,
        TALLY_POINT_RIVAL_STEAL = 15,
        TALLY_POINT_RIVAL_IS_STEALING = 16,
        TALLY_POINT_TEAMMATE_OILSLICK = 17,
        TALLY_POINT_TEAMMATE_BOOMSTICK = 18,
        TALLY_POINT_MAX = 19,
    };
    enum : s32 { QUEUE_SLOTS = 12, NUM_PLAYER_DEFAULT_TITLES = 4, MESSAGE_CHARS = 30 };

    static const s32 sPointValues[TALLY_POINT_MAX];
    // A duration read by the award's source, in its unit; 0 = none.
    static const s32 sPointTimers[TALLY_POINT_MAX];
    static const char sDisplayMessages[TALLY_POINT_MAX][MESSAGE_CHARS];
    static const char sLeaderboardMessages[TALLY_POINT_MAX][MESSAGE_CHARS];
    static const char sPlayerDefaultLeaderboardMessages[NUM_PLAYER_DEFAULT_TITLES][MESSAGE_CHARS];

    // Empties every award queue before a race.
    static void Reset();
    // Adds the award's points and queues the car under it once.
    static void Award(Car_t* car, TallyPointTypeE type);
    static u8 IsPlayerInAwardQueue(s32 carIndex, TallyPointTypeE type);
    static s32 GetPointsForAward(TallyPointTypeE type);
    // The award's duration, in its source's unit (race ticks for the pack leader).
    static s32 GetTimer(TallyPointTypeE type);
    static const char* GetMessage(TallyPointTypeE type);
    // A leaderboard title for every racer, once the race ends.
    static void CalculateLeaderBoardPlaces();
};

// One award's queue of car indices (-1 empty, filled from the front).
struct LeaderBoardDescriptionQueue_t {
    TallyPoints::TallyPointTypeE eAward;
    s32 iQueue[TallyPoints::QUEUE_SLOTS];
    u8 isAssigned;
};

struct TallyCarPoint_t {
    s32 points;
    s32 index;
};

// The queues in order of precedence for titles.
extern LeaderBoardDescriptionQueue_t boardQueue[TallyPoints::TALLY_POINT_MAX];
// Title per car index, null = none.
extern const char* spLeaderBoardDescription[TallyPoints::QUEUE_SLOTS];
extern TallyCarPoint_t carPointStruct[TallyPoints::QUEUE_SLOTS];
extern u8 sIsCalculateLeaderBoardDone;

void _quicksort(TallyCarPoint_t* pArray, s32 top, s32 bottom);

struct CarPoints_t {
    s32 iPoints;
    s32 iLastAwardedPointType;
    u8 bPowerslideGood;
    u8 bPowerslideAwesome;
    u8 bAirbornValid;
    s32 iFirstPlaceTimer; // -1 after the pack-leader award
    s32 iInTheZoneTimer;  // -1 after the teammate-zone award
    u32 uPickupTimer;
    s32 iPickupCount;
    s32 iRivalZoneSteal;
};
