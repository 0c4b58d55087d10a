// System module: time, last-error slots, critical sections, semaphores and
// reset handling.
#include "sysprivate.h"

#include "DS.h"
#include "Mem.h"

namespace {

// Record of the callback list, ordered by Priority.
struct SysCallbackRecord_t {
    u16 Flags;
    u16 Priority;
    u32 Data;
};

void* _Sys_TimerList = nullptr;
// Null before SysInit and after SysShutdown; the system time functions then read 0 or do nothing.
std::atomic<SysTimer_t*> _Sys_SystemTimer{nullptr};
void* _Sys_CallbackList = nullptr;
void* _Sys_ThreadIndexList = nullptr;
// Stays null with a single thread slot, and that null is what sends errors to _Sys_LastError
// instead.
void* _Sys_ErrorList = nullptr;
u32 _Sys_NumThreads = 0;
// With one thread slot the game shares one slot between all threads; on the
// host each thread keeps its own, so the read thread's statuses never
// overwrite the main thread's.
thread_local u32 _Sys_LastError = 0;
SysCriticalSection_t _SysCS;
std::atomic<u32> _Sys_uVSyncCounter{0};
// Guards the owner and count of every section. It is held only for short steps and never while
// waiting for a section's own mutex.
OSMutex _Sys_CritSectMutex;
std::atomic<u32> _Sys_CritSectCtr{0};
std::atomic<SysResetCallback_t> _Sys_pResetCallback{SysDoReset};

// Both priorities are 16 bits wide, so the signed difference cannot overflow.
s32 _SysCallbackOrder(void* pExisting, void* pNew) {
    return s32(static_cast<SysCallbackRecord_t*>(pExisting)->Priority) -
           s32(static_cast<SysCallbackRecord_t*>(pNew)->Priority);
}

void _SysDeleteList(void*& pList) {
    if (pList) DSDelList(pList);
    pList = nullptr;
}

// The caller's slot of the error list, else the last free slot met.
SysErrorInfo_t* _SysFindErrorSlot(u32 threadId) {
    // The walk goes on past a free slot, because the thread's own slot may come later and a thread
    // must not claim a second one. Null means other threads hold all the slots.
    SysErrorInfo_t* pFree = nullptr;
    for (void* p = DSGetListNode(_Sys_ErrorList, DS_NODE_FIRST); p; p = DSNextListNode(_Sys_ErrorList, p)) {
        SysErrorInfo_t* pInfo = static_cast<SysErrorInfo_t*>(p);
        if (pInfo->ThreadID == threadId) return pInfo;
        if (pInfo->ErrorNum == SYS_ERROR_FREESLOT) pFree = pInfo;
    }
    return pFree;
}

} // namespace

bool _Sys_ModuleActive = false;
u32 _Sys_MainThreadID = 0;
std::atomic<bool> _Sys_ResetCheckEnable{true};
std::atomic<bool> _Sys_bDelayedReset{false};
std::atomic<bool> _Sys_bDelayedPower{false};

