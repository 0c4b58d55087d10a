// Music and playlists: the per-frame state machine, the song controls, the
// settings and the playlist manager's rebuild and shuffle.
#include "sound/music.h"

#include "Mem.h"
#include "Sound.h"
#include "V3DbStmt.h"
#include "input/ControllerCheck.h"
#include "interface/ZoSonx.h"
#include "interface/flash.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"
#include "race/racestate.h"
#include "sound/nsndgame.h"
#include "sound/nsndstream.h"

#include <cstring>

// State shared by the functions below. pPlaylist and pPlayOrder point into the playlist manager's
// buffers and are not owned here; CurrentSong is a copy, so it outlives a rebuild of the list.
MusicInfoT _Music_Info;
// How far a stop moves through the play order: 1 as a rule, 0 while a newly queued song is not
// playing yet, so that a stop in that gap does not skip it.
u32 _Music_uStopNextSongOffset = 1;
u8 _Music_bStartedNewSong;
// A song has just ended with music on: the next one follows it.
static bool s_bNextSong = false;
// Set to 30 by MusicEndLoad and counted down by MusicProcess; a demo race holds its music back
// until it reaches 0.
s32 _Music_iDoneLoadingCountdown;
u8 _bMusic_ColdBootFinished;

namespace {

// Owns the two buffers. pPlayOrder is a permutation of the indexes 0 to iNumSongsInPlaylist - 1
// into pPlaylist, so the shuffle moves numbers and not entries.
struct PlaylistMgrDef_t {
    s32 iNumSongsInPlaylist;
    PlaylistEntry_t* pPlaylist;
    s32* pPlayOrder;
    u8 bJukeboxMode;
    u8 bGameModeSpecific;
    u32 uJukeboxLastSoundtrackID;
    u32 uJukeboxLastSongID;
    u8 bJukeboxLastPlatSpec;
};
PlaylistMgrDef_t _PlaylistMgr_Def;
u8 _PlaylistMgr_bInit;

// Table references as statements write them, first character high.
constexpr u32 kPlaylistTable = 0x414C504D, kSongTable = 0x4E4F534D, kSoundtrackTable = 0x4B54534D;
constexpr s32 kFadeMs = 250;

PhysicalSoundStreamC* MusicStream() {
    return _NSndStream_Info.pSoundStream;
}

bool StreamUsedByMusic() {
    PhysicalSoundStreamC* s = MusicStream();
    return s && s->m_eStreamType == NSND_STREAMLOGICAL_MUSIC;
}

bool SongIsGameSpecific() {
    return _Music_Info.CurrentSong.bSongIsGameSpecific;
}

void SelectCurrent() {
    // The lookup takes two steps: with play order 2, 0, 1 position 0 selects entry 2. With an
    // empty list the song chosen earlier stays.
    MusicInfoT& m = _Music_Info;
    if (m.iNumSongsInPlaylist <= 0) return;
    m.CurrentSong = m.pPlaylist[m.pPlayOrder[m.iCurrentSong]];
    m.iResID = m.CurrentSong.iResID;
}

// The play-order position of the song with resource 1 (0 when none).
s32 FirstSongPosition() {
    const MusicInfoT& m = _Music_Info;
    for (s32 i = 0; i < m.iNumSongsInPlaylist; i++)
        if (m.pPlaylist[m.pPlayOrder[i]].iResID == 1) return i;
    return 0;
}

// A column-wide text cut to the entry's 50 characters.
void CopyName(char* dst, const char* column) {
    const size_t n = strnlen(column, MUSIC_NAME_CHARS);
    std::memcpy(dst, column, n);
    dst[n] = 0;
}

// Rebuilds the list in place from the database and shuffles the play order. Pointers to the
// buffers stay valid, but the entries and their count change, so a holder of a copied count or
// position has to refresh it, as MusicRefreshSettings does.
void _PlaylistMgrDBRefresh() {
    PlaylistMgrDef_t& d = _PlaylistMgr_Def;
    d.iNumSongsInPlaylist = 0;
    VDbExprCursor_t cursor = {};
    VDbErrorE err;
    if (flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
        s32 track = 1;
        VDbCompilePerformOp(nullptr, "select 'DIRT' into \x82 from 'FNIG'\n", &track);
        err = VDbCompilePerformOp(
            nullptr,
            "declare \x8a cursor for select 'DISM' and 'IKSM' and 'PSGM' and 'XKSM' from \x8c "
            "where 'UMTR' = \x82\n",
            &cursor, kPlaylistTable, track);
    } else {
        err = VDbCompilePerformOp(
            nullptr, "declare \x8a cursor for select 'DISM' and 'IKSM' and 'PSGM' and 'XKSM' from \x8c\n",
            &cursor, kPlaylistTable);
    }
    // The cap matches the size of both buffers from MusicInit. A failed declare skips the loop and
    // leaves an empty list.
    while (err == VDB_ERROR_NONE && d.iNumSongsInPlaylist < MUSIC_MAX_SONGS) {
        u32 song = 0, soundtrack = 0, index = 0;
        s32 specific = 0;
        const VDbErrorE f = VDbCompilePerformOp(nullptr,
                                                "fetch from \x8a 'DISM' into \x85 and 'IKSM' into \x85 and "
                                                "'PSGM' into \x82 and 'XKSM' into \x85\n",
                                                &cursor, &song, &soundtrack, &specific, &index);
        if (f != VDB_ERROR_NONE) break;
        const s32 i = d.iNumSongsInPlaylist++;
        PlaylistEntry_t& e = d.pPlaylist[i];
        std::memset(&e, 0, sizeof(e));
        d.pPlayOrder[i] = i;
        e.uSongID = song;
        e.uSoundtrackID = soundtrack;
        e.uSongIndex = index;
        e.bSongIsGameSpecific = specific == 1;
        e.iResID = -1;
        if (!e.bSongIsGameSpecific) continue;
        char text[256] = {}, artist[256] = {};
        VDbCompilePerformOp(nullptr, "select 'NKSM' into \x88 from \x8c where 'IKSM' = \x85\n", text,
                            kSoundtrackTable, soundtrack);
        CopyName(e.strSoundtrackName, text);
        // The buffer still holds the soundtrack name, which must not pass for a song name if the
        // next query finds nothing.
        text[0] = 0;
        VDbCompilePerformOp(
            nullptr,
            "select 'NOSM' into \x88 and 'ITRA' into \x88 and 'DIRM' into \x82 from \x8c where 'DISM' "
            "= \x85 and 'IKSM' = \x85\n",
            text, artist, &e.iResID, kSongTable, song, soundtrack);
        CopyName(e.strSongName, text);
        CopyName(e.strArtistName, artist);
    }
    VDbSQLDestroyCursor(&cursor);
    // Shuffles from the last position down, swapping each with a randomly drawn one. Lists of 0 or
    // 1 songs skip the loop.
    for (s32 i = d.iNumSongsInPlaylist - 1; i >= 1; i--) {
        const s32 j = s32(SoundRand32(i));
        const s32 t = d.pPlayOrder[i];
        d.pPlayOrder[i] = d.pPlayOrder[j];
        d.pPlayOrder[j] = t;
    }
}

void Advance() {
    MusicInfoT& m = _Music_Info;
    const s32 n = m.iNumSongsInPlaylist;
    if (n <= 0) return; // no songs: nothing to move to
    // Songs the game does not stream itself are passed over.
    u32 step = _Music_uStopNextSongOffset;
    // The first try uses the stored offset, later ones move by 1. With 4 songs and position 3, an
    // offset of 1 wraps to 0, while an offset of 0 tries position 3 itself first. The count of
    // tries ends the search when no song qualifies.
    for (s32 tries = 0; tries < n; tries++, step = 1) {
        m.iCurrentSong = s32((u32(m.iCurrentSong) + step) % u32(n));
        if (m.pPlaylist[m.pPlayOrder[m.iCurrentSong]].bSongIsGameSpecific) break;
    }
    SelectCurrent();
}

bool JukeboxOn() {
    return _PlaylistMgr_Def.bJukeboxMode;
}

} // namespace

