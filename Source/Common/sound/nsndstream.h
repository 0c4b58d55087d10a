// Game sound streams: ten logical streams named by what they play, mapped
// onto one shared physical stream and one stream per player channel.
#pragma once

#include "types.h"

struct SndStreamInfo_t;

enum NSndStreamLogicalE : s32 {
    NSND_STREAMLOGICAL_INVALID = -1,
    NSND_STREAMLOGICAL_MUSIC = 0,
    NSND_STREAMLOGICAL_SPOTTER_CREWCHIEF = 1,
    NSND_STREAMLOGICAL_COMMENTATOR = 2,
    NSND_STREAMLOGICAL_AUDIO_SETTINGS = 3,
    NSND_STREAMLOGICAL_CHALLENGE = 4,
    NSND_STREAMLOGICAL_PREPOSTRACE = 5,
    NSND_STREAMLOGICAL_PHONE = 6,
    NSND_STREAMLOGICAL_SERIES_THEME = 7,
    NSND_STREAMLOGICAL_WHITE_KNUCKLE = 8,
    NSND_STREAMLOGICAL_INSTANT_REWIND = 9,
    NSND_STREAMLOGICAL_MAX = 10,
    NSND_STREAMLOGICAL_ALL = 11,
};

enum NSndStreamStateE : s32 {
    NSND_STREAM_STATE_INVALID = -1,
    NSND_STREAM_STATE_STOPPED = 0,
    NSND_STREAM_STATE_PAUSED = 1,
    NSND_STREAM_STATE_PLAYING = 2,
    NSND_STREAM_STATE_FADING_IN = 3,
    NSND_STREAM_STATE_FADING_OUT = 4,
};

constexpr u32 NSND_STREAM_BIG_BUF_SIZE = 256000;
constexpr u32 NSND_STREAM_SMALL_BUF_SIZE = 65536;
constexpr s32 NSND_STREAM_MAX_REQUESTS = 10;
constexpr s32 NSND_STREAM_MAX_CHUNKS = 100;
constexpr s32 NSND_NUM_PLAYER_STREAMS = 4;

class PhysicalSoundStreamC {
  public:
    // Purges the stream; it becomes free and stopped.
    void Purge();

    SndStreamInfo_t* m_pStream = nullptr;
    NSndStreamLogicalE m_eStreamType = NSND_STREAMLOGICAL_INVALID;
    NSndStreamStateE m_eStreamState = NSND_STREAM_STATE_INVALID;
    void* m_lastResFile = nullptr;
    u32 m_lastResID = u32(-1);
    bool m_shouldLoop = false;
    s32 m_iDamagedSeen = 0; // the stream's damaged requests already named
};

struct NSndStreamInfoT {
    PhysicalSoundStreamC* pSoundStream;
    void* MusicFile;
    void* SpeechFile;
    void* MiscFile;
    s32 iCurSettingsResource;
    u8 bStreamLocked;
    u8 bOpenedMusicFile;
    u8 bOpenedMiscFile;
    u8 bInitialized;
};
extern NSndStreamInfoT _NSndStream_Info;
extern PhysicalSoundStreamC* _NSndStreamPlayerStream[NSND_NUM_PLAYER_STREAMS];

void NSndStreamInit(void);
void NSndStreamShutdown(void);
s32 NSndStreamQueueFile(NSndStreamLogicalE eStreamType, s32 iResID, u32 uOffset);
s32 NSndStreamGetVol(NSndStreamLogicalE eStreamType);
bool NSndStreamEnabled(NSndStreamLogicalE eStreamType);
PhysicalSoundStreamC* NSndStreamGetPlayerStream(s32 channel);
// The physical stream a logical stream plays on, or null.
PhysicalSoundStreamC* NSndStreamGetPhysical(NSndStreamLogicalE eStreamType);
// Outstanding requests of a physical stream, read under the engine lock.
s32 NSndStreamOutstanding(PhysicalSoundStreamC* stream);
void _NSndStreamProcessStream(PhysicalSoundStreamC* stream);
