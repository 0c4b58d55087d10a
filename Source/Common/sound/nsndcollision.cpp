// Crash sounds: one-shot patches of the crash bank. The car entities queue
// at most one crash per car a frame; the frame ranks the queue into four
// voices by priority and plays the winners with a loudness that follows the
// intensity and the car's distance from its listener. Damage and debris
// sound modules start and stop beside it and make no sound.
#include "sound/nsndcollision.h"

#include "Sound.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "mathbasic/random.h"
#include "snd.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"

#include <algorithm>
#include <cstring>

// Turns collision reports into at most four sounding voices. The collision handlers scale a raw
// intensity to 0-127, weigh it by distance and store it in the reporting car's slot of _nsndCrash.
// NSndCollisionUpdate then drops finished voices, inserts the queued crashes by priority, plays
// the voices that hold a queue index and clears the queue. A queue index of -1 marks a voice with
// nothing new to play, so each crash is started once.
NSndCrashT _nsndCrash;
NSndDamageT _NSndDamage;

// One third and two thirds of the 0-127 intensity scale.
constexpr f32 kBand1 = 42.333332f, kBand2 = 84.666664f;

// Ranges overlap, so the first patch serves every intensity: 30 can only give patch 11, 100 gives
// 11 or 12, and 126.5 gives 11 or 13.
NSndCrashPatchesT _NSndCrash_CarToCar = {3,
                                         {{11, 0, 127, 1, 0}, {12, kBand2, 126, 1, 0}, {13, 126, 127, 1, 0}}};
// Used for wall and ground crashes alike, so both share the bUsed marks.
NSndCrashPatchesT _NSndCrash_CarToSurface = {
    3, {{0, 0, 127, 1, 0}, {1, kBand2, 126, 1, 0}, {2, 126, 127, 1, 0}}};
// The raw intensity, by crash type, that counts as full strength; anything above is capped.
const f32 _NSndCrash_MaxIntensities[NSND_CRASH_MAXTYPES] = {127, 650, 1, 75, 75};

