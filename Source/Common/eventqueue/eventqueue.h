// Race event queue: typed event records in one fixed heap, observers told at
// enqueue, records dispatched once per frame (immediate, then due delayed ones)
// through the race event handler table. Main thread only.
#pragma once

#include "types.h"
#include "Vector.h"
#include "race/pitmanager.h"

#include <cstddef>

struct Car_t;
class GameEntity;
struct ParticleSysObjT;
// Car particle effects, the type of a car particle record.
enum eEventCarParticlesT : s32 {
    EVENT_CARPARTICLES_ENGINE_SMOKE = 0,
    EVENT_CARPARTICLES_ENGINE_FLAMES = 1,
    EVENT_CARPARTICLES_TIRE_SMOKE = 2,
    EVENT_CARPARTICLES_COLLISION_SMOKE = 3,
    EVENT_CARPARTICLES_TIRE_DUST = 4,
    EVENT_CARPARTICLES_COLLISION_DUST = 5,
    EVENT_CARPARTICLES_TIRE_DEBRIS = 6,
    EVENT_CARPARTICLES_FUELTANK_SMOKE = 7,
    EVENT_CARPARTICLES_FUELTANK_FIRE = 8,
    EVENT_CARPARTICLES_TIRE_BEACHSAND_CLOUD = 9,
    EVENT_CARPARTICLES_TIREPEEL_GRASS = 10,
    EVENT_CARPARTICLES_TIREPEEL_GRASSCLUMPS = 11,
    EVENT_CARPARTICLES_BOOST = 12,
    EVENT_CARPARTICLES_POWER_SLIDE = 13,
    EVENT_CARPARTICLES_SHOCKWAVE = 14,
    EVENT_CARPARTICLES_OILSLICK = 15,
    EVENT_CARPARTICLES_OFFROADWHEELS = 16,
    EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE = 17,
    EVENT_CARPARTICLES_CAR_COLLISION_SPARKS = 18,
    EVENT_CARPARTICLES_WALL_COLLISION_SPARKS = 19,
    EVENT_CARPARTICLES_GENERIC_COLLISION = 20,
    EVENT_CARPARTICLES_SHOCKWAVE_SECONDARY = 21,
    EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE_SECONDARY = 22,
    EVENT_CARPARTICLES_TIRE_SAND = 23,
    EVENT_CARPARTICLES_TIRE_LEAF = 24,
    EVENT_CARPARTICLES_TIRE_DIRT = 25,
    EVENT_CARPARTICLES_TIRE_OFFROAD_DIRT = 26,
    EVENT_CARPARTICLES_TIRE_WATER = 27,
    EVENT_CARPARTICLES_CAR_BOTTOMOUT = 28,
    EVENT_CARPARTICLES_TIRE_OFFROAD_SAND = 29,
    EVENT_CARPARTICLES_TIRE_OFFROAD_LEAF = 30,
    EVENT_CARPARTICLES_TIRE_OFFROAD_ROCK = 31,
    EVENT_CARPARTICLES_TIRE_OFFROAD_ROAD = 32,
    EVENT_CARPARTICLES_TIRE_ROCK = 33,
    EVENT_CARPARTICLES_TIRE_PEEL_OUT = 34,
    EVENT_CARPARTICLES_TIREPEEL_ROAD = 35,
    EVENT_CARPARTICLES_TIREPEEL_DIRT = 36,
    EVENT_CARPARTICLES_TIRE_BEACHSAND_PEEL = 37,
    EVENT_CARPARTICLES_DRIVER_POWER = 38,
    EVENT_CARPARTICLES_TIRE_ROAD = 39,
    EVENT_CARPARTICLES_CAR_SMALL_SHOCKWAVE = 40,
    EVENT_CARPARTICLES_CAR_FREE_PASS = 41,
    EVENT_CARPARTICLES_NUM = 42,
};
// Entity particle effects, the type of an entity particle record.
enum eEventEntityParticlesT : s32 {
    EVENT_ENTITYPARTICLES_BOOMSTICK_FUSE = 0,
    EVENT_ENTITYPARTICLES_BOOMSTICK_SMOKE = 1,
    EVENT_ENTITYPARTICLES_BOOMSTICK_EXPLOSION = 2,
    EVENT_ENTITYPARTICLES_STAR_EXPLOSION = 3,
    EVENT_ENTITYPARTICLES_BOTTLEROCKET_FLAME = 4,
    EVENT_ENTITYPARTICLES_BOTTLEROCKET_SMOKE = 5,
    EVENT_ENTITYPARTICLES_BOTTLEROCKET_EXPLODE = 6,
    EVENT_ENTITYPARTICLES_BOTTLEROCKET_FIZZLE = 7,
    EVENT_ENTITYPARTICLES_OILSLICK_TRANSITION = 8,
    EVENT_ENTITYPARTICLES_NUM = 9,
};

