// Host layer of the console's operating-system interface: only what the game
// calls. Threads, mutexes and semaphores map onto the standard library.
#pragma once

#include <string>
#include <vector>

#include "types.h"

struct OSThread;

// Recursive mutex, as the console's are. Zeroed storage is a valid unlocked
// mutex: the host object is created on first use (or by OSInitMutex).
struct OSMutex {
    void* impl;
};

// Counting semaphore. Zeroed storage is a semaphore with a count of 0.
struct OSSemaphore {
    void* impl;
};

typedef void* (*OSThreadFunc)(void* arg);
typedef s64 OSTime;
typedef u32 OSTick;
typedef void (*OSResetCallback)(void);
typedef void (*OSPowerCallback)(void);

// Host start-up: the calling thread becomes a known thread.
void OSInit(void);

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
bool OSTryLockMutex(OSMutex* mutex);
void OSDestroyMutex(OSMutex* mutex); // host only: releases the host object

void OSInitSemaphore(OSSemaphore* sem, s32 count);
// Wait, try-wait and signal return the count before the call.
s32 OSWaitSemaphore(OSSemaphore* sem);
s32 OSTryWaitSemaphore(OSSemaphore* sem); // takes nothing when the count is 0
s32 OSSignalSemaphore(OSSemaphore* sem);
s32 OSGetSemaphoreCount(OSSemaphore* sem);
void OSDestroySemaphore(OSSemaphore* sem); // host only

// Threads: priority 0 (highest) to 31. A created thread waits for
// OSResumeThread. Host threads ignore priority and stack size but keep them
// for inspection. OSJoinThread waits for the thread's end and releases it.
enum : s32 { OS_PRIORITY_MIN = 0, OS_PRIORITY_MAX = 31, OS_PRIORITY_DEFAULT = 16 };
OSThread* OSCreateThread(OSThreadFunc func, void* arg, u32 stackSize, s32 priority);
void OSResumeThread(OSThread* thread);
bool OSJoinThread(OSThread* thread, void** result);
OSThread* OSGetCurrentThread(void);
u32 OSGetThreadId(OSThread* thread); // never 0
s32 OSGetThreadPriority(OSThread* thread);
bool OSSetThreadPriority(OSThread* thread, s32 priority); // false outside 0..31
u32 OSGetThreadStackSize(OSThread* thread);
void OSYieldThread(void);
void OSSleepMilliseconds(u32 ms);

// Thread queues: OSSleepThread waits until the next OSWakeupThread on the
// queue. Called with interrupts off, it turns them on while asleep (as the
// console's scheduler does), so a wake made under interrupts-off is never lost.
struct OSThreadQueue {
    void* impl;
};
void OSInitThreadQueue(OSThreadQueue* queue);
void OSSleepThread(OSThreadQueue* queue);
void OSWakeupThread(OSThreadQueue* queue);
void OSDestroyThreadQueue(OSThreadQueue* queue); // host only

// Interrupts: one process-wide recursive lock stands in for "interrupts off".
// Video retrace and button callbacks run while holding it. Always pair
// OSDisableInterrupts with OSRestoreInterrupts on the same thread.
bool OSDisableInterrupts(void);         // true when interrupts were on
bool OSRestoreInterrupts(bool enabled); // returns whether they were on

// Time base: runs at OS_TIMER_CLOCK ticks a second. It is derived from the
// video field clock (OS_TIMER_CLOCK / 60 ticks per field, see vi.h) plus the
// calendar start, so headless runs never see the wall clock.
constexpr u32 OS_BUS_CLOCK = 243000000u;
constexpr u32 OS_TIMER_CLOCK = OS_BUS_CLOCK / 4;
constexpr u32 OS_TICKS_PER_FIELD = OS_TIMER_CLOCK / 60;
OSTime OSGetTime(void);
OSTick OSGetTick(void); // low 32 bits of the time base
u32 OSGetBusClock(void);
// Processor clock: 12 x the time-base clock, so the frame pacing factor
// floor(2 x processor clock / time-base clock) / 2 is exactly 12.
constexpr u32 OS_CORE_CLOCK = OS_TIMER_CLOCK * 12;
constexpr OSTime OSMicrosecondsToTicks(s64 us) {
    return us * (OS_TIMER_CLOCK / 125000) / 8;
}
// Sleeps the calling thread for that many time-base ticks of real time; the
// time base itself moves only with the video fields.
void OSSleepTicks(OSTime ticks);
// Broken-down time of a time-base value counted from 1 January 2000.
struct OSCalendarTime {
    s32 sec;  // 0-59
    s32 min;  // 0-59
    s32 hour; // 0-23
    s32 mday; // 1-31
    s32 mon;  // 0-11
    s32 year;
    s32 wday; // 0-6, Sunday 0
    s32 yday; // 0-365
    s32 msec;
    s32 usec;
};
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td);
// Host only: from now on the time base reads this many seconds since
// 1 January 2000 plus the fields stepped since (it starts at 0).
void OSHostSetCalendarStart(u64 secondsSince2000);

