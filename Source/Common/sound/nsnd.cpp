// Game sound main: the two-step start, the game's sound resource file and
// the drivers' audio files, the resident banks and event banks, the volume
// settings, menu effects and the per-frame service.
#include "Mem.h"
#include "Resource.h"
#include "Sound.h"
#include "V3DbStmt.h"
#include "llnsnd.h"
#include "os.h"
#include "snd.h"
#include "sound/music.h"
#include "sound/nsndgame.h"
#include "sound/nsndstream.h"

#include <algorithm>
#include <cstdio>

// Starts sound in two steps, first the sound library in a channel mode, then the resource files,
// streams and resident banks, and services it once a frame. _soundInfo is the shared state: its
// bInitialized flag goes up in LoadResident and down in UnloadResident, and the service, the event
// bank calls and menu effects do nothing while it is clear. Volumes and the channel mode come from
// the database; a changed mode takes the whole library down and starts it again through the same
// helpers. Voice-over banks are built separately from the driver files that NSndInit opened.
NSndInfoT _soundInfo;
NSndPatchBank _NSndPatchBanks[NSND_PATCH_BANK_MAX];

namespace {

constexpr s32 kDiscDevice = 44;
constexpr s32 kFadeMs = 250;

// Indexed by patch bank. Banks that share a heap exclude each other: indices 0, 3, 4 and 5 all use
// the swappable heap, so loading one drops the others.
constexpr NSndHeapE _NSndPatchHeapsMap[NSND_PATCH_BANK_MAX] = {
    NSND_HEAP_BANK_SWAPPABLE, NSND_HEAP_BANK_MENUFX,    NSND_HEAP_BANK_COLLISION, NSND_HEAP_BANK_SWAPPABLE,
    NSND_HEAP_BANK_SWAPPABLE, NSND_HEAP_BANK_SWAPPABLE, NSND_HEAP_YORP_PRIMARY,   NSND_HEAP_BANK_QUELLMOOR1,
};
constexpr NSndHeapE _NSndYorpHeaps[NSND_YORP_BANK_MAX] = {NSND_HEAP_YORP_PRIMARY, NSND_HEAP_YORP_AI,
                                                          NSND_HEAP_YORP_PACK, NSND_HEAP_YORP_MAIN_1PL};
// The library volume that a settings column of 99 maps to, indexed by setting.
constexpr s32 _NSndMaxVolumes[NSND_SETTINGS_MAX] = {127, 96, 56, 53, 127, 45, 60, 127, 127, 127, 45};

void* s_DriverAudioFiles[NSND_NUM_DRIVER_FILES];
// Allocated by NSndDriverVoiceoversInit and owned here; null for a driver without a bank.
NSndPatchBank* s_DriverVoiceoverBanks[NSND_NUM_DRIVER_FILES];

// LoadPatchBank finds competing banks by comparing mHeap, so this has to run before a bank is
// loaded.
void SetBankHeaps() {
    for (s32 i = 0; i < NSND_PATCH_BANK_MAX; i++)
        _NSndPatchBanks[i].mHeap = _NSndPatchHeapsMap[i];
}

constexpr char kSoundFile[] = "nsound.dat";

// Whether the sound file is open; when it is not, the refusal of what was
// to come from it names the file.
bool SoundFileOpen(const char* what, s32 resID) {
    if (_soundInfo.resFile) return true;
    OSReport("sound: %s %s resource %d refused: the file could not be opened\n", what, kSoundFile, resID);
    return false;
}

// Loads bank t into its heap; any other loaded bank of that heap goes first.
void LoadPatchBank(NSndPatchBankE t, s32 resID) {
    NSndPatchBank& bank = _NSndPatchBanks[t];
    for (s32 i = 0; i < NSND_PATCH_BANK_MAX; i++) {
        NSndPatchBank& other = _NSndPatchBanks[i];
        if (i == t || other.mHeap != bank.mHeap || !other.mpBank) continue;
        if (_soundInfo.bInitialized) SndUnloadBank(other.mpBank);
        // The pointer is cleared even when the library is not running, so later checks see the
        // bank as gone.
        other.mpBank = nullptr;
    }
    // With no sound file the bank ends up null, which the play functions treat as nothing to play.
    bank.mpBank = SoundFileOpen("bank", resID) ? SndLoadBank(_soundInfo.resFile, resID, bank.mHeap) : nullptr;
}

// The flag goes up even if the sound file is missing: the service still runs, and just the sounds
// from that file are absent.
void LoadResident() {
    _soundInfo.bInitialized = 1;
    if (SoundFileOpen("event system", 3)) SndYorpLoadSystem(_soundInfo.resFile, 3, NSND_HEAP_YORP_PRIMARY);
    LoadPatchBank(NSND_PATCH_BANK_QUELLMOOR1, 5);
    LoadPatchBank(NSND_PATCH_BANK_COLLISION, 6);
}

// The flag must be cleared last, because NSndUnloadYorpBank returns at once when it is clear and
// the event banks would stay loaded. The event system goes after the banks that were loaded into
// it.
void UnloadResident() {
    for (NSndPatchBank& b : _NSndPatchBanks) {
        if (b.mpBank && _soundInfo.bInitialized) SndUnloadBank(b.mpBank);
        b.mpBank = nullptr;
    }
    for (s32 i = 0; i < NSND_YORP_BANK_MAX; i++)
        NSndUnloadYorpBank(NSndYorpBankE(i));
    SndYorpUnloadSystem();
    _soundInfo.bInitialized = 0;
}

// Shared by the first start and the restart on a mode change. The status is that of SndInit;
// LLNSndInit runs whatever it is. NSndShutdownMinimal undoes StreamInit, SndInit and LLNSndInit in
// reverse order.
u32 StartMinimal(NSndModeE mode) {
    SetBankHeaps();
    _soundInfo.soundMode = mode;
    SndSetChannelMode(mode == NSND_MODE_SURROUND ? SND_CHANNELS_SURROUND : SND_CHANNELS_STEREO);
    SndInitParms_t parms;
    LLNSndInitSndParms(&parms);
    SndInitParms(&parms);
    StreamInit();
    const u32 status = SndInit(&parms);
    LLNSndInit();
    return status;
}

} // namespace

