// Sound effects: the effect table, the 50 instance slots and their frame,
// pause and resume, finish callbacks, driver voice-overs and speech.
#include "sound/nsndfx.h"

#include "Sound.h"
#include "cars/car.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "snd.h"
#include "sound/music.h"

namespace {

// Plays effects through a fixed array of slots that go from inactive to a start request, to
// playing and back to inactive. A play call only claims a slot and returns its index; the next
// unpaused NSndFXUpdate picks a patch, starts it and stores its handle. Later updates poll that
// handle, run the finish callback and free the slot. A handle of -1 means nothing is sounding, and
// _iLastInstance bounds most walks over the slots. Driver speech takes no slot and goes straight
// to a player's stream. NSndFXInit has to run first, since a zeroed slot lacks the -1 handle and
// the normal pitch.
constexpr NSndPatchBankE kQ = NSND_PATCH_BANK_QUELLMOOR1;
constexpr s32 kFadeMs = 250;
constexpr u32 kBoostHoldMs = 5000;

// The single patch serves as both first and last, so Pick returns it without drawing a random
// number.
constexpr NSndFXSoundInitT Row(s32 id, s32 vol, s32 patch, NSndTypeE type = NSND_TYPE_ITEMEFFECT,
                               s8 kind = NSNDFX_TYPE_ONESHOT) {
    return {id, vol, kQ, patch, patch, type, kind};
}
// The bank is left invalid because it depends on the driver: NSndFXPlayDriverVoiceover hands
// Request the real one, and speech rows number resources in the driver's audio file instead.
constexpr NSndFXSoundInitT Line(s32 id, s32 first, s32 last, s8 kind) {
    return {id, 127, NSND_PATCH_BANK_INVALID, first, last, NSND_TYPE_DRIVER_VOICEOVER, kind};
}

// While this is set NSndFXUpdate returns at once, so new requests wait in their slots and no
// finish callback runs.
u8 s_bPaused;

bool ValidSlot(s32 slot) {
    return slot >= 0 && slot < NSNDFX_MAX_INSTANCES;
}

// Also drops a registered finish callback without calling it. A handle of 0 counts as a live one
// in the checks here, so an empty slot needs -1; 4096 is the multiplier for unchanged pitch.
void ResetSlot(NSndFXSoundInstanceT& s) {
    s = {};
    s.state = NSNDFX_STATE_INACTIVE;
    s.handle = u32(-1);
    s.pitchmult = 4096;
    s.logicalStream = NSND_STREAMLOGICAL_INVALID;
}

bool IsStream(const NSndFXSoundInstanceT& s) {
    return s.pInit && s.pInit->iType == NSNDFX_TYPE_STREAM;
}

// The lowest inactive slot, while the highest in use is below 49.
s32 Request(NSndPatchBank* bank, const NSndFXSoundInitT* row, const Vec3_t* where) {
    if (!SndEnabled() || _iLastInstance >= NSNDFX_MAX_INSTANCES - 1) return -1;
    for (s32 i = 0; i < NSNDFX_MAX_INSTANCES; i++) {
        NSndFXSoundInstanceT& s = _nsndFX[i];
        if (s.state != NSNDFX_STATE_INACTIVE) continue;
        // Nothing sounds yet. The slot keeps handle -1 until NSndFXUpdate starts it, which leaves
        // the caller time to register a finish callback.
        s.state = NSNDFX_STATE_REQUEST_START;
        s.pPatchBank = bank;
        s.pInit = row;
        s.bIsPositional = where != nullptr;
        if (where) s.location = *where;
        // The update loop stops at this index, so it has to cover the new slot. With 0 and 2 busy,
        // a request takes slot 1 and the index stays 2.
        if (i > _iLastInstance) _iLastInstance = s16(i);
        return i;
    }
    return -1;
}

void StopStreamSlot(NSndFXSoundInstanceT& s) {
    PhysicalSoundStreamC* p = NSndStreamGetPhysical(s.logicalStream);
    // The physical stream may have passed to another logical stream by now; purging it then would
    // cut off someone else's sound.
    if (p && p->m_eStreamType == s.logicalStream) p->Purge();
    ResetSlot(s);
}

void CollectFinished() {
    for (s32 i = 0; i <= _iLastInstance; i++) {
        NSndFXSoundInstanceT& s = _nsndFX[i];
        if (s.handle == u32(-1) || !s.pInit || IsStream(s)) continue;
        if (!SndPatchOver(s32(s.handle))) continue;
        // The callback is copied out and cleared first, so it runs once and finds the handle
        // already -1. The slot's state is still playing at that moment, so a sound requested from
        // inside the callback lands in a different slot.
        void (*cb)(void*) = s.pOnFinishCallback;
        void* data = s.pUserData;
        s.pOnFinishCallback = nullptr;
        s.pUserData = nullptr;
        s.handle = u32(-1);
        if (cb) cb(data);
    }
}

// Gives the patch handle, -1 when sound or effects are switched off, or 0 when the bank is missing
// or not loaded. The 0 matters: only -1 makes NSndFXUpdate free the slot in the same pass.
s32 _PlayFXSound(s32 patch, NSndFXSoundInstanceT& s) {
    if (!SndEnabled()) return -1;
    u16 azimuth = 0;
    s32 v = 0;
    if (s.bIsPositional)
        NSndGameCalcGenericSoundParams(&s.location, &azimuth, &v, s.pInit->eSoundType);
    else
        _NSndGameModifyAzimuthVolume(nullptr, &azimuth, &v, 0.0f, s.pInit->eSoundType);
    // Brings 0-32767 down to 0-127, which then scales the row's own volume. For v = 16384, w is
    // 63, and a row of volume 88 plays at 88 * 63 / 127 = 43.
    const s32 w = s32(f64(v) / 32767.0 * 127.0);
    SNDPLAYOPTS opts;
    SndFillPatchOpts(&opts);
    opts.vol = s.pInit->volume * w / 127;
    opts.azimuth = azimuth;
    opts.pitchmult = s.pitchmult;
    if (!NSND_FX_ENABLED) return -1;
    SndBankInfo_t* bank = s.pPatchBank ? s.pPatchBank->mpBank : nullptr;
    if (!bank || !SndIsBankLoaded(bank)) return 0;
    SndAcquireLock();
    const s32 h = SndPlayPatch(bank, patch, &opts);
    SndReleaseLock();
    return h;
}

// A pick of a voice-over row equal to its last moves one patch on.
s32 Pick(const NSndFXSoundInitT& row, s32* last) {
    s32 p = row.firstPatch;
    if (row.lastPatch != row.firstPatch) p += s32(SoundRand32(row.lastPatch - row.firstPatch + 1));
    if (last) {
        // For a row of patches 19 to 22, drawing 20 twice running gives 21 the second time, and
        // drawing 22 twice wraps to 19. The initial -1 matches no patch, so a first pick stands as
        // drawn.
        if (p == *last) p = p >= row.lastPatch ? row.firstPatch : p + 1;
        *last = p;
    }
    return p;
}

void StartSlot(NSndFXSoundInstanceT& s) {
    // A row with patch -1 has no sound. Its request was accepted and given an index, but the slot
    // is freed here unheard.
    if (s.pInit->firstPatch == -1) {
        ResetSlot(s);
        return;
    }
    s32* last = nullptr;
    // The row pointer itself tells whether it lies in the voice-over table, and its offset gives
    // the line number. The remembered patch belongs to the line, so all drivers share it.
    if (s.pInit->eSoundType == NSND_TYPE_DRIVER_VOICEOVER && s.pInit >= _nsndFXDriverVoiceoverInit &&
        s.pInit < _nsndFXDriverVoiceoverInit + NSNDFX_DRIVERVOICEOVER_MAX)
        last = &_nsndFXDriverVoiceoverLastPlayed[s.pInit - _nsndFXDriverVoiceoverInit];
    const s32 patch = Pick(*s.pInit, last);
    if (s.pInit->iType == NSNDFX_TYPE_STREAM)
        s.handle = u32(NSndStreamQueueFile(s.logicalStream, patch, 0));
    else
        s.handle = u32(_PlayFXSound(patch, s));
    s.state = NSNDFX_STATE_PLAYING;
}

// Freed slots below a busy one leave the index alone: with 0 and 3 in use it stays 3 until slot 3
// is free, then falls to 0.
void TrimLast() {
    while (_iLastInstance >= 0 && _nsndFX[_iLastInstance].state == NSNDFX_STATE_INACTIVE)
        _iLastInstance--;
}

} // namespace

