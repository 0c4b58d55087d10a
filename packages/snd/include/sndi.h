// Engine internals shared by its layers (and by tests): the engine state, voice
// records, parsed patch headers, the tag reader and the driver's records.
#pragma once

#include "ax.h"
#include "os.h"
#include "snd.h"

#include <atomic>

constexpr s32 SND_MAXDSPVOICES = 96;
constexpr s32 SND_MAXMIXVOICES = 32;
constexpr s32 SND_NUM100HZ = 6;
constexpr s32 SND_NUMSERVICE = 10;
constexpr s32 SND_MAXCHANNELS = 6;
constexpr s32 SND_MAXTIMBRES = 12;
constexpr s32 SND_MAXUSERDATA = 4;
constexpr s32 SND_OUTPUTRATE = 32000;
constexpr u32 SND_FIRSTGENERATION = 256;

// ---------------------------------------------------------------- heap
struct SNDMEMREC {
    u32 offset;
    u32 size;
};
struct SNDMEMHDR {
    u8* database;
    u8* top; // records grow down from here
    u32 size;
    u32 freebytes; // end of the data area, as an offset from the data base
    u32 lowwater;
    s32 negcount;
};
void SNDMEMI_init(void* heap, u32 size);

// ---------------------------------------------------------------- voices
struct CHANPUB {
    s32 handle;
    s16 members[SND_MAXCHANNELS];
    u16 patchnum;
    u16 bank;
    u32 samplecount;
    s32 loopend;
    u16 azimuth;
    s16 elevation;
    u16 samplerate;
    u8 codec;
    u8 membercount;
    u16 rendermode;
    u8 patchkey;
    u8 keyowner;
    s16 master;
    u8 priority;
    s8 timbrevol;
    u64 starttick;
    f32 fadestep, fadetarget, fadelevel;
    s32 envstep, envlevel, envticks;
    f32 gain;
    u16 panazimuth;
    u8 lowfreq;
    s16 chanoffset[SND_MAXCHANNELS];
    s8 envsegcount, envseg, releaseseg, drylevel, fxlevel;
    f32* fxsend;
    s8 bend;
    u8 volstepcount, pitchstepcount, volstepindex, pitchstepindex;
    s8 state; // 0 free, 1 playing, 2 held for its patch key
    u16 timemult;
    const u8* envelope;
    const s8* volcurve;
    const s8* bendcurve;
    const s8* volsteps;
    const s8* pitchsteps;
    s16 pitchstepdepth, bendrange, basepitch;
    u16 linearpitch, pitchmult, finalpitch;
};

enum : s8 { SNDVOICE_FREE = 0, SNDVOICE_PLAYING = 1, SNDVOICE_HELD = 2 };

s32 SNDVOICEI_get(s32 h);
s32 SNDVOICEI_alloc(s32 n, s32 priority, s32* handle, s32 first, s32 last);
void SNDVOICEI_free(s32 index);
bool SNDVOICEI_isreserved(s32 index, s32 n);
s32 iSNDpatchkey(s32 index, s32* iterator);
u8 SNDBANKI_findfreekey();
void iSNDcalcvol(s32 index);
void iSNDcalcpitch(s32 index);
u16 SNDI_pantoazimuth(s32 pan);
s32 SNDI_spkrconfig();
s32 SNDI_precalcaztospkrvol();
void SNDI_freespkrtable();
void SNDI_aztospkrvol(u16 azimuth, f32* gains);
extern s16 sndvoicereserved[SND_MAXCHANNELS];
extern u16 sndpantoazimuthtab[128];
extern u8* sndaztospkr[SND_MAXCHANNELS];
extern u32 sndlastgeneration;
extern u8 sndlastpatchkey;
namespace Snd {
extern f32 gSpeakerPositions[SND_MAXCHANNELS];
extern s32 gFoldDownTarget;
extern const u8 gAzimuthFoldDownLut[4][6][6];
} // namespace Snd
u16 SNDI_defaultazimuth(s32 channels, s32 channel);

// ---------------------------------------------------------------- banks
struct SNDBANKSLOT {
    u8* image;
    u32 size;
    u8 busy;
};

