// In-race sound.
#include "cars/carphysics.h"
#include "racedoubles.h"
#include "sound/music.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"

s32 NSndFXPlayOneShot(NSndFXSoundE effect) {
    RaceLog(RaceCall("NSndFXPlayOneShot", {effect}));
    if (RaceDoublesLogging()) RD().oneShots.push_back(effect);
    return 0;
}
void NSndTiresBlownTire(Car_t* car, CphTireLocT tire) {
    RaceLog(RaceCall("NSndTiresBlownTire", {CarArg(car), tire}));
}
u8 NSndGameIsActive(void) {
    return RD().soundActive;
}
void NSndGamePause(void) {
    RaceLog("NSndGamePause()");
}
void NSndGameResume(void) {
    RaceLog("NSndGameResume()");
}
void NSndGameMute(u8 mute) {
    RaceLog(RaceCall("NSndGameMute", {mute}));
}
void NSndGameUpdateDuringPause(f32) {
    RaceLog("NSndGameUpdateDuringPause()");
}
void NSndRefreshSettings(void) {
    RaceLog("NSndRefreshSettings()");
}
void MusicProcess(void) {
    RaceLog("MusicProcess()");
}
void MusicResume(void) {
    RaceLog("MusicResume()");
}
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE effect, const Vec3_t*) {
    RaceLog(RaceCall("NSndFXPlayPositionalOneShot", {effect}));
    return 0;
}
void NSndEngineMute(u8 mute) {
    RaceLog(RaceCall("NSndEngineMute", {mute}));
}
void NSndAIEngineMute(u8 mute) {
    RaceLog(RaceCall("NSndAIEngineMute", {mute}));
}
void NSndEngineResume(void) {
    RaceLog("NSndEngineResume()");
}
