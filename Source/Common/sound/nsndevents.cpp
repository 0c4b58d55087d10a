// Car event classes: handles, interface ids, field ranges, and the create,
// send and release steps every user follows.
#include "sound/nsndevents.h"

#include "Sound.h"
#include "coreallocator/icoreallocator.h"

#include <cmath>
#include <cstring>

namespace Pelm {
// Defines a handle and an interface id from one name. ThePack yields gThePackHandle and ThePackId,
// whose text is the name itself, so renaming an entry also changes the id used for binding.
#define NSND_EVENT_CLASS(Name, Crc)                                                                          \
    ClassHandle g##Name##Handle;                                                                             \
    const InterfaceId Name##Id = {#Name, NSND_EVENT_SYSTEM_CRC, Crc};
NSND_EVENT_CLASS(PauseEvent, 21747)
NSND_EVENT_CLASS(TerrainEvent, 25011)
NSND_EVENT_CLASS(EngineEvent_AICar, 5678)
NSND_EVENT_CLASS(FireEvent, 16585)
NSND_EVENT_CLASS(HelicopterEvent, 5808)
NSND_EVENT_CLASS(WindEvent, 1686)
NSND_EVENT_CLASS(TireBlowEvent, 18386)
NSND_EVENT_CLASS(SkidEvent_Mono, 12480)
NSND_EVENT_CLASS(SkidEvent_Stereo, 3646)
NSND_EVENT_CLASS(SkidEvent_AISkid, 24125)
NSND_EVENT_CLASS(ScrapeEvent_Car2Wall, 27926)
NSND_EVENT_CLASS(ScrapeEvent_Car2Car, 25410)
NSND_EVENT_CLASS(ScrapeEvent_Rim2Ground, 17691)
NSND_EVENT_CLASS(GEN5_Engine, 16251)
NSND_EVENT_CLASS(ThePack, 3464)
#undef NSND_EVENT_CLASS
ClassHandle gDonutEventHandle;
ClassHandle gLoosePartEventHandle;
} // namespace Pelm

namespace {

constexpr NSndEventRange kAz = {0, 65535}, kVol = {0, 32767}, kBit = {0, 1}, kInt = {0, 127};
// A lower limit above the upper one marks a field that Clip passes through unchanged.
constexpr NSndEventRange kNoClip = {1, 0};

constexpr NSndEventRange kTerrain[] = {{0, 255}, {0, 6}, kAz, kVol};
// Entries pair with event fields by position, so each table must follow the field order of its
// struct: here revs, distance, azimuth, volume, dopplerDev, passBy.
constexpr NSndEventRange kAICar[] = {{0, 11999}, {0, 5000}, kAz, kVol, {2048, 8191}, kBit};
constexpr NSndEventRange kFire[] = {kAz, kVol, kBit, {0, 8191}};
constexpr NSndEventRange kCopter[] = {kVol};
constexpr NSndEventRange kWind[] = {{-255, 255}, kVol, {0, 100}, kVol};
constexpr NSndEventRange kTireBlow[] = {kAz, kVol, {0, 255}};
constexpr NSndEventRange kSkidMono[] = {kInt, kAz, kVol, {0, 2}};
constexpr NSndEventRange kSkidStereo[] = {kInt, kInt, kAz, kAz, kVol, {0, 2}, {0, 2}};
constexpr NSndEventRange kSkidAI[] = {kInt, kAz, kVol, {0, 8191}};
constexpr NSndEventRange kScrape[] = {kInt, {0, 255}, kAz, kVol};
// Sixteen entries in the order of GEN5_EngineStruct. The unclipped one is pITCH_OFFSET and the
// last is pause_Engine.
constexpr NSndEventRange kEngine[] = {kVol,      kVol,       kVol,     {0, 1024}, {0, 1024}, kVol,
                                      {0, 1024}, {0, 11000}, kBit,     {0, 4096}, kBit,      kAz,
                                      kNoClip,   kBit,       {0, 100}, kBit};
constexpr NSndEventRange kPack[] = {{0, 11000}, {0, 5000}, kVol, {2048, 8191}};

// Takes the field count from the array's size, so the two cannot disagree.
template <size_t N>
constexpr NSndEventClass Cls(Pelm::ClassHandle* h, const Pelm::InterfaceId* id,
                             const NSndEventRange (&r)[N]) {
    return {h, id, r, s32(N)};
}

s32 Clip(const NSndEventRange& r, s32 v) {
    if (r.lo > r.hi) return v;
    return v < r.lo ? r.lo : v > r.hi ? r.hi : v;
}

// Reads as many values as the class has fields, so the data must hold at least that many. The
// pause class has none and reads nothing.
void Store(NSndEventInstance* inst, const s32* data) {
    for (s32 i = 0; i < inst->mpDesc->numFields; i++)
        inst->mData[i].iVal = Clip(inst->mpDesc->ranges[i], data[i]);
}

} // namespace

