// The event-module system: module banks whose modules are registry classes,
// module instances run once per variable-timer tick on the sound thread, the
// 40 node types, players of bank sounds and of streams, the stream slots and
// their task, and the compatibility system for older modules.
//
// Module programs are data only: 12-byte big-endian steps in the bank's code
// region, {u16 op; u16 type high; u16 state; u16 type low; u16 result; u16 0}
// with op 1 run node `type` on the state at instance offset `state` (result
// to instance offset `result`, 0xFFFF for none), op 2 copy the word at
// `state` to `result`, op 0 end. No jumps: every tick ends. The fix-up table
// names each run step (its type-high field), and the loader checks the step's
// type against the node table instead of writing addresses.
//
// The bank's bytes stay as the Part lays them out; words that held addresses
// hold indexes into the bank's native side tables (1-based, 0 for none):
// relocated words index the relocation table, registry handles the handle
// table. Client records, links and class instances live in native records.
#pragma once

#include "pelm.h"
#include "snd.h"

constexpr s32 SNDYORP_NODETYPES = 40;
constexpr s32 SNDYORP_BANKHEADER = 88;
constexpr s32 SNDYORP_STEPSIZE = 12;
constexpr s32 SNDYORP_MAXSLOTS = 128; // a handle's slot index has 7 bits
enum : u16 { SNDYORP_OP_END = 0, SNDYORP_OP_RUN = 1, SNDYORP_OP_COPY = 2, SNDYORP_NORESULT = 0xFFFF };

// Node types, in the node table's order.
enum : u8 {
    YORPNODE_CLASSDESTRUCTOR = 0,
    YORPNODE_CLASSDATA,
    YORPNODE_GLOBALVARIABLE,
    YORPNODE_CREATE,
    YORPNODE_DESTROY,
    YORPNODE_CALLFUNCTION,
    YORPNODE_COUNTER,
    YORPNODE_RANDOM,
    YORPNODE_SHUFFLE,
    YORPNODE_WEIGHTED,
    YORPNODE_RANGETRIG,
    YORPNODE_DELAYTRIG,
    YORPNODE_STATEGEN,
    YORPNODE_MERGE,
    YORPNODE_ENVELOPE,
    YORPNODE_TABLE,
    YORPNODE_DELAYLINE,
    YORPNODE_MUX,
    YORPNODE_DEMUX,
    YORPNODE_MIN,
    YORPNODE_MAX,
    YORPNODE_SCALE,
    YORPNODE_ADD,
    YORPNODE_SUBTRACT,
    YORPNODE_MULTIPLY,
    YORPNODE_DIVIDE,
    YORPNODE_MODULO,
    YORPNODE_PLAYER,
    YORPNODE_OSCILLATOR,
    YORPNODE_RAMP,
    YORPNODE_ADDMAX,
    YORPNODE_SUBTRACTMIN,
    YORPNODE_MULTIPLYMAX,
    YORPNODE_MIN2,
    YORPNODE_MAX2,
    YORPNODE_SCALE2,
    YORPNODE_ADD2,
    YORPNODE_FUNCTION,
    YORPNODE_CONTROLCLASS,
    YORPNODE_SETGLOBALVARIABLE,
};

// Bytes a node's state takes at `state` (counts read from it), or 0 when
// the counts themselves lie past avail.
u32 SNDYORPI_statesize(s32 type, const u8* state, u32 avail);

struct SNDYORPBANK;
struct SNDYORPINSTANCE;
struct SNDYORPSLOT;

// The system state: live instances, loaded banks, the stream slots and the
// deferred ticks of a busy stream task.
struct SNDYORP {
    SNDYORPINSTANCE* instances;
    SNDYORPBANK* banks;
    u8 numslots;
    s8 deferred; // saturates at 127
    u8 busy;
    Snd::VariableTimerClient timer;
    SNDYORPSLOT* slots;
    SNDYORPSLOT* busylist;
    SNDYORPSLOT* freelist;
    void (*addhook)(void* bank);
    void (*removehook)(s32 handle);
};
extern SNDYORP sndyorp;

// Block to keep the bank in (the same or a new one), or null.
typedef void* (*SNDYORPRESIZE)(void* bank, u32 requiredSize, u32 codeSize);

// Checks a bank as the loader does: 0, or -8 with why (static text).
s32 SNDYORP_checkmodulebank(const void* bank, u32 size, const char** why);
s32 SNDYORP_addmodulebank(void* bank, u32 size, const char* streamName, s32 streamArg, SNDYORPRESIZE resize);
s32 SNDYORP_removemodulebank(s32 handle);
void SNDYORPI_restore();
void SNDYORPI_stopmodulebanks();
void SNDYORPI_timerupdate(void* arg);
// Runs the ticks deferred while the stream task was busy (lock held).
void SNDYORPI_rundeferred();
// Live instances of the module at index m of a bank (tests).
s32 SNDYORPI_livecount(s32 handle, s32 m);
// A live instance's bytes, newest first (tests and tools).
u8* SNDYORPI_instancebytes(s32 n, u32* size);
// The sound handles the bank players of the module instances made for a
// registry class instance play now, at most max; the count (tests and tools).
s32 SNDYORPI_classhandles(const Pelm::Class* cls, s32* handles, s32 max);

