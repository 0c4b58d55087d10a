// Tire sounds: each local player's terrain rumble and skid, the AI cars'
// skids through a pool of four instances, and the burst of a blown tire.
#include "sound/nsndtires.h"

#include "Sound.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "items/itemmanager.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"
#include "track/ptrack.h"
#include "vptmanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Entry i belongs to cars[i]. A null car marks an entry that was not set up, which shutdown and
// the updates skip.
SndTiresT _Tires[13];
// A stack of idle AI skid instances, of which the first uNumUnusedHandles entries are live. An
// instance belongs either to a car or to the pool, not to both.
SkidHandlesT _NSndSkidHandles;

namespace {

constexpr bool NSND_TERRAIN_ENABLED = true, NSND_SKIDS_ENABLED = true, NSND_BLOWN_TIRE_ENABLED = true;
u8 s_tiresInit;

bool IsLocalPlayerCar(const Car_t* car) {
    return car->db.owner == CAR_OWNER_LOCAL && car->db.playerId >= 0 && car->db.playerId < 4;
}

// Volume (and the azimuth through the formula) of a car's sound.
s32 CarVolume(const Car_t* car, NSndTypeE type, u16* azimuth) {
    const NSndCarInfoT* info = NSndGameCarInfo(car);
    u16 a = info ? info->azimuth : 0;
    s32 v = 0;
    _NSndGameModifyAzimuthVolume(NSndGameCarListener(car)->pCamera, &a, &v,
                                 info ? info->actualDistance : 0.0f, type);
    if (azimuth) *azimuth = a;
    return v;
}

// Hard (0), grass (1) or sand (2) for a skid.
s32 SkidSurface(PtkSurfT s) {
    if (s == PTK_SURF_GRASS) return 1;
    if (s == PTK_SURF_DIRT || s == PTK_SURF_SAND || s == PTK_SURF_BEACH_SAND) return 2;
    return 0;
}

// The largest skid factor among the tires on hard skid surfaces, clipped
// to 0..1; with above, only factors above it count.
f32 HardSkidFactor(const Car_t* car, f32 above, bool* found) {
    f32 best = 0.0f;
    *found = false;
    for (s32 t = 0; t < 4; t++) {
        const CarTire_t& tire = car->pTires[t];
        // Written as a negated greater-than so that a NaN factor is skipped too.
        if (SkidSurface(tire.surface_type) != 0 || !(tire.sound_skid_factor > above)) continue;
        if (!*found || tire.sound_skid_factor > best) best = tire.sound_skid_factor;
        *found = true;
    }
    return std::clamp(best, 0.0f, 1.0f);
}

// Surfaces that share a number count as one terrain, so crossing from rumble to apron does not
// make _NSndUpdateTires replace the instance. Unlisted surfaces keep their own number.
s32 TerrainType(PtkSurfT s) {
    switch (s) {
    case PTK_SURF_ASPHALT:
        return 5;
    case PTK_SURF_GRASS:
        return 2;
    case PTK_SURF_DIRT:
        return 1;
    case PTK_SURF_RUMBLE:
    case PTK_SURF_APRON:
        return 12;
    case PTK_SURF_SAND:
    case PTK_SURF_BEACH_SAND:
        return 3;
    default:
        return s32(s);
    }
}

void Lock() {
    SndAcquireLock();
}
void Unlock() {
    SndReleaseLock();
}

// A car gives its AI skid instance to the pool.
void GiveToPool(SndTiresT* t) {
    if (!t->skidHandle) return;
    SkidHandlesT& p = _NSndSkidHandles;
    if (p.uNumUnusedHandles < u32(NSND_MAX_AI_SKIDS))
        p.aSkidHandles[p.uNumUnusedHandles++] = t->skidHandle;
    else {
        Lock();
        NSndEventRelease(t->skidHandle);
        Unlock();
    }
    // The pool may hand the instance to another car from now on, so this car must not keep it.
    t->skidHandle = nullptr;
}

void ReleasePool() {
    SkidHandlesT& p = _NSndSkidHandles;
    Lock();
    for (u32 i = 0; i < p.uNumUnusedHandles; i++) {
        NSndEventRelease(p.aSkidHandles[i]);
        p.aSkidHandles[i] = nullptr;
    }
    Unlock();
    p.uNumUnusedHandles = 0;
}

// The hard-skid factor fades linearly to nothing at distance 800. A car that already holds an
// instance gets 0.1 more, so near ties do not pass the sound back and forth. At distance 200 a
// factor of 0.8 scores 0.6, while a holder with 0.75 scores 0.6625 and stays ahead.
f32 SkidPriority(SndTiresT* t) {
    bool found = false;
    const f32 f = HardSkidFactor(t->car, -1.0f, &found);
    const NSndCarInfoT* info = NSndGameCarInfo(t->car);
    const f32 d = std::clamp(1.0f - (info ? info->actualDistance : 0.0f) / 800.0f, 0.0f, 1.0f);
    return f * d + (t->skidHandle ? 0.1f : 0.0f);
}

} // namespace