// Indexed directly by NSndEventClassE, so the rows must stay in the order of that enum.
const NSndEventClass _nsndEventClasses[NSND_EVENT_NUM_CLASSES] = {
    {&Pelm::gPauseEventHandle, &Pelm::PauseEventId, nullptr, 0},
    Cls(&Pelm::gTerrainEventHandle, &Pelm::TerrainEventId, kTerrain),
    Cls(&Pelm::gEngineEvent_AICarHandle, &Pelm::EngineEvent_AICarId, kAICar),
    Cls(&Pelm::gFireEventHandle, &Pelm::FireEventId, kFire),
    Cls(&Pelm::gHelicopterEventHandle, &Pelm::HelicopterEventId, kCopter),
    Cls(&Pelm::gWindEventHandle, &Pelm::WindEventId, kWind),
    Cls(&Pelm::gTireBlowEventHandle, &Pelm::TireBlowEventId, kTireBlow),
    Cls(&Pelm::gSkidEvent_MonoHandle, &Pelm::SkidEvent_MonoId, kSkidMono),
    Cls(&Pelm::gSkidEvent_StereoHandle, &Pelm::SkidEvent_StereoId, kSkidStereo),
    Cls(&Pelm::gSkidEvent_AISkidHandle, &Pelm::SkidEvent_AISkidId, kSkidAI),
    Cls(&Pelm::gScrapeEvent_Car2WallHandle, &Pelm::ScrapeEvent_Car2WallId, kScrape),
    Cls(&Pelm::gScrapeEvent_Car2CarHandle, &Pelm::ScrapeEvent_Car2CarId, kScrape),
    Cls(&Pelm::gScrapeEvent_Rim2GroundHandle, &Pelm::ScrapeEvent_Rim2GroundId, kScrape),
    Cls(&Pelm::gGEN5_EngineHandle, &Pelm::GEN5_EngineId, kEngine),
    Cls(&Pelm::gThePackHandle, &Pelm::ThePackId, kPack),
};

// The handle binds on the first creation that fails, and binds again after
// the event banks were reloaded.
NSndEventInstance* NSndEventCreate(NSndEventClassE cls, const s32* data) {
    // Returns null only for a missing allocator, a class out of range or a failed allocation. If
    // the instance itself cannot be created, the block still comes back with a null mpClass: it
    // stores values, and sending or releasing it skips the class calls.
    Zo::Allocator::ICoreAllocator* alloc = SndGetAllocator();
    if (!alloc || cls < 0 || cls >= NSND_EVENT_NUM_CLASSES) return nullptr;
    Pelm::System::Lock();
    void* block = alloc->Alloc(sizeof(NSndEventInstance), "CarEvent", 1);
    Pelm::System::Unlock();
    if (!block) return nullptr;
    NSndEventInstance* inst = static_cast<NSndEventInstance*>(block);
    std::memset(inst, 0, sizeof(*inst));
    inst->mpDesc = &_nsndEventClasses[cls];
    Store(inst, data);
    const Pelm::Parameter* members = inst->mData;
    const s32 n = inst->mpDesc->numFields;
    if (Pelm::Class::CreateInstance(inst->mpDesc->handle, members, n, &inst->mpClass) < 0) {
        // Binds the handle to its id and tries once more. The members were already stored and
        // clipped, so both attempts start from the same values.
        inst->mpDesc->handle->Set(*inst->mpDesc->id);
        if (Pelm::Class::CreateInstance(inst->mpDesc->handle, members, n, &inst->mpClass) < 0)
            inst->mpClass = nullptr;
    }
    return inst;
}

void NSndEventSend(NSndEventInstance* inst, const s32* data) {
    if (!inst) return;
    // Stored even without a class instance, so mData holds the latest clipped values, which
    // NSndEngineSetPause reads back.
    Store(inst, data);
    if (inst->mpClass) inst->mpClass->SetMemberData(inst->mData, inst->mpDesc->numFields);
}

// The class instance goes first, because the block being freed holds the pointer to it. The
// caller's own pointer is left as it was and must not be used again.
void NSndEventRelease(NSndEventInstance* inst) {
    if (!inst) return;
    if (inst->mpClass) inst->mpClass->Release();
    Pelm::System::Lock();
    SndGetAllocator()->Free(inst, 0);
    Pelm::System::Unlock();
}

// Truncates toward zero, so -2.9 becomes -2. NaN gives 0 and values beyond the range stop at its
// ends, since casting them directly is undefined in C++.
s32 NSndF2I(f64 v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return s32(v);
}

u16 NSndF2Azimuth(f64 v) {
    if (!std::isfinite(v)) return 0;
    // Wraps whole turns instead of clamping: 65636.7 becomes 100 and -1 becomes 65535. Taking the
    // remainder first keeps huge values within what the integer cast can hold.
    return u16(s64(std::fmod(std::trunc(v), 65536.0)) & 0xFFFF);
}
