// Event manager: one event object per event type and the current type. The
// event objects answer, through BaseEvent's slots, what the race code asks of
// the current event: places, laps, the winner, the time limit, the
// leaderboard.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

// Who races an event: players, AI cars and how team-mates are made.
enum PlayerConfiguration : u32 {
    PC_1_PLAYER_1_AI = 0x1,
    PC_1_PLAYER_0_AI_NOTEAMMATE = 0x2,
    PC_2_PLAYER_2_AI = 0x4,
    PC_2_PLAYER_0_AI = 0x8,
    PC_2_PLAYER_0_AI_NOTEAMMATE = 0x10,
    PC_3_PLAYER_3_AI = 0x20,
    PC_3_PLAYER_1_AI = 0x40,
    PC_3_PLAYER_0_AI_NOTEAMMATE = 0x80,
    PC_3_PLAYER_0_AI_HUMANTEAMMATE = 0x100,
    PC_4_PLAYER_4_AI = 0x200,
    PC_4_PLAYER_2_AI = 0x400,
    PC_4_PLAYER_0_AI = 0x800,
    PC_4_PLAYER_0_AI_NOTEAMMATE = 0x1000,
    PC_4_PLAYER_0_AI_1V1V2 = 0x2000,
    PC_FULLFIELD = 0x4000,
};

struct Car_t;

// Which stored scores a top-score query looks at.
enum ScoreTypeE : s32 {
    SCORETYPE_PLAYER = 0,
    SCORETYPE_CPU = 1,
    SCORETYPE_ALL = 2,
};

// The result buffer the results screen gives GetPostRaceResultString, with
// its terminating 0.
enum : u32 { EVENT_RESULT_STRING_SIZE = 13 };

// The place comparator: a and b each point to a pointer to a CarPlaceT;
// 1 when a ranks ahead, -1 when behind, 0 when equal.
typedef s32 (*CarPlaceCompareT)(const void* a, const void* b);

// The common interface of the event types, with the base behaviour.
class BaseEvent {
  public:
    BaseEvent() = default;
    virtual ~BaseEvent();
    virtual void InitUI();
    virtual void Reset();
    virtual void PerFrameProcess(Car_t* car);
    virtual void PerLapProcess(Car_t* car);
    virtual void Shutdown();
    virtual CarPlaceCompareT GetComparator() = 0;
    // Leaves the buffer untouched. Writes at most EVENT_RESULT_STRING_SIZE bytes.
    virtual void GetPostRaceResultString(Car_t* car, char* buf);
    virtual u8 IsWinner(Car_t* car) = 0;
    // Seconds; 0 = no limit.
    virtual f32 GetTimeLimit();
    // The car in first place by the event's rules.
    virtual Car_t* GetLeadingCar();
    virtual void GenerateLeaderboard();
    virtual s32 GetDriverIdFromLeaderboard(s32 row);
    virtual s32 GetDriverScoreFromLeaderboard(s32 row);
    virtual s32 GetPlayerIdFromLeaderboard(s32 row);
    virtual s32 GetFinishedFromLeaderboard(s32 row);
    virtual s32 GetNumLeaderboardRows();

    PlayerConfiguration mCurrentPlayerConfiguration = PC_FULLFIELD;
};

struct EventPair {
    EventTypeE mNormalEvent;
    EventTypeE mReverseEvent;
};

class EventManager {
  public:
    EventManager() = default;
    // The events go with DestroyInstance: code that only sets or reads the
    // type (the track, its tests) keeps a manager of its own without them.
    virtual ~EventManager() = default;

    static EventManager* sEventManagerInstance;
    static const EventPair sEventPairings[6];

    // The manager and its twelve event objects, the type not yet chosen.
    static void CreateInstance();
    static void DestroyInstance();

    // Keeps a type of 0..11; anything else leaves no current event.
    void SetEventType(EventTypeE eventType);
    void SetEventDirectionToReverse();
    void SetEventDirectionToNormal();
    // The reverse partner of a normal type, EVENTTYPE_INVALID otherwise.
    EventTypeE GetReverseEventFromNormalEvent(EventTypeE eventType);
    // Works out the current event's player configuration; nothing without one.
    void DeterminePlayerConfiguration();

    // The current event object, null when the type is not set.
    BaseEvent* GetCurrentEvent() const {
        return mEventType >= EVENTTYPE_FIRST && mEventType < EVENTTYPE_MAX ? mEvent[mEventType] : nullptr;
    }
    // The current event of the instance; null without a manager or a type.
    static BaseEvent* CurrentEvent() {
        return sEventManagerInstance ? sEventManagerInstance->GetCurrentEvent() : nullptr;
    }

    BaseEvent* mEvent[EVENTTYPE_MAX] = {};
    EventTypeE mEventType = EVENTTYPE_INVALID;
};
