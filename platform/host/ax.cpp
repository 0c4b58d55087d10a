// The audio DSP's voice mixer in software. One frame: every running voice is
// decoded, resampled and mixed into the main and aux-A buses under the state
// lock; the aux-A callback then rewrites the aux-A bus outside the lock, the
// bus is added to the main output and the frame goes to AI.
#include "ax.h"
#include "ai.h"
#include "hostlog.h"
#include "os.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

// Keeps a fixed table of voices that callers reach through AXVPB handles and turns the running
// ones into stereo frames. Each setter changes one voice under the state lock, and RunFrame sees
// the change at its next frame. Frames come from the callback registered with AI, or from
// AXHostPump, which AXHostFieldStep uses to keep pace with the field count. A voice must be given
// its address before it is told to run, and its ADPCM state before its first rendered frame,
// because that frame decodes the first samples. The aux-A callback runs without the state lock, so
// a separate count tells when it has finished.
u64 _OSHostGetFieldCount(void); // vi.cpp

namespace {

struct Voice {
    AXVPB pub;
    bool acquired;
    u64 acquiredAt; // acquisition order: the oldest goes first among equals
    u16 state;
    bool refused; // its addresses were refused: never runs
    AXPBADDR addr;
    AXPBADPCM adpcm;
    AXPBADPCMLOOP loop;
    u32 srcType;
    u32 ratio; // 16.16
    // Position between cur and next in 1/65536 steps, always below 0x10000 after a rendered step.
    // The whole part of each advance is spent on moving to later samples.
    u32 frac;
    const u8* block;  // host block holding the sample
    u32 blockBase;    // its first byte address
    u32 fetchAddress; // next sample to decode
    u32 curAddress;   // address of cur
    u32 nextAddress;  // and of next
    s32 cur, next;
    bool primed;
    bool curLast;  // cur is a one-shot's last sample
    bool nextLast; // next is
    u16 ps;
    s16 yn1, yn2;
    f32 level[AX_MIX_SLOTS];
    f32 step[AX_MIX_SLOTS];
    u32 mixCtrl;
    u16 rmtOn;
};

Voice s_Voices[AX_MAX_VOICES];
bool s_Init = false;
u32 s_Mode = AX_MODE_STEREO;
u64 s_AcquireSeq = 0;
AXAuxCallback s_AuxA = nullptr;
void* s_AuxAContext = nullptr;
std::atomic<void (*)(void)> s_FramePass{nullptr};
// Calls of the aux-A callback in flight, so a replaced callback is known gone.
std::mutex s_AuxBusyLock;
std::condition_variable s_AuxIdle;
u32 s_AuxBusy = 0;
std::atomic<u64> s_FramesRun{0};
std::atomic<u64> s_FieldBase{0};
std::atomic<u64> s_FieldFrames{0};

// The state lock is the interrupts-off lock.
struct StateLock {
    bool level;
    StateLock() : level(OSDisableInterrupts()) {}
    ~StateLock() { OSRestoreInterrupts(level); }
};

// Looks the voice up by the handle's index, so a null handle, an index out of range or a freed
// voice gives null, and the callers then do nothing. A handle is the address of a table slot: once
// the slot is acquired again, an old copy of the handle reaches the new owner's voice.
Voice* V(const AXVPB* vpb) {
    if (!vpb || vpb->index >= AX_MAX_VOICES) return nullptr;
    Voice* v = &s_Voices[vpb->index];
    return v->acquired ? v : nullptr;
}

void ResetVoice(Voice* v, u32 index) {
    // Zero leaves the voice free, without a block and with silent levels. The index is wiped too
    // and must be put back, as V finds the slot by it.
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    v->pub.index = index;
}

s16 Saturate(s32 x) {
    return s16(std::clamp(x, -32768, 32767));
}

// One sample at the fetch address, then the address moves on; a one-shot's
// end marks the sample after it as past the end.
s32 Fetch(Voice* v, bool* pastEnd) {
    *pastEnd = false;
    u32 a = v->fetchAddress;
    s32 s;
    if (v->addr.format == AX_PB_FORMAT_ADPCM) {
        // ADPCM addresses count nibbles, in frames of 16 whose first two are the header. At 0x20
        // the header is byte 0x10 and the first sample is nibble 0x22, the high half of byte 0x11.
        if ((a & 15) == 0) {
            v->ps = v->block[(a >> 1) - v->blockBase];
            a += 2;
        }
        u8 byte = v->block[(a >> 1) - v->blockBase];
        s32 nib = (a & 1) ? (byte & 15) : (byte >> 4);
        if (nib >= 8) nib -= 16;
        // The header's high part picks a coefficient pair and its low four bits a shift. With ps
        // 0x23 the pair is coefs[4] and coefs[5] and the scale is 8. Nibble 15 then means -1, and
        // with both history samples at zero the result is (-16384 + 1024) >> 11 = -8.
        u32 pred = (v->ps >> 4) & 7;
        s32 scaled = (nib * (1 << (v->ps & 15))) * 2048;
        s32 acc =
            scaled + s32(v->adpcm.coefs[2 * pred]) * v->yn1 + s32(v->adpcm.coefs[2 * pred + 1]) * v->yn2;
        s = Saturate((acc + 1024) >> 11);
        v->yn2 = v->yn1;
        v->yn1 = s16(s);
    } else {
        // PCM16 addresses count samples, so the byte address is twice as large. The samples are
        // stored big-endian.
        const u8* p = v->block + (a * 2 - v->blockBase);
        s = s16(u16((p[0] << 8) | p[1]));
    }
    // The end address is inclusive: its sample has just been decoded. A loop must also restore the
    // scale and the two history samples, since the next nibble is decoded from them and not from
    // what preceded the loop point. A one-shot leaves the address where it is, and RenderVoice
    // fetches nothing more once it is told of the end.
    if (a == v->addr.endAddress) {
        if (v->addr.loopFlag) {
            a = v->addr.loopAddress;
            if (v->addr.format == AX_PB_FORMAT_ADPCM) {
                v->ps = v->loop.loop_pred_scale;
                v->yn1 = v->loop.loop_yn1;
                v->yn2 = v->loop.loop_yn2;
            }
        } else {
            *pastEnd = true;
        }
    } else {
        a++;
    }
    v->fetchAddress = a;
    return s;
}

// The address of the sample Fetch reads next (past a frame header).
u32 SampleAddress(const Voice* v) {
    u32 a = v->fetchAddress;
    return v->addr.format == AX_PB_FORMAT_ADPCM && (a & 15) == 0 ? a + 2 : a;
}

void Stop(Voice* v) {
    v->state = AX_PB_STATE_STOP;
    v->curAddress = v->addr.endAddress;
}

// Renders one voice's frame into the buses; with `mixed` false, as when
// nobody keeps the mix, it only moves the voice's addresses on (its levels
// serve the mix alone).
void RenderVoice(Voice* v, s32 bus[6][AX_FRAME_SAMPLES], s32 aux[4][AX_FRAME_SAMPLES], bool mixed) {
    // The first two samples are fetched here and not in AXSetVoiceAddr, so the coefficients and
    // history may be set after the address. curAddress is taken before Fetch moves the address on.
    // After a one-sample one-shot, next is silence.
    if (!v->primed) {
        v->curAddress = SampleAddress(v);
        v->cur = Fetch(v, &v->curLast);
        v->nextLast = false;
        v->nextAddress = SampleAddress(v);
        v->next = v->curLast ? 0 : Fetch(v, &v->nextLast);
        v->primed = true;
    }
    bool dpl2 = s_Mode == AX_MODE_DPL2;
    for (u32 i = 0; i < AX_FRAME_SAMPLES; i++) {
        if (mixed) {
            s32 y = v->cur;
            // Linear interpolation: cur 100, next 200 and frac 0x8000 give 150. The product needs
            // 64 bits, as a difference of up to 65535 times frac does not fit in 32.
            if (v->srcType == AX_SRC_TYPE_LINEAR && v->frac != 0)
                y = v->cur + s32((s64(v->next - v->cur) * v->frac) >> 16);
            // A level of 32768 passes the sample through unchanged, so the ceiling of 65535 used
            // by the ramp below is just under double volume.
            f32 fy = f32(y) * (1.0f / 32768.0f);
            f32* l = v->level;
            bus[0][i] += s32(fy * l[AX_MIX_L]);
            bus[1][i] += s32(fy * l[AX_MIX_R]);
            aux[0][i] += s32(fy * l[AX_MIX_AUXA_L]);
            aux[1][i] += s32(fy * l[AX_MIX_AUXA_R]);
            // In DPL2 mode the S and AUXC_L slots feed the left and right surround of the main
            // bus, and AUXA_S and AUXC_R those of the aux bus. RunFrame reads them back in that
            // order for the matrix encode.
            if (dpl2) {
                bus[2][i] += s32(fy * l[AX_MIX_S]);
                bus[3][i] += s32(fy * l[AX_MIX_AUXC_L]);
                aux[2][i] += s32(fy * l[AX_MIX_AUXA_S]);
                aux[3][i] += s32(fy * l[AX_MIX_AUXC_R]);
            } else {
                bus[2][i] += s32(fy * l[AX_MIX_S]);
                aux[2][i] += s32(fy * l[AX_MIX_AUXA_S]);
            }
            // Levels ramp once per output sample, after use, so the first sample hears the level
            // as it was set. A slot with step zero is left as it is, without clamping.
            for (u32 k = 0; k < AX_MIX_SLOTS; k++) {
                if (v->step[k] != 0.0f) v->level[k] = std::clamp(v->level[k] + v->step[k], 0.0f, 65535.0f);
            }
        }
        // Ratio 0x18000 with frac 0x8000 gives 0x20000: two samples on and frac back to 0. Without
        // rate conversion the step is exactly one sample, whatever the ratio says.
        u32 f = v->frac + (v->srcType == AX_SRC_TYPE_NONE ? 0x10000u : v->ratio);
        v->frac = f & 0xFFFF;
        for (u32 n = f >> 16; n > 0; n--) {
            // The voice stops when it has to leave its last sample, not when that sample is
            // decoded, so the last sample is still played. The rest of the frame gets nothing from
            // this voice.
            if (v->curLast) {
                Stop(v);
                return;
            }
            v->cur = v->next;
            v->curLast = v->nextLast;
            v->curAddress = v->nextAddress;
            v->nextAddress = SampleAddress(v);
            v->next = v->curLast ? 0 : Fetch(v, &v->nextLast);
        }
    }
}

void RunFrame() {
    s32 bus[6][AX_FRAME_SAMPLES] = {};
    s32 aux[4][AX_FRAME_SAMPLES] = {};
    AXAuxCallback auxCb;
    void* auxContext;
    u32 mode;
    // Read once, so rendering and output agree for the whole frame. An unkept frame still moves
    // the voices, calls the aux callback with zeroed buffers and submits silence, so the game sees
    // the same addresses and voice ends either way.
    const bool mixed = AIHostIsOutputKept();
    {
        StateLock lock;
        for (Voice& v : s_Voices) {
            if (v.acquired && v.state == AX_PB_STATE_RUN && !v.refused && v.block)
                RenderVoice(&v, bus, aux, mixed);
        }
        auxCb = s_AuxA;
        auxContext = s_AuxAContext;
        mode = s_Mode;
        if (auxCb) {
            // The count goes up while the state lock is still held. AXRegisterAuxACallback swaps
            // the callback under that lock, so a call that picked up the old one is already
            // counted when it starts to wait.
            std::lock_guard<std::mutex> busy(s_AuxBusyLock);
            s_AuxBusy++;
        }
    }
    if (auxCb) {
        s32* buffers[4] = {aux[0], aux[1], aux[2], aux[3]};
        auxCb(buffers, auxContext);
        std::lock_guard<std::mutex> busy(s_AuxBusyLock);
        if (--s_AuxBusy == 0) s_AuxIdle.notify_all();
    }
    s16 out[2 * AX_FRAME_SAMPLES] = {};
    for (u32 i = 0; i < AX_FRAME_SAMPLES && mixed; i++) {
        s32 l = bus[0][i] + aux[0][i];
        s32 r = bus[1][i] + aux[1][i];
        if (mode == AX_MODE_DPL2) {
            // Matrix encode: the surrounds go out of phase into both sides.
            f32 ls = f32(bus[2][i] + aux[2][i]);
            f32 rs = f32(bus[3][i] + aux[3][i]);
            // A left surround of 1000 alone takes 871 from the left side and adds 489 to the
            // right.
            l += s32(-0.8718f * ls - 0.4899f * rs);
            r += s32(0.4899f * ls + 0.8718f * rs);
        }
        out[2 * i] = Saturate(l);
        out[2 * i + 1] = Saturate(r);
    }
    s_FramesRun++;
    AIHostSubmitFrame(out);
}

} // namespace

