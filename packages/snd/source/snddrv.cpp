// Platform driver: engine voices on the DSP's hardware voices (AX) or on the
// main-CPU mixer, the DSP mixer layer that ramps levels over the three frames
// between passes, and the sound thread that runs one pass per audio frame.
#include "ai.h"
#include "wenc.h"
#include "wpad.h"
#include "LLAssert.h"
#include "sndi.h"

#include <cstring>

// Splits engine voice numbers in two: those below the configured DSP count index snddrv.voices and
// drive AX, the rest become mixer voices once that count is subtracted. Play and stop calls fan
// out from a group's master to its members. For each audio frame the callback copies out the
// newest mixed buffers and counts the frame; SNDDRVI_pass, run by the thread or as AX's frame
// pass, then mixes the next one and, once three frames have gathered, retires stopped hardware
// voices and moves level ramps on. The mixer's function table has to be installed before
// SNDPLATFORM_init, and SNDPLATFORM_restore silences the callback before it frees anything.
SNDDRV snddrv;
// Indexed by the AX voice's own index, not by the engine voice number, so an entry changes hands
// whenever AX gives out a different voice.
SNDDRVMIXCHANNEL snddrvmix[AX_MAX_VOICES];
// Row is the top byte of a 16-bit azimuth; the columns go to the L, R, S and AUXC_L slots in that
// order.
u16 SNDDRV_dolbypl2balances[256][4];
SNDMIXFNS sndmixfns;
// Raised by the audio callback and drawn down by SNDDRVI_pass, which may run on different threads.
std::atomic<u32> snddrvframecount{0};

