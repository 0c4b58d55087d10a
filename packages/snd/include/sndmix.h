// The main-CPU mixer: voices as chains of stages pulled from their downstream
// end (unpacker 240, time stretch 200, resampler 160, high-pass 80, low-pass
// 40, output converter 0), mixed with 16-frame gain ramps and declick fades
// into 32-bit output channels; and the packet player that feeds streamed
// voices. A stage returns frames delivered (> 0), 0 for nothing this pass, or
// a negative value when its source has ended.
#pragma once

#include "snd.h"
#include "sndcoda.h"
#include "sndi.h"

// ---------------------------------------------------------------- stages
typedef s32 (*SFILTERPROCESS)(void* stage, s32 frames, f32* in, f32* out, s32 channel);
typedef void (*SFILTERRESTORE)(void* stage);

struct SFILTERHDR {
    SFILTERPROCESS process;
    SFILTERRESTORE restore;
    SFILTERHDR* upstream;
    SFILTERHDR* downstream;
    u16 order;
    u8 channel;
};

enum : u16 {
    SFILTER_ORDER_OUTPUT = 0,
    SFILTER_ORDER_LOWPASS = 40,
    SFILTER_ORDER_HIGHPASS = 80,
    SFILTER_ORDER_RESAMPLE = 160,
    SFILTER_ORDER_STRETCH = 200,
    SFILTER_ORDER_UNPACK = 240,
};

// Frames a scratch buffer holds (1724 bytes).
constexpr s32 SNDMIX_SLICEFRAMES = 431;
constexpr s32 SNDMIX_SLICEBYTES = SNDMIX_SLICEFRAMES * 4;
constexpr s32 SNDMIX_PASSFRAMES = 96;

void SFILTER_add(SFILTERHDR** head, SFILTERHDR* stage);
void SFILTER_remove(SFILTERHDR** head, SFILTERHDR* stage);
// Pulls n frames from the stage's upstream into in (out is its scratch);
// without an upstream, n frames of silence.
s32 SFILTER_pull(SFILTERHDR* stage, s32 n, f32* in, f32* out);

struct RSFSTATE {
    SFILTERHDR hdr;
    u32 step;
    u32 fraction;
    void (*interp)(s32 n, const f32* in, f32* out, u32* position, u32* fraction, u32 stepInt, u32 stepFrac);
    s16 started;
    s16 histcount;
    f32 history[4];
};
void SFILTER_rsfinit(RSFSTATE* s, s32 ignored, s32 type);
void SFILTER_rsfsetpitch(RSFSTATE* s, u32 step);
s32 SFILTER_rsf(void* s, s32 n, f32* in, f32* out, s32 channel);
void rsflc(s32 n, const f32* in, f32* out, u32* position, u32* fraction, u32 stepInt, u32 stepFrac);
void rsfadvance(s32 n, const f32* in, f32* out, u32* position, u32* fraction, u32 stepInt, u32 stepFrac);

struct LPFRCSTATE {
    SFILTERHDR hdr;
    f32 y, a, b;
};
void SFILTER_createLPFRC(LPFRCSTATE* s);
void SFILTER_modifyLPFRC(LPFRCSTATE* s, const s32* params);
s32 SFILTER_lpfRC(void* s, s32 n, f32* in, f32* out, s32 channel);

struct SNDFIRSTATE {
    f32 hist[8];
    f32 c[5];
    f32 f1, f2;
};
struct HPFSTATE {
    SFILTERHDR hdr;
    SNDFIRSTATE fir;
};
void SNDI_fir8init(SNDFIRSTATE* fir);
void SNDI_fir8(SNDFIRSTATE* fir, s32 count, const f32* in, f32* out);
void calcFIRCoeffs(SNDFIRSTATE* fir, s32 type);
void SFILTER_createHPFFIR8(HPFSTATE* s);
void SFILTER_modifyHPFFIR8(HPFSTATE* s, const s32* params);
s32 SFILTER_hpfFIR8(void* s, s32 n, f32* in, f32* out, s32 channel);

struct FT24_32STATE {
    SFILTERHDR hdr;
};
void SFILTER_ft24_32init(FT24_32STATE* s);
// out is the driver's buffer of 32-bit integers.
s32 SFILTER_ft24_32(void* s, s32 n, f32* in, f32* out, s32 channel);
s32 SFILTER_ft24_32value(f32 v);

