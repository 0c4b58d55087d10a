// Sound streams: requests of a chunk stream ("SCHl" headers, "SCDl" data
// blocks, "SCEl" ends) fed through the packet player to main-CPU voices,
// with hold times, format changes that drain first, per-role volumes, fades
// and azimuths, and status queries. Results: a slot, a request id, 0, or a
// negative engine code.
#pragma once

#include "Stream.h"
#include "sndmix.h"

constexpr s32 SNDSTRM_SCHL = STREAM_chunkid('S', 'C', 'H', 'l');
constexpr s32 SNDSTRM_SCDL = STREAM_chunkid('S', 'C', 'D', 'l');
constexpr s32 SNDSTRM_SCEL = STREAM_chunkid('S', 'C', 'E', 'l');
constexpr f32 SNDSTRM_DEFAULTAZIMUTH = -1000000.0f;

struct SNDSTREAMSTATUS {
    s32 outstandingrequests;
    s32 currentrequest;
    s32 timebuffered;
    s32 damagedrequests; // requests ended for damage since the stream was made
};
struct SNDREQUESTSTATUS {
    s32 state; // 3 finished or unknown, 0 queued, 2 playing, 1 started but not first
    s32 currenttime;
    s32 timetoend;
    s32 timebuffered;
};

struct SNDSTRMREQ {
    SNDLINKNODE link;
    s32 csrequest;
    s32 id;
    s32 datarate;
    s32 framesplayed;
    s32 sectionframes;
    s32 buffered;
    s32 hold;
    u8 started;
    u8 dead;   // its header could not be read: its data is dropped
    u8 headed; // a header of this request has been parsed
};

struct SNDSTREAMCHANNEL;
namespace Snd {
struct StreamSourceChannelState {
    f32 azimuth;
    u8 azimuthset;
    u8 role;
    f32 volume;
    VariableTimerClient timer;
    f32 target;
    f32 step;
    SNDSTREAMCHANNEL* owner;
};
extern const u8 gVoiceIndexToChannelLut[6][6];
extern const u8 gChannelToVoiceIndexLut[6][6];
extern const u8 gAzimuthSpacingsLut[6][6];
void StreamFader(void* role);
void StreamVolSetState(StreamSourceChannelState* role, f32 vol);
void StreamRemoveFaders(SNDSTREAMCHANNEL* channel);
} // namespace Snd

// A data chunk handed to the packet player, found again at its release.
struct SNDSTRMCHUNK {
    const u8* data;
    STREAMCHUNKHDR* chunk;
};

struct SNDSTREAMCHANNEL {
    STREAMHANDLE cs;
    s32 handle;
    s32 player;
    u32 generation;
    u8 state; // 0 no format yet, 1 playing, 2 a new format waits for the old packets to drain
    u8 tap;
    u8 defaultazimuth;
    s32 slot;
    SNDSAMPLEFORMAT format, pendingformat;
    SNDSAMPLEATTR attr, pendingattr;
    SNDPLAYOPTS opts;
    f32* sends;
    SNDFILTERDEF filter;
    u8 hasfilter;
    SNDLINKLIST active, free;
    SNDSTRMREQ* current;
    Snd::StreamSourceChannelState roles[6];
    SNDSTRMREQ* nodes;
    s32 requests;
    SNDSTRMCHUNK* chunks;
    s32 packets;
    s32 damaged; // requests ended for damage: a header unread, data short of it
};

s32 SNDSTRM_overhead(s32 requests, s32 packets);
s32 SNDSTRM_overheadtap(s32 requests, s32 packets);
s32 SNDSTRM_create(const SNDPLAYOPTS* opts, s32 requests, s32 packets, void* memory, s32 memorySize);
s32 SNDSTRM_createtap(STREAMHANDLE chunkStream, const SNDPLAYOPTS* opts, s32 requests, s32 packets,
                      void* memory, s32 memorySize);
s32 SNDSTRM_destroy(s32 s);
s32 SNDSTRM_queuefile(s32 s, s32 holdMs, const void* descriptor, s32 offset);
s32 SNDSTRM_queuerequestid(s32 s, s32 holdMs, s32 requestId);
s32 SNDSTRM_purge(s32 s);
s32 SNDSTRM_setvol(s32 s, s32 role, f32 vol);
s32 SNDSTRM_autovol(s32 s, s32 ms, s32 vol);
s32 SNDSTRM_setazimuth(s32 s, s32 role, f32 degrees);
s32 SNDSTRM_fxlevel(s32 s, s32 bus, s32 level);
s32 SNDSTRM_drylevel(s32 s, s32 level);
s32 SNDSTRM_lowpass(s32 s, s32 cutoff);
s32 SNDSTRM_highpass(s32 s, s32 value);
s32 SNDSTRM_pitchmult(s32 s, s32 mult);
s32 SNDSTRM_timemult(s32 s, s32 mult);
s32 SNDSTRM_getprogvol(s32 s);
s32 SNDSTRM_setgreedylevel(s32 s, s32 a, s32 b, s32 c);
s32 SNDSTRM_status(s32 s, SNDSTREAMSTATUS* status);
s32 SNDSTRM_requeststatus(s32 requestId, SNDREQUESTSTATUS* status);
s32 SNDSTRMI_calcdatarate(const SNDSAMPLEFORMAT* format);
void SNDSTRMI_service();
SNDSTREAMCHANNEL* SNDSTRMI_channel(s32 s);
