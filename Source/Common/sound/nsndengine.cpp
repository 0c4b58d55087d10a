// Engine sounds: one GEN5_Engine instance per local player's engine, up to
// eight EngineEvent_AICar instances for the AI cars nearest the listener and
// one ThePack instance for the rest of the field. Each frame computes the
// revs, distance, azimuth, volume and flags every instance receives.
#include "sound/nsndengine.h"

#include "Sound.h"
#include "ai/aicar.h"
#include "camera/camgame.h"
#include "camera/cameraman.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "mathbasic/random.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/sharedraft.h"
#include "render/carobj.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"
#include "vptmanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Drives every engine voice from per-car state held in _nsndGame. Player engines take revs from
// speed and pedal, average them over a short window and send them through a GEN5_Engine block. The
// AI side first picks cars from the sorted list, then fills one averaged pack event and one event
// per car slot. Init functions create the voices, camera cuts add, drop or re-point them, and the
// shutdown functions release them. Both sides start muted through a 0/1 volume factor, so the mute
// functions must be called with 0 before anything is heard. NSndAIEngineFrameEnd belongs after the
// AI updates, because it clears the camera-cut mark they read.
SndEngineT _Engine[4];
s8 _NSndEngine_iVolumeEnable;
NSndAIEngineT _nsndAIEngine;
// Rev factors that keep voices with equal revs from sounding identical: 5000 revs become about
// 5400 at index 1 and about 4629 at index 2. CarSelectCars gives each index to at most one
// selected car.
const f32 _magicRPMAdjustment[NSND_MAX_AI_ENGINES] = {1.0f, 1.08f, 0.9259f, 1.16f, 1.0f, 1.06f, 0.94f, 1.12f};