enum EQEventType_e : u16 {
    RACEEVENT_PIT_START = 0,
    RACEEVENT_PIT_END = 1,
    RACEEVENT_PIT_ABORT = 2,
    RACEEVENT_PHYSICS = 3,
    RACEEVENT_SCUFF = 4,
    RACEEVENT_DAMAGE_BODY = 5,
    RACEEVENT_DAMAGE_FUEL_CELL = 6,
    RACEEVENT_FLAG = 7,
    RACEEVENT_CROSS_LINE = 8,
    RACEEVENT_CROSS_TENTH = 9,
    RACEEVENT_CHANGE_PLACE = 10,
    RACEEVENT_PASSING = 11,
    RACEEVENT_PITNOW = 12,
    RACEEVENT_PIT_ENTERROW = 13,
    RACEEVENT_PIT_EXITROW = 14,
    RACEEVENT_PIT_APPROACH_STALL = 15,
    RACEEVENT_PIT_REPAIR_BODY = 16,
    RACEEVENT_DRIVER_EXPUNGED = 17,
    RACEEVENT_CARPARTICLES = 18,
    RACEEVENT_ENTITYPARTICLES = 19,
    RACEEVENT_RESPECTCHANGE = 20,
    RACEEVENT_SPEECH_RIVALACTION = 21,
    RACEEVENT_SCENARIO_BLOCKING = 22,
    RACEEVENT_PLAYER_DISCONNECT = 23,
    RACEEVENT_DRIVER_CONTROL = 24,
    RACEEVENT_TOTAL = 25,
    RACEEVENT_NONE = 25,
};

// An event record: header, then the payload at EQ_EVENT_DATA_OFFSET so that
// payload pointers are 8-aligned on the host.
struct _TorvikEvent_t {
    u16 type;
    u16 size;           // payload bytes, as given by the sender
    u32 uTime;          // race tick at which the record is due
    s32 iFromMachineId; // -1: local
    u32 pad;
    // payload follows
};

enum : u32 {
    EQ_EVENT_DATA_OFFSET = sizeof(_TorvikEvent_t),
    EQ_EVENT_ALIGN = 8,
    EQ_END_WORD = 0xFFFFFFFFu,
    EQ_HEAP_SIZE = 25600,
    EQ_DELAYED_LIST_SIZE = 10,
    EQ_OBSERVER_NODES = 35,
};
static_assert(EQ_EVENT_DATA_OFFSET == 16);

// Bytes a record with a payload of uSize bytes takes in the heap.
constexpr u32 EQEventLength(u32 uSize) {
    return EQ_EVENT_DATA_OFFSET + ((uSize + EQ_EVENT_ALIGN - 1) & ~(EQ_EVENT_ALIGN - 1));
}

// The payload of a record.
inline void* EQEventData(_TorvikEvent_t* pEvent) {
    return reinterpret_cast<u8*>(pEvent) + EQ_EVENT_DATA_OFFSET;
}

enum EventQueueErrorE : s32 {
    EVENTQUEUE_ERROR_NONE = 0,
    EVENTQUEUE_ERROR_NO_MEMORY_EVENT = 1,
    EVENTQUEUE_ERROR_NO_MEMORY_SCHEDULE = 2,
    EVENTQUEUE_ERROR_INVALID_PARAM = 3,
};

enum EventListErrorE : s32 {
    EVENTLIST_ERROR_NONE = 0,
    EVENTLIST_ERROR_NO_MEMORY = 1,
    EVENTLIST_ERROR_LIST_LOOPED = 2,
    EVENTLIST_ERROR_INVALID_PARAM = 3,
    EVENTLIST_ERROR_DATA_NOT_FOUND = 4,
};

// ---- Payload records ----

enum ExpungementType : s32 {
    EXPUNGE_TYPE_CAR_ACCIDENT = 0,
    EXPUNGE_TYPE_WALL_ACCIDENT = 1,
    EXPUNGE_TYPE_BREAKDOWN = 2,
    EXPUNGE_TYPE_GENERIC = 3,
    EXPUNGE_TYPE_NOTPLAYER = 4,
};
enum ExpungementCause : s32 {
    EXPUNGE_CAUSE_GENERIC = 0,
    EXPUNGE_CAUSE_ENGINE = 1,
    EXPUNGE_CAUSE_FUEL = 2,
    EXPUNGE_CAUSE_FUELCELL = 3,
};
enum DriverControlE : s32 { DRIVERCONTROL_NORMAL = 0, DRIVERCONTROL_LOSING = 1, DRIVERCONTROL_LOST = 2 };