namespace {

constexpr bool NSND_CAR_CRASH_ENABLED[NSND_CRASH_MAXTYPES] = {true, true, true, true, true};
constexpr bool NSND_COLLISION_ENABLED = true;
constexpr u32 kNoHandle = 0xFFFFFFFFu;

// Slot 3 takes a new crash: the sound it holds stops first.
void TakeSlot(s32 slot, f32 priority, s32 queueIndex) {
    NSndCrashVoiceT& v = _nsndCrash.Voice[slot];
    if (slot == NSND_CRASH_VOICES - 1 && v.PatchHandle != kNoHandle) SndStopPatch(s32(v.PatchHandle));
    v.fPriority = priority;
    v.iQueueIndex = queueIndex;
}

void Play(const NSndCrashQueueT& q, NSndCrashVoiceT& v) {
    NSndTypeE category;
    NSndCrashPatchesT* table;
    switch (q.eCrashType) {
    case NSND_CRASH_BOTTOMOUT:
    case NSND_CRASH_CARTOGROUND:
    case NSND_CRASH_CARSUSPENSION:
        category = NSND_TYPE_GROUND_COLLISION;
        table = &_NSndCrash_CarToSurface;
        break;
    case NSND_CRASH_CARTOWALL:
        category = NSND_TYPE_WALL_COLLISION;
        table = &_NSndCrash_CarToSurface;
        break;
    case NSND_CRASH_CARTOCAR:
        category = NSND_TYPE_CAR_COLLISION;
        table = &_NSndCrash_CarToCar;
        break;
    default:
        category = NSND_TYPE_INVALID;
        table = nullptr;
        break;
    }
    u16 azimuth = 0;
    s32 volume = 0;
    NSndPatchBankE bank = NSND_PATCH_BANK_COLLISION;
    s32 patch = 0;
    // Stays 0 when the type has no table or the car has no physics object, so the voice is filled
    // in but silent.
    s32 vol = 0;
    if (table && q.CarA && q.CarA->pPhysObj) {
        Vec3_t where = {q.CollisionPoint.vx, q.CollisionPoint.vy, q.CollisionPoint.vz};
        // The point was queued in the car's own space; the azimuth and volume need it in world
        // space.
        CarPointFromLocalToWorldSpace(&where, q.CarA);
        NSndCameraInfoT* l = NSndGameCarListener(q.CarA);
        const NSndCarInfoT* info = NSndGameCarInfo(q.CarA);
        azimuth = NSndGameAzimuthFrom(l, &where);
        _NSndGameModifyAzimuthVolume(l->pCamera, &azimuth, &volume, info ? info->actualDistance : 0.0f,
                                     category);
        _NSndCollisionChoosePatch(table, q.fIntensity, &bank, &patch);
        // Both factors are on a 0-32767 scale. Loudness 32767 with volume 16384 gives 16384, which
        // is about 63.5 on the library's 0-127 scale.
        const s32 v2 = s32(s64(_NSndCollisionLoudness(q.fIntensity)) * volume / 32767);
        vol = NSndF2I(127.0 * f64(v2) / 32767.0);
    }
    u32 handle = kNoHandle;
    // Patch -1 means that no table entry fits the intensity.
    if (vol > 0 && NSND_COLLISION_ENABLED && patch >= 0) {
        SNDPLAYOPTS opts;
        SndFillPatchOpts(&opts);
        opts.vol = vol;
        opts.azimuth = azimuth;
        opts.pitchmult = 4096;
        SndBankInfo_t* b = _NSndPatchBanks[bank].mpBank;
        if (!_soundInfo.bInitialized || !b || !SndIsBankLoaded(b)) {
            handle = 0;
        } else {
            // NSndCollisionUpdate already holds the lock here, so this acquire nests inside it.
            SndAcquireLock();
            handle = u32(SndPlayPatch(b, patch, &opts));
            SndReleaseLock();
        }
    }
    // A silent crash stores kNoHandle, and the next UpdateVoiceList drops it.
    v.PatchHandle = handle;
    v.eCrashLocation = q.eCrashLocation;
    v.eCrashType = q.eCrashType;
    v.fIntensity = q.fIntensity;
    v.fPriority = q.fPriority;
    v.iPatchNum = patch;
    v.iVolume = vol;
    v.iPitch = 4096;
    v.uAzimuth = azimuth;
    v.eBank = bank;
}

// Keeps the voices whose sounds still play, moved down to the lowest slots.
void UpdateVoiceList() {
    NSndCrashT& c = _nsndCrash;
    // Without this reset, a voice still sounding from an earlier frame would be started again by
    // NSndCollisionUpdate.
    for (NSndCrashVoiceT& v : c.Voice)
        v.iQueueIndex = -1;
    SndAcquireLock();
    u32 kept = 0;
    for (u32 i = 0; i < c.uNumVoicesUsed && i < u32(NSND_CRASH_VOICES); i++) {
        const NSndCrashVoiceT& v = c.Voice[i];
        if (v.PatchHandle == kNoHandle || SndPatchOver(s32(v.PatchHandle))) continue;
        // Copying downwards keeps the priority order. If voice 1 of 0, 1 and 2 has ended, voice 2
        // moves to slot 1 and two are kept.
        if (kept != i) c.Voice[kept] = v;
        kept++;
    }
    c.uNumVoicesUsed = kept;
    for (u32 i = kept; i < u32(NSND_CRASH_VOICES); i++) {
        c.Voice[i].PatchHandle = kNoHandle;
        c.Voice[i].fIntensity = 0;
    }
    SndReleaseLock();
}

} // namespace