// Indexed by effect id, so the row order has to follow the ids. Only row 0 is a loop; it alone has
// its volume refreshed while it plays.
const NSndFXSoundInitT _nsndFXInit[NSNDFX_MAX] = {
    Row(0, 127, 42, NSND_TYPE_CROWD, NSNDFX_TYPE_LOOP),
    Row(1, 88, 4),
    Row(2, 127, 9),
    Row(3, 127, 7),
    Row(4, 127, 6),
    Row(5, 127, 2),
    Row(6, 127, 3),
    Row(7, 88, 8),
    Row(8, 127, 1),
    Row(9, 127, 10),
    Row(10, 127, 0),
    Row(11, 127, 27),
    Row(12, 127, 37),
    Row(13, 127, 38),
    Row(14, 127, 30),
    Row(15, 127, 31),
    Row(16, 127, 23),
    Row(17, 127, 22),
    Row(18, 127, 29),
    Row(19, 127, 28),
    Row(20, 127, 5),
    Row(21, 63, 26),
    Row(22, 127, 21),
    Row(23, 127, 18),
    Row(24, 127, 17),
    Row(25, 127, 16),
    Row(26, 127, 20),
    Row(27, 127, 19),
    Row(28, 127, 24),
    Row(29, 127, 32),
    Row(30, 127, 39),
    Row(31, 127, -1),
    Row(32, 127, 44, NSND_TYPE_FISTBOULDER),
    Row(33, 127, -1),
    Row(34, 127, -1),
    Row(35, 127, -1),
    Row(36, 127, 44, NSND_TYPE_FISTBOULDER),
    Row(37, 63, 43, NSND_TYPE_JETFLYOVER),
    Row(38, 127, -1),
    Row(39, 127, -1),
    Row(40, 127, -1),
    Row(41, 127, -1),
};