namespace {
// Pan gains of each mixer voice, kept by SetPan so that a later volume change can multiply them in
// without working out the pan again.
f32 s_MixGains[SND_MAXMIXVOICES][SND_MAXCHANNELS];
std::atomic<u32> s_Pending{0}; // frames not yet served by the sound thread
std::atomic<bool> s_Quit{false};
// Mixer output handed from pass to callback: back (pass), middle, front (callback).
constexpr u32 kNew = 4;
// The three indices stay a permutation of 0, 1 and 2: each side swaps its own index for the middle
// one, so neither touches a set the other holds. kNew sits above the two index bits and marks a
// middle set the callback has not taken yet.
u32 s_MixBack = 0;
u32 s_MixFront = 2;
std::atomic<u32> s_MixMiddle{1};
bool s_Threaded = false;

s32 DspVoices() {
    return sndgs.opts.set.dspvoices;
}
CHANPUB* C(s32 i) {
    return &sndgs.chanpub[i];
}
bool IsDsp(s32 v) {
    return v >= 0 && v < DspVoices();
}
// A voice with a handle is its own master. For others the stored master may be negative, which
// callers handle by falling back to the voice itself or by giving up.
s32 MasterOf(s32 v) {
    return C(v)->handle >= 0 ? v : C(v)->master;
}
// A negative member slot is skipped but still uses up its k, so k stays the channel number within
// the sample.
template <typename F> void ForMembers(s32 master, F f) {
    CHANPUB* m = C(master);
    for (s32 k = 0; k < m->membercount && k < SND_MAXCHANNELS; k++) {
        LL_ASSERT(m->members[k] < sndgs.voicecount);
        if (m->members[k] >= 0) f(k, m->members[k]);
    }
}
// Clamps before converting, because a float outside the integer's range has no defined result;
// fractions are cut off.
u16 Level(f32 v) {
    return u16(v <= 0.0f ? 0 : v >= 65535.0f ? 65535 : s32(v));
}

// Spreads the corner rows over 256 directions, 32 table steps per segment. Row 40 is segment 1 at
// t = 0.25, so its second column is 32767 + (23170 - 32767) * 0.25 = 30367.75, stored as 30368
// thanks to the added 0.5.
void MakeBalances() {
    // Nine rows bound eight segments. The last repeats the first, so row a + 1 exists for a = 7
    // and the circle closes without a jump.
    static const u16 kRows[9][4] = {
        {23170, 23170, 0, 0},     {0, 32767, 0, 0},     {0, 23170, 11357, 20196},
        {0, 0, 16061, 28561},     {0, 0, 23170, 23170}, {0, 0, 28561, 16061},
        {23170, 0, 20196, 11357}, {32768, 0, 0, 0},     {23170, 23170, 0, 0},
    };
    for (s32 r = 0; r < 256; r++) {
        s32 a = r / 32;
        f32 t = f32(r % 32) / 32.0f;
        for (s32 k = 0; k < 4; k++)
            SNDDRV_dolbypl2balances[r][k] =
                u16(f32(kRows[a][k]) + (f32(kRows[a + 1][k]) - f32(kRows[a][k])) * t + 0.5f);
    }
}

// ---------------------------------------------------------------- DSP mixer layer
SNDDRVMIXCHANNEL* Chan(AXVPB* vpb) {
    // A null voice or an index outside the table gives null, which lets the setters below do
    // nothing for an engine voice that has no hardware voice.
    if (!vpb || vpb->index >= AX_MAX_VOICES) return nullptr;
    return &snddrvmix[vpb->index];
}

void SNDDRV_DSPMixerResetChannel(SNDDRVMIXCHANNEL* ch) {
    // A null vpb is what takes the channel out of SNDDRV_DSPMixerUpdate.
    ch->vpb = nullptr;
    ch->mode = SNDMIX_INPUTCHANGED | SNDMIX_LEVELSCHANGED;
    ch->inputcur = ch->inputtarget = 0;
    ch->fader = 0;
    std::memset(ch->levels, 0, sizeof ch->levels);
}

void SNDDRV_DSPMixerInit(s32 outputChannels) {
    for (auto& ch : snddrvmix)
        SNDDRV_DSPMixerResetChannel(&ch);
    snddrv.outputchannels = outputChannels;
}

// Writes target levels (column 1) and leaves the current ones (column 0) to the update, which
// ramps between them. With four outputs the table decides and the gains are ignored; otherwise the
// gains decide, and lowFrequency has no effect here, so callers pass zero gains for such a
// channel.
void SNDDRV_DSPMixerSetPan(AXVPB* vpb, const f32* gains, u16 azimuth, bool lowFrequency) {
    SNDDRVMIXCHANNEL* ch = Chan(vpb);
    if (!ch) return;
    if (snddrv.outputchannels == 4) {
        // An azimuth of 0x4000 picks row 64, which is exactly the third corner row.
        const u16* row = SNDDRV_dolbypl2balances[azimuth >> 8];
        ch->levels[AX_MIX_L][1] = lowFrequency ? 0 : row[0];
        ch->levels[AX_MIX_R][1] = lowFrequency ? 0 : row[1];
        ch->levels[AX_MIX_S][1] = lowFrequency ? 0 : row[2];
        ch->levels[AX_MIX_AUXC_L][1] = lowFrequency ? 0 : row[3];
    } else {
        // Gain 1 is the left speaker and gain 0 the right, the same order the stereo map in the
        // audio callback undoes for the mixer.
        ch->levels[AX_MIX_L][1] = Level(32767.0f * gains[1]);
        ch->levels[AX_MIX_R][1] = Level(32767.0f * gains[0]);
    }
    ch->mode |= SNDMIX_LEVELSCHANGED;
}

// Here 16 stands for the aux A send, not an effect bus number, and callers pass it as a constant.
// With four outputs the same level also goes to AUXA_S and AUXC_R.
void SNDDRV_DSPMixerSetAuxBus(AXVPB* vpb, s32 level, s32 bus) {
    SNDDRVMIXCHANNEL* ch = Chan(vpb);
    if (!ch || bus != 16) return; // remote buses are never used
    u16 l = Level(f32(level));
    ch->levels[AX_MIX_AUXA_L][1] = l;
    ch->levels[AX_MIX_AUXA_R][1] = l;
    if (snddrv.outputchannels == 4) {
        ch->levels[AX_MIX_AUXA_S][1] = l;
        ch->levels[AX_MIX_AUXC_R][1] = l;
    }
    ch->mode |= SNDMIX_LEVELSCHANGED;
}

void SNDDRV_DSPMixerSetVol(AXVPB* vpb, s32 input) {
    SNDDRVMIXCHANNEL* ch = Chan(vpb);
    if (!ch) return;
    if (ch->mode & SNDMIX_INPUTRAMP) ch->inputcur = ch->inputtarget;
    ch->inputtarget = input;
    if (ch->inputtarget != ch->inputcur) ch->mode |= SNDMIX_INPUTCHANGED;
}

// These slots hold pure pan levels and still need the voice's volume. The aux A sends already have
// the gain multiplied in, so scaling them again would apply it twice. With four outputs AUXC_L
// carries the fourth pan column and counts as pan.
bool IsScaled(u32 slot) {
    return slot == AX_MIX_L || slot == AX_MIX_R || slot == AX_MIX_S ||
           (slot == AX_MIX_AUXC_L && snddrv.outputchannels == 4);
}

// Writes the voice's mix: from the current levels to the targets over 288
// samples (steps 0 when they agree).
void WriteMix(SNDDRVMIXCHANNEL* ch, bool ramp) {
    AXPBMIX mix;
    u32 control = 0;
    for (u32 k = 0; k < AX_MIX_SLOTS; k++) {
        f32 from = ch->levels[k][0], to = ch->levels[k][1];
        if (IsScaled(k)) {
            // Full scale is 258 * 127 = 32766: a gain of 1 with a dry level of 127 leaves the pan
            // level as it is.
            from = from * (f32(ch->inputcur) / 32766.0f);
            to = to * (f32(ch->inputtarget) / 32766.0f);
        }
        mix.level[k] = Level(from);
        // The step starts from the clamped, truncated level that is really written, not from the
        // exact value, so that 288 steps end on the target. Going from 1000 to 4600 takes 3600 /
        // 288 = 12.5 per sample.
        mix.step[k] = ramp ? (to - f32(mix.level[k])) / 288.0f : 0.0f;
        // A slot fading in starts at level 0, so its step has to be tested too or the slot would
        // stay switched off during the ramp.
        if (mix.level[k] || mix.step[k] != 0.0f) control |= 1u << k;
    }
    if (snddrv.outputchannels == 4) control |= 1u << 31;
    AXSetVoiceMix(ch->vpb, &mix);
    AXSetVoiceMixCtrl(ch->vpb, control);
}

// Puts a newly acquired voice straight at its levels, without a ramp. Interrupts are off so that
// nothing running from one can see the channel half filled.
void SNDDRV_DSPMixerInitChannel(AXVPB* vpb, u32 mode, s32 input, s32 auxA, const f32* gains, u16 azimuth,
                                bool lowFrequency) {
    SNDDRVMIXCHANNEL* ch = Chan(vpb);
    if (!ch) return;
    bool level = OSDisableInterrupts();
    SNDDRV_DSPMixerResetChannel(ch);
    ch->vpb = vpb;
    ch->mode = mode & SNDMIX_MUTED;
    ch->inputcur = ch->inputtarget = input;
    SNDDRV_DSPMixerSetAuxBus(vpb, auxA, 16);
    SNDDRV_DSPMixerSetPan(vpb, gains, azimuth, lowFrequency);
    // The setters above filled in targets alone; copying them over makes current and target agree.
    for (auto& pair : ch->levels)
        pair[0] = pair[1];
    // Set a second time because the two setters raised SNDMIX_LEVELSCHANGED, which would make the
    // next update rewrite a mix that is already in place.
    ch->mode = mode & SNDMIX_MUTED;
    ch->fader = (mode & SNDMIX_MUTED) ? 0 : 32766;
    WriteMix(ch, false);
    OSRestoreInterrupts(level);
}

// Finds the channel through the voice's index, so it has to run while the caller still holds the
// AX voice pointer.
void SNDDRV_DSPMixerReleaseChannel(AXVPB* vpb) {
    if (SNDDRVMIXCHANNEL* ch = Chan(vpb)) ch->vpb = nullptr;
}
} // namespace

void SNDDRV_DSPMixerUpdate() {
    // A lone change takes two passes. The first turns its changed bit into a ramp bit and writes
    // the ramp; the next finds the ramp bit, takes the target as the current level and writes it
    // again with zero steps, so the level stops moving. The ramp bits must be tested before the
    // changed bits, or a change would be settled in the same pass and never ramped.
    for (auto& ch : snddrvmix) {
        if (!ch.vpb) continue;
        bool any = false;
        if (ch.mode & SNDMIX_INPUTRAMP) {
            ch.inputcur = ch.inputtarget;
            ch.mode &= ~SNDMIX_INPUTRAMP;
            any = true;
        }
        if (ch.mode & SNDMIX_INPUTCHANGED) {
            ch.mode = (ch.mode & ~SNDMIX_INPUTCHANGED) | SNDMIX_INPUTRAMP;
            any = true;
        }
        if (ch.mode & SNDMIX_LEVELRAMP) {
            for (auto& pair : ch.levels)
                pair[0] = pair[1];
            ch.mode &= ~SNDMIX_LEVELRAMP;
            any = true;
        }
        if (ch.mode & SNDMIX_LEVELSCHANGED) {
            ch.mode = (ch.mode & ~SNDMIX_LEVELSCHANGED) | SNDMIX_LEVELRAMP;
            any = true;
        }
        if (any) WriteMix(&ch, true);
    }
}

