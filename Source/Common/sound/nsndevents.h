// Car event classes: the classes the sound data's event system declares for
// cars and the race, each reached through a class handle and an interface
// id (the class name, system checksum 5025, its interface checksum), with a
// member-data record of 32-bit fields clipped to their ranges before they
// are stored. One way to create, feed and end an instance of any of them.
#pragma once

#include "pelm.h"
#include "sound/nsndgame.h"
#include "types.h"

constexpr s16 NSND_EVENT_SYSTEM_CRC = 5025;

// A field's range; a field not clipped has lo > hi.
struct NSndEventRange {
    s32 lo, hi;
};

// A class as the game binds it.
struct NSndEventClass {
    Pelm::ClassHandle* handle;
    const Pelm::InterfaceId* id;
    const NSndEventRange* ranges;
    s32 numFields;
};

namespace Pelm {
#define NSND_EVENT_CLASS(Name)                                                                               \
    extern ClassHandle g##Name##Handle;                                                                      \
    extern const InterfaceId Name##Id;
NSND_EVENT_CLASS(PauseEvent)
NSND_EVENT_CLASS(TerrainEvent)
NSND_EVENT_CLASS(EngineEvent_AICar)
NSND_EVENT_CLASS(FireEvent)
NSND_EVENT_CLASS(HelicopterEvent)
NSND_EVENT_CLASS(WindEvent)
NSND_EVENT_CLASS(TireBlowEvent)
NSND_EVENT_CLASS(SkidEvent_Mono)
NSND_EVENT_CLASS(SkidEvent_Stereo)
NSND_EVENT_CLASS(SkidEvent_AISkid)
NSND_EVENT_CLASS(ScrapeEvent_Car2Wall)
NSND_EVENT_CLASS(ScrapeEvent_Car2Car)
NSND_EVENT_CLASS(ScrapeEvent_Rim2Ground)
NSND_EVENT_CLASS(GEN5_Engine)
NSND_EVENT_CLASS(ThePack)
#undef NSND_EVENT_CLASS
// Handles without an interface id: nothing creates them.
extern ClassHandle gDonutEventHandle;
extern ClassHandle gLoosePartEventHandle;
} // namespace Pelm

enum NSndEventClassE : s32 {
    NSND_EVENT_PAUSE = 0,
    NSND_EVENT_TERRAIN,
    NSND_EVENT_ENGINE_AICAR,
    NSND_EVENT_FIRE,
    NSND_EVENT_HELICOPTER,
    NSND_EVENT_WIND,
    NSND_EVENT_TIREBLOW,
    NSND_EVENT_SKID_MONO,
    NSND_EVENT_SKID_STEREO,
    NSND_EVENT_SKID_AISKID,
    NSND_EVENT_SCRAPE_CAR2WALL,
    NSND_EVENT_SCRAPE_CAR2CAR,
    NSND_EVENT_SCRAPE_RIM2GROUND,
    NSND_EVENT_GEN5_ENGINE,
    NSND_EVENT_THEPACK,
    NSND_EVENT_NUM_CLASSES,
};
extern const NSndEventClass _nsndEventClasses[NSND_EVENT_NUM_CLASSES];

// An instance: the registry's instance (null until created) and the member
// data as last sent. Up to 16 fields (the engine event's count).
constexpr s32 NSND_EVENT_MAX_FIELDS = 16;
struct NSndEventInstance {
    Pelm::Class* mpClass;
    const NSndEventClass* mpDesc;
    Pelm::Parameter mData[NSND_EVENT_MAX_FIELDS];
};

// Creates an instance from data (the class's field count), clipped. The
// caller holds the engine lock. Null when no block could be had; a class
// the loaded data does not declare gives an instance with no registry
// instance, whose sends do nothing.
NSndEventInstance* NSndEventCreate(NSndEventClassE cls, const s32* data);
// Clips data into the instance and sends it (engine lock held by the caller).
void NSndEventSend(NSndEventInstance* inst, const s32* data);
// Releases the registry instance and frees the block; null does nothing.
void NSndEventRelease(NSndEventInstance* inst);

// A member-data record (32-bit fields in order) as the field array the
// create and send steps take.
template <class T> const s32* NSndEventFields(const T& record) {
    static_assert(sizeof(T) % sizeof(s32) == 0, "member data is 32-bit fields");
    return reinterpret_cast<const s32*>(&record);
}

// A float as an integer, truncated toward zero: NaN gives 0, values past
// the 32-bit range saturate.
s32 NSndF2I(f64 v);
// An azimuth from a float: truncated, wrapped modulo 65536 (NaN gives 0).
u16 NSndF2Azimuth(f64 v);