// Data caches: the host's memory is coherent, so these do nothing.
void DCFlushRange(void* addr, u32 size);
void DCStoreRange(void* addr, u32 size);
void DCInvalidateRange(void* addr, u32 size);

// Sample arena: the addresses the audio DSP reads are offsets into one 31-bit
// space above 0 in which each registered host block owns a 32-byte aligned
// range. The MEM2 arena is registered when it is made. Outside every block
// OSCachedToPhysical gives 0 and OSPhysicalToCached null.
u32 OSCachedToPhysical(const void* addr);
void* OSPhysicalToCached(u32 address);
// Host only: registers a block (its base address, 0 when the space is full or
// size is 0) and releases it again.
u32 OSHostRegisterPhysicalBlock(void* addr, u32 size);
void OSHostUnregisterPhysicalBlock(void* addr);
// Host only: the block holding address (its first address and size), false
// outside every block.
bool OSHostPhysicalBlock(u32 address, u32* blockBase, u32* blockSize);

// Locked cache.
void LCDisable(void);

// MEM2 arena: a host block handed out from its low end.
void* OSGetMEM2ArenaLo(void);
void* OSGetMEM2ArenaHi(void);
void OSSetMEM2ArenaLo(void* lo);
void OSSetMEM2ArenaHi(void* hi);
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align); // null when it does not fit
constexpr u32 OS_HOST_MEM2_SIZE = 0x3800000;

// Reset and power buttons: callbacks run in "interrupt" context.
OSResetCallback OSSetResetCallback(OSResetCallback cb);
OSPowerCallback OSSetPowerCallback(OSPowerCallback cb);
void OSHostPressReset(void); // host only: what a test or the window does
void OSHostPressPower(void);
// Whether the power button was pressed, or the field count reached the one
// set with OSHostPressPowerAtField (headless runs: when --frames is spent).
// Screens that wait for the console to be turned off ask it.
bool OSHostPowerPressed(void);
void OSHostPressPowerAtField(u32 field);

// Leaving the program: recorded exits on the host (the process goes on).
enum OSHostExitE { OS_EXIT_NONE = 0, OS_EXIT_RESTART, OS_EXIT_SHUTDOWN, OS_EXIT_MENU, OS_EXIT_RESET_SYSTEM };
void OSRestart(u32 resetCode);
void OSShutdownSystem(void);
void OSReturnToMenu(void);
void OSResetSystem(s32 reset, u32 resetCode, s32 forceMenu);
OSHostExitE OSHostGetExit(void);
void OSHostClearExit(void);

// The processor's paired-single quantisation registers: the host has none;
// each call is recorded in the call log (hostlog.h).
void OSSetPairedSingleQuant(u32 reg, u32 value);

void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void OSFatal(const char* msg);

// Host only: the program's command line. Options: --frames N (fields before
// the reset button is pressed; 0 never; 300 unless given, unlimited with
// --window or --input unless given; 0 headless without --input is refused),
// --disc DIR, --save DIR (made when missing; refused when a file in it
// cannot be created, replaced and removed), --input FILE (a controller
// script), --frames-out DIR (made when missing) with --every N, --audio-out
// FILE.wav, --window (no value: the window, sound card and controllers),
// --input-record FILE (with --window: the live controllers written as a
// script), --aspect 4:3|16:9 (the console's aspect setting). The disc, save
// folder, frames folder, script and aspect are applied at once; false with
// the reason when an option or its value is refused.
// The files written (--audio-out, --input-record and the caller's `more`)
// must each lie in a writable folder, and no two may be the same file however
// their paths are spelt. `made` lists the folders made here, outermost first,
// for a command line refused later to take away.
struct OSHostArgs_t {
    u32 frames = 300;
    std::string disc, save, input, framesOut, audioOut, inputRecord;
    u32 every = 1;
    bool window = false;
    std::vector<std::string> made;
};
// An output file of the caller's own: its option's name and the file.
struct OSHostOutput_t {
    std::string option, path;
};
bool OSHostParseArgs(int argc, char** argv, std::string* why, const std::vector<OSHostOutput_t>& more = {});
const OSHostArgs_t& OSHostGetArgs(void);
// The usage line of the options above.
const char* OSHostUsage(void);
// Whether a refusal is about the options themselves, so the usage helps.
bool OSHostArgsUsageHelps(const std::string& why);
// Prints why the command line was refused (with the usage line when an
// option itself was wrong) on the error output.
void OSHostReportArgsError(const char* program, const std::string& why);