void AXInit(void) {
    StateLock lock;
    for (u32 i = 0; i < AX_MAX_VOICES; i++)
        ResetVoice(&s_Voices[i], i);
    s_Init = true;
    s_Mode = AX_MODE_STEREO;
    s_AuxA = nullptr;
    s_AuxAContext = nullptr;
    s_FramesRun = 0;
    // Fields are counted from here, so AXHostFieldStep owes no frames for the time before the
    // init. The frame pass set by the host is kept.
    s_FieldBase = _OSHostGetFieldCount();
    s_FieldFrames = 0;
    AIRegisterDMACallback(RunFrame);
}

void AXQuit(void) {
    PlatformHostLogCall("AXQuit");
    AIRegisterDMACallback(nullptr);
    StateLock lock;
    for (u32 i = 0; i < AX_MAX_VOICES; i++)
        ResetVoice(&s_Voices[i], i);
    s_AuxA = nullptr;
    s_AuxAContext = nullptr;
    s_Init = false;
}

bool AXIsInit(void) {
    StateLock lock;
    return s_Init;
}

void AXSetMode(u32 mode) {
    StateLock lock;
    s_Mode = mode == AX_MODE_DPL2 ? AX_MODE_DPL2 : AX_MODE_STEREO;
}
u32 AXGetMode(void) {
    StateLock lock;
    return s_Mode;
}
void AXSetCompressor(u32) {}

AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext) {
    StateLock lock;
    if (!s_Init || priority < AX_PRIORITY_LOWEST || priority > AX_PRIORITY_NODROP) return nullptr;
    Voice* pick = nullptr;
    for (Voice& v : s_Voices) {
        if (!v.acquired) {
            pick = &v;
            break;
        }
    }
    if (!pick) {
        for (Voice& v : s_Voices) {
            // A voice can be taken only by a request of strictly higher priority, and one at
            // AX_PRIORITY_NODROP is never taken. With voices at priorities 5, 5 and 8, a request
            // at 10 takes the 5 that was acquired first.
            if (v.pub.priority >= priority || v.pub.priority >= AX_PRIORITY_NODROP) continue;
            if (!pick || v.pub.priority < pick->pub.priority ||
                (v.pub.priority == pick->pub.priority && v.acquiredAt < pick->acquiredAt))
                pick = &v;
        }
        if (!pick) return nullptr;
        // The owner hears of the drop on this thread, inside the acquire.
        if (pick->pub.callback) pick->pub.callback(&pick->pub);
    }
    u32 index = u32(pick - s_Voices);
    ResetVoice(pick, index);
    pick->acquired = true;
    pick->acquiredAt = ++s_AcquireSeq;
    pick->pub.priority = priority;
    pick->pub.callback = callback;
    pick->pub.userContext = userContext;
    // A fresh voice plays at the source rate but is stopped, and its levels are zero, so it stays
    // silent until AXSetVoiceMix.
    pick->srcType = AX_SRC_TYPE_LINEAR;
    pick->ratio = 0x10000;
    return &pick->pub;
}