u32 NSndInitMinimal(NSndModeE mode) {
    return StartMinimal(mode);
}

void NSndShutdownMinimal(void) {
    LLNSndShutdown();
    SndShutdown();
    StreamShutdown();
}

// The second step, for use after NSndInitMinimal. A file that cannot be opened does not stop it;
// the sounds of that file are simply missing.
void NSndInit(void) {
    NSndInfoT& si = _soundInfo;
    SetBankHeaps();
    si.pCustomFX = nullptr;
    for (s32 i = 0; i < NSND_YORP_BANK_MAX; i++) {
        si.YorpBank[i] = nullptr;
        si.iYorpBankResID[i] = -1;
    }
    si.resFile = ResOpenDevice(kSoundFile, kDiscDevice);
    for (s32 id = 0; id < NSND_NUM_DRIVER_FILES; id++) {
        char name[24];
        // Two digits with a leading zero: driver 7 opens DRIVER07.DAT.
        std::snprintf(name, sizeof(name), "DRIVER%02d.DAT", id);
        s_DriverAudioFiles[id] = ResOpenDevice(name, kDiscDevice);
        if (s_DriverAudioFiles[id])
            ResSetFlags(s_DriverAudioFiles[id], 1);
        else
            std::fprintf(stderr, "%s: cannot be opened; driver %d has no voice-over or speech\n", name,
                         int(id));
    }
    // Full volume stands until a settings read succeeds.
    for (s32 i = 0; i < NSND_SETTINGS_MAX; i++) {
        si.iSettingsVolume[i] = 127;
        si.fVolumeAttenuation[i] = 1.0f;
    }
    NSndStreamInit();
    if (SndEnabled()) {
        // The resident banks load first, which sets bInitialized. The refresh can then restart the
        // library if the stored mode differs from the one the first step used; with the flag clear
        // it would just record the mode.
        LoadResident();
        NSndRefreshSettings();
    }
}

// Banks go before the files are closed, since unloading an event bank also unloads its resource
// from the sound file. The library itself stays up until NSndShutdownMinimal.
void NSndShutdown(void) {
    NSndInfoT& si = _soundInfo;
    if (SndEnabled()) UnloadResident();
    NSndStreamShutdown();
    for (void*& f : s_DriverAudioFiles) {
        if (f) ResClose(f);
        f = nullptr;
    }
    if (si.resFile) ResClose(si.resFile);
    si.resFile = nullptr;
}

void NSndProcess(void) {
    if (!_soundInfo.bInitialized) return;
    // The library is serviced even when SndEnabled is false; the streams below are not.
    SndService();
    if (!SndEnabled()) return;
    _NSndStreamProcessStream(_NSndStream_Info.pSoundStream);
    for (PhysicalSoundStreamC* p : _NSndStreamPlayerStream)
        _NSndStreamProcessStream(p);
}

