// The audio engine: settings and start-up, its heap, the engine lock and the
// timer service, voices and their placement, patch banks and the platform
// driver with its sound thread. Results: 0 or a positive handle, else a
// negative engine code (SND_ERR_*).
#pragma once

#include "types.h"

enum : s32 {
    SND_ERR_NOOBJECT = -1,
    SND_ERR_UNSUPPORTED_SETTING = -5,
    SND_ERR_TABLEFULL = -6,
    SND_ERR_NOFILTER = -7,
    SND_ERR_INVALID = -8,
    SND_ERR_NOVOICE = -9,
    SND_ERR_QUEUEFULL = -13,
    SND_ERR_NOTRUNNING = -14,
    SND_ERR_UNSUPPORTED = -15,
    SND_ERR_BANKBUSY = -18,
};

enum : u16 { SND_RENDER_DSP = 0x200, SND_RENDER_MIXER = 0x4 };

struct SNDSYSCAPS {
    u16 maxrate;
    u16 minrate;
    u8 minchannels;
    u8 maxchannels;
    u8 maxmixvoices;
    u8 maxdspvoices;
    u8 devices;
    u8 pad0;
    u16 dspmodes;
    u16 mixmodes;
    u8 zero[6];
};

struct SNDSYSSET {
    u32 word0; // carried
    u32 randseed;
    u16 maxbanks;
    u16 outputrate;
    u16 word1; // carried
    u8 mixervoices;
    u8 bytes0[4]; // carried
    u8 dspvoices;
    f32 timerperiod; // ms; -1 means 20
    u8 stealequal;
    u8 bytes1[9]; // carried
    u8 streams;
    u8 outputchannels;
    u8 extrachannels;
    u8 unread[2];
    u8 rendermodecount;
    u16 rendermodes[4];
    u32 words[4]; // carried
    u32 heap2base;
    u32 heap2size;
};

struct SNDSYSOPTS {
    SNDSYSCAPS caps;
    SNDSYSSET set;
    u32 trailing[2];
    void (*aborthandler)(const char* message);
    void (*profenter)(const char* name);
    void (*profleave)(const char* name);
};

struct SNDPLAYOPTS {
    s32 vol;
    s32 bend;
    s32 keynum;
    s32 velocity;
    s32 drylevel;
    s32 fxlevel0;
    s32 azimuth;
    s32 elevation;
    s32 pitchmult;
    s32 timemult;
    s32 tempomult;
    s32 lowpasscutoff;
    s32 highpasscutoff;
};

struct SNDFILTERDEF {
    s32 value;
    s32 statesize;
    s32 order;
    void (*init)(void* state, s32 value, s32 channel);
    s32 (*process)(void* stage, s32 frames, f32* in, f32* out, s32 channel);
    void (*restore)(void* stage);
};

// The main-CPU mixer as the driver reaches it: the table the mixer links in
// at start-up, with the calls the driver makes directly. Empty: no mixer.
struct SNDMIXINIT {
    u32 outputrate;
    void (*voicefree)(s32 mixerVoice);
    u8 voices;
    u8 channels;
    u8 unused;
};
struct SNDMIXFNS {
    void (*init)(const SNDMIXINIT* params);
    void (*restore)();
    void (*audioslice)(s32** outputs, s32 frames);
    s32 (*playinit)(s32 voice, s32 codec, s32 source, const void* data, const void* loopData,
                    const void* spliceMap, s32 channels, u32 samples, s32 loopStart, s32 loopEnd,
                    s32 dataBytes, s32 loopBytes, s32 unpack, s32 channel, u32 spliceBytes);
    void (*play)(s32 voice);
    void (*stop)(s32 voice);
    void (*setpitch)(s32 voice, u32 ratio);
    void (*setdrygain)(s32 voice, s32 channel, f32 gain);
    void (*setwetgain)(s32 voice, s32 bus, f32 gain);
    void (*settimemult)(s32 voice, u32 mult);
    void (*setlowpass)(s32 voice, f32 cutoff);
    void (*sethighpass)(s32 voice, s32 value);
    s32 (*filteradd)(s32 voice, s32 channel, const SNDFILTERDEF* def);
    s32 (*getframe)(s32 voice);
    void (*flushcallbackdata)();
};
// Fills the table with the engine's own mixer (built with the mixer).
void SNDSYS_linkmaincpumixer();
// Installs a table (null empties it); takes effect at the next start-up.
void SNDSYS_setmixerfns(const SNDMIXFNS* fns);