// ---------------------------------------------------------------- levels
namespace Snd {
namespace Hal {

// A hardware voice gets its volume as one input level, with pan held apart in the mix slots. The
// mixer takes one dry gain per speaker, so there volume and stored pan are multiplied together.
void SetVolInternal(s32 v) {
    CHANPUB* c = C(v);
    if (IsDsp(v)) {
        SNDDRV_DSPMixerSetVol(snddrv.voices[v].vpb, s32(258.0f * c->gain * f32(c->drylevel)));
        return;
    }
    if (!snddrv.mixeractive || v >= sndgs.voicecount) return;
    s32 mv = v - DspVoices();
    f32 dry = c->gain * f32(c->drylevel) / 127.0f;
    // Mono output still feeds two mixer channels, matching the count handed to the mixer at start.
    s32 channels = snddrv.outputchannels < 2 ? 2 : snddrv.outputchannels;
    for (s32 k = 0; k < channels; k++)
        sndmixfns.setdrygain(mv, k, dry * s_MixGains[mv][k]);
}

// Effect sends include the voice's gain, so they have to be sent again when the volume changes. A
// hardware voice has a single send, taken from bus 0.
void SetVol(s32 v) {
    SetVolInternal(v);
    if (IsDsp(v)) {
        SNDPLATFORM_setfxlevel(v, 0);
    } else {
        for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
            SNDPLATFORM_setfxlevel(v, b);
    }
}

void SetDry(s32 v) {
    SetVol(v);
}

// A low-frequency channel keeps all gains at zero. Mono gives both sides 0.70711, about the square
// root of one half, so the two together carry the power of one full speaker.
void SetPan(s32 v) {
    CHANPUB* c = C(v);
    f32 gains[SND_MAXCHANNELS] = {};
    bool mixer = !IsDsp(v);
    if (c->lowfreq) {
        // silent on every speaker
    } else if (snddrv.outputchannels == 1) {
        gains[0] = gains[1] = 0.70711f;
    } else if (mixer && snddrv.outputchannels > 2) {
        const u16* row = SNDDRV_dolbypl2balances[c->azimuth >> 8];
        // Gain k takes the table column whose number is the output buffer that kMapQuad gives
        // mixer channel k: channel 0 uses column 1 and plays on output 1, channel 1 uses column 3,
        // and so on. Change one and the other must follow.
        gains[0] = f32(row[1]) / 32767.0f;
        gains[1] = f32(row[3]) / 32767.0f;
        gains[2] = f32(row[2]) / 32767.0f;
        gains[3] = f32(row[0]) / 32767.0f;
    } else {
        SNDI_aztospkrvol(c->azimuth, gains);
    }
    if (!mixer) {
        std::memcpy(snddrv.voices[v].gains, gains, sizeof gains);
        SNDDRV_DSPMixerSetPan(snddrv.voices[v].vpb, gains, c->azimuth, c->lowfreq != 0);
    } else if (v < sndgs.voicecount) {
        std::memcpy(s_MixGains[v - DspVoices()], gains, sizeof gains);
        // The mixer's dry gains contain the pan, so they are sent again; hardware voices got their
        // new levels directly above.
        SetVol(v);
    }
}

} // namespace Hal
} // namespace Snd

s32 SNDPLATFORM_setfxlevel(s32 v, s32 bus) {
    // For a hardware voice the bus picks which send level is read, but the result goes to aux A
    // whatever the bus.
    CHANPUB* c = C(v);
    f32 level = c->gain * c->fxsend[bus];
    if (IsDsp(v)) {
        // The low-frequency channel sends nothing.
        SNDDRV_DSPMixerSetAuxBus(snddrv.voices[v].vpb, c->lowfreq ? 0 : s32(32767.0f * level), 16);
        return 0;
    }
    if (snddrv.mixeractive && v < sndgs.voicecount) {
        sndmixfns.setwetgain(v - DspVoices(), bus, level);
        return 0;
    }
    return SND_ERR_UNSUPPORTED;
}

// ---------------------------------------------------------------- hardware voices
namespace {
// With how 0 the AX voice is freed at once; with 2 it is marked and freed by a later
// SNDDRV_freenextframe; with 1 AX has already taken it back, so the pointer is dropped without a
// free. The mixer channel is released first because it is looked up through the pointer.
void SNDDRV_freeaxvoice(s32 v, s32 how) {
    SNDDRVVOICE& d = snddrv.voices[v];
    SNDDRV_DSPMixerReleaseChannel(d.vpb);
    d.startaddr = 0xFFFFFFFFu;
    if (C(v)->state != SNDVOICE_FREE) SNDVOICEI_free(v);
    if (how == 0) {
        if (d.vpb) AXFreeVoice(d.vpb);
        d.vpb = nullptr;
    } else if (how == 2) {
        // The flag test keeps pendingrelease equal to the number of marked voices when a voice is
        // marked twice; SNDDRV_freenextframe ends its search on that count.
        if (d.vpb && !d.freenextframe) {
            d.freenextframe = 1;
            snddrv.pendingrelease++;
        }
    } else {
        if (d.freenextframe) {
            d.freenextframe = 0;
            snddrv.pendingrelease--;
        }
        d.vpb = nullptr;
    }
    d.nohwvoice = 1;
}

void SNDDRV_freenextframe() {
    for (s32 v = 0; v < SND_MAXDSPVOICES && snddrv.pendingrelease > 0; v++) {
        SNDDRVVOICE& d = snddrv.voices[v];
        if (!d.freenextframe) continue;
        if (d.vpb) AXFreeVoice(d.vpb);
        d.vpb = nullptr;
        d.freenextframe = 0;
        snddrv.pendingrelease--;
    }
}

// Maps engine priorities onto AX's 1 to 30: 50 becomes 15, 100 becomes 30, 0 is lifted to 1. From
// 101 up the voice may not be dropped.
s32 HardwarePriority(s32 priority) {
    if (priority >= 101) return AX_PRIORITY_NODROP;
    s32 p = SNDI_ftoiround(0.3f * f32(priority));
    return p < 1 ? 1 : p > 30 ? 30 : p;
}

// All or nothing: either every member gets a hardware voice or those already taken are given back.
// Gain and sends come from the master, the azimuth from each member. Slots are read without a test
// for negative members, so the group must be complete.
bool SNDDRV_allocateaxvoice(s32 master) {
    CHANPUB* m = C(master);
    s32 input = s32(258.0f * m->gain * f32(m->drylevel));
    s32 aux = s32(32767.0f * m->gain * m->fxsend[0]);
    u32 prio = u32(HardwarePriority(m->priority));
    for (s32 k = 0; k < m->membercount; k++) {
        s32 v = m->members[k];
        SNDDRVVOICE& d = snddrv.voices[v];
        if (d.vpb && d.freenextframe) {
            // Still waiting for its release: let it go now, not leak it.
            AXFreeVoice(d.vpb);
            d.vpb = nullptr;
            d.freenextframe = 0;
            snddrv.pendingrelease--;
        }
        AXVPB* vpb = AXAcquireVoice(prio, SNDDRV_callbackdropvoice, u32(v));
        if (!vpb) {
            d.nohwvoice = 1;
            // Walks back from the failing member to the first, freeing the hardware and engine
            // voices taken so far.
            for (s32 j = k; j >= 0; j--) {
                s32 w = m->members[j];
                SNDDRVVOICE& e = snddrv.voices[w];
                if (e.vpb) {
                    SNDDRV_DSPMixerReleaseChannel(e.vpb);
                    AXFreeVoice(e.vpb);
                    e.vpb = nullptr;
                }
                e.nohwvoice = 1;
                if (C(w)->state != SNDVOICE_FREE) SNDVOICEI_free(w);
            }
            return false;
        }
        d.vpb = vpb;
        d.nohwvoice = 0;
        d.playing = 0;
        d.freenextframe = 0;
        d.pktowner = 0xFF;
        CHANPUB* c = C(v);
        // The sixth channel of a group is treated as the low-frequency one: no aux send and zero
        // gains.
        s32 memberAux = k == 5 ? 0 : aux;
        if (k == 5) c->lowfreq = 1;
        f32 gains[SND_MAXCHANNELS] = {};
        if (!c->lowfreq) {
            if (snddrv.outputchannels == 1)
                gains[0] = gains[1] = 0.70711f;
            else
                SNDI_aztospkrvol(c->azimuth, gains);
        }
        std::memcpy(d.gains, gains, sizeof gains);
        SNDDRV_DSPMixerInitChannel(vpb, 0, input, memberAux, gains, c->azimuth, c->lowfreq != 0);
    }
    return true;
}
} // namespace

