// Game sound (start-up, settings, the in-race frame, effects and music), for
// the programs that do not link the gamesound library.
#include "racedoubles.h"
#include "sound/music.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"

// Sound calls become log entries and nothing is played. Most calls that start a sound return
// RD().soundHandle, so a test chooses the handle the race code receives, and RD() also collects
// one-shots and finish callbacks while logging is on. Pausing, resuming and muting change no
// state: NSndGameIsPaused still answers 0 after NSndGamePause.
s32 NSndFXPlayOneShot(NSndFXSoundE effect) {
    RaceLog(RaceCall("NSndFXPlayOneShot", {effect}));
    // The effects are kept as values beside the log text. The list grows only while logging is on,
    // so a long run without it does not pile up entries.
    if (RaceDoublesLogging()) RD().oneShots.push_back(effect);
    // This is a fixed 0, unlike the positional version below, which returns RD().soundHandle.
    return 0;
}
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE effect, const Vec3_t*) {
    RaceLog(RaceCall("NSndFXPlayPositionalOneShot", {effect}));
    return RD().soundHandle;
}
void NSndFXStopAll(void) {
    RaceLog("NSndFXStopAll()");
}
void NSndFXStartThemeMusic(void) {
    RaceLog("NSndFXStartThemeMusic()");
}
void NSndFXStopThemeMusic(void) {
    RaceLog("NSndFXStopThemeMusic()");
}
u8 NSndGameIsActive(void) {
    // The answer is set by the test and does not follow NSndGameInit or NSndGameShutdown; asking
    // leaves no log entry.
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
void NSndGameUpdate(f32 ticks) {
    // The ticks are cut to a whole number for the log, so 1.75 is recorded as 1 and fractional
    // differences do not show.
    RaceLog(RaceCall("NSndGameUpdate", {s64(ticks)}));
}
void NSndGameUpdateDuringPause(f32) {
    RaceLog("NSndGameUpdateDuringPause()");
}
u8 NSndGameIsPaused(void) {
    return 0;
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
void MusicEnable(bool enable) {
    RaceLog(RaceCall("MusicEnable", {enable}));
}
PlaylistEntry_t* PlaylistMgrGetCurrentPlaylist(bool refresh) {
    RaceLog(RaceCall("PlaylistMgrGetCurrentPlaylist", {refresh}));
    // There is no current playlist whatever refresh says, so callers have to cope with null.
    return nullptr;
}
void NSndProcess(void) {
    RaceLog("NSndProcess()");
}

s16 NSndFXPositionalLoopStart(NSndFXSoundE effect, const Vec3_t*) {
    RaceLog(RaceCall("NSndFXPositionalLoopStart", {effect}));
    // The handle is narrowed to 16 bits, so the test's value must fit s16 to come back unchanged:
    // 70000 would return as 4464.
    return s16(RD().soundHandle);
}
void NSndFXLoopStop(s16 handle) {
    RaceLog(RaceCall("NSndFXLoopStop", {handle}));
}
void NSndFXRegisterOnFinishCallback(s32 handle, NSndFXFinishCallback fn, void* user) {
    RaceLog(RaceCall("NSndFXRegisterOnFinishCallback", {handle}));
    // The callback is stored with its handle and user pointer but not called here. The sound ends,
    // as far as the race code can tell, only when something reading this list calls fn, and user
    // must still be valid then.
    if (RaceDoublesLogging()) RD().finishCallbacks.push_back({handle, fn, user});
}
s32 NSndFXPlayDriverVoiceover(Car_t* car, NSndFXDriverVoiceoverE id, const Vec3_t*) {
    RaceLog(RaceCall("NSndFXPlayDriverVoiceover", {CarArg(car), id}));
    return RD().soundHandle;
}
s32 NSndFXPlayDriverSpeechOnPlayerChannel(s32 driverId, NSndFXDriverSpeechE id, s32 player, bool loop) {
    RaceLog(RaceCall("NSndFXPlayDriverSpeechOnPlayerChannel", {driverId, id, player, loop}));
    return RD().soundHandle;
}
void NSndGameInitCopter(HelicopterEntity*) {
    RaceLog("NSndGameInitCopter()");
}
void NSndGameShutdownCopter(void) {
    RaceLog("NSndGameShutdownCopter()");
}

// What the sound flow modules start and stop.
u32 NSndInitMinimal(NSndModeE mode) {
    RaceLog(RaceCall("NSndInitMinimal", {mode}));
    return 0;
}
void NSndShutdownMinimal(void) {
    RaceLog("NSndShutdownMinimal()");
}
// The start and stop calls from here on keep no count or state, so a wrong order or a missing
// partner shows only in the sequence of the log.
void NSndInit(void) {
    RaceLog("NSndInit()");
}
void NSndShutdown(void) {
    RaceLog("NSndShutdown()");
}
u8 MusicInit(void) {
    RaceLog("MusicInit()");
    return 1;
}
u8 MusicShutdown(void) {
    RaceLog("MusicShutdown()");
    return 1;
}
void NSndLoadYorpBank(NSndYorpBankE bank, s32 iResID) {
    RaceLog(RaceCall("NSndLoadYorpBank", {bank, iResID}));
}
void NSndUnloadYorpBank(NSndYorpBankE bank) {
    RaceLog(RaceCall("NSndUnloadYorpBank", {bank}));
}
void NSndGameInit(void) {
    RaceLog("NSndGameInit()");
}
void NSndGameShutdown(void) {
    RaceLog("NSndGameShutdown()");
}
void NSndFXInit(void) {
    RaceLog("NSndFXInit()");
}
void NSndFXShutdown(void) {
    RaceLog("NSndFXShutdown()");
}
void NSndDriverVoiceoversInit(void) {
    RaceLog("NSndDriverVoiceoversInit()");
}
void NSndDriverVoiceoversShutdown(void) {
    RaceLog("NSndDriverVoiceoversShutdown()");
}
void NSndGameSwapBanks(NSndPatchBankE bank, void (*)(void*)) {
    // The callback is neither called nor stored, so code waiting for it to learn that the swap is
    // done gets no signal from here.
    RaceLog(RaceCall("NSndGameSwapBanks", {bank}));
}