// ---------------------------------------------------------------- conditions

bool MusicMayPlay(void) {
    // Tests whether music is possible at all; a volume setting of 0 counts as music off. Whether
    // the present stage wants music is left to MusicShouldPlayNow.
    const MusicInfoT& m = _Music_Info;
    return SndIsActive() && SndEnabled() && m.bInitialized && m.uUnscaledVolume != 0 && m.bExternalEnabled &&
           m.eMusicState != MUSIC_STATE_COLDBOOT_WAIT && m.iNumSongsInPlaylist > 0 &&
           m.bMusicShouldBePlaying && _bMusic_ColdBootFinished && FlashIsStarted();
}

bool MusicShouldPlayNow(void) {
    if (!MusicMayPlay()) return false;
    const MusicInfoT& m = _Music_Info;
    if (flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
        if (RSRaceTypeIsDemo()) return _Music_iDoneLoadingCountdown == 0 && m.bIngameMusic;
        const s32 stage = flowManager.GetActiveStage(FLOW_GROUP_RACE);
        if (stage == FLOW_STAGE_RACE_RACEWEEKEND || stage == FLOW_STAGE_RACE_TRANSITIONTORACE) return false;
        const RSRaceStageE rs = RSGetRaceStageNotInline();
        if (rs == RS_STAGE_PRERACE) return false;
        // Music that is on stays on, from one song to the next.
        if (rs == RS_STAGE_INVALID) return MusicIsPlaying() || s_bNextSong;
        return m.bIngameMusic;
    }
    switch (flowManager.GetActiveStage(FLOW_GROUP_INTERFACE)) {
    case FLOW_STAGE_INTERFACE_FRONTEND:
        return true;
    case FLOW_STAGE_INTERFACE_RACEWEEKEND:
        return flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE);
    case FLOW_STAGE_INTERFACE_MAINLOADINGINIT:
    case FLOW_STAGE_INTERFACE_MAINLOADING:
    case FLOW_STAGE_INTERFACE_LOADINGINGAME:
    case FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT:
    case FLOW_STAGE_INTERFACE_LOADINGFRONTEND:
        return false;
    default:
        return true;
    }
}