const NSndFXSoundInitT _nsndFXDriverVoiceoverInit[NSNDFX_DRIVERVOICEOVER_MAX] = {
    Line(0, 16, 18, NSNDFX_TYPE_ONESHOT), Line(1, 16, 18, NSNDFX_TYPE_ONESHOT),
    Line(2, 7, 11, NSNDFX_TYPE_ONESHOT),  Line(3, 16, 18, NSNDFX_TYPE_ONESHOT),
    Line(4, 12, 15, NSNDFX_TYPE_ONESHOT), Line(5, 12, 15, NSNDFX_TYPE_ONESHOT),
    Line(6, 0, 2, NSNDFX_TYPE_ONESHOT),   Line(7, 19, 22, NSNDFX_TYPE_ONESHOT),
};

const NSndFXSoundInitT _nsndFXDriverSpeechInit[NSNDFX_DRIVERSPEECH_MAX] = {
    Line(0, 23, 25, NSNDFX_TYPE_STREAM), Line(1, 17, 19, NSNDFX_TYPE_STREAM),
    Line(2, 20, 22, NSNDFX_TYPE_STREAM), Line(3, 26, 27, NSNDFX_TYPE_STREAM),
    Line(4, 28, 29, NSNDFX_TYPE_STREAM), Line(5, 30, 31, NSNDFX_TYPE_STREAM),
};

NSndFXSoundInstanceT _nsndFX[NSNDFX_MAX_INSTANCES];
s32 _nsndFXDriverVoiceoverLastPlayed[NSNDFX_DRIVERVOICEOVER_MAX];
s32 _nsndFXDriverSpeechLastPlayed[NSND_NUM_DRIVER_FILES][NSNDFX_DRIVERSPEECH_MAX];
u32 _nsndFXDriverBoostSpeechPlayTime[NSND_MAX_CARS];
// Every slot above this index is inactive; slots below may be too. It is -1 when none is in use.
s16 _iLastInstance = -1;
u8 NSND_FX_ENABLED = 1;

void NSndFXInit(void) {
    for (s32& v : _nsndFXDriverVoiceoverLastPlayed)
        v = -1;
    for (auto& d : _nsndFXDriverSpeechLastPlayed)
        for (s32& v : d)
            v = -1;
    for (NSndFXSoundInstanceT& s : _nsndFX)
        ResetSlot(s);
    for (u32& t : _nsndFXDriverBoostSpeechPlayTime)
        t = 0;
    _iLastInstance = -1;
    s_bPaused = 0;
}

// NSndFXStopAll leaves one-shot slots and waiting requests in place, so the slots are all reset
// afterwards. Callbacks that have not run by then are lost.
void NSndFXShutdown(void) {
    NSndFXStopAll();
    NSndFXStopThemeMusic();
    for (NSndFXSoundInstanceT& s : _nsndFX)
        if (IsStream(s) && s.state != NSNDFX_STATE_INACTIVE) StopStreamSlot(s);
    for (NSndFXSoundInstanceT& s : _nsndFX)
        ResetSlot(s);
    _iLastInstance = -1;
    s_bPaused = 0;
}

s32 NSndFXPlayOneShot(NSndFXSoundE id) {
    if (id < 0 || id >= NSNDFX_MAX) return -1;
    return Request(&_NSndPatchBanks[_nsndFXInit[id].ePatchBank], &_nsndFXInit[id], nullptr);
}