// ---------------------------------------------------------------- system
s32 SNDSYS_getopts(SNDSYSOPTS* opts);
s32 SNDSYS_setopts(SNDSYSOPTS* opts);
s32 SNDSYSI_init(void* heap, u32 size, s32 startMode);
s32 SNDSYS_restore();
s32 SNDmastervol(s32 vol);
void* SNDMEMI_allocz(u32 size);
void SNDMEMI_free(void* p);
s32 SNDMEM_gethighwater();
s32 SNDmemlimits(s32 a, s32 b);
s32 SNDPROFILE_outputlatency();

// ---------------------------------------------------------------- server
void SNDSYS_entercritical();
void SNDSYS_leavecritical();
void SNDSYSI_timerservice(s32 rate);
void SNDSYSI_100hzserver();
s32 SNDSYS_add100hzclient(void (*fn)());
s32 SNDSYS_remove100hzclient(void (*fn)());
s32 iSNDserveraddclient(void (*fn)());
s32 iSNDserverremoveclient(void (*fn)());
void SNDSYS_service();
void SNDSYSI_variabletimerservice();
void iSNDserve();
void SNDI_randomseed(u32 seed);
u32 iSNDrandom();
s32 randrange(s32 n);
s32 iSNDsin(s32 a);
f32 SNDI_sin(f32 x);
f32 SNDI_cos(f32 x);
s32 SNDI_ftoiround(f32 x);
s32 SNDI_ftoifast(f32 x);
s32 SNDI_getb(const u8* p, s32 n);

struct SNDLINKNODE {
    SNDLINKNODE* next;
    SNDLINKNODE* prev;
};
struct SNDLINKLIST {
    SNDLINKNODE* head;
    SNDLINKNODE* tail;
    s32 count;
};
void SNDLINKI_init(SNDLINKLIST* list);
void SNDLINKI_push(SNDLINKLIST* list, SNDLINKNODE* node);
void SNDLINKI_pushtail(SNDLINKLIST* list, SNDLINKNODE* node);
SNDLINKNODE* SNDLINKI_pop(SNDLINKLIST* list);
void SNDLINKI_remove(SNDLINKLIST* list, SNDLINKNODE* node);

// ---------------------------------------------------------------- voices
s32 SNDstop(s32 h);
s32 SNDrelease(s32 h);
s32 SNDover(s32 h);
s32 SNDvol(s32 h, s32 vol);
s32 SNDCTRL_getprogvol(s32 h);
s32 SNDpitchmult(s32 h, s32 mult);
s32 SNDpitchbend(s32 h, s32 bend);
s32 SNDCTRL_timemult(s32 h, s32 mult);
s32 SNDCTRL_lowpass(s32 h, s32 cutoff);
s32 SNDCTRL_highpass(s32 h, s32 value);
s32 SNDCTRL_filteradd(s32 h, const SNDFILTERDEF* def);
s32 SNDCTRL_drylevel(s32 h, s32 level);
s32 SNDfxlevel(s32 h, s32 bus, s32 level);
s32 SND3dpos(s32 h, s32 azimuth, s32 elevation);
void SNDplaysetdef(SNDPLAYOPTS* opts);
void SNDI_checkplayopts(SNDPLAYOPTS* opts);
u16 iSNDdetunetolinear(s32 cents);

// ---------------------------------------------------------------- banks
// Registers a bank image of size bytes after checking every patch against
// it: 8 on success, -8 for a damaged image (nothing registered), -9 with
// index -1 when the table is full.
s32 SNDbankadd(s32* bankIndex, void* image, u32 size);
s32 SNDBANK_asyncloadmem(s32* bankIndex, void* image, u32 size);
s32 SNDBANK_asyncloadmemdone();
s32 SNDbankremove(s32 bankIndex);
s32 SNDBANKI_valid(s32 bankIndex);
s32 SNDbankheadersize(s32 bankIndex);
s32 SNDbankheadercopy(void* destination, s32 bankIndex);
s32 SNDBANK_play(s32 bankIndex, s32 patchNumber, SNDPLAYOPTS* opts);
// Checks a bank image as registration does: 0, or -8 with why (a static
// text naming the check and the patch) when why is given.
s32 SNDBANK_check(const void* image, u32 size, const char** why, s32* patch);

