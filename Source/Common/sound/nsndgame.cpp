// The in-race sound frame: listeners at the viewports' cameras, every car
// measured against them and sorted by sound priority, ducking while music
// plays, the fire and helicopter sounds, and the shared volume formula.
#include "sound/nsndgame.h"

#include "Sound.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"
#include "race/racestate.h"
#include "sound/music.h"
#include "sound/nsndevents.h"
#include "sound/nsndfx.h"
#include "sound/nsndstream.h"
#include "vptmanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Works out, once a frame, how loud and from which direction the race is heard. NSndGameUpdate
// sets the ducking, places the listeners, measures and sorts the cars, then runs the fire,
// helicopter, engine, tire, collision, wind and effect updates, which follow the measuring so that
// they can use its results. All of this shares _nsndGame, and _NSndGameModifyAzimuthVolume turns a
// distance and a sound type into a volume. NSndGameInit has to come first and NSndGameShutdown
// releases the held events. A pause lasts as long as its event is held.
NSndGameInfoT _nsndGame;

#define VOL(t, s, ia, ea, in, en, ni)                                                                        \
    { NSND_TYPE_##t, NSND_SETTINGS_##s, ia, ea, in, en, ni, 32767.0f }
// Looked up by sound type, so the rows must keep the order of the enum. The table is not const
// because NSndGameRefreshSettings rewrites maxSettingsVolume in each row.
NSndGameVolumeScaleT _nsndGameVolumes[NSND_TYPE_MAX] = {
    VOL(AI_PACK, ENGINE, 10000, 10000, 10000, 10000, 10000),
    VOL(AI_ENGINE, ENGINE, 20000, 20000, 20000, 20000, 23000),
    VOL(AI_START, ENGINE, 6000, 6000, 6000, 6000, 6000),
    VOL(PLAYER_ENGINE, ENGINE, 18000, 18000, 18000, 18000, 18000),
    VOL(GROUND_COLLISION, INGAMEFX, 20000, 20000, 20000, 20000, 20000),
    VOL(WALL_COLLISION, INGAMEFX, 31000, 31000, 31000, 31000, 31000),
    VOL(CAR_COLLISION, INGAMEFX, 31000, 31000, 31000, 31000, 31000),
    VOL(DEBRIS, INGAMEFX, 11000, 11000, 11000, 11000, 11000),
    VOL(WALL_SCRAPE, INGAMEFX, 17000, 7080, 17000, 7080, 7080),
    VOL(ROOF_SCRAPE, INGAMEFX, 17000, 7080, 17000, 7080, 7080),
    VOL(CAR_SCRAPE, INGAMEFX, 20000, 14000, 20000, 14000, 14000),
    VOL(RIM_SCRAPE, INGAMEFX, 17500, 10000, 17500, 10000, 10000),
    VOL(TERRAIN, INGAMEFX, 14000, 14000, 14000, 14000, 9000),
    VOL(SKID, INGAMEFX, 17000, 17000, 17000, 17000, 10500),
    VOL(BLOWN_TIRE, INGAMEFX, 15000, 15000, 15000, 15000, 15000),
    VOL(ENGINE_FIRE, INGAMEFX, 9000, 7500, 9000, 7500, 7500),
    VOL(HELICOPTER, INGAMEFX, 30000, 30000, 30000, 30000, 30000),
    VOL(WIND_NOISE, INGAMEFX, 3000, 3000, 3000, 3000, 0),
    VOL(DONUT, INGAMEFX, 10000, 8000, 10000, 8000, 8000),
    VOL(AMBIENCE, INGAMEFX, 15000, 15000, 15000, 15000, 15000),
    VOL(AI_SKID, INGAMEFX, 7000, 7000, 7000, 7000, 7000),
    VOL(DAMAGE, INGAMEFX, 12500, 12500, 12500, 12500, 12500),
    VOL(MISCFX, INGAMEFX, 32000, 32000, 32000, 32000, 22000),
    VOL(PREPOSTRACEFX, PREPOSTRACEFX, 32767, 32767, 32767, 32767, 32767),
    VOL(DRAFT_NOISE, INGAMEFX, 32000, 32000, 32000, 32000, 0),
    VOL(SPEEDZONE, INGAMEFX, 32767, 32767, 32767, 32767, 32767),
    VOL(ITEMEFFECT, INGAMEFX, 32767, 32767, 32767, 32767, 32767),
    VOL(DRIVER_VOICEOVER, INGAMEFX, 32767, 32767, 32767, 32767, 32767),
    VOL(FISTBOULDER, INGAMEFX, 32767, 32767, 32767, 32767, 32767),
    VOL(JETFLYOVER, INGAMEFX, 32767, 32767, 32767, 32767, 32767),
    VOL(CROWD, INGAMEFX, 32767, 32767, 32767, 32767, 32767),
};
#undef VOL

// Also indexed by sound type. At the given distance and beyond, the sound's volume is 0.
const NSndGameMaxDistanceInfo _nsndGameMaxDistances[NSND_TYPE_MAX] = {
    {NSND_TYPE_AI_PACK, 800},
    {NSND_TYPE_AI_ENGINE, 800},
    {NSND_TYPE_AI_START, 800},
    {NSND_TYPE_PLAYER_ENGINE, 800},
    {NSND_TYPE_GROUND_COLLISION, 800},
    {NSND_TYPE_WALL_COLLISION, 800},
    {NSND_TYPE_CAR_COLLISION, 800},
    {NSND_TYPE_DEBRIS, 800},
    {NSND_TYPE_WALL_SCRAPE, 800},
    {NSND_TYPE_ROOF_SCRAPE, 800},
    {NSND_TYPE_CAR_SCRAPE, 800},
    {NSND_TYPE_RIM_SCRAPE, 800},
    {NSND_TYPE_TERRAIN, 800},
    {NSND_TYPE_SKID, 800},
    {NSND_TYPE_BLOWN_TIRE, 800},
    {NSND_TYPE_ENGINE_FIRE, 800},
    {NSND_TYPE_HELICOPTER, 1500},
    {NSND_TYPE_WIND_NOISE, 800},
    {NSND_TYPE_DONUT, 800},
    {NSND_TYPE_AMBIENCE, 800},
    {NSND_TYPE_AI_SKID, 800},
    {NSND_TYPE_DAMAGE, 800},
    {NSND_TYPE_MISCFX, 800},
    {NSND_TYPE_PREPOSTRACEFX, 800},
    {NSND_TYPE_DRAFT_NOISE, 800},
    {NSND_TYPE_SPEEDZONE, 800},
    {NSND_TYPE_ITEMEFFECT, 800},
    {NSND_TYPE_DRIVER_VOICEOVER, 1200},
    {NSND_TYPE_FISTBOULDER, 1500},
    {NSND_TYPE_JETFLYOVER, 2000},
    {NSND_TYPE_CROWD, 1500},
};

namespace {

// Starting value for nearest-listener searches. It exceeds every distance in the table above, so a
// sound with no listener comes out silent.
constexpr f32 kFarAway = 10000000.0f;
// Borrowed from the game. UpdateCopter reads its position each frame, so NSndGameShutdownCopter
// must be called before the entity goes away. It lies outside _nsndGame, so NSndGameInit does not
// clear it.
GameEntity* s_pCopter;

// The azimuth of a point heard from a listener: 0 in front, 16384 right.
u16 AzimuthTo(const Vec3_t& from, s32 yaw, const Vec3_t& to) {
    const s32 a = MathArcTan2(to.vy - from.vy, to.vx - from.vx);
    const u32 x = (u32(a - yaw - 0x400000) & 0xFFFFFF) / 256;
    return u16((65536 - x) % 65536);
}

f32 Distance(const Vec3_t& a, const Vec3_t& b) {
    const f32 dx = b.vx - a.vx, dy = b.vy - a.vy, dz = b.vz - a.vz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The car must have a physics object; NSndGameUpdateCars skips those without one before calling
// this.
Vec3_t CarPosition(const Car_t* car) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    return {p.vx, p.vy, p.vz};
}

bool Enabled() {
    return SndEnabled();
}

// The viewport type of listener i.
VptManagerVptType ListenerVpt(s32 i) {
    return VptManagerGetVptFromPlayerId(i);
}

void PlaceListeners(f32 ticks) {
    NSndGameInfoT& g = _nsndGame;
    const s32 local = GameGetNumPlayersLocal();
    // One local player means one listener whatever the viewport count; with two or more, each
    // viewport gets one, up to the array's size.
    s32 n = local >= 2 ? s32(VptManagerGetNumVpts()) : 1;
    n = std::clamp(n, 1, NSND_MAX_LISTENERS);
    g.iNumListeners = n;
    for (s32 i = 0; i < n; i++) {
        NSndCameraInfoT& l = g.cameraInfo[i];
        l.pCamera = CamGameGetCamera(ListenerVpt(i));
        // The listener still counts in iNumListeners, so loops over listeners have to test pCamera
        // themselves.
        if (!l.pCamera) continue;
        CamMainGetPosition(l.pCamera, &l.cameraPos);
        CamMainGetAngle(l.pCamera, &l.cameraOrient);
        // Capped at 1, so a camera can make cars seem nearer than they are but never farther.
        l.perceivedDistanceRatio = std::min(CamMainGetPercievedDistanceScale(l.pCamera), 1.0f);
        // Speed is the distance moved since the last frame, which means nothing across a camera
        // cut. The first frame after NSndGameInit is flagged as a cut, since the previous position
        // is then just zeros.
        if (!l.bCameraChanged) {
            l.cameraVelocity = {(l.cameraPos.vx - l.camPreviousPosition.vx) / ticks,
                                (l.cameraPos.vy - l.camPreviousPosition.vy) / ticks,
                                (l.cameraPos.vz - l.camPreviousPosition.vz) / ticks};
            const Vec3_t& v = l.cameraVelocity;
            l.fCameraVelocityPerTickSquared = v.vx * v.vx + v.vy * v.vy + v.vz * v.vz;
            // A camera that moved too fast is taken to have jumped, even if nobody reported a cut.
            // The next test is separate so that it catches this case too.
            if (l.fCameraVelocityPerTickSquared > NSND_CAMERA_CUT_SPEED_SQUARED) l.bCameraChanged = 1;
        }
        if (l.bCameraChanged) {
            l.cameraVelocity = {0, 0, 0};
            NSndEngineCameraChanged();
            if (Enabled()) NSndAIEngineCameraCut();
        }
        l.camPreviousPosition = l.cameraPos;
    }
}

// Picks the listener that hears the car and fills in distance, direction and Doppler shift for it.
// If no listener has a camera, the car stays at kFarAway.
void MeasureCar(NSndCarInfoT& c, f32) {
    NSndGameInfoT& g = _nsndGame;
    // Read before the loop overwrites it; the Doppler code needs to know whether the car has
    // changed listeners.
    const s32 previousListener = c.cameraIndex;
    c.perceivedDistance = kFarAway;
    c.bCarIsFocus = 0;
    const Vec3_t& pos = c.position;
    for (s32 j = 0; j < g.iNumListeners; j++) {
        NSndCameraInfoT& l = g.cameraInfo[j];
        if (!l.pCamera) continue;
        const f32 d = Distance(l.cameraPos, pos);
        const f32 p = d * l.perceivedDistanceRatio;
        const bool focus = CamMainGetFocusType(l.pCamera) == CAMMAIN_FOCUSTYPE_CAR &&
                           CamMainGetFocusRef(l.pCamera) == static_cast<void*>(c.car);
        // A camera focused on the car beats any nearer one. With listener 0 at 10 unfocused, 1 at
        // 50 focused and 2 at 5 unfocused, listener 0 is taken, then replaced by 1, and 2 is
        // refused.
        if (!((p < c.perceivedDistance && !c.bCarIsFocus) || focus)) continue;
        c.azimuth = AzimuthTo(l.cameraPos, l.cameraOrient.vz, pos);
        c.actualDistance = d;
        c.perceivedDistance = p;
        c.bCarIsFocus = focus;
        c.cameraIndex = u8(j);
        c.cameraToCarDistance = d;
        c.relativeCarVelocityPerTick = 0;
        // After a cut or a change of listener the old speeds do not apply, so the shift restarts
        // at 1. Since j must equal the previous listener to get further, the speed window is fed
        // at most once per car and frame.
        if (l.bCameraChanged || j != previousListener) {
            c.fDopplerShift = c.fPrevDopplerShift = 1.0f;
            continue;
        }
        // Unit vector from listener to car. When both are at the same point there is no direction,
        // and leaving it zero avoids dividing by 0.
        Vec3_t u = {0, 0, 0};
        if (d > 0)
            u = {(pos.vx - l.cameraPos.vx) / d, (pos.vy - l.cameraPos.vy) / d, (pos.vz - l.cameraPos.vz) / d};
        const Vec4_t& cv = c.car->pPhysObj->linear_velocity;
        const f32 vc = u.vx * cv.vx + u.vy * cv.vy + u.vz * cv.vz;
        const Vec3_t& lv = l.cameraVelocity;
        const f32 vl = u.vx * lv.vx + u.vy * lv.vy + u.vz * lv.vz;
        c.relativeCarVelocityPerTick = vc;
        // Running sum over a ring: the new speed goes in as the oldest leaves, so replacing a 2 by
        // a 5 raises the sum by 3. The sum and the queue must change together, or the average
        // drifts for good.
        c.relativeCameraVelocitySum += vl - c.relativeCameraVelocityQueue[c.queuePtr];
        c.relativeCameraVelocityQueue[c.queuePtr] = vl;
        c.queuePtr = (c.queuePtr + 1) % NSND_DOPPLER_WINDOW;
        // A listener moving toward the car raises the top of the fraction and the pitch; a car
        // moving away raises the bottom and lowers it. The listener's speed is averaged to smooth
        // out camera jitter, the car's is used as it is.
        c.fDopplerShift = (NSND_SPEED_OF_SOUND + c.relativeCameraVelocitySum / NSND_DOPPLER_WINDOW) /
                          (NSND_SPEED_OF_SOUND + vc);
    }
}

// Focused cars come first, then the nearer ones. Two equal cars give false both ways, as std::sort
// requires.
bool SortsBefore(const NSndCarInfoT* a, const NSndCarInfoT* b) {
    if (a->bCarIsFocus != b->bCarIsFocus) return a->bCarIsFocus > b->bCarIsFocus;
    return a->perceivedDistance < b->perceivedDistance;
}

s32 Clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Keeps one fire event in step with the values NSndGameUpdateCars stored this frame: made when
// there is something to hear, fed while it lasts, released once the volume is 0.
void UpdateFire() {
    NSndGameInfoT& g = _nsndGame;
    FireEventStruct& f = g.fireEvent;
    const s32 data[4] = {f.azimuth, f.volume, f.whoomp, Clamp(f.pitch, 0, 8191)};
    // Creating and sending events both require the caller to hold the engine lock, so it is held
    // over the whole choice.
    SndAcquireLock();
    if (g.bIgniteFire) {
        NSndEventRelease(g.pFireHandle);
        s32 burst[4] = {data[0], data[1], FIREEVENTWHOOMPTYPE_NSND_FIRE_WHOOMP_ON, data[3]};
        g.pFireHandle = NSndEventCreate(NSND_EVENT_FIRE, burst);
    } else if (f.volume > 0) {
        if (g.pFireHandle)
            NSndEventSend(g.pFireHandle, data);
        else {
            // A fire that becomes audible again, for example when a listener comes back into
            // range, starts without the whoomp.
            s32 quiet[4] = {data[0], data[1], FIREEVENTWHOOMPTYPE_NSND_FIRE_WHOOMP_OFF, data[3]};
            g.pFireHandle = NSndEventCreate(NSND_EVENT_FIRE, quiet);
        }
    } else if (g.pFireHandle) {
        NSndEventRelease(g.pFireHandle);
        g.pFireHandle = nullptr;
    }
    SndReleaseLock();
}

void UpdateCopter() {
    NSndGameInfoT& g = _nsndGame;
    SndAcquireLock();
    if (s_pCopter && !g.pCopterHandle) {
        const s32 v = Clamp(g.copterEvent.volume, 0, 32767);
        // The first frame uses the volume left in copterEvent, which is 0 after NSndGameInit; the
        // position counts from the next frame on.
        g.pCopterHandle = NSndEventCreate(NSND_EVENT_HELICOPTER, &v);
    } else if (!s_pCopter && g.pCopterHandle) {
        NSndEventRelease(g.pCopterHandle);
        g.pCopterHandle = nullptr;
    } else if (s_pCopter && g.pCopterHandle) {
        const Vec4_t& p = s_pCopter->mPosition;
        const Vec3_t where = {p.vx, p.vy, p.vz};
        // Only needed because the shared function writes an azimuth; the event is sent the volume
        // alone.
        u16 azimuth = 0;
        s32 volume = 0;
        NSndGameCalcGenericSoundParams(&where, &azimuth, &volume, NSND_TYPE_HELICOPTER);
        g.copterEvent.volume = volume;
        const s32 v = Clamp(volume, 0, 32767);
        NSndEventSend(g.pCopterHandle, &v);
    }
    SndReleaseLock();
}

bool MusicCountsAsPlaying() {
    if (!_Music_Info.bInitialized) return false;
    // A song that is not game-specific counts once music is initialized, with no look at the
    // stream. A game-specific one counts only while an unlocked stream carrying music still has
    // requests outstanding.
    if (!_Music_Info.CurrentSong.bSongIsGameSpecific) return true;
    PhysicalSoundStreamC* s = _NSndStream_Info.bStreamLocked ? nullptr : _NSndStream_Info.pSoundStream;
    if (!s || (s->m_eStreamType != NSND_STREAMLOGICAL_MUSIC && s->m_eStreamType != NSND_STREAMLOGICAL_ALL))
        return false;
    return NSndStreamOutstanding(s) > 0;
}

} // namespace

void NSndGameInit(void) {
    if (!Enabled()) return;
    NSndGameInfoT& g = _nsndGame;
    // Wipes the event pointers without releasing them, so a running session must go through
    // NSndGameShutdown before this is called again.
    std::memset(&g, 0, sizeof(g));
    g.bInitialized = 1;
    // These multipliers must not stay at the zeros just written, since a 0 in any of them would
    // silence sounds.
    g.fMuteMultiplier = 1.0f;
    for (NSndCameraInfoT& l : g.cameraInfo)
        l.bCameraChanged = 1;
    g.fireEvent = {0, 0, FIREEVENTWHOOMPTYPE_NSND_FIRE_WHOOMP_OFF, 4096};
    g.duckedVolumeRampMusicSpeech = 1.0f;
    g.duckedVolumeRampRequested = 1.0f;
    g.musicVolumeRampMinimum = 0.5f;
    // Has to follow the wipe, because it stores the ramp minimum in the same struct and so
    // replaces the 0.5 set above.
    NSndGameRefreshSettings();
}

void NSndGameShutdown(void) {
    if (!Enabled()) return;
    NSndGameInfoT& g = _nsndGame;
    SndAcquireLock();
    NSndEventRelease(g.pFireHandle);
    NSndEventRelease(g.pCopterHandle);
    g.pFireHandle = g.pCopterHandle = nullptr;
    if (g.pPauseHandle) {
        // The engines and wind are silenced while the pause event is still held, and only then is
        // it released.
        NSndEngineMute(1);
        NSndAIEngineMute(1);
        NSndWindSilence();
        NSndEventRelease(g.pPauseHandle);
        g.pPauseHandle = nullptr;
    }
    SndReleaseLock();
    g.fMuteMultiplier = 1.0f;
    g.bInitialized = 0;
}

u8 NSndGameIsActive(void) {
    return _nsndGame.bInitialized;
}

// The held event is the pause flag itself. If its creation returned null, the game does not count
// as paused here.
u8 NSndGameIsPaused(void) {
    return Enabled() && _nsndGame.pPauseHandle != nullptr;
}

void NSndGamePause(void) {
    NSndGameInfoT& g = _nsndGame;
    if (!Enabled() || !g.bInitialized) return;
    SndAcquireLock();
    // A second pause call keeps the existing event; making another would lose the pointer to the
    // first.
    if (!g.pPauseHandle) g.pPauseHandle = NSndEventCreate(NSND_EVENT_PAUSE, nullptr);
    NSndEngineSetPause(1);
    SndReleaseLock();
    NSndFXPause();
}

void NSndGameResume(void) {
    NSndGameInfoT& g = _nsndGame;
    if (!Enabled() || !g.bInitialized) return;
    // Brings positions and volumes up to date before the sounds come back. NSndGameUpdateCars
    // raises the 0 ticks to 1, so nothing is divided by 0, and the effects update inside does
    // nothing because NSndFXResume has not run yet.
    NSndGameUpdate(0);
    SndAcquireLock();
    NSndEventRelease(g.pPauseHandle);
    g.pPauseHandle = nullptr;
    NSndEngineSetPause(0);
    SndReleaseLock();
    NSndFXResume();
}

// Takes effect where volumes are calculated, so a sound already playing changes only if its owner
// recalculates it.
void NSndGameMute(u8 mute) {
    _nsndGame.fMuteMultiplier = mute ? 0.0f : 1.0f;
}

void NSndGameUpdateDuringPause(f32) {}

void NSndGameUpdate(f32 ticks) {
    if (!Enabled()) return;
    NSndGameInfoT& g = _nsndGame;
    NSndEngineSetUpdateTicks(ticks);
    if (MusicCountsAsPlaying()) {
        // With a target of 0.5 the volume falls from 1 in about five updates and takes about ten
        // to climb back. A step that overshoots, such as 0.55 to 0.45, is set to the target.
        const f32 target = std::min(g.musicVolumeRampMinimum, 1.0f);
        if (g.duckedVolumeRampMusicSpeech > target) g.duckedVolumeRampMusicSpeech -= 0.1f;
        if (g.duckedVolumeRampMusicSpeech < target) g.duckedVolumeRampMusicSpeech = target;
    } else {
        g.duckedVolumeRampMusicSpeech = std::min(g.duckedVolumeRampMusicSpeech + 0.05f, 1.0f);
    }
    // The stronger of the two duckings wins; they are not multiplied. This has to be stored before
    // the cars are updated, because the fire volume worked out there already uses it.
    const f32 applied = std::min(g.duckedVolumeRampMusicSpeech, g.duckedVolumeRampRequested);
    _soundInfo.fVolumeAttenuation[NSND_SETTINGS_ENGINE] = applied;
    _soundInfo.fVolumeAttenuation[NSND_SETTINGS_INGAMEFX] = applied;
    NSndGameUpdateCars(ticks);
    UpdateFire();
    UpdateCopter();
    if (NSndEngineIsInitialized()) NSndEngineUpdatePlayers();
    _NSndAIPackUpdate();
    _NSndAICarUpdate();
    NSndAIEngineFrameEnd();
    if (NSndTiresIsInitialized()) {
        const s32 racers = GameGetNumRacers();
        for (s32 i = 0; i < racers && i < NSND_MAX_CARS; i++) {
            Car_t* car = g.carInfo[i].car;
            // Only cars with player ids 0 to 3 are updated one by one; _NSndUpdateNonPlayerTires
            // handles the rest. The car pointer is null for an entry NSndGameUpdateCars has not
            // filled.
            if (car && car->db.playerId >= 0 && car->db.playerId < 4) NSndTiresUpdateCar(car);
        }
        _NSndUpdateNonPlayerTires();
    }
    NSndCollisionUpdate();
    NSndScrapesUpdate();
    NSndWindUpdate();
    NSndFXUpdate();
}

void NSndGameUpdateCars(f32 ticks) {
    NSndGameInfoT& g = _nsndGame;
    // PlaceListeners divides by this, and NSndGameResume passes 0.
    if (ticks < 1.0f) ticks = 1.0f;
    PlaceListeners(ticks);
    g.iSortedCars = 0;
    const s32 n = std::min(GameGetNumCars(), NSND_MAX_CARS);
    NSndCarInfoT* fire = nullptr;
    for (s32 i = 0; i < n; i++) {
        NSndCarInfoT& c = g.carInfo[i];
        c.car = &cars[i];
        c.carIndex = u16(i);
        // Such a car stays out of the sorted list and keeps its old measurements, so users of
        // carInfo should not take every entry as current.
        if (!c.car->pPhysObj) continue;
        c.position = CarPosition(c.car);
        // Saved before MeasureCar writes the new shift. On a reset MeasureCar overwrites this one
        // as well, so that the two do not differ.
        c.fPrevDopplerShift = c.fDopplerShift;
        g.pCarSortedInfo[g.iSortedCars++] = &c;
        MeasureCar(c, ticks);
        // There is a single fire sound for all cars, and it goes to the nearest burning one. On a
        // tie the lower index keeps it.
        if (c.bCarOnFire && (!fire || c.perceivedDistance < fire->perceivedDistance)) fire = &c;
        c.bCarIgnited = 0;
    }
    std::sort(g.pCarSortedInfo, g.pCarSortedInfo + g.iSortedCars, SortsBefore);
    if (fire) {
        u16 azimuth = fire->azimuth;
        s32 volume = 0;
        _NSndGameModifyAzimuthVolume(g.cameraInfo[fire->cameraIndex].pCamera, &azimuth, &volume,
                                     fire->actualDistance, fire->fireType);
        g.fireEvent.azimuth = azimuth;
        g.fireEvent.volume = volume;
        g.bIgniteFire = fire->bCarIgnited;
        // A shift of 1 gives 4096 and a shift of 1.1 gives 4505. UpdateFire limits the result to
        // 8191, just short of double pitch.
        g.fireEvent.pitch = s32(4096.0f * fire->fDopplerShift);
    } else {
        g.fireEvent.volume = 0;
        g.bIgniteFire = 0;
    }
    // Cleared last, because both the listener step and the car step read the flags. A cut reported
    // between frames therefore waits for the next update.
    for (NSndCameraInfoT& l : g.cameraInfo)
        l.bCameraChanged = 0;
}

void NSndGameRefreshSettings(void) {
    NSndGameInfoT& g = _nsndGame;
    // A setting of 127 gives 32512. The values are worked out only here, so a changed setting is
    // not heard until this is called again.
    for (NSndGameVolumeScaleT& v : _nsndGameVolumes)
        v.maxSettingsVolume = 256.0f * f32(_soundInfo.iSettingsVolume[v.settingType]);
    const bool race = flowManager.IsGroupStarted(FLOW_GROUP_RACE);
    const f32 max = race ? 53.0f : 56.0f;
    const f32 m =
        f32(_soundInfo.iSettingsVolume[race ? NSND_SETTINGS_MUSIC_INGAME : NSND_SETTINGS_MUSIC_MENU]);
    // The louder the music setting, the deeper the ducking. In a race, 0 gives 1.0, meaning none,
    // 26.5 gives 0.75, and 53 or more gives 0.5.
    g.musicVolumeRampMinimum = 1.0f - 0.5f * std::clamp(m, 0.0f, max) / max;
}

void NSndGameInitCopter(HelicopterEntity* copter) {
    s_pCopter = copter;
}

void NSndGameShutdownCopter(void) {
    s_pCopter = nullptr;
}

// Turns a viewport into its listener index; full, top and top-left views are listener 0. The
// mapping has to agree with the one ListenerVpt uses, or the wrong listener would be reset.
void NSndGameCameraChanged(VptManagerVptType type) {
    s32 i = 0;
    switch (type) {
    case VIEWPORT_TYPE_BOTTOM:
    case VIEWPORT_TYPE_TOP_RIGHT:
        i = 1;
        break;
    case VIEWPORT_TYPE_BOTTOM_LEFT:
        i = 2;
        break;
    case VIEWPORT_TYPE_BOTTOM_RIGHT:
        i = 3;
        break;
    default:
        break;
    }
    _nsndGame.cameraInfo[i].bCameraChanged = 1;
}

// Uses the listener positions from the last NSndGameUpdateCars. Without any listener the azimuth
// is left as the caller set it, so callers should give it a value first; the volume is then 0.
void NSndGameCalcGenericSoundParams(const Vec3_t* point, u16* azimuth, s32* volume, NSndTypeE type) {
    NSndGameInfoT& g = _nsndGame;
    f32 best = kFarAway;
    s32 chosen = -1;
    for (s32 j = 0; j < g.iNumListeners; j++) {
        NSndCameraInfoT& l = g.cameraInfo[j];
        if (!l.pCamera) continue;
        const f32 d = Distance(l.cameraPos, *point);
        const f32 p = std::min(d * CamMainGetPercievedDistanceScale(l.pCamera), d);
        if (p < best) {
            best = p;
            chosen = j;
        }
    }
    if (chosen >= 0) {
        const NSndCameraInfoT& l = g.cameraInfo[chosen];
        *azimuth = AzimuthTo(l.cameraPos, l.cameraOrient.vz, *point);
    }
    _NSndGameModifyAzimuthVolume(chosen >= 0 ? g.cameraInfo[chosen].pCamera : nullptr, azimuth, volume, best,
                                 type);
}

// A null camera means the azimuth is not adjusted, and a distance of 0 gives full gain; sounds
// without a position use both.
void _NSndGameModifyAzimuthVolume(CamMain_t* camera, u16* azimuth, s32* volume, f32 distance,
                                  NSndTypeE type) {
    if (type < 0 || type >= NSND_TYPE_MAX) {
        *volume = 0;
        return;
    }
    // In split screen each view is squeezed into one side of the speakers, so players can tell
    // their sounds apart. Top and left views land in 0x8000-0xFFFF, the left half, and bottom and
    // right views in 0-0x7FFF, the right half.
    if (camera && GameGetNumPlayersLocal() >= 2) {
        VptManagerVptType vpt = VIEWPORT_TYPE_FULL;
        for (s32 t = 0; t < VIEWPORT_TYPE_MAX; t++)
            if (CamGameGetCamera(VptManagerVptType(t)) == camera) vpt = VptManagerVptType(t);
        const u32 a = *azimuth;
        // Halves the circle and moves it to the left side. For a top view, a sound in front gives
        // s = 0x7000, then 0x3800 - 0x4000, which wraps to 0xF800, slightly left. The bottom view
        // mirrors this with 0x1000 / 2 = 0x0800.
        auto top = [a](u32 offset) {
            const u32 s = (a + offset) & 0xFFFF;
            return u16(s >= 0x8000 ? s / 2 + 0x4000 : s / 2 - 0x4000);
        };
        switch (vpt) {
        case VIEWPORT_TYPE_TOP:
            *azimuth = top(0x7000);
            break;
        case VIEWPORT_TYPE_BOTTOM:
            *azimuth = u16(((a + 0x1000) & 0xFFFF) / 2);
            break;
        case VIEWPORT_TYPE_TOP_LEFT:
        case VIEWPORT_TYPE_BOTTOM_LEFT:
            *azimuth = top(0x2000);
            break;
        case VIEWPORT_TYPE_TOP_RIGHT:
        case VIEWPORT_TYPE_BOTTOM_RIGHT:
            *azimuth = u16(((a + 0x6000) & 0xFFFF) / 2);
            break;
        default:
            break;
        }
    }
    // Volume falls in a straight line to 0 at the maximum distance. With a limit of 800, a
    // distance of 400, a setting of 127 and no ducking or mute, v is 16256; a ceiling of 20000
    // then gives 9922.
    const f32 maxDistance = _nsndGameMaxDistances[type].maxDistance;
    const f32 g = distance < maxDistance ? 1.0f - distance / maxDistance : 0.0f;
    const NSndGameVolumeScaleT& row = _nsndGameVolumes[type];
    const s32 v = s32(_nsndGame.fMuteMultiplier *
                      (g * row.maxSettingsVolume * _soundInfo.fVolumeAttenuation[row.settingType]));
    s32 m;
    // Race weekends, demos and replays share one ceiling; otherwise it depends on whether AI cars
    // are present.
    if (RSRaceTypeIsRaceWeekend() || RSRaceTypeIsDemo() || RSRaceStageIsReplay())
        m = row.maxNonInteractiveVolume;
    else
        m = GameGetNumAI() > 0 ? row.maxExternalVolumeWithAI : row.maxExternalVolumeNoAI;
    *volume = s32(f64(v) / 32767.0 * f64(m));
}

void NSndGameSwapBanks(NSndPatchBankE, void (*)(void*)) {}

u16 NSndGameAzimuthFrom(const NSndCameraInfoT* l, const Vec3_t* point) {
    return AzimuthTo(l->cameraPos, l->cameraOrient.vz, *point);
}

// Gives null for a null car or an index outside the array, so callers must check the result.
NSndCarInfoT* NSndGameCarInfo(const Car_t* car) {
    if (!car || car->carIndex >= u32(NSND_MAX_CARS)) return nullptr;
    return &_nsndGame.carInfo[car->carIndex];
}

// Never null: an unknown car falls back to listener 0, whose pCamera may itself be null.
NSndCameraInfoT* NSndGameCarListener(const Car_t* car) {
    const NSndCarInfoT* info = NSndGameCarInfo(car);
    const s32 j = info && info->cameraIndex < NSND_MAX_LISTENERS ? info->cameraIndex : 0;
    return &_nsndGame.cameraInfo[j];
}