void SNDDRV_callbackdropvoice(void* p) {
    AXVPB* dropped = static_cast<AXVPB*>(p);
    // The engine voice number was passed as the user context when the AX voice was acquired.
    s32 v = s32(dropped->userContext);
    if (!IsDsp(v)) return;
    s32 master = MasterOf(v);
    if (master < 0) master = v;
    // Losing one channel ends the whole group. The dropped voice belongs to AX again, while its
    // partners are only marked here and freed in a later pass.
    ForMembers(master, [dropped](s32, s32 w) {
        SNDDRVVOICE& d = snddrv.voices[w];
        if (d.vpb) SNDDRV_freeaxvoice(w, d.vpb == dropped ? 1 : 2);
        d.playing = 0;
        if (d.vpb == dropped) d.vpb = nullptr;
        if (C(w)->state != SNDVOICE_FREE) SNDVOICEI_free(w);
    });
}

void SNDDRV_mixvoicefree(s32 mixerVoice) {
    s32 v = mixerVoice + DspVoices();
    if (v < sndgs.voicecount && C(v)->state != SNDVOICE_FREE) SNDVOICEI_free(v);
}

s32 SNDDRV_getmastervoice(s32 mixerVoice) {
    return MasterOf(mixerVoice + DspVoices());
}

s32 SNDDRV_getsamplechan(s32 mixerVoice) {
    s32 v = mixerVoice + DspVoices();
    s32 master = MasterOf(v);
    if (master < 0 || master == v) return 0;
    // Starts at 1 because slot 0 is the master, answered above; a voice not found in the group
    // also reports channel 0.
    for (s32 k = 1; k < C(master)->membercount; k++)
        if (C(master)->members[k] == v) return k;
    return 0;
}

// Finds hardware voices that ran to their end by themselves. The first stopped member takes its
// whole group with it. Releases come before the mixer update, which then skips the channels just
// detached.
void SNDDRV_UpdateDspVoices() {
    for (s32 v = 0; v < DspVoices(); v++) {
        SNDDRVVOICE& d = snddrv.voices[v];
        // Without the playing test, a voice that is acquired but not yet started would look
        // finished, as it too is not running.
        if (!d.vpb || !d.playing || C(v)->state == SNDVOICE_FREE) continue;
        if (AXGetVoiceState(d.vpb) != AX_PB_STATE_STOP) continue;
        s32 master = MasterOf(v);
        if (master < 0) master = v;
        ForMembers(master, [](s32, s32 w) {
            SNDDRVVOICE& e = snddrv.voices[w];
            if (e.vpb && e.playing) {
                e.playing = 0;
                SNDDRV_freeaxvoice(w, 0);
            }
            if (C(w)->state == SNDVOICE_PLAYING && !e.vpb) SNDVOICEI_free(w);
        });
    }
    SNDDRV_freenextframe();
    SNDDRV_DSPMixerUpdate();
}

// ---------------------------------------------------------------- voice calls
void SNDPLATFORM_getvoicerange(u16 renderMode, s32* first, s32* last) {
    // The range is half open. DSP wins when both bits are set, and with neither bit the outputs
    // are left untouched.
    if (renderMode & SND_RENDER_DSP) {
        *first = 0;
        *last = DspVoices();
    } else if (renderMode & SND_RENDER_MIXER) {
        *first = DspVoices();
        *last = sndgs.voicecount;
    }
}

