// System module: time, last-error slot, critical sections, reset and power,
// calendar clock.
#pragma once

#include "types.h"
#include "os.h"

// Engine status codes are (module id << 16) | n.
#define SYS_ERRCODE(module, n) ((u32(module) << 16) | u32(n))
enum : u32 {
    SYS_MODULE_SYSTEM = 0x02,
    SYS_MODULE_DS = 0x03,
    SYS_MODULE_MATHS = 0x04,
    SYS_MODULE_MATRIX = 0x05,
    SYS_MODULE_VIEWPORT = 0x08,
    SYS_MODULE_OBJECT = 0x09,
    SYS_MODULE_FILE = 0x0A,
    SYS_MODULE_CAMERA = 0x0B,
    SYS_MODULE_VIDEO = 0x0E,
    SYS_MODULE_RESOURCE = 0x0F,
    SYS_MODULE_TEXTURE = 0x10,
    SYS_MODULE_FONT = 0x11,
    SYS_MODULE_ANIM = 0x14,
    SYS_MODULE_GCMP = 0x15,
    SYS_MODULE_SORT = 0x17,
    SYS_MODULE_REMAP = 0x18,
    SYS_MODULE_CONTEXT = 0x1A,
};
enum : u32 { SYS_ERR_ALREADYACTIVE = 1, SYS_ERR_NOTACTIVE = 2 };
enum : u32 {
    SYS_ERROR_ALREADYACTIVE = 0x20001,
    SYS_ERROR_NOTACTIVE = 0x20002,
};

struct SysLLInitParms_t {
    u32 Pad1;
};

struct SysInitParms_t {
    u8 NumTimers;
    u8 NumCallbacks;
    u8 NumThreads;
    u8 Pad2;
    SysLLInitParms_t LLSystemInfo;
};

enum SysTimerModeT { SYS_TIMERMODES_COUNTER = 0, SYS_TIMERMODES_TIMED = 1, SYS_TIMERMODES_TIMEDREPEAT = 2 };
enum SysTimerLengthT {
    SYS_TIMERLENGTH_NANOSECOND = 0,
    SYS_TIMERLENGTH_MILLISECOND = 1,
    SYS_TIMERLENGTH_MICROSECOND = 2,
    SYS_TIMERLENGTH_SIXTIETHSOFASECOND = 3,
};

struct SysLLTimer_t {
    u32 TimerID;
    u32 SystemTime;
};

// TimerStatus bits.
enum : u16 { SYS_TIMER_CREATED = 0x1, SYS_TIMER_ARMED = 0x2, SYS_TIMER_RUNNING = 0x4 };

struct SysTimer_t {
    SysTimerModeT TimerMode;
    SysTimerLengthT TimerLength;
    u32 CurrentCount;
    u16 TimerStatus;
    u16 Pad1;
    void (*CallbackFunction)(void* pUserData);
    void* pUserData;
    u32 CallbackTime;
    SysLLTimer_t LLTimerInfo;
};

enum : u32 { SYS_ERROR_FREESLOT = 0x8000FFFF };

struct SysErrorInfo_t {
    u32 ErrorNum;
    u32 ThreadID;
};

struct SysThreadIndex_t {
    u32 ThreadID;
    u32 ThreadIndex;
};

// Recursive critical section guarding one engine service. Its zero state is
// usable before SysInitCriticalSectionFunc (the memory front end relies on
// it): the OS mutex is made on first use.
struct SysCriticalSection_t {
    OSMutex Mutex;
    u32 ThreadId;
    u32 Count;
};

// A "semaphore" is a heap-allocated OS mutex.
typedef OSMutex* SysSemaphore_t;

struct SysClock_t {
    u8 Second;
    u8 Minute;
    u8 Hour;
    u8 Day;
    u8 Month;
    u16 Year;
    u32 Hundredths;
};

typedef void (*SysResetCallback_t)(void);

// Module
u32 SysInit(SysInitParms_t* pInitBlock);
u32 SysShutdown(void);
u32 SysInitDependent(SysInitParms_t* pInitBlock);
u32 SysShutdownDependent(void);

// Time
u32 SysGetSystemTime(void);
void SysSetSystemTime(u32 t);
void SysIncSystemTime(void);
void SysIncVsyncCounter(void);
u32 SysGetVsyncCounter(void);
u32 SysStartTimer(SysTimer_t* timer);
u32 SysStopTimer(SysTimer_t* timer);
u32 SysGetThreadID(void);
// Millisecond tick from the time base; the raw time base of the last call.
extern u64 _LLTIME_TimerCounter;
u32 LLTIME_GetTick(void);
u32 LLTIME_GetTime(u32 ticks);
void LLTIME_Init(void* pTimeData = nullptr);
void LLTIME_UnInit(void);

// Errors: the last-error slot is per thread (one shared list of slots when
// SysInit is given more than one thread slot).
u32 SysSetLastErrorFunc(u32 ErrorNum);
u32 SysGetLastError(void);

// Locks
void SysInitCriticalSectionFunc(SysCriticalSection_t* pCritical);
void SysEnterCriticalSectionFunc(SysCriticalSection_t* pCritical);
void SysExitCriticalSectionFunc(SysCriticalSection_t* pCritical);
void SysShutdownCriticalSectionFunc(SysCriticalSection_t* pCritical);
void SysInitSemaphore(SysSemaphore_t* pSemaphore);
bool SysLockSemaphore(SysSemaphore_t* pSemaphore);
void SysUnlockSemaphore(SysSemaphore_t* pSemaphore);
void SysShutdownSemaphore(SysSemaphore_t* pSemaphore);

// Reset and power
bool SysEnableReset(bool enable);
SysResetCallback_t SysSetResetCallback(SysResetCallback_t pResetCallback);
void SysCheckReset(void);
void SysReleaseTimeFunc(void);
void SysDoReset(void);
void SysResetSystem(u32 ForceMenu);
// Console callbacks installed by SysInitDependent.
void _SysVIPreRetraceCallback(u32 retraceCount);
void _SysPowerCallback(void);
void _SysResetCallback(void);

// Calendar clock
void SysInitRealTimeClock(void);
void SysUpdateRealTimeClock(void);
const SysClock_t* SysGetRealTimeClock(void); // _Sys_Clock
u32 SysGetRealTimeSeconds(void);             // _Sys_uRTSeconds: seconds since 1 January 1970