namespace {

// Both tables are indexed by local player count minus one. With two local players an interactive
// race allows three AI car voices, any other race four.
constexpr s32 kMaxEnginesNonInteractive[4] = {8, 4, 4, 4};
constexpr s32 kMaxEnginesInteractive[4] = {4, 3, 2, 2};
// The most a reassigned voice may change in one update, so that moving a slot to another car
// glides instead of jumping.
constexpr s32 RPM_RAMP = 200, DISTANCE_RAMP = 600, DOPPLERDEV_RAMP = 200, AZIMUTH_RAMP = 50;
constexpr s32 kStereoSpread = 35;
constexpr f32 DEFAULT_CAR_RELATIVE_WEIGHT = 0.0f, DEFAULT_PACK_RELATIVE_WEIGHT = 0.0f;
constexpr bool NSND_ENGINE_ENABLED = true, NSND_AIENGINE_ENABLED = true, NSND_AIPACK_ENABLED = true;
constexpr f32 kLoadSample = 95.6033f;
// Cars below this many revs get neither a car voice nor a share in the pack. The tests are written
// as a negated >=, which rejects NaN as well.
constexpr f32 kMinRevs = 2000.0f;

u8 _SndEngineInit;
u8 s_aiInit;
CamMain_t* _NSndAIMainViewportCamera;
Vec3_t _NSndAIMainViewportCameraPrevPos;
// In position units per tick, since the position difference is divided by elapsed ticks. It is
// meaningful only while s_listenerMotionValid is set, which takes two samples from the same
// camera.
Vec3_t s_listenerVelocity;
bool s_listenerMotionValid;
u32 _NSndAIuLastTickCount;

s32 Clip(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool IsLocalPlayerCar(const Car_t* car) {
    return car->db.owner == CAR_OWNER_LOCAL && car->db.playerId >= 0 && car->db.playerId < 4;
}

NSndCarInfoT& InfoOf(const Car_t* car) {
    // An index outside the table falls back to entry 0, so the reference stays within the array.
    return _nsndGame.carInfo[car->carIndex < u32(NSND_MAX_CARS) ? car->carIndex : 0];
}

CamMain_t* ListenerCamera(const NSndCarInfoT& info) {
    return _nsndGame.cameraInfo[info.cameraIndex < NSND_MAX_LISTENERS ? info.cameraIndex : 0].pCamera;
}

// Works on its own copy of the azimuth, so the caller's value changes only through azimuthOut.
// Callers use either the returned volume or the modified azimuth.
s32 Formula(CamMain_t* camera, u16 azimuth, f32 distance, NSndTypeE type, u16* azimuthOut = nullptr) {
    s32 volume = 0;
    _NSndGameModifyAzimuthVolume(camera, &azimuth, &volume, distance, type);
    if (azimuthOut) *azimuthOut = azimuth;
    return volume;
}

// The table of engine counts by local players, read with the count clamped
// to 1-4: the count is a database byte.
s32 MaxEngines(const s32 (&table)[4]) {
    // A count of 0 reads entry 0 and a count of 5 reads entry 3.
    return table[Clip(GameGetNumPlayersLocal(), 1, 4) - 1];
}

// Under the engine lock: creates a block for a record, or null.
NSndEventInstance* Create(NSndEventClassE cls, const s32* data) {
    SndAcquireLock();
    NSndEventInstance* inst = NSndEventCreate(cls, data);
    SndReleaseLock();
    return inst;
}

// Clears the caller's pointer after the release. A second call then does nothing, and the null
// tells the other functions that this voice has to be created again.
void Release(NSndEventInstance** inst) {
    if (!*inst) return;
    SndAcquireLock();
    NSndEventRelease(*inst);
    SndReleaseLock();
    *inst = nullptr;
}

// The demo camera's trackside record, when the demo camera is active and
// the full-screen camera shows one.
const TrackCameraT* DemoCamSound() {
    if (!CamDemoIsActive()) return nullptr;
    CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    const CamDemo_t* demo = camera ? CamGameGetDemo(camera) : nullptr;
    return demo ? demo->pCamData : nullptr;
}

// The camera's target car for the camera-cut table.
Car_t* CameraTarget(CamMain_t* camera) {
    // The focus reference is cast to a car below, which is valid only for this focus type.
    if (!camera || CamMainGetFocusType(camera) != CAMMAIN_FOCUSTYPE_CAR) return nullptr;
    return static_cast<Car_t*>(CamMainGetFocusRef(camera));
}

bool CarVisible(const Car_t* car) {
    return CarObjGetVisibility(car) != 0;
}

} // namespace

// ---------------------------------------------------------------- revs

f32 NSndEngineBaseRevs(const Car_t* car) {
    // Revs rise linearly with speed from an idle base to 6500 at 220, and hold there. At speed 110
    // the result is 4750 with the pedal pressed and 4250 without it. Reversing counts like driving
    // forward.
    const CarPhysics_t* p = car->pPhysics;
    const f32 base = p->acceleration > 0.0f ? 3000.0f : 2000.0f;
    f32 s = std::fabs(p->forwardSpeed);
    if (!(s >= 0.0f)) s = 0.0f; // NaN
    s = std::min(s, 220.0f);
    return base + (6500.0f - base) * s / 220.0f;
}

// ---------------------------------------------------------------- player engines

namespace {
u8 s_bRevsVary = 1; // the coming update covers race ticks
// The revs sample's variation, none for an update over no race tick.
f32 RevsVariation() {
    return s_bRevsVary ? SoundRangeRandF(-500.0f, 500.0f) : 0.0f;
}
} // namespace

// Clears the handles without releasing them, so voices from an earlier setup must have gone
// through NSndEngineShutdown first.
void NSndEngineInit(void) {
    if (!SndEnabled()) return;
    _SndEngineInit = 1;
    s_bRevsVary = 1;
    _NSndEngine_iVolumeEnable = 0;
    // Covers all four entries because the loop below resets just those of local players, while
    // update and shutdown walk the whole array.
    for (SndEngineT& e : _Engine)
        e.pEngHandle = nullptr;
    const s32 local = std::clamp(GameGetNumPlayersLocal(), 0, 4);
    for (s32 i = 0; i < local; i++) {
        SndEngineT& e = _Engine[i];
        std::memset(&e, 0, sizeof(e));
        // Engine i starts on cars[i]. NSndEngineCameraChanged may later move it to the car its
        // player's camera follows.
        e.car = &cars[i];
        GEN5_EngineStruct& ev = e.EngEvent;
        ev.volume_EXH = ev.volume_ENG = 32767 * _NSndEngine_iVolumeEnable;
        ev.rOTATION = 512;
        ev.rPM = 2000;
        ev.pITCH_OFFSET = i;
        // The field reads inverted: 1 means running and 0 means paused, as NSndEngineSetPause
        // shows.
        ev.pause_Engine = 1;
        if (NSND_ENGINE_ENABLED) e.pEngHandle = Create(NSND_EVENT_GEN5_ENGINE, NSndEventFields(ev));
    }
}

void NSndEngineShutdown(void) {
    if (!SndEnabled()) return;
    for (SndEngineT& e : _Engine)
        Release(&e.pEngHandle);
    _SndEngineInit = 0;
}

u8 NSndEngineIsInitialized(void) {
    return _SndEngineInit;
}

// Sends nothing itself. The factor reaches the voices when _NSndUpdateEngine next multiplies
// volume and revs by it.
void NSndEngineMute(u8 mute) {
    _NSndEngine_iVolumeEnable = mute ? 0 : 1;
}

// Sends the stored EngEvent with the running flag set. NSndEngineSetPause instead resends the
// values that last went out.
void NSndEngineResume(void) {
    if (!SndEnabled()) return;
    SndAcquireLock();
    for (SndEngineT& e : _Engine)
        if (e.pEngHandle) {
            e.EngEvent.pause_Engine = 1;
            NSndEventSend(e.pEngHandle, NSndEventFields(e.EngEvent));
        }
    SndReleaseLock();
}

void NSndEngineSetPause(u8 paused) {
    if (!SndEnabled()) return;
    SndAcquireLock();
    for (SndEngineT& e : _Engine)
        if (e.pEngHandle) {
            e.EngEvent.pause_Engine = paused ? 0 : 1;
            s32 data[NSND_EVENT_MAX_FIELDS];
            // Starts from the block's last stored values, not from EngEvent, because
            // _NSndUpdateEngine sends an altered copy. Just the pause flag changes this way.
            for (s32 k = 0; k < NSND_EVENT_MAX_FIELDS; k++)
                data[k] = e.pEngHandle->mData[k].iVal;
            // Index 15 is pause_Engine, the sixteenth field of GEN5_EngineStruct. Reordering that
            // struct means changing this number too.
            data[15] = e.EngEvent.pause_Engine;
            NSndEventSend(e.pEngHandle, data);
        }
    SndReleaseLock();
}

void NSndEngineSetUpdateTicks(f32 ticks) {
    s_bRevsVary = ticks > 0.0f ? 1 : 0;
}

void NSndEngineUpdatePlayers(void) {
    for (SndEngineT& e : _Engine)
        if (e.pEngHandle) _NSndUpdateEngine(&e);
}

// One update of a player engine: volume from the car's listener data, a new revs sample into the
// ring, the window average as revs, then flags and the send. A missing car or physics ends it
// early, which leaves the voice on its last values.
void _NSndUpdateEngine(SndEngineT* e) {
    Car_t* car = e->car;
    if (!car || !car->pPhysics) return;
    const CarPhysics_t* p = car->pPhysics;
    GEN5_EngineStruct& ev = e->EngEvent;
    const NSndCarInfoT& info = InfoOf(car);
    const s32 volume =
        Formula(ListenerCamera(info), info.azimuth, info.actualDistance, NSND_TYPE_PLAYER_ENGINE);
    ev.volume_EXH = ev.volume_ENG = volume;
    ev.rOTATION = 512;

    f32 sample = NSndEngineBaseRevs(car) + RevsVariation();
    if (CarIsBoosting(car)) sample += 1000.0f;
    e->rpmList[e->iRPMIndex] = sample;
    e->aLoadList[e->iLoadIndex] = kLoadSample;
    // The count stops at the window size, so early averages divide by the samples really taken.
    // After three samples of 4000, 4200 and 4400 the average is 4200.
    e->iRPMCount = std::min(e->iRPMCount + 1, NSND_RPM_WINDOW);
    e->iLoadCount = std::min(e->iLoadCount + 1, NSND_LOAD_WINDOW);
    f32 sum = 0.0f;
    // Scanning from entry 0 is right even while the ring fills, because index and count advance
    // together from zero until the window is full. After that the order of the entries does not
    // matter to a sum.
    for (s32 i = 0; i < e->iRPMCount; i++)
        sum += e->rpmList[i];
    const f32 avg = sum / f32(e->iRPMCount);
    e->iRPMIndex = (e->iRPMIndex + 1) % NSND_RPM_WINDOW;
    e->iLoadIndex = (e->iLoadIndex + 1) % NSND_LOAD_WINDOW;

    ev.draft_Lock =
        IsLocalPlayerCar(car) && ShareDraftMode(car->db.playerId) == SHARE_DRAFT_MODE_SHARE_DRAFT ? 1 : 0;
    ev.rPM = NSndF2I(avg);
    if (ev.rPMLFO_Amp == 0) {
        if (avg > 9500.0f && p->gear != 4) {
            ev.rPMLFO_Amp = 1024;
            ev.rPM_LFO_FREQ = 64;
        }
    } else if (!(avg > 9000.0f)) {
        ev.rPMLFO_Amp = 0;
        ev.rPM_LFO_FREQ = 0;
    }
    // Maps the pedal to the upper half of the volume-style range: 0 gives 16383, 0.5 gives 24575
    // and 1 gives 32767.
    ev.throttle = NSndF2I(16383.0f + 16384.0f * std::clamp(p->acceleration, 0.0f, 1.0f));
    e->processedTicks += f32(RaceManagerGetProcessedTicks(0));
    if (e->processedTicks > 10.0f) {
        e->processedTicks = 0.0f;
        e->previousRPM = f32(ev.rPM);
    }
    ev.gear_Shift = 0;
    // Gear 0 neither triggers a shift nor replaces the remembered gear. Going 3, 0, 3 fires
    // nothing, while 3, 0, 4 fires once, on reaching 4.
    if (p->gear != e->iPrevGear && p->gear != 0) {
        ev.gear_Shift = 1;
        e->iPrevGear = p->gear;
    }

    if (e->pEngHandle) {
        ev.volume_EXH *= _NSndEngine_iVolumeEnable;
        ev.volume_ENG *= _NSndEngine_iVolumeEnable;
        // The changes below apply to a copy, so EngEvent keeps its computed throttle and revs.
        // While muted, the copy carries zero volume, throttle and revs.
        GEN5_EngineStruct sent = ev;
        sent.throttle = 16383 * _NSndEngine_iVolumeEnable;
        sent.rPM_LFO_FREQ = sent.rPMLFO_Amp = sent.vOL_LFO_AMP = 0;
        sent.rOTATION = 512;
        sent.rPM = NSndF2I(avg * f32(_NSndEngine_iVolumeEnable));
        SndAcquireLock();
        NSndEventSend(e->pEngHandle, NSndEventFields(sent));
        SndReleaseLock();
    } else {
        ev.volume_EXH = ev.volume_ENG = 0;
    }
    // These flags last for one send. Left set, they would go out again with the EngEvent that
    // NSndEngineResume or a re-created voice uses.
    ev.backfire = 0;
    ev.gear_Shift = 0;
}

// Re-points each local player's engine after a cut. Chase and scroll cameras hand it the car they
// focus on, the free camera keeps the current car, and other types, or a camera without a car
// focus, release the voice.
void NSndEngineCameraChanged(void) {
    if (!_SndEngineInit) return;
    const s32 local = std::clamp(GameGetNumPlayersLocal(), 0, 4);
    for (s32 i = 0; i < local; i++) {
        SndEngineT& e = _Engine[i];
        const VptManagerVptType vpt = VptManagerGetVptFromPlayerId(i);
        Car_t* car = nullptr;
        switch (CamGameGetType(vpt)) {
        case CAMERATYPE_CHASE:
        case CAMERATYPE_CHASE_FAR:
        case CAMERATYPE_SCROLL:
            car = CameraTarget(CamGameGetCamera(vpt));
            break;
        case CAMERATYPE_FREEFLOAT:
            car = e.car;
            break;
        default:
            break;
        }
        if (car) {
            e.car = car;
            // EngEvent survives the release, so a voice created again starts from the last
            // computed values.
            if (!e.pEngHandle && NSND_ENGINE_ENABLED)
                e.pEngHandle = Create(NSND_EVENT_GEN5_ENGINE, NSndEventFields(e.EngEvent));
        } else {
            Release(&e.pEngHandle);
        }
    }
}

// ---------------------------------------------------------------- AI engines

namespace {

// The counts for the current race.
void Counts(s32* pack, s32* engines) {
    // With AI cars, the field without the local players is counted; with 43 cars and one player
    // that is 42, giving 5 pack cars and 4 voices in an interactive race, or 8 voices otherwise.
    // Without AI cars, an interactive race gets none and any other race counts the local cars
    // themselves.
    const s32 local = std::max(GameGetNumPlayersLocal(), 0);
    const bool ai = GameGetNumAI() > 0;
    const bool interactive = RSRaceIsInteractive() != 0;
    const s32 others = ai ? std::max(GameGetNumCars() - local, 0) : (interactive ? 0 : local);
    *pack = std::min(others, 5);
    *engines = std::min(others, MaxEngines(interactive ? kMaxEnginesInteractive : kMaxEnginesNonInteractive));
}

// Volume 0 with dopplerDev at 4096, the value that stands for a Doppler factor of 1. It is used
// for new voices and for slots without a car.
const EngineEvent_AICarStruct kSilentCar = {0, 0, 0, 0, 4096, 0};

// Up to n pack cars in sound priority order.
s32 PackSelectCars(NSndCarInfoT** list, s32 n) {
    NSndGameInfoT& g = _nsndGame;
    const bool ai = GameGetNumAI() > 0;
    // With fewer than ten racers the loop skips every car, so the pack selects nothing.
    const bool few = GameGetNumRacers() < 10;
    s32 filled = 0;
    for (s32 k = 0; k < g.iSortedCars && filled < n; k++) {
        NSndCarInfoT* info = g.pCarSortedInfo[k];
        const Car_t* car = info->car;
        if (!car || !car->pPhysics || few) continue;
        if (car->pInfo && car->pInfo->carType == CARTYPE_PACE) continue;
        // Local cars are left out only when AI cars race; otherwise they are the ones that fill
        // the pack.
        if (ai && IsLocalPlayerCar(car)) continue;
        if (AICarIsOutOfRace(car) || !(car->pPhysics->fRpm >= kMinRevs) || !CarVisible(car)) continue;
        list[filled++] = info;
    }
    for (s32 i = filled; i < n; i++)
        list[i] = nullptr;
    return filled;
}

// Keeps a car that already sounds through a player engine from getting an AI voice on top.
bool UsedByPlayerEngine(const Car_t* car) {
    for (const SndEngineT& e : _Engine)
        if (e.pEngHandle && e.car == car) return true;
    return false;
}

// Slot i takes candidate i of the cars sorted by Doppler factor; a car that
// keeps its place in the list keeps its adjustment index.
void CarSelectCars(s32 n) {
    NSndAIEngineT& a = _nsndAIEngine;
    NSndGameInfoT& g = _nsndGame;
    Car_t* prevCar[NSND_MAX_AI_ENGINES];
    s32 prevAdj[NSND_MAX_AI_ENGINES];
    // Remembers which car held which index before the slots are cleared, since the new selection
    // is matched against the old one.
    for (s32 i = 0; i < NSND_MAX_AI_ENGINES; i++) {
        prevCar[i] = a.CarInfo[i].car;
        prevAdj[i] = a.CarInfo[i].iRPMAdjustmentIndex;
        a.CarInfo[i].car = nullptr;
    }
    const bool interactive = RSRaceIsInteractive() != 0;
    NSndCarInfoT* cand[NSND_MAX_AI_ENGINES] = {};
    s32 count = 0;
    for (s32 k = 0; k < g.iSortedCars && count < n; k++) {
        NSndCarInfoT* info = g.pCarSortedInfo[k];
        const Car_t* car = info->car;
        if (!car || !car->pPhysics) continue;
        // The pace car can take a voice in an interactive race, though PackSelectCars leaves it
        // out of the pack in both cases.
        if (!interactive && car->pInfo && car->pInfo->carType == CARTYPE_PACE) continue;
        if (UsedByPlayerEngine(car) || AICarIsOutOfRace(car) || !(car->pPhysics->fRpm >= kMinRevs) ||
            !CarVisible(car))
            continue;
        cand[count++] = info;
    }
    // By Doppler factor, ascending, the earlier of equals first (an insertion
    // sort of at most eight: no allocation).
    for (s32 i = 1; i < count; i++) {
        NSndCarInfoT* c = cand[i];
        s32 j = i;
        // Scaling by 10000 and truncating treats factors less than 0.0001 apart as equal, so tiny
        // differences do not swap neighbours. A factor of 1.0000 moves ahead of 1.0002, because
        // the difference truncates to about -2.
        while (j > 0 && NSndF2I(10000.0 * (f64(c->fDopplerShift) - f64(cand[j - 1]->fDopplerShift))) < 0) {
            cand[j] = cand[j - 1];
            j--;
        }
        cand[j] = c;
    }
    bool used[NSND_MAX_AI_ENGINES] = {};
    s32 adj[NSND_MAX_AI_ENGINES];
    for (s32 i = 0; i < NSND_MAX_AI_ENGINES; i++) {
        adj[i] = -1;
        if (i >= count) continue;
        a.CarInfo[i].car = cand[i]->car;
        // Looks through all the old slots, so a car selected again keeps its factor even if it
        // changed slots. These claims come before the free indices are handed out; otherwise a
        // newcomer could take an index still in use and change a continuing car's pitch.
        for (s32 j = 0; j < NSND_MAX_AI_ENGINES; j++)
            if (prevCar[j] == cand[i]->car && prevAdj[j] >= 0 && prevAdj[j] < NSND_MAX_AI_ENGINES &&
                !used[prevAdj[j]]) {
                adj[i] = prevAdj[j];
                used[adj[i]] = true;
                break;
            }
    }
    for (s32 i = 0; i < count; i++) {
        if (adj[i] >= 0) continue;
        s32 k = 0;
        // Ends within the array: there are at most eight cars, each holds one index, and the car
        // being served has none yet.
        while (used[k])
            k++;
        adj[i] = k;
        used[k] = true;
    }
    for (s32 i = 0; i < count; i++) {
        a.CarInfo[i].iRPMAdjustmentIndex = adj[i];
        a.CarInfo[i].fRPMadjustment = _magicRPMAdjustment[adj[i]];
    }
}

// One step towards the target without overshooting: from 100 to 350 with step 200 the values are
// 300, then 350.
s32 Toward(s32 v, s32 target, s32 step) {
    if (v < target) return std::min(v + step, target);
    return std::max(v - step, target);
}

} // namespace

// Squeezes each quarter turn into 35 percent of its width, pushed against straight ahead or
// straight behind. The width q is 5734, so 0x2000 becomes 2867 and 0x6000 becomes 27033 + 2867 =
// 29900. The result jumps at the sides: 0x3FFF gives 5734 but 0x4000 gives 27033.
s32 _NSndAINarrowAzimuth(u16 a) {
    const s32 q = kStereoSpread * 16383 / 100;
    // The top two bits select the quarter turn; the remaining fourteen are the position within it.
    const s32 start = a & 0xC000;
    const f32 f = f32(a - start) / 16383.0f;
    const f32 fq = f * f32(q);
    f32 r;
    switch (start) {
    case 0x0000:
        r = fq;
        break;
    case 0x4000:
        r = f32(0x7FFF - q) + fq;
        break;
    case 0x8000:
        r = f32(0x8000) + fq;
        break;
    default:
        r = f32(0xFFFF - q) + fq;
        break;
    }
    return NSndF2I(r) & 0xFFFF;
}

// Wipes the whole state, handles included, so earlier voices must be released through
// NSndAIEngineShutdown beforehand. The wipe also leaves the volume factor at 0.
void NSndAIEngineInit(void) {
    if (!SndEnabled()) return;
    NSndAIEngineT& a = _nsndAIEngine;
    std::memset(&a, 0, sizeof(a));
    // Zero is a valid table index, so -1 has to mark a slot that holds none.
    for (NSndAIEngineInfoT& c : a.CarInfo)
        c.iRPMAdjustmentIndex = -1;
    a.carRelativeWeight = DEFAULT_CAR_RELATIVE_WEIGHT;
    a.packRelativeWeight = DEFAULT_PACK_RELATIVE_WEIGHT;
    _NSndAIMainViewportCamera = nullptr;
    s_listenerMotionValid = false;
    s_aiInit = 1;
    s32 pack = 0, engines = 0;
    Counts(&pack, &engines);
    a.iNumPackCars = pack;
    a.iNumAICars = engines;
    // Passing 0 as the old count makes any positive count look like growth, which creates the
    // voices.
    _NSndAIEngineUpdatePackHandle(0, pack);
    _NSndAIEngineUpdateCarHandles(0, engines);
}

void NSndAIEngineShutdown(void) {
    if (!SndEnabled()) return;
    NSndAIEngineT& a = _nsndAIEngine;
    Release(&a.pAIPackHandle);
    for (NSndAIEngineInfoT& c : a.CarInfo) {
        Release(&c.pCarHandle);
        c.car = nullptr;
    }
    s_aiInit = 0;
}

void NSndAIEngineMute(u8 mute) {
    _nsndAIEngine.iVolumeEnable = mute ? 0 : 1;
}

void NSndAIEngineCameraCut(void) {
    if (!s_aiInit) return;
    NSndAIEngineT& a = _nsndAIEngine;
    s32 pack = 0, engines = 0;
    Counts(&pack, &engines);
    // Both calls compare old and new counts, so the stored counts may be replaced only after them.
    _NSndAIEngineUpdatePackHandle(a.iNumPackCars, pack);
    _NSndAIEngineUpdateCarHandles(a.iNumAICars, engines);
    a.iNumPackCars = pack;
    a.iNumAICars = engines;
    // Makes the next car update copy its targets directly instead of ramping, until
    // NSndAIEngineFrameEnd clears the mark.
    a.bCameraChanged = 1;
}

// One voice serves the whole pack, so only a change between none and some creates or releases it.
// Going from 5 cars to 3 keeps the voice and merely averages fewer cars.
void _NSndAIEngineUpdatePackHandle(s32 oldCount, s32 newCount) {
    NSndAIEngineT& a = _nsndAIEngine;
    if (oldCount == newCount) return;
    if (!a.pAIPackHandle && newCount > 0 && NSND_AIPACK_ENABLED) {
        a.AIPackEvent = {};
        a.pAIPackHandle = Create(NSND_EVENT_THEPACK, NSndEventFields(a.AIPackEvent));
    } else if (a.pAIPackHandle && newCount <= 0) {
        Release(&a.pAIPackHandle);
    }
}

// Growth creates a voice for each slot below the new count that has none; shrinking releases the
// slots at the end. Going from 2 to 4 creates slots 2 and 3, and going back releases them.
void _NSndAIEngineUpdateCarHandles(s32 oldCount, s32 newCount) {
    NSndAIEngineT& a = _nsndAIEngine;
    oldCount = std::clamp(oldCount, 0, NSND_MAX_AI_ENGINES);
    newCount = std::clamp(newCount, 0, NSND_MAX_AI_ENGINES);
    if (oldCount == newCount) return;
    if (newCount > oldCount) {
        if (!NSND_AIENGINE_ENABLED) return;
        bool used[NSND_MAX_AI_ENGINES] = {};
        // Indices of living voices are reserved first, so that the new slots get different ones.
        for (s32 i = 0; i < newCount; i++) {
            const s32 k = a.CarInfo[i].iRPMAdjustmentIndex;
            if (a.CarInfo[i].pCarHandle && k >= 0 && k < NSND_MAX_AI_ENGINES) used[k] = true;
        }
        SndAcquireLock();
        for (s32 i = 0; i < newCount; i++) {
            NSndAIEngineInfoT& c = a.CarInfo[i];
            if (c.pCarHandle) continue;
            s32 k = 0;
            while (used[k])
                k++;
            used[k] = true;
            c.iRPMAdjustmentIndex = k;
            c.fRPMadjustment = _magicRPMAdjustment[k];
            c.car = nullptr;
            c.bReassign = 0;
            c.CarEvent = kSilentCar;
            c.pCarHandle = NSndEventCreate(NSND_EVENT_ENGINE_AICAR, NSndEventFields(c.CarEvent));
        }
        SndReleaseLock();
    } else {
        for (s32 i = newCount; i < oldCount; i++) {
            Release(&a.CarInfo[i].pCarHandle);
            a.CarInfo[i].car = nullptr;
        }
    }
}

void _NSndAIPackUpdate(void) {
    if (!s_aiInit) return;
    NSndAIEngineT& a = _nsndAIEngine;
    const TrackCameraT* demo = DemoCamSound();
    // The weight blends two distances: 0 takes the actual one, 1 the perceived one. With 400
    // actual, 800 perceived and a weight of 0.25 the result is 500. A positive weight in the demo
    // camera's record replaces the default.
    const f32 w = demo && demo->fPackRelativeWeight > 0.0f ? demo->fPackRelativeWeight : a.packRelativeWeight;
    NSndCarInfoT* list[NSND_MAX_CARS];
    const s32 n = PackSelectCars(list, std::clamp(a.iNumPackCars, 0, NSND_MAX_CARS));
    ThePackStruct& ev = a.AIPackEvent;
    if (n > 0) {
        f32 revs = 0, doppler = 0, distance = 0;
        for (s32 i = 0; i < n; i++) {
            revs += list[i]->car->pPhysics->fRpm;
            doppler += list[i]->fDopplerShift;
            distance += list[i]->actualDistance * (1.0f - w) + list[i]->perceivedDistance * w;
        }
        // Uses the product of the two averages, not the average of the products: mean revs of 6000
        // and a mean factor of 1.25 give 7500.
        ev.rPM = std::clamp(NSndF2I((revs / f32(n)) * (doppler / f32(n))), 0, 10000);
        ev.distance = std::clamp(NSndF2I(distance / f32(n)), 0, 32767);
        // Asked with no camera and zero distance, because the distance travels to the event in its
        // own field.
        ev.volume = Formula(nullptr, 0, 0.0f, NSND_TYPE_AI_PACK);
    } else {
        ev.volume = 0;
        // Far beyond the event's range, so NSndEventSend stores it as the pack's upper limit of
        // 5000.
        ev.distance = 65535;
    }
    const RSRaceTypeE type = RSGetRaceType();
    if (type == RS_RACETYPE_PRACTICE || type == RS_RACETYPE_QUELLMOOR) ev.volume = 20;
    if (a.pAIPackHandle) {
        ev.volume *= a.iVolumeEnable;
        SndAcquireLock();
        NSndEventSend(a.pAIPackHandle, NSndEventFields(ev));
        SndReleaseLock();
    }
}

// Selects the cars for the slots, computes each slot's targets in CarRamp, then moves CarEvent to
// them at once or in steps and sends it.
void _NSndAICarUpdate(void) {
    if (!s_aiInit) return;
    NSndAIEngineT& a = _nsndAIEngine;
    // The listener's motion, from player 0's camera while one player plays.
    if (GameGetNumPlayersLocal() == 1 && _RM_uActualTicks != _NSndAIuLastTickCount) {
        CamMain_t* camera = CamGameGetCamera(VptManagerGetVptFromPlayerId(0));
        Vec3_t pos = {0, 0, 0};
        if (camera) CamMainGetPosition(camera, &pos);
        // On a new camera just the position is kept. The difference to the old camera's position
        // would look like an enormous listener speed.
        if (camera != _NSndAIMainViewportCamera) {
            _NSndAIMainViewportCamera = camera;
            s_listenerMotionValid = false;
        } else {
            const f32 dt = f32(_RM_uActualTicks - _NSndAIuLastTickCount);
            const Vec3_t& prev = _NSndAIMainViewportCameraPrevPos;
            s_listenerVelocity = {(pos.vx - prev.vx) / dt, (pos.vy - prev.vy) / dt, (pos.vz - prev.vz) / dt};
            s_listenerMotionValid = true;
        }
        _NSndAIMainViewportCameraPrevPos = pos;
    }
    const TrackCameraT* demo = DemoCamSound();
    // The record's Doppler multiplier counts only together with a positive car weight.
    const bool demoWeight = demo && demo->fCarRelativeWeight > 0.0f;
    const f32 w = demoWeight ? demo->fCarRelativeWeight : a.carRelativeWeight;
    const f32 dopplerScale = demoWeight ? demo->fDopplerMultiplier : 1.0f;
    const Vec3_t& lv = s_listenerVelocity;
    const f32 listenerSpeed2 = lv.vx * lv.vx + lv.vy * lv.vy + lv.vz * lv.vz;

    // Has to be taken before CarSelectCars, which overwrites the slots.
    Car_t* before[NSND_MAX_AI_ENGINES];
    for (s32 i = 0; i < NSND_MAX_AI_ENGINES; i++)
        before[i] = a.CarInfo[i].car;
    const s32 slots = std::clamp(a.iNumAICars, 0, NSND_MAX_AI_ENGINES);
    CarSelectCars(slots);

    for (s32 i = 0; i < slots; i++) {
        NSndAIEngineInfoT& c = a.CarInfo[i];
        Car_t* car = c.car;
        if (!car) {
            c.actualRPM = 0;
            c.dopplerShift = 1.0f;
            c.relativeDistance = c.realDistance = 0;
            c.CarEvent = kSilentCar;
        } else {
            const NSndCarInfoT& info = InfoOf(car);
            const bool changed = car != before[i];
            // Ramping starts only when a slot passes from one running car to another while the
            // listener moves. The speed is squared, so the limit of 3 means about 1.73 units per
            // tick.
            if (changed && before[i] && listenerSpeed2 > 3.0f && car->pPhysics->fRpm != 0.0f &&
                before[i]->pPhysics && before[i]->pPhysics->fRpm != 0.0f)
                c.bReassign = 1;
            u16 azimuth = info.azimuth;
            // Only the azimuth is wanted here; the volume for the event is computed separately
            // below.
            Formula(ListenerCamera(info), info.azimuth, info.actualDistance, NSND_TYPE_AI_ENGINE, &azimuth);
            c.actualRPM = NSndEngineBaseRevs(car) + RevsVariation();
            c.dopplerShift = info.fDopplerShift * dopplerScale;
            c.relativeDistance = info.perceivedDistance;
            c.realDistance = info.actualDistance;
            EngineEvent_AICarStruct& r = c.CarRamp;
            r.rPM = std::clamp(NSndF2I(c.actualRPM * c.fRPMadjustment * c.dopplerShift), 0, 10000);
            r.distance = std::clamp(NSndF2I(c.realDistance * (1.0f - w) + c.relativeDistance * w), 0, 15000);
            // A factor of 1.25 gives 5120. The limits correspond to factors of 0.5 and 2.
            r.dopplerDev = std::clamp(NSndF2I(4096.0f * c.dopplerShift), 2048, 8192);
            r.azimuth = _NSndAINarrowAzimuth(azimuth);
            r.volume = Formula(nullptr, 0, 0.0f, NSND_TYPE_AI_ENGINE);
            // Pass-by: a fast car crossing the listener close by.
            if (changed) c.uPassbyTimer = 0;
            // After a pass-by sets the timer to 10, the flag stays up for ten further updates and
            // drops on the next one. A slot that changed cars drops it at once, since its timer
            // was just zeroed.
            if (c.uPassbyTimer > 0)
                c.uPassbyTimer--;
            else
                r.passBy = 0;
            const f32 was = info.fPrevDopplerShift, now = info.fDopplerShift;
            // The factor passing 1 means the car changed between approaching and receding: 1.04 to
            // 0.98 counts, but 1.0 to 0.98 does not.
            const bool crossed = (was < 1.0f && now >= 1.0f) || (was > 1.0f && now <= 1.0f);
            const Vec4_t& cv = car->pPhysObj->linear_velocity;
            const f32 rx = cv.vx - lv.vx, ry = cv.vy - lv.vy, rz = cv.vz - lv.vz;
            // The factor 60 turns the per-tick difference into a per-second speed for the
            // comparison below.
            const f32 relSpeed = std::sqrt(rx * rx + ry * ry + rz * rz) * 60.0f;
            if (crossed && car->pPhysics->forwardSpeed > 73.0f && info.actualDistance < 200.0f &&
                relSpeed > 73.0f && s_listenerMotionValid) {
                r.passBy = 1;
                c.uPassbyTimer = 10;
            }
            if (c.bReassign && !a.bCameraChanged) {
                EngineEvent_AICarStruct& e = c.CarEvent;
                // If the target holds still, a change from 5000 to 5500 revs takes three updates:
                // 5200, 5400, 5500.
                e.rPM = Toward(e.rPM, r.rPM, RPM_RAMP);
                e.distance = Toward(e.distance, r.distance, DISTANCE_RAMP);
                e.dopplerDev = Toward(e.dopplerDev, r.dopplerDev, DOPPLERDEV_RAMP);
                e.azimuth = NSndRampAzimuth(u16(e.azimuth), u16(r.azimuth), AZIMUTH_RAMP);
                e.volume = r.volume;
                e.passBy = r.passBy;
                // Azimuth is not part of this test. Once the other three arrive, the next update
                // copies the targets directly, whatever azimuth difference remains.
                if (e.rPM == r.rPM && e.distance == r.distance && e.dopplerDev == r.dopplerDev)
                    c.bReassign = 0;
            } else {
                c.CarEvent = r;
            }
        }
        // Tested on the final revs, after the slot's factor, the Doppler shift and any ramping.
        if (c.CarEvent.rPM < 3000) c.CarEvent.volume = 0;
        if (c.pCarHandle) {
            EngineEvent_AICarStruct sent = c.CarEvent;
            sent.volume *= a.iVolumeEnable;
            // The revs already include the Doppler factor, so the event gets the neutral value.
            // CarEvent keeps the real one, from which the ramp continues.
            sent.dopplerDev = 4096;
            c.CarEvent.volume = sent.volume;
            SndAcquireLock();
            NSndEventSend(c.pCarHandle, NSndEventFields(sent));
            SndReleaseLock();
        }
    }
    // Stamped on every completed update, so the next tick difference covers just the time since
    // this one. An update without new ticks skips the velocity step, which would divide by zero.
    _NSndAIuLastTickCount = _RM_uActualTicks;
}

void NSndAIEngineFrameEnd(void) {
    NSndAIEngineT& a = _nsndAIEngine;
    if (a.rampFrames > 0) a.rampFrames--;
    a.bCameraChanged = 0;
}