namespace {
// DSP ADPCM packs 14 samples into 16 nibbles, the first two being the frame's header. Sample 30 is
// in frame 2 at place 2: 32 + 2 + 2 = nibble 36.
u32 AdpcmPos(s32 s) {
    return u32(s / 14) * 16 + u32(s % 14) + 2;
}

// Checks codec and alignment before taking any hardware voice, so those failures leave nothing to
// undo.
s32 PlayDsp(SNDIPATCHHEADER* h, u8* data, s32 voice) {
    CHANPUB* m = C(voice);
    bool looping = h->loopend >= 0;
    // Both forms name the last sample played, not the one after it.
    s32 end = looping ? h->loopend : h->samplecount - 1;
    u32 phys = OSCachedToPhysical(data + h->dataoffset[0]);
    if (phys == 0) return SND_ERR_NOVOICE;
    u32 base, stride, start, loop, last;
    u16 format;
    if (h->codec == 18) {
        // ADPCM frames are 8 bytes long and addressed in nibbles, hence the alignment test here
        // and the doubling below.
        if (phys & 7) return SND_ERR_NOVOICE;
        base = phys * 2;
        // Channels follow each other in whole frames: 30 samples need 3 frames, or 48 nibbles, per
        // channel.
        stride = u32((h->samplecount + 13) / 14) * 16;
        start = base + 2;
        loop = base + AdpcmPos(looping ? h->loopstart : 0);
        last = base + AdpcmPos(end);
        format = AX_PB_FORMAT_ADPCM;
    } else if (h->codec == 7) {
        if (phys & 1) return SND_ERR_NOVOICE;
        // PCM16 is addressed in 16-bit words, so the byte address is halved and must be even.
        base = phys / 2;
        stride = u32(h->samplecount);
        start = base;
        loop = base + u32(looping ? h->loopstart : 0);
        last = base + u32(end);
        format = AX_PB_FORMAT_PCM16;
    } else {
        return SND_ERR_NOVOICE; // the DSP plays only PCM16 and DSP ADPCM
    }
    h->samplebase = phys;
    if (h->physfield) {
        h->physfield[0] = u8(phys >> 24);
        h->physfield[1] = u8(phys >> 16);
        h->physfield[2] = u8(phys >> 8);
        h->physfield[3] = u8(phys);
    }
    // Kept so that SNDPLATFORM_getcurframe can turn AX's absolute address into an offset.
    snddrv.voices[voice].startaddr = base;
    if (!SNDDRV_allocateaxvoice(voice)) return SND_ERR_NOVOICE;
    // Allocation mixed every member with the master's gain and send; this applies each member's
    // own.
    ForMembers(voice, [](s32, s32 w) {
        Snd::Hal::SetPan(w);
        Snd::Hal::SetVol(w);
    });
    // A 16.16 ratio in which a finalpitch of 4096 means unchanged. A sample at the output rate
    // with pitch 2048 gives 32768, half speed. The clamp keeps the high word from wrapping when it
    // is split for AX.
    u64 ratio = (u64(h->samplerate) << 16) / SND_OUTPUTRATE * m->finalpitch / 4096;
    if (ratio > 0xFFFFFFFFull) ratio = 0xFFFFFFFFull;
    bool ok = true;
    ForMembers(voice, [&](s32 k, s32 w) {
        AXVPB* vpb = snddrv.voices[w].vpb;
        if (!vpb) {
            ok = false;
            return;
        }
        u32 off = u32(k) * stride;
        AXSetVoiceSrcType(vpb, AX_SRC_TYPE_LINEAR);
        AXPBSRC src = {u16(ratio >> 16), u16(ratio), 0};
        AXSetVoiceSrc(vpb, &src);
        if (format == AX_PB_FORMAT_ADPCM) {
            AXPBADPCM adpcm = {};
            const u8* cb = h->adpcmcoefs[k];
            for (s32 i = 0; i < 16; i++)
                adpcm.coefs[i] = s16(SNDI_getb(cb + 2 * i, 2));
            // The predictor and scale byte follows the 32 bytes of coefficients.
            adpcm.pred_scale = cb[32];
            AXSetVoiceAdpcm(vpb, &adpcm);
            if (looping) {
                // The loop record holds two 16-bit history samples and then the predictor and
                // scale byte at offset 4, which AX needs to go on decoding from the loop start.
                const u8* lc = h->adpcmloop[k];
                AXPBADPCMLOOP lp = {lc[4], s16(SNDI_getb(lc, 2)), s16(SNDI_getb(lc + 2, 2))};
                AXSetVoiceAdpcmLoop(vpb, &lp);
            }
        }
        AXPBADDR addr = {u16(looping ? 1 : 0), format, loop + off, last + off, start + off};
        AXSetVoiceAddr(vpb, &addr);
        AXSetVoiceType(vpb, AX_PB_TYPE_NORMAL);
        AXSetVoiceRmtOn(vpb, 0);
        // Started last, once rate, coefficients and addresses are in place.
        AXSetVoiceState(vpb, AX_PB_STATE_RUN);
        snddrv.voices[w].playing = 1;
    });
    return ok ? 0 : SND_ERR_NOVOICE;
}

s32 MixerFailed(s32 voice);
s32 StartMixer(s32 voice, s32 timeMult, s32 lowpass, s32 highpass);

s32 PlayMixer(SNDIPATCHHEADER* h, u8* data, s32 voice, s32 timeMult, s32 lowpass, s32 highpass) {
    if (!snddrv.mixeractive) return SND_ERR_NOVOICE;
    s32 dsp = DspVoices();
    s32 failed = 0;
    ForMembers(voice, [&](s32 k, s32 w) {
        // Each channel's data and loop data reach to the image's end, as
        // registration checked them.
        u32 off = h->dataoffset[k];
        // Loop data is located from the first channel's offset, not this channel's own. The 64-bit
        // sum cannot wrap, so an offset past the image ends up as zero bytes.
        u64 loopOff = u64(h->dataoffset[0]) + h->secondary[k];
        s32 bytes = off < h->datasize ? s32(h->datasize - off) : 0;
        s32 loopBytes = loopOff < h->datasize ? s32(h->datasize - loopOff) : 0;
        if (sndmixfns.playinit(w - dsp, h->codec, 1, data + off, data + loopOff, h->codecblock[k],
                               h->channels, u32(h->samplecount), h->loopstart, h->loopend, bytes, loopBytes,
                               h->unpack, k, h->codecblocklen[k]) < 0)
            failed = 1;
        Snd::Hal::SetPan(w);
    });
    // A failed member does not end the walk; all chains are stopped together afterwards.
    return failed ? MixerFailed(voice) : StartMixer(voice, timeMult, lowpass, highpass);
}

// The mixer could not build every member's chain: none of them plays.
s32 MixerFailed(s32 voice) {
    ForMembers(voice, [](s32, s32 w) { sndmixfns.stop(w - DspVoices()); });
    return SND_ERR_NOVOICE;
}

// Pitch, time and filters are set on the whole group before the first play call, so that no member
// starts with old settings.
s32 StartMixer(s32 voice, s32 timeMult, s32 lowpass, s32 highpass) {
    s32 dsp = DspVoices();
    SNDPLATFORM_setpitch(voice);
    SNDPLATFORM_timemult(voice, timeMult);
    SNDPLATFORM_lowpass(voice, lowpass);
    SNDPLATFORM_highpass(voice, highpass);
    ForMembers(voice, [dsp](s32, s32 w) { sndmixfns.play(w - dsp); });
    return 0;
}
} // namespace