s32 NSndFXPlayPositionalOneShot(NSndFXSoundE id, const Vec3_t* where) {
    if (id < 0 || id >= NSNDFX_MAX) return -1;
    return Request(&_NSndPatchBanks[_nsndFXInit[id].ePatchBank], &_nsndFXInit[id], where);
}

// Whether the sound is treated as a loop depends on the row's type, not on this call. The index is
// between -1 and 49, so the narrowing loses nothing.
s16 NSndFXPositionalLoopStart(NSndFXSoundE id, const Vec3_t* where) {
    return s16(NSndFXPlayPositionalOneShot(id, where));
}

// Only a playing slot can be stopped; a slot outside 0-49 (a refused
// request's -1) is nothing.
void NSndFXLoopStop(s16 slot) {
    if (!SndEnabled() || !ValidSlot(slot)) return;
    // The patch is released at the next update, and its finish callback is dropped unless the
    // patch had already ended. Slots are reused, so a caller should forget the index after this:
    // later it may name another sound.
    if (_nsndFX[slot].state == NSNDFX_STATE_PLAYING) _nsndFX[slot].state = NSNDFX_STATE_REQUEST_STOP;
}

void NSndFXRegisterOnFinishCallback(s32 slot, void (*callback)(void*), void* userData) {
    if (!SndEnabled() || !ValidSlot(slot)) return;
    _nsndFX[slot].pOnFinishCallback = callback;
    _nsndFX[slot].pUserData = userData;
}

// Works while paused as well, since it does not wait for NSndFXUpdate. Requests that have not
// started yet are left alone and start at the next update.
void NSndFXStopAll(void) {
    for (s32 i = 0; i <= _iLastInstance; i++) {
        NSndFXSoundInstanceT& s = _nsndFX[i];
        if (s.state < NSNDFX_STATE_REQUEST_START || s.state > NSNDFX_STATE_FADING || !s.pInit) continue;
        if (IsStream(s)) {
            if (s.state != NSNDFX_STATE_REQUEST_START) StopStreamSlot(s);
        } else if (s.pInit->iType == NSNDFX_TYPE_ONESHOT) {
            // The slot is kept after the stop so that CollectFinished, below or in a later update,
            // can still run the finish callback.
            if (s.handle != u32(-1)) SndStopPatch(s32(s.handle));
        } else if (s.state == NSNDFX_STATE_PLAYING) {
            s.state = NSNDFX_STATE_REQUEST_STOP;
        }
    }
    // Takes the loops marked above together with those NSndFXLoopStop marked earlier. They are
    // reset without a finish callback.
    for (s32 i = 0; i <= _iLastInstance; i++) {
        NSndFXSoundInstanceT& s = _nsndFX[i];
        if (s.state != NSNDFX_STATE_REQUEST_STOP) continue;
        if (s.handle != u32(-1)) SndReleasePatch(s32(s.handle));
        ResetSlot(s);
    }
    CollectFinished();
    // Lets each car speak its boost line again at once; old hold times would block it if the game
    // clock started over.
    for (u32& t : _nsndFXDriverBoostSpeechPlayTime)
        t = 0;
}

void NSndFXPause(void) {
    s_bPaused = 1;
    for (NSndFXSoundInstanceT& s : _nsndFX) {
        if (s.state == NSNDFX_STATE_INACTIVE || s.handle == u32(-1) || IsStream(s)) continue;
        // A multiplier of 0 holds the patch in place instead of stopping it, so the handle stays
        // valid for NSndFXResume, which restores the slot's own multiplier.
        SndSetPatchPitchMult(s32(s.handle), 0);
        s.bPaused = 1;
    }
}

void NSndFXResume(void) {
    s_bPaused = 0;
    for (NSndFXSoundInstanceT& s : _nsndFX) {
        if (s.state == NSNDFX_STATE_INACTIVE || s.handle == u32(-1) || IsStream(s)) continue;
        SndSetPatchPitchMult(s32(s.handle), s.pitchmult);
        s.bPaused = 0;
    }
}