void AXFreeVoice(AXVPB* vpb) {
    StateLock lock;
    if (Voice* v = V(vpb)) ResetVoice(v, v->pub.index);
}

void AXSetVoicePriority(AXVPB* vpb, u32 priority) {
    StateLock lock;
    if (Voice* v = V(vpb))
        v->pub.priority = std::clamp<u32>(priority, AX_PRIORITY_LOWEST, AX_PRIORITY_NODROP);
}

void AXSetVoiceAddr(AXVPB* vpb, const AXPBADDR* addr) {
    StateLock lock;
    Voice* v = V(vpb);
    if (!v || !addr) return;
    v->addr = *addr;
    v->primed = false;
    v->curLast = v->nextLast = false;
    v->frac = 0;
    v->fetchAddress = v->curAddress = addr->currentAddress;
    v->block = nullptr;
    // Refused until every check below has passed, so each early return leaves a voice that
    // RunFrame skips, even if its state still says it runs.
    v->refused = true;
    // Byte range of the sample, from the start address to the end sample.
    bool adpcm = addr->format == AX_PB_FORMAT_ADPCM;
    if (!adpcm && addr->format != AX_PB_FORMAT_PCM16) return;
    // The ADPCM start is rounded down to its frame so that the header byte is covered: address
    // 0x25 gives nibble 0x20, byte 0x10. For PCM16 the last byte is the low half of the end
    // sample, so end 10 gives byte 21. The sums are 64-bit because doubling an address can exceed
    // 32 bits.
    u64 first = adpcm ? u64(addr->currentAddress & ~15u) / 2 : u64(addr->currentAddress) * 2;
    u64 last = adpcm ? u64(addr->endAddress) / 2 : u64(addr->endAddress) * 2 + 1;
    if (addr->endAddress < addr->currentAddress || last > 0xFFFFFFFFull) return;
    if (addr->loopFlag && (addr->loopAddress < addr->currentAddress || addr->loopAddress > addr->endAddress))
        return;
    u32 base, size;
    if (!OSHostPhysicalBlock(u32(first), &base, &size)) return;
    // Fetch indexes the block without checking bounds, so the last byte must lie in the same block
    // as the first.
    if (last - base >= size) return;
    // A frame header at the start is read from the same block.
    v->block = static_cast<const u8*>(OSPhysicalToCached(base));
    v->blockBase = base;
    v->refused = v->block == nullptr;
}

