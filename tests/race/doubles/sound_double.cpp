// In-race sound.
#include "racedoubles.h"
#include "sound/music.h"
#include "sound/nsndgame.h"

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