// Three linear bands: 2000 to 12000, 9000 to 25000 and 20000 to 32767. Each band starts below the
// end of the one before, so loudness dips at the borders. An intensity of 63.5, halfway through
// the middle band, gives about 17000.
s32 _NSndCollisionLoudness(f32 i) {
    if (i < kBand1) return NSndF2I(2000.0f + 10000.0f * std::clamp(i, 0.0f, kBand1) / kBand1);
    if (i < kBand2) return NSndF2I(9000.0f + 16000.0f * (std::clamp(i, kBand1, kBand2) - kBand1) / kBand1);
    return NSndF2I(20000.0f + 12767.0f * (std::clamp(i, kBand2, 127.0f) - kBand2) / 42.333336f);
}

void NSndCollisionInit(void) {
    if (!SndEnabled()) return;
    std::memset(&_nsndCrash, 0, sizeof(_nsndCrash));
    // Zero is not the empty handle, so clearing the memory is not enough.
    for (NSndCrashVoiceT& v : _nsndCrash.Voice)
        v.PatchHandle = kNoHandle;
}

void NSndCollisionShutdown(void) {}

void _NSndCollisionAdd(Car_t* a, Car_t* b, Vec4_t* point, f32 intensity, NSndCrashTypeE type) {
    if (!SndEnabled() || type < 0 || type >= NSND_CRASH_MAXTYPES || !NSND_CAR_CRASH_ENABLED[type]) return;
    // An index past the queue does nothing.
    if (!a || a->carIndex >= u32(NSND_CRASH_QUEUE) || !point) return;
    const f32 max = _NSndCrash_MaxIntensities[type];
    f32 raw = intensity;
    // Written as a negated test so that NaN becomes 0 as well as negative values.
    if (!(raw >= 0.0f)) raw = 0.0f;
    // A wall crash of 30 against its maximum of 75 becomes 50.8. One of 0.5 becomes about 0.85 and
    // is dropped as too weak.
    const f32 s = 127.0f * std::min(raw, max) / max;
    if (s < 1.0f) return;
    const NSndCarInfoT* info = NSndGameCarInfo(a);
    const f32 d = info ? info->actualDistance : 0.0f;
    // Falls linearly from 1 at distance 0 to 0 at 800. At distance 200 the factor is 0.75, so the
    // wall crash of 30 gets priority 0.4 * 0.75 = 0.3.
    const f32 f = d < 800.0f ? 1.0f - d / 800.0f : 0.0f;
    const f32 p = s / 127.0f * f;
    NSndCrashQueueT& q = _nsndCrash.Queue[a->carIndex];
    // The stronger crash of the frame keeps the car's slot; on a tie the earlier one stays.
    if (q.bQueued && q.fPriority >= p) return;
    // The intensity is stored without the distance factor, because Play works out the distance
    // volume itself. The point is copied, but the car pointers must stay valid until the update.
    q = {a, b, *point, s, p, LOCATION_SIDEBUMPER, type, 1};
}

void NSndCollisionCarWall(Car_t* car, Vec4_t* point, f32 intensity) {
    _NSndCollisionAdd(car, nullptr, point, intensity, NSND_CRASH_CARTOWALL);
}

// Queues the crash for the first car alone; the second car's point is not used.
void NSndCollisionCarCar(Car_t* car, Car_t* other, Vec4_t* point, Vec4_t*, f32 intensity) {
    _NSndCollisionAdd(car, other, point, intensity, NSND_CRASH_CARTOCAR);
}

void _NSndCollisionAddSelection(f32 p, s32 q) {
    NSndCrashT& c = _nsndCrash;
    const s32 n = s32(std::min(c.uNumVoicesUsed, u32(NSND_CRASH_VOICES)));
    s32 place = 0;
    for (s32 i = n; i >= 1; i--) {
        if (c.Voice[i - 1].fPriority >= p) {
            place = i;
            break;
        }
        if (i < NSND_CRASH_VOICES) TakeSlot(i, c.Voice[i - 1].fPriority, c.Voice[i - 1].iQueueIndex);
    }
    if (place < NSND_CRASH_VOICES) TakeSlot(place, p, q);
    c.uNumVoicesUsed = u32(std::min(n + 1, NSND_CRASH_VOICES));
}