bool MusicIsPlaying(void) {
    if (!_Music_Info.bInitialized) return false;
    // There is no stream to ask about songs the game does not play itself, so they count as
    // playing whenever music is initialised.
    if (!SongIsGameSpecific()) return true;
    PhysicalSoundStreamC* s = MusicStream();
    if (!s || (s->m_eStreamType != NSND_STREAMLOGICAL_MUSIC && s->m_eStreamType != NSND_STREAMLOGICAL_ALL))
        return false;
    // A stream of the right type with nothing outstanding has run out, which is how MusicProcess
    // learns that a song has ended.
    return NSndStreamOutstanding(s) > 0;
}

// ---------------------------------------------------------------- start and stop

u8 MusicInit(void) {
    MusicInfoT& m = _Music_Info;
    // MusicRefreshSettings returns at once while this is 0, so it is set before that call.
    m.bInitialized = 1;
    m.bExternalEnabled = 1;
    m.bMusicShouldBePlaying = 1;
    m.uVolume = 0;
    m.uUnscaledVolume = 0;
    m.bInLoadingScreen = m.bStartedLoading = m.bAlmostDoneWithLoading = 0;
    m.eMusicState = MUSIC_STATE_STOPPED;
    // Makes MusicIsPlaying look at the stream; with 0 it would report music as playing before a
    // song has been chosen.
    m.CurrentSong.bSongIsGameSpecific = 1;
    PlaylistMgrDef_t& d = _PlaylistMgr_Def;
    d.pPlaylist = static_cast<PlaylistEntry_t*>(MemAllocMem(MUSIC_MAX_SONGS * sizeof(PlaylistEntry_t), 0, 0));
    d.pPlayOrder = static_cast<s32*>(MemAllocMem(MUSIC_MAX_SONGS * sizeof(s32), 0, 0));
    d.iNumSongsInPlaylist = 0;
    d.bJukeboxMode = 0;
    d.bGameModeSpecific = 0;
    d.uJukeboxLastSoundtrackID = d.uJukeboxLastSongID = u32(-1);
    d.bJukeboxLastPlatSpec = 0;
    _PlaylistMgr_bInit = d.pPlaylist && d.pPlayOrder;
    if (!_PlaylistMgr_bInit) {
        MusicShutdown();
        return 0;
    }
    MusicRefreshSettings();
    return 1;
}