void AXSetVoiceAdpcm(AXVPB* vpb, const AXPBADPCM* adpcm) {
    StateLock lock;
    Voice* v = V(vpb);
    if (!v || !adpcm) return;
    v->adpcm = *adpcm;
    // These seed the decoder. A start address inside a frame reads no header, so pred_scale must
    // be the one of that frame; a start on a frame boundary replaces it at once with the header
    // found there.
    v->ps = adpcm->pred_scale;
    v->yn1 = adpcm->yn1;
    v->yn2 = adpcm->yn2;
}

void AXSetVoiceAdpcmLoop(AXVPB* vpb, const AXPBADPCMLOOP* loop) {
    StateLock lock;
    if (Voice* v = V(vpb); v && loop) v->loop = *loop;
}

void AXSetVoiceSrcType(AXVPB* vpb, u32 type) {
    StateLock lock;
    if (Voice* v = V(vpb)) v->srcType = type == AX_SRC_TYPE_NONE ? AX_SRC_TYPE_NONE : AX_SRC_TYPE_LINEAR;
}

void AXSetVoiceSrc(AXVPB* vpb, const AXPBSRC* src) {
    StateLock lock;
    Voice* v = V(vpb);
    if (!v || !src) return;
    v->ratio = (u32(src->ratioHi) << 16) | src->ratioLo;
    // AXSetVoiceAddr clears the fraction, so a starting fraction holds only if it is set after the
    // address.
    v->frac = src->currentAddressFrac;
}

