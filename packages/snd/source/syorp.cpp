// The event-module system: module banks checked whole and resolved into
// native records, module instances created by registry classes, their
// programs run once per variable-timer tick, and bank players.
//
// A bank is checked before anything is registered, bound or subscribed:
// every table, descriptor, template, program step and node state must lie in
// the block. Programs are decoded once into native steps; node states are
// read in the instance's big-endian bytes through bounded accessors, since a
// program's copies may rewrite any word of its instance.
#include "sndi.h"
#include "syorp.h"

#include <cmath>
#include <cstring>

// Turns a big-endian module bank into running audio logic. Loader proves the block's offsets
// first; SNDYORP_addmodulebank then builds the native records and overwrites handle and relocated
// words in the block with 1-based indexes, so the check has to come before that step. A class
// constructor callback clones a module's template into an instance, input callbacks write into the
// instance's bytes, and each timer tick RunAll passes those bytes through the decoded steps, whose
// node functions read inputs, keep state and drive players. Banks, instances, the timer client and
// the deferred-tick count are shared through this global, and adding or removing them happens
// inside the critical section.
SNDYORP sndyorp;

// One decoded program step. state and result are byte offsets into the instance, not the bank. For
// a copy step, state is the source word and type has no use; a run step may carry SNDYORP_NORESULT
// in result, which drops the node's return value.
struct SNDYORPSTEP {
    u8 op;
    u8 type;
    u16 state;
    u16 result;
};

// A handle shared by the instances of a bank. Their state words hold its 1-based position in the
// bank's handle array, and kind tells which one of cls, fn and gv is set by a binding.
struct SNDYORPHANDLE {
    u32 at;  // bank offset of the 8-byte handle
    u8 kind; // 0 global variable, 1 class, 2 function
    Pelm::ClassHandle cls;
    Pelm::FunctionHandle fn;
    Pelm::GlobalVariableHandle gv;
};

// Native form of a module descriptor. desc and templ are bank offsets, while destroy, players and
// controls are offsets inside an instance; mixing the two kinds reads the wrong memory. The arrays
// have 255 places because their counts are bytes in the descriptor.
struct SNDYORPMODULE {
    SNDYORPBANK* bank;
    u32 desc;
    u32 handle; // 1-based index of the class handle
    Pelm::ClassConstructorClient ctor;
    u8 ctorSubscribed;
    // live counts instances not yet destroyed, and creation is refused once it reaches max, so a
    // max of zero or less allows none.
    s16 live, max;
    u16 numGv, numFn;
    u8 numPlayers, hasDestructor, hasMemberData, numControls;
    u32 templ, size, destroy;
    u32 players[255];
    u32 controls[255];
    u32 numSteps;
    SNDYORPSTEP* steps;
    u32 numClients;
    SNDYORPINSTANCE* instances;
};

// Head of a single allocation that also holds the modules, handles, relocation arrays and decoded
// steps, so freeing the record frees them too. streamName is a separate allocation. size is what
// is readable at base, which shrinks to the module part when the block was moved.
struct SNDYORPBANK {
    SNDYORPBANK* next;
    SNDYORPBANK* prev;
    s32 handle;
    u8* base;
    u32 size;
    // Handles of the two embedded sound banks, -1 where the block has none. Kind 0 players use the
    // first.
    s32 sndbank[2];
    char* streamName;
    s32 streamArg;
    u32 numModules;
    SNDYORPMODULE* modules;
    u32 numHandles;
    SNDYORPHANDLE* handles;
    u32 numRelocs;
    u32* relocAt;    // bank offsets of relocated words, increasing
    u32* relocValue; // what they pointed at
};

enum : u8 { CLIENT_DESTRUCTOR, CLIENT_GV, CLIENT_MEMBER, CLIENT_FUNCTION };

// One input subscription of an instance. Its address is handed out as pClientData, so it lives
// inside the instance's allocation and must not move while subscribed. dtor is the active union
// member for CLIENT_DESTRUCTOR and fn for the other kinds; state is the input's offset in the
// instance bytes.
struct SNDYORPCLIENT {
    union {
        Pelm::FunctionClient fn;
        Pelm::ClassDestructorClient dtor;
    };
    SNDYORPINSTANCE* inst;
    u32 state;
    u8 kind;
    u8 subscribed;
};

// Head of a single allocation followed by the clients, the held class pointers and the instance
// bytes. mnext and mprev link the instances of one module, snext and sprev those of the whole
// system; both lists change together.
struct SNDYORPINSTANCE {
    SNDYORPINSTANCE* mnext;
    SNDYORPINSTANCE* mprev;
    SNDYORPINSTANCE* snext;
    SNDYORPINSTANCE* sprev;
    SNDYORPMODULE* module;
    Pelm::Class* cls;
    SNDYORPCLIENT* clients;
    // References taken by class-control nodes, one slot per control. They are kept outside bytes,
    // where a copy step could overwrite a pointer.
    Pelm::Class** held;
    u8* bytes;
    u32 size;
    // Set as soon as the instance is unlinked. The memory can outlast it until the running program
    // has returned to RunAll.
    u8 destroyed;
};

