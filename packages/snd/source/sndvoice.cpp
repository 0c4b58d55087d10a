// Voices: allocation and stealing, handles, per-sound controls, pitch and
// volume, and placement on the speakers by azimuth with an equal-power law.
#include "LLAssert.h"
#include "sndi.h"

#include <cmath>
#include <cstring>

// Manages the voices in sndgs.chanpub from allocation to release. SNDVOICEI_alloc joins one or
// more voices into a group whose master carries the handle; the controls resolve that handle with
// SNDVOICEI_get, visit the playing masters that share its patchkey and, where needed, their
// members. Changed values are turned into a gain or pitch and passed to the Hal or platform calls.
// For placement, SNDI_spkrconfig must run before SNDI_precalcaztospkrvol, whose table
// SNDI_aztospkrvol then reads.
s16 sndvoicereserved[SND_MAXCHANNELS];
u16 sndpantoazimuthtab[128];
u8* sndaztospkr[SND_MAXCHANNELS];
u32 sndlastgeneration = 0;
u8 sndlastpatchkey = 0;

namespace Snd {
f32 gSpeakerPositions[SND_MAXCHANNELS];
s32 gFoldDownTarget = 1;
const u8 gAzimuthFoldDownLut[4][6][6] = {
    {{0}, {0}, {1, 1, 1}, {0}, {1, 1, 1, 1, 1}, {0}},
    {{0}, {192, 64}, {1, 1, 1}, {192, 64, 192, 64}, {1, 1, 1, 1, 1}, {192, 0, 64, 192, 64, 0}},
    {{0}, {224, 32}, {1, 1, 1}, {224, 32, 160, 96}, {1, 1, 1, 1, 1}, {224, 0, 32, 160, 96, 0}},
    {{0}, {224, 32}, {1, 1, 1}, {224, 32, 160, 96}, {1, 1, 1, 1, 1}, {224, 0, 32, 160, 96, 0}},
};
} // namespace Snd

namespace {
u16 sndcents[256];
bool sndtablesmade = false;

// sndcents[i] is the part of 2^(i/256) above 1, in 256ths, so entry 128 is 106. The pan table
// follows a sine with 65536 as a full turn. Dividing by 64 below the centre and by 63 above it
// lets pan 0 and pan 127 both reach a quarter turn, 49152 and 16384.
void MakeTables() {
    for (s32 i = 0; i < 256; i++)
        sndcents[i] = u16(std::lround(256.0 * (std::exp2(i / 256.0) - 1.0)));
    for (s32 p = 0; p < 128; p++) {
        f64 d = p < 64 ? 64.0 : 63.0;
        f64 a = 16384.0 * std::sin(1.5707963267948966 * (p - 64) / d);
        s32 v = s32(std::lround(a));
        sndpantoazimuthtab[p] = u16(v < 0 ? 65536 + v : v);
    }
    sndtablesmade = true;
}

CHANPUB* C(s32 i) {
    return &sndgs.chanpub[i];
}

s32 MasterOf(s32 i) {
    return C(i)->handle >= 0 ? i : C(i)->master;
}
} // namespace