// ---------------------------------------------------------------- module
u32 SysInit(SysInitParms_t* pInitBlock) {
    if (_Sys_ModuleActive) return SysSetLastErrorFunc(SYS_ERROR_ALREADYACTIVE);

    // A failure here does not stop the set-up; the status is kept and reported by the return at
    // the end.
    u32 status = SysInitDependent(pInitBlock);
    _Sys_ModuleActive = true;
    _Sys_NumThreads = pInitBlock->NumThreads;

    _Sys_TimerList = DSNewList(MEM_HEAP_LO, DS_LIST_LINKEDLIST, pInitBlock->NumTimers, sizeof(SysTimer_t),
                               nullptr, nullptr);
    SysTimer_t* pTimer = _Sys_TimerList ? static_cast<SysTimer_t*>(DSNewListNode(_Sys_TimerList)) : nullptr;
    if (pTimer) {
        *pTimer = SysTimer_t{};
        // Counter mode makes SysStartTimer set the time to 1, so a running clock differs from the
        // 0 that SysGetSystemTime gives without a timer.
        pTimer->TimerMode = SYS_TIMERMODES_COUNTER;
        pTimer->TimerLength = SYS_TIMERLENGTH_SIXTIETHSOFASECOND;
        pTimer->TimerStatus = SYS_TIMER_CREATED;
        DSAddListNode(_Sys_TimerList, pTimer, 0);
        SysStartTimer(pTimer);
    }
    // Published only once the timer is running, so SysIncSystemTime finds either null or a
    // finished timer.
    _Sys_SystemTimer = pTimer;

    _Sys_CallbackList = DSNewList(MEM_HEAP_LO, DS_LIST_LINKEDLIST, u32(pInitBlock->NumCallbacks) + 4,
                                  sizeof(SysCallbackRecord_t), _SysCallbackOrder, nullptr);

    _Sys_ThreadIndexList = DSNewList(MEM_HEAP_LO, DS_LIST_LINKEDLIST, pInitBlock->NumThreads,
                                     sizeof(SysThreadIndex_t), nullptr, nullptr);
    for (u32 i = 0; _Sys_ThreadIndexList && i < pInitBlock->NumThreads; i++) {
        SysThreadIndex_t* pIndex = static_cast<SysThreadIndex_t*>(DSNewListNode(_Sys_ThreadIndexList));
        if (!pIndex) break;
        *pIndex = {0, i | 0x80000000};
        DSAddListNode(_Sys_ThreadIndexList, pIndex, 0);
    }

    if (pInitBlock->NumThreads > 1) {
        // The list is filled through a local pointer and published last, so an error lookup never
        // meets a half-built list.
        void* pErrors = DSNewList(MEM_HEAP_LO, DS_LIST_LINKEDLIST, pInitBlock->NumThreads,
                                  sizeof(SysErrorInfo_t), nullptr, nullptr);
        for (u32 i = 0; pErrors && i < pInitBlock->NumThreads; i++) {
            SysErrorInfo_t* pInfo = static_cast<SysErrorInfo_t*>(DSNewListNode(pErrors));
            if (!pInfo) break;
            *pInfo = {SYS_ERROR_FREESLOT, 0};
            DSAddListNode(pErrors, pInfo, 0);
        }
        _Sys_ErrorList = pErrors;
    }

    // Must come before the call below, which enters _SysCS whenever the error list exists.
    SysInitCriticalSectionFunc(&_SysCS);
    return SysSetLastErrorFunc(status);
}

u32 SysShutdown(void) {
    if (!_Sys_ModuleActive) return SysSetLastErrorFunc(SYS_ERROR_NOTACTIVE);

    // The retrace callback must not see the timer go.
    bool level = OSDisableInterrupts();
    // From here on the system time functions find null, so the node can be deleted.
    SysTimer_t* pSystemTimer = _Sys_SystemTimer.exchange(nullptr);
    OSRestoreInterrupts(level);
    if (pSystemTimer) {
        SysStopTimer(pSystemTimer);
        DSDelListNode(_Sys_TimerList, pSystemTimer);
    }
    // Each pass deletes the first node, so the loop ends when the list is empty.
    while (_Sys_TimerList) {
        SysTimer_t* pTimer = static_cast<SysTimer_t*>(DSGetListNode(_Sys_TimerList, DS_NODE_FIRST));
        if (!pTimer) break;
        SysStopTimer(pTimer);
        DSDelListNode(_Sys_TimerList, pTimer);
    }
    _SysDeleteList(_Sys_TimerList);
    _SysDeleteList(_Sys_CallbackList);
    _SysDeleteList(_Sys_ThreadIndexList);
    void* pErrors = _Sys_ErrorList;
    // Cleared before the list is deleted, so that errors go to _Sys_LastError again. The last call
    // below relies on this, since _SysCS is already shut down by then.
    _Sys_ErrorList = nullptr;
    _SysDeleteList(pErrors);
    _Sys_NumThreads = 0;

    u32 status = SysShutdownDependent();
    SysShutdownCriticalSectionFunc(&_SysCS);
    _Sys_ModuleActive = false;
    return SysSetLastErrorFunc(status);
}

// ---------------------------------------------------------------- time
u32 SysGetSystemTime(void) {
    SysTimer_t* pTimer = _Sys_SystemTimer.load();
    return pTimer ? __atomic_load_n(&pTimer->LLTimerInfo.SystemTime, __ATOMIC_RELAXED) : 0;
}