// The voice number has to lie on the side its render mode names, or nothing plays. Hardware voices
// take no time multiplier or filters, so those arguments are dropped for them.
s32 SNDPLATFORM_playtimbre(SNDIPATCHHEADER* h, u8* data, s32 voice, s32 timeMult, s32 lowpass, s32 highpass) {
    if (C(voice)->rendermode & SND_RENDER_DSP && IsDsp(voice)) return PlayDsp(h, data, voice);
    if (C(voice)->rendermode & SND_RENDER_MIXER && !IsDsp(voice))
        return PlayMixer(h, data, voice, timeMult, lowpass, highpass);
    return SND_ERR_NOVOICE;
}

// Mixer voices only. The chain is built without sample data, with a sample count of 0 and a loop
// end of -1, and the codec details come from the attributes instead of a patch header.
s32 SNDPLATFORM_packetplay(s32 voice, const SNDSAMPLEFORMAT* format, const SNDSAMPLEATTR* attr, s32 timeMult,
                           s32 lowpass, s32 highpass) {
    if (IsDsp(voice) || !snddrv.mixeractive) return SND_ERR_NOVOICE;
    s32 dsp = DspVoices();
    s32 failed = 0;
    ForMembers(voice, [&](s32 k, s32 w) {
        const u8* map = static_cast<const u8*>(attr->codecblock[k]);
        if (sndmixfns.playinit(w - dsp, format->codec, 0, nullptr, nullptr, map, format->channels, 0, 0, -1,
                               0, 0, attr->unpack, k, attr->codecblocklen[k]) < 0)
            failed = 1;
        Snd::Hal::SetPan(w);
    });
    return failed ? MixerFailed(voice) : StartMixer(voice, timeMult, lowpass, highpass);
}

s32 SNDPLATFORM_stop(s32 voice) {
    s32 r = 0;
    if (!IsDsp(voice)) {
        ForMembers(voice, [](s32, s32 w) {
            if (snddrv.mixeractive) sndmixfns.stop(w - DspVoices());
            if (C(w)->state != SNDVOICE_FREE) SNDVOICEI_free(w);
        });
        return 0;
    }
    ForMembers(voice, [&r](s32, s32 w) {
        SNDDRVVOICE& d = snddrv.voices[w];
        // A member without a hardware voice, or already waiting for release, makes the call return
        // an error, but its engine voice is freed all the same and the other members are still
        // stopped.
        if (!d.vpb || d.freenextframe) {
            r = SND_ERR_INVALID;
            if (C(w)->state != SNDVOICE_FREE) SNDVOICEI_free(w);
            return;
        }
        AXSetVoiceState(d.vpb, AX_PB_STATE_STOP);
        d.playing = 0;
        SNDDRV_freeaxvoice(w, 0);
    });
    return r;
}

// Any member may be named; the master's rate and pitch go to the whole group, which keeps its
// channels in step.
s32 SNDPLATFORM_setpitch(s32 voice) {
    s32 master = MasterOf(voice);
    if (master < 0) master = voice;
    CHANPUB* m = C(master);
    if (!IsDsp(voice)) {
        if (!snddrv.mixeractive) return 0;
        // Unity comes out as 32768 * 4096 >> 11 = 65536, that is 1.0 in 16.16.
        u32 ratio = u32((u64((u64(m->samplerate) << 15) / SND_OUTPUTRATE) * m->finalpitch) >> 11);
        ForMembers(master, [ratio](s32, s32 w) { sndmixfns.setpitch(w - DspVoices(), ratio); });
        return 0;
    }
    // The same ratio as a float: 4096 * 4096 >> 12 = 4096, divided by 4096 gives 1.0.
    f32 ratio = f32((((u64(m->samplerate) << 12) / SND_OUTPUTRATE) * m->finalpitch) >> 12) / 4096.0f;
    s32 r = 0;
    ForMembers(master, [&](s32, s32 w) {
        AXVPB* vpb = snddrv.voices[w].vpb;
        if (!vpb)
            r = SND_ERR_INVALID;
        else
            AXSetVoiceSrcRatio(vpb, ratio);
    });
    return r;
}

s32 SNDPLATFORM_timemult(s32 voice, s32 mult) {
    if (IsDsp(voice) || !snddrv.mixeractive) return 0;
    ForMembers(voice, [mult](s32, s32 w) { sndmixfns.settimemult(w - DspVoices(), u32(mult)); });
    return 0;
}

s32 SNDPLATFORM_lowpass(s32 voice, s32 cutoff) {
    if (IsDsp(voice) || !snddrv.mixeractive) return 0;
    // Scaled so that 1.0 is half the output rate, the highest frequency the output can carry.
    f32 f = f32(cutoff) / (0.5f * SND_OUTPUTRATE);
    ForMembers(voice, [f](s32, s32 w) { sndmixfns.setlowpass(w - DspVoices(), f); });
    return 0;
}

s32 SNDPLATFORM_highpass(s32 voice, s32 value) {
    if (IsDsp(voice) || !snddrv.mixeractive) return 0;
    ForMembers(voice, [value](s32, s32 w) { sndmixfns.sethighpass(w - DspVoices(), value); });
    return 0;
}

s32 SNDPLATFORM_filteradd(s32 voice, const SNDFILTERDEF* def) {
    if (IsDsp(voice) || !snddrv.mixeractive) return SND_ERR_NOFILTER;
    ForMembers(voice, [def](s32 k, s32 w) { sndmixfns.filteradd(w - DspVoices(), k, def); });
    return 0;
}

s32 SNDPLATFORM_getcurframe(s32 voice) {
    if (!IsDsp(voice)) return snddrv.mixeractive ? sndmixfns.getframe(voice - DspVoices()) : SND_ERR_INVALID;
    SNDDRVVOICE& d = snddrv.voices[voice];
    if (!d.vpb) return SND_ERR_INVALID;
    bool level = OSDisableInterrupts();
    s32 rel = s32(AXGetVoiceCurrentAddr(d.vpb) - d.startaddr);
    OSRestoreInterrupts(level);
    // Turns nibbles into samples at 14 per 16. Header nibbles are spread evenly, so the result is
    // approximate: sample 30 sits at nibble 36 and reads back as 31.
    if (C(voice)->codec == 18) rel = (rel * 7) >> 3;
    return rel;
}

s32 SNDPLATFORM_outputlatency() {
    return SND_ERR_UNSUPPORTED;
}

s32 SNDPLATFORM_memlimits(s32, s32) {
    return SND_ERR_UNSUPPORTED;
}

