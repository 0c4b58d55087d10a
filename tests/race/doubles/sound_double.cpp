// In-race sound.
#include "racedoubles.h"
#include "sound/music.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"

s32 NSndFXPlayOneShot(NSndFXSoundE effect) {
    RaceLog(RaceCall("NSndFXPlayOneShot", {effect}));
    RD().oneShots.push_back(effect);
    return 0;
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
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE id, const Vec3_t*) {
    RaceLog(RaceCall("NSndFXPlayPositionalOneShot", {id}));
    return 0;
}