struct SNDTAGINFO {
    const u8* cursor;
    const u8* end; // never read at or past
    s32 tag;
    s32 value;
    const u8* data;
    u32 length;
    bool bad; // the stream ran past its end
};
// 1 with a tag (or a bare marker), 0 at the end of the patch.
s32 SNDI_gettag(SNDTAGINFO* info);

struct SNDIPATCHHEADER {
    s16 detunerange;
    u8 unpack;
    s8 channels;
    s16 finepitch, pitchrandom;
    u8 vello, velhi, keylo, keyhi, priority, rootkey;
    s8 releaseseg;
    u8 envsegcount;
    u8 bendrange, pan, panrandom, codec, volume, volrandom, byte13;
    s8 userdatacount;
    u16 rendermode;
    u8 initenvlevel, volstepcount, volsteprandom, pitchstepcount, pitchsteprandom, byte25;
    const s8* volcurve;
    const s8* bendcurve;
    const u8* envelope;
    const s8* volsteps;
    const s8* pitchsteps;
    const u8* userdata[SND_MAXUSERDATA];
    u32 userlength[SND_MAXUSERDATA];
    s16 pitchstepdepth;
    u16 samplerate;
    s32 samplecount, loopstart, loopend;
    u8* physfield; // the 0x8A field
    u32 dataoffset[SND_MAXCHANNELS];
    u32 secondary[SND_MAXCHANNELS];
    const u8* codecblock[SND_MAXCHANNELS];
    u16 codecblocklen[SND_MAXCHANNELS];
    u16 azimuth[SND_MAXCHANNELS];
    const u8* adpcmcoefs[SND_MAXCHANNELS];
    const u8* adpcmloop[SND_MAXCHANNELS];
    const u8* tags;
    u32 samplebase; // sample base as a DSP byte address (set when started on the DSP)
    u32 datasize;   // bytes of the block the data offsets count from
};
void SNDI_envelopestart(CHANPUB* c, u8 initLevel);
s32 SNDI_parsetimbre(SNDTAGINFO* cursor, SNDIPATCHHEADER* header);
const u8* SNDBANKI_getppatch(const u8* image, s32 n);
// Whether a sample's render mode fits a mode of the settings; use: the mode to play in.
bool SNDI_validrendermode(u16 sampleMode, u16 settingsMode, u16* use);

// ---------------------------------------------------------------- engine state
struct SNDFXBUS {
    u32 remotemask;
    u16 flags;
    s8 remotevoice;
};

struct SNDGS {
    SNDSYSOPTS opts;
    SNDSYSSET applied;
    u8 initialised;
    u8 critcount;
    u8 num100hz;
    u8 numservice;
    void (*clients100hz[SND_NUM100HZ])();
    void (*serviceclients[SND_NUMSERVICE])();
    s16 voicecount;
    u64 tick100hz; // 64-bit: the counts outlive 2^32
    void (*restorehooks[6])(s32 arg);
    CHANPUB* chanpub;
    SNDBANKSLOT* banks;
    SNDMEMHDR* heap;
    void (*prepass)();
    void (*postpass)();
    u64 servicecalls;
    s16 lastrate;
    SNDFXBUS** fxbuses;
    u8 statebyte;
};
extern SNDGS sndgs;
extern bool sndoptsfilled;
enum {
    SNDRESTORE_EVENT = 0,
    SNDRESTORE_EVENTSTREAM,
    SNDRESTORE_UNSET,
    SNDRESTORE_STREAM,
    SNDRESTORE_SEQ,
    SNDRESTORE_BANK
};

// How many of the nesting count's holds the calling thread has.
u32 SNDSYSI_threadholds();
void SNDI_mutexalloc();
void SNDI_mutexfree();
void SNDI_mutexlock();
void SNDI_mutexunlock();

// ---------------------------------------------------------------- driver
struct SNDDRVVOICE {
    f32 gains[SND_MAXCHANNELS];
    u32 startaddr;
    u8 pktowner;
    u8 freenextframe;
    u8 playing;
    u8 nohwvoice;
    AXVPB* vpb;
};