// ---------------------------------------------------------------- remote speakers
namespace {
constexpr s32 kRemotes = 4;
constexpr s32 kRmtFrameSamples = 18;
constexpr s32 kRmtPacketSamples = 40;
// Up to 39 samples can be left waiting when a frame adds 18 more, 57 in all, so nothing is cut
// off.
constexpr s32 kRmtRingSamples = 58;
constexpr s32 kRmtSilentLimit = 10;

struct RmtStream {
    s16 ring[kRmtRingSamples];
    s32 count;
    s32 silentPackets;
    bool started;
    WENCInfo enc;
};
RmtStream s_Rmt[kRemotes];

void ResetRmtStreams() {
    std::memset(static_cast<void*>(s_Rmt), 0, sizeof s_Rmt);
}
} // namespace

namespace Snd {
s16 floattoshort(f32 x) {
    // Only NaN differs from itself. It would slip past both comparisons below and reach a
    // conversion with no defined result.
    if (!(x == x)) return 0;
    return x >= 32767.0f ? 32767 : x <= -32768.0f ? -32768 : s16(x);
}

// One frame of each remote's output into its ring; every 40 samples become
// one encoded packet for the remote, when it is ready and not long silent.
void SNDDRV_UpdateRmtSpeaker() {
    for (s32 r = 0; r < kRemotes; r++) {
        RmtStream& st = s_Rmt[r];
        s16 in[kRmtFrameSamples];
        u32 n = AXRmtGetSamples(r, in, kRmtFrameSamples);
        f32 mix[kRmtFrameSamples];
        for (u32 i = 0; i < n; i++)
            mix[i] = f32(in[i]);
        for (u32 i = 0; i < n && st.count < kRmtRingSamples; i++)
            st.ring[st.count++] = floattoshort(mix[i]);
        if (st.count < kRmtPacketSamples) continue;
        bool silent = true;
        for (s32 i = 0; i < kRmtPacketSamples; i++)
            silent = silent && st.ring[i] == 0;
        st.silentPackets = silent ? st.silentPackets + 1 : 0;
        u8 packet[kRmtPacketSamples / 2];
        // Encoded even when the packet will not be sent, so that the encoder's running state keeps
        // up with the samples.
        s32 bytes = WENCGetEncodeData(&st.enc, st.started ? WENC_FLAG_CONT : WENC_FLAG_FIRST, st.ring,
                                      kRmtPacketSamples, packet);
        st.started = true;
        st.count -= kRmtPacketSamples;
        std::memmove(st.ring, st.ring + kRmtPacketSamples, size_t(st.count) * sizeof(s16));
        // Ten silent packets in a row are still sent; from the eleventh on they are held back
        // until sound returns.
        if (st.silentPackets > kRmtSilentLimit) continue;
        if (bytes > 0 && WPADCanSendStreamData(r)) WPADSendStreamData(r, packet, u16(bytes));
    }
}
} // namespace Snd

// ---------------------------------------------------------------- sound thread
void SNDDRVI_pass() {
    SNDSYS_entercritical();
    if (sndgs.prepass) sndgs.prepass();
    if (snddrv.mixeractive) {
        sndmixfns.audioslice(snddrv.mixbuffers[s_MixBack], AX_FRAME_SAMPLES);
        if (sndmixfns.flushcallbackdata) sndmixfns.flushcallbackdata();
        // Publish the whole buffer set; the callback takes it on its next frame.
        s_MixBack = s_MixMiddle.exchange(s_MixBack | kNew) & 3;
    }
    if (snddrv.flags & SNDDRV_FLAG_RMTSTREAM) Snd::SNDDRV_UpdateRmtSpeaker();
    u32 frames = snddrvframecount.load();
    // Hardware voices and ramps are served once at least three frames have passed, since each ramp
    // is written to last 288 samples.
    if (frames > 2) {
        // Takes off exactly the number read, so a frame counted by the callback in the meantime is
        // not lost.
        snddrvframecount.fetch_sub(frames);
        SNDDRV_UpdateDspVoices();
        SNDSYSI_timerservice(111);
        snddrv.timeraccum += snddrv.timerincrement;
        Snd::gVariableTimerTick = SNDI_ftoiround(snddrv.timeraccum);
        // Subtracting instead of zeroing keeps the fraction: 30.5 goes on from 0.5.
        if (snddrv.timeraccum > 30.0f) snddrv.timeraccum -= 30.0f;
        SNDSYSI_variabletimerservice();
    }
    if (sndgs.postpass) sndgs.postpass();
    SNDSYS_leavecritical();
}

void SNDDRV_audiocallback(void* buffers, void*) {
    s32** out = static_cast<s32**>(buffers);
    if (snddrv.mixeractive) {
        static const s32 kMapStereo[2] = {1, 0};
        static const s32 kMapQuad[4] = {1, 3, 2, 0};
        bool fresh = (s_MixMiddle.load() & kNew) != 0;
        // Gives back the set played last and clears kNew in the same step, since s_MixFront
        // carries no flag.
        if (fresh) s_MixFront = s_MixMiddle.exchange(s_MixFront) & 3;
        s32 n = snddrv.outputchannels == 4 ? 4 : 2;
        for (s32 k = 0; k < n; k++) {
            s32* dst = out[n == 4 ? kMapQuad[k] : kMapStereo[k]];
            if (fresh)
                std::memcpy(dst, snddrv.mixbuffers[s_MixFront][k], AX_FRAME_SAMPLES * sizeof(s32));
            else
                std::memset(dst, 0, AX_FRAME_SAMPLES * sizeof(s32));
        }
    }
    snddrvframecount.fetch_add(1);
    if (s_Threaded) {
        s_Pending.fetch_add(1);
        OSWakeupThread(&snddrv.queue);
    }
}

void* SNDDRV_thread(void*) {
    for (;;) {
        bool level = OSDisableInterrupts();
        // Sleep only while no frame is pending: a wake before the sleep counts.
        while (s_Pending.load() == 0 && !s_Quit.load())
            OSSleepThread(&snddrv.queue);
        OSRestoreInterrupts(level);
        if (s_Quit.load()) break;
        // Cleared before the pass, so a frame arriving during it brings on another. Several
        // waiting frames fold into one pass, while snddrvframecount still knows how many went by.
        s_Pending.store(0);
        SNDDRVI_pass();
    }
    return nullptr;
}

// ---------------------------------------------------------------- start and stop
namespace {
// Frees the addresses as allocated, not the aligned ones kept in mixbuffers. Empty slots are
// skipped, so it also cleans up after a partly failed start.
void FreeMixBuffers() {
    for (auto& set : snddrv.mixraw)
        for (void*& raw : set) {
            if (raw) SNDMEMI_free(raw);
            raw = nullptr;
        }
    std::memset(snddrv.mixbuffers, 0, sizeof snddrv.mixbuffers);
}

void FreeFxBuses() {
    if (!sndgs.fxbuses) return;
    for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
        if (sndgs.fxbuses[b]) SNDMEMI_free(sndgs.fxbuses[b]);
    SNDMEMI_free(sndgs.fxbuses);
    sndgs.fxbuses = nullptr;
}
} // namespace

