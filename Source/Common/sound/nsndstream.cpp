// Game sound streams: the physical streams, their resource files, the volume
// of each logical stream at queue time, looping and the end of faded streams.
#include "sound/nsndstream.h"

#include <cstdio>

#include "Resource.h"
#include "Sound.h"
#include "nflowman/gsflowman.h"
#include "snd.h"
#include "sndstrm.h"
#include "sound/nsndgame.h"

// Plays sounds through one shared physical stream that the logical types take turns using, and
// keeps a set of player streams handed out by channel number. NSndStreamQueueFile finds the shared
// stream, purges it when its type changes, picks volume and file, and queues the resource.
// _NSndStreamProcessStream has to be run repeatedly on a stream: it reports damage, frees the
// stream when nothing is outstanding, ends fades and renews loops. The type and state kept in the
// stream object tell the other methods who is using it. NSndStreamInit must come first.
NSndStreamInfoT _NSndStream_Info;
PhysicalSoundStreamC* _NSndStreamPlayerStream[NSND_NUM_PLAYER_STREAMS];

namespace {

constexpr s32 kDiscDevice = 44;
constexpr s32 kFadeMs = 250;

// The flag records whether the file was still closed, so it must be taken before ResOpenDevice. It
// is set even when the open fails, which is why shutdown tests the pointer too.
void* OpenFile(const char* name, u8* opened) {
    *opened = !ResIsOpen(name);
    return ResOpenDevice(name, kDiscDevice);
}

PhysicalSoundStreamC* NewStream(u32 size) {
    PhysicalSoundStreamC* s = new PhysicalSoundStreamC;
    s->m_pStream = SndCreateStream(size, NSND_STREAM_MAX_REQUESTS, NSND_STREAM_MAX_CHUNKS, NSND_HEAP_STREAM);
    return s;
}

// Taking the pointer by reference lets it be nulled for the caller, so a second call does nothing.
void DeleteStream(PhysicalSoundStreamC*& s) {
    if (!s) return;
    SndDestroyStream(s->m_pStream);
    delete s;
    s = nullptr;
}

// The volume and file a logical stream is queued with.
void VolumeAndFile(NSndStreamLogicalE type, s32 resID, s32* vol, void** file) {
    const NSndInfoT& si = _soundInfo;
    NSndStreamInfoT& st = _NSndStream_Info;
    *file = st.MiscFile;
    // The misc file set above serves the cases that do not choose their own.
    switch (type) {
    // During a race the in-game setting is scaled by its attenuation, so 100 at 0.5 gives 50;
    // otherwise the menu setting counts unscaled.
    case NSND_STREAMLOGICAL_MUSIC:
        *file = st.MusicFile;
        *vol = flowManager.IsGroupStarted(FLOW_GROUP_RACE)
                   ? s32(f32(si.iSettingsVolume[NSND_SETTINGS_MUSIC_INGAME]) *
                         si.fVolumeAttenuation[NSND_SETTINGS_MUSIC_INGAME])
                   : si.iSettingsVolume[NSND_SETTINGS_MUSIC_MENU];
        break;
    case NSND_STREAMLOGICAL_SPOTTER_CREWCHIEF:
        *file = st.SpeechFile;
        *vol = s32(f32(si.iSettingsVolume[NSND_SETTINGS_SPOTTER_CREWCHIEF_SPEECH]) *
                   si.fVolumeAttenuation[NSND_SETTINGS_SPOTTER_CREWCHIEF_SPEECH]);
        break;
    case NSND_STREAMLOGICAL_COMMENTATOR:
        *file = st.SpeechFile;
        *vol = si.iSettingsVolume[NSND_SETTINGS_COMMENTATOR_SPEECH];
        break;
    case NSND_STREAMLOGICAL_AUDIO_SETTINGS:
        *vol = si.iSettingsVolume[NSND_SETTINGS_MASTER];
        // A side effect besides volume and file: the queued resource is remembered here, where
        // NSndStreamInit puts -1.
        st.iCurSettingsResource = resID;
        break;
    case NSND_STREAMLOGICAL_CHALLENGE:
        *vol = si.iSettingsVolume[NSND_SETTINGS_FRONTEND_SPEECH];
        break;
    case NSND_STREAMLOGICAL_PREPOSTRACE:
        *vol = si.iSettingsVolume[NSND_SETTINGS_PREPOSTRACEFX];
        break;
    case NSND_STREAMLOGICAL_PHONE:
        *file = st.SpeechFile;
        *vol = si.iSettingsVolume[NSND_SETTINGS_FRONTEND_SPEECH];
        break;
    case NSND_STREAMLOGICAL_SERIES_THEME:
        *vol = si.iSettingsVolume[NSND_SETTINGS_MUSIC_MENU];
        break;
    case NSND_STREAMLOGICAL_INSTANT_REWIND:
        *vol = si.iSettingsVolume[NSND_SETTINGS_INGAMEFX];
        break;
    default:
        *vol = 0;
        break;
    }
}

// A stream request that ended for damage is named once for its file, with
// what the game does: music goes on to the next song, another sound stops
// where its data does.
void NameDamage(const PhysicalSoundStreamC* s) {
    static const void* s_named[8];
    const void* file = s->m_lastResFile;
    if (!file) return;
    // Slots fill from the front, so reaching an empty one means the file is new. Once eight files
    // are named, damage in a ninth prints nothing.
    for (const void*& n : s_named) {
        if (n == file) return;
        if (n) continue;
        n = file;
        const NSndStreamInfoT& st = _NSndStream_Info;
        if (file == st.MusicFile)
            std::fprintf(stderr, "%s: song %u damaged; the next song plays\n",
                         ResGetFileName(s->m_lastResFile), unsigned(s->m_lastResID));
        else
            std::fprintf(stderr, "%s: sound %u damaged; it stops where its data does\n",
                         ResGetFileName(s->m_lastResFile), unsigned(s->m_lastResID));
        return;
    }
}

} // namespace

