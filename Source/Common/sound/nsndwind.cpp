// Wind and draft noise: one instance for a single local player outside the
// demo mode, fed from car 0's speed and draft level.
#include "sound/nsndwind.h"

#include "Sound.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"
#include "sound/nsndtires.h"

#include <algorithm>

NSndWindT _nsndWind;
// A factor on both volumes: 1 passes them on, 0 mutes the sound while the updates go on.
u8 _NSndWind_iVolumeEnable = 1;

namespace {
constexpr bool NSND_WIND_ENABLED = true;

void Send() {
    SndAcquireLock();
    NSndEventSend(_nsndWind.pHandle, NSndEventFields(_nsndWind.event));
    SndReleaseLock();
}
} // namespace

void NSndWindInit(void) {
    NSndWindT& w = _nsndWind;
    // Drops the handle without releasing it, so NSndWindShutdown has to run before a second init.
    w.pHandle = nullptr;
    w.bInitialized = 1;
    _NSndWind_iVolumeEnable = 1;
    w.bWindEnabled = 0;
    // bInitialized is already set at this point, so bWindEnabled is what tells the update whether
    // wind is in use.
    if (!SndEnabled() || GameGetNumPlayersLocal() != 1 || GameGetGameMode() == GAMEMODE_DEMO) return;
    w.bWindEnabled = NSND_WIND_ENABLED;
    w.event = {};
    SndAcquireLock();
    w.pHandle = NSndEventCreate(NSND_EVENT_WIND, NSndEventFields(w.event));
    NSndEventSend(w.pHandle, NSndEventFields(w.event));
    SndReleaseLock();
}

void NSndWindShutdown(void) {
    NSndWindT& w = _nsndWind;
    if (w.pHandle) {
        SndAcquireLock();
        NSndEventRelease(w.pHandle);
        SndReleaseLock();
        w.pHandle = nullptr;
    }
    w.bInitialized = 0;
}

void NSndWindUpdate(void) {
    NSndWindT& w = _nsndWind;
    if (!w.bWindEnabled || !w.bInitialized) return;
    Car_t* car = &cars[0];
    if (!car->pPhysics) return;
    const NSndCarInfoT* info = NSndGameCarInfo(car);
    CamMain_t* camera = NSndGameCarListener(car)->pCamera;
    const f32 distance = info ? info->actualDistance : 0.0f;
    u16 azimuth = info ? info->azimuth : 0;
    s32 wind = 0, draft = 0;
    _NSndGameModifyAzimuthVolume(camera, &azimuth, &wind, distance, NSND_TYPE_WIND_NOISE);
    // The call above may have changed the azimuth in place, so the draft starts again from the
    // car's own. The event carries only the volumes; the azimuth is dropped.
    azimuth = info ? info->azimuth : 0;
    _NSndGameModifyAzimuthVolume(camera, &azimuth, &draft, distance, NSND_TYPE_DRAFT_NOISE);
    f32 level = car->pPhysics->fDraftLevel;
    // A negative or NaN level counts as no draft.
    if (!(level >= 0.0f)) level = 0.0f;
    // The speed keeps its sign here, unlike in the terrain event.
    w.event.mPH = std::clamp(NSndMph(car->pPhysics->forwardSpeed), -255, 255);
    w.event.volume = wind * _NSndWind_iVolumeEnable;
    // A level of 0.5 gives 50, and levels above 1 stay at 100.
    w.event.draft_Distance = std::clamp(NSndF2I(100.0f * level), 0, 100);
    w.event.draft_Volume = draft * _NSndWind_iVolumeEnable;
    Send();
}

void NSndWindSilence(void) {
    NSndWindT& w = _nsndWind;
    if (!w.bInitialized || !w.bWindEnabled || !w.pHandle) return;
    // The instance stays alive, so the next NSndWindUpdate fills in real values again.
    w.event = {};
    Send();
}
