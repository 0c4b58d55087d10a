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
    return RD().soundHandle;
}
s16 NSndFXPositionalLoopStart(NSndFXSoundE effect, const Vec3_t*) {
    RaceLog(RaceCall("NSndFXPositionalLoopStart", {effect}));
    return s16(RD().soundHandle);
}
void NSndFXLoopStop(s16 handle) {
    RaceLog(RaceCall("NSndFXLoopStop", {handle}));
}
void NSndFXRegisterOnFinishCallback(s32 handle, NSndFXFinishCallback fn, void* user) {
    RaceLog(RaceCall("NSndFXRegisterOnFinishCallback", {handle}));
    if (RaceDoublesLogging()) RD().finishCallbacks.push_back({handle, fn, user});
}
s32 NSndFXPlayDriverVoiceover(Car_t* car, NSndFXDriverVoiceoverE id, const Vec3_t*) {
    RaceLog(RaceCall("NSndFXPlayDriverVoiceover", {CarArg(car), id}));
    return RD().soundHandle;
}
void NSndFXPlayDriverSpeechOnPlayerChannel(s32 driverId, NSndFXDriverSpeechE id, s32 player, bool loop) {
    RaceLog(RaceCall("NSndFXPlayDriverSpeechOnPlayerChannel", {driverId, id, player, loop}));
}
void NSndCollisionCarWall(Car_t* car, Vec4_t*, f32 volume) {
    RaceLog(RaceCall("NSndCollisionCarWall", {CarArg(car), s64(volume)}));
}
void NSndCollisionCarCar(Car_t* car, Car_t* other, Vec4_t*, Vec4_t*, f32 volume) {
    RaceLog(RaceCall("NSndCollisionCarCar", {CarArg(car), CarArg(other), s64(volume)}));
}
void NSndScrapesStartCarWall(Car_t* car, Vec3_t*, f32) {
    RaceLog(RaceCall("NSndScrapesStartCarWall", {CarArg(car)}));
}
void NSndScrapesStartCarCar(Car_t* car, Car_t* other, Vec3_t*) {
    RaceLog(RaceCall("NSndScrapesStartCarCar", {CarArg(car), CarArg(other)}));
}
u8 NSndScrapesCarCarIsStarted(Car_t*, Car_t*) {
    return 0;
}
void NSndScrapesContinueCarScrape(Car_t* car, Car_t* other, Vec3_t*) {
    RaceLog(RaceCall("NSndScrapesContinueCarScrape", {CarArg(car), CarArg(other)}));
}
void NSndGameInitCopter(HelicopterEntity*) {
    RaceLog("NSndGameInitCopter()");
}
void NSndGameShutdownCopter(void) {
    RaceLog("NSndGameShutdownCopter()");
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
