// Host layer of the console's operating-system interface: only what the game
// calls. Threads, mutexes and semaphores map onto the standard library.
#pragma once

#include "types.h"

struct OSThread;

// Recursive mutex, as the console's are. Zero-initialised storage is a valid
// unlocked mutex only after OSInitMutex; the system module wraps it.
struct OSMutex {
    void* impl; // host mutex, created by OSInitMutex
};

struct OSSemaphore {
    void* impl; // host counting semaphore, created by OSInitSemaphore
};

typedef void* (*OSThreadFunc)(void* arg);
typedef s64 OSTime;
typedef u32 OSTick;
typedef void (*OSResetCallback)(void);
typedef void (*OSPowerCallback)(void);

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
bool OSTryLockMutex(OSMutex* mutex);
void OSDestroyMutex(OSMutex* mutex); // host only: releases what OSInitMutex made

void OSInitSemaphore(OSSemaphore* sem, s32 count);
s32 OSWaitSemaphore(OSSemaphore* sem);
s32 OSTryWaitSemaphore(OSSemaphore* sem);
s32 OSSignalSemaphore(OSSemaphore* sem);
void OSDestroySemaphore(OSSemaphore* sem); // host only

// Threads: priority 0 (highest) to 31. Host threads ignore priority and
// stack size but keep them for inspection.
OSThread* OSCreateThread(OSThreadFunc func, void* arg, u32 stackSize, s32 priority);
void OSResumeThread(OSThread* thread);
bool OSJoinThread(OSThread* thread, void** result);
OSThread* OSGetCurrentThread(void);
u32 OSGetThreadId(OSThread* thread);
s32 OSGetThreadPriority(OSThread* thread);
bool OSSetThreadPriority(OSThread* thread, s32 priority);
void OSYieldThread(void);
void OSSleepMilliseconds(u32 ms);

// Interrupts: one process-wide recursive section stands in for "interrupts off".
bool OSDisableInterrupts(void);
bool OSRestoreInterrupts(bool level);

// Time base. Headless runs derive it from the video field clock, so game logic
// never sees the wall clock.
OSTime OSGetTime(void);
u32 OSGetBusClock(void);
constexpr u32 OS_BUS_CLOCK = 243000000u;
constexpr u32 OS_TIMER_CLOCK = OS_BUS_CLOCK / 4;
// Seconds since 1 January 2000 at which the host clock starts (settable by tests).
void OSHostSetCalendarStart(u64 secondsSince2000);

// Reset and power buttons.
OSResetCallback OSSetResetCallback(OSResetCallback cb);
OSPowerCallback OSSetPowerCallback(OSPowerCallback cb);
void OSHostPressReset(void); // host only: what a test or the window does
void OSHostPressPower(void);

// Leaving the program: recorded exits on the host.
enum OSHostExitE { OS_EXIT_NONE = 0, OS_EXIT_RESTART, OS_EXIT_SHUTDOWN, OS_EXIT_MENU };
void OSRestart(u32 resetCode);
void OSShutdownSystem(void);
void OSReturnToMenu(void);
OSHostExitE OSHostGetExit(void);
void OSHostClearExit(void);

void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void OSFatal(const char* msg);