void SysSetSystemTime(u32 t) {
    if (SysTimer_t* pTimer = _Sys_SystemTimer.load())
        __atomic_store_n(&pTimer->LLTimerInfo.SystemTime, t, __ATOMIC_RELAXED);
}

void SysIncSystemTime(void) {
    if (SysTimer_t* pTimer = _Sys_SystemTimer.load())
        __atomic_fetch_add(&pTimer->LLTimerInfo.SystemTime, 1u, __ATOMIC_RELAXED);
}

void SysIncVsyncCounter(void) {
    _Sys_uVSyncCounter++;
}
u32 SysGetVsyncCounter(void) {
    return _Sys_uVSyncCounter.load();
}

// Starting a running timer changes nothing, so its count is not thrown back to 1. A stopped
// counter starts again from 1, not from where it stopped.
u32 SysStartTimer(SysTimer_t* timer) {
    if (timer->TimerStatus & SYS_TIMER_RUNNING) return 0;
    if (timer->TimerMode == SYS_TIMERMODES_COUNTER) {
        timer->LLTimerInfo.SystemTime = 1;
        timer->TimerStatus |= SYS_TIMER_RUNNING;
    } else {
        timer->LLTimerInfo.TimerID = 1;
        timer->TimerStatus |= SYS_TIMER_RUNNING | SYS_TIMER_ARMED;
    }
    return 0;
}

u32 SysStopTimer(SysTimer_t* timer) {
    if (!(timer->TimerStatus & SYS_TIMER_RUNNING)) return 0;
    timer->TimerStatus &= u16(~(SYS_TIMER_ARMED | SYS_TIMER_RUNNING));
    return 0;
}

u32 SysGetThreadID(void) {
    return OSGetThreadId(OSGetCurrentThread());
}

// ---------------------------------------------------------------- errors
u32 SysSetLastErrorFunc(u32 ErrorNum) {
    if (!_Sys_ErrorList) {
        _Sys_LastError = ErrorNum;
        return ErrorNum;
    }
    u32 threadId = SysGetThreadID();
    SysEnterCriticalSectionFunc(&_SysCS);
    if (SysErrorInfo_t* pInfo = _SysFindErrorSlot(threadId)) {
        pInfo->ThreadID = threadId;
        pInfo->ErrorNum = ErrorNum;
    }
    SysExitCriticalSectionFunc(&_SysCS);
    return ErrorNum;
}

u32 SysGetLastError(void) {
    if (!_Sys_ErrorList) return _Sys_LastError;
    u32 threadId = SysGetThreadID();
    SysEnterCriticalSectionFunc(&_SysCS);
    SysErrorInfo_t* pInfo = _SysFindErrorSlot(threadId);
    // The lookup may give a free slot to a thread that has recorded nothing; that reads as 0, as
    // does having no slot.
    u32 error = pInfo && pInfo->ErrorNum != SYS_ERROR_FREESLOT ? pInfo->ErrorNum : 0;
    SysExitCriticalSectionFunc(&_SysCS);
    return error;
}

// ---------------------------------------------------------------- locks
// The owner and count of a section are read by other threads under the guard
// while its owner changes them, hence the atomic accesses.
void SysInitCriticalSectionFunc(SysCriticalSection_t* pCritical) {
    _Sys_CritSectCtr++;
    OSInitMutex(&pCritical->Mutex);
    // The count of 0 marks the section as unowned, whatever thread the ID names.
    __atomic_store_n(&pCritical->ThreadId, SysGetThreadID(), __ATOMIC_RELAXED);
    __atomic_store_n(&pCritical->Count, 0u, __ATOMIC_RELAXED);
}