// ---------------------------------------------------------------- time stretch
constexpr s32 TIMESTRETCH_MAXUNIT = 510;
struct TIMESTRETCHSTATE {
    SFILTERHDR hdr;
    const u8* cursor;
    const u8* mapend; // first byte past the map
    s32 player;
    f32 ratio;
    f32 error;
    s32 unit;
    s32 remaining;
    s32 pending;
    s32 staged;
    s32 readpos;
    f32 pendingbuf[TIMESTRETCH_MAXUNIT];
    f32 staging[2 * TIMESTRETCH_MAXUNIT];
    f32* ownbuf;
    u32 owncapacity;
    s32 slicelimit;
};
// False (no stage wanted) for a map too short for its header or with L = 0.
bool SFILTER_timestretchinit(TIMESTRETCHSTATE* s, const u8* map, u32 mapBytes, s32 voice);
void SFILTER_timestretchsetratio(TIMESTRETCHSTATE* s, u32 mult);
void SFILTER_timestretchrestore(void* s);
s32 SFILTER_timestretch(void* s, s32 n, f32* in, f32* out, s32 channel);
s32 stretch(TIMESTRETCHSTATE* s, s32 n, const f32* in, f32* out);
s32 stretchframesneeded(TIMESTRETCHSTATE* s, s32 n);
s32 determineaction(s32 unit, f32 ratio, const u8** cursor, const u8* mapend, f32* error);
void crossfade(const f32* a, const f32* b, f32* out, s32 unit, s32 action);

// ---------------------------------------------------------------- unpackers
struct UNPACKINITPARAMS {
    const u8* data;
    const u8* loopdata;
    s32 channels;
    s32 samples;
    s32 loopstart;
    s32 loopend;
    s32 decode;
    s32 voice;
    u8 enginestate;
    s32 unpack;
    s32 (**getframe)(void* stage);
    u32 databytes; // extent of data
    u32 loopbytes; // extent of loopdata
};
typedef bool (*UNPACKINITFN)(void* state, UNPACKINITPARAMS* params);

bool SFILTER_unpackfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpacklfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpackpfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpackxafinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpackxalfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpackxapfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpackmtfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpackmtlfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpackmtpfinit(void* s, UNPACKINITPARAMS* p);
bool SFILTER_unpacksilentinit(void* s, UNPACKINITPARAMS* p);
void MIXI_initunpack16();
void MIXI_initunpackxa();
void MIXI_initunpackmt();

// ---------------------------------------------------------------- mixer
struct SNDMIXVOICE {
    u8 state; // 0 idle, 1 initialised, 2 playing
    s8 gainschanged;
    f32 drycur[SND_MAXCHANNELS];
    f32 drytarget[SND_MAXCHANNELS];
    f32* wetcur;
    f32* wettarget;
    f32 lastsample;
    SFILTERHDR* head;
    s32 (*getframe)(void* stage);
    SFILTERHDR* unpacker;
    SFILTERHDR* stretch;
    SFILTERHDR* resampler;
    SFILTERHDR* lowpass;
    SFILTERHDR* highpass;
};

struct SNDMIXUNPACK {
    UNPACKINITFN init;
    u32 size;
};
enum { SNDMIX_ONESHOT = 0, SNDMIX_LOOPED = 1, SNDMIX_PACKET = 2 };

struct SNDMIXSTATE {
    u32 outputrate;
    void (*voicefree)(s32 voice);
    u8 voices;
    u8 channels;
    SNDMIXUNPACK unpack[6][3];
    f32* scratch[2];
    void* scratchraw[2];
    f32* chanbuf[SND_MAXCHANNELS];
    void* chanraw[SND_MAXCHANNELS];
    f32 declick[SND_MAXCHANNELS];
    SFILTERHDR* outhead[SND_MAXCHANNELS];
    FT24_32STATE* converter[SND_MAXCHANNELS];
    s32* busactive;
    f32* busdeclick;
    f32** wetbuffers;
    SNDMIXVOICE* voice;
    void (*mix)(s32 frames, const f32* src, f32* dst, f32 gain);
    void (*decode16)(s32 frames, const u8* src, f32* dst);
    bool created;
};
extern SNDMIXSTATE sndmix;

void MIX_create(const SNDMIXINIT* params);
void MIX_destroy();
void MIX_reset();
s32 MIX_playinit(s32 voice, s32 codec, s32 source, const void* data, const void* loopData,
                 const void* spliceMap, s32 channels, u32 samples, s32 loopStart, s32 loopEnd, s32 dataBytes,
                 s32 loopBytes, s32 unpack, s32 channel, u32 spliceBytes);