void NSndFXUpdate(void) {
    if (s_bPaused) return;
    // Runs before the loop so that ended sounds already have handle -1 and are freed in this pass.
    // A sound requested by a finish callback is started by the same loop.
    CollectFinished();
    for (s32 i = 0; i <= _iLastInstance; i++) {
        NSndFXSoundInstanceT& s = _nsndFX[i];
        switch (s.state) {
        case NSNDFX_STATE_REQUEST_START:
            StartSlot(s);
            break;
        case NSNDFX_STATE_PLAYING:
            // The stored location does not move; the listeners do, so the volume is worked out
            // anew each frame.
            if (s.pInit->iType == NSNDFX_TYPE_LOOP && s.bIsPositional && s.handle != u32(-1)) {
                u16 azimuth = 0;
                s32 v = 0;
                NSndGameCalcGenericSoundParams(&s.location, &azimuth, &v, s.pInit->eSoundType);
                SndSetPatchVol(s32(s.handle), s32(f64(v) / 32767.0 * 127.0));
                SndSetPatchPos(s32(s.handle), 0);
            }
            break;
        case NSNDFX_STATE_REQUEST_STOP:
            // Only a loop is released here. For any other type the slot is simply let go.
            if (s.pInit && s.pInit->iType == NSNDFX_TYPE_LOOP && s.handle != u32(-1))
                SndReleasePatch(s32(s.handle));
            ResetSlot(s);
            break;
        case NSNDFX_STATE_FADING: {
            PhysicalSoundStreamC* p = NSndStreamGetPhysical(s.logicalStream);
            if (!p || p->m_eStreamType != s.logicalStream || SndStreamGetVol(p->m_pStream) == 0)
                StopStreamSlot(s);
            break;
        }
        default:
            break;
        }
        // Frees ended sounds and failed starts. No waiting request is lost, because StartSlot has
        // already run for each one the loop reached.
        if (s.handle == u32(-1)) ResetSlot(s);
    }
    TrimLast();
}

// The boost line holds off for five seconds per car, counted from the
// request even when it finds no free slot.
s32 NSndFXPlayDriverVoiceover(Car_t* car, NSndFXDriverVoiceoverE line, const Vec3_t* location) {
    if (!car || line < 0 || line >= NSNDFX_DRIVERVOICEOVER_MAX) return -1;
    const u32 now = gameData.uGameMilliseconds;
    // With a request at 10000 ms, another at 14999 is refused and one at 15000 passes. Car indices
    // outside the array are not held off at all.
    if (line == NSNDFX_DRIVERVOICEOVER_BOOST && car->carIndex < u32(NSND_MAX_CARS)) {
        if (now < _nsndFXDriverBoostSpeechPlayTime[car->carIndex]) return -1;
        _nsndFXDriverBoostSpeechPlayTime[car->carIndex] = now + kBoostHoldMs;
    }
    NSndPatchBank* bank = NSndGetDriverVoiceoverBank(car->pInfo ? car->pInfo->driverId : -1);
    if (!bank) return -1; // no voice-over bank for this driver: no slot taken
    return Request(bank, &_nsndFXDriverVoiceoverInit[line], location);
}

s32 NSndFXPlayDriverSpeech(s32 driverId, NSndFXDriverSpeechE line, bool shouldLoop) {
    return NSndFXPlayDriverSpeechOnPlayerChannel(driverId, line, 0, shouldLoop);
}

// Replaces whatever the player's stream was playing and works even while effects are paused. The
// result comes from the stream queue and is not a slot index, so it must not go to NSndFXLoopStop.
s32 NSndFXPlayDriverSpeechOnPlayerChannel(s32 driverId, NSndFXDriverSpeechE line, s32 channel,
                                          bool shouldLoop) {
    PhysicalSoundStreamC* p = NSndStreamGetPlayerStream(channel);
    if (!p || line < 0 || line >= NSNDFX_DRIVERSPEECH_MAX) return -1;
    // Only a driver within the table has remembered picks; for any other the same line may be
    // drawn twice running.
    const bool known = driverId >= 0 && driverId < NSND_NUM_DRIVER_FILES;
    const s32 res =
        Pick(_nsndFXDriverSpeechInit[line], known ? &_nsndFXDriverSpeechLastPlayed[driverId][line] : nullptr);
    StreamFile_t file = {NSndGetDriverAudioFile(driverId), res};
    p->Purge();
    SndStreamAutoVol(p->m_pStream, kFadeMs, _soundInfo.iSettingsVolume[NSND_SETTINGS_FRONTEND_SPEECH]);
    SndStreamSetPitchMult(p->m_pStream, 4096);
    p->m_eStreamState = NSND_STREAM_STATE_PLAYING;
    p->m_lastResFile = file.ResFile;
    p->m_lastResID = u32(res);
    p->m_shouldLoop = shouldLoop;
    return SndStreamQueueFile(p->m_pStream, &file, 0, 0);
}

// Queues nothing: stops music as MusicStop does, so the music rules start
// the next song.
void NSndFXStartThemeMusic(void) {
    MusicStop();
}

// No series-theme slot is ever recorded.
void NSndFXStopThemeMusic(void) {}