u8 MusicShutdown(void) {
    PlaylistMgrDef_t& d = _PlaylistMgr_Def;
    if (d.pPlaylist) MemFree(d.pPlaylist);
    if (d.pPlayOrder) MemFree(d.pPlayOrder);
    d.pPlaylist = nullptr;
    d.pPlayOrder = nullptr;
    d.iNumSongsInPlaylist = 0;
    _PlaylistMgr_bInit = 0;
    _Music_Info.bInitialized = 0;
    _Music_Info.iNumSongsInPlaylist = 0;
    _Music_Info.pPlaylist = nullptr;
    _Music_Info.pPlayOrder = nullptr;
    return 1;
}

// ---------------------------------------------------------------- frame

void MusicProcess(void) {
    // First starts a fade if what is heard differs from what the stage wants, then acts on the
    // state. The switch reads the state after the fade has set it, so a request left by other code
    // gives way to a fade begun in the same call.
    MusicInfoT& m = _Music_Info;
    if (!MusicMayPlay()) return;
    if (_Music_iDoneLoadingCountdown > 0) _Music_iDoneLoadingCountdown--;
    const bool should = MusicShouldPlayNow(), playing = MusicIsPlaying();
    // PLAYING with nothing heard is left out of the fade-in: that is a song that has ended, and
    // the switch below moves on to the next one. In jukebox mode this step does not fade music
    // out.
    if (!should && playing && m.eMusicState != MUSIC_STATE_FADING_OUT && !JukeboxOn())
        MusicFadeOut(kFadeMs);
    else if (should && !playing && m.eMusicState != MUSIC_STATE_PLAYING &&
             NSndStreamEnabled(NSND_STREAMLOGICAL_MUSIC))
        MusicFadeIn(kFadeMs);
    switch (m.eMusicState) {
    case MUSIC_STATE_PLAYING:
        if (!MusicIsPlaying()) {
            // MusicPlay asks MusicShouldPlayNow, which in RS_STAGE_INVALID accepts running music
            // or this flag. The old song has ended, so without the flag the next one would not
            // start there.
            s_bNextSong = true;
            MusicStop();
            MusicPlay();
            s_bNextSong = false;
            _Music_bStartedNewSong = 1;
        }
        break;
    case MUSIC_STATE_FADING_OUT:
        // The fade runs in the stream; volume 0 is the sign that it is over.
        if (SongIsGameSpecific() && NSndStreamGetVol(NSND_STREAMLOGICAL_MUSIC) == 0) MusicStop();
        break;
    case MUSIC_STATE_REQUEST_STOP:
        MusicStop();
        break;
    case MUSIC_STATE_REQUEST_PAUSE:
        MusicPause();
        break;
    case MUSIC_STATE_REQUEST_PLAY:
        MusicPlay();
        break;
    case MUSIC_STATE_REQUEST_FADE_IN:
        // MusicFadeIn does nothing while music plays, hence the stop. It leaves the state at
        // STOPPED, so MusicFadeIn does not stop again and skip a second song.
        MusicStop();
        MusicFadeIn(kFadeMs);
        break;
    case MUSIC_STATE_REQUEST_FADE_OUT:
        MusicFadeOut(kFadeMs);
        break;
    default:
        break;
    }
    if (_Music_bStartedNewSong) {
        if (!MusicIsPlaying()) {
            _Music_uStopNextSongOffset = 0;
        } else {
            _Music_uStopNextSongOffset = 1;
            _Music_bStartedNewSong = 0;
        }
    }
}

// Stopping also selects the next song, so a later play starts that one. The stream is purged when
// music holds it, not when another sound does.
void MusicStop(void) {
    MusicInfoT& m = _Music_Info;
    if (m.eMusicState == MUSIC_STATE_COLDBOOT_WAIT) return;
    if (MusicIsPlaying() && SongIsGameSpecific() && StreamUsedByMusic()) MusicStream()->Purge();
    Advance();
    m.eMusicState = MUSIC_STATE_STOPPED;
}

void MusicPlay(void) {
    MusicInfoT& m = _Music_Info;
    if (!MusicShouldPlayNow() && !JukeboxOn()) return;
    // Called in another state, such as a request or a pause, this stops first and so moves through
    // the play order before it queues a song.
    if (m.eMusicState != MUSIC_STATE_STOPPED && m.eMusicState != MUSIC_STATE_COLDBOOT_WAIT) MusicStop();
    if (SongIsGameSpecific()) {
        NSndStreamQueueFile(NSND_STREAMLOGICAL_MUSIC, m.iResID, 0);
        if (MusicStream()) {
            SndStreamSetVol(MusicStream()->m_pStream, m.uVolume);
            MusicStream()->m_eStreamType = NSND_STREAMLOGICAL_MUSIC;
        }
    }
    m.eMusicState = MUSIC_STATE_PLAYING;
    HandlePendingControllerPullMusicResume();
}