void MIX_play(s32 voice);
void MIX_stop(s32 voice);
void MIX_audioslice(s32** outputs, s32 frames);
// A recording aid: a marked voice's dry output is also summed, each pass,
// into channels of its own (MIX_recorded); the mix is unchanged. A voice
// given a new sound is unmarked.
void MIX_setrecorded(s32 voice, bool on);
// The marked voices' dry output of the last pass in output channel `channel`:
// SNDMIX_PASSFRAMES frames in 16-bit sample units.
const f32* MIX_recorded(s32 channel);
void SNDMIX_setdrygain(s32 voice, s32 channel, f32 gain);
void SNDMIX_setwetgain(s32 voice, s32 bus, f32 gain);
void MIX_setpitch(s32 voice, u32 ratio);
void MIX_settimemult(s32 voice, u32 mult);
void MIX_setlowpass(s32 voice, f32 f);
void MIX_sethighpass(s32 voice, s32 value);
s32 MIX_filteradd(s32 voice, s32 channel, const SNDFILTERDEF* def);
s32 MIX_getframe(s32 voice);
f32* MIX_getwetbuffer(s32 bus);
void* SNDI_New(u32 size);
void SNDI_Delete(void* p);
void mixc(s32 frames, const f32* src, f32* dst, f32 gain);
void decode16x87(s32 frames, const u8* src, f32* dst);
void DecodeNothing(s32 frames, const u8* src, f32* dst);
void MIXI_interpolatemix(const f32* src, f32* dst, f32 from, f32 to);
void MIXI_interpolateto0(f32* value, f32* dst);
s32 SNDMIXI_volramp(s32 voice, bool kept);

// ---------------------------------------------------------------- packet player
constexpr s32 SNDPKT_MAXEVENTS = 96;
struct SNDPACKET {
    u32 frames2; // frames x 2, plus the continuation bit
    const u8* data[SND_MAXCHANNELS];
    u32 bytes[SND_MAXCHANNELS]; // each channel's extent from data
};
struct SNDPKTSLOT {
    u32 id;
    SNDPACKET packet;
};
struct SNDPKTCHAN {
    u32 fetched;
    s16 readpos;
    s16 queued;
};
struct SNDPKTPLAYER {
    s32 handle;
    u32 submitted;
    u32 released;
    u32 fetchedall;
    SNDPKTCHAN chan[SND_MAXCHANNELS];
    u16 ringsize;
    u8 highchannel;
    u16 releasepos;
    u16 writepos;
    u32 framessubmitted;
    u32 frameswaiting;
    u32 framesinmixer;
    void* memory;
    void (*releasecb)(const u8* data, void* user, s32 event, s32 player);
    void (*framescb)(s32 player, s32 frames, void* user, s32 player2);
    void* user;
    u16 rate;
    u8 channels;
    u8 codec;
    void* codecstate[SND_MAXCHANNELS];
    SNDPKTSLOT* ring;
};
constexpr u32 SNDPKTPLAY_slotbytes = sizeof(SNDPKTSLOT);
constexpr u32 SNDPKTPLAY_basebytes = sizeof(SNDPKTPLAYER);
constexpr u32 SNDPKTPLAY_overhead(u32 packets) {
    return packets * SNDPKTPLAY_slotbytes + SNDPKTPLAY_basebytes;
}

s32 SNDPKTPLAY_create(void (*releaseCb)(const u8*, void*, s32, s32), void (*framesCb)(s32, s32, void*, s32),
                      void* user, void* memory, u32 memorySize);
s32 SNDPKTPLAY_destroy(s32 p);
s32 SNDPKTPLAY_start(s32 p, const SNDSAMPLEFORMAT* format, const SNDSAMPLEATTR* attr, SNDPLAYOPTS* opts);
s32 SNDPKTPLAY_submit(s32 p, const SNDPACKET* packet);
s32 SNDPKTPLAY_submitspace(s32 p);
s32 SNDPKTPLAY_framesoutstanding(s32 p);
s32 SNDPKTPLAY_stop(s32 p);
// The channel's next packet: its data (frames, continuation and extent set),
// null when nothing is queued.
const u8* SNDPKTPLAYI_get(s32 p, s32 channel, s32* frames, s32* continues, u32* bytes);
void SNDPKTPLAYI_freeframes(s32 p, s32 channel, s32 frames);
void SNDPKTPLAYI_flushcallbackdata();
s32 SNDPKTPLAYI_voicetopackethandle(s32 voice);
s32 SNDPKTPLAYI_gethighchannel(s32 master, s32 n);
void SNDPKTPLAYI_init();
void SNDPKTPLAYI_restore();
SNDPKTPLAYER* SNDPKTPLAYI_player(s32 p);
extern s32 SNDPKTPLAYI_eventcount();

// Sequencer: present, never started with a sequence.
void SNDmidiinit();
void SNDmidirestore();
void SNDmidistopall();
s32 SNDseqstop(s32 h);