void _NSndCollisionChoosePatch(NSndCrashPatchesT* t, f32 i, NSndPatchBankE* bank, s32* patch) {
    *bank = NSND_PATCH_BANK_COLLISION;
    *patch = 0;
    SndBankInfo_t* extra = _NSndPatchBanks[NSND_PATCH_BANK_EXTRA_COLLISIONS].mpBank;
    const bool extraLoaded = extra && SndIsBankLoaded(extra);
    const s32 n = std::clamp(t->iNumPatches, 0, 16);
    // Both range ends are inclusive, so 126 fits all three entries of a table. Entries outside the
    // primary bank count only while the extra bank is loaded.
    auto candidate = [&](const NSndCrashPatchT& e) {
        return !e.bUsed && e.fLoIntensity <= i && i <= e.fHiIntensity && (e.bPrimaryBank || extraLoaded);
    };
    auto count = [&]() {
        s32 k = 0;
        for (s32 j = 0; j < n; j++)
            k += candidate(t->Patches[j]);
        return k;
    };
    s32 k = count();
    // Every fitting entry has been used, so the marks of the whole table are cleared, not just
    // those of this band. At intensity 30 this happens on each repeat, since a single patch fits.
    if (k == 0) {
        for (NSndCrashPatchT& e : t->Patches)
            e.bUsed = 0;
        k = count();
    }
    // No entry serves the band: nothing plays.
    if (k == 0) {
        *patch = -1;
        return;
    }
    s32 r = s32(SoundRand32(k));
    for (s32 j = 0; j < n; j++) {
        NSndCrashPatchT& e = t->Patches[j];
        if (!candidate(e)) continue;
        // Counts r down over the fitting entries only; the same test as in the count keeps the two
        // in step.
        if (r-- == 0) {
            e.bUsed = 1;
            *patch = e.iPatchNum;
            return;
        }
    }
}

void NSndCollisionUpdate(void) {
    if (!SndEnabled()) return;
    NSndCrashT& c = _nsndCrash;
    // Has to come first: it frees the slots of finished sounds and resets the queue indices before
    // new crashes are ranked.
    UpdateVoiceList();
    const s32 cars = std::clamp(GameGetNumCars(), 0, NSND_CRASH_QUEUE);
    for (s32 i = 0; i < cars; i++)
        if (c.Queue[i].bQueued) _NSndCollisionAddSelection(c.Queue[i].fPriority, i);
    SndAcquireLock();
    // Playing waits until all cars are ranked, so a crash pushed out by a stronger one is never
    // started.
    for (u32 k = 0; k < c.uNumVoicesUsed && k < u32(NSND_CRASH_VOICES); k++) {
        const s32 q = c.Voice[k].iQueueIndex;
        if (q >= 0 && q < NSND_CRASH_QUEUE) Play(c.Queue[q], c.Voice[k]);
    }
    SndReleaseLock();
    // A flag left set would queue the same crash again next frame and block weaker new ones.
    for (s32 i = 0; i < cars; i++)
        c.Queue[i].bQueued = 0;
}

void NSndDamageInit(void) {
    std::memset(&_NSndDamage, 0, sizeof(_NSndDamage));
    _NSndDamage.bInitialized = 1;
}

void NSndDamageShutdown(void) {
    // Cleared before the enabled check, so the flag drops even when sound is off.
    _NSndDamage.bInitialized = 0;
    if (!SndEnabled()) return;
    _NSndDamage.pMIDISeq = nullptr;
    SndAcquireLock();
    for (NSndEventInstance*& h : _NSndDamage.pLoosePartsHandle) {
        NSndEventRelease(h);
        // Clearing the handle keeps a second shutdown from releasing the same instance again.
        h = nullptr;
    }
    SndReleaseLock();
}

void NSndDebrisInit(void) {}
void NSndDebrisShutdown(void) {}