// Angles use 65536 for a full turn, so 57344 is 315 degrees and 8192 is 45. A stereo sound on a
// two-channel output gets 270 and 90 degrees instead, exactly where SNDI_spkrconfig puts those two
// speakers.
u16 SNDI_defaultazimuth(s32 channels, s32 channel) {
    static const u16 k4[] = {57344, 8192, 40960, 24576};
    static const u16 k5[] = {57344, 0, 8192, 40960, 24576};
    static const u16 k6[] = {57344, 0, 8192, 40960, 24576, 0};
    if (channel < 0 || channel >= channels) return 0;
    switch (channels) {
    case 2:
        if (sndgs.opts.set.outputchannels == 2) return channel == 0 ? 49152 : 16384;
        return channel == 0 ? 57344 : 8192;
    case 3:
        return u16(sndgs.opts.set.words[channel]);
    case 4:
        return k4[channel];
    case 5:
        return k5[channel];
    case 6:
        return k6[channel];
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- handles
s32 SNDVOICEI_get(s32 h) {
    // The low 8 bits of a handle are the voice index and the rest its generation: 0x203 is voice 3
    // of generation 0x200. Comparing the whole handle rejects one whose voice has since been
    // reused.
    if (h < 0 || !sndgs.initialised) return SND_ERR_INVALID;
    s32 i = h & 255;
    if (i >= sndgs.voicecount) return SND_ERR_INVALID;
    if (C(i)->state == SNDVOICE_FREE || C(i)->handle != h) return SND_ERR_INVALID;
    // A handle names a group's master, which heads its member list.
    LL_ASSERT(C(i)->master == -1 && C(i)->membercount >= 1 && C(i)->membercount <= SND_MAXCHANNELS);
    return i;
}

bool SNDVOICEI_isreserved(s32 index, s32 n) {
    for (s32 k = 0; k < n; k++)
        if (sndvoicereserved[k] == index) return true;
    return false;
}

// Picks n voices from first up to but not including last, free ones first and then stolen ones.
// The picks are only noted in sndvoicereserved until all n are found, so a request that fails
// leaves playing sounds alone. The handle combines a new generation with the lowest index: voices
// 9 and 4 in generation 0x300 give 0x304.
s32 SNDVOICEI_alloc(s32 n, s32 priority, s32* handle, s32 first, s32 last) {
    if (n < 1 || n > SND_MAXCHANNELS || first < 0 || last > sndgs.voicecount) return SND_ERR_NOVOICE;
    for (s16& r : sndvoicereserved)
        r = -1;
    // Handle 0 stays "nothing played": the generation restarts at 256.
    sndlastgeneration += 256;
    if (sndlastgeneration > 0x7FFFFF00u) sndlastgeneration = SND_FIRSTGENERATION;
    s32 got = 0;
    for (; got < n; got++) {
        s32 best = -1;
        for (s32 i = first; i < last; i++) {
            if (C(i)->state != SNDVOICE_FREE || SNDVOICEI_isreserved(i, got)) continue;
            // Releasing a voice stamps starttick, so this prefers the voice that has been free
            // longest.
            if (best < 0 || C(i)->starttick < C(best)->starttick) best = i;
        }
        if (best < 0) break;
        sndvoicereserved[got] = s16(best);
    }
    // Without stealequal, only voices of strictly lower priority may be taken; those at 101 or
    // above are out of reach either way.
    s32 limit = sndgs.opts.set.stealequal ? priority : priority - 1;
    for (s32 rounds = n - got; rounds > 0 && got < n; rounds--) {
        s32 best = -1;
        for (s32 i = first; i < last; i++) {
            if (SNDVOICEI_isreserved(i, got) || C(i)->priority >= 101 || C(i)->priority > limit) continue;
            if (best < 0 || C(i)->priority < C(best)->priority ||
                (C(i)->priority == C(best)->priority && C(i)->starttick < C(best)->starttick))
                best = i;
        }
        if (best < 0) break;
        sndvoicereserved[got++] = s16(best);
    }
    if (got < n) return SND_ERR_NOVOICE;
    for (s32 a = 1; a < n; a++)
        for (s32 b = a; b > 0 && sndvoicereserved[b] < sndvoicereserved[b - 1]; b--)
            std::swap(sndvoicereserved[b], sndvoicereserved[b - 1]);
    for (s32 k = 0; k < n; k++) // ascending, so no voice is taken twice
        LL_ASSERT(sndvoicereserved[k] >= first && sndvoicereserved[k] < last &&
                  (k == 0 || sndvoicereserved[k] > sndvoicereserved[k - 1]));
    s32 master = sndvoicereserved[0];
    *handle = s32(sndlastgeneration | u32(master));
    for (s32 k = 0; k < n; k++) {
        s32 i = sndvoicereserved[k];
        if (C(i)->state != SNDVOICE_FREE) {
            // The stolen voice may be a member of a larger group, so the whole sound is stopped
            // through its master. An earlier pass of this loop may already have freed it.
            s32 owner = MasterOf(i);
            if (owner >= 0 && C(owner)->handle >= 0) SNDstop(C(owner)->handle);
            if (C(i)->state != SNDVOICE_FREE) SNDVOICEI_free(i);
        }
    }
    for (s32 k = 0; k < n; k++) {
        CHANPUB* c = C(sndvoicereserved[k]);
        // fxsend points into the block laid out by SNDSYSI_chanpubinit, so it has to survive the
        // clear.
        f32* sends = c->fxsend;
        std::memset(static_cast<void*>(c), 0, sizeof *c);
        c->fxsend = sends;
        for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
            sends[b] = 0.0f;
        c->state = SNDVOICE_PLAYING;
        c->starttick = sndgs.tick100hz;
        c->priority = u8(priority);
        // A cleared entry would read as voice 0, so unused places are marked -1.
        for (s16& m : c->members)
            m = -1;
    }
    CHANPUB* m = C(master);
    m->handle = *handle;
    m->members[0] = s16(master);
    m->master = -1;
    m->membercount = u8(n);
    for (s32 k = 1; k < n; k++) {
        CHANPUB* c = C(sndvoicereserved[k]);
        m->members[k] = sndvoicereserved[k];
        c->handle = -1;
        c->master = s16(master);
    }
    return master;
}

// Voices with a patchkey are freed with regard to the other masters sharing it. If the keyowner is
// freed while others remain, it becomes HELD, which keeps the key in use for SNDBANKI_findfreekey.
// For an owner and one other voice, freeing the owner holds it, and freeing the other then finds a
// count of 2 and releases both.
void SNDVOICEI_free(s32 index) {
    CHANPUB* c = C(index);
    auto release = [](CHANPUB* v) {
        v->state = SNDVOICE_FREE;
        v->patchkey = 0;
        v->keyowner = 0;
        v->starttick = sndgs.tick100hz;
    };
    if (c->patchkey == 0) {
        release(c);
        return;
    }
    s32 count = 0, owner = -1;
    for (s32 i = 0; i < sndgs.voicecount; i++) {
        CHANPUB* v = C(i);
        if (v->state == SNDVOICE_FREE || v->patchkey != c->patchkey || v->handle < 0) continue;
        count++;
        if (v->keyowner) owner = i;
    }
    if (count == 1) {
        release(c);
    } else if (owner >= 0 && C(owner)->state == SNDVOICE_HELD && owner != index && count == 2) {
        release(c);
        release(C(owner));
    } else if (owner >= 0 && C(owner)->state == SNDVOICE_PLAYING && owner == index) {
        c->state = SNDVOICE_HELD;
    } else {
        release(c);
    }
}

// Steps through the playing masters that share the key of index; start with *it at -1 and stop on
// a negative result. Key 0 means no sharing and yields index once. The key is read again on each
// call, so freeing that voice in mid-walk would cut the walk short.
s32 iSNDpatchkey(s32 index, s32* it) {
    u8 key = C(index)->patchkey;
    if (key == 0) {
        if (*it != -1) return -1;
        *it = index;
        return index;
    }
    for (s32 i = *it + 1; i < sndgs.voicecount; i++) {
        CHANPUB* v = C(i);
        if (v->patchkey == key && v->state == SNDVOICE_PLAYING && v->handle >= 0) {
            *it = i;
            return i;
        }
    }
    *it = sndgs.voicecount;
    return -1;
}

// Resumes after the last key given out and wraps from 255 to 1, because 0 stands for no key.
// Returns 0 when all 255 are taken.
u8 SNDBANKI_findfreekey() {
    for (s32 tries = 0; tries < 255; tries++) {
        sndlastpatchkey = u8(sndlastpatchkey == 255 ? 1 : sndlastpatchkey + 1);
        bool used = false;
        for (s32 i = 0; i < sndgs.voicecount && !used; i++)
            used = C(i)->state != SNDVOICE_FREE && C(i)->patchkey == sndlastpatchkey;
        if (!used) return sndlastpatchkey;
    }
    return 0;
}

// ---------------------------------------------------------------- pitch and volume
void iSNDcalcvol(s32 index) {
    CHANPUB* c = C(index);
    // envlevel is 16.16 fixed point and 16129 is 127 squared: a timbrevol of 127 at envelope level
    // 64 with full fadelevel gives about 0.504. The master volume is applied after volcurve, so
    // the curve doesn't bend it.
    f32 gain = f32(c->timbrevol * (c->envlevel >> 16)) / 16129.0f * c->fadelevel;
    if (c->volsteps && c->volstepcount) gain = gain * f32(c->volsteps[c->volstepindex]) / 127.0f;
    if (c->volcurve) {
        s32 i = SNDI_ftoiround(127.0f * gain);
        i = i < 0 ? 0 : i > 127 ? 127 : i;
        gain = f32(c->volcurve[i]) / 127.0f;
    }
    c->gain = gain * Snd::gMasterVol;
}

// Turns cents into a pitch factor with 4096 as unity. Whole octaves double or halve v, and the
// remainder is scaled to 256 steps per octave. For 700 cents, i is 149, sndcents[149] is 127 and
// the result is 4096 * 383 / 256 = 6128. A negative remainder reads the table one octave down,
// hence the division by 512.
u16 iSNDdetunetolinear(s32 c) {
    if (!sndtablesmade) MakeTables();
    s64 v = 4096;
    while (c >= 1200) {
        v *= 2;
        c -= 1200;
        if (v > 65535 * 2) return 65535; // far past the 16-bit range
    }
    while (c <= -1200) {
        v >>= 1;
        c += 1200;
        if (v == 0) return 0;
    }
    s32 i = (c * 13981) >> 16;
    if (i < -255) i = -255;
    s64 r = i >= 0 ? v * (sndcents[i] + 256) / 256 : v * (sndcents[256 + i] + 256) / 512;
    return u16(r > 65535 ? 65535 : r);
}

// linearpitch caches the slow part, and 0 means it must be worked out again, so code that changes
// the bend has to clear it. A bend of 96 with a bendrange of 200 adds (32 * 200) >> 6 = 100 cents.
// pitchmult is applied on top and needs no clearing.
void iSNDcalcpitch(s32 index) {
    CHANPUB* c = C(index);
    if (c->linearpitch == 0) {
        s32 cents = c->basepitch;
        if (c->bendrange) {
            s32 b = c->bendcurve ? c->bendcurve[c->bend & 127] : c->bend;
            cents += ((b - 64) * c->bendrange) >> 6;
        }
        if (c->pitchsteps && c->pitchstepcount)
            cents += ((c->pitchsteps[c->pitchstepindex] - 64) * c->pitchstepdepth) >> 6;
        c->linearpitch = iSNDdetunetolinear(cents);
    }
    u32 f = (u32(c->linearpitch) * c->pitchmult) >> 12;
    c->finalpitch = u16(f > 65535 ? 65535 : f);
}

// ---------------------------------------------------------------- placement
u16 SNDI_pantoazimuth(s32 pan) {
    if (!sndtablesmade) MakeTables();
    return sndpantoazimuthtab[pan < 0 ? 0 : pan > 127 ? 127 : pan];
}

// Positions are in degrees and must ascend among the placed speakers, as the table builder
// searches neighbouring pairs.
s32 SNDI_spkrconfig() {
    if (!sndtablesmade) MakeTables();
    static const f32 k4[] = {45, 135, 225, 315};
    static const f32 k6[] = {0, 45, 135, 225, 315, 0};
    s32 n = Snd::gTotalOutputChannels;
    for (f32& p : Snd::gSpeakerPositions)
        p = 0.0f;
    if (n <= 1) {
        Snd::gFoldDownTarget = 0;
    } else if (n == 2) {
        Snd::gSpeakerPositions[0] = 90;
        Snd::gSpeakerPositions[1] = 270;
        Snd::gFoldDownTarget = 1;
    } else if (n <= 4) {
        std::memcpy(Snd::gSpeakerPositions, k4, sizeof k4);
        Snd::gFoldDownTarget = 2;
    } else {
        std::memcpy(Snd::gSpeakerPositions, k6, sizeof k6);
        Snd::gFoldDownTarget = 3;
    }
    return 0;
}

namespace {
// The placed speakers: 1, 2, 4 or 5 (the sixth channel has no position).
s32 PlacedSpeakers(s32 rows) {
    return rows <= 1 ? 1 : rows == 2 ? 2 : rows <= 4 ? 4 : 5;
}
s32 Rows() {
    s32 n = Snd::gTotalOutputChannels;
    return n <= 1 ? 1 : n == 2 ? 2 : n <= 4 ? 4 : 6;
}
// At x = a the first row gets 255 and the second 0, at x = b the reverse. Midway both get 180, so
// the summed power stays level across the arc.
void SNDI_equalpower(u8* rowA, u8* rowB, f64 a, f64 b, f64 x) {
    f64 angle = 1.5707963267948966 * (x - b) / (a - b);
    *rowA = u8(std::lround(255.0 * std::sin(angle)));
    *rowB = u8(std::lround(255.0 * std::cos(angle)));
}
} // namespace

// Builds one row of 256 bytes per speaker, each step being 360 / 256 = 1.40625 degrees. An entry
// is shared between the two speakers around that angle, and the others keep the zero from the
// clear.
s32 SNDI_precalcaztospkrvol() {
    s32 rows = Rows();
    u8* block = static_cast<u8*>(SNDMEMI_allocz(u32(rows) * 256));
    if (!block) return SND_ERR_TABLEFULL;
    std::memset(block, 0, u32(rows) * 256);
    for (s32 k = 0; k < SND_MAXCHANNELS; k++)
        sndaztospkr[k] = k < rows ? block + 256 * k : nullptr;
    s32 placed = PlacedSpeakers(rows);
    const f32* p = Snd::gSpeakerPositions;
    for (s32 i = 0; i < 256; i++) {
        f64 x = i * 1.40625;
        if (rows == 1) {
            sndaztospkr[0][i] = 127;
            continue;
        }
        s32 last = placed - 1;
        // The arc from the last speaker to the first crosses 0 degrees, so the last position is
        // taken 360 lower. With four speakers, 315 becomes -45, and x = 0 lies midway to 45,
        // giving 180 in both rows.
        if (x <= p[0]) {
            if (placed >= 5)
                SNDI_equalpower(&sndaztospkr[0][i], &sndaztospkr[1][i], p[0], p[1], x);
            else
                SNDI_equalpower(&sndaztospkr[0][i], &sndaztospkr[last][i], p[0], p[last] - 360.0, x);
        } else if (x >= p[last]) {
            SNDI_equalpower(&sndaztospkr[0][i], &sndaztospkr[last][i], p[0], p[last] - 360.0, x - 360.0);
        } else {
            for (s32 k = 0; k < last; k++) {
                if (p[k] <= x && x <= p[k + 1]) {
                    SNDI_equalpower(&sndaztospkr[k][i], &sndaztospkr[k + 1][i], p[k], p[k + 1], x);
                    break;
                }
            }
        }
    }
    return 0;
}

// The rows share one block that starts at row 0, so one free is enough. The nulls make a second
// call harmless and SNDI_aztospkrvol return silence.
void SNDI_freespkrtable() {
    if (sndaztospkr[0]) SNDMEMI_free(sndaztospkr[0]);
    for (u8*& r : sndaztospkr)
        r = nullptr;
}

// The top 8 bits pick the table column: 16384 gives 64, which is 90 degrees. gains must have room
// for SND_MAXCHANNELS values.
void SNDI_aztospkrvol(u16 azimuth, f32* gains) {
    s32 rows = Rows();
    for (s32 k = 0; k < SND_MAXCHANNELS; k++)
        gains[k] = k < rows && sndaztospkr[k] ? f32(sndaztospkr[k][azimuth >> 8]) / 255.0f : 0.0f;
    if (rows == 6) gains[5] = 0.0f;
}

// ---------------------------------------------------------------- controls
namespace {
// Calls f with each playing master that shares the key. If f returns false the walk ends and the
// result is 0; otherwise it is the voice index, or SND_ERR_INVALID for a handle no longer live.
template <typename F> s32 ForKeyed(s32 h, F f) {
    s32 index = SNDVOICEI_get(h);
    if (index < 0) return SND_ERR_INVALID;
    s32 it = -1;
    for (s32 v = iSNDpatchkey(index, &it); v >= 0; v = iSNDpatchkey(index, &it)) {
        if (!f(v)) return 0;
    }
    return index;
}
template <typename F> void ForMembers(s32 master, F f) {
    CHANPUB* m = C(master);
    LL_ASSERT(m->membercount <= SND_MAXCHANNELS);
    for (s32 k = 0; k < m->membercount; k++) {
        LL_ASSERT(m->members[k] < sndgs.voicecount);
        if (m->members[k] >= 0) f(m->members[k]);
    }
}
} // namespace

s32 SNDstop(s32 h) {
    s32 index = SNDVOICEI_get(h);
    if (index < 0) return SND_ERR_INVALID;
    // Collect first: stopping frees the voices the walk reads.
    s32 keyed[256];
    s32 n = 0, it = -1;
    for (s32 v = iSNDpatchkey(index, &it); v >= 0 && n < 256; v = iSNDpatchkey(index, &it))
        keyed[n++] = v;
    // An earlier stop may have freed this voice already, hence the state check.
    for (s32 k = 0; k < n; k++)
        if (C(keyed[k])->state != SNDVOICE_FREE) SNDPLATFORM_stop(keyed[k]);
    return index;
}

namespace {
// A segment is 8 bytes, ticks then target level. Going from 0 to 127 in 10 ticks gives a step of
// 8323072 / 10 = 832307. Zero ticks jump straight to the level, which also avoids dividing by 0;
// negative ticks become the longest count, which makes the step 0 and holds the level.
void EnterSegment(CHANPUB* c, s32 seg) {
    const u8* p = c->envelope + 8 * seg;
    s32 ticks = SNDI_getb(p, 4);
    s32 level = SNDI_getb(p + 4, 4);
    c->envseg = s8(seg);
    if (ticks == 0) {
        c->envlevel = level << 16;
        c->envstep = 0;
        c->envticks = 1;
        return;
    }
    if (ticks < 0) ticks = 0x7FFFFFFF;
    c->envticks = ticks;
    c->envstep = ((level << 16) - c->envlevel) / ticks;
}
} // namespace

void SNDI_envelopestart(CHANPUB* c, u8 initLevel) {
    // Must be set first, because EnterSegment works out its step from the current level.
    c->envlevel = s32(initLevel) << 16;
    EnterSegment(c, 0);
}

s32 SNDrelease(s32 h) {
    s32 index = SNDVOICEI_get(h);
    if (index < 0) return SND_ERR_INVALID;
    s32 keyed[256];
    s32 n = 0, it = -1;
    for (s32 v = iSNDpatchkey(index, &it); v >= 0 && n < 256; v = iSNDpatchkey(index, &it))
        keyed[n++] = v;
    for (s32 k = 0; k < n; k++) {
        s32 master = keyed[k];
        if (C(master)->state == SNDVOICE_FREE) continue;
        // Without a release segment the sound stops at once. Otherwise each member jumps to it
        // unless already there or beyond, so a second release doesn't restart the fade.
        if (C(master)->releaseseg < 0) {
            SNDPLATFORM_stop(master);
            continue;
        }
        ForMembers(master, [](s32 v) {
            CHANPUB* c = C(v);
            if (c->envelope && c->envseg < c->releaseseg && c->releaseseg < c->envsegcount)
                EnterSegment(c, c->releaseseg);
        });
    }
    return index;
}

s32 SNDover(s32 h) {
    return SNDVOICEI_get(h) < 0 ? 1 : 0;
}

s32 SNDvol(s32 h, s32 vol) {
    f32 level = f32(vol) / 127.0f;
    return ForKeyed(h, [level](s32 master) {
        ForMembers(master, [level](s32 v) {
            CHANPUB* c = C(v);
            // Cancels a running fade even when the level itself is unchanged.
            c->fadestep = 0.0f;
            if (c->fadelevel != level) {
                c->fadelevel = level;
                iSNDcalcvol(v);
                Snd::Hal::SetVol(v);
            }
        });
        return true;
    });
}

s32 SNDCTRL_getprogvol(s32 h) {
    s32 index = SNDVOICEI_get(h);
    if (index < 0) return SND_ERR_INVALID;
    return SNDI_ftoiround(C(index)->fadelevel * 127.0f);
}

s32 SNDpitchmult(s32 h, s32 mult) {
    return ForKeyed(h, [mult](s32 v) {
        CHANPUB* c = C(v);
        if (c->pitchmult == mult) return false;
        c->pitchmult = u16(mult);
        iSNDcalcpitch(v);
        SNDPLATFORM_setpitch(v);
        return true;
    });
}

s32 SNDpitchbend(s32 h, s32 bend) {
    return ForKeyed(h, [bend](s32 v) {
        CHANPUB* c = C(v);
        if (c->bend == bend || c->bendrange == 0) return false;
        c->bend = s8(bend);
        // Discards the cached pitch; without this iSNDcalcpitch would ignore the new bend.
        c->linearpitch = 0;
        iSNDcalcpitch(v);
        SNDPLATFORM_setpitch(v);
        return true;
    });
}

s32 SNDCTRL_timemult(s32 h, s32 mult) {
    // Limits the factor to between half and double the default of 4096.
    mult = mult < 2048 ? 2048 : mult > 8192 ? 8192 : mult;
    ForKeyed(h, [mult](s32 v) {
        C(v)->timemult = u16(mult);
        SNDPLATFORM_timemult(v, mult);
        return true;
    });
    return 0;
}

s32 SNDCTRL_lowpass(s32 h, s32 cutoff) {
    return ForKeyed(h, [cutoff](s32 v) {
        SNDPLATFORM_lowpass(v, cutoff);
        return true;
    });
}

s32 SNDCTRL_highpass(s32 h, s32 value) {
    return ForKeyed(h, [value](s32 v) {
        SNDPLATFORM_highpass(v, value);
        return true;
    });
}

s32 SNDCTRL_filteradd(s32 h, const SNDFILTERDEF* def) {
    return ForKeyed(h, [def](s32 v) {
        SNDPLATFORM_filteradd(v, def);
        return true;
    });
}

s32 SNDCTRL_drylevel(s32 h, s32 level) {
    return ForKeyed(h, [level](s32 master) {
        ForMembers(master, [level](s32 v) {
            C(v)->drylevel = s8(level);
            Snd::Hal::SetVol(v);
        });
        return true;
    });
}

s32 SNDfxlevel(s32 h, s32 bus, s32 level) {
    // Each voice owns gMaxFxBuses sends, and a higher index would reach into those of the next
    // voice.
    if (bus < 0 || bus >= Snd::gMaxFxBuses) return SND_ERR_INVALID;
    return ForKeyed(h, [bus, level](s32 master) {
        ForMembers(master, [bus, level](s32 v) {
            C(v)->fxsend[bus] = f32(level) / 127.0f;
            SNDPLATFORM_setfxlevel(v, bus);
        });
        return true;
    });
}

// Moves only sounds with a single voice; others in the walk are passed over unchanged. The azimuth
// sum wraps at 16 bits like an angle, so a panazimuth of 49152 plus 24576 becomes 8192. Elevation
// doesn't wrap and is clamped instead.
s32 SND3dpos(s32 h, s32 azimuth, s32 elevation) {
    elevation = elevation < -16384 ? -16384 : elevation > 16383 ? 16383 : elevation;
    return ForKeyed(h, [azimuth, elevation](s32 v) {
        CHANPUB* c = C(v);
        if (c->membercount != 1) return true;
        c->azimuth = Snd::gTotalOutputChannels <= 1 ? 0 : u16(c->panazimuth + azimuth + c->chanoffset[0]);
        c->elevation = s16(elevation);
        Snd::Hal::SetPan(v);
        return true;
    });
}

// Neutral values: 4096 is a factor of one and a bend of 64 is centred.
void SNDplaysetdef(SNDPLAYOPTS* o) {
    o->vol = 127;
    o->bend = 64;
    o->keynum = 60;
    o->velocity = 127;
    o->drylevel = 127;
    o->fxlevel0 = 0;
    o->azimuth = 0;
    o->elevation = 0;
    o->pitchmult = 4096;
    o->timemult = 4096;
    o->tempomult = 4096;
    o->lowpasscutoff = 0xFFFF;
    o->highpasscutoff = 0;
}

// Applies the same limits as SNDCTRL_timemult, so 10000 becomes 8192.
void SNDI_checkplayopts(SNDPLAYOPTS* o) {
    o->timemult = o->timemult < 2048 ? 2048 : o->timemult > 8192 ? 8192 : o->timemult;
}