void AXSetVoiceSrcRatio(AXVPB* vpb, f32 ratio) {
    StateLock lock;
    Voice* v = V(vpb);
    if (!v) return;
    f32 r = ratio * 65536.0f;
    // The negated test also sends NaN to 0, a ratio that holds the voice on its current sample.
    // Values too large for 32 bits are pinned to the maximum, and 1.5 becomes 0x18000.
    v->ratio = !(r > 0.0f) ? 0u : r >= 4294967295.0f ? 0xFFFFFFFFu : u32(r);
}

void AXSetVoiceMix(AXVPB* vpb, const AXPBMIX* mix) {
    StateLock lock;
    Voice* v = V(vpb);
    if (!v || !mix) return;
    for (u32 k = 0; k < AX_MIX_SLOTS; k++) {
        v->level[k] = f32(mix->level[k]);
        v->step[k] = mix->step[k];
    }
}

void AXSetVoiceMixCtrl(AXVPB* vpb, u32 control) {
    StateLock lock;
    if (Voice* v = V(vpb)) v->mixCtrl = control;
}

void AXSetVoiceType(AXVPB*, u32) {}

void AXSetVoiceState(AXVPB* vpb, u16 state) {
    StateLock lock;
    // A run request on a refused voice is stored as stopped and not remembered, so it must be
    // repeated after a valid address is set. A voice that was never given an address does take the
    // run state, but RunFrame passes over it until it has a block.
    if (Voice* v = V(vpb)) v->state = u16(state == AX_PB_STATE_RUN && !v->refused ? 1 : 0);
}

u16 AXGetVoiceState(const AXVPB* vpb) {
    StateLock lock;
    Voice* v = V(vpb);
    return v ? v->state : u16(AX_PB_STATE_STOP);
}

u32 AXGetVoiceCurrentAddr(const AXVPB* vpb) {
    StateLock lock;
    Voice* v = V(vpb);
    return v ? v->curAddress : 0;
}

void AXSetVoiceRmtOn(AXVPB* vpb, u16 on) {
    StateLock lock;
    if (Voice* v = V(vpb)) v->rmtOn = on;
}

u32 AXRmtGetSamples(s32 chan, s16* buffer, u32 samples) {
    if (chan < 0 || chan > 3 || !buffer) return 0;
    if (samples > 18) samples = 18;
    std::memset(buffer, 0, samples * sizeof(s16));
    return samples;
}

void AXRegisterAuxACallback(AXAuxCallback callback, void* context) {
    {
        StateLock lock;
        s_AuxA = callback;
        s_AuxAContext = context;
    }
    // Returns once no call of the old callback is running.
    std::unique_lock<std::mutex> busy(s_AuxBusyLock);
    // Must not be reached from inside the aux callback: that call is itself counted, so the wait
    // would never end.
    s_AuxIdle.wait(busy, [] { return s_AuxBusy == 0; });
}

void AXGetAuxACallback(AXAuxCallback* callback, void** context) {
    StateLock lock;
    if (callback) *callback = s_AuxA;
    if (context) *context = s_AuxAContext;
}

void AXHostSetFramePass(void (*pass)(void)) {
    s_FramePass = pass;
}

void AXHostPump(u32 frames) {
    for (u32 i = 0; i < frames; i++) {
        RunFrame();
        // Loaded once, so the pointer tested is the pointer called. The pass runs after the frame,
        // with no lock held here.
        if (void (*pass)(void) = s_FramePass.load()) pass();
    }
}

void AXHostFieldStep(u64 fields) {
    if (AIHostIsRealTime() || !AXIsInit()) return;
    u64 base = s_FieldBase.load();
    if (fields < base) return;
    // 50 frames for every 9 fields, worked out from the total so that rounding never builds up:
    // after 1, 2 and 3 fields the totals are 5, 11 and 16, so the steps are 5, 6 and 5.
    u64 want = (fields - base) * 50 / 9;
    u64 have = s_FieldFrames.load();
    if (want <= have) return;
    // Stored before the frames run, so a nested call with the same field count finds nothing left
    // to do.
    s_FieldFrames = want;
    AXHostPump(u32(want - have));
}

u64 AXHostFramesRun(void) {
    return s_FramesRun.load();
}