s32 NSndMph(f32 feetPerSecond) {
    // The factor is 3600 / 5280: 100 feet per second gives 68.18 and so 68.
    return NSndF2I(0.681818 * f64(feetPerSecond));
}

bool NSndTiresCarSkids(const Car_t* car, u32 surfaces) {
    const CarPhysics_t* p = car->pPhysics;
    if (!p || p->mMotionState == INAIR) return false;
    const s32 surface = p->mSurfaceType;
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    // Surface 5 passes the player mask 0x1FDB1 but not 0x1C001, which holds only bits 0, 14, 15
    // and 16.
    if (surface < 0 || surface >= 32 || !((surfaces >> surface) & 1)) return false;
    return (p->braking > 0.0f && p->forwardSpeed > 0.0f) ||
           (p->acceleration > 0.0f && p->forwardSpeed < 0.0f) ||
           (CarIsBoosting(car) && std::fabs(p->steering) > 0.9f) || p->mMotionState == POWERSLIDING ||
           (car->pItems && car->pItems->bOilSlickEffect);
}

void NSndTiresInit(void) {
    if (!SndEnabled()) return;
    // Zeroing forgets instances without releasing them, so NSndTiresShutdown has to run before a
    // second init.
    std::memset(_Tires, 0, sizeof(_Tires));
    std::memset(&_NSndSkidHandles, 0, sizeof(_NSndSkidHandles));
    s_tiresInit = 1;
    const s32 racers = std::clamp(GameGetNumRacers(), 0, 13);
    for (s32 i = 0; i < racers; i++)
        NSndTiresInitCar(&cars[i], &_Tires[i]);
}

void NSndTiresInitCar(Car_t* car, SndTiresT* t) {
    t->car = car;
    // Stereo skids and the terrain rumble need a single local player; with more, each local car
    // gets just a mono skid.
    const bool single = GameGetNumPlayersLocal() == 1;
    t->bStereo = t->bAllowStereo = single;
    t->bTerrainEnabled = single && NSND_TERRAIN_ENABLED;
    std::memset(&t->SkidEvent, 0, sizeof(t->SkidEvent));
    if (IsLocalPlayerCar(car)) {
        Lock();
        if (t->bTerrainEnabled) {
            t->TerEvent = {};
            t->pTerHandle = NSndEventCreate(NSND_EVENT_TERRAIN, NSndEventFields(t->TerEvent));
        }
        if (NSND_SKIDS_ENABLED)
            t->skidHandle =
                t->bStereo ? NSndEventCreate(NSND_EVENT_SKID_STEREO, NSndEventFields(t->SkidEvent.stereo))
                           : NSndEventCreate(NSND_EVENT_SKID_MONO, NSndEventFields(t->SkidEvent.mono));
        Unlock();
    } else if (car->db.playerId == -1) {
        // AI cars get no instance here: _NSndPlayAISkiddingSound finds or makes one when the car
        // skids. 4096 stands for a doppler shift of 1.0.
        t->SkidEvent.ai.dopplerDev = 4096;
    }
}

void NSndTiresShutdown(void) {
    if (!SndEnabled()) return;
    for (SndTiresT& t : _Tires) {
        if (!t.car) continue;
        if (IsLocalPlayerCar(t.car)) {
            Lock();
            NSndEventRelease(t.pTerHandle);
            NSndEventRelease(t.skidHandle);
            Unlock();
            t.pTerHandle = t.skidHandle = nullptr;
        } else {
            GiveToPool(&t);
        }
    }
    // The AI instances given to the pool in the loop are released here, so this has to follow the
    // loop.
    ReleasePool();
    s_tiresInit = 0;
}