struct RaceEventPitStart {
    Car_t* car;
};
struct RaceEventPitEnd {
    Car_t* car;
    s32 pitGrade;
    s32 pitPlace;
};
struct RaceEventSkidMark_t {
    s8 car;
    s8 tire;
    s8 skidding;
    u8 pad;
};
struct RaceEventDamageBody {
    Car_t* pCar;
    s32 zoneNum;
    f32 damageLevel;
};
struct RaceEventDamageFuelCell {
    Car_t* pCar;
    u8 turnOn;
};
struct RaceEventFlag {
    Car_t* car;
    s32 flag;
    s32 lapNum;
    u32 uTime;
    s32 cause;
};
struct RaceEventCrossLine {
    Car_t* pCar;
    s32 lapNum;
    f32 lapTime;
    f32 raceTime;
};
struct RaceEventCrossTenth {
    Car_t* pCar;
    s32 lapNum;
    s32 tenth;
    f32 raceTime;
};
struct RaceEventChangePlace {
    Car_t* pCar;
    s32 lapNum;
    s32 oldPlace;
    s32 newPlace;
    f32 fTime;
};
struct RaceEventPassing {
    Car_t* pPasser;
    Car_t* pPassed;
    f32 fRaceTime;
    f32 fPassStartTime;
};
struct RaceEventPitRepairBody {
    Car_t* pCar;
    f32 repairDuration;
};
struct RaceEventDriverExpunged {
    Car_t* pCar;
    ExpungementType type;
    ExpungementCause cause;
    u32 uTime;
};
struct RaceEventCarParticles_T {
    Car_t* pCar;
    u8 TireIdx;
    u8 WheelSurfType;
    u8 TurnOn;
    u8 iFlyingPartType;
    Vec3_t collisionPoint;
    f32 impulseMag;
    eEventCarParticlesT Type;
};
struct RaceEventEntityParticles_T {
    GameEntity* pEntity;
    Car_t* pCar;
    ParticleSysObjT* pDeleteSys;
    u8 TurnOn;
    eEventEntityParticlesT Type;
};
struct RaceEventDriverControl {
    Car_t* pCar;
    DriverControlE ePrevState;
    DriverControlE eNewState;
};

// ---- Queue, delayed list, observers ----

struct EventQueueStatsT {
    u32 uEventCount;
    u32 uEventMax;
    f32 fEventAvg;
    u32 uPacketCount;
    u32 uPacketMax;
    f32 fPacketAvg;
    f32 fPercentFull;
    f32 fPercentMax;
    u32 uNumFrames;
};

class EventQueueC {
  public:
    static EventQueueC* s_pUniqueInstance;

    EventQueueErrorE EventEnqueue(u16 uESize, u16 type, const void* data, u16 uTickDelay, s8 machineId);

    u8* m_pHeap;
    u32 m_uHeapSize;
    u8* m_pHeapHead;  // next free byte of the immediate area; null once full
    u8* m_pHeapTail;  // next immediate record to dispatch
    u8* m_pHeapDelay; // lowest byte of the delayed area
    EventQueueStatsT m_EventQueueStats;
};

struct _TorvikEventList_t {
    _TorvikEvent_t* pEvent; // null: free node
    _TorvikEventList_t* pNext;
};

enum : u32 { EQ_DELAYED_POOL_BYTES = EQ_DELAYED_LIST_SIZE * sizeof(_TorvikEventList_t) };

class EventListC {
  public:
    static EventListC* s_pUniqueInstance;

    EventListErrorE EventAdd(_TorvikEvent_t* pEvent);
    EventListErrorE EventRemove(_TorvikEvent_t* pEvent);

    _TorvikEventList_t* m_pHeap;
    u32 m_uHeapSize;
    u32 m_uListSize;
    _TorvikEventList_t* m_pRoot;
};

struct EvObsEventList_t {
    EQEventType_e* pEventList;
    u32 uNumEvents;
};

class CEventObserver {
  public:
    CEventObserver(EQEventType_e* list, u32 count) : m_NotifyEventList{list, count} {}
    virtual ~CEventObserver() {
        m_NotifyEventList.pEventList = nullptr;
        m_NotifyEventList.uNumEvents = 0;
    }
    virtual void Notify(_TorvikEvent_t* pEvent) = 0;

    EvObsEventList_t m_NotifyEventList;
};

struct EQObserverListNodeT_t {
    CEventObserver* pObserver; // null: free node
    u8 uPriority;
    EQObserverListNodeT_t* pNextNode;
};

class CEventObserverHandler {
  public:
    static CEventObserverHandler* s_pUniqueInstance;

    bool AddObserver(const CEventObserver* pObserver, EQEventType_e type, u8 priority);
    void RemoveObserver(const CEventObserver* pObserver);
    u32 FreeNodes() const;
    void NotifyObservers(_TorvikEvent_t* pEvent);

    EQObserverListNodeT_t* m_EventList[RACEEVENT_TOTAL];
    EQObserverListNodeT_t m_aListObjArray[EQ_OBSERVER_NODES];
};

void EQInitEventQueueSystem(void);
void EQKillEventQueueSystem(void);
// Answers NO_MEMORY_EVENT before the queue exists, INVALID_PARAM for a type
// of RACEEVENT_TOTAL or more.
EventQueueErrorE EQEnqueueEvent(u16 eventSize, u16 eventType, const void* eventData, u16 delayTicks);
void EQProcessEvents(void);
void EQFlushDelayedEvents(void);
// An entity going away: the entity-particle records still queued (immediate
// or delayed) stop naming it, so their handler never reaches freed memory; a
// start is then dropped, a stop still ends the system it carries.
void EQForgetEntity(const GameEntity* pEntity);
// Registers the observer for every type it watches, or (pool short, or a type
// out of range) for none and answers false.
bool EQObserverRegister(CEventObserver* pEventObserver, u8 uPriority);
void EQObserverUnRegister(const CEventObserver* pEventObserver);
