// Host layer of the audio DSP's voice mixer: 96 voices of big-endian PCM16 or
// DSP ADPCM read from the sample arena (os.h), linear resampling, per-voice mix
// records with per-sample steps, stereo or four-channel matrix surround, and
// the aux-A bus whose callback may rewrite it before it is added to the output.
// Every call takes the state lock (interrupts off); the aux-A callback and
// AXHostPump's frame pass run outside it.
#pragma once

#include "types.h"

constexpr u32 AX_MAX_VOICES = 96;
constexpr u32 AX_SAMPLE_RATE = 32000;
constexpr u32 AX_FRAME_SAMPLES = 96;

enum : u32 { AX_PRIORITY_LOWEST = 1, AX_PRIORITY_NODROP = 31 };
enum : u16 { AX_PB_FORMAT_ADPCM = 0, AX_PB_FORMAT_PCM16 = 10 };
enum : u16 { AX_PB_STATE_STOP = 0, AX_PB_STATE_RUN = 1 };
enum : u32 { AX_SRC_TYPE_NONE = 0, AX_SRC_TYPE_LINEAR = 1 };
enum : u32 { AX_PB_TYPE_NORMAL = 0 };
enum : u32 { AX_MODE_STEREO = 0, AX_MODE_DPL2 = 2 };

// Addresses: PCM16 in samples (byte address / 2), ADPCM in nibbles (byte
// address x 2, frame headers included); end is the last sample's address.
struct AXPBADDR {
    u16 loopFlag;
    u16 format;
    u32 loopAddress;
    u32 endAddress;
    u32 currentAddress;
};

// ADPCM: 8-byte frames, a predictor-and-scale byte then 14 nibbles. Sample =
// (nibble << scale << 11 + c0 x yn1 + c1 x yn2 + 1024) >> 11, saturated, with
// (c0, c1) = coefs[2 x predictor], coefs[2 x predictor + 1] in 4.11.
struct AXPBADPCM {
    s16 coefs[16];
    u16 gain;
    u16 pred_scale;
    s16 yn1;
    s16 yn2;
};

// Taken at a loop jump: the decoder's state at the loop start.
struct AXPBADPCMLOOP {
    u16 loop_pred_scale;
    s16 loop_yn1;
    s16 loop_yn2;
};

// Resampling step in 16.16: source samples per output sample.
struct AXPBSRC {
    u16 ratioHi;
    u16 ratioLo;
    u16 currentAddressFrac;
};

// Mix slots. In matrix-surround mode the surround slots carry the left
// surround and the aux-C left and right slots the right surround (main and
// aux-A send).
enum : u32 {
    AX_MIX_L = 0,
    AX_MIX_R,
    AX_MIX_S,
    AX_MIX_AUXA_L,
    AX_MIX_AUXA_R,
    AX_MIX_AUXA_S,
    AX_MIX_AUXB_L,
    AX_MIX_AUXB_R,
    AX_MIX_AUXB_S,
    AX_MIX_AUXC_L,
    AX_MIX_AUXC_R,
    AX_MIX_AUXC_S,
    AX_MIX_SLOTS
};

// Levels: 32768 is unity. A record takes effect at the next frame boundary;
// each level then moves by its step every sample.
struct AXPBMIX {
    u16 level[AX_MIX_SLOTS];
    f32 step[AX_MIX_SLOTS];
};

struct AXVPB;
typedef void (*AXVoiceCallback)(void* vpb);
// buffers: left, right, surround (matrix surround: left, right, left surround,
// right surround), 96 signed 32-bit samples each, rewritten in place.
typedef void (*AXAuxCallback)(void* buffers, void* context);

struct AXVPB {
    u32 index;
    u32 priority;
    u32 userContext;
    AXVoiceCallback callback;
};

void AXInit(void);
void AXQuit(void);
bool AXIsInit(void);
void AXSetMode(u32 mode);
u32 AXGetMode(void);
void AXSetCompressor(u32 on);

// A free voice, else the oldest voice of the lowest priority below priority,
// whose callback is called first (on this thread); null when none can go.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext);
void AXFreeVoice(AXVPB* vpb);
void AXSetVoicePriority(AXVPB* vpb, u32 priority);
// Refused (the voice will not run) when the range leaves the block of its
// start address or the loop lies outside start and end.
void AXSetVoiceAddr(AXVPB* vpb, const AXPBADDR* addr);
void AXSetVoiceAdpcm(AXVPB* vpb, const AXPBADPCM* adpcm);
void AXSetVoiceAdpcmLoop(AXVPB* vpb, const AXPBADPCMLOOP* loop);
void AXSetVoiceSrcType(AXVPB* vpb, u32 type);
void AXSetVoiceSrc(AXVPB* vpb, const AXPBSRC* src);
void AXSetVoiceSrcRatio(AXVPB* vpb, f32 ratio);
void AXSetVoiceMix(AXVPB* vpb, const AXPBMIX* mix);
void AXSetVoiceMixCtrl(AXVPB* vpb, u32 control);
void AXSetVoiceType(AXVPB* vpb, u32 type);
void AXSetVoiceState(AXVPB* vpb, u16 state);
u16 AXGetVoiceState(const AXVPB* vpb);
u32 AXGetVoiceCurrentAddr(const AXVPB* vpb); // the end address once stopped
// Remote-speaker output: recorded, never heard.
void AXSetVoiceRmtOn(AXVPB* vpb, u16 on);
// The remote-speaker output of remote `chan` (0-3) for this frame: the host
// has none, so it is silence. Returns the samples written (at most 18).
u32 AXRmtGetSamples(s32 chan, s16* buffer, u32 samples);

// Returns once no call of the callback it replaces is still running.
void AXRegisterAuxACallback(AXAuxCallback callback, void* context);
void AXGetAuxACallback(AXAuxCallback* callback, void** context);

// Host only: runs n audio frames on the calling thread: voices, the aux-A
// callback, then the frame pass (the sound thread's work when pumped).
void AXHostPump(u32 frames);
void AXHostSetFramePass(void (*pass)(void));
// Host only: the headless field step: brings the frames made since AXInit up
// to floor(fields x 50 / 9). Does nothing in real-time mode.
void AXHostFieldStep(u64 fields);
u64 AXHostFramesRun(void);