u8 NSndTiresIsInitialized(void) {
    return s_tiresInit;
}

void NSndTiresUpdateCar(Car_t* car) {
    if (car && car->carIndex < 13u) _NSndUpdateTires(&_Tires[car->carIndex]);
}

void _NSndUpdateTires(SndTiresT* t) {
    Car_t* car = t->car;
    if (!car || !car->pPhysics || !car->pPhysObj) return;
    if (t->bTerrainEnabled) {
        Vec3_t where = {car->pPhysObj->ObjPositionCopy.vx, car->pPhysObj->ObjPositionCopy.vy,
                        car->pPhysObj->ObjPositionCopy.vz};
        PTrackLoc_t loc{};
        PtkPointLoc(&where, &loc);
        const s32 type = TerrainType(PtkGetSurfType(&loc));
        // Compared before the old type is overwritten. TerEvent starts zeroed, so a car on
        // asphalt, type 5, gets a new instance at its first update.
        const bool changed = type != t->TerEvent.terrainType;
        t->TerEvent.terrainType = type;
        t->TerEvent.carSpeed = std::abs(NSndMph(car->pPhysics->forwardSpeed));
        t->TerEvent.azimuth = 0;
        const CameraTypeE cam = CamGameGetType(VptManagerGetVptFromPlayerId(car->db.playerId));
        // Outside the two chase cameras the event is still sent, but at volume 0.
        t->TerEvent.volume = cam == CAMERATYPE_CHASE || cam == CAMERATYPE_CHASE_FAR
                                 ? CarVolume(car, NSND_TYPE_TERRAIN, nullptr)
                                 : 0;
        Lock();
        if (changed) {
            NSndEventRelease(t->pTerHandle);
            t->pTerHandle = NSndEventCreate(NSND_EVENT_TERRAIN, NSndEventFields(t->TerEvent));
        }
        NSndEventSend(t->pTerHandle, NSndEventFields(t->TerEvent));
        Unlock();
    }
    // A single player's first update trades the stereo skid for a mono one.
    bool swapped = false;
    // Clearing bStereo makes this run once. The mono instance is created only at the end, when its
    // fields hold the values of this update.
    if (t->bAllowStereo && t->bStereo) {
        t->bStereo = 0;
        Lock();
        NSndEventRelease(t->skidHandle);
        Unlock();
        t->skidHandle = nullptr;
        swapped = true;
    }
    SkidEvent_MonoStruct& m = t->SkidEvent.mono;
    u16 azimuth = 0;
    m.volume = CarVolume(car, NSND_TYPE_SKID, &azimuth);
    m.azimuth = azimuth;
    bool found = false;
    f32 source = HardSkidFactor(car, 0.5f, &found);
    // With no hard-surface tire above 0.5, tire 2 alone decides, whatever it rolls on: a factor of
    // 0.4 gives 50.8 and so intensity 50, unless the skid test below raises it to 127.
    if (!found) source = std::clamp(car->pTires[2].sound_skid_factor, 0.0f, 1.0f);
    // std::clamp lets a NaN through; this turns it into 0 before the conversion to an integer.
    if (!(source >= 0.0f)) source = 0.0f;
    if (NSndTiresCarSkids(car, NSND_SKID_SURFACES_PLAYER)) source = 1.0f;
    m.skidIntensity = NSndF2I(127.0f * source);
    m.surfaceType = 0;
    if (!NSND_SKIDS_ENABLED) return;
    Lock();
    if (swapped)
        t->skidHandle = NSndEventCreate(NSND_EVENT_SKID_MONO, NSndEventFields(m));
    else
        NSndEventSend(t->skidHandle, NSndEventFields(m));
    Unlock();
}

void _NSndPrioritizeSkiddingCars(SndTiresT** list, u16 count) {
    f32 prio[13];
    const u16 n = std::min<u16>(count, 13);
    for (u16 i = 0; i < n; i++)
        prio[i] = SkidPriority(list[i]);
    // A partial selection sort: only the first four places are settled, the rest end in no set
    // order. Scores are swapped along with the cars so that both arrays keep matching, and a tie
    // goes to the car standing earlier in the list.
    for (u16 k = 0; k < NSND_MAX_AI_SKIDS && k < n; k++) {
        u16 best = k;
        for (u16 i = k + 1; i < n; i++)
            if (prio[i] > prio[best]) best = i;
        std::swap(list[k], list[best]);
        std::swap(prio[k], prio[best]);
    }
}