// Frees the stream for any type by setting it to INVALID, but keeps the last resource and the loop
// flag. Without a library stream, type and state stay untouched.
void PhysicalSoundStreamC::Purge() {
    if (!m_pStream) return;
    SndPurgeStream(m_pStream);
    m_eStreamType = NSND_STREAMLOGICAL_INVALID;
    m_eStreamState = NSND_STREAM_STATE_STOPPED;
}

void NSndStreamInit(void) {
    NSndStreamInfoT& st = _NSndStream_Info;
    // Reset before the sound test, so with sound off there is no shared stream and queueing
    // returns -1.
    st.pSoundStream = nullptr;
    st.bStreamLocked = 0;
    st.iCurSettingsResource = -1;
    st.bOpenedMusicFile = 0;
    st.bOpenedMiscFile = 0;
    if (!SndEnabled()) return;
    st.MiscFile = OpenFile("nsound.dat", &st.bOpenedMiscFile);
    st.MusicFile = OpenFile("nmusic.dat", &st.bOpenedMusicFile);
    // A missing music file is only reported; the streams are still created for the other sounds.
    if (!st.MusicFile) std::fprintf(stderr, "nmusic.dat: cannot be opened; no music plays\n");
    st.bInitialized = 1;
    st.pSoundStream = NewStream(NSND_STREAM_BIG_BUF_SIZE);
    // Queueing music does not touch the volume, so music stays at 0 until another call raises it.
    SndStreamSetVol(st.pSoundStream->m_pStream, 0);
    for (PhysicalSoundStreamC*& p : _NSndStreamPlayerStream)
        p = NewStream(NSND_STREAM_SMALL_BUF_SIZE);
}

void NSndStreamShutdown(void) {
    NSndStreamInfoT& st = _NSndStream_Info;
    if (!SndEnabled()) return;
    // Streams go before the files, so that none is left reading from a closed one.
    for (PhysicalSoundStreamC*& p : _NSndStreamPlayerStream)
        DeleteStream(p);
    DeleteStream(st.pSoundStream);
    // A file that was already open before NSndStreamInit is left open.
    if (st.bOpenedMiscFile && st.MiscFile) ResClose(st.MiscFile);
    if (st.bOpenedMusicFile && st.MusicFile) ResClose(st.MusicFile);
    st.MiscFile = st.MusicFile = nullptr;
    st.bOpenedMiscFile = st.bOpenedMusicFile = 0;
    st.bInitialized = 0;
}

PhysicalSoundStreamC* NSndStreamGetPhysical(NSndStreamLogicalE type) {
    switch (type) {
    // These types get no physical stream, so NSndStreamQueueFile returns -1 for them and
    // NSndStreamGetVol 0.
    case NSND_STREAMLOGICAL_SPOTTER_CREWCHIEF:
    case NSND_STREAMLOGICAL_COMMENTATOR:
    case NSND_STREAMLOGICAL_INSTANT_REWIND:
        return nullptr;
    default:
        if (type < 0 || type > NSND_STREAMLOGICAL_ALL) return nullptr;
        // While locked, the stream looks absent to callers, though requests already queued are not
        // touched.
        return _NSndStream_Info.bStreamLocked ? nullptr : _NSndStream_Info.pSoundStream;
    }
}

s32 NSndStreamOutstanding(PhysicalSoundStreamC* stream) {
    if (!stream || !stream->m_pStream) return 0;
    SNDSTREAMSTATUS status = {};
    SndStreamGetStatus(stream->m_pStream, &status);
    return status.outstandingrequests;
}