// Holds the stream with a pitch multiplier of 0 and does not purge it; MusicResume sets 4096 to
// let the same song run on.
void MusicPause(void) {
    MusicInfoT& m = _Music_Info;
    if (!MusicMayPlay()) return;
    if (SongIsGameSpecific() && StreamUsedByMusic()) {
        SndStreamSetPitchMult(MusicStream()->m_pStream, 0);
        MusicStream()->m_eStreamState = NSND_STREAM_STATE_PAUSED;
    }
    m.eMusicState = MUSIC_STATE_PAUSED;
}

void MusicResume(void) {
    MusicInfoT& m = _Music_Info;
    if (!MusicMayPlay()) return;
    if (SongIsGameSpecific() && StreamUsedByMusic()) {
        SndStreamSetPitchMult(MusicStream()->m_pStream, 4096);
        MusicStream()->m_eStreamState = NSND_STREAM_STATE_PLAYING;
    }
    m.eMusicState = MUSIC_STATE_PLAYING;
}

// The fade stands: the play step does not set the volume over it.
void MusicFadeIn(s32 iMilliseconds) {
    MusicInfoT& m = _Music_Info;
    if (!MusicShouldPlayNow() || MusicIsPlaying()) return;
    if (m.eMusicState != MUSIC_STATE_STOPPED && m.eMusicState != MUSIC_STATE_COLDBOOT_WAIT) MusicStop();
    if (SongIsGameSpecific()) {
        NSndStreamQueueFile(NSND_STREAMLOGICAL_MUSIC, m.iResID, 0);
        if (PhysicalSoundStreamC* s = MusicStream()) {
            // Silent first, then a ramp to uVolume; otherwise the song would start at whatever
            // volume the stream had.
            SndStreamSetVol(s->m_pStream, 0);
            SndStreamAutoVol(s->m_pStream, iMilliseconds, m.uVolume);
            s->m_eStreamType = NSND_STREAMLOGICAL_MUSIC;
        }
    }
    m.eMusicState = MUSIC_STATE_PLAYING;
    HandlePendingControllerPullMusicResume();
}

// Starts the fade and returns. A song the game streams goes on until MusicProcess sees volume 0
// and stops it, which also selects the next one.
void MusicFadeOut(s32 iMilliseconds) {
    MusicInfoT& m = _Music_Info;
    if (!MusicIsPlaying()) return;
    if (SongIsGameSpecific() && MusicStream()) {
        SndStreamAutoVol(MusicStream()->m_pStream, iMilliseconds, 0);
        MusicStream()->m_eStreamState = NSND_STREAM_STATE_FADING_OUT;
    }
    m.eMusicState = MUSIC_STATE_FADING_OUT;
    if (ZoSonxIsEnabled()) ZoSonxHide();
}

void MusicFastForward(void) {
    // The stop does the advancing; the play then finds STOPPED and does not advance again.
    MusicStop();
    MusicPlay();
}

// The song before the one playing (before the one about to begin when it
// has not begun yet: the stop then does not move): the stop's advance
// undone and one more step back. Songs the game does not stream itself are
// passed over, as on the way forward, or the player would rest on one that
// never plays.
void MusicRewind(void) {
    MusicInfoT& m = _Music_Info;
    // Read before the stop moves the position. Stepping back wraps: from 0 with 5 songs, (0 + 5 -
    // 1) % 5 gives 4.
    const s32 from = m.iCurrentSong;
    const s32 steps = _Music_uStopNextSongOffset ? 1 : 2;
    MusicStop();
    const s32 n = m.iNumSongsInPlaylist;
    if (n > 0) {
        m.iCurrentSong = from >= 0 && from < n ? from : 0;
        for (s32 step = 0; step < steps; step++)
            for (s32 tries = 0; tries < n; tries++) {
                m.iCurrentSong = (m.iCurrentSong + n - 1) % n;
                if (m.pPlaylist[m.pPlayOrder[m.iCurrentSong]].bSongIsGameSpecific) break;
            }
        SelectCurrent();
    }
    MusicPlay();
}