// A section may be entered again by its owner: the count goes from 1 to 2 without touching the
// section's mutex, and two exits bring it back to 0.
void SysEnterCriticalSectionFunc(SysCriticalSection_t* pCritical) {
    u32 self = SysGetThreadID();
    OSLockMutex(&_Sys_CritSectMutex);
    // The ID alone proves nothing, since an exit leaves the last owner's ID in place; only a count
    // above 0 makes it current.
    if (__atomic_load_n(&pCritical->ThreadId, __ATOMIC_RELAXED) == self &&
        __atomic_load_n(&pCritical->Count, __ATOMIC_RELAXED) != 0) {
        __atomic_store_n(&pCritical->Count, pCritical->Count + 1, __ATOMIC_RELAXED);
        OSUnlockMutex(&_Sys_CritSectMutex);
        return;
    }
    // The guard has to go before the wait below: the owner needs it in SysExitCriticalSectionFunc,
    // and holding it here would block both threads for good.
    OSUnlockMutex(&_Sys_CritSectMutex);
    OSLockMutex(&pCritical->Mutex);
    // Owner and count change together under the guard, so the owner test
    // above never sees a new count with an old owner.
    OSLockMutex(&_Sys_CritSectMutex);
    __atomic_store_n(&pCritical->ThreadId, self, __ATOMIC_RELAXED);
    __atomic_store_n(&pCritical->Count, pCritical->Count + 1, __ATOMIC_RELAXED);
    OSUnlockMutex(&_Sys_CritSectMutex);
}

// Each entry needs one exit, made by the owning thread; neither the owner nor a count of 0 is
// checked here.
void SysExitCriticalSectionFunc(SysCriticalSection_t* pCritical) {
    OSLockMutex(&_Sys_CritSectMutex);
    u32 count = pCritical->Count - 1;
    __atomic_store_n(&pCritical->Count, count, __ATOMIC_RELAXED);
    OSUnlockMutex(&_Sys_CritSectMutex);
    // The count is already 0 when the mutex is released, so the next owner starts counting from 0.
    if (count == 0) OSUnlockMutex(&pCritical->Mutex);
}

void SysShutdownCriticalSectionFunc(SysCriticalSection_t* pCritical) {
    __atomic_store_n(&pCritical->ThreadId, 0u, __ATOMIC_RELAXED);
    _Sys_CritSectCtr--;
    // The host mutex object is released; zeroed storage makes a new one.
    OSDestroyMutex(&pCritical->Mutex);
}

void SysInitSemaphore(SysSemaphore_t* pSemaphore) {
    *pSemaphore = static_cast<OSMutex*>(MemAllocMem(sizeof(OSMutex), 0, 0));
    // After a failed allocation the handle stays null. SysShutdownSemaphore accepts that, but lock
    // and unlock pass the pointer on untested, so callers must check it first.
    if (!*pSemaphore) return;
    (*pSemaphore)->impl = nullptr;
    OSInitMutex(*pSemaphore);
}

// Built on a mutex, so it admits one holder at a time. It waits until the lock is free, and true
// is the only result.
bool SysLockSemaphore(SysSemaphore_t* pSemaphore) {
    OSLockMutex(*pSemaphore);
    return true;
}

void SysUnlockSemaphore(SysSemaphore_t* pSemaphore) {
    OSUnlockMutex(*pSemaphore);
}

void SysShutdownSemaphore(SysSemaphore_t* pSemaphore) {
    if (!*pSemaphore) return;
    // The mutex lives in the allocated block, so it is destroyed before the block is freed.
    OSDestroyMutex(*pSemaphore);
    MemFree(*pSemaphore);
    *pSemaphore = nullptr;
}

// ---------------------------------------------------------------- reset
bool SysEnableReset(bool enable) {
    // Returns the previous setting, so a caller can disable resets for a while and then put back
    // what it found.
    return _Sys_ResetCheckEnable.exchange(enable);
}

// Also arms the check again after a callback has run. The result is the replaced callback, or null
// if SysCheckReset has already taken it.
SysResetCallback_t SysSetResetCallback(SysResetCallback_t pResetCallback) {
    return _Sys_pResetCallback.exchange(pResetCallback);
}

// The callback runs once: it is taken out before it is called. The pending
// flags stay set for SysDoReset.
void SysCheckReset(void) {
    // Pending flags are left alone while checks are disabled, so a delayed reset is served by the
    // first check after they are enabled.
    if (!_Sys_ResetCheckEnable.load()) return;
    if (!_Sys_bDelayedPower.load() && !_Sys_bDelayedReset.load()) return;
    // The exchange lets just one of several checking threads get the callback, and a callback that
    // calls SysCheckReset itself finds null.
    if (SysResetCallback_t cb = _Sys_pResetCallback.exchange(nullptr)) cb();
}