// Queueing on a stream another logical stream uses takes it over.
s32 NSndStreamQueueFile(NSndStreamLogicalE type, s32 iResID, u32 uOffset) {
    PhysicalSoundStreamC* s = NSndStreamGetPhysical(type);
    if (!s) return -1;
    // Requests of the same type are kept, and the new one joins them. Purging sets the type to
    // INVALID, so the new type is stored only afterwards.
    if (s->m_eStreamType != type) s->Purge();
    s32 vol = 0;
    void* file = nullptr;
    VolumeAndFile(type, iResID, &vol, &file);
    // Music uses only the file chosen above and keeps the stream's current volume; other types
    // ramp to theirs over 250 ms.
    if (type != NSND_STREAMLOGICAL_MUSIC) {
        SndStreamAutoVol(s->m_pStream, kFadeMs, vol);
        SndStreamSetPitchMult(s->m_pStream, 4096);
        s->m_eStreamState = NSND_STREAM_STATE_PLAYING;
    }
    s32 id = -1;
    if (s->m_pStream) {
        s->m_lastResFile = file;
        s->m_lastResID = u32(iResID);
        // Each request cancels looping, so a caller that wants a loop must set the flag after this
        // call.
        s->m_shouldLoop = false;
        StreamFile_t sf = {file, iResID};
        id = SndStreamQueueFile(s->m_pStream, &sf, 0, uOffset);
    }
    s->m_eStreamType = type;
    s->m_eStreamState = NSND_STREAM_STATE_PLAYING;
    return id;
}

s32 NSndStreamGetVol(NSndStreamLogicalE type) {
    PhysicalSoundStreamC* s = NSndStreamGetPhysical(type);
    // A result of 0 can also mean that another type holds the stream.
    if (!s || s->m_eStreamType != type || !s->m_pStream) return 0;
    return SndStreamGetVol(s->m_pStream);
}

bool NSndStreamEnabled(NSndStreamLogicalE type) {
    if (type != NSND_STREAMLOGICAL_MUSIC) return true;
    // Read directly and not through NSndStreamGetPhysical, so a lock alone does not disable music.
    PhysicalSoundStreamC* s = _NSndStream_Info.pSoundStream;
    if (!s) return false;
    if (s->m_eStreamType == NSND_STREAMLOGICAL_ALL && NSndStreamOutstanding(s) > 0) return false;
    // Music may use a stream that is free or already its own; a phone sound, for example, blocks
    // it until the stream is purged or processed as stopped.
    return s->m_eStreamType == NSND_STREAMLOGICAL_INVALID || s->m_eStreamType == NSND_STREAMLOGICAL_MUSIC;
}

PhysicalSoundStreamC* NSndStreamGetPlayerStream(s32 channel) {
    return channel >= 0 && channel < NSND_NUM_PLAYER_STREAMS ? _NSndStreamPlayerStream[channel] : nullptr;
}

void _NSndStreamProcessStream(PhysicalSoundStreamC* s) {
    if (!s) return;
    SNDSTREAMSTATUS status = {};
    if (s->m_pStream) SndStreamGetStatus(s->m_pStream, &status);
    // Comparing with the last count seen reports a rise from 2 to 3 once and stays quiet while it
    // remains 3.
    if (status.damagedrequests > s->m_iDamagedSeen) {
        s->m_iDamagedSeen = status.damagedrequests;
        NameDamage(s);
    }
    const s32 outstanding = status.outstandingrequests;
    // Nothing outstanding ends the ownership: the type becomes INVALID below, which lets music in
    // again. An object without a library stream also ends up here, as its status stays zero.
    if (outstanding == 0) s->m_eStreamState = NSND_STREAM_STATE_STOPPED;
    if (s->m_eStreamState == NSND_STREAM_STATE_STOPPED) {
        s->m_eStreamType = NSND_STREAMLOGICAL_INVALID;
    } else if (s->m_eStreamState == NSND_STREAM_STATE_FADING_OUT && s->m_pStream &&
               SndStreamGetVol(s->m_pStream) == 0) {
        // The fade has reached 0 while requests are still outstanding, so they are dropped rather
        // than played on in silence.
        s->Purge();
    }
    // A loop keeps a spare request: with two outstanding nothing happens, with one the same
    // resource is queued again before that one ends. A resource ID of -1 is not looped.
    if (outstanding <= 1 && s->m_shouldLoop && s->m_lastResFile && s->m_lastResID != u32(-1) &&
        s->m_pStream) {
        StreamFile_t sf = {s->m_lastResFile, s32(s->m_lastResID)};
        // Repeats start at offset 0, even if the first request began further in.
        SndStreamQueueFile(s->m_pStream, &sf, 0, 0);
    }
}
