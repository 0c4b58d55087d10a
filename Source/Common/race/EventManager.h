// Event manager: one event object per event type and the current type.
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

class BaseEvent {
  public:
    virtual ~BaseEvent();
    // The car in first place by the event's rules.
    virtual Car_t* GetLeadingCar();
    virtual bool IsWinner(Car_t* car);

    PlayerConfiguration mCurrentPlayerConfiguration;
};

class EventManager {
  public:
    static EventManager* sEventManagerInstance;
    BaseEvent* mEvent[EVENTTYPE_MAX];
    EventTypeE mEventType;

    // The reverse partner of a type, EVENTTYPE_INVALID when unpaired.
    EventTypeE GetReverseEventFromNormalEvent(EventTypeE eventType);
    void SetEventType(EventTypeE eventType);
    // Works out the current event's player configuration.
    void DeterminePlayerConfiguration();
};