void NSndLoadYorpBank(NSndYorpBankE bank, s32 iResID) {
    if (!_soundInfo.bInitialized || bank < 0 || bank >= NSND_YORP_BANK_MAX) return;
    _soundInfo.YorpBank[bank] = SoundFileOpen("event bank", iResID)
                                    ? SndYorpLoadBank(_soundInfo.resFile, iResID, _NSndYorpHeaps[bank])
                                    : nullptr;
    // The ID is kept only for a bank that loaded, so it is -1 exactly when the pointer is null.
    _soundInfo.iYorpBankResID[bank] = _soundInfo.YorpBank[bank] ? iResID : -1;
}

void NSndUnloadYorpBank(NSndYorpBankE bank) {
    NSndInfoT& si = _soundInfo;
    if (!si.bInitialized || bank < 0 || bank >= NSND_YORP_BANK_MAX || !si.YorpBank[bank]) return;
    SndYorpUnloadBank(si.YorpBank[bank]);
    // Needs the ID stored at load time, so the ID is reset after this call.
    ResUnLoad(si.resFile, si.iYorpBankResID[bank]);
    si.YorpBank[bank] = nullptr;
    si.iYorpBankResID[bank] = -1;
}

s32 NSndPlayMenuFX(u16 PatchNum) {
    if (!_soundInfo.bInitialized) return -1;
    SNDPLAYOPTS opts;
    SndFillPatchOpts(&opts);
    opts.vol = _soundInfo.iSettingsVolume[NSND_SETTINGS_MENUFX];
    // Menu effects come from the resident bank that LoadResident loads from resource 5.
    SndBankInfo_t* bank = _NSndPatchBanks[NSND_PATCH_BANK_QUELLMOOR1].mpBank;
    if (!bank || !SndIsBankLoaded(bank)) return -1;
    SndAcquireLock();
    const s32 h = SndPlayPatch(bank, PatchNum, &opts);
    SndReleaseLock();
    return h;
}

// Moves c towards t by at most s on a circle of 65536 steps, going through the wrap when that way
// is shorter, and never overshoots t.
u16 NSndRampAzimuth(u16 c, u16 t, u16 s) {
    const s32 d = s32(c) - s32(t);
    // Upwards through the wrap: c 65000, t 500, s 1000 gives min(66036, 66000), which wraps to
    // 464; the next call stops at 500.
    if (d > 32767) return u16(std::min(s32(t) + 65536, s32(c) + s32(s)) % 65536);
    if (d >= 0) return u16(std::max(s32(t), s32(c) - s32(s)));
    if (d >= -32766) return u16(std::min(s32(t), s32(c) + s32(s)));
    // Downwards through the wrap: c 500, t 65000, s 1000 gives max(-536, -500), and adding 65536
    // makes it 65036.
    return u16((std::max(s32(t) - 65536, s32(c) - s32(s)) + 65536) % 65536);
}

// A failed statement keeps the volumes and the mode; columns are held to
// 0-99 and a mode outside 0-2 is stereo.
void NSndRefreshSettings(void) {
    NSndInfoT& si = _soundInfo;
    s8 master = 0, ingameMode = 0, fx = 0, crew = 0, engine = 0, music = 0, speech = 0;
    s32 mode = NSND_MODE_STEREO;
    // The output pointers must follow the order of the columns. The mode alone is an s32 and has
    // its own marker byte; the others are s8.
    const VDbErrorE err = VDbCompilePerformOp(
        nullptr,
        "select 'LOVM' into \x80 and 'MOCS' into \x80 and 'VFSS' into \x80 and 'VOCS' into \x80 and 'VGNS' "
        "into \x80 and 'VUMS' into \x80 and 'NHCS' into \x82 and 'VPSF' into \x80 from 'DNSC'\n",
        &master, &ingameMode, &fx, &crew, &engine, &music, &mode, &speech);
    if (err == VDB_ERROR_NONE) {
        // One column can drive several settings: master fills three entries, music and fx two
        // each.
        const s8 column[NSND_SETTINGS_FMV] = {master, fx,     music,  music,  crew,
                                              master, speech, master, engine, fx};
        for (s32 i = 0; i < NSND_SETTINGS_FMV; i++) {
            const s32 c = column[i] < 0 ? 0 : column[i] > 99 ? 99 : column[i];
            // Scales 0-99 to the setting's ceiling and truncates: 50 with a ceiling of 96 gives
            // 48, and 99 gives 96.
            si.iSettingsVolume[i] = s32(f32(c) / 99.0f * f32(_NSndMaxVolumes[i]));
        }
        const NSndModeE newMode =
            mode >= NSND_MODE_MONO && mode <= NSND_MODE_SURROUND ? NSndModeE(mode) : NSND_MODE_STEREO;
        // StartMinimal sets the channel mode ahead of SndInit, so a new mode means a full restart.
        // Whether music plays has to be read before MusicShutdown.
        if (newMode != si.soundMode && si.bInitialized) {
            const bool wasPlaying = MusicIsPlaying();
            MusicShutdown();
            if (SndEnabled()) UnloadResident();
            NSndStreamShutdown();
            LLNSndShutdown();
            SndShutdown();
            StreamShutdown();
            StartMinimal(newMode);
            NSndStreamInit();
            // Only the resident set comes back; other patch banks and event banks stay empty until
            // they are loaded again.
            if (SndEnabled()) LoadResident();
            MusicInit();
            _Music_Info.eMusicState = MUSIC_STATE_STOPPED;
            if (wasPlaying && (MusicShouldPlayNow() || PlaylistMgrIsJukeboxMode())) MusicPlay();
        }
        // Also covers the case where sound is not initialized: the mode is recorded without a
        // restart.
        si.soundMode = newMode;
    }
    // Runs after a restart, so the new library gets the master volume, and after a failed read,
    // with the volumes kept from before.
    SndSetMasterVol(si.iSettingsVolume[NSND_SETTINGS_MASTER]);
    MusicRefreshSettings();
    NSndGameRefreshSettings();
    PhysicalSoundStreamC* s = _NSndStream_Info.pSoundStream;
    if (SndEnabled() && _NSndStream_Info.iCurSettingsResource != -1 && !_NSndStream_Info.bStreamLocked && s) {
        // A running audio settings stream fades to the new master volume over 250 ms.
        SndStreamAutoVol(s->m_pStream, kFadeMs, si.iSettingsVolume[NSND_SETTINGS_MASTER]);
        s->m_eStreamType = NSND_STREAMLOGICAL_AUDIO_SETTINGS;
    }
}