// ---------------------------------------------------------------- settings layer
namespace Snd {

enum OutputMode : s32 { OUTPUT_MONO = 0, OUTPUT_STEREO = 1, OUTPUT_SURROUND = 8 };
enum Device : s32 { DEVICE_MAIN = 0, DEVICE_DSP = 2 };

struct Pending {
    s32 value;
    bool pending;
};

extern s32 outputmode;
extern f32 gMasterVol;
extern s32 gMaxFxBuses;
extern u8 gTotalOutputChannels;
extern void* pheap;
extern u32 heapsize;
extern Pending gOutputModeNext;
extern Pending gVoicesNext[4];
extern Pending gOutputSampleRateNext[4];
extern f32 gVariableTimerPeriod;
extern s32 gVariableTimerTick;
extern void (*gMutexLockFn)();
extern void (*gMutexUnlockFn)();

void DefaultMutexLockFn();
void DefaultMutexUnlockFn();
void PelmMutexLock();
void PelmMutexUnlock();
s32 SndErrToResult(s32 engineCode);

namespace System {
s32 SetOutputMode(s32 mode);
s32 CapOutputMode(s32 mode, bool* ok);
s32 SetVoices(s32 device, s32 count);
s32 SetMaxBanks(s32 n);
s32 SetAbortHandler(void (*fn)(const char*));
s32 SetSndInitsAram(bool flag);
s32 Init(s32 startMode);
s32 Restore();
bool IsInited();
bool IsLockedAroundCallsToSTREAM_Queuefile();
s32 VectorToPelmMutex();
} // namespace System

namespace Profile {
s32 SetFunctionProfiler(void (*enter)(const char*), void (*leave)(const char*));
}
namespace Memory {
s32 SetHeap(s32 device, void* base, u32 size);
}
namespace GlobalFxProcessor {
s32 SetMaxBuses(s32 n);
}

struct VariableTimerClient {
    VariableTimerClient* next;
    VariableTimerClient* prev;
    void (*function)(void* arg);
    void* arg;
};
extern VariableTimerClient* gVariableTimerList;
namespace Util {
void RemoveVariableTimerClient(VariableTimerClient* client);
void MemCpy(void* dst, const void* src, u32 n);
// Grows an engine-heap buffer to hold needed elements (doubling); false, with
// the old buffer kept, when the heap has no room.
bool ReallocBuf(void** buf, u32* capacity, u32 needed, u32 elementSize);
} // namespace Util

} // namespace Snd

// ---------------------------------------------------------------- stream headers
struct SNDSAMPLEFORMAT {
    u16 rate;
    u8 channels;
    u8 codec;
};
struct SNDSAMPLEATTR {
    u16 word0;
    u8 priority;
    u8 volume;
    u8 pan;
    u8 byte13;
    u8 bendrange;
    u8 unpack;
    u16 rendermode;
    u8 bytes[2];
    u16 azimuth[6];
    void* codecblock[6]; // copies in the engine heap
    u16 codecblocklen[6];
    const u8* userdata[4];
    u32 userlength[4];
};
// Channel data: host addresses for the main-CPU mixer, DSP addresses (from
// the 0x8A field) for the DSP's render modes, plain offsets otherwise.
struct SNDSAMPLEDESC {
    s32 samplecount;
    u32 offset[6];
    const u8* data[6];
    u32 address[6];
};
void SND_attrsetdef(SNDSAMPLEATTR* attr);
// Reads a stream header ("PT" tags or the generic "GSTR" form) of size bytes.
// 0, or -8 for a header that runs past its end, -6 when a codec block finds
// no room in the engine heap.
s32 SNDI_patchtohdr(const u8* base, const u8* patch, u32 size, SNDSAMPLEFORMAT* format, SNDSAMPLEATTR* attr,
                    SNDSAMPLEDESC* desc, bool* isGeneric);