// ---------------------------------------------------------------- settings

void MusicRefreshSettings(void) {
    // Reads the settings, applies the volume to running music and rebuilds the playlist, keeping a
    // song that still plays and is still listed. Does nothing before MusicInit.
    MusicInfoT& m = _Music_Info;
    if (!m.bInitialized) return;
    u8 volume = m.uUnscaledVolume;
    s8 mode = 0;
    s32 unused = 0;
    VDbCompilePerformOp(nullptr,
                        "select 'VUMS' into \x83 and 'MOCS' into \x80 and 'KTCM' into \x82 from 'DNSC'\n",
                        &volume, &mode, &unused);
    // This is the stored setting, which MusicMayPlay tests for 0; the streams get uVolume instead.
    // It has to be set before MusicShouldPlayNow is asked below.
    m.uUnscaledVolume = volume > 99 ? 99 : volume;
    m.bIngameMusic = flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE) ? 1 : mode == 2;
    m.uVolume = u8(
        _soundInfo.iSettingsVolume[flowManager.IsGroupStarted(FLOW_GROUP_RACE) ? NSND_SETTINGS_MUSIC_INGAME
                                                                               : NSND_SETTINGS_MUSIC_MENU]);
    const bool playing = MusicIsPlaying();
    if (playing) {
        if (!MusicShouldPlayNow()) {
            if (m.eMusicState != MUSIC_STATE_COLDBOOT_WAIT) MusicStop();
        } else if (MusicStream()) {
            SndAcquireLock();
            SndStreamAutoVol(MusicStream()->m_pStream, kFadeMs, m.uVolume);
            SndReleaseLock();
            MusicStream()->m_eStreamType = NSND_STREAMLOGICAL_MUSIC;
        }
    }
    const bool stillPlaying = MusicIsPlaying();
    const PlaylistEntry_t kept = m.CurrentSong;
    PlaylistMgrGetCurrentPlaylist(true);
    m.iNumSongsInPlaylist = _PlaylistMgr_Def.iNumSongsInPlaylist;
    m.pPlaylist = _PlaylistMgr_Def.pPlaylist;
    m.pPlayOrder = _PlaylistMgr_Def.pPlayOrder;
    s32 found = -1;
    // The rebuild reshuffles, so the running song is looked up by soundtrack, song and kind to
    // find its new position.
    if (stillPlaying)
        for (s32 i = 0; i < m.iNumSongsInPlaylist && found < 0; i++) {
            const PlaylistEntry_t& e = m.pPlaylist[m.pPlayOrder[i]];
            if (e.uSoundtrackID == kept.uSoundtrackID && e.uSongID == kept.uSongID &&
                e.bSongIsGameSpecific == kept.bSongIsGameSpecific)
                found = i;
        }
    if (found >= 0) {
        m.iCurrentSong = found;
    } else {
        // The song is gone from the list. The stop comes before the position is set, because it
        // advances the position itself.
        if (stillPlaying) MusicStop();
        m.iCurrentSong = FirstSongPosition();
    }
    SelectCurrent();
}

void MusicEnable(bool enable) {
    _Music_Info.bExternalEnabled = enable;
}

// Opens a gate in MusicMayPlay that starts closed, so no music begins before the first call made
// outside the cold boot wait.
void MusicOnLoadingScreen(void) {
    if (_Music_Info.eMusicState != MUSIC_STATE_COLDBOOT_WAIT) _bMusic_ColdBootFinished = 1;
}

void MusicEndLoad(void) {
    _Music_iDoneLoadingCountdown = 30;
    _Music_Info.bInLoadingScreen = 0;
}

// The entries stand in the order read from the database; the play order is separate. A refresh
// overwrites them, so pointers taken earlier may show other songs. Null when the manager has no
// buffers.
PlaylistEntry_t* PlaylistMgrGetCurrentPlaylist(bool refresh) {
    if (!_PlaylistMgr_bInit) return nullptr;
    if (refresh) _PlaylistMgrDBRefresh();
    return _PlaylistMgr_Def.pPlaylist;
}

bool PlaylistMgrIsJukeboxMode(void) {
    return _PlaylistMgr_Def.bJukeboxMode;
}