void _NSndPlayAISkiddingSound(SndTiresT* t) {
    Car_t* car = t->car;
    SkidEvent_AISkidStruct& s = t->SkidEvent.ai;
    u16 azimuth = 0;
    s.volume = CarVolume(car, NSND_TYPE_AI_SKID, &azimuth);
    s.azimuth = azimuth;
    const NSndCarInfoT* info = NSndGameCarInfo(car);
    // A shift of 1.25 gives 5120; without car info the neutral 4096 is used.
    s.dopplerDev = NSndF2I(4096.0f * (info ? info->fDopplerShift : 1.0f));
    s.skidIntensity = 127;
    SkidHandlesT& p = _NSndSkidHandles;
    // A car without an instance first takes over an idle one, and the send below gives it this
    // car's values. Only when the pool is empty is a new one created.
    if (!t->skidHandle && p.uNumUnusedHandles > 0) {
        t->skidHandle = p.aSkidHandles[--p.uNumUnusedHandles];
        p.aSkidHandles[p.uNumUnusedHandles] = nullptr;
    }
    Lock();
    if (t->skidHandle)
        NSndEventSend(t->skidHandle, NSndEventFields(s));
    else
        t->skidHandle = NSndEventCreate(NSND_EVENT_SKID_AISKID, NSndEventFields(s));
    Unlock();
}

void _NSndUpdateNonPlayerTires(void) {
    if (!s_tiresInit) return;
    SndTiresT* list[13];
    u16 n = 0;
    const s32 racers = std::clamp(GameGetNumRacers(), 0, 13);
    for (s32 i = 0; i < racers; i++) {
        SndTiresT* t = &_Tires[i];
        if (!t->car || t->car->db.playerId != -1 || !t->car->pPhysics) continue;
        if (NSndTiresCarSkids(t->car, NSND_SKID_SURFACES_OTHER))
            list[n++] = t;
        else
            GiveToPool(t);
    }
    if (n > NSND_MAX_AI_SKIDS) _NSndPrioritizeSkiddingCars(list, n);
    // Runs backwards so that cars past the fourth give up their instances before the first four
    // draw from the pool. With six skidding cars, 5 and 4 give back, then 3 down to 0 play. The
    // other direction would create instances while old ones were still held.
    for (s32 i = n - 1; i >= 0; i--) {
        if (i >= NSND_MAX_AI_SKIDS)
            GiveToPool(list[i]);
        else
            _NSndPlayAISkiddingSound(list[i]);
    }
    // Instances that no car took over are released, so the pool is empty between updates.
    ReleasePool();
}

void NSndTiresBlownTire(Car_t* car, CphTireLocT tire) {
    if (!SndEnabled() || !car || !IsLocalPlayerCar(car) || !car->pTires) return;
    if (tire < 0 || tire > 3) return;
    const CarTire_t& t = car->pTires[tire];
    const Vec3_t where = {t.worldPos.vx, t.worldPos.vy, t.worldPos.vz};
    NSndCameraInfoT* l = NSndGameCarListener(car);
    u16 azimuth = NSndGameAzimuthFrom(l, &where);
    s32 volume = 0;
    const NSndCarInfoT* info = NSndGameCarInfo(car);
    _NSndGameModifyAzimuthVolume(l->pCamera, &azimuth, &volume, info ? info->actualDistance : 0.0f,
                                 NSND_TYPE_BLOWN_TIRE);
    if (volume < 1) return;
    f32 spin = t.fAngVel;
    // A negative or NaN spin counts as none.
    if (!(spin >= 0.0f)) spin = 0.0f;
    // Spin is capped at 60 and scaled to 0..255: a spin of 30 gives 127.5 and so 127.
    const TireBlowEventStruct e = {azimuth, volume, NSndF2I(255.0f * std::min(spin, 60.0f) / 60.0f)};
    if (!NSND_BLOWN_TIRE_ENABLED) return;
    Lock();
    // The handle is not kept, so the values given at creation are the only ones this sound gets.
    NSndEventRelease(NSndEventCreate(NSND_EVENT_TIREBLOW, NSndEventFields(e)));
    Unlock();
}