// Player kinds' operations: play returns a handle or a negative code; update
// returns 0 when the sound has ended.
struct SNDYORPPLAYERCTX;
typedef s32 (*SNDYORPPLAYFN)(SNDYORPPLAYERCTX* player, const u8* entry);
typedef void (*SNDYORPOPFN)(SNDYORPPLAYERCTX* player);
typedef s32 (*SNDYORPUPDATEFN)(SNDYORPPLAYERCTX* player);
extern SNDYORPPLAYFN SNDYORPplayerplayfn[4];
extern SNDYORPOPFN SNDYORPplayerstopfn[4];
extern SNDYORPOPFN SNDYORPplayerpausefn[4];
extern SNDYORPOPFN SNDYORPplayerunpausefn[4];
extern SNDYORPUPDATEFN SNDYORPplayerupdatefn[4];

// A player node as its kind's functions see it: the instance bytes, the
// state's offset, and the bank it plays from.
struct SNDYORPPLAYERCTX {
    u8* bytes;
    u32 size;
    u32 state;
    SNDYORPBANK* bank;
};
s32 SNDYORPI_playerget(const SNDYORPPLAYERCTX* p, u32 field);
void SNDYORPI_playerset(SNDYORPPLAYERCTX* p, u32 field, s32 value);
// Parameter inputs in index order with the defaults for missing ones.
void SNDYORPI_playerparams(const SNDYORPPLAYERCTX* p, s32 values[9]);
void SNDYORPI_playerresetoutputs(SNDYORPPLAYERCTX* p);
const char* SNDYORPI_bankstreamname(const SNDYORPBANK* bank);
s32 SNDYORPI_bankstreamarg(const SNDYORPBANK* bank);

// ---------------------------------------------------------------- stream players
// A stream slot: an engine stream shared by all module instances, held by one
// player at a time. The entry's fields are copied, so a slot never points
// into a bank.
struct SNDYORPSLOT {
    SNDYORPSLOT* next;
    SNDYORPSLOT* prev;
    s32 handle; // slot index (low 7 bits) plus a generation in steps of 128
    s32 priority;
    u32 acquired;  // engine tick count when taken
    u8 busy;       // in the busy list
    u8 queuestate; // 0 waiting for the task, 1 queued
    u8 kind;       // 1 one-shot, 2 looped
    u8 pad;
    s32 stream;
    s32 firstid;     // queue id of a looped stream's first part, -1 otherwise
    s32 firstframes; // frames of that part, once known
    s32 firstoffset, loopoffset;
    const char* filename; // the bank's stream file name (engine memory)
    s32 filebase;
    u32 taskpass; // the task run that last served the slot
    s32 applied[9];
};
// What a slot takes of the memory handed to SNDYORP_streaminit.
constexpr s32 SNDYORP_SLOTSIZE = s32((sizeof(SNDYORPSLOT) + 7) & ~size_t(7));

// Sets up count slots (1..128, no more than the engine's streams) and their
// streams in memory (8-byte aligned): slots first, then equal stream buffers.
// Returns the usable buffer bytes per stream, or a negative code with
// nothing set up.
s32 SNDYORP_streaminit(void* memory, s32 size, s32 count);
s32 SNDYORP_streamrestore();
void SNDYORPI_streampurge();
s32 SNDYORPI_streamgethandle(s32 priority);
SNDYORPSLOT* SNDYORPI_streamgetchannelptr(s32 handle);
void SNDYORPI_streamsystemtask();
s32 SNDYORPI_slotstream(const SNDYORPSLOT* slot);
extern void (*SNDYORPstreaminputfn[12])(SNDYORPSLOT* slot, s32 value);

// ---------------------------------------------------------------- compatibility system
namespace Snd {
namespace Yorp {
// Checks a compatibility block as adding does: 0, or -8 with why.
s32 CheckYorp1CompatibilitySystem(const void* block, u32 size, const char** why);
// 0; -8 for a damaged block, -18 while another block is loaded.
s32 AddYorp1CompatibilitySystem(const void* block, u32 size);
s32 RemoveYorp1CompatibilitySystem();
} // namespace Yorp
void Y1cConstructorCallBack(Pelm::Class* instance, const Pelm::Parameter* memberData, s32 count, void* entry);
void Y1cMemberDataCallBack(const Pelm::Parameter* memberData, s32 count, void* record);
void Y1cDestructorCallBack(Pelm::Class* instance, void* record);

namespace Util {
// Voice i of a sound of n voices under the fold-down target gets
// gAzimuthFoldDownLut[target][n - 1][i] x 256.
void SetDefaultAzimuths(u16* azimuths, s32 voices, s32 target);
} // namespace Util
} // namespace Snd