namespace {

// The next bank gets this plus one, going back to 1 after 0x7FFFFFFF, so bank handles stay
// positive.
s32 s_LastHandle = 0;

// Engine memory, cleared (the heap hands blocks out as they were left).
void* Alloc(u32 size) {
    void* p = SNDMEMI_allocz(size);
    // Callers count on the zeros: list links, numHandles, numSteps and the subscribed flags are
    // used without being set first.
    if (p) std::memset(p, 0, size);
    return p;
}

// ---------------------------------------------------------------- byte access
u32 R32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}
u16 R16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}
void W32(u8* p, u32 v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

// An instance being run: every access is bounded by its size.
struct Run {
    u8* b;
    u32 size;
    SNDYORPINSTANCE* inst;
    // A read that does not fit gives 0, and set drops a write that does not fit. With size 24,
    // offset 20 is the last readable word and offset 21 reads 0.
    s32 word(u32 off) const { return off + 4 <= size ? s32(R32(b + off)) : 0; }
    // Copies the bits instead of converting the number: the same four bytes can be taken as an
    // integer or a float, and the node reading them decides which.
    f32 real(u32 off) const {
        u32 v = off + 4 <= size ? R32(b + off) : 0;
        f32 f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    u8 byte(u32 off) const { return off < size ? b[off] : 0; }
    u16 half(u32 off) const { return off + 2 <= size ? R16(b + off) : 0; }
    void set(u32 off, s32 v) {
        if (off + 4 <= size) W32(b + off, u32(v));
    }
    void setReal(u32 off, f32 f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        set(off, s32(v));
    }
    void setByte(u32 off, u8 v) {
        if (off < size) b[off] = v;
    }
    void setHalf(u32 off, u16 v) {
        if (off + 2 <= size) {
            b[off] = u8(v >> 8);
            b[off + 1] = u8(v);
        }
    }
};

// The lower limit is tested first, which matters when instance data holds an inverted range:
// Clip(5, 10, 3) gives 10, while Clip(12, 10, 3) gives 3.
s32 Clip(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

s32 Round(f32 x) {
    return SNDI_ftoiround(x);
}

// Keeps the low 32 bits of a sum formed in 64 bits, so overflow wraps and signed overflow is
// avoided: 2147483647 + 1 becomes -2147483648.
s32 Wrap(s64 v) {
    return s32(u32(u64(v)));
}

// The word holds the 1-based index that SNDYORP_addmodulebank wrote into the template. Zero, or a
// value out of range after a copy step changed the word, gives null, and the nodes then skip their
// call.
SNDYORPHANDLE* HandleAt(SNDYORPBANK* bank, const Run& r, u32 state) {
    u32 idx = u32(r.word(state));
    return idx >= 1 && idx <= bank->numHandles ? &bank->handles[idx - 1] : nullptr;
}

// The bank offset a relocated word of the instance points at, or -1.
s64 Pointer(SNDYORPBANK* bank, const Run& r, u32 state) {
    // The word is an index into relocValue, not an offset. The 64-bit result keeps -1 apart from
    // every 32-bit offset.
    u32 idx = u32(r.word(state));
    return idx >= 1 && idx <= bank->numRelocs ? s64(bank->relocValue[idx - 1]) : -1;
}

} // namespace

// ---------------------------------------------------------------- state sizes
u32 SNDYORPI_statesize(s32 type, const u8* s, u32 avail) {
    auto need = [&](u32 n) { return n <= avail; };
    auto cnt = [&](u32 at) -> u32 { return at < avail ? s[at] : 0; };
    switch (type) {
    case YORPNODE_CLASSDESTRUCTOR:
        return 20;
    case YORPNODE_CLASSDATA:
        return need(17) ? 20 + 4 * cnt(16) : 0;
    case YORPNODE_GLOBALVARIABLE:
        return 28;
    case YORPNODE_CREATE:
        return 4;
    case YORPNODE_DESTROY:
        return 16;
    case YORPNODE_CALLFUNCTION: {
        if (!need(10)) return 0;
        u32 n = cnt(9);
        // A 12-byte head, an optional {min, max} pair per argument, the trigger word, then the
        // arguments. Three arguments with ranges take 12 + 24 + 4 + 12 = 52 bytes.
        return 12 + (cnt(8) ? 8 * n : 0) + 4 + 4 * n;
    }
    case YORPNODE_COUNTER:
        return 24;
    case YORPNODE_RANDOM:
        return 16;
    case YORPNODE_SHUFFLE: {
        if (!need(12)) return 0;
        u32 trig = R16(s), width = s[2] == 1 ? 1 : 2, n = R16(s + 10);
        // The trigger's place is stored in the state, so the size is whichever ends later, entries
        // or trigger. Five one-byte entries end at 21; a trigger at 24 makes the size 28.
        u32 end = 16 + width * n;
        return trig + 4 > end ? trig + 4 : end;
    }
    case YORPNODE_WEIGHTED:
        return 20;
    case YORPNODE_RANGETRIG:
        return 24;
    case YORPNODE_DELAYTRIG:
        return 16;
    case YORPNODE_STATEGEN: {
        if (!need(3)) return 0;
        u32 trig = R16(s), n = s[2];
        // Values start at 8 and triggers at the stored offset, n words each; the later end is the
        // size.
        u32 a = 8 + 4 * n, b = trig + 4 * n;
        return a > b ? a : b;
    }
    case YORPNODE_MERGE:
    case YORPNODE_MIN:
    case YORPNODE_MAX:
    case YORPNODE_ADD:
        return need(1) ? 4 + 4 * cnt(0) : 0;
    case YORPNODE_ENVELOPE: {
        if (!need(24)) return 0;
        u32 mode = R16(s), end = 24 + 8 * u32(s[16]);
        return mode + 4 > end ? mode + 4 : end;
    }
    case YORPNODE_TABLE:
        return 16;
    case YORPNODE_DELAYLINE: {
        if (!need(4)) return 0;
        // The ring of delayed words starts at 12. The input word and the delay word sit together
        // at the stored offset, hence the 8 bytes there.
        u32 in = R16(s), end = 12 + 4 * u32(R16(s + 2));
        return in + 8 > end ? in + 8 : end;
    }
    case YORPNODE_MUX:
    case YORPNODE_SCALE:
    case YORPNODE_ADDMAX:
        return need(1) ? 8 + 4 * cnt(0) : 0;
    case YORPNODE_DEMUX:
        return need(1) ? 12 + 4 * cnt(0) : 0;
    case YORPNODE_SUBTRACT:
    case YORPNODE_MULTIPLY:
    case YORPNODE_DIVIDE:
    case YORPNODE_MODULO:
    case YORPNODE_MIN2:
    case YORPNODE_MAX2:
    case YORPNODE_ADD2:
        return 8;
    case YORPNODE_PLAYER:
        // Twelve bytes per parameter, two time words if asked for, then the extra output words.
        // Two parameters, times and one extra word take 28 + 24 + 8 + 4 = 64 bytes.
        return need(18) ? 28 + 12 * cnt(14) + (cnt(15) ? 8 : 0) + 4 * cnt(17) : 0;
    case YORPNODE_OSCILLATOR:
        return 16;
    case YORPNODE_RAMP:
        return 28;
    case YORPNODE_SUBTRACTMIN:
    case YORPNODE_MULTIPLYMAX:
    case YORPNODE_SCALE2:
        return 12;
    case YORPNODE_FUNCTION:
        return need(25) ? 28 + 4 * cnt(24) : 0;
    case YORPNODE_CONTROLCLASS: {
        if (!need(14)) return 0;
        u32 n = cnt(13);
        return 16 + (cnt(12) ? 8 * n : 0) + 8 + 4 * n;
    }
    case YORPNODE_SETGLOBALVARIABLE:
        return 24;
    }
    return 0;
}

namespace {

// ---------------------------------------------------------------- players
u32 PlayerParamBase(const Run&, u32 s) {
    return s + 28;
}
u32 PlayerTimeBase(const Run& r, u32 s) {
    return s + 28 + 12 * u32(r.byte(s + 14));
}

// Puts a player back to silent outputs. Kind 0xFF reads as -1 in a signed byte, which UpdatePlayer
// takes as nothing playing; the time words, if present, and the extra outputs become 0.
void ResetOutputs(SNDYORPPLAYERCTX* p) {
    Run r{p->bytes, p->size, nullptr};
    u32 s = p->state;
    r.setByte(s + 16, 0xFF);
    u32 t = PlayerTimeBase(r, s);
    if (r.byte(s + 15)) {
        r.set(t, 0);
        r.set(t + 4, 0);
        t += 8;
    }
    for (u32 e = 0; e < r.byte(s + 17); e++)
        r.set(t + 4 * e, 0);
}

// Bank players (kind 0): sounds of the bank's first embedded sound bank.
const s32 kDefaults[9] = {4096, 4096, 32767, 0, 0, 0, 65535, 0, 32767};

// Turns one player parameter into a start option. Levels run from 0 to 32767 and lose their low 8
// bits to reach 0 to 127, so 20000 becomes 78. Index 4 and indexes above 8 have no effect.
void OptApply(SNDPLAYOPTS* o, s32 idx, s32 v) {
    switch (idx) {
    case 0:
        o->pitchmult = Clip(v, 0, 65535);
        break;
    case 1:
        o->timemult = Clip(v, 2048, 8192);
        break;
    case 2:
        o->vol = Clip(v, 0, 32767) >> 8;
        break;
    case 3:
        // Wraps where the other parameters clip: 65537 becomes 1 and -1 becomes 65535.
        o->azimuth = v & 0xFFFF;
        break;
    case 5:
        o->fxlevel0 = Clip(v, 0, 32767) >> 8;
        break;
    case 6:
        o->lowpasscutoff = Clip(v, 0, 65535);
        break;
    case 7:
        o->highpasscutoff = Clip(v, 0, 65535);
        break;
    case 8:
        o->drylevel = Clip(v, 0, 32767) >> 8;
        break;
    default:
        break;
    }
}

// Linear volume x master volume on every voice of the sound, unquantised.
void SetLinearVolume(s32 h, f32 level) {
    // A negative index means the handle no longer names a sound, so nothing is changed.
    s32 index = SNDVOICEI_get(h);
    if (index < 0) return;
    s32 it = -1;
    for (s32 v = iSNDpatchkey(index, &it); v >= 0; v = iSNDpatchkey(index, &it)) {
        const CHANPUB* m = &sndgs.chanpub[v];
        for (s32 k = 0; k < m->membercount; k++) {
            s32 w = m->members[k];
            if (w < 0) continue;
            CHANPUB* c = &sndgs.chanpub[w];
            c->fadestep = 0.0f;
            // fadelevel keeps the level without the master volume and gain holds the product:
            // level 0.5 under a master of 0.8 gives a gain of 0.4.
            c->fadelevel = level;
            c->gain = level * Snd::gMasterVol;
            Snd::Hal::SetVol(w);
        }
    }
}

// The counterpart of OptApply for a sound already playing, with the same parameter indexes. Volume
// keeps its full resolution here: 100 becomes about 0.003, where the 7-bit start option would
// round it down to 0.
void VoiceApply(s32 h, s32 idx, s32 v) {
    switch (idx) {
    case 0:
        SNDpitchmult(h, Clip(v, 0, 65535));
        break;
    case 1:
        SNDCTRL_timemult(h, Clip(v, 2048, 8192));
        break;
    case 2:
        SetLinearVolume(h, f32(Clip(v, 0, 32767)) / 32767.0f);
        break;
    case 3: {
        s32 i = SNDVOICEI_get(h);
        // Position is set just for a sound with at most one member voice; one with more keeps its
        // placement.
        if (i >= 0 && sndgs.chanpub[i].membercount <= 1) SND3dpos(h, v & 0xFFFF, 0);
        break;
    }
    case 5:
        SNDfxlevel(h, 0, Clip(v, 0, 32767) >> 8);
        break;
    case 6:
        SNDCTRL_lowpass(h, Clip(v, 0, 65535));
        break;
    case 7:
        SNDCTRL_highpass(h, Clip(v, 0, 65535));
        break;
    case 8:
        SNDCTRL_drylevel(h, Clip(v, 0, 32767) >> 8);
        break;
    default:
        break;
    }
}

// Starts the sound named by the second word of a sample-list entry, using the player's current
// parameters. Each wanted value at +8 is copied to the applied value at +4, so BankUpdate later
// sends only what has changed since the start.
s32 BankPlay(SNDYORPPLAYERCTX* p, const u8* entry) {
    Run r{p->bytes, p->size, nullptr};
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    u32 n = r.byte(p->state + 14);
    for (u32 k = 0; k < n; k++) {
        u32 at = PlayerParamBase(r, p->state) + 12 * k;
        s32 v = r.word(at + 8);
        OptApply(&o, r.byte(at), v);
        r.set(at + 4, v);
    }
    // The effect level is taken out of the options and set on the started sound, so a failed start
    // or a zero level makes no call.
    s32 send = o.fxlevel0;
    o.fxlevel0 = 0;
    s32 h = SNDBANK_play(p->bank->sndbank[0], s32(R32(entry + 4)), &o);
    if (h >= 0 && send) SNDfxlevel(h, 0, send);
    return h;
}

void BankStop(SNDYORPPLAYERCTX* p) {
    SNDstop(SNDYORPI_playerget(p, 8));
}

// Pausing keeps the sound and its handle: volume and pitch multiplier go to 0, and BankResume
// brings those two back.
void BankPause(SNDYORPPLAYERCTX* p) {
    s32 h = SNDYORPI_playerget(p, 8);
    SetLinearVolume(h, 0.0f);
    SNDpitchmult(h, 0);
}

// Takes pitch and volume from SNDYORPI_playerparams, whose defaults cover a player that does not
// list them; without these, such a player would stay silent after a pause. Other parameters
// changed during the pause are picked up by the next BankUpdate.
void BankResume(SNDYORPPLAYERCTX* p) {
    s32 v[9];
    SNDYORPI_playerparams(p, v);
    s32 h = SNDYORPI_playerget(p, 8);
    VoiceApply(h, 0, v[0]);
    VoiceApply(h, 2, v[2]);
}

// Sends changed parameters and refreshes the time outputs. Returns 0 once the handle has no voice,
// which tells UpdatePlayer that the sound has ended.
s32 BankUpdate(SNDYORPPLAYERCTX* p) {
    Run r{p->bytes, p->size, nullptr};
    s32 h = r.word(p->state + 8);
    s32 i = SNDVOICEI_get(h);
    if (i < 0) {
        ResetOutputs(p);
        return 0;
    }
    u32 n = r.byte(p->state + 14);
    for (u32 k = 0; k < n; k++) {
        u32 at = PlayerParamBase(r, p->state) + 12 * k;
        s32 v = r.word(at + 8);
        if (v == r.word(at + 4)) continue;
        VoiceApply(h, r.byte(at), v);
        r.set(at + 4, v);
    }
    if (r.byte(p->state + 15)) {
        const CHANPUB* c = &sndgs.chanpub[i];
        s32 frame = SNDPLATFORM_getcurframe(i);
        if (frame < 0) frame = 0;
        // A voice with no sample rate is timed at 32000, which also avoids dividing by zero.
        f32 rate = c->samplerate ? f32(c->samplerate) : 32000.0f;
        u32 t = PlayerTimeBase(r, p->state);
        bool looped = c->loopend >= 0;
        s64 left = s64(c->samplecount) - frame;
        // Milliseconds left, then milliseconds played. With 48000 samples at 32000 and frame
        // 16000, they are 1000 and 500. A looped sound has no end, so its time left reads 0.
        r.set(t, looped || left < 0 ? 0 : Round(f32(left) * 1000.0f / rate));
        r.set(t + 4, Round(f32(frame) * 1000.0f / rate));
    }
    return 1;
}

} // namespace

// The five tables are indexed by player kind. KindPlays looks at the play table alone, so a kind
// that gets a play function needs its stop, pause, unpause and update functions as well, or a null
// pointer is called.
SNDYORPPLAYFN SNDYORPplayerplayfn[4] = {BankPlay, nullptr, nullptr, nullptr};
SNDYORPOPFN SNDYORPplayerstopfn[4] = {BankStop, nullptr, nullptr, nullptr};
SNDYORPOPFN SNDYORPplayerpausefn[4] = {BankPause, nullptr, nullptr, nullptr};
SNDYORPOPFN SNDYORPplayerunpausefn[4] = {BankResume, nullptr, nullptr, nullptr};
SNDYORPUPDATEFN SNDYORPplayerupdatefn[4] = {BankUpdate, nullptr, nullptr, nullptr};

// field is a byte offset from the start of the player's state; 8 is the sound handle.
s32 SNDYORPI_playerget(const SNDYORPPLAYERCTX* p, u32 field) {
    Run r{p->bytes, p->size, nullptr};
    return r.word(p->state + field);
}

void SNDYORPI_playerset(SNDYORPPLAYERCTX* p, u32 field, s32 value) {
    Run r{p->bytes, p->size, nullptr};
    r.set(p->state + field, value);
}

// Fills the nine values with defaults, then lays the player's own parameters over them. Indexes of
// 9 and up are skipped, and when two records share an index the later one wins.
void SNDYORPI_playerparams(const SNDYORPPLAYERCTX* p, s32 values[9]) {
    Run r{p->bytes, p->size, nullptr};
    for (s32 k = 0; k < 9; k++)
        values[k] = kDefaults[k];
    u32 n = r.byte(p->state + 14);
    for (u32 k = 0; k < n; k++) {
        u32 at = PlayerParamBase(r, p->state) + 12 * k;
        u8 idx = r.byte(at);
        if (idx < 9) values[idx] = r.word(at + 8);
    }
}

void SNDYORPI_playerresetoutputs(SNDYORPPLAYERCTX* p) {
    ResetOutputs(p);
}

const char* SNDYORPI_bankstreamname(const SNDYORPBANK* bank) {
    return bank->streamName;
}

s32 SNDYORPI_bankstreamarg(const SNDYORPBANK* bank) {
    return bank->streamArg;
}

namespace {

// Kinds 1 and 2 have functions only once the stream players started.
bool KindPlays(s32 kind) {
    return kind >= 0 && kind < 4 && SNDYORPplayerplayfn[kind];
}

// Moves a player between stopped (0), playing (1) and paused (2). The wanted state is at +24, the
// current one at +12, the one before at +13 and the kind of the running sound at +16. Returns 0
// when nothing plays, otherwise 1 or 2.
s32 UpdatePlayer(Run& r, u32 s) {
    SNDYORPPLAYERCTX p{r.b, r.size, s, r.inst->module->bank};
    s32 want = Clip(r.word(s + 24), 0, 2);
    s8 cur = s8(r.byte(s + 12)), prev = s8(r.byte(s + 13));
    s8 kind = s8(r.byte(s + 16));
    bool playing = kind >= 0 && KindPlays(kind);
    // Work is done on a change of the wanted state, so a sound that ran out is not restarted while
    // 1 is held; the input has to return to 0 first.
    if (want != cur) {
        if (want == 0) {
            if (playing) SNDYORPplayerstopfn[kind](&p);
            ResetOutputs(&p);
        } else if (want == 1) {
            if (playing && (cur == 2 || cur == 1)) {
                SNDYORPplayerunpausefn[kind](&p);
            } else if (!(cur == 2 && prev == 1)) {
                // Reached when nothing is playing. A player that went from playing to paused and
                // whose sound has gone is not started again, but one that went from stopped to
                // paused (0, 2, 1) starts here.
                s64 list = Pointer(p.bank, r, s + 4);
                s32 count = list >= 0 && list + 4 <= p.bank->size ? s32(R32(p.bank->base + list)) : 0;
                // The list is measured again at run time because a copy step may have swapped the
                // pointer word for another index. The 64-bit product keeps a large count from
                // wrapping.
                if (count > 0 && u64(list) + 4 + 12ull * u32(count) <= p.bank->size) {
                    // Index 7 in a list of three entries picks the last one, 2.
                    s32 pick = Clip(r.word(s + 20), 0, count - 1);
                    const u8* entry = p.bank->base + list + 4 + 12 * pick;
                    s32 k = entry[0];
                    // Stored before the start is tried; if the start fails, ResetOutputs sets it
                    // back to 0xFF.
                    r.setByte(s + 16, u8(k));
                    s32 h = KindPlays(k) ? SNDYORPplayerplayfn[k](&p, entry) : -1;
                    r.set(s + 8, h);
                    if (h < 0) ResetOutputs(&p);
                }
            }
        } else if (playing) {
            SNDYORPplayerpausefn[kind](&p);
        }
        // The old state has to move to +13 before the new one replaces it, since the restart test
        // above needs both.
        r.setByte(s + 13, u8(cur));
        r.setByte(s + 12, u8(want));
        cur = s8(want);
    }
    kind = s8(r.byte(s + 16));
    // Updates run in the playing state alone, so a paused sound is not checked for its end.
    if (cur == 1 && kind >= 0 && KindPlays(kind))
        if (SNDYORPplayerupdatefn[kind](&p) == 0) kind = -1, r.setByte(s + 16, 0xFF);
    if (kind < 0 || !KindPlays(kind)) return 0;
    return cur == 2 ? 2 : 1;
}

} // namespace

// ---------------------------------------------------------------- nodes
namespace {

void DestroyInstance(SNDYORPINSTANCE* inst);

// Reading clears the word, so the flag set by DestructorCb shows as a pulse in a single run.
s32 NodeDestructor(Run& r, u32 s) {
    s32 v = r.word(s + 16);
    r.set(s + 16, 0);
    return v;
}

// Gives the first member word. InputCb stores the others behind it, where copy steps can fetch
// them.
s32 NodeClassData(Run& r, u32 s) {
    return r.word(s + 20);
}

s32 NodeGlobalVariable(Run& r, u32 s) {
    return r.word(s + 24);
}

// A value placed in the template shows in the first run and then reads 0 unless a step writes the
// word again, which makes it a start pulse.
s32 NodeCreate(Run& r, u32 s) {
    s32 v = r.word(s);
    r.set(s, 0);
    return v;
}

// The trigger at +12 can come from the program or from SNDYORPI_stopmodulebanks. The instance is
// unlinked at once, but its memory stays until RunAll sees the destroyed flag.
s32 NodeDestroy(Run& r, u32 s) {
    if (r.word(s + 12) != 0) DestroyInstance(r.inst);
    return 0;
}

// Clips n words at args to the {min, max} pairs at ranges.
void ClipArgs(Run& r, u32 ranges, u32 args, u32 n) {
    for (u32 k = 0; k < n; k++)
        r.set(args + 4 * k, Clip(r.word(args + 4 * k), r.word(ranges + 8 * k), r.word(ranges + 8 * k + 4)));
}

s32 NodeCallFunction(Run& r, u32 s) {
    bool ranges = r.byte(s + 8) != 0;
    u32 n = r.byte(s + 9);
    u32 trig = s + 12 + (ranges ? 8 * n : 0), args = trig + 4;
    // Arguments are clipped in place, even on runs without a trigger, so other steps reading those
    // words see clipped values.
    if (ranges) ClipArgs(r, s + 12, args, n);
    if (r.word(trig) == 0) return 0;
    SNDYORPHANDLE* h = HandleAt(r.inst->module->bank, r, s);
    if (!h) return 0;
    Pelm::Parameter p[255];
    for (u32 k = 0; k < n; k++)
        p[k].iVal = r.word(args + 4 * k);
    Pelm::Function::CallFast(&h->fn, p, s32(n));
    return 0;
}

// Counts by a signed step while the trigger at +16 is above 0. A set value at +20 within the
// limits is returned as it is, without being stored, so the count goes on from its old value
// afterwards.
s32 NodeCounter(Run& r, u32 s) {
    s32 lo = r.word(s), hi = r.word(s + 4), v = r.word(s + 8), set = r.word(s + 20);
    if (set >= lo && set <= hi) return set;
    if (r.word(s + 16) > 0) {
        s64 n = s64(v) + s8(r.byte(s + 12));
        // Passing one limit jumps to the other without carrying the excess: limits 0 and 9, value
        // 8 and step 3 give 0, not 1.
        if (n > hi) n = lo;
        if (n < lo) n = hi;
        v = s32(n);
        r.set(s + 8, v);
    }
    return v;
}

// Draws a new number on a trigger and holds it between triggers. Base 10 with range 5 gives 10 to
// 14; range 0 gives the base and avoids a modulo by zero.
s32 NodeRandom(Run& r, u32 s) {
    if (r.word(s + 12) != 0) {
        u32 range = u32(r.word(s + 4));
        u32 rnd = iSNDrandom();
        r.set(s + 8, Wrap(s64(r.word(s)) + (range ? rnd % range : 0)));
    }
    return r.word(s + 8);
}

// Deals the entries in random order, one per trigger, by swapping a random remaining entry into
// the current position. The entries are shuffled inside the instance, so instances do not disturb
// each other, and none repeats before the round is over.
s32 NodeShuffle(Run& r, u32 s) {
    u32 trig = r.half(s);
    if (r.word(s + trig) != 0) {
        u32 width = r.byte(s + 2) == 1 ? 1 : 2;
        u32 pos = r.half(s + 8), n = r.half(s + 10);
        if (n > 0 && pos < n) {
            // The wrapped flag keeps a round's first pick off the last entry of the round before.
            u32 wrapped = pos == 0 && r.byte(s + 3) ? 1 : 0;
            // The last pick of a round ends up in the last place. With four entries, the first
            // draw of the next round covers places 0 to 2 and leaves out 3. With one entry the
            // span is 0 and that entry is taken again.
            u32 span = n - pos > wrapped ? n - pos - wrapped : 0;
            u32 j = span ? pos + iSNDrandom() % span : pos;
            u32 a = s + 16 + width * j, b = s + 16 + width * pos;
            s32 pick;
            if (width == 1) {
                u8 x = r.byte(a), y = r.byte(b);
                r.setByte(a, y);
                r.setByte(b, x);
                pick = x;
            } else {
                u16 x = r.half(a), y = r.half(b);
                r.setHalf(a, y);
                r.setHalf(b, x);
                pick = x;
            }
            r.set(s + 12, Wrap(s64(pick) + r.word(s + 4)));
            pos++;
            if (pos >= n) {
                pos = 0;
                // Set when a round ends and cleared after the first pick of the next, so the
                // exclusion applies to one draw.
                r.setByte(s + 3, 1);
            } else if (pos == 1) {
                r.setByte(s + 3, 0);
            }
            r.setHalf(s + 8, u16(pos));
        }
    }
    return r.word(s + 12);
}

// Picks an index by percentage weights on a trigger and adds the base at +4. Weights 20, 30, 50
// and a roll of 45 give running sums 20 and 50, so index 1 wins. If the weights add up to no more
// than the roll, the previous result stays.
s32 NodeWeighted(Run& r, u32 s) {
    if (r.word(s + 16) != 0) {
        SNDYORPBANK* bank = r.inst->module->bank;
        s64 table = Pointer(bank, r, s);
        s32 n = r.word(s + 8);
        s32 roll = s32(iSNDrandom() % 100), sum = 0;
        if (table >= 0 && n > 0 && u64(table) + 16 + u32(n) <= bank->size)
            for (s32 i = 0; i < n; i++) {
                sum += s8(bank->base[table + 16 + i]);
                if (sum > roll) {
                    r.set(s + 12, Wrap(s64(r.word(s + 4)) + i));
                    break;
                }
            }
    }
    return r.word(s + 12);
}

// Fires once when the input enters the first range and arms again when it enters the second. With
// ranges 80 to 100 and 0 to 50, input 90 fires; 60 then 90 does not; 40 then 90 does. Values in
// neither range leave the armed state alone.
s32 NodeRangeTrig(Run& r, u32 s) {
    s32 in = r.word(s + 20), out = 0;
    if (in >= r.word(s) && in <= r.word(s + 4)) {
        if (!r.byte(s + 16)) out = 1;
        r.setByte(s + 16, 1);
    } else if (in >= r.word(s + 8) && in <= r.word(s + 12)) {
        r.setByte(s + 16, 0);
    }
    r.setByte(s + 17, u8(out));
    return out;
}

// Fires once, a set time after a trigger. A negative elapsed time means idle, and a new trigger
// restarts the wait. With a period of 10 and a delay of 25, elapsed reads 0, 10, 20 and 30, so it
// fires on the fourth run, counting the trigger's run; a delay of 0 fires at once.
s32 NodeDelayTrig(Run& r, u32 s) {
    f32 elapsed = r.real(s);
    s32 out = 0;
    if (r.word(s + 8) != 0) elapsed = 0.0f;
    if (elapsed >= 0.0f) {
        if (elapsed >= f32(r.word(s + 12))) {
            out = 1;
            elapsed = -1.0f;
        } else {
            elapsed += Snd::gVariableTimerPeriod;
        }
    }
    r.setReal(s, elapsed);
    r.setByte(s + 4, u8(out));
    return out;
}

// The first trigger that is not zero selects its value, so lower positions win when several are
// set. The choice is held until another trigger comes.
s32 NodeStateGen(Run& r, u32 s) {
    u32 trig = r.half(s), n = r.byte(s + 2);
    for (u32 i = 0; i < n; i++)
        if (r.word(s + trig + 4 * i) != 0) {
            r.set(s + 4, r.word(s + 8 + 4 * i));
            break;
        }
    return r.word(s + 4);
}

s32 NodeMerge(Run& r, u32 s) {
    for (u32 i = 0; i < r.byte(s); i++)
        if (r.word(s + 4 + 4 * i) != 0) return 1;
    return 0;
}

// Prepares a segment: time left at +4 and change per tick at +8, counted from the value now at
// +12. Going from 0 to 100 over 1000 with a period of 10 gives 1 per tick. The negated test also
// sends a NaN duration down the jump path.
void EnvProgram(Run& r, u32 s, u32 seg) {
    f32 dur = r.real(s + 24 + 8 * seg), target = r.real(s + 28 + 8 * seg);
    // A segment of no duration jumps to its target on the next tick.
    if (!(dur > 0.0f)) {
        r.setReal(s + 4, 0.0f);
        r.setReal(s + 8, 0.0f);
        return;
    }
    r.setReal(s + 4, dur);
    r.setReal(s + 8, (target - r.real(s + 12)) / dur * Snd::gVariableTimerPeriod);
}

// Steps through timed segments under a mode word: 1 runs, 3 releases, 2 holds value and time, and
// others give 0. The mode of the last run is kept at +2 to detect changes, and the segment index
// at +3.
s32 NodeEnvelope(Run& r, u32 s) {
    s32 m = r.word(s + r.half(s));
    s8 prev = s8(r.byte(s + 2));
    u32 seg = r.byte(s + 3), count = r.byte(s + 16);
    s32 release = s16(r.half(s + 18));
    f32 value = r.real(s + 12);
    // Starts over only from mode 0; going from release back to 1 carries on from where the
    // envelope stands.
    if (m == 1 && prev == 0) {
        seg = 0;
        r.setReal(s + 12, r.real(s + 20));
        EnvProgram(r, s, 0);
        // A release jumps forward to its segment if that has not been reached. The segment is
        // prepared from the present value, so the level does not jump. A negative release index
        // never passes this test.
        value = r.real(s + 12);
    } else if (m == 3 && prev != 3 && s32(seg) < release && u32(release) < count) {
        seg = u32(release);
        EnvProgram(r, s, seg);
    } else if ((m == 1 || m == 3) && seg < count) {
        f32 left = r.real(s + 4) - Snd::gVariableTimerPeriod;
        r.setReal(s + 4, left);
        if (left <= 0.0f) {
            if (seg + 1 < count) {
                // Takes the exact target at the end of a segment, so rounding from the per-tick
                // additions does not carry into the next one.
                value = r.real(s + 28 + 8 * seg);
                r.setReal(s + 12, value);
                seg++;
                EnvProgram(r, s, seg);
            } else {
                // Past the last segment the index equals count, so later runs in mode 1 or 3 fall
                // through to the branch that gives 0.
                value = 0.0f;
                seg++;
            }
        } else {
            value += r.real(s + 8);
        }
    } else if (m != 2) {
        value = 0.0f;
    }
    r.setReal(s + 12, value);
    r.setByte(s + 3, u8(seg));
    r.setByte(s + 2, u8(s8(m)));
    return Round(value);
}

s32 TableEntry(const u8* t, u32 type, u32 i) {
    if (type == 1) return s8(t[16 + i]);
    if (type == 2) return s16(R16(t + 16 + 2 * i));
    return s32(R32(t + 16 + 4 * i));
}

// Maps an input through a table in the bank and remembers the last input and output, so an
// unchanged input costs no lookup. A table that cannot be read leaves the last output in place.
s32 NodeTable(Run& r, u32 s) {
    s32 in = r.word(s + 12);
    if (in == r.word(s + 4)) return r.word(s + 8);
    r.set(s + 4, in);
    SNDYORPBANK* bank = r.inst->module->bank;
    s64 at = Pointer(bank, r, s);
    if (at < 0 || u64(at) + 16 > bank->size) return r.word(s + 8);
    const u8* t = bank->base + at;
    u32 type = t[0], n = R16(t + 2), width = type == 1 ? 1 : type == 2 ? 2 : 4;
    if (n == 0 || u64(at) + 16 + u64(width) * n > bank->size) return r.word(s + 8);
    s32 lo = s32(R32(t + 4)), hi = s32(R32(t + 8));
    f32 scale;
    u32 sb = R32(t + 12);
    std::memcpy(&scale, &sb, 4);
    // Clipped and subtracted in 64 bits, since hi minus lo may not fit in 32.
    s64 x = s64(in < lo ? lo : in > hi ? hi : in) - lo;
    if (x < 0) x = 0;
    s32 v;
    // A scale of 1 reads an entry directly. Other scales interpolate: entries 0 and 100, lo 0,
    // scale 0.5 and input 1 give position 0.5 and result 50.
    if (scale == 1.0f) {
        v = TableEntry(t, type, u32(x < s64(n) ? x : n - 1));
    } else {
        f32 p = f32(x) * scale;
        // The negated comparison catches NaN too, which must not be converted to an index.
        if (!(p >= 0.0f)) p = 0.0f;
        if (p > f32(n - 1)) p = f32(n - 1);
        u32 i = u32(std::floor(p));
        if (i > n - 1) i = n - 1;
        u32 j = i + 1 < n ? i + 1 : n - 1;
        f32 a = f32(TableEntry(t, type, i)), b = f32(TableEntry(t, type, j));
        v = Round(a + (p - f32(i)) * (b - a));
    }
    r.set(s + 8, v);
    return v;
}

// A ring of words with a write and a read index, one of each per run. A changed delay moves the
// write index ahead of the read index, and the ring's length limits it: with a period of 10, delay
// 50 is 5 places, but a ring of 4 allows 3.
s32 NodeDelayLine(Run& r, u32 s) {
    u32 in = s + r.half(s), len = r.half(s + 2);
    if (len == 0) return 0;
    u32 wi = r.half(s + 4), ri = r.half(s + 6);
    s32 delay = r.word(in + 4);
    if (delay != r.word(s + 8)) {
        r.set(s + 8, delay);
        if (delay < 0) delay = 0;
        s32 n = Round(f32(delay) / Snd::gVariableTimerPeriod);
        if (n > s32(len) - 1) n = s32(len) - 1;
        wi = ri + u32(n);
    }
    // The read index plus at most len - 1 stays below twice the length, so one subtraction brings
    // it back. The tests after it cover indexes that a copy step has changed.
    if (wi >= len) wi -= len;
    if (wi >= len) wi = 0;
    if (ri >= len) ri = 0;
    // Written before the read, so a delay of 0 returns the present input.
    r.set(s + 12 + 4 * wi, r.word(in));
    s32 out = r.word(s + 12 + 4 * ri);
    r.setHalf(s + 4, u16(wi + 1 >= len ? 0 : wi + 1));
    r.setHalf(s + 6, u16(ri + 1 >= len ? 0 : ri + 1));
    return out;
}

// The selector counts from 1; 0 or a number past the inputs gives 0.
s32 NodeMux(Run& r, u32 s) {
    s32 sel = r.word(s + 4);
    return sel >= 1 && sel <= s32(r.byte(s)) ? r.word(s + 8 + 4 * u32(sel - 1)) : 0;
}

s32 NodeDemux(Run& r, u32 s) {
    s32 n = r.byte(s), prev = s16(r.half(s + 2)), sel = r.word(s + 4);
    // The output chosen last time is cleared before the new one is written. In this order the
    // value survives when the selection has not changed, and a selector out of range leaves that
    // output at 0.
    if (prev >= 1 && prev <= n) r.set(s + 12 + 4 * u32(prev - 1), 0);
    if (sel >= 1 && sel <= n) {
        r.set(s + 12 + 4 * u32(sel - 1), r.word(s + 8));
        r.setHalf(s + 2, u16(sel));
    }
    return r.word(s + 12);
}

s32 NodeMin(Run& r, u32 s) {
    u32 n = r.byte(s);
    s32 v = r.word(s + 4);
    for (u32 i = 1; i < n; i++)
        if (r.word(s + 4 + 4 * i) < v) v = r.word(s + 4 + 4 * i);
    return v;
}

s32 NodeMax(Run& r, u32 s) {
    u32 n = r.byte(s);
    s32 v = r.word(s + 4);
    for (u32 i = 1; i < n; i++)
        if (r.word(s + 4 + 4 * i) > v) v = r.word(s + 4 + 4 * i);
    return v;
}

// Multiplies in float and rounds once at the end, so a fractional factor is not lost between
// steps: 0.5 with inputs 10 and 4 gives 20.
s32 NodeScale(Run& r, u32 s) {
    f32 v = r.real(s + 4);
    for (u32 i = 0; i < r.byte(s); i++)
        v *= f32(r.word(s + 8 + 4 * i));
    return Round(v);
}

// Added as unsigned, so overflow wraps in a defined way; the subtract and multiply nodes use the
// same method.
s32 NodeAdd(Run& r, u32 s) {
    u32 v = 0;
    for (u32 i = 0; i < r.byte(s); i++)
        v += u32(r.word(s + 4 + 4 * i));
    return s32(v);
}

s32 NodeSubtract(Run& r, u32 s) {
    return s32(u32(r.word(s)) - u32(r.word(s + 4)));
}

s32 NodeMultiply(Run& r, u32 s) {
    return s32(u32(r.word(s)) * u32(r.word(s + 4)));
}

s32 NodeDivide(Run& r, u32 s) {
    s32 a = r.word(s), b = r.word(s + 4);
    if (b == 0) return 0;
    // This quotient does not fit in 32 bits, and the division itself would be undefined.
    if (a == INT32_MIN && b == -1) return INT32_MIN;
    return a / b;
}

s32 NodeModulo(Run& r, u32 s) {
    s32 a = r.word(s), b = r.word(s + 4);
    // Zero is the true remainder for -1, and returning early avoids the undefined INT32_MIN % -1.
    // Otherwise the sign follows the first operand: -7 and 3 give -1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

s32 NodePlayer(Run& r, u32 s) {
    return UpdatePlayer(r, s);
}

// Output is computed from the phase in 0 to 1 and the phase is moved on afterwards, so the first
// run shows the stored phase. A period of 0 or less gives 0 and leaves the phase alone.
s32 NodeOscillator(Run& r, u32 s) {
    s32 period = r.word(s + 8);
    if (period <= 0) return 0;
    f32 phase = r.real(s + 4);
    // NaN and infinities restart; the fraction survives any size of phase.
    if (!std::isfinite(phase)) phase = 0.0f;
    if (phase >= 1.0f || phase < 0.0f) phase -= std::floor(phase);
    // A tiny negative phase can round to exactly 1 when the floor is subtracted, so it is put back
    // to 0.
    if (phase >= 1.0f) phase = 0.0f;
    f32 amp = f32(r.word(s + 12)), v;
    switch (r.byte(s)) {
    case 0:
        v = amp * f32(iSNDsin(s32(phase * 1024.0f))) / 65536.0f;
        break;
    case 1:
        v = phase < 0.5f ? 0.0f : amp;
        break;
    case 2:
        v = phase * amp;
        break;
    default:
        // A triangle rising to the full amplitude at half phase: phase 0.25 with amplitude 100
        // gives 50.
        v = phase < 0.5f ? 2.0f * phase * amp : 2.0f * (1.0f - phase) * amp;
        break;
    }
    // Advances by the share of a cycle that one tick covers: a period of 10 against 1000 adds
    // 0.01.
    r.setReal(s + 4, phase + Snd::gVariableTimerPeriod / f32(period));
    return Round(v);
}

// Moves a float value toward the target at a constant slope, fixed when the target or time
// changes. The word at +20 scales the speed, with 4096 as normal.
s32 NodeRamp(Run& r, u32 s) {
    f32 value = r.real(s);
    s32 target = r.word(s + 24), time = r.word(s + 16);
    if (value == f32(target)) return target;
    if (target != r.word(s + 8) || time != r.word(s + 12)) {
        r.set(s + 8, target);
        r.set(s + 12, time);
        if (time <= 0) {
            r.setReal(s, f32(target));
            return target;
        }
        // The division by 4096 is undone by the speed factor below. From 0 to 100 in 1000 with a
        // period of 10 and speed 4096, each run adds 1.
        r.setReal(s + 4, (f32(target) - value) * Snd::gVariableTimerPeriod / f32(time) / 4096.0f);
    }
    f32 step = r.real(s + 4) * f32(r.word(s + 20));
    value += step;
    // Stops on the target rather than passing it, whichever way the ramp runs, and also when the
    // value is no longer finite.
    if ((step > 0.0f && value > f32(target)) || (step < 0.0f && value < f32(target)) || !std::isfinite(value))
        value = f32(target);
    r.setReal(s, value);
    return Round(value);
}

s32 NodeAddMax(Run& r, u32 s) {
    s64 sum = 0;
    for (u32 i = 0; i < r.byte(s); i++)
        sum += r.word(s + 8 + 4 * i);
    // The sum is wrapped to 32 bits before the limit is applied, so the limit is compared with the
    // wrapped number.
    s32 v = Wrap(sum), hi = r.word(s + 4);
    return v < hi ? v : hi;
}

// The word at +0 is a floor on the difference: 3 - 10 with floor 0 gives 0. NodeMultiplyMax has a
// ceiling in the same place.
s32 NodeSubtractMin(Run& r, u32 s) {
    s32 v = s32(u32(r.word(s + 4)) - u32(r.word(s + 8))), lo = r.word(s);
    return v > lo ? v : lo;
}

s32 NodeMultiplyMax(Run& r, u32 s) {
    s32 v = s32(u32(r.word(s + 4)) * u32(r.word(s + 8))), hi = r.word(s);
    return v < hi ? v : hi;
}

s32 NodeMin2(Run& r, u32 s) {
    s32 a = r.word(s), b = r.word(s + 4);
    return a < b ? a : b;
}

s32 NodeMax2(Run& r, u32 s) {
    s32 a = r.word(s), b = r.word(s + 4);
    return a > b ? a : b;
}

s32 NodeScale2(Run& r, u32 s) {
    return Round(r.real(s) * f32(r.word(s + 4)) * f32(r.word(s + 8)));
}

s32 NodeAdd2(Run& r, u32 s) {
    return s32(u32(r.word(s)) + u32(r.word(s + 4)));
}

// Returns the call flag and clears it. Several calls between two runs merge into one pulse, with
// the arguments of the last.
s32 NodeFunction(Run& r, u32 s) {
    s32 v = r.byte(s + 25);
    r.setByte(s + 25, 0);
    return v;
}

// The slot of the class-control node whose state is at s, or -1.
s32 ControlSlot(const SNDYORPMODULE* m, u32 s) {
    for (u32 k = 0; k < m->numControls; k++)
        if (m->controls[k] == s) return s32(k);
    return -1;
}

// Creates, updates and releases an instance of another class, holding one reference. While it is
// held, the arguments are sent as member data on each run. Returns the reference count, or 0 when
// nothing is held.
s32 NodeControlClass(Run& r, u32 s) {
    SNDYORPINSTANCE* inst = r.inst;
    s32 slot = ControlSlot(inst->module, s);
    if (slot < 0) return 0;
    Pelm::Class*& held = inst->held[slot];
    bool ranges = r.byte(s + 12) != 0;
    u32 n = r.byte(s + 13);
    u32 trig = s + 16 + (ranges ? 8 * n : 0), members = trig + 8;
    // The release trigger wins when both are set, and no creation happens in that run.
    if (r.word(trig + 4) != 0) {
        if (held) held->Release();
        held = nullptr;
    } else if (r.word(trig) != 0 || held) {
        if (ranges) ClipArgs(r, s + 16, members, n);
        Pelm::Parameter p[255];
        for (u32 k = 0; k < n; k++)
            p[k].iVal = r.word(members + 4 * k);
        if (!held && r.word(trig) != 0) {
            SNDYORPHANDLE* h = HandleAt(inst->module->bank, r, s);
            Pelm::Class* c = nullptr;
            // held changes only on success, so after a failure the next run with the trigger set
            // tries again.
            if (h && Pelm::Class::CreateInstanceFast(&h->cls, p, s32(n), &c) == Pelm::RESULT_OK) held = c;
        } else if (held) {
            held->SetMemberDataFast(p, s32(n));
        }
    }
    r.set(s + 8, held ? 1 : 0);
    s32 refs = 0;
    if (held) held->GetRefCount(&refs);
    return refs;
}

s32 NodeSetGlobalVariable(Run& r, u32 s) {
    s32 in = r.word(s + 20);
    // Compares the raw input, not the clipped one: with limits 0 and 100, input 150 sends 100, and
    // 200 after it sends 100 again. The input is remembered even if the handle cannot be found.
    if (in == r.word(s + 16)) return 0;
    r.set(s + 16, in);
    SNDYORPHANDLE* h = HandleAt(r.inst->module->bank, r, s);
    if (!h) return 0;
    Pelm::Parameter p;
    p.iVal = Clip(in, r.word(s + 8), r.word(s + 12));
    Pelm::GlobalVariable::SetFast(&h->gv, &p);
    return 0;
}

typedef s32 (*NodeFn)(Run& r, u32 s);
// Indexed by the type number decoded from a run step, so the order here has to match the YORPNODE
// values that SNDYORPI_statesize switches on.
const NodeFn sndyorpfuncs[SNDYORP_NODETYPES] = {
    NodeDestructor,
    NodeClassData,
    NodeGlobalVariable,
    NodeCreate,
    NodeDestroy,
    NodeCallFunction,
    NodeCounter,
    NodeRandom,
    NodeShuffle,
    NodeWeighted,
    NodeRangeTrig,
    NodeDelayTrig,
    NodeStateGen,
    NodeMerge,
    NodeEnvelope,
    NodeTable,
    NodeDelayLine,
    NodeMux,
    NodeDemux,
    NodeMin,
    NodeMax,
    NodeScale,
    NodeAdd,
    NodeSubtract,
    NodeMultiply,
    NodeDivide,
    NodeModulo,
    NodePlayer,
    NodeOscillator,
    NodeRamp,
    NodeAddMax,
    NodeSubtractMin,
    NodeMultiplyMax,
    NodeMin2,
    NodeMax2,
    NodeScale2,
    NodeAdd2,
    NodeFunction,
    NodeControlClass,
    NodeSetGlobalVariable,
};

// Runs an instance's program once; stops when the program destroyed it.
void RunProgram(SNDYORPINSTANCE* inst) {
    SNDYORPMODULE* m = inst->module;
    Run r{inst->bytes, inst->size, inst};
    // Steps run in order on shared bytes: a step sees results from earlier steps of this tick and,
    // from later ones, those of the tick before.
    for (u32 i = 0; i < m->numSteps; i++) {
        const SNDYORPSTEP& st = m->steps[i];
        s32 v;
        if (st.op == SNDYORP_OP_COPY) {
            v = r.word(st.state);
        } else {
            v = sndyorpfuncs[st.type](r, st.state);
            // The result must not be stored nor another step run, since the instance has already
            // given up its inputs and players.
            if (inst->destroyed) return;
        }
        if (st.result != SNDYORP_NORESULT) r.set(st.result, v);
    }
}

} // namespace

// ---------------------------------------------------------------- checking a bank
namespace {

// Steps name state by 16-bit offsets, so bytes past this limit could not be addressed.
constexpr u32 kMaxInstanceSize = 0xFFFF;

// Checks a block without changing it. code is the end of the program region and part the end of
// the module part, both filled in by header(). why keeps the first failure, and fail returns false
// so that it can be returned directly.
struct Loader {
    const u8* b;
    u32 size, code, part;
    const char* why = nullptr;

    bool fail(const char* w) {
        if (!why) why = w;
        return false;
    }
    // Reads without a bounds test; the caller must have shown that the four bytes lie in the
    // block.
    u32 u(u32 at) const { return R32(b + at); }
    // A table {i32 count; entries} of width-byte entries at the offset in the header field.
    bool table(u32 field, u32 width, u32* at, u32* n) {
        *at = u(field);
        // An offset of 0 means the table is absent, which counts as empty rather than as an error.
        if (*at == 0) return *n = 0, true;
        if (u64(*at) + 4 > size) return fail("a table lies past the block");
        s32 c = s32(u(*at));
        if (c < 0 || u64(*at) + 4 + u64(width) * u32(c) > size)
            return fail("a table's entries run past the block");
        *n = u32(c);
        return true;
    }
    // Index (1-based) of a relocated word, 0 when the word is not relocated.
    u32 reloc(u32 off) const {
        // A binary search, which works only because header() has refused a table that is not
        // strictly increasing.
        u32 at = u(52), n = at ? u(at) : 0, lo = 0, hi = n;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2, v = u(at + 4 + 4 * mid);
            if (v == off) return mid + 1;
            if (v < off)
                lo = mid + 1;
            else
                hi = mid;
        }
        return 0;
    }
    bool fixedUp(u32 off) const {
        u32 at = u(48), n = at ? u(at) : 0, lo = 0, hi = n;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2, v = u(at + 4 + 4 * mid);
            if (v == off) return true;
            if (v < off)
                lo = mid + 1;
            else
                hi = mid;
        }
        return false;
    }
    // What a relocated word at bank offset `off` points at, after checking
    // `bytes` from it lie in the block.
    bool pointer(u32 off, u32 head, const char* what) {
        // A word outside the relocation table would keep its raw offset after loading, and Pointer
        // would then misread that as an index.
        if (!reloc(off)) return fail(what);
        u32 target = u(off);
        if (u64(target) + head > size) return fail(what);
        return true;
    }
    bool header();
    // Walks module m (descriptor at desc): its layout, inputs, players,
    // class controls and program. onHandle(bank offset, kind) sees every handle.
    template <typename F> bool module(u32 desc, u32* next, u32* steps, F onHandle);
    template <typename F> bool modules(F onHandle, u32* steps);
    bool bindings();
};

bool Loader::header() {
    if (size < u32(SNDYORP_BANKHEADER)) return fail("block shorter than its header");
    code = u(20);
    part = u(24);
    // With this order settled, later tests against code or part also prove that the data lies in
    // the block.
    if (code < u32(SNDYORP_BANKHEADER) || code > part || part > size)
        return fail("code region or module part past the block");
    for (u32 k = 0; k < 2; k++) {
        u32 off = u(32 + 8 * k), hdr = u(36 + 8 * k);
        // Sound banks must start at or after part, because the module part may be moved on its
        // own.
        if (off && (off < part || u64(off) + hdr > size || hdr == 0))
            return fail("an embedded sound bank lies past the block");
    }
    u32 at, n;
    if (!table(48, 4, &at, &n)) return false;
    for (u32 i = 0, last = 0; i < n; i++) {
        u32 o = u(at + 4 + 4 * i);
        if (i && o <= last) return fail("fix-ups out of order");
        last = o;
        if (o < u32(SNDYORP_BANKHEADER) + 2 || u64(o) + 6 > code)
            return fail("a fix-up lies outside the code region");
        // A fix-up points at the second field of a step: the op is 2 bytes before it, and the type
        // is split around the state offset, high half here and low half 4 bytes on. High 0 and low
        // 5 make type 5.
        u32 type = (u32(R16(b + o)) << 16) | R16(b + o + 4);
        if (R16(b + o - 2) != SNDYORP_OP_RUN) return fail("a fix-up names no run step");
        if (type >= u32(SNDYORP_NODETYPES)) return fail("a fix-up names no node type");
    }
    if (!table(52, 4, &at, &n)) return false;
    for (u32 i = 0, last = 0; i < n; i++) {
        u32 o = u(at + 4 + 4 * i);
        if (i && o <= last) return fail("relocations out of order");
        last = o;
        if (o < u32(SNDYORP_BANKHEADER) || u64(o) + 4 > part)
            return fail("a relocation lies outside the module part");
        if (u(o) >= part) return fail("a relocated word points outside the module part");
    }
    if (!table(56, 12, &at, &n)) return false;
    for (u32 i = 0; i < n; i++) {
        u32 rec = u(at + 4 + 12 * i + 4);
        // The record is a 4-byte head and a name; the name's closing zero has to be in the block
        // too, since it is later used as a C string.
        if (u64(rec) + 5 > size || !std::memchr(b + rec + 4, 0, size - rec - 4))
            return fail("a binding's interface record lies past the block");
    }
    return true;
}

// Gives back where the next descriptor starts and how many steps the program has. Handles are
// reported during the walk, so a count gathered from them means something only when the result is
// true. The same handle may be reported more than once.
template <typename F> bool Loader::module(u32 desc, u32* next, u32* steps, F onHandle) {
    if (u64(desc) + 60 > part) return fail("a module descriptor lies past the module part");
    u32 players = b[desc + 36], controls = b[desc + 39];
    *next = desc + 60 + 4 * players + 4 * controls;
    if (*next > part) return fail("a module descriptor lies past the module part");
    u32 entry = u(desc + 40), templ = u(desc + 44), isize = u(desc + 48), destroy = u(desc + 52);
    if (isize < 24 || isize > kMaxInstanceSize || u64(templ) + isize > part)
        return fail("an instance template lies past the module part");
    if (u64(destroy) + 16 > isize) return fail("the destroy node lies past the instance");
    const u8* t = b + templ;
    onHandle(desc + 4, 1);
    // The input area: class destructor, global variables, member data, functions.
    u64 at = 24;
    if (b[desc + 37]) at += 20;
    // A handle is reported only if its input fits; the test after the walk refuses the module
    // otherwise. The order and sizes here must match the walk in CreateModuleInstance.
    for (u32 k = 0; k < R16(b + desc + 32); k++, at += 28)
        if (at + 28 <= isize) onHandle(templ + u32(at), 0);
    if (b[desc + 38]) at += at + 17 <= isize ? 20 + 4 * u32(t[at + 16]) : 20;
    for (u32 k = 0; k < R16(b + desc + 34); k++) {
        if (at + 28 > isize) return fail("the inputs run past the instance");
        onHandle(templ + u32(at), 2);
        // A function input is 28 bytes plus a word per argument, so one with two arguments takes
        // 36.
        at += 28 + 4 * u32(t[at + 24]);
    }
    if (at > isize) return fail("the inputs run past the instance");
    for (u32 k = 0; k < players; k++) {
        u32 p = u(desc + 60 + 4 * k);
        // The comparison comes first, as isize - p would wrap for an offset past the instance.
        u32 need = p < isize ? SNDYORPI_statesize(YORPNODE_PLAYER, t + p, isize - p) : 0;
        if (!need || u64(p) + need > isize) return fail("a player lies past the instance");
        for (u32 i = 0; i < t[p + 14]; i++)
            if (t[p + 28 + 12 * i] >= 12)
                return fail("a player's parameter index lies past the setter tables");
        if (!pointer(templ + p + 4, 4, "a player's sample list lies past the block")) return false;
        u32 list = u(templ + p + 4);
        s32 count = s32(u(list));
        if (count < 0 || u64(list) + 4 + 12ull * u32(count) > size)
            return fail("a player's sample list lies past the block");
    }
    for (u32 k = 0; k < controls; k++) {
        u32 c = u(desc + 60 + 4 * players + 4 * k);
        u32 need = c < isize ? SNDYORPI_statesize(YORPNODE_CONTROLCLASS, t + c, isize - c) : 0;
        if (!need || u64(c) + need > isize) return fail("a class control lies past the instance");
    }
    // The program: steps from its entry to an end step, inside the code region.
    u32 n = 0;
    for (u32 pc = entry;; pc += SNDYORP_STEPSIZE, n++) {
        // pc climbs toward this limit, so a program without an end step is refused here rather
        // than read past its region.
        if (pc < u32(SNDYORP_BANKHEADER) || u64(pc) + SNDYORP_STEPSIZE > code)
            return fail("a program runs outside the code region");
        u16 op = R16(b + pc), s = R16(b + pc + 4), r = R16(b + pc + 8);
        if (op == SNDYORP_OP_END) break;
        if (op == SNDYORP_OP_COPY) {
            if (u32(s) + 4 > isize || u32(r) + 4 > isize) return fail("a copy step lies past the instance");
            continue;
        }
        if (op != SNDYORP_OP_RUN) return fail("a program step of no known kind");
        // Ties each run step to the table that header() has checked for known node types, so the
        // type can later index the function table.
        if (!fixedUp(pc + 2)) return fail("a run step the fix-up table does not name");
        u32 type = (u32(R16(b + pc + 2)) << 16) | R16(b + pc + 6);
        u32 need = s < isize ? SNDYORPI_statesize(s32(type), t + s, isize - s) : 0;
        if (!need || u32(s) + need > isize) return fail("a node's state has no room in the instance");
        if (r != SNDYORP_NORESULT && u32(r) + 4 > isize)
            return fail("a node's result lies past the instance");
        u32 at0 = templ + s;
        switch (type) {
        case YORPNODE_GLOBALVARIABLE:
        case YORPNODE_SETGLOBALVARIABLE:
            onHandle(at0, 0);
            break;
        case YORPNODE_CONTROLCLASS:
            onHandle(at0, 1);
            break;
        case YORPNODE_CALLFUNCTION:
        case YORPNODE_FUNCTION:
            onHandle(at0, 2);
            break;
        case YORPNODE_WEIGHTED:
            // The 16-byte head plus one byte per weight, with the number of weights taken from the
            // template.
            if (!pointer(at0, 16 + u32(R32(t + s + 8)), "a weight table lies past the block")) return false;
            break;
        case YORPNODE_TABLE: {
            if (!pointer(at0, 16, "a table lies past the block")) return false;
            const u8* tb = b + u(at0);
            u32 width = tb[0] == 1 ? 1 : tb[0] == 2 ? 2 : 4;
            if (u64(u(at0)) + 16 + u64(width) * R16(tb + 2) > size)
                return fail("a table lies past the block");
            break;
        }
        default:
            break;
        }
    }
    *steps = n;
    return true;
}

// Descriptors lie one after another, and module() moves desc to the next one. steps may be null
// when only the handles are of interest.
template <typename F> bool Loader::modules(F onHandle, u32* steps) {
    u32 desc = u(28), total = 0;
    for (u32 m = 0; m < R16(b + 10); m++) {
        u32 n = 0;
        if (!module(desc, &desc, &n, onHandle)) return false;
        total += n;
    }
    if (steps) *steps = total;
    return true;
}

// Walks the modules again for each binding, looking for a handle at that offset and of that kind;
// kinds above 1 count as functions. It relies on an earlier complete walk having succeeded.
bool Loader::bindings() {
    u32 at = u(56), n = at ? u(at) : 0;
    for (u32 i = 0; i < n; i++) {
        u32 h = u(at + 4 + 12 * i);
        u8 kind = b[at + 4 + 12 * i + 8];
        u32 want = kind == 0 ? 0 : kind == 1 ? 1 : 2;
        bool found = false;
        modules([&](u32 off, u32 k) { found = found || (off == h && k == want); }, nullptr);
        if (!found) return fail("a binding names no handle of its kind");
    }
    return true;
}

} // namespace

// Checks a bank without loading it. The three stages run in this order because each relies on the
// ranges proved before it. why may be null; otherwise it gets the first reason for refusal, or
// null on success.
s32 SNDYORP_checkmodulebank(const void* bank, u32 size, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    if (!bank) return *why = "no bank", SND_ERR_INVALID;
    Loader l{static_cast<const u8*>(bank), size, 0, 0};
    bool ok = l.header() && l.modules([](u32, u32) {}, nullptr) && l.bindings();
    *why = l.why;
    return ok ? 0 : SND_ERR_INVALID;
}

// ---------------------------------------------------------------- instances
namespace {

// The instance whose program is being run. DestroyInstance leaves its memory alone, because the
// node function and RunProgram still use it on the way out.
SNDYORPINSTANCE* s_Running = nullptr;

SNDYORPHANDLE* InputHandle(SNDYORPINSTANCE* inst, u32 state) {
    Run r{inst->bytes, inst->size, inst};
    return HandleAt(inst->module->bank, r, state);
}

// Leaves a mark for NodeDestructor and does not end the instance; the program decides on its next
// run what to do.
void DestructorCb(Pelm::Class*, void* d) {
    SNDYORPCLIENT* c = static_cast<SNDYORPCLIENT*>(d);
    Run r{c->inst->bytes, c->inst->size, c->inst};
    r.set(c->state + 16, 1);
}

// Receives global variable, member data and function calls. Values go into the input's state and
// take effect when the program next runs; a function input also gets its call flag.
void InputCb(const Pelm::Parameter* v, s32 n, void* d) {
    SNDYORPCLIENT* c = static_cast<SNDYORPCLIENT*>(d);
    Run r{c->inst->bytes, c->inst->size, c->inst};
    u32 s = c->state;
    switch (c->kind) {
    case CLIENT_GV:
        r.set(s + 24, n > 0 ? v[0].iVal : 0);
        break;
    case CLIENT_MEMBER:
        // As many words as the input declares; what the caller did not pass reads 0.
        for (u32 k = 0; k < r.byte(s + 16); k++)
            r.set(s + 20 + 4 * k, s32(k) < n ? v[k].iVal : 0);
        break;
    default:
        for (u32 k = 0; k < r.byte(s + 24); k++)
            r.set(s + 28 + 4 * k, s32(k) < n ? v[k].iVal : 0);
        r.setByte(s + 25, 1);
        break;
    }
}

// Called when an object of the module's class is constructed. Builds an instance from the template
// and subscribes its inputs; at the live limit or without memory it returns with nothing created.
void CreateModuleInstance(Pelm::Class* cls, const Pelm::Parameter*, s32, void* data) {
    SNDYORPMODULE* m = static_cast<SNDYORPMODULE*>(data);
    SNDSYS_entercritical();
    if (m->live >= m->max) {
        SNDSYS_leavecritical();
        return;
    }
    u32 head = u32(sizeof(SNDYORPINSTANCE) + sizeof(SNDYORPCLIENT) * m->numClients +
                   sizeof(Pelm::Class*) * m->numControls);
    // Rounded up so that the instance bytes start on a multiple of 16 from the block: 200 becomes
    // 208.
    head = (head + 15) & ~15u;
    u8* mem = static_cast<u8*>(Alloc(head + m->size));
    if (!mem) {
        SNDSYS_leavecritical();
        return;
    }
    SNDYORPINSTANCE* inst = reinterpret_cast<SNDYORPINSTANCE*>(mem);
    inst->module = m;
    inst->cls = cls;
    inst->clients = reinterpret_cast<SNDYORPCLIENT*>(inst + 1);
    inst->held = reinterpret_cast<Pelm::Class**>(inst->clients + m->numClients);
    inst->bytes = mem + head;
    inst->size = m->size;
    // The template already holds handle and relocation indexes, so the copy can be run without
    // further work.
    std::memcpy(inst->bytes, m->bank->base + m->templ, m->size);
    Run r{inst->bytes, inst->size, inst};
    // Clears the destroy trigger, so a value left in the template cannot end the instance on its
    // first run.
    r.set(m->destroy + 12, 0);
    inst->mnext = m->instances;
    if (m->instances) m->instances->mprev = inst;
    m->instances = inst;
    inst->snext = sndyorp.instances;
    if (sndyorp.instances) sndyorp.instances->sprev = inst;
    sndyorp.instances = inst;
    // Inputs in order: class destructor, global variables, member data, functions.
    u32 at = 24, k = 0;
    // Fills the next client for the input at the current offset. The calls below must add up to
    // numClients, which sized the array.
    auto client = [&](u8 kind) {
        SNDYORPCLIENT* c = &inst->clients[k++];
        c->inst = inst;
        c->state = at;
        c->kind = kind;
        if (kind == CLIENT_DESTRUCTOR) {
            c->dtor.pClientFunc = DestructorCb;
            c->dtor.pClientData = c;
        } else {
            c->fn.pClientFunc = InputCb;
            c->fn.pClientData = c;
        }
        return c;
    };
    if (m->hasDestructor) {
        SNDYORPCLIENT* c = client(CLIENT_DESTRUCTOR);
        cls->SubscribeDestructorFast(&c->dtor);
        c->subscribed = 1;
        at += 20;
    }
    for (u32 i = 0; i < m->numGv; i++, at += 28) {
        SNDYORPCLIENT* c = client(CLIENT_GV);
        SNDYORPHANDLE* h = InputHandle(inst, at);
        // Remembers whether subscribing worked, because DestroyInstance undoes just the
        // subscriptions marked here.
        c->subscribed = h && Pelm::GlobalVariable::SubscribeFast(&h->gv, &c->fn) == Pelm::RESULT_OK;
    }
    if (m->hasMemberData) {
        SNDYORPCLIENT* c = client(CLIENT_MEMBER);
        cls->SubscribeMemberDataFast(&c->fn);
        c->subscribed = 1;
        at += 20 + 4 * u32(r.byte(at + 16));
    }
    for (u32 i = 0; i < m->numFn; i++) {
        SNDYORPCLIENT* c = client(CLIENT_FUNCTION);
        SNDYORPHANDLE* h = InputHandle(inst, at);
        c->subscribed = h && Pelm::Function::SubscribeFast(&h->fn, &c->fn) == Pelm::RESULT_OK;
        at += 28 + 4 * u32(r.byte(at + 24));
    }
    m->live++;
    SNDSYS_leavecritical();
}

// Takes an instance apart: unlink, unsubscribe, stop players, release held classes, then free. The
// flag is set first, so a second call made along the way returns at once.
void DestroyInstance(SNDYORPINSTANCE* inst) {
    if (inst->destroyed) return;
    inst->destroyed = 1;
    SNDYORPMODULE* m = inst->module;
    if (inst->mprev)
        inst->mprev->mnext = inst->mnext;
    else
        m->instances = inst->mnext;
    if (inst->mnext) inst->mnext->mprev = inst->mprev;
    if (inst->sprev)
        inst->sprev->snext = inst->snext;
    else
        sndyorp.instances = inst->snext;
    if (inst->snext) inst->snext->sprev = inst->sprev;
    for (u32 k = 0; k < m->numClients; k++) {
        SNDYORPCLIENT* c = &inst->clients[k];
        if (!c->subscribed) continue;
        c->subscribed = 0;
        SNDYORPHANDLE* h =
            c->kind == CLIENT_GV || c->kind == CLIENT_FUNCTION ? InputHandle(inst, c->state) : nullptr;
        switch (c->kind) {
        case CLIENT_DESTRUCTOR:
            inst->cls->UnsubscribeDestructorFast(&c->dtor);
            break;
        case CLIENT_GV:
            if (h) Pelm::GlobalVariable::UnsubscribeFast(&h->gv, &c->fn);
            break;
        case CLIENT_MEMBER:
            inst->cls->UnsubscribeMemberDataFast(&c->fn);
            break;
        default:
            if (h) Pelm::Function::UnsubscribeFast(&h->fn, &c->fn);
            break;
        }
    }
    Run r{inst->bytes, inst->size, inst};
    for (u32 k = 0; k < m->numPlayers; k++) {
        u32 s = m->players[k];
        s8 kind = s8(r.byte(s + 16));
        SNDYORPPLAYERCTX p{inst->bytes, inst->size, s, m->bank};
        // Stops what is still sounding, paused players included, since their kind stays set.
        if (kind >= 0 && KindPlays(kind)) SNDYORPplayerstopfn[kind](&p);
        r.setByte(s + 16, 0xFF);
    }
    for (u32 k = 0; k < m->numControls; k++)
        if (inst->held[k]) {
            Pelm::Class* c = inst->held[k];
            // The slot is emptied before the release, so code reached from Release does not find a
            // reference that is being given up.
            inst->held[k] = nullptr;
            c->Release();
        }
    m->live--;
    // RunAll frees a running instance after its program returns.
    if (s_Running != inst) SNDMEMI_free(inst);
}

void RunAll() {
    for (SNDYORPINSTANCE* inst = sndyorp.instances; inst;) {
        // Read before the run, because inst may be freed below. New instances join at the head of
        // the list, so one created during this pass first runs on the next tick.
        SNDYORPINSTANCE* next = inst->snext;
        s_Running = inst;
        RunProgram(inst);
        s_Running = nullptr;
        if (inst->destroyed) SNDMEMI_free(inst);
        inst = next;
    }
}

// Called when the first bank arrives. Linking the same client twice would make the timer list
// point back at itself.
void AddTimer() {
    Snd::VariableTimerClient* t = &sndyorp.timer;
    t->function = SNDYORPI_timerupdate;
    t->arg = nullptr;
    t->prev = nullptr;
    t->next = Snd::gVariableTimerList;
    if (Snd::gVariableTimerList) Snd::gVariableTimerList->prev = t;
    Snd::gVariableTimerList = t;
}

void RestoreHook(s32) {
    SNDYORPI_restore();
}

} // namespace

// While busy is set, a tick is counted instead of run, so programs do not change state under the
// code that set it.
void SNDYORPI_timerupdate(void*) {
    if (sndyorp.busy) {
        // A queue call may wait out a disc error: the count saturates.
        if (sndyorp.deferred < 127) sndyorp.deferred++;
        return;
    }
    RunAll();
}

// Makes up the ticks put off while busy, one full pass for each.
void SNDYORPI_rundeferred() {
    while (sndyorp.deferred > 0) {
        sndyorp.deferred--;
        RunAll();
    }
}

// ---------------------------------------------------------------- banks
s32 SNDYORP_addmodulebank(void* bankIn, u32 size, const char* streamName, s32 streamArg,
                          SNDYORPRESIZE resize) {
    // Checks the block, adds its sound banks, optionally moves it, builds the native records and
    // subscribes the modules. Returns the bank's handle or a negative error. The block is
    // rewritten in place, so it must stay put while the bank is loaded.
    u8* bank = static_cast<u8*>(bankIn);
    Loader l{bank, size, 0, 0};
    u32 steps = 0, handles = 0;
    // Handles are counted with repeats, which gives an upper limit for the allocation; repeats are
    // dropped later.
    if (!bank || !l.header() || !l.modules([&](u32, u32) { handles++; }, &steps) || !l.bindings())
        return SND_ERR_INVALID;
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    if (sndyorp.addhook) sndyorp.addhook(bank);
    s32 handle = s_LastHandle >= 0x7FFFFFFF ? 1 : s_LastHandle + 1;
    s_LastHandle = handle;
    W32(bank + 60, u32(handle));
    s32 sb[2] = {-1, -1};
    u32 hdrs = 0;
    for (u32 k = 0; k < 2; k++) {
        u32 off = R32(bank + 32 + 8 * k);
        if (!off) continue;
        hdrs += R32(bank + 36 + 8 * k);
        s32 r = SNDbankadd(&sb[k], bank + off, size - off);
        if (r < 0) {
            // If the second sound bank cannot be added, the first is taken out again.
            if (sb[0] >= 0 && k == 1) SNDbankremove(sb[0]);
            return r;
        }
    }
    W32(bank + 64, u32(sb[0]));
    W32(bank + 68, u32(sb[1]));
    u8* base = bank;
    u32 keep = size;
    // The callback is asked to keep the module part and the sound bank headers. It may return the
    // same block or a new one; null undoes the sound banks and fails the load.
    if (resize) {
        u8* nb = static_cast<u8*>(resize(bank, l.part + hdrs, l.code));
        if (!nb) {
            for (s32 k : sb)
                if (k >= 0) SNDbankremove(k);
            return SND_ERR_TABLEFULL;
        }
        if (nb != bank) {
            // The module part moves and the sound banks' headers follow it; the
            // engine plays from the copies, since the old block goes back to its
            // owner. A header that cannot stand alone (sample data past it)
            // cannot move: the bank is refused.
            std::memcpy(nb, bank, l.part);
            u32 at = l.part;
            for (u32 k = 0; k < 2; k++) {
                if (sb[k] < 0) continue;
                u32 hdr = R32(bank + 36 + 8 * k);
                s32 need = SNDbankheadersize(sb[k]);
                if (need < 0 || u32(need) > hdr || SNDbankheadercopy(nb + at, sb[k]) < 0) {
                    for (s32 j : sb)
                        if (j >= 0) SNDbankremove(j);
                    return SND_ERR_INVALID;
                }
                W32(nb + 32 + 8 * k, at);
                at += hdr;
            }
            base = nb;
            // Only the module part was copied as such, so later range tests are made against it
            // and not the old size.
            keep = l.part;
        }
    }
    u32 modules = R16(base + 10), rat = R32(base + 52), relocs = rat ? R32(base + rat) : 0;
    // One allocation in the order bank, modules, handles, relocation words, steps. The u16-based
    // steps come last, so the wider types before them stay aligned.
    u32 bytes = u32(sizeof(SNDYORPBANK) + sizeof(SNDYORPMODULE) * modules + sizeof(SNDYORPHANDLE) * handles +
                    8 * relocs + sizeof(SNDYORPSTEP) * steps);
    SNDSYS_entercritical();
    u8* mem = static_cast<u8*>(Alloc(bytes));
    if (!mem) {
        SNDSYS_leavecritical();
        for (s32 k : sb)
            if (k >= 0) SNDbankremove(k);
        return SND_ERR_TABLEFULL;
    }
    SNDYORPBANK* rec = reinterpret_cast<SNDYORPBANK*>(mem);
    rec->handle = handle;
    rec->base = base;
    rec->size = keep;
    rec->sndbank[0] = sb[0];
    rec->sndbank[1] = sb[1];
    rec->numModules = modules;
    rec->modules = reinterpret_cast<SNDYORPMODULE*>(rec + 1);
    rec->handles = reinterpret_cast<SNDYORPHANDLE*>(rec->modules + modules);
    rec->relocAt = reinterpret_cast<u32*>(rec->handles + handles);
    rec->relocValue = rec->relocAt + relocs;
    SNDYORPSTEP* step = reinterpret_cast<SNDYORPSTEP*>(rec->relocValue + relocs);
    // Handles: every place a handle lives starts unbound.
    Loader lb{base, keep, l.code, l.part};
    // Needs the block with its original offsets, so it must run before the rewriting further down.
    // It collects handles at the block's final address.
    lb.modules(
        [&](u32 at, u32 kind) {
            for (u32 i = 0; i < rec->numHandles; i++)
                if (rec->handles[i].at == at) return;
            SNDYORPHANDLE* h = &rec->handles[rec->numHandles++];
            new (h) SNDYORPHANDLE();
            h->at = at;
            h->kind = u8(kind);
        },
        nullptr);
    // Modules and their decoded programs, read before any word is rewritten.
    u32 desc = R32(base + 28);
    for (u32 i = 0; i < modules; i++) {
        SNDYORPMODULE* m = &rec->modules[i];
        m->bank = rec;
        m->desc = desc;
        m->live = 0;
        m->max = s16(R16(base + desc + 30));
        m->numGv = R16(base + desc + 32);
        m->numFn = R16(base + desc + 34);
        m->numPlayers = base[desc + 36];
        m->hasDestructor = base[desc + 37] ? 1 : 0;
        m->hasMemberData = base[desc + 38] ? 1 : 0;
        m->numControls = base[desc + 39];
        m->templ = R32(base + desc + 44);
        m->size = R32(base + desc + 48);
        m->destroy = R32(base + desc + 52);
        for (u32 k = 0; k < m->numPlayers; k++)
            m->players[k] = R32(base + desc + 60 + 4 * k);
        for (u32 k = 0; k < m->numControls; k++)
            m->controls[k] = R32(base + desc + 60 + 4 * m->numPlayers + 4 * k);
        m->numClients = m->hasDestructor + m->numGv + m->hasMemberData + m->numFn;
        m->steps = step;
        // Has no limit of its own: the loader has proved that an end step is reached. step carries
        // on across modules, so each module's steps form one run in the shared array.
        for (u32 pc = R32(base + desc + 40); R16(base + pc) != SNDYORP_OP_END; pc += SNDYORP_STEPSIZE) {
            step->op = u8(R16(base + pc));
            step->type = u8(R16(base + pc + 6));
            step->state = R16(base + pc + 4);
            step->result = R16(base + pc + 8);
            step++;
            m->numSteps++;
        }
        desc += 60 + 4 * u32(m->numPlayers) + 4 * u32(m->numControls);
    }
    // Relocated words become indexes into the relocation table.
    for (u32 i = 0; i < relocs; i++) {
        u32 at = R32(base + rat + 4 + 4 * i);
        rec->relocAt[i] = at;
        // The target is saved before the word is replaced. The third relocation (i = 2) leaves 3
        // in the block, and Pointer takes 1 off to find its target.
        rec->relocValue[i] = R32(base + at);
        W32(base + at, i + 1);
    }
    rec->numRelocs = relocs;
    for (u32 i = 0; i < rec->numHandles; i++) {
        // The first word becomes the index that HandleAt reads, and the second is cleared.
        W32(base + rec->handles[i].at, i + 1);
        W32(base + rec->handles[i].at + 4, 0);
    }
    // Bindings; one that fails leaves its handle unbound.
    u32 bat = R32(base + 56), nb = bat ? R32(base + bat) : 0;
    for (u32 i = 0; i < nb; i++) {
        const u8* e = base + bat + 4 + 12 * i;
        u32 at = R32(e);
        const u8* id = base + R32(e + 4);
        // The record holds two 16-bit numbers and then the name. iid points into the bank block
        // and does not copy the text.
        Pelm::InterfaceId iid{reinterpret_cast<const char*>(id + 4), s16(R16(id)), s16(R16(id + 2))};
        for (u32 k = 0; k < rec->numHandles; k++) {
            SNDYORPHANDLE* h = &rec->handles[k];
            if (h->at != at) continue;
            if (h->kind == 0)
                h->gv.SetFast(iid);
            else if (h->kind == 1)
                h->cls.SetFast(iid);
            else
                h->fn.SetFast(iid);
        }
    }
    for (u32 i = 0; i < modules; i++) {
        SNDYORPMODULE* m = &rec->modules[i];
        for (u32 k = 0; k < rec->numHandles; k++)
            if (rec->handles[k].at == m->desc + 4) m->handle = k + 1;
        m->ctor.pClientFunc = CreateModuleInstance;
        m->ctor.pClientData = m;
        // From here CreateModuleInstance may be called, which relies on the handles, relocations
        // and module fields set above.
        m->ctorSubscribed = m->handle && Pelm::Class::SubscribeConstructorFast(
                                             &rec->handles[m->handle - 1].cls, &m->ctor) == Pelm::RESULT_OK;
        for (u32 k = 0; k < m->numPlayers; k++)
            W32(base + m->templ + m->players[k], u32(handle));
    }
    if (streamName && *streamName) {
        // Copied, so the caller's string need not outlive the call. If the copy cannot be made the
        // bank still loads, with no name and a stream argument of 0.
        size_t n = std::strlen(streamName) + 1;
        rec->streamName = static_cast<char*>(Alloc(u32(n)));
        if (rec->streamName) std::memcpy(rec->streamName, streamName, n);
    }
    rec->streamArg = rec->streamName ? streamArg : 0;
    W32(base + 72, 0);
    W32(base + 76, u32(rec->streamArg));
    // Noted before linking: the timer client is added for the first bank and removed with the
    // last.
    bool first = !sndyorp.banks;
    rec->next = sndyorp.banks;
    if (sndyorp.banks) sndyorp.banks->prev = rec;
    sndyorp.banks = rec;
    sndgs.restorehooks[SNDRESTORE_EVENT] = RestoreHook;
    if (first) AddTimer();
    SNDSYS_leavecritical();
    return handle;
}

// Undoes a load. Constructors are unsubscribed first, so no instance can be added while the
// existing ones are destroyed; sound banks go after the players have stopped, and the record last,
// since destroying instances still uses its handles.
s32 SNDYORP_removemodulebank(s32 handle) {
    SNDSYS_entercritical();
    SNDYORPBANK* b = sndyorp.banks;
    while (b && b->handle != handle)
        b = b->next;
    if (!b) {
        SNDSYS_leavecritical();
        return SND_ERR_INVALID;
    }
    if (sndyorp.removehook) sndyorp.removehook(handle);
    for (u32 i = 0; i < b->numModules; i++) {
        SNDYORPMODULE* m = &b->modules[i];
        if (m->ctorSubscribed)
            Pelm::Class::UnsubscribeConstructorFast(&b->handles[m->handle - 1].cls, &m->ctor);
        m->ctorSubscribed = 0;
        // DestroyInstance unlinks the head of the list, which is what ends this loop.
        while (m->instances) {
            SNDYORPINSTANCE* inst = m->instances;
            Run r{inst->bytes, inst->size, inst};
            r.set(m->destroy + 12, 1);
            DestroyInstance(inst);
        }
    }
    if (b->streamName) SNDMEMI_free(b->streamName);
    for (s32 k : b->sndbank)
        if (k >= 0) SNDbankremove(k);
    if (b->prev)
        b->prev->next = b->next;
    else
        sndyorp.banks = b->next;
    if (b->next) b->next->prev = b->prev;
    SNDMEMI_free(b);
    if (!sndyorp.banks) Snd::Util::RemoveVariableTimerClient(&sndyorp.timer);
    SNDSYS_leavecritical();
    return 0;
}

// Each call removes the list's first bank, so the loop runs until none is left and the timer
// client is gone too.
void SNDYORPI_restore() {
    while (sndyorp.banks)
        SNDYORP_removemodulebank(sndyorp.banks->handle);
}

// Only sets the destroy triggers. An instance ends when its program reaches its destroy node on a
// later tick, so it is still alive on return.
void SNDYORPI_stopmodulebanks() {
    SNDSYS_entercritical();
    for (SNDYORPINSTANCE* inst = sndyorp.instances; inst; inst = inst->snext) {
        Run r{inst->bytes, inst->size, inst};
        r.set(inst->module->destroy + 12, 1);
    }
    SNDSYS_leavecritical();
}

// Live instances of one module, or -1 when the bank or module number is unknown, which keeps that
// apart from a count of 0.
s32 SNDYORPI_livecount(s32 handle, s32 m) {
    for (SNDYORPBANK* b = sndyorp.banks; b; b = b->next)
        if (b->handle == handle && m >= 0 && u32(m) < b->numModules) return b->modules[m].live;
    return -1;
}

// n counts from the newest instance, as new ones join at the head. The pointer is into the live
// instance and dies with it.
u8* SNDYORPI_instancebytes(s32 n, u32* size) {
    SNDYORPINSTANCE* inst = sndyorp.instances;
    for (s32 i = 0; inst && i < n; i++)
        inst = inst->snext;
    if (!inst) return nullptr;
    if (size) *size = inst->size;
    return inst->bytes;
}

// Collects the sound handles started for one class object. The result counts what was stored, so
// sounds beyond max are left out without notice.
s32 SNDYORPI_classhandles(const Pelm::Class* cls, s32* handles, s32 max) {
    s32 n = 0;
    SNDSYS_entercritical();
    for (SNDYORPINSTANCE* inst = sndyorp.instances; inst; inst = inst->snext) {
        if (inst->cls != cls || inst->destroyed) continue;
        Run r{inst->bytes, inst->size, inst};
        for (u32 k = 0; k < inst->module->numPlayers; k++) {
            const u32 s = inst->module->players[k];
            // A player on (or paused) of kind 0, a bank sound: its handle
            // names engine voices.
            const s32 h = r.word(s + 8);
            const bool on = r.byte(s + 12) == 1 || r.byte(s + 12) == 2;
            // A sound that has run out can still have its old handle and state here, so the handle
            // is looked up before it is reported.
            if (on && r.byte(s + 16) == 0 && SNDVOICEI_get(h) >= 0 && n < max) handles[n++] = h;
        }
    }
    SNDSYS_leavecritical();
    return n;
}