enum : u32 {
    SNDMIX_MUTED = 1u << 3,
    SNDMIX_INPUTCHANGED = 1u << 28,
    SNDMIX_INPUTRAMP = 1u << 29,
    SNDMIX_LEVELSCHANGED = 1u << 30,
    SNDMIX_LEVELRAMP = 1u << 31,
};
struct SNDDRVMIXCHANNEL {
    AXVPB* vpb;
    u32 mode;
    s32 inputcur, inputtarget;
    u16 fader;
    u16 levels[AX_MIX_SLOTS][2]; // current, target
};

struct SNDDRV {
    SNDDRVVOICE voices[SND_MAXDSPVOICES];
    f32 timerincrement;
    f32 timeraccum;
    OSThread* thread;
    OSThreadQueue queue;
    OSMutex mutex;
    u8 mixeractive;
    u8 pendingrelease;
    u16 flags;
    s32* mixbuffers[3][4]; // three published sets of output channels
    void* mixraw[3][4];
    s32 outputchannels;
};
// Driver flags: stream to the remote speakers; route DSP voices to them.
enum : u16 { SNDDRV_FLAG_RMTSTREAM = 0x1, SNDDRV_FLAG_RMTVOICES = 0x4 };
extern SNDDRV snddrv;
namespace Snd {
s16 floattoshort(f32 x); // saturated, NaN 0
void SNDDRV_UpdateRmtSpeaker();
} // namespace Snd
extern SNDDRVMIXCHANNEL snddrvmix[AX_MAX_VOICES];
extern u16 SNDDRV_dolbypl2balances[256][4];

s32 SNDPLATFORM_outputcaps(SNDSYSOPTS* opts);
s32 SNDPLATFORM_outputset(SNDSYSOPTS* opts);
void SNDPLATFORM_ModeSetUp(SNDSYSOPTS* opts, s32 mode);
s32 SNDPLATFORM_init(s32 startMode);
s32 SNDPLATFORM_restore(s32 startMode);
void SNDPLATFORM_getvoicerange(u16 renderMode, s32* first, s32* last);
s32 SNDPLATFORM_playtimbre(SNDIPATCHHEADER* header, u8* sampleData, s32 voice, s32 timeMult, s32 lowpass,
                           s32 highpass);
s32 SNDPLATFORM_stop(s32 voice);
s32 SNDPLATFORM_setpitch(s32 voice);
s32 SNDPLATFORM_timemult(s32 voice, s32 mult);
s32 SNDPLATFORM_lowpass(s32 voice, s32 cutoff);
s32 SNDPLATFORM_highpass(s32 voice, s32 value);
s32 SNDPLATFORM_filteradd(s32 voice, const SNDFILTERDEF* def);
s32 SNDPLATFORM_getcurframe(s32 voice);
// Starts a packet-fed sound on main-CPU voices: 0, or -9.
s32 SNDPLATFORM_packetplay(s32 voice, const SNDSAMPLEFORMAT* format, const SNDSAMPLEATTR* attr, s32 timeMult,
                           s32 lowpass, s32 highpass);
s32 SNDPLATFORM_setfxlevel(s32 voice, s32 bus);
s32 SNDPLATFORM_outputlatency();
s32 SNDPLATFORM_memlimits(s32 a, s32 b);
void SNDDRV_UpdateDspVoices();
void SNDDRV_DSPMixerUpdate();
void SNDDRV_callbackdropvoice(void* vpb);
void SNDDRV_mixvoicefree(s32 mixerVoice);
void SNDDRV_audiocallback(void* buffers, void* context);
void* SNDDRV_thread(void* arg);
// One pass of the sound thread (what the pumping thread runs when pumped).
void SNDDRVI_pass();
s32 SNDDRV_getmastervoice(s32 mixerVoice);
s32 SNDDRV_getsamplechan(s32 mixerVoice);
extern SNDMIXFNS sndmixfns;
extern std::atomic<u32> snddrvframecount;

namespace Snd {
namespace Hal {
void SetVol(s32 voice);
void SetVolInternal(s32 voice);
void SetDry(s32 voice);
void SetPan(s32 voice);
} // namespace Hal
} // namespace Snd
