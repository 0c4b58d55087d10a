// Music: a shuffled playlist of songs from the database, streamed one after
// another on the shared stream from "nmusic.dat", driven by a per-frame
// state machine that decides from the flow whether music should play.
#pragma once

#include "types.h"

enum MusicStateE : s32 {
    MUSIC_STATE_INVALID = -1,
    MUSIC_STATE_COLDBOOT_WAIT = 0,
    MUSIC_STATE_STOPPED = 1,
    MUSIC_STATE_PAUSED = 2,
    MUSIC_STATE_PLAYING = 3,
    MUSIC_STATE_FADING_IN = 4,
    MUSIC_STATE_FADING_OUT = 5,
    MUSIC_STATE_REQUEST_STOP = 6,
    MUSIC_STATE_REQUEST_PAUSE = 7,
    MUSIC_STATE_REQUEST_PLAY = 8,
    MUSIC_STATE_REQUEST_FADE_IN = 9,
    MUSIC_STATE_REQUEST_FADE_OUT = 10,
    MUSIC_STATE_NUM = 11,
};

constexpr s32 MUSIC_MAX_SONGS = 20;
constexpr s32 MUSIC_NAME_CHARS = 50;

struct PlaylistEntry_t {
    s32 iResID;
    u32 uSongID;
    u32 uSoundtrackID;
    u32 uSongIndex;
    u8 bSongIsGameSpecific;
    char strSoundtrackName[MUSIC_NAME_CHARS + 1];
    char strSongName[MUSIC_NAME_CHARS + 1];
    char strArtistName[MUSIC_NAME_CHARS + 1];
};

struct MusicInfoT {
    s32 iResID;
    MusicStateE eMusicState;
    s32 iNumSongsInPlaylist;
    PlaylistEntry_t* pPlaylist;
    s32* pPlayOrder;
    PlaylistEntry_t CurrentSong;
    s32 iCurrentSong;
    u8 bInitialized;
    u8 bExternalEnabled;
    u8 bFadingOut;
    u8 bIngameMusic;
    u8 uVolume;
    u8 uUnscaledVolume;
    u8 bInLoadingScreen;
    u8 bStartedLoading;
    u8 bAlmostDoneWithLoading;
    u8 bMusicShouldBePlaying;
};
extern MusicInfoT _Music_Info;
extern u32 _Music_uStopNextSongOffset;
extern u8 _Music_bStartedNewSong;
extern s32 _Music_iDoneLoadingCountdown;
extern u8 _bMusic_ColdBootFinished;

u8 MusicInit(void);
u8 MusicShutdown(void);
void MusicProcess(void);
bool MusicIsPlaying(void);
void MusicPlay(void);
void MusicStop(void);
void MusicPause(void);
void MusicResume(void);
void MusicFadeIn(s32 iMilliseconds);
void MusicFadeOut(s32 iMilliseconds);
// Skip forward and back in the playlist.
void MusicFastForward(void);
void MusicRewind(void);
void MusicRefreshSettings(void);
// Lets the music state machine play or keeps it quiet.
void MusicEnable(bool enable);
// The music around a loading screen: the bar took over, and the load ended.
void MusicOnLoadingScreen(void);
void MusicEndLoad(void);
// Music may play at all / should play now (the flow, stage and race stage).
bool MusicMayPlay(void);
bool MusicShouldPlayNow(void);
// The current playlist's entries, rebuilt from the database first when asked.
PlaylistEntry_t* PlaylistMgrGetCurrentPlaylist(bool refresh);
bool PlaylistMgrIsJukeboxMode(void);