s32 SNDPLATFORM_init(s32) {
    static bool balances = false;
    if (!balances) {
        MakeBalances();
        balances = true;
    }
    s32 channels = sndgs.opts.set.outputchannels;
    // Anything above stereo is played through the four-channel path, so 6 becomes 4.
    if (channels > 2) channels = 4;
    SNDDRV_DSPMixerInit(channels);
    f32 p = sndgs.opts.set.timerperiod;
    if (p == -1.0f) p = 20.0f;
    p = p < 10.0f ? 10.0f : p > 100.0f ? 100.0f : p;
    // NaN fails both comparisons in the clamp and comes through unchanged, so it is caught here.
    if (!(p == p)) p = 20.0f;
    Snd::gVariableTimerPeriod = p;
    snddrv.timerincrement = 10.0f / p;
    snddrv.timeraccum = 0.0f;
    snddrv.flags = 0;
    ResetRmtStreams();
    AIInit(nullptr);
    if (!AXIsInit()) AXInit();
    AIStartDMA();
    AXSetCompressor(0);
    AXSetMode(channels > 2 ? AX_MODE_DPL2 : AX_MODE_STEREO);
    for (auto& d : snddrv.voices) {
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.startaddr = 0xFFFFFFFFu;
        d.pktowner = 0xFF;
        d.nohwvoice = 1;
    }
    bool wantMixer = false;
    for (s32 i = 0; i < sndgs.opts.set.rendermodecount; i++)
        wantMixer = wantMixer || (sndgs.opts.set.rendermodes[i] & SND_RENDER_MIXER);
    if (wantMixer && sndmixfns.init && !snddrv.mixeractive) {
        SNDMIXINIT params = {SND_OUTPUTRATE, SNDDRV_mixvoicefree, sndgs.opts.set.mixervoices,
                             u8(channels < 2 ? 2 : channels), 0};
        sndmixfns.init(&params);
        SNDSYS_entercritical();
        bool ok = true;
        for (s32 set = 0; set < 3; set++) {
            for (s32 k = 0; k < params.channels; k++) {
                void* raw = SNDMEMI_allocz(416);
                snddrv.mixraw[set][k] = raw;
                if (!raw) {
                    ok = false;
                    continue;
                }
                std::memset(raw, 0, 416);
                // Moves up to a 32-byte boundary, using at most 31 of the spare bytes: an address
                // ending in 0x10 becomes one ending in 0x20.
                snddrv.mixbuffers[set][k] = reinterpret_cast<s32*>((uptr(raw) + 31) & ~uptr(31));
            }
        }
        if (!ok) FreeMixBuffers();
        SNDSYS_leavecritical();
        if (!ok) {
            sndmixfns.restore();
            return SND_ERR_TABLEFULL;
        }
        s_MixBack = 0;
        s_MixFront = 2;
        s_MixMiddle = 1;
        snddrv.mixeractive = 1;
    }
    snddrv.pendingrelease = 0;
    SNDSYS_entercritical();
    sndgs.fxbuses = static_cast<SNDFXBUS**>(SNDMEMI_allocz(u32(Snd::gMaxFxBuses) * sizeof(SNDFXBUS*)));
    bool ok = sndgs.fxbuses != nullptr;
    if (ok) {
        // Cleared first, so that FreeFxBuses can tell filled slots from empty ones if a later
        // allocation fails.
        for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
            sndgs.fxbuses[b] = nullptr;
        for (s32 b = 0; b < Snd::gMaxFxBuses && ok; b++) {
            SNDFXBUS* bus = static_cast<SNDFXBUS*>(SNDMEMI_allocz(sizeof(SNDFXBUS)));
            if (!bus) {
                ok = false;
                break;
            }
            *bus = SNDFXBUS{0, 0, -1};
            sndgs.fxbuses[b] = bus;
        }
    }
    SNDSYS_leavecritical();
    if (!ok) return SND_ERR_TABLEFULL;
    snddrvframecount = 0;
    s_Pending = 0;
    s_Quit = false;
    s_Threaded = AIHostIsRealTime();
    if (s_Threaded) {
        OSInitThreadQueue(&snddrv.queue);
        snddrv.thread = OSCreateThread(SNDDRV_thread, nullptr, 32768, 1);
        if (!snddrv.thread) return SND_ERR_TABLEFULL;
        OSResumeThread(snddrv.thread);
    } else {
        AXHostSetFramePass(SNDDRVI_pass);
    }
    // Registered last, when the buffers, counters and thread that the callback relies on are
    // ready.
    AXRegisterAuxACallback(SNDDRV_audiocallback, nullptr);
    return 0;
}

s32 SNDPLATFORM_restore(s32) {
    AXRegisterAuxACallback(nullptr, nullptr);
    AXHostSetFramePass(nullptr);
    if (snddrv.thread) {
        // Stop the thread between passes; only this thread's holds are let go
        // while it finishes, and taken again after.
        u32 holds = SNDSYSI_threadholds();
        for (u32 i = 0; i < holds; i++)
            SNDSYS_leavecritical();
        // Set before the wake, because the thread looks at it again as soon as its sleep ends.
        s_Quit = true;
        OSWakeupThread(&snddrv.queue);
        OSJoinThread(snddrv.thread, nullptr);
        snddrv.thread = nullptr;
        for (u32 i = 0; i < holds; i++)
            SNDSYS_entercritical();
    }
    s_Threaded = false;
    SNDSYS_entercritical();
    FreeFxBuses();
    SNDSYS_leavecritical();
    if (snddrv.mixeractive) {
        snddrv.mixeractive = 0;
        SNDSYS_entercritical();
        FreeMixBuffers();
        SNDSYS_leavecritical();
        sndmixfns.restore();
    }
    AXQuit();
    AIReset();
    for (auto& d : snddrv.voices) {
        d.vpb = nullptr;
        d.playing = 0;
        d.freenextframe = 0;
    }
    snddrv.pendingrelease = 0;
    return 0;
}

// Copies the table, so the caller's need not stay alive. Null clears all entries, and a later
// SNDPLATFORM_init then finds no init function and leaves the mixer off.
void SNDSYS_setmixerfns(const SNDMIXFNS* fns) {
    if (fns)
        sndmixfns = *fns;
    else
        sndmixfns = SNDMIXFNS{};
}