// Drivers without an audio file are skipped; a driver in two rows keeps the
// bank of its first.
void NSndDriverVoiceoversInit(void) {
    // Frees the banks of an earlier call, so this can be called again to rebuild the set. If the
    // query then fails, no driver has a bank.
    NSndDriverVoiceoversShutdown();
    VDbExprCursor_t cursor = {};
    if (VDbCompilePerformOp(
            nullptr,
            "declare \x8a cursor for select 'PMRC'.'DIRD' and 'PMRC'.'DILP' from 'PMRC' where "
            "'PMRC'.'DILP' != \x82\n",
            &cursor, -2) != VDB_ERROR_NONE)
        return;
    for (;;) {
        // The presets matter: a driver left at -1 fails the range check below.
        s32 driver = -1, player = -2;
        // Any result but success ends the loop, the end of the rows as well as an error.
        if (VDbCompilePerformOp(nullptr,
                                "fetch from \x8a 'PMRC'.'DIRD' into \x82 and 'PMRC'.'DILP' into \x82\n",
                                &cursor, &driver, &player) != VDB_ERROR_NONE)
            break;
        if (driver < 0 || driver >= NSND_NUM_DRIVER_FILES || !s_DriverAudioFiles[driver] ||
            s_DriverVoiceoverBanks[driver])
            continue;
        NSndPatchBank* b = new NSndPatchBank;
        b->mHeap = NSND_HEAP_BANK_DRIVER_VOICEOVER;
        // A failed load still leaves an entry, with a null mpBank, so users of the entry must
        // check that too.
        b->mpBank = SndLoadBank(s_DriverAudioFiles[driver], 0, b->mHeap);
        s_DriverVoiceoverBanks[driver] = b;
    }
    VDbSQLDestroyCursor(&cursor);
}

// Pointers handed out by NSndGetDriverVoiceoverBank are dead after this, and so after
// NSndDriverVoiceoversInit, which calls it.
void NSndDriverVoiceoversShutdown(void) {
    for (NSndPatchBank*& b : s_DriverVoiceoverBanks) {
        if (!b) continue;
        if (b->mpBank && SndIsBankLoaded(b->mpBank)) SndUnloadBank(b->mpBank);
        delete b;
        b = nullptr;
    }
}

// Null for an ID out of range or a driver without a bank. The caller must not delete the result.
NSndPatchBank* NSndGetDriverVoiceoverBank(s32 driverId) {
    return driverId >= 0 && driverId < NSND_NUM_DRIVER_FILES ? s_DriverVoiceoverBanks[driverId] : nullptr;
}

// The file stays open until NSndShutdown, which closes it; callers only borrow it.
void* NSndGetDriverAudioFile(s32 driverId) {
    return driverId >= 0 && driverId < NSND_NUM_DRIVER_FILES ? s_DriverAudioFiles[driverId] : nullptr;
}
